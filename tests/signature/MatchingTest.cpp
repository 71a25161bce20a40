#include "signature/CatalogTable.h"
#include "signature/CustomCatalog.h"
#include "signature/LineAgreement.h"
#include "signature/Session.h"
#include "signature/SignatureFailure.h"
#include "signature/SignatureGenerator.h"
#include "signature/WindowSigner.h"
#include "media/testing/MusicSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <thread>

namespace sonark {
namespace {

using test::excerpt;
using test::makeSong;
using test::render;

constexpr int songCount = 5;
constexpr double songSeconds = 40;

std::uint64_t seedOf(int song) { return 101 + std::uint64_t(song) * 7; }

// Five songs of 40 s as references, each with its properties.
class Matching : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        songs_ = new std::vector<std::vector<float>>;
        catalog_ = new CustomCatalog;
        for (int i = 0; i < songCount; ++i) {
            songs_->push_back(render(makeSong(seedOf(i), songSeconds)));
            MediaItem item;
            item.set(std::string(MediaItem::titleKey), "Song " + std::to_string(i));
            item.set("sonark.trackID", "t" + std::to_string(i));
            item.set("sonark.rate", 1.0);
            catalog_->addReference(SignatureGenerator::sign(songs_->back()), item);
        }
    }
    static void TearDownTestSuite() {
        delete catalog_;
        delete songs_;
    }

    static std::vector<MatchedMediaItem> match(const std::vector<float>& sound) {
        Session session(*catalog_);
        return session.result(SignatureGenerator::sign(sound));
    }
    static std::string trackOf(const MatchedMediaItem& m) { return m.properties.text("sonark.trackID").value_or("?"); }

    static std::vector<std::vector<float>>* songs_;
    static CustomCatalog* catalog_;
};
std::vector<std::vector<float>>* Matching::songs_ = nullptr;
CustomCatalog* Matching::catalog_ = nullptr;

// Two ways of matching one query must give the same answers, bit for bit,
// down to the order of equal scores.
void expectSameMatches(const std::vector<MatchedMediaItem>& a, const std::vector<MatchedMediaItem>& b,
                       std::size_t query) {
    ASSERT_EQ(a.size(), b.size()) << "query " << query;
    for (std::size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(a[k].properties, b[k].properties) << "query " << query;
        EXPECT_EQ(a[k].score, b[k].score) << "query " << query;
        EXPECT_EQ(a[k].predictedCurrentMatchOffset, b[k].predictedCurrentMatchOffset) << "query " << query;
        EXPECT_EQ(a[k].frequencySkew, b[k].frequencySkew) << "query " << query;
        EXPECT_EQ(a[k].timeScale, b[k].timeScale) << "query " << query;
        EXPECT_EQ(a[k].elsewhere, b[k].elsewhere) << "query " << query;
    }
}

TEST_F(Matching, ExcerptsMatchTheirSongAtTheirOffset) {
    for (int i = 0; i < songCount; ++i)
        for (double from : {0.0, 6.3, 17.0, 28.0}) {
            const auto found = match(excerpt((*songs_)[i], from, 12));
            ASSERT_EQ(found.size(), 1u) << i << " at " << from;
            EXPECT_EQ(trackOf(found[0]), "t" + std::to_string(i));
            EXPECT_EQ(found[0].properties.text(MediaItem::titleKey), "Song " + std::to_string(i));
            EXPECT_NEAR(found[0].predictedCurrentMatchOffset, from, 0.1);
            EXPECT_NEAR(found[0].frequencySkew, 0.0, 0.002);
        }
}

TEST_F(Matching, ShortQueriesMatch) {
    for (double seconds : {3.0, 5.0}) {
        const auto found = match(excerpt((*songs_)[2], 20, seconds));
        ASSERT_FALSE(found.empty()) << seconds;
        EXPECT_EQ(trackOf(found[0]), "t2");
        EXPECT_NEAR(found[0].predictedCurrentMatchOffset, 20, 0.1);
    }
}

// Varispeed (tempo and key together), stretch (tempo only) and pitch (key only)
// inside +-4.5 %, and tempo to 6 %: the offset stays in the reference's own
// time line and the skew tells the key change.
TEST_F(Matching, AlteredCopiesMatchWithOffsetAndSkew) {
    struct Case {
        const char* name;
        double speed, tempo, pitch;
    };
    const Case cases[] = {
        {"speed 0.955", 0.955, 1, 1},     {"speed 1.045", 1.045, 1, 1},     {"stretch 0.955", 1, 0.955, 1},
        {"stretch 1.045", 1, 1.045, 1},   {"pitch 0.955", 1, 1, 0.955},     {"pitch 1.045", 1, 1, 1.045},
        {"stretch+pitch", 1, 1.045, 0.955}, {"stretch 1.06", 1, 1.06, 1}, {"stretch 0.94", 1, 0.94, 1},
    };
    const int song = 3;
    const test::Score score = makeSong(seedOf(song), songSeconds);
    for (const Case& c : cases) {
        auto sound = render(score, c.tempo, c.pitch);
        if (c.speed != 1)
            sound = test::varispeed(sound, c.speed);
        const double rate = c.speed * c.tempo;  // reference seconds per query second
        const double from = 11.0;               // seconds into the altered sound
        const auto found = match(excerpt(sound, from, 12));
        ASSERT_FALSE(found.empty()) << c.name;
        EXPECT_EQ(trackOf(found[0]), "t3") << c.name;
        EXPECT_NEAR(found[0].predictedCurrentMatchOffset, from * rate, 0.3) << c.name;
        EXPECT_NEAR(found[0].frequencySkew, c.speed * c.pitch - 1, 0.005) << c.name;
        EXPECT_NEAR(found[0].timeScale, rate, 0.01) << c.name;
    }
}

