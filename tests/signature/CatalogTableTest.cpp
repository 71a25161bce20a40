#include "signature/CatalogTable.h"
#include "signature/CustomCatalog.h"
#include "signature/LineAgreement.h"
#include "signature/Session.h"
#include "signature/SignatureGenerator.h"
#include "media/testing/MusicSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <tuple>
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

// The packed starts give every bucket the same postings as plain prefix sums
// of the counts, wherever a bucket lies against the lines' edges, and keep
// full starts only for the lines whose starts stray further from their mean
// load than their packed bits reach.
TEST(CatalogTable, PackedStartsGiveEveryBucketItsPostings) {
    const std::size_t line = BucketStarts::lineBuckets;
    auto counts = [](std::size_t n, std::uint32_t each) { return std::vector<std::uint32_t>(n, each); };
    struct Case {
        std::string name;
        std::vector<std::uint32_t> counts;
        std::size_t wideLines;
    };
    std::vector<Case> cases;
    cases.push_back({"no postings at all", counts(4 * line, 0), 0});
    {
        // Empty buckets either side of every line edge, full ones between.
        auto c = counts(4 * line, 3);
        for (std::size_t b = line; b < c.size(); b += line)
            c[b - 2] = c[b - 1] = c[b] = c[b + 1] = 0;
        c.back() = 0;
        cases.push_back({"empty buckets at line edges", c, 0});
    }
    {
        // A usual load, one to two postings a bucket on average.
        std::vector<std::uint32_t> c(100 * line);
        for (std::size_t b = 0; b < c.size(); ++b)
            c[b] = std::uint32_t(b * 7 % 4);
        cases.push_back({"a usual load", c, 0});
    }
    {
        // A line's starts may stray some 500 postings from its mean load.
        auto c = counts(2 * line, 0);
        c[0] = 511;  // every posting of the line in its first bucket
        cases.push_back({"a line's postings all at its start", c, 0});
        c[0] = 0;
        c[line - 3] = 1100;  // every posting in its last buckets: its starts far under the mean
        cases.push_back({"a line's postings all at its end", c, 1});
    }
    {
        // A crowded bucket before a line's last, one in its last (whose
        // postings only move the next line's base), and the table's last.
        auto c = counts(3 * line, 1);
        c[line - 2] = 70000;
        c[line - 1] = 40000;
        c.back() = 7;
        cases.push_back({"crowded buckets", c, 1});
    }
    cases.push_back({"buckets past 16 bits each", counts(8, 0x10000), 1});
    cases.push_back({"fewer buckets than a line", {5, 0, 2}, 0});
    cases.push_back({"the end the first of a line", counts(line, 2), 0});
    cases.push_back({"the end the last of a line", counts(line - 1, 2), 0});

    for (const Case& c : cases) {
        const BucketStarts starts(c.counts);
        ASSERT_EQ(starts.size(), c.counts.size() + 1) << c.name;
        EXPECT_EQ(starts.wideLines(), c.wideLines) << c.name;
        std::vector<std::uint64_t> plain(c.counts.size() + 1, 0);
        std::partial_sum(c.counts.begin(), c.counts.end(), plain.begin() + 1,
                         [](std::uint64_t a, std::uint64_t b) { return a + b; });
        std::size_t wrong = 0;
        for (std::uint32_t b = 0; b < starts.size(); ++b)
            wrong += starts[b] != plain[b] || starts.view()[b] != plain[b];
        EXPECT_EQ(wrong, 0u) << c.name;
        // Runs of buckets, as a lookup reads them, across the lines' edges.
        std::size_t wrongRuns = 0;
        for (std::uint32_t n : {1u, 3u, std::uint32_t(line) + 2}) {
            std::vector<std::uint32_t> run(n + 1);
            for (std::uint32_t b = 0; b + n < starts.size(); ++b) {
                starts.view().run(b, n, run.data());
                wrongRuns += !std::equal(run.begin(), run.end(), plain.begin() + b);
            }
        }
        EXPECT_EQ(wrongRuns, 0u) << c.name;
    }
    EXPECT_THROW(BucketStarts({0x7FFFFFFF, 1}), std::length_error);
}

