/*
 * Checks Rematch::run, which takes the saved window fingerprints of indexed videos and matches
 * them against tracks added since each video was last matched. Library writes the rows a test
 * needs, and Script supplies the engine: build records which tracks a group is given, then maker
 * hands out sessions that answer from the video number hidden in each window. Tests then read back
 * the finds, each video's matched_through epoch, the result counts and the journal. The last test
 * leaves Script out and matches real fingerprints.
 */
#include "index/IndexQueue.h"
#include "index/IndexTracks.h"
#include "catalog/rematch/Rematch.h"

#include "RematchTestKit.h"
#include "core/AnalysisRate.h"
#include "foundation/concurrency/FakeClock.h"
#include "foundation/concurrency/Flag.h"
#include "media/testing/MusicSynth.h"
#include "signature/SignatureGenerator.h"
#include "support/JournalRecorder.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

using namespace sonark;
using namespace sonark::matchtest;
using sonark::rematchtest::Library;

namespace {

// Window numbers tell the scripted sessions which video a window belongs to:
// video n's window k is number n * stride + k.
constexpr qint64 stride = 100000;

// Window 3 of video 2 is number 200003. Counts must stay below the stride, or the windows would
// pass for those of the next video.
QList<QByteArray> videoWindows(qint64 video, qint64 count) {
    QList<QByteArray> windows;
    for (qint64 k = 0; k < count; ++k)
        windows.append(windowData(video * stride + k));
    return windows;
}

// The matching side of a run, scripted: snapshots of one empty shard per
// group that has tracks (recording which tracks each group got), and sessions
// that hear a track in every window of the videos a test names.
struct Script {
    // Shared with the sessions: a hung session's thread, released at the end
    // of its test, takes the lock once more after the test has returned.
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::vector<QStringList> snapshots;   // track ids given to each build, in order
    std::map<qint64, QString> heard;      // video number -> track heard throughout
    std::set<qint64> failing;             // videos whose every window the engine fails on
    std::set<qint64> hanging;             // videos whose windows hang until `release`
    // Both latches are shared for the same reason as the lock: a hung session may still use them
    // after the Script is gone.
    std::shared_ptr<Latch> release = std::make_shared<Latch>();
    // Opened by a hanging session just before it waits, so the test knows the window has really
    // been reached.
    std::shared_ptr<Latch> entered = std::make_shared<Latch>();

    // Both functions hold a pointer to this Script, so it must outlive the run that uses the
    // engine.
    Rematch::Engine engine() {
        Rematch::Engine engine;
        engine.build = [this](std::span<const IndexTracks::CatalogEntry> entries, qint64 epoch, qint64) {
            QStringList ids;
            for (const auto& entry : entries)
                ids.append(entry.id);
            // Sorted so that the expected lists don't depend on the order in which the tracks
            // arrive.
            ids.sort();
            {
                std::lock_guard guard(*lock);
                snapshots.push_back(ids);
            }
            CatalogSnapshot snapshot;
            snapshot.epoch = epoch;
            snapshot.tracks = qint64(entries.size());
            // One fingerprint is counted per track, which the totals in the result rest on.
            snapshot.fingerprints = qint64(entries.size());
            // Without tracks there is no shard at all. The null in a shard does no harm here,
            // because maker below never looks at it.
            if (!entries.empty())
                snapshot.shards.push_back({nullptr, snapshot.tracks, snapshot.fingerprints});
            return snapshot;
        };
        engine.maker = [this](const CatalogSnapshot::Shard&, std::size_t) -> SessionPool::Session {
            // The session copies the shared pointers. A hung call goes on to use only these copies
            // once it wakes, never the Script itself.
            return std::make_shared<ScriptedSession>(
                [this, lock = lock, release = release, entered = entered](const Signature& query) {
                    const qint64 window = windowOf(query);
                    // A query that is no numbered window must leave here: dividing a small
                    // negative number by the stride would give video 0.
                    if (window < 0)
                        return std::vector<MatchedMediaItem>{};  // the warm-up
                    // Undoes the numbering of videoWindows: 200003 gives video 2, window 3.
                    const qint64 video = window / stride, k = window % stride;
                    // The guard also frees the lock when the scripted failure below throws.
                    std::lock_guard guard(*lock);
                    if (failing.contains(video))
                        throw std::runtime_error("engine failure");
                    if (hanging.contains(video)) {
                        entered->open();
                        // Waiting with the lock held would block the other sessions and build. It
                        // is taken again afterwards because the guard unlocks it on return.
                        lock->unlock();
                        release->wait();
                        lock->lock();
                        return std::vector<MatchedMediaItem>{};
                    }
                    const auto track = heard.find(video);
                    if (track == heard.end())
                        return std::vector<MatchedMediaItem>{};
                    // The value rises by 6 a window (10, 16, 22), in step with the 6 that Library
                    // passes to encodeSignatures, so the windows follow one another through the
                    // track.
                    return std::vector<MatchedMediaItem>{item(track->second, 6.0 * double(k) + 10)};
                });
        };
        return engine;
    }
};

}  // namespace