TEST_F(Matching, SlicesMatchThreeSecondsApart) {
    const Signature window = SignatureGenerator::sign(excerpt((*songs_)[1], 10, 12));
    const auto slices = window.slices(0, 5, 3);
    ASSERT_GE(slices.size(), 2u);
    Session session(*catalog_);
    const auto a = session.result(slices[0]);
    const auto b = session.result(slices[1]);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(trackOf(a[0]), "t1");
    EXPECT_EQ(trackOf(b[0]), "t1");
    EXPECT_NEAR(a[0].predictedCurrentMatchOffset, 10, 0.1);
    EXPECT_NEAR(b[0].predictedCurrentMatchOffset, 13, 0.1);
}

TEST_F(Matching, UnrelatedSoundNeverMatches) {
    Session session(*catalog_);
    std::vector<std::pair<std::string, std::vector<float>>> queries;
    for (int i = 0; i < 6; ++i)
        queries.emplace_back("other song " + std::to_string(i), excerpt(render(makeSong(900 + i, 20)), 4, 12));
    queries.emplace_back("white noise", test::whiteNoise(1, 12, 0.3));
    queries.emplace_back("faint noise", test::whiteNoise(2, 12, 0.001));
    queries.emplace_back("speech", test::speechLike(3, 12));
    queries.emplace_back("speech 2", test::speechLike(4, 12));
    queries.emplace_back("silence", std::vector<float>(192000, 0.0f));
    for (const auto& [name, sound] : queries)
        EXPECT_TRUE(session.result(SignatureGenerator::sign(sound)).empty()) << name;
    EXPECT_TRUE(session.result(Signature()).empty());
}

TEST_F(Matching, SongUnderSpeechStillMatches) {
    const auto sound = test::mixAt(excerpt((*songs_)[4], 14, 12), test::speechLike(8, 12), 0.0);
    const auto found = match(sound);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(trackOf(found[0]), "t4");
    EXPECT_NEAR(found[0].predictedCurrentMatchOffset, 14, 0.1);
}

// References may be windows of a video: the query overlaps them partly, and
// its offset is then negative or runs past the reference's end.
TEST(MatchingOverlap, QueriesOverlappingNineSecondsOfAReference) {
    const auto song = render(makeSong(77, 40));
    CustomCatalog catalog;
    catalog.addReference(SignatureGenerator::sign(excerpt(song, 10, 12)), MediaItem({{"sonark.window", std::int64_t(0)}}));
    Session session(catalog);
    struct Case {
        double from, offset;
    };
    for (const Case c : {Case{7, -3}, Case{13, 3}, Case{10, 0}}) {
        const auto found = session.result(SignatureGenerator::sign(excerpt(song, c.from, 12)));
        ASSERT_EQ(found.size(), 1u) << c.from;
        EXPECT_EQ(found[0].properties.integer("sonark.window"), 0);
        EXPECT_NEAR(found[0].predictedCurrentMatchOffset, c.offset, 0.1) << c.from;
    }
}

// Windows of 12 s every 6 s of one video sit on one grid: their offsets move
// exactly with their starts.
TEST(MatchingOverlap, WindowsOfOneVideoDoNotWander) {
    const auto song = render(makeSong(78, 45));
    CustomCatalog catalog;
    catalog.addReference(SignatureGenerator::sign(song), MediaItem());
    Session session(catalog);
    // The video starts 4.37 s into the song.
    const auto video = excerpt(song, 4.37, 40);
    std::vector<double> lead;
    for (int k = 0; (k * 6 + 12) * 16000 <= int(video.size()); ++k) {
        const auto found = session.result(SignatureGenerator::sign(excerpt(video, k * 6.0, 12)));
        ASSERT_EQ(found.size(), 1u) << k;
        lead.push_back(found[0].predictedCurrentMatchOffset - k * 6.0);
    }
    ASSERT_GE(lead.size(), 4u);
    const auto [lo, hi] = std::minmax_element(lead.begin(), lead.end());
    EXPECT_LE(*hi - *lo, 0.015);
    EXPECT_NEAR(lead[0], 4.37, 0.1);
}

// Near copies match windows against windows: every overlapping reference
// window comes back once, the best first.
TEST(MatchingOverlap, SeveralReferencesBestFirstOncePerReference) {
    const auto song = render(makeSong(79, 40));
    CustomCatalog catalog;
    for (int j = 0; j < 5; ++j)
        catalog.addReference(SignatureGenerator::sign(excerpt(song, j * 6.0, 12)),
                             MediaItem({{"sonark.window", std::int64_t(j)}}));
    Session session(catalog);
    const auto found = session.result(SignatureGenerator::sign(excerpt(song, 12, 12)));
    ASSERT_GE(found.size(), 1u);
    EXPECT_EQ(found[0].properties.integer("sonark.window"), 2);
    EXPECT_NEAR(found[0].predictedCurrentMatchOffset, 0, 0.1);
    std::set<std::int64_t> seen;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const auto j = *found[i].properties.integer("sonark.window");
        EXPECT_TRUE(seen.insert(j).second) << "window " << j << " twice";
        EXPECT_NEAR(j * 6.0 + found[i].predictedCurrentMatchOffset, 12.0, 0.1) << j;
        if (i > 0) {
            EXPECT_GE(found[i - 1].score, found[i].score);
        }
    }
    EXPECT_TRUE(seen.count(1) && seen.count(3)) << "the windows overlapping 6 s are found too";
}