// A query's lookups are kept for the largest table and narrowed for smaller
// ones: the bucket so narrowed must be the one the smaller table gives the
// same shape and pitch, for every size a table takes, at the top pitches
// too, where a run of buckets wraps past the end of the table.
TEST(CatalogTable, ABucketNarrowedIsTheSmallerTablesOwn) {
    struct Case {
        int from, to;
    };
    const Case cases[] = {{24, 24}, {24, 23}, {24, 21}, {24, 18}, {22, 19}};
    const std::uint32_t shapes = std::uint32_t(1) << landmarks::pitchShift;
    for (const Case& c : cases) {
        std::size_t wrong = 0, wrapped = 0;
        for (std::uint32_t shape = 0; shape < shapes; ++shape)
            for (const std::uint32_t pitch : {0u, 1u, 25u, std::uint32_t(landmarks::maxPitchCell)}) {
                const std::uint32_t wide = CatalogTable::bucketOf(shape, pitch, c.from);
                const std::uint32_t own = CatalogTable::bucketOf(shape, pitch, c.to);
                wrong += CatalogTable::narrowed(wide, pitch, c.from, c.to) != own;
                wrapped += own < pitch;
            }
        EXPECT_EQ(wrong, 0u) << c.from << " -> " << c.to;
        EXPECT_GT(wrapped, 0u) << c.from << " -> " << c.to;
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


// One query matched against several catalogs with its work kept between
// them (its triplets, and its lookups for each layout of cells, narrowed for
// each smaller table): every session gets the answer, and is left the weak
// lines, that it gets matching alone. The catalogs differ in size of table,
// one is empty, sessions read their tables copied or in place, and the first
// pair of sessions laid its cells out for a longer query first; the windows
// are of songs in one catalog or another, moved in speed, under noise, short,
// or of sound no catalog holds.
TEST(QueryWork, EachCatalogGetsTheAnswerItGetsAlone) {
    std::vector<std::vector<float>> sound;
    std::vector<std::shared_ptr<CustomCatalog>> catalogs;
    for (int c = 0; c < 3; ++c) {
        catalogs.push_back(std::make_shared<CustomCatalog>());
        for (int i = 0; i < 2; ++i) {
            sound.push_back(test::render(test::makeSong(500 + std::uint64_t(2 * c + i), 40)));
            MediaItem item;
            item.set("sonark.trackID", "t" + std::to_string(2 * c + i));
            catalogs.back()->addReference(SignatureGenerator::sign(sound.back()), item);
        }
    }
    // A table of more buckets: enough postings in one song added many times.
    catalogs.push_back(std::make_shared<CustomCatalog>());
    {
        const Signature song = SignatureGenerator::sign(test::render(test::makeSong(620, 300)));
        for (int i = 0; i < 40; ++i)
            catalogs.back()->addReference(song, MediaItem({{"sonark.trackID", std::string("copy") + std::to_string(i)}}));
        catalogs.back()->addReference(SignatureGenerator::sign(sound[1]), MediaItem({{"sonark.trackID", std::string("t1")}}));
    }
    catalogs.push_back(std::make_shared<CustomCatalog>());
    catalogs.back()->addReference(Signature(16000, {}), MediaItem());
    ASSERT_EQ(catalogs[0]->freeze()->bits, catalogs[2]->freeze()->bits);
    ASSERT_NE(catalogs[0]->freeze()->bits, catalogs[3]->freeze()->bits);

    struct Query {
        std::string name;
        std::vector<float> sound;
    };
    const std::vector<Query> queries = {
        {"a window of the first catalog's song", test::excerpt(sound[0], 10, 12)},
        {"a window of a song in two catalogs", test::excerpt(sound[1], 20, 12)},
        {"a window of the last catalog's song", test::excerpt(sound[5], 20, 12)},
        {"a window 4 % faster", test::varispeed(test::excerpt(sound[2], 5, 13), 1.04)},
        {"a window under noise", test::mixAt(test::excerpt(sound[3], 8, 12), test::whiteNoise(9, 12, 0.3), -6)},
        {"a song no catalog holds", test::render(test::makeSong(599, 12))},
        {"a short window", test::excerpt(sound[4], 3, 3)},
    };
    // Sessions matched alone, and their twins matched with the work kept.
    const Session::Reading readings[] = {Session::Reading::copied, Session::Reading::bySize,
                                         Session::Reading::copied, Session::Reading::bySize,
                                         Session::Reading::bySize};
    std::vector<std::unique_ptr<Session>> alone, together;
    for (std::size_t c = 0; c < catalogs.size(); ++c) {
        alone.push_back(std::make_unique<Session>(*catalogs[c], readings[c]));
        together.push_back(std::make_unique<Session>(*catalogs[c], readings[c]));
    }
    {
        // Cells laid out for a longer query (not a whole number of cells
        // longer), in one catalog's pair of sessions.
        const Signature longer = SignatureGenerator::sign(test::excerpt(sound[0], 0, 20.37));
        alone[0]->result(longer);
        together[0]->result(longer);
    }
    auto same = [](const std::vector<MatchedMediaItem>& a, const std::vector<MatchedMediaItem>& b) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].properties.properties() != b[i].properties.properties() ||
                a[i].predictedCurrentMatchOffset != b[i].predictedCurrentMatchOffset ||
                a[i].frequencySkew != b[i].frequencySkew || a[i].timeScale != b[i].timeScale ||
                a[i].score != b[i].score)
                return false;
        return true;
    };
    std::size_t matched = 0, weak = 0;
    for (const Query& q : queries) {
        const Signature query = SignatureGenerator::sign(q.sound);
        Session::QueryWork work;
        for (std::size_t c = 0; c < catalogs.size(); ++c) {
            const auto answer = together[c]->result(query, work);
            const auto expected = alone[c]->result(query);
            EXPECT_TRUE(same(answer, expected)) << q.name << ", catalog " << c;
            const auto expectedWeak = alone[c]->weakLines(&query);
            const auto weakTogether = together[c]->weakLines(&query);
            ASSERT_EQ(weakTogether.size(), expectedWeak.size()) << q.name << ", catalog " << c;
            for (std::size_t i = 0; i < expectedWeak.size(); ++i) {
                EXPECT_TRUE(same({weakTogether[i].match}, {expectedWeak[i].match})) << q.name << ", catalog " << c;
                EXPECT_EQ(weakTogether[i].moments, expectedWeak[i].moments) << q.name << ", catalog " << c;
                EXPECT_EQ(weakTogether[i].frames, expectedWeak[i].frames) << q.name << ", catalog " << c;
            }
            matched += !expected.empty();
            weak += expectedWeak.size();
        }
    }
    EXPECT_GE(matched, 5u);  // the windows of songs held were found
    EXPECT_GT(weak, 0u);     // and some weak lines were compared
}

