#include "signature/CatalogTable.h"
#include "signature/CustomCatalog.h"
#include "signature/SignatureGenerator.h"
#include "media/testing/MusicSynth.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sonark {
namespace {

// Matching skips the postings at either end of a bucket whose anchor pitch
// lies outside the range it searches; that only works while every bucket
// keeps its postings in order of their fine pitch.
TEST(CatalogTable, BucketsKeepTheirPostingsInOrderOfFinePitch) {
    CustomCatalog catalog;
    for (int i = 0; i < 3; ++i)
        catalog.addReference(SignatureGenerator::sign(test::render(test::makeSong(300 + std::uint64_t(i), 30))),
                             MediaItem());
    const auto table = catalog.freeze();
    std::size_t unordered = 0, shared = 0;
    for (std::size_t b = 0; b + 1 < table->offsets.size(); ++b) {
        const auto first = table->postings.begin() + table->offsets[b];
        const auto last = table->postings.begin() + table->offsets[b + 1];
        unordered += !std::is_sorted(first, last, [](std::uint32_t x, std::uint32_t y) {
            return CatalogTable::fineOf(x) < CatalogTable::fineOf(y);
        });
        shared += last - first >= 2;
    }
    EXPECT_EQ(unordered, 0u);
    EXPECT_GT(shared, 50u);  // the check saw buckets where order matters
}

}  // namespace
}  // namespace sonark