TEST_F(Matching, SessionsOnManyThreadsAgreeWithOne) {
    std::vector<Signature> queries;
    for (int i = 0; i < songCount; ++i)
        queries.push_back(SignatureGenerator::sign(excerpt((*songs_)[i], 3.0 + i * 4, 12)));
    queries.push_back(SignatureGenerator::sign(test::whiteNoise(5, 12, 0.2)));
    auto run = [&](std::vector<std::vector<MatchedMediaItem>>& out) {
        Session session(*catalog_);
        for (const auto& q : queries)
            out.push_back(session.result(q));
    };
    std::vector<std::vector<MatchedMediaItem>> serial;
    run(serial);
    std::vector<std::vector<std::vector<MatchedMediaItem>>> parallel(4);
    std::vector<std::thread> threads;
    for (auto& out : parallel)
        threads.emplace_back([&] { run(out); });
    for (auto& t : threads)
        t.join();
    for (const auto& out : parallel) {
        ASSERT_EQ(out.size(), serial.size());
        for (std::size_t q = 0; q < out.size(); ++q) {
            ASSERT_EQ(out[q].size(), serial[q].size());
            for (std::size_t k = 0; k < out[q].size(); ++k) {
                EXPECT_EQ(out[q][k].properties, serial[q][k].properties);
                EXPECT_EQ(out[q][k].score, serial[q][k].score);
                EXPECT_EQ(out[q][k].predictedCurrentMatchOffset, serial[q][k].predictedCurrentMatchOffset);
                EXPECT_EQ(out[q][k].frequencySkew, serial[q][k].frequencySkew);
            }
        }
    }
}

