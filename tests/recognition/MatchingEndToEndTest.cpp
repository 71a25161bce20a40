#include "index/IndexTracks.h"
#include "recognition/CatalogSnapshot.h"
#include "recognition/SessionPool.h"

#include "media/testing/MusicSynth.h"
#include "signature/SignatureGenerator.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

using namespace sonark;

namespace {

QByteArray bytesOf(std::span<const float> sound) {
    const auto bytes = SignatureGenerator::sign(sound).dataRepresentation();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

Variants::Stored copyOf(const test::Score& score, Variants::Family family, double rate, double pitch) {
    // The synthesiser plays the score at any tempo and key: the exact copy
    // that the speed, stretch and pitch renderers approximate.
    return {family, float(rate), float(pitch), bytesOf(test::render(score, rate, pitch))};
}

}  // namespace

// A 90 s clip: 20 s of music not in the catalog, then track T entering from
// its 40 s point played 8 % fast (tempo and key together). The catalog holds T
// with its copies of that tempo and 200 other tracks. The other tracks are
// 4 s long, to keep the test quick under the sanitizers; what they test (no
// false hits among many references) does not need them longer.
class MatchingEndToEnd : public ::testing::Test {
protected:
    static constexpr double enters = 20, from = 40, speed = 1.08;

    static void SetUpTestSuite() {
        const test::Score t = test::makeSong(4242, 120);
        IndexTracks::CatalogEntry track;
        track.id = "T";
        track.title = "Track T";
        track.artist = "Artist";
        track.release = "Release";
        track.signature = bytesOf(test::render(t));
        // The copies that a clip played 8 % fast could match: the speed copy and
        // the stretch copy of the same tempo (the 0.92 and pitch copies lie
        // outside the rate tolerance of such a clip's line and only cost time).
        track.variants = {copyOf(t, Variants::Family::speed, 1.08, 1.08),
                          copyOf(t, Variants::Family::stretch, 1.08, 1)};
        entries = new std::vector<IndexTracks::CatalogEntry>{track};
        for (int i = 0; i < 200; ++i) {
            IndexTracks::CatalogEntry other;
            other.id = QStringLiteral("O%1").arg(i, 3, 10, QLatin1Char('0'));
            other.title = other.id;
            other.artist = QStringLiteral("Artist %1").arg(i % 17);
            other.release = QStringLiteral("Release %1").arg(i % 5);
            other.signature = bytesOf(test::render(test::makeSong(100 + std::uint64_t(i), 4)));
            entries->push_back(other);
        }

        std::vector<float> clip = test::render(test::makeSong(9999, enters));
        const auto played = test::renderRange(t, speed, speed, from / speed, 90 - enters);
        clip.insert(clip.end(), played.begin(), played.end());
        ASSERT_EQ(clip.size(), std::size_t(90 * 16000));
        windows = new QList<QByteArray>;
        for (std::size_t start = 0; start + 12 * 16000 <= clip.size(); start += 6 * 16000)
            windows->append(bytesOf(std::span(clip).subspan(start, 12 * 16000)));
    }
    static void TearDownTestSuite() {
        delete entries;
        delete windows;
        entries = nullptr;
        windows = nullptr;
    }

    static void expectOnlyTheSpeedCopy(const std::optional<Moments::Heard>& heard) {
        ASSERT_TRUE(heard);
        ASSERT_EQ(heard->hits.size(), 1u);
        const Fingerprint::Hit& hit = heard->hits[0];
        EXPECT_EQ(hit.trackID, "T");
        EXPECT_EQ(hit.family, "speed");
        ASSERT_TRUE(hit.playedRate);
        EXPECT_NEAR(*hit.playedRate, speed, 0.01);
        // Track time at video time v is from + (v - enters) x speed.
        EXPECT_NEAR(hit.trackOffset, from + (hit.clipStart - enters) * speed, 1.0);
        EXPECT_GE(hit.windows, 10);
        EXPECT_FALSE(hit.looped);
        EXPECT_TRUE(heard->also.empty());
    }

    static inline std::vector<IndexTracks::CatalogEntry>* entries = nullptr;
    static inline QList<QByteArray>* windows = nullptr;
};

TEST_F(MatchingEndToEnd, SpeedCopyOfATrackInAClipIsTheOnlyHit) {
    ASSERT_EQ(windows->size(), 14);
    const auto snapshot = CatalogSnapshot::build(*entries, 1, CatalogSnapshot::shardLimit);
    EXPECT_EQ(snapshot.fingerprints, 203);
    SessionPool pool(snapshot, 1);
    pool.warmUp();
    expectOnlyTheSpeedCopy(pool.match(*windows, SessionPool::matchLimit(windows->size())));
}

// Over several shards the query's work is done by the first shard's session
// and kept for the others; no shard may answer otherwise than alone, whichever
// shard goes first.
TEST_F(MatchingEndToEnd, ShardsSharingAVideosQueriesAnswerAsAlone) {
    const auto snapshot = CatalogSnapshot::build(*entries, 1, 70);
    ASSERT_GE(snapshot.shards.size(), 3u);
    std::vector<std::unique_ptr<EngineSession>> sessions;
    std::vector<Moments::Heard> alone;
    for (const auto& shard : snapshot.shards) {
        sessions.push_back(std::make_unique<EngineSession>(shard.catalog));
        alone.push_back(Moments::heard(*windows, *sessions.back()));
    }
    for (std::size_t first = 0; first < sessions.size(); ++first) {
        Moments::Queries queries(*windows, SessionPool::sharedWindows);
        for (std::size_t i = 0; i < sessions.size(); ++i) {
            const std::size_t s = (first + i) % sessions.size();
            EXPECT_EQ(Moments::heard(queries, *sessions[s]), alone[s]) << "shard " << s << " after " << first;
        }
    }
    // Only the windows kept share their work; the others are worked out anew.
    Moments::Queries some(*windows, 5);
    for (std::size_t s = 0; s < sessions.size(); ++s)
        EXPECT_EQ(Moments::heard(some, *sessions[s]), alone[s]) << "shard " << s;

    SessionPool pool(snapshot, 1);
    pool.warmUp();
    for (std::size_t turn = 0; turn < sessions.size(); ++turn)
        expectOnlyTheSpeedCopy(pool.match(*windows, SessionPool::matchLimit(windows->size())));
}

// A catalog past the copies' limit holds the tracks alone, and the pool moves
// the video back by each copy's change instead: the clip played 8 % fast is
// still heard as the track's speed copy, at the same place, in one shard and
// over several.
TEST_F(MatchingEndToEnd, TracksWithoutCopiesHearTheVideosOwnCopy) {
    for (const qint64 limit : {CatalogSnapshot::shardLimit, qint64(70)}) {
        const auto snapshot = CatalogSnapshot::build(*entries, 1, limit, 0);
        EXPECT_TRUE(snapshot.queryCopies);
        EXPECT_EQ(snapshot.fingerprints, 201);
        SessionPool pool(snapshot, 1);
        pool.warmUp();
        expectOnlyTheSpeedCopy(pool.match(*windows, SessionPool::matchLimit(windows->size())));
    }
}