// A catalog that keeps its common keys' buckets answers a session that does
// not reach them as a catalog that leaves them empty, and one that does as a
// catalog that keeps them for every session, query after query, whichever
// way the session last read (its last reading is not taken for the other).
// A glance reads them for neither, and leaves the session's reach as it was.
TEST(CatalogTable, CommonKeysAreReadOnlyBySessionsThatReachThem) {
    const std::vector<float> repeated = test::render(test::makeSong(710, 40));
    const std::vector<float> single = test::render(test::makeSong(711, 40));
    const Signature song = SignatureGenerator::sign(repeated);
    const auto catalogOf = [&](std::uint32_t crowded, std::uint32_t commonPast) {
        auto c = std::make_shared<CustomCatalog>(crowded, commonPast);
        // Every key of the song 40 recordings hold lies in a bucket of 40
        // postings or more.
        for (int i = 0; i < 40; ++i)
            c->addReference(song, MediaItem({{"sonark.trackID", "copy" + std::to_string(i)}}));
        c->addReference(SignatureGenerator::sign(single), MediaItem({{"sonark.trackID", std::string("single")}}));
        return c;
    };
    const auto emptied = catalogOf(32, 0), kept = catalogOf(128, 32), all = catalogOf(128, 0);
    ASSERT_EQ(kept->freeze()->commonPast, 32u);
    const auto leadsKey = [](const std::vector<Session::Lead>& leads) {
        std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> out;
        for (const Session::Lead& l : leads)
            out.emplace_back(l.ref, l.cell, l.votes);
        return out;
    };
    const auto key = [](const std::vector<MatchedMediaItem>& heard) {
        std::vector<std::tuple<std::string, double, double, double>> out;
        for (const MatchedMediaItem& m : heard)
            out.emplace_back(m.properties.text("sonark.trackID").value_or(""), m.predictedCurrentMatchOffset,
                             m.timeScale, m.score);
        return out;
    };
    for (const Session::Reading reading : {Session::Reading::copied, Session::Reading::bySize}) {
        Session switching(*kept, reading);
        std::size_t commonHeard = 0, commonGlanced = 0;
        for (int k = 0; k < 6; ++k) {
            // Windows half over each other, as a scan's are, so a query's
            // reading could be taken from the last one's.
            const Signature query = SignatureGenerator::sign(test::excerpt(k % 3 ? repeated : single, 6.0 * k / 2, 12));
            const bool reach = k % 2 == 1;
            switching.reachCommon(reach);
            Session fresh(reach ? *all : *emptied, reading);
            Session::QueryWork work, noneWork, allWork;
            const auto glanced = leadsKey(switching.glance(query, work, lineagreement::glanceLeads));
            Session none(*emptied, reading), every(*all, reading);
            EXPECT_EQ(glanced, leadsKey(none.glance(query, noneWork, lineagreement::glanceLeads))) << "window " << k;
            commonGlanced += glanced != leadsKey(every.glance(query, allWork, lineagreement::glanceLeads));
            const auto heard = switching.result(query);
            EXPECT_EQ(key(heard), key(fresh.result(query))) << "window " << k << (reach ? ", reaching" : "");
            commonHeard += reach && key(heard) != key(Session(*emptied, reading).result(query));
        }
        EXPECT_GT(commonHeard, 0u);  // reaching the common keys changed an answer
        EXPECT_GT(commonGlanced, 0u);  // and would have changed a glance
    }
}

}  // namespace
}  // namespace sonark