// A session keeps per-query scratch (vote counters, candidate marks, buffers)
// and must leave nothing of one query behind for the next: answers from one
// session reused in any order equal those of a fresh session per query.
TEST_F(Matching, OneSessionForgetsEachQuery) {
    std::vector<Signature> queries;
    for (int i = 0; i < songCount; ++i) {
        queries.push_back(SignatureGenerator::sign(excerpt((*songs_)[i], 2.0 + i * 5, 12)));
        queries.push_back(SignatureGenerator::sign(excerpt((*songs_)[(i + 2) % songCount], 20, 4)));
    }
    queries.push_back(SignatureGenerator::sign(test::whiteNoise(9, 12, 0.2)));
    queries.push_back(SignatureGenerator::sign(std::vector<float>(16000 * 12, 0.0f)));
    std::vector<std::vector<MatchedMediaItem>> fresh;
    for (const auto& q : queries)
        fresh.push_back(Session(*catalog_).result(q));
    std::vector<std::size_t> order(queries.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::vector<std::size_t> reversed(order.rbegin(), order.rend());
    Session reused(*catalog_);
    for (const auto& pass : {order, reversed, order}) {
        for (std::size_t q : pass) {
            const auto got = reused.result(queries[q]);
            ASSERT_EQ(got.size(), fresh[q].size()) << "query " << q;
            for (std::size_t k = 0; k < got.size(); ++k) {
                EXPECT_EQ(got[k].properties, fresh[q][k].properties) << "query " << q;
                EXPECT_EQ(got[k].score, fresh[q][k].score) << "query " << q;
                EXPECT_EQ(got[k].predictedCurrentMatchOffset, fresh[q][k].predictedCurrentMatchOffset) << "query " << q;
                EXPECT_EQ(got[k].frequencySkew, fresh[q][k].frequencySkew) << "query " << q;
            }
        }
    }
    EXPECT_FALSE(fresh[0].empty()) << "the excerpts do match";
}

// A small table is read in place and a large one copied first; both ways must
// give every answer alike, bit for bit, down to the order of equal scores.
TEST_F(Matching, TablesReadInPlaceOrCopiedAgree) {
    std::vector<Signature> queries;
    for (int i = 0; i < songCount; ++i) {
        queries.push_back(SignatureGenerator::sign(excerpt((*songs_)[i], 1.0 + i * 6, 12)));
        queries.push_back(SignatureGenerator::sign(test::varispeed(excerpt((*songs_)[i], 10, 13), 1.04)));
        queries.push_back(
            SignatureGenerator::sign(test::mixAt(excerpt((*songs_)[i], 20, 12), test::speechLike(i, 12), 0.0)));
    }
    queries.push_back(SignatureGenerator::sign(test::whiteNoise(11, 12, 0.2)));
    Session inPlace(*catalog_, Session::Reading::inPlace);
    Session copied(*catalog_, Session::Reading::copied);
    std::size_t matched = 0;
    for (std::size_t q = 0; q < queries.size(); ++q) {
        const auto a = inPlace.result(queries[q]);
        expectSameMatches(a, copied.result(queries[q]), q);
        matched += !a.empty();
    }
    EXPECT_GE(matched, std::size_t(2 * songCount)) << "most queries do match";
}

// A short query casts few votes, so that most or all of them are counted in
// the last stretch of the copied reading (its counters are counted some votes
// behind the postings read): a vote lost or counted twice there moves a thin
// region in or out of the candidates. Both readings must give the same
// matches and the same weak lines.
TEST_F(Matching, ShortQueriesReadInPlaceOrCopiedAgree) {
    Session inPlace(*catalog_, Session::Reading::inPlace);
    Session copied(*catalog_, Session::Reading::copied);
    std::size_t lines = 0;
    for (int i = 0; i < songCount; ++i) {
        const Signature full = SignatureGenerator::sign(excerpt((*songs_)[i], 3.0 + i * 5, 12));
        for (const double seconds : {0.3, 0.5, 1.0, 2.0, 3.0})
            for (const Signature& query : full.slices(0, seconds, seconds)) {
                const auto a = inPlace.result(query);
                const auto b = copied.result(query);
                ASSERT_EQ(a.size(), b.size()) << "song " << i << ", " << seconds << " s";
                for (std::size_t k = 0; k < a.size(); ++k) {
                    EXPECT_EQ(a[k].properties, b[k].properties) << "song " << i << ", " << seconds << " s";
                    EXPECT_EQ(a[k].score, b[k].score) << "song " << i << ", " << seconds << " s";
                    EXPECT_EQ(a[k].predictedCurrentMatchOffset, b[k].predictedCurrentMatchOffset);
                }
                const auto weakA = inPlace.weakLines();
                const auto weakB = copied.weakLines();
                ASSERT_EQ(weakA.size(), weakB.size()) << "song " << i << ", " << seconds << " s";
                for (std::size_t k = 0; k < weakA.size(); ++k) {
                    EXPECT_EQ(weakA[k].match.properties, weakB[k].match.properties) << "song " << i << ", " << seconds << " s";
                    EXPECT_EQ(weakA[k].match.score, weakB[k].match.score) << "song " << i << ", " << seconds << " s";
                    EXPECT_EQ(weakA[k].moments, weakB[k].moments) << "song " << i << ", " << seconds << " s";
                    EXPECT_EQ(weakA[k].match.predictedCurrentMatchOffset, weakB[k].match.predictedCurrentMatchOffset);
                }
                lines += a.size() + weakA.size();
            }
    }
    EXPECT_GT(lines, std::size_t(4 * songCount)) << "short queries still show lines to compare";
}

// A scan matches a video's windows, 12 s every 6 s, one after another in one
// session, and a window's postings that the last window read too are copied
// from that reading rather than read from the table again. Every answer and
// weak line must be the one a fresh session gives the window, whether the
// window before it shares its sound, differs from it in part (a burst of
// noise in one window only: its peaks there differ) or comes from elsewhere.
TEST_F(Matching, WindowsOfOneSoundReadWhatTheyShareOnce) {
    std::vector<float> sound = excerpt((*songs_)[0], 0, 40);
    const std::vector<float> next = excerpt((*songs_)[3], 5, 30);
    sound.insert(sound.end(), next.begin(), next.end());
    sound = test::mixAt(sound, test::speechLike(4, 70), 3.0);
    std::vector<SoundWindow> cuts;
    for (std::uint64_t start = 0; start + 12 * 16000 <= sound.size(); start += 6 * 16000)
        cuts.push_back({start, 12 * 16000});
    const std::vector<Signature> windows = WindowSigner::sign(sound, cuts);
    // The fifth window again with a burst of noise over 1.5 s of the part it
    // shares with the fourth.
    std::vector<float> burst = excerpt(sound, 24, 12);
    const std::vector<float> noise = test::whiteNoise(3, 1.5, 0.3);
    for (std::size_t i = 0; i < noise.size(); ++i)
        burst[16000 * 2 + i] += noise[i];
    const Signature changed = SignatureGenerator::signQuery(burst);
    const Signature elsewhere = SignatureGenerator::sign(excerpt((*songs_)[2], 9, 12));

    // In order, but for the changed window in place of the fifth (sharing in
    // part with the windows either side), then sound from elsewhere, and the
    // fifth after it and before the seventh (nothing shared either time).
    ASSERT_EQ(windows.size(), 10u);
    std::vector<const Signature*> order{&windows[0], &windows[1], &windows[2], &windows[3], &changed, &windows[5],
                                        &elsewhere,  &windows[4], &windows[6], &windows[7], &windows[8], &windows[9]};
    Session reused(*catalog_, Session::Reading::copied);
    std::size_t matched = 0, lookups = 0, shared = 0;
    for (std::size_t q = 0; q < order.size(); ++q) {
        const Signature& query = *order[q];
        Session fresh(*catalog_, Session::Reading::copied);
        const auto got = reused.result(query);
        expectSameMatches(got, fresh.result(query), q);
        const auto weakWant = fresh.weakLines(&query);
        const auto weakGot = reused.weakLines(&query);
        ASSERT_EQ(weakGot.size(), weakWant.size()) << "query " << q;
        for (std::size_t k = 0; k < weakGot.size(); ++k) {
            EXPECT_EQ(weakGot[k].match.properties, weakWant[k].match.properties) << "query " << q;
            EXPECT_EQ(weakGot[k].match.score, weakWant[k].match.score) << "query " << q;
            EXPECT_EQ(weakGot[k].moments, weakWant[k].moments) << "query " << q;
            EXPECT_EQ(weakGot[k].frames, weakWant[k].frames) << "query " << q;
        }
        EXPECT_EQ(fresh.lastReads().shared, 0u);
        matched += !got.empty();
        if (q > 0 && order[q - 1] + 1 == order[q]) {
            lookups += reused.lastReads().lookups;
            shared += reused.lastReads().shared;
        }
    }
    EXPECT_GE(matched, order.size() / 2) << "most windows do match";
    // Of a window's 12 s, the first 5 or so hold anchors whose triplets the
    // last window made too, but for those of peaks that only one of the two
    // windows kept (each thins its peaks alone): nearly half its lookups here.
    EXPECT_GT(shared * 5, lookups * 2) << shared << " of " << lookups << " lookups shared";
}

// Agreement piled on a few moments is a chance alignment: songs that share
// instruments and harmony line up on a handful of recurring chords, each found
// by many triplets. The same landmarks spread over more moments are a match.
TEST(MatchingMoments, AgreementMustReachManyMomentsOfTheReference) {
    // A hit is a chord of five partials followed 200 ms later by a second chord;
    // the first chord's partials become anchors whose targets are the second's.
    auto hits = [](int count, std::uint32_t spacing, std::uint32_t first) {
        std::vector<Peak> peaks;
        for (int i = 0; i < count; ++i) {
            const double root = 400.0 * (1.0 + 0.06 * (i % 5));
            for (std::uint32_t part : {0u, 20u})
                for (double ratio : {1.0, 1.25, 1.5, 1.68, 1.89}) {
                    const double hz = root * ratio * (part ? 1.12 : 1.0);
                    peaks.push_back({first + i * spacing + part, std::uint16_t(std::lround(hz * 4)), 60});
                }
        }
        std::sort(peaks.begin(), peaks.end());
        return peaks;
    };
    struct Case {
        int hits;
        std::uint32_t spacing;  // frames; 150 leaves the second chords without targets
        bool matches;
    };
    for (const Case c : {Case{7, 150, false}, Case{14, 80, true}}) {
        CustomCatalog catalog;
        catalog.addReference(Signature(std::uint32_t(20 * 16000), hits(c.hits, c.spacing, 300)), MediaItem());
        Session session(catalog);
        const auto found = session.result(Signature(std::uint32_t(12 * 16000), hits(c.hits, c.spacing, 20)));
        EXPECT_EQ(!found.empty(), c.matches) << c.hits << " hits";
        if (!found.empty()) {
            EXPECT_GE(found[0].score, Session::minScore);
            EXPECT_NEAR(found[0].predictedCurrentMatchOffset, 2.8, 0.05);
        }
    }
}

TEST(CustomCatalog, RefusesWhatItCannotHold) {
    CustomCatalog catalog;
    EXPECT_THROW(catalog.addReference(Signature(std::uint32_t(1400 * 16000), {}), MediaItem()), SignatureFailure);
    for (std::size_t i = 0; i < CustomCatalog::maxReferences; ++i)
        catalog.addReference(Signature(16000, {}), MediaItem());
    EXPECT_THROW(catalog.addReference(Signature(16000, {}), MediaItem()), SignatureFailure);
    EXPECT_EQ(catalog.referenceCount(), CustomCatalog::maxReferences);

    CustomCatalog frozen;
    frozen.addReference(Signature(16000, {}), MediaItem());
    Session session(frozen);
    EXPECT_THROW(frozen.addReference(Signature(16000, {}), MediaItem()), SignatureFailure);
    EXPECT_TRUE(session.result(Signature(16000, {})).empty());
    EXPECT_GT(frozen.memoryBytes(), 0u);
}

TEST(MediaItem, TypedProperties) {
    const MediaItem item({{"sonark.trackID", std::string("abc")},
                          {"sonark.rate", 1.08},
                          {"sonark.window", std::int64_t(4)}});
    EXPECT_EQ(item.text("sonark.trackID"), "abc");
    EXPECT_EQ(item.number("sonark.rate"), 1.08);
    EXPECT_EQ(item.number("sonark.window"), 4.0);
    EXPECT_EQ(item.integer("sonark.window"), 4);
    EXPECT_FALSE(item.integer("sonark.rate"));
    EXPECT_FALSE(item.text("sonark.rate"));
    EXPECT_FALSE(item.number("sonark.trackID"));
    EXPECT_FALSE(item.text("sonark.family"));
}

// The peaks of a window meet its song's line far above its moved copies, and
// no other line: not the song 3 s off, not another song at the same place.
TEST_F(Matching, PeaksAlongALineShowOnlyWhereItsReferencePlays) {
    Session session(*catalog_);
    const auto query = SignatureGenerator::sign(excerpt((*songs_)[1], 10, 12));
    const auto matches = session.result(query);
    ASSERT_EQ(matches.size(), 1u);
    const MatchedMediaItem& right = matches.front();
    MatchedMediaItem other = right;
    other.properties = MediaItem{};
    other.properties.set(std::string(MediaItem::titleKey), "Song 2");
    other.properties.set("sonark.trackID", "t2");
    other.properties.set("sonark.rate", 1.0);
    struct Case {
        const char* name;
        MatchedMediaItem line;
        bool shown;
    };
    MatchedMediaItem off = right;
    off.predictedCurrentMatchOffset += 3;
    MatchedMediaItem faster = right;
    faster.timeScale = 1.04;
    faster.frequencySkew = 0.04f;
    const std::vector<Case> cases{
        {"its own line", right, true}, {"3 s off", off, false}, {"another song", other, false},
        {"4 % faster", faster, false}};
    int uncounted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto peaks = session.peaksAlong(query, c.line);
        ASSERT_TRUE(peaks);
        const bool shown = peaks->frames >= lineagreement::predictedFrames &&
                           peaks->frames - peaks->chanceFrames >= lineagreement::predictedExcess;
        EXPECT_EQ(shown, c.shown) << peaks->frames << " frames, " << peaks->chanceFrames << " on a copy";
        // From `copiesFrom` frames the same figures; below, no excess.
        const auto from = session.peaksAlong(query, c.line, lineagreement::copiesFrom);
        ASSERT_TRUE(from);
        EXPECT_EQ(from->frames, peaks->frames);
        EXPECT_EQ(from->chanceFrames, peaks->frames < lineagreement::copiesFrom ? peaks->frames : peaks->chanceFrames);
        uncounted += peaks->frames < lineagreement::copiesFrom;
    }
    EXPECT_GT(uncounted, 0) << "some line meets too few frames to count its copies";
    MatchedMediaItem unknown = right;
    unknown.properties.set("sonark.trackID", "elsewhere");
    EXPECT_FALSE(session.peaksAlong(query, unknown)) << "a reference the catalog does not hold";
    // A reference is found by its properties whatever the order of addition.
    CustomCatalog reversed;
    for (int i = 2; i >= 0; --i) {
        MediaItem item;
        item.set("sonark.trackID", "r" + std::to_string(i));
        reversed.addReference(SignatureGenerator::sign((*songs_)[std::size_t(i)]), item);
    }
    Session inReversed(reversed);
    const auto first = SignatureGenerator::sign(excerpt((*songs_)[0], 10, 12));
    const auto heard = inReversed.result(first);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].properties.text("sonark.trackID"), "r0");
    for (const char* id : {"r1", "r2"}) {
        MatchedMediaItem elsewhere = heard[0];
        elsewhere.properties.set("sonark.trackID", id);
        const auto peaks = inReversed.peaksAlong(first, elsewhere);
        ASSERT_TRUE(peaks) << id;
        EXPECT_LT(peaks->frames - peaks->chanceFrames, lineagreement::predictedExcess) << id;
    }
    const auto own = inReversed.peaksAlong(first, heard[0]);
    ASSERT_TRUE(own);
    EXPECT_GE(own->frames - own->chanceFrames, lineagreement::predictedExcess);
    // Measuring a line leaves the last query's weak lines to tell.
    session.result(SignatureGenerator::sign(excerpt((*songs_)[3], 5, 4)));
    const auto before = session.weakLines(&query);
    session.peaksAlong(query, right);
    const auto after = session.weakLines(&query);
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(before[i].frames, after[i].frames);
}