TEST(Rematch, BatchesCloseBeforeTheWindowsPassTheLimit) {
    struct Case {
        std::vector<qint64> windows;
        std::vector<std::vector<QString>> expected;
    };
    // The limit applies to the sum of windows: 8000 + 12000 = 20000 still fits in one batch, 12000
    // + 9000 = 21000 doesn't. A video over the limit by itself gets its own batch rather than
    // being dropped, and the order of the videos is kept.
    const std::vector<Case> cases{
        {{12000, 9000, 25000}, {{"v0"}, {"v1"}, {"v2"}}},
        {{8000, 12000}, {{"v0", "v1"}}},
        {{25000, 1}, {{"v0"}, {"v1"}}},
        {{1, 25000, 1}, {{"v0"}, {"v1"}, {"v2"}}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<IndexQueue::Rematch> videos;
        for (std::size_t i = 0; i < c.windows.size(); ++i)
            videos.push_back({QStringLiteral("v%1").arg(i), 0, c.windows[i]});
        std::vector<std::vector<QString>> got;
        for (const auto& batch : Rematch::batches(videos)) {
            got.emplace_back();
            for (const auto& video : batch)
                got.back().push_back(video.id);
        }
        EXPECT_EQ(got, c.expected) << c.windows.size();
    }
}

TEST(Rematch, NothingBehindGivesZerosAndNoJournalLine) {
    JournalRecorder journal;
    Library library;
    Script script;
    // Empty catalog: epoch 0, so even a reset video is not behind.
    library.addVideo("a", videoWindows(1, 3), 4);
    // The second argument asks for everything to be matched again. It sets the video back from 4
    // to 0, yet with no tracks there is nothing newer than 0.
    EXPECT_EQ(Rematch::run(*library.index, true, 2, nullptr, {}, script.engine()), Rematch::Result{});
    EXPECT_EQ(library.matchedThrough("a"), 0);  // the reset ran
    library.addTrack("t1", 1);
    // Puts the video level with the only track, so the next run has nothing to do for a different
    // reason.
    library.db().run("UPDATE videos SET matched_through=1");
    EXPECT_EQ(Rematch::run(*library.index, false, 2, nullptr, {}, script.engine()), Rematch::Result{});
    EXPECT_TRUE(journal.named("rematch.end").empty());
    // Neither run got as far as building a snapshot.
    EXPECT_TRUE(script.snapshots.empty());
}

TEST(Rematch, GroupsRunOldestFirstAgainstTheNewerTracksOnly) {
    JournalRecorder journal;
    Library library;
    Script script;
    for (qint64 epoch = 1; epoch <= 7; ++epoch)
        library.addTrack(QStringLiteral("t%1").arg(epoch), epoch);
    library.addTrack("t8", 7, "sig", true);  // switched off: never matched
    library.addVideo("b", videoWindows(2, 3), 5);
    library.addVideo("a", videoWindows(1, 3), 3);
    // Status 0 keeps this video out of the run although its epoch is the furthest behind.
    library.addVideo("pending", videoWindows(3, 3), 0, std::nullopt, 0);
    library.addMatch("b", "t2");  // a group above 0 never loses a find
    script.heard[1] = "t4";
    std::vector<std::pair<qint64, qint64>> progress;

    const auto result = Rematch::run(*library.index, false, 4, nullptr,
                                     [&](qint64 done, qint64 total) { progress.emplace_back(done, total); },
                                     script.engine());

    // Video a stands at 3 and gets t4 to t7, b stands at 5 and gets t6 and t7. The group at 3 goes
    // first although b was added first.
    EXPECT_EQ(script.snapshots, (std::vector<QStringList>{{"t4", "t5", "t6", "t7"}, {"t6", "t7"}}));
    EXPECT_EQ(library.matchedThrough("a"), 7);
    EXPECT_EQ(library.matchedThrough("b"), 7);
    EXPECT_EQ(library.matchedThrough("pending"), 0);
    EXPECT_EQ(library.finds("a"), QStringList{"t4"});
    EXPECT_EQ(library.finds("b"), QStringList{"t2"});
    // Done counts up across the groups, against a total that covers both from the start.
    EXPECT_EQ(progress, (std::vector<std::pair<qint64, qint64>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(result.videos, 2);
    EXPECT_EQ(result.withHits, 1);
    EXPECT_EQ(result.catalogs, 2);
    // The two snapshots hold 4 and 2 fingerprints, so this isn't their sum.
    EXPECT_EQ(result.fingerprints, 4);
    EXPECT_EQ(result.unanswered, 0);
    const auto lines = journal.named("rematch.end");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value("videos").toLongLong(), 2);
    EXPECT_EQ(lines[0].value("withHits").toLongLong(), 1);
    EXPECT_EQ(lines[0].value("catalogs").toLongLong(), 2);
    EXPECT_EQ(lines[0].value("unanswered").toLongLong(), 0);
    EXPECT_FALSE(lines[0].value("everything").toBool());
    EXPECT_TRUE(lines[0].contains("seconds"));
}

TEST(Rematch, GroupWithoutNewerMatchableTracksIsBroughtLevelWithoutMatching) {
    Library library;
    Script script;
    library.addTrack("t1", 1);
    // The only newer track is switched off, which leaves the group with nothing to match.
    library.addTrack("t2", 2, "sig", true);
    library.addVideo("a", videoWindows(1, 3), 1);
    int calls = 0;
    const auto result = Rematch::run(*library.index, false, 2, nullptr, [&](qint64, qint64) { ++calls; },
                                     script.engine());
    // The epoch reached is that of the switched-off track, so such tracks still count towards the
    // level.
    EXPECT_EQ(library.matchedThrough("a"), 2);
    EXPECT_EQ(result.videos, 1);
    EXPECT_EQ(result.catalogs, 0);
    EXPECT_EQ(calls, 0);
}

TEST(Rematch, EverythingReplacesOpenFindsAndKeepsAnsweredOnes) {
    Library library;
    Script script;
    for (const char* track : {"gone", "answered", "heard"})
        library.addTrack(track, 2);
    // The video is already level with the catalog at 2; only the request for everything brings it
    // into the run.
    library.addVideo("a", videoWindows(1, 4), 2);
    library.addMatch("a", "gone");
    // State 1 marks a find as answered, while the default 0 leaves it open.
    library.addMatch("a", "answered", 1);
    script.heard[1] = "heard";
    const auto result = Rematch::run(*library.index, true, 2, nullptr, {}, script.engine());
    // Neither old track is heard this time. The open find goes and the answered one stays beside
    // the new one.
    EXPECT_EQ(library.finds("a"), (QStringList{"answered", "heard"}));
    EXPECT_EQ(result.videos, 1);
    EXPECT_EQ(result.withHits, 1);
}

// Videos whose saved windows can never be answered (every window fails in the
// engine, or the blob was cut short) would be matched against the whole catalog
// at every run: they are put back to be read, once, and leave the list. Their
// answered finds stay; an open find goes with the reading it came from.
TEST(Rematch, UnanswerableVideosAreReadAgainOnce) {
    struct Case {
        const char* name;
        qint64 savedWindows;
        qint64 recordedWindows;
        bool engineFails;
    };
    // In the second case 3 windows are saved where 5 are recorded, and that mismatch alone makes
    // the video unanswerable, with no failure from the engine.
    for (const Case& c : {Case{"every window failed", 3, 3, true}, Case{"blob cut short", 3, 5, false}}) {
        test::JournalRecorder journal;
        Library library;
        Script script;
        library.addTrack("old", 1);
        library.addTrack("kept", 1);
        library.addVideo("a", videoWindows(1, c.savedWindows), 0, c.recordedWindows);
        // A healthy video in the same group shows that the bad one doesn't hold it back.
        library.addVideo("b", videoWindows(2, 3), 0);
        library.addMatch("a", "old");
        library.addMatch("a", "kept", 1);
        if (c.engineFails)
            script.failing.insert(1);
        const auto result = Rematch::run(*library.index, false, 2, nullptr, {}, script.engine());
        EXPECT_EQ(library.finds("a"), QStringList{"kept"}) << c.name;
        EXPECT_EQ(library.db().scalar("SELECT status FROM videos WHERE id='a'"), 0) << c.name;
        EXPECT_EQ(library.db().scalar("SELECT sigs IS NULL FROM videos WHERE id='a'"), 1) << c.name;
        EXPECT_EQ(library.matchedThrough("b"), 1) << c.name;
        // Only b counts as matched; a is counted as unanswered instead.
        EXPECT_EQ(result.videos, 1) << c.name;
        EXPECT_EQ(result.unanswered, 1) << c.name;
        ASSERT_EQ(journal.named("rematch.reset").size(), 1u) << c.name;
        EXPECT_EQ(journal.named("rematch.reset")[0].value("videos").toLongLong(), 1) << c.name;

        // The next run has nothing left to do for it.
        EXPECT_EQ(Rematch::run(*library.index, false, 2, nullptr, {}, script.engine()), Rematch::Result{}) << c.name;
        // Still one line, so the second run didn't put the video back again.
        EXPECT_EQ(journal.named("rematch.reset").size(), 1u) << c.name;
    }
}

TEST(Rematch, TimedOutVideoIsUnansweredAndKeepsItsEpoch) {
    auto clock = std::make_shared<FakeClock>();
    // Has to be in place before the run starts, so that its time limit is measured on the fake
    // clock.
    Clock::Override useClock(clock);
    Library library;
    Script script;
    library.addTrack("t3", 3);
    library.addVideo("fast", videoWindows(1, 3), 2);
    library.addVideo("slow", videoWindows(2, 3), 2);
    library.addMatch("slow", "t3");
    script.heard[1] = "t3";
    script.hanging.insert(2);

    // The run blocks until the limit passes, so it needs its own thread while the test moves the
    // clock.
    auto run = std::async(std::launch::async,
                          [&] { return Rematch::run(*library.index, false, 1, nullptr, {}, script.engine()); });
    ASSERT_TRUE(script.entered->waitFor());
    // The clock may only move once something sleeps on it; advancing earlier could leave the limit
    // to start from the new time and never pass.
    ASSERT_TRUE(clock->waitForSleepers(1));
    // Each video has 3 windows, so this is the limit for one video's matching.
    clock->advance(SessionPool::matchLimit(3));
    ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto result = run.get();
    // Opened only after the result is in, which shows that the run doesn't wait for the hung
    // thread.
    script.release->open();

    EXPECT_EQ(result.videos, 1);
    EXPECT_EQ(result.withHits, 1);
    EXPECT_EQ(result.unanswered, 1);
    EXPECT_EQ(library.matchedThrough("fast"), 3);
    // Staying at 2 leaves the video behind the catalog, so a later run can try it again. Unlike a
    // video that can't be answered, it keeps its open find too.
    EXPECT_EQ(library.matchedThrough("slow"), 2);
    EXPECT_EQ(library.finds("slow"), QStringList{"t3"});
}

TEST(Rematch, WriteFailureInTheSecondBatchKeepsTheFirstAndThrows) {
    JournalRecorder journal;
    Library library;
    Script script;
    library.addTrack("t1", 1);
    // 12000 + 9000 windows are too many for one batch, so a and b are written separately although
    // they share a group.
    library.addVideo("a", videoWindows(1, 12000), 0);
    library.addVideo("b", videoWindows(2, 9000), 0);
    // Refuses only b's new epoch, so the first batch is written before the failure.
    library.db().exec("CREATE TRIGGER refuse_b BEFORE UPDATE OF matched_through ON videos WHEN NEW.id='b' "
                      "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_THROW(Rematch::run(*library.index, false, 2, nullptr, {}, script.engine()), SQLiteDB::Failure);
    // What the first batch wrote stays, and a later run would have only b left.
    EXPECT_EQ(library.matchedThrough("a"), 1);
    EXPECT_EQ(library.matchedThrough("b"), 0);
    EXPECT_TRUE(journal.named("rematch.end").empty());
}

TEST(Rematch, CancelLetsTheRunningBatchFinishAndStartsNoOther) {
    JournalRecorder journal;
    Library library;
    Script script;
    library.addTrack("t2", 2);
    library.addVideo("a", videoWindows(1, 3), 0);
    // The different epochs put the two videos in separate groups, so there is a second batch for
    // the cancel to prevent.
    library.addVideo("b", videoWindows(2, 3), 1);
    Flag cancel;
    const auto result = Rematch::run(*library.index, false, 2, &cancel,
                                     [&](qint64, qint64) { cancel.set(); }, script.engine());
    // Progress is reported after a batch is done, so the flag is set too late to stop a and in
    // time to stop b.
    EXPECT_EQ(result.videos, 1);
    EXPECT_EQ(library.matchedThrough("a"), 2);
    EXPECT_EQ(library.matchedThrough("b"), 1);
    // A cancelled run still writes its closing line, unlike one that throws.
    ASSERT_EQ(journal.named("rematch.end").size(), 1u);
}

// With the real engine: a video whose saved windows are a catalog track's
// sound finds that track, from the fingerprints alone.
TEST(Rematch, SavedWindowsOfATrackFindItWithTheRealEngine) {
    // The bytes are copied into the QByteArray, since the buffer they come from ends with the
    // call.
    const auto sign = [](std::span<const float> sound) {
        const auto bytes = SignatureGenerator::sign(sound).dataRepresentation();
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    };
    const std::vector<float> song = test::render(test::makeSong(77, 36));
    const std::vector<float> other = test::render(test::makeSong(78, 20));
    QList<QByteArray> windows;
    // Windows of 12 s start every 6 s, and a tail shorter than 12 s is dropped: 36 s of sound
    // gives starts at 0, 6, 12, 18 and 24. These are the same 12 and 6 that addVideo passes on
    // when it encodes them.
    for (std::size_t start = 0; start + 12 * analysisRate <= song.size(); start += 6 * analysisRate)
        windows.append(sign(std::span(song).subspan(start, 12 * analysisRate)));

    Library library;
    library.addTrack("song", 1, sign(song));
    library.addTrack("other", 1, sign(other));
    library.addVideo("v", windows, 0);
    // With no engine passed, the run uses its own instead of scripted sessions.
    const auto result = Rematch::run(*library.index, false, 2);
    // The second track is in the same snapshot, so this also shows that it isn't found by mistake.
    EXPECT_EQ(library.finds("v"), QStringList{"song"});
    EXPECT_EQ(library.matchedThrough("v"), 1);
    EXPECT_EQ(result.withHits, 1);
    EXPECT_EQ(result.catalogs, 1);
    EXPECT_EQ(result.fingerprints, 2);
}
