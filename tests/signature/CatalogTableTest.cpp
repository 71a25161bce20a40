#include "signature/CatalogTable.h"
#include "signature/CustomCatalog.h"
#include "signature/Landmarks.h"
#include "signature/PeakPicker.h"
#include "signature/SignatureGenerator.h"
#include "media/testing/MusicSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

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
    for (std::uint32_t b = 0; b < table->bucketCount(); ++b) {
        const auto first = table->postings.begin() + table->range(b).begin;
        const auto last = table->postings.begin() + table->range(b).end;
        unordered += !std::is_sorted(first, last, [](std::uint32_t x, std::uint32_t y) {
            return CatalogTable::fineOf(x) < CatalogTable::fineOf(y);
        });
        shared += last - first >= 2;
    }
    EXPECT_EQ(unordered, 0u);
    EXPECT_GT(shared, 50u);  // the check saw buckets where order matters
}

// Each bucket's bounds are read from its block's header: every bucket must
// hold exactly the postings of the triplets whose key falls in it, none of
// another bucket or block, and a crowded bucket none at all. A reference that
// loops a bar crowds some buckets; two songs fill many blocks.
TEST(CatalogTable, EveryBucketHoldsExactlyItsOwnPostings) {
    const auto source = test::render(test::makeSong(707, 12));
    std::vector<float> looped;
    for (int i = 0; i < 60; ++i)
        looped.insert(looped.end(), source.begin() + 48000, source.begin() + 2 * 48000);
    const std::vector<std::vector<float>> songs{looped, test::render(test::makeSong(709, 30)),
                                                test::render(test::makeSong(711, 30))};
    CustomCatalog catalog;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keyed;  // key, posting
    for (std::size_t i = 0; i < songs.size(); ++i) {
        const auto signature = SignatureGenerator::sign(songs[i]);
        catalog.addReference(signature, MediaItem());
        for (const auto& t : landmarks::make(PeakThinner::thin(signature.peaks(), PeakThinner::indexedPerSecond),
                                             landmarks::Side::reference))
            keyed.emplace_back(landmarks::key(landmarks::cellOf(t)),
                               CatalogTable::pack(std::uint32_t(i), t.anchorFrame, std::uint32_t(landmarks::fineOf(t))));
    }
    const auto table = catalog.freeze();
    std::map<std::uint32_t, std::vector<std::uint32_t>> expected;
    for (const auto& [key, posting] : keyed)
        expected[table->bucket(key)].push_back(posting);
    std::size_t crowded = 0, filled = 0, wrong = 0;
    for (std::uint32_t b = 0; b < table->bucketCount(); ++b) {
        const auto r = table->range(b);
        ASSERT_LE(r.begin, r.end);
        ASSERT_LE(r.end, table->postings.size());
        std::vector<std::uint32_t> held(table->postings.begin() + r.begin, table->postings.begin() + r.end);
        auto want = expected.count(b) ? expected[b] : std::vector<std::uint32_t>();
        if (want.size() > table->crowded) {
            ++crowded;
            want.clear();
        }
        std::sort(held.begin(), held.end());
        std::sort(want.begin(), want.end());
        wrong += held != want;
        filled += !held.empty();
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(crowded, table->crowdedBuckets);
    EXPECT_GT(crowded, 10u) << "the looped reference crowds buckets";
    EXPECT_GT(filled, 1000u);
}

}  // namespace
}  // namespace sonark