// A query's strongest regions of votes, and the line its peaks show through
// one: where its match lies, and 12 s on for a window 12 s later.
TEST_F(Matching, LeadsAndTheLinesThroughThemPutTheSongWhereItsMatchDoes) {
    Session session(*catalog_);
    const auto query = SignatureGenerator::sign(excerpt((*songs_)[2], 10, 12));
    const auto later = SignatureGenerator::sign(excerpt((*songs_)[2], 22, 12));
    EXPECT_FALSE(session.result(query).empty());
    EXPECT_TRUE(session.leads().empty()) << "kept only when asked for";
    session.keepLeads(lineagreement::leadsKept);
    const auto matches = session.result(query);
    ASSERT_EQ(matches.size(), 1u);
    const auto leads = session.leads();
    ASSERT_FALSE(leads.empty());
    EXPECT_LE(leads.size(), lineagreement::leadsKept);
    for (std::size_t i = 1; i < leads.size(); ++i)
        EXPECT_GE(leads[i - 1].votes, leads[i].votes) << "strongest first";
    const Session::Lead top = leads.front();
    ASSERT_FALSE(session.result(later).empty());
    const auto next = session.leads();
    const bool moved = std::any_of(next.begin(), next.end(), [&](const Session::Lead& l) {
        return l.ref == top.ref && l.cell + 1 >= top.cell + 12 && l.cell <= top.cell + 13;
    });
    EXPECT_TRUE(moved) << "the window 12 s later holds the line 12 cells on";
    const auto lines = session.linesThrough(query, {top, {top.ref, top.cell + 30, 0}}, lineagreement::copiesFrom);
    ASSERT_GE(lines.size(), 1u);
    const Session::WeakLine& line = lines.front();
    EXPECT_EQ(line.match.properties, matches[0].properties);
    EXPECT_NEAR(line.match.predictedCurrentMatchOffset, matches[0].predictedCurrentMatchOffset, 0.03);
    EXPECT_NEAR(line.match.timeScale, 1.0, 0.004);
    EXPECT_NEAR(line.match.frequencySkew, 0.0, 0.004);
    EXPECT_EQ(line.match.score, 0);
    EXPECT_GE(line.frames - line.chanceFrames, lineagreement::predictedExcess);
    // 30 s further on the song is not where this window plays.
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_LT(lines[i].frames - lines[i].chanceFrames, lineagreement::predictedExcess);
    // A floor some line meets leaves every line as it was, its copies
    // counted alike; one no line meets leaves none.
    const auto floored = session.linesThrough(query, {top, {top.ref, top.cell + 30, 0}}, lineagreement::copiesFrom,
                                              line.frames);
    ASSERT_EQ(floored.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(floored[i].frames, lines[i].frames) << i;
        EXPECT_EQ(floored[i].chanceFrames, lines[i].chanceFrames) << i;
        EXPECT_EQ(floored[i].match.predictedCurrentMatchOffset, lines[i].match.predictedCurrentMatchOffset) << i;
    }
    EXPECT_TRUE(session.linesThrough(query, {{top.ref, top.cell + 30, 0}}, lineagreement::copiesFrom, line.frames)
                    .empty());
    session.keepLeads(0);
    session.result(query);
    EXPECT_TRUE(session.leads().empty());
}

