#include "signature/CatalogTable.h"
#include "signature/CustomCatalog.h"
#include "signature/SignatureGenerator.h"
#include "media/testing/MusicSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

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
    for (std::uint32_t b = 0; b + 1 < table->starts.size(); ++b) {
        const auto first = table->postings.begin() + table->starts[b];
        const auto last = table->postings.begin() + table->starts[b + 1];
        unordered += !std::is_sorted(first, last, [](std::uint32_t x, std::uint32_t y) {
            return CatalogTable::fineOf(x) < CatalogTable::fineOf(y);
        });
        shared += last - first >= 2;
    }
    EXPECT_EQ(unordered, 0u);
    EXPECT_GT(shared, 50u);  // the check saw buckets where order matters
}

// The two-part starts give every bucket the same postings as plain prefix
// sums of the counts, wherever a bucket lies against the blocks' edges, and
// take smaller blocks when a full block of a crowded catalog would not fit
// its 16-bit starts.
TEST(CatalogTable, CompactStartsGiveEveryBucketItsPostings) {
    const std::size_t block = std::size_t(1) << BucketStarts::maxBlockBits;
    auto counts = [](std::size_t n, std::uint32_t each) { return std::vector<std::uint32_t>(n, each); };
    struct Case {
        std::string name;
        std::vector<std::uint32_t> counts;
        int blockBits;  // the block size it must take
    };
    std::vector<Case> cases;
    cases.push_back({"no postings at all", counts(4 * block, 0), BucketStarts::maxBlockBits});
    {
        // Empty buckets either side of every block edge, full ones between.
        auto c = counts(4 * block, 3);
        for (std::size_t b = block; b < c.size(); b += block)
            c[b - 2] = c[b - 1] = c[b] = c[b + 1] = 0;
        c.back() = 0;
        cases.push_back({"empty buckets at block edges", c, BucketStarts::maxBlockBits});
    }
    {
        // One bucket as crowded as a block's starts allow, the last bucket
        // of its block, then one past it in the next block.
        auto c = counts(3 * block, 1);
        c[block - 1] = 0xFFFF - std::uint32_t(block - 1);
        c[block] = 40000;
        c.back() = 7;  // the last bucket, whose end is the table's end
        cases.push_back({"a crowded bucket", c, BucketStarts::maxBlockBits});
    }
    {
        // A block whose buckets before its last hold more than 16 bits reach.
        auto c = counts(2 * block, 300);
        cases.push_back({"blocks too full for 16 bits", c, BucketStarts::maxBlockBits - 1});
    }
    cases.push_back({"buckets past 16 bits each", counts(8, 0x10000), 0});
    cases.push_back({"fewer buckets than a block", {5, 0, 2}, BucketStarts::maxBlockBits});

    for (const Case& c : cases) {
        const BucketStarts starts(c.counts);
        ASSERT_EQ(starts.size(), c.counts.size() + 1) << c.name;
        EXPECT_EQ(starts.blockBits(), c.blockBits) << c.name;
        std::vector<std::uint64_t> plain(c.counts.size() + 1, 0);
        std::partial_sum(c.counts.begin(), c.counts.end(), plain.begin() + 1,
                         [](std::uint64_t a, std::uint64_t b) { return a + b; });
        std::size_t wrong = 0;
        for (std::uint32_t b = 0; b < starts.size(); ++b)
            wrong += starts[b] != plain[b] || starts.view()[b] != plain[b];
        EXPECT_EQ(wrong, 0u) << c.name;
    }
}

// A catalog leaves its crowded buckets empty and keeps every other posting:
// the postings kept and those dropped add up to all the catalog made, and no
// bucket left holds more than the crowded mark.
TEST(CatalogTable, CrowdedBucketsAreLeftEmpty) {
    const auto loopSource = test::render(test::makeSong(707, 12));
    const std::vector<float> bar(loopSource.begin() + 48000, loopSource.begin() + 2 * 48000);
    std::vector<float> looped;
    for (int i = 0; i < 60; ++i)
        looped.insert(looped.end(), bar.begin(), bar.end());
    CustomCatalog catalog;
    for (const auto& sound : {looped, test::render(test::makeSong(709, 30))})
        catalog.addReference(SignatureGenerator::sign(sound), MediaItem());
    const auto table = catalog.freeze();
    ASSERT_GT(table->emptiedBuckets, 10u);
    std::size_t over = 0;
    for (std::uint32_t b = 0; b + 1 < table->starts.size(); ++b)
        over += table->starts[b + 1] - table->starts[b] > table->crowded;
    EXPECT_EQ(over, 0u);
    EXPECT_EQ(table->starts[std::uint32_t(table->starts.size() - 1)], table->postings.size());
    EXPECT_GT(table->emptiedPostings, std::size_t(table->crowded) * table->emptiedBuckets);
}

}  // namespace
}  // namespace sonark