// A glance looks up each anchor's first triplet alone, in its own ratio cell:
// a fraction of a match's lookups, the song's place still its strongest
// region, the window 6 s on holding the line 6 cells on, and the session's
// next answers as if no glance had come before them, also where the next
// window shares triplets with the one glanced at (those read other postings
// in a glance).
TEST_F(Matching, AGlanceShowsTheSongsPlaceForAFractionOfTheLookups) {
    Session session(*catalog_, Session::Reading::copied);
    const auto query = SignatureGenerator::sign(excerpt((*songs_)[2], 10, 12));
    const auto later = SignatureGenerator::sign(excerpt((*songs_)[2], 16, 12));
    session.keepLeads(lineagreement::leadsKept);
    Session::QueryWork work;
    const auto matches = session.result(query, work);
    ASSERT_EQ(matches.size(), 1u);
    const Session::Lead top = session.leads().front();
    const std::size_t lookups = session.lastReads().lookups;

    const auto glance = session.glance(query, work, lineagreement::glanceLeads);
    ASSERT_FALSE(glance.empty());
    EXPECT_LE(glance.size(), lineagreement::glanceLeads);
    for (std::size_t i = 1; i < glance.size(); ++i)
        EXPECT_GE(glance[i - 1].votes, glance[i].votes) << "strongest first";
    EXPECT_EQ(glance.front().ref, top.ref);
    EXPECT_LE(std::abs(int(glance.front().cell) - int(top.cell)), 1);
    EXPECT_GE(glance.front().votes, lineagreement::glanceVotes);
    EXPECT_LT(session.lastReads().lookups * 10, lookups) << "each anchor's first triplet of its ten, one ratio cell";
    EXPECT_TRUE(session.leads().empty());
    EXPECT_TRUE(session.weakLines().empty());

    Session::QueryWork laterWork;
    const auto laterGlance = session.glance(later, laterWork, lineagreement::glanceLeads);
    EXPECT_EQ(lineagreement::glanceLineFrom({glance, laterGlance}, 1, 6.0), 1u);

    Session fresh(*catalog_, Session::Reading::copied);
    fresh.keepLeads(lineagreement::leadsKept);
    const auto expectSameLeads = [&](std::size_t k) {
        const auto leads = session.leads(), freshLeads = fresh.leads();
        ASSERT_EQ(leads.size(), freshLeads.size()) << "query " << k;
        for (std::size_t i = 0; i < leads.size(); ++i) {
            EXPECT_EQ(leads[i].ref, freshLeads[i].ref) << "query " << k << ", lead " << i;
            EXPECT_EQ(leads[i].cell, freshLeads[i].cell) << "query " << k << ", lead " << i;
            EXPECT_EQ(leads[i].votes, freshLeads[i].votes) << "query " << k << ", lead " << i;
        }
    };
    expectSameMatches(session.result(query, work), fresh.result(query), 0);
    expectSameLeads(0);
    session.glance(query, work, lineagreement::glanceLeads);
    expectSameMatches(session.result(later, laterWork), fresh.result(later), 1);
    EXPECT_GT(fresh.lastReads().shared, 0u) << "the windows share triplets";
    expectSameLeads(1);
    EXPECT_TRUE(session.glance(query, work, 0).empty());
}

// A window that keeps too few of its song's peaks for any line of its own
// counts the line its neighbour's match predicts there.
TEST_F(Matching, AWindowWithNoLineShowsTheLineItsNeighbourPredicts) {
    Session session(*catalog_);
    const auto thinned = [](const Signature& s, std::size_t every) {
        std::vector<Peak> peaks;
        for (std::size_t i = 0; i < s.peaks().size(); i += every)
            peaks.push_back(s.peaks()[i]);
        return Signature(s.samples(), std::move(peaks));
    };
    std::vector<Signature> sigs{SignatureGenerator::sign(excerpt((*songs_)[1], 4, 12)),
                                thinned(SignatureGenerator::sign(excerpt((*songs_)[1], 10, 12)), 6)};
    std::vector<lineagreement::Window> windows(2);
    for (std::size_t w = 0; w < 2; ++w) {
        windows[w].start = 6.0 * double(w);
        windows[w].matches = session.result(sigs[w]);
        windows[w].weak = session.weakLines();
    }
    ASSERT_EQ(windows[0].matches.size(), 1u);
    ASSERT_TRUE(windows[1].matches.empty());
    const auto confirmed = lineagreement::confirmed(windows);
    ASSERT_FALSE(confirmed[1]) << "no weak line of its own to confirm";
    const auto measure = [&](std::size_t w, const MatchedMediaItem& line) {
        return session.peaksAlong(sigs[w], line, lineagreement::copiesFrom);
    };
    const auto shown = lineagreement::shownByPeaks(windows, confirmed, measure);
    EXPECT_FALSE(shown[0]);
    ASSERT_TRUE(shown[1]);
    EXPECT_EQ(trackOf(*shown[1]), "t1");
    EXPECT_NEAR(shown[1]->predictedCurrentMatchOffset, 10, 0.1);
    // Alone, or next to a match of another song, it stays unmatched.
    EXPECT_FALSE(lineagreement::shownByPeaks({windows[1]}, {std::nullopt}, measure)[0]);
    windows[0].matches = session.result(SignatureGenerator::sign(excerpt((*songs_)[2], 4, 12)));
    ASSERT_EQ(windows[0].matches.size(), 1u);
    EXPECT_FALSE(lineagreement::shownByPeaks(windows, confirmed, measure)[1]);
}

}  // namespace
}  // namespace sonark

namespace sonark {
namespace {

// A reference that loops a few seconds fills some buckets far past the
// crowded mark; those are left empty, and the runs of buckets through them
// are read as one whether the table is read in place or copied: answers
// must not depend on the way taken.
TEST(MatchingCrowdedBuckets, RunsBrokenByCrowdedBucketsReadAlike) {
    const auto loopSource = render(makeSong(707, 12));
    const std::vector<float> bar(loopSource.begin() + 48000, loopSource.begin() + 2 * 48000);  // 3 s
    std::vector<float> looped;
    for (int i = 0; i < 60; ++i)
        looped.insert(looped.end(), bar.begin(), bar.end());
    std::vector<std::vector<float>> songs{looped, render(makeSong(709, 30)), render(makeSong(711, 30))};
    CustomCatalog catalog;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        MediaItem item;
        item.set("sonark.trackID", "t" + std::to_string(i));
        catalog.addReference(SignatureGenerator::sign(songs[i]), item);
    }
    const auto table = catalog.freeze();
    ASSERT_GT(table->emptiedBuckets, 10u) << "the looped reference crowds buckets";

    Session inPlace(catalog, Session::Reading::inPlace);
    Session copied(catalog, Session::Reading::copied);
    std::size_t matched = 0;
    for (std::size_t i = 0; i < songs.size(); ++i)
        for (double from : {2.0, 11.0}) {
            const auto query = SignatureGenerator::sign(excerpt(songs[i], from, 12));
            const auto a = inPlace.result(query);
            const auto b = copied.result(query);
            ASSERT_EQ(a.size(), b.size()) << "song " << i << " from " << from;
            for (std::size_t k = 0; k < a.size(); ++k) {
                EXPECT_EQ(a[k].properties, b[k].properties) << "song " << i << " from " << from;
                EXPECT_EQ(a[k].score, b[k].score) << "song " << i << " from " << from;
                EXPECT_EQ(a[k].predictedCurrentMatchOffset, b[k].predictedCurrentMatchOffset);
                EXPECT_EQ(a[k].frequencySkew, b[k].frequencySkew);
                EXPECT_EQ(a[k].timeScale, b[k].timeScale);
            }
            matched += !a.empty();
        }
    EXPECT_GE(matched, 4u) << "the excerpts of the two songs do match";
}

// A match says how much of the query its reference also shows at other
// places: about all of it where the reference plays the passage twice, far
// less where the passage is heard once (a song's chords and drums still come
// round, its melody does not).
TEST(MatchingElsewhere, AMatchTellsHowMuchItsReferenceShowsAtItsOtherPlaces) {
    const auto passage = render(makeSong(713, 20));
    std::vector<float> twiceSound = passage;
    twiceSound.insert(twiceSound.end(), passage.begin(), passage.end());
    const std::vector<float>& twice = twiceSound;
    const auto once = render(makeSong(719, 40));
    CustomCatalog catalog;
    for (const auto& [name, sound] : {std::pair{"twice", &twice}, std::pair{"once", &once}}) {
        MediaItem item;
        item.set("sonark.trackID", name);
        catalog.addReference(SignatureGenerator::sign(*sound), item);
    }
    struct Case {
        const char* track;
        const std::vector<float>* sound;
        double from;
        double least, most;  // elsewhere over score
    };
    const std::vector<Case> cases{
        {"twice", &twice, 4, 0.7, 1.0},
        {"twice", &twice, 26, 0.7, 1.0},
        {"once", &once, 4, 0.0, 0.25},
        {"once", &once, 20, 0.0, 0.25},
    };
    Session session(catalog);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.track << " from " << c.from);
        const auto found = session.result(SignatureGenerator::sign(excerpt(*c.sound, c.from, 12)));
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found[0].properties.text("sonark.trackID"), c.track);
        EXPECT_GE(found[0].elsewhere, c.least * found[0].score);
        EXPECT_LE(found[0].elsewhere, c.most * found[0].score);
    }
}

// A window of a video whose sound holds too little of the song to match
// alone (three in ten of its peaks) still shows the song's line, and its
// neighbour's match confirms it there.
TEST_F(Matching, AThinnedWindowIsConfirmedByItsNeighboursMatch) {
    Session session(*catalog_);
    const auto thinned = [](const Signature& s) {
        std::vector<Peak> peaks;
        for (std::size_t i = 0; i < s.peaks().size(); ++i)
            if (i % 10 < 3)
                peaks.push_back(s.peaks()[i]);
        return Signature(s.samples(), std::move(peaks));
    };
    std::vector<lineagreement::Window> windows(2);
    windows[0].start = 0;
    windows[0].matches = session.result(SignatureGenerator::sign(excerpt((*songs_)[1], 4, 12)));
    windows[1].start = 6;
    windows[1].matches = session.result(thinned(SignatureGenerator::sign(excerpt((*songs_)[1], 10, 12))));
    windows[1].weak = session.weakLines();
    ASSERT_EQ(windows[0].matches.size(), 1u);
    ASSERT_TRUE(windows[1].matches.empty());
    const auto added = lineagreement::confirmed(windows);
    EXPECT_FALSE(added[0]);
    ASSERT_TRUE(added[1]);
    EXPECT_EQ(trackOf(*added[1]), "t1");
    EXPECT_NEAR(added[1]->predictedCurrentMatchOffset, 10, 0.1);
    // The same window with no neighbour stays unmatched.
    EXPECT_FALSE(lineagreement::confirmed({windows[1]})[0]);
}

// A label's catalog holds many references that a loud passage of a video
// matches at once (versions, edits and copies of one recording). A quieter
// song under it is still verified: the strong candidates of those references
// must not use up every place among the candidates a query verifies.
TEST(MatchingManyCandidates, AQuieterSongIsFoundUnderOneThatManyReferencesHold) {
    const auto loudScore = makeSong(907, 30);
    const auto loud = render(loudScore);
    const auto quiet = render(makeSong(911, 30));
    CustomCatalog catalog;
    // Versions a little faster or slower, each within what a query covers.
    constexpr int copies = 40;
    for (int i = 0; i <= copies; ++i) {
        MediaItem item;
        item.set("sonark.trackID", i == copies ? std::string("quiet") : "loud " + std::to_string(i));
        catalog.addReference(SignatureGenerator::sign(i == copies ? quiet : render(loudScore, 0.97 + 0.0015 * i)), item);
    }
    Session session(catalog);
    const auto sound = test::mixAt(excerpt(loud, 14, 12), excerpt(quiet, 14, 12), 3.0);
    const auto found = session.result(SignatureGenerator::signQuery(sound));
    std::size_t louds = 0;
    const MatchedMediaItem* song = nullptr;
    for (const auto& m : found) {
        const std::string id = m.properties.text("sonark.trackID").value_or("?");
        if (id == "quiet")
            song = &m;
        else
            ++louds;
    }
    EXPECT_GE(louds, std::size_t(copies / 2)) << "the loud song's references match";
    ASSERT_NE(song, nullptr) << "the quieter song is verified among " << found.size() << " matches";
    EXPECT_NEAR(song->predictedCurrentMatchOffset, 14, 0.1);
}

}  // namespace
}  // namespace sonark
