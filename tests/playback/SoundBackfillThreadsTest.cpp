// The sound backfill's engine in virtual time: each fetch runs on a thread of
// its own beside the watcher, so these run under ThreadSanitizer too
// (SoundBackfillThreads.*).
#include "playback/SoundBackfillEngine.h"

#include "foundation/concurrency/FakeClock.h"
#include "index/Index.h"
#include "support/Eventually.h"
#include "support/LibraryFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <mutex>

namespace sonark {
namespace {

using SoundBackfill::Candidate;
using SoundBackfill::Hold;
using SoundBackfill::Outcome;
using SoundBackfill::Progress;
using K = Outcome::Kind;

// One call to the engine's journal, kept as it came so that tests can compare the fields exactly.
struct BackfillLine {
    QString event;
    QVariantMap fields;
};

// Supplies the engine's callbacks from members the tests can set and read. `holdNow` decides
// whether the run may go on, `scripted` what a fetch answers, and `reports`, `lines` and `fetched`
// record what happened. The callbacks may run on other threads than the test's, so they take
// `mutex` around this state.
class SoundBackfillThreads : public test::LibraryTest {
protected:
    void SetUp() override {
        addSource(QStringLiteral("db"), QStringLiteral("dropbox"));
        clockOverride = std::make_unique<Clock::Override>(fakeClock);
        engine.clock = fakeClock;
        engine.fetch = [this](const Candidate& c, bool retried, std::stop_token stop) { return fetch(c, retried, stop); };
        engine.hold = [this]() -> std::optional<Hold> {
            // Read afresh on each call, so a test can raise or lift a hold in the middle of a run.
            std::lock_guard lock(mutex);
            return holdNow;
        };
        engine.report = [this](const Progress& p) {
            std::lock_guard lock(mutex);
            reports.push_back(p);
        };
        engine.journal = [this](const QString& event, const QVariantMap& fields) {
            std::lock_guard lock(mutex);
            lines.push_back({event, fields});
        };
    }

    // Candidates v0 … v(n-1), each a video of the library.
    std::vector<Candidate> make(int n) {
        std::vector<Candidate> list;
        for (int i = 0; i < n; ++i) {
            // The id names the library row and keys the refusals, while the shorter target, such
            // as v0, keys `scripted` and `slowTarget`.
            const QString id = QStringLiteral("d:db:v%1").arg(i);
            addVideo({.id = id, .source = QStringLiteral("db"), .status = 1});
            // Gives the row the same rev as its candidate below.
            db().run("UPDATE videos SET rev='r1' WHERE id=?", {id});
            list.push_back({id, QStringLiteral("v%1").arg(i), QStringLiteral("v%1.mov").arg(i), 1000, "1000|1",
                            QStringLiteral("r1")});
        }
        return list;
    }

    // What each video's fetches answer, in turn; kept when the script ran out.
    void script(const QString& target, std::deque<Outcome> outcomes) { scripted[target] = std::move(outcomes); }

    // Notes the call, takes the next scripted answer if there is one, and otherwise reports the
    // sound as kept under the candidate's own rev.
    Outcome fetch(const Candidate& c, bool retried, std::stop_token stop) {
        std::optional<Outcome> next;
        {
            // The lock ends with this block. The sleep below must not hold it, or the hold and
            // report callbacks would be stuck for as long as the fetch sleeps.
            std::lock_guard lock(mutex);
            fetched.emplace_back(c.target, retried);
            auto& queue = scripted[c.target];
            if (!queue.empty()) {
                next = queue.front();
                queue.pop_front();
            }
        }
        // The exchange lets only the first fetch of the slow target sleep, so a second one answers
        // at once.
        if (c.target == slowTarget && !slowDone.exchange(true)) {
            fetchStarted = true;
            // Far longer than the test lets pass, so it is the stop that ends this sleep. The time
            // noted next then tells when the cancel arrived.
            fakeClock->sleep(1000, stop);
            cancelledAt = fakeClock->awake();
            return Outcome::of(K::failed);
        }
        if (next) return *next;
        return Outcome::keptAs({QStringLiteral("s-") + c.target + QStringLiteral(".mov"), c.rev, 10});
    }

    Progress runToEnd(const std::vector<Candidate>& list) {
        // The run gets a thread of its own so that one that hangs is noticed after 20 real
        // seconds. EXPECT is used because ASSERT cannot stand in a function that returns a value.
        auto running = std::async(std::launch::async, [&] { return SoundBackfill::run(engine, list, *index); });
        EXPECT_EQ(running.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return running.get();
    }

    // Leaves out other events, such as index.writeFailed, so line counts cover the backfill's own
    // lines.
    std::vector<BackfillLine> backfillLines() {
        std::lock_guard lock(mutex);
        std::vector<BackfillLine> out;
        for (const auto& line : lines)
            if (line.event == QStringLiteral("dropbox.soundBackfill")) out.push_back(line);
        return out;
    }

    // `why` is left out altogether when there is none. The maps are compared whole, so an extra or
    // missing key fails the test.
    static QVariantMap fields(qint64 done, qint64 left, const char* why = nullptr) {
        QVariantMap map{{"done", done}, {"left", left}};
        if (why) map.insert("why", QString::fromLatin1(why));
        return map;
    }

    std::shared_ptr<FakeClock> fakeClock = std::make_shared<FakeClock>();
    std::unique_ptr<Clock::Override> clockOverride;
    SoundBackfill::Engine engine;
    // Guards `holdNow`, `reports`, `lines`, `fetched` and `scripted` during a run. Tests touch
    // them without it only before a run starts or after it has ended.
    std::mutex mutex;
    std::optional<Hold> holdNow;
    std::vector<Progress> reports;
    std::vector<BackfillLine> lines;
    std::vector<std::pair<QString, bool>> fetched;
    std::map<QString, std::deque<Outcome>> scripted;
    // Read by the fetch without the lock, so it must be set before the run starts.
    QString slowTarget;
    std::atomic<bool> slowDone{false};
    std::atomic<bool> fetchStarted{false};
    std::atomic<double> cancelledAt{0};
};

TEST_F(SoundBackfillThreads, NothingToDoSaysNothing) {
    // Called directly on the test's thread: with an empty list there is nothing to wait for.
    const Progress end = SoundBackfill::run(engine, {}, *index);
    EXPECT_EQ(end, Progress{});
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(reports.empty());
}

TEST_F(SoundBackfillThreads, TwentyFiveKeptJournalEveryTenAndClose) {
    const auto list = make(25);
    const Progress end = runToEnd(list);
    // The numbers are the candidates in all, then done, skipped, refused and left. The hold and a
    // flag follow; the flag is true in the first report and false in the final result.
    EXPECT_EQ(end, (Progress{25, 25, 0, 0, 0, std::nullopt, false}));
    const auto got = backfillLines();
    // An opening line, one at 10, one at 20 and the closing one at 25.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].fields, fields(0, 25));
    EXPECT_EQ(got[1].fields, fields(10, 15));
    EXPECT_EQ(got[2].fields, fields(20, 5));
    EXPECT_EQ(got[3].fields, fields(25, 0));  // no skipped, no refused
    EXPECT_EQ(count("SELECT COUNT(*) FROM sounds WHERE rev='r1'"), 25);
    EXPECT_EQ(reports.front(), (Progress{25, 0, 0, 0, 25, std::nullopt, true}));
}

// The outcomes of a run, as a table: what the fetches answer, and where the
// run ends.
TEST_F(SoundBackfillThreads, OutcomesAndTheirEnds) {
    struct Case {
        const char* name;
        int candidates;
        // Keyed by target. A video that is not listed here is kept.
        std::map<QString, std::deque<Outcome>> script;
        Progress end;
        std::vector<QVariantMap> journal;  // the backfill lines
        // Left empty where the order of fetches is not checked.
        std::vector<std::pair<QString, bool>> fetched;
    };
    const Outcome F = Outcome::of(K::failed), S = Outcome::of(K::skipped), L = Outcome::of(K::later);
    // A kept sound breaks a row of failures: in the first case v2 comes between two pairs, so the
    // count never reaches three. Three in a row with videos left end the run held, and no closing
    // line follows. With none left, the failing line is written, then the closing one, and no hold
    // remains. In the budget case v0 is kept and v1 has to wait, so v1 itself still counts among
    // the 2 left. A refusal raises skipped as well as refused, so one refusal and one skip give 2
    // and 1.
    const std::vector<Case> table{
        {"two failures, a kept, two failures go on", 5, {{"v0", {F}}, {"v1", {F}}, {"v3", {F}}, {"v4", {F}}},
         {5, 1, 0, 0, 0, std::nullopt, false}, {fields(0, 5), fields(1, 0)}, {}},
        {"three failures in a row stop", 5, {{"v0", {F}}, {"v1", {F}}, {"v2", {F}}},
         {5, 0, 0, 0, 2, Hold::failing, false}, {fields(0, 5), fields(0, 2, "failing")}, {}},
        {"three failures at the end just end", 3, {{"v0", {F}}, {"v1", {F}}, {"v2", {F}}},
         {3, 0, 0, 0, 0, std::nullopt, false}, {fields(0, 3), fields(0, 0, "failing"), fields(0, 0)}, {}},
        {"a refusal counts skipped and refused", 2, {{"v0", {Outcome::refusedAs(true)}}, {"v1", {S}}},
         {2, 0, 2, 1, 0, std::nullopt, false},
         {fields(0, 2), QVariantMap{{"done", 0}, {"left", 0}, {"skipped", 2}, {"refused", 1}}}, {}},
        {"waiting for the allowance ends held by budget", 3, {{"v1", {Outcome::waitsFor("tomorrow")}}},
         {3, 1, 0, 0, 2, Hold::budget, false}, {fields(0, 3), fields(1, 2, "budget")}, {}},
        {"a deferred video comes again last, retried", 3, {{"v0", {L}}},
         {3, 3, 0, 0, 0, std::nullopt, false}, {fields(0, 3), fields(3, 0)},
         {{"v0", false}, {"v1", false}, {"v2", false}, {"v0", true}}},
        {"deferred twice is skipped", 2, {{"v0", {L, L}}},
         {2, 1, 1, 0, 0, std::nullopt, false}, {fields(0, 2), QVariantMap{{"done", 1}, {"left", 0}, {"skipped", 1}}},
         {{"v0", false}, {"v1", false}, {"v0", true}}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        // make() adds the same ids again for each case, so the old rows must go. Sounds are
        // deleted first because they refer to videos.
        db().run("DELETE FROM sounds");
        db().run("DELETE FROM videos");
        lines.clear();
        fetched.clear();
        reports.clear();
        scripted = c.script;
        const Progress end = runToEnd(make(c.candidates));
        EXPECT_EQ(end, c.end);
        std::vector<QVariantMap> journal;
        for (const auto& line : backfillLines()) journal.push_back(line.fields);
        EXPECT_EQ(journal, c.journal);
        if (!c.fetched.empty()) {
            EXPECT_EQ(fetched, c.fetched);
        }
        if (c.end.refused > 0) {
            // The refusal is stored under the video's id together with the rev that was refused.
            EXPECT_EQ(soundRefusals(*index).at("d:db:v0"), (SoundRefusal{"r1", true}));
        }
        // While a deferred one waits, `left` counts it.
        if (QByteArray(c.name).startsWith("a deferred")) {
            // This is the second report of the run: v0 has been fetched and put off, yet 3 videos
            // are still left.
            EXPECT_EQ(reports[1].left, 3);
        }
    }
}

TEST_F(SoundBackfillThreads, AKeptSoundDropsTheVideosRefusal) {
    const auto list = make(1);
    // The stored refusal is for r0 while the candidate has r1, so the entry is dropped although
    // the revs differ. The entry of another video must stay.
    setSoundRefusals(*index, {{"d:db:v0", {"r0", true}}, {"d:db:other", {"r1", true}}});
    runToEnd(list);
    EXPECT_EQ(soundRefusals(*index).size(), 1u);
    EXPECT_TRUE(soundRefusals(*index).contains("d:db:other"));
}

TEST_F(SoundBackfillThreads, AFailedKeepIsJournaledOncePerRun) {
    // Candidates with no video row: the sounds row can't refer to them.
    std::vector<Candidate> list{{"d:db:gone1", "gone1", "a.mov", 10, "10|1", "r1"},
                                {"d:db:gone2", "gone2", "b.mov", 10, "10|1", "r1"}};
    const Progress end = runToEnd(list);
    // Both count as done even though neither sound could be written to the index.
    EXPECT_EQ(end.done, 2);
    std::lock_guard lock(mutex);
    int failed = 0;
    for (const auto& line : lines)
        if (line.event == QStringLiteral("index.writeFailed")) {
            ++failed;
            EXPECT_EQ(line.fields, (QVariantMap{{"what", "sounds"}}));
        }
    // Two writes failed, but they share one line.
    EXPECT_EQ(failed, 1);
}

TEST_F(SoundBackfillThreads, ALastingHoldEndsTheRunWithoutAClosingLine) {
    // Set before the run starts, so no fetch is ever made and both videos stay left.
    holdNow = Hold::cap;
    const Progress end = runToEnd(make(2));
    EXPECT_EQ(end, (Progress{2, 0, 0, 0, 2, Hold::cap, false}));
    const auto got = backfillLines();
    // The opening line and the one naming the hold; a closing line would make three.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].fields, fields(0, 2, "cap"));
    EXPECT_TRUE(fetched.empty());
}

// Advances virtual time in small steps while `sleepers` threads sleep, until
// the predicate holds.
bool driveBackfill(FakeClock& clock, const std::function<bool()>& done, std::size_t sleepers) {
    // Bounds the drive at 4000 steps of 0.05 s, which is at most 200 virtual seconds.
    for (int step = 0; step < 4000; ++step) {
        if (done()) return true;
        // Time stands still until enough threads are asleep. Advancing earlier would let virtual
        // time pass before a thread had begun its sleep, and that sleep would then end too late.
        if (!clock.waitForSleepers(sleepers, std::chrono::milliseconds(50))) continue;
        // Asked again because the goal may have been reached during the wait, and one more step
        // would then overshoot it.
        if (done()) return true;
        clock.advance(0.05);
    }
    return done();
}

TEST_F(SoundBackfillThreads, APlaybackMidFetchCancelsItWithinHalfASecond) {
    const auto list = make(1);
    slowTarget = QStringLiteral("v0");
    auto running = std::async(std::launch::async, [&] { return SoundBackfill::run(engine, list, *index); });
    // The fetch sleeps on the clock, the watcher beside it.
    ASSERT_TRUE(test::eventually([&] { return fetchStarted.load(); }));
    // Both sleeps must have begun before time moves, or the delays measured below would start
    // late.
    ASSERT_TRUE(fakeClock->waitForSleepers(2));
    // Puts the start of the playback between two of the watcher's questions. With the next one due
    // at 0.5 s, the cancel should come about 0.3 s after the playback began.
    fakeClock->advance(0.2);
    const double playbackAt = fakeClock->awake();
    {
        std::lock_guard lock(mutex);
        holdNow = Hold::playback;
    }
    // Both the fetch and its watcher asleep before each step.
    ASSERT_TRUE(driveBackfill(*fakeClock, [&] { return cancelledAt.load() > 0; }, 2));
    // The small margin absorbs the rounding from adding up steps of 0.05.
    EXPECT_LE(cancelledAt.load() - playbackAt, 0.5 + 1e-9);
    // Held while the clip plays: the progress says why, every second.
    ASSERT_TRUE(driveBackfill(*fakeClock, [&] {
        std::lock_guard lock(mutex);
        int held = 0;
        for (const auto& p : reports) held += p.held == Hold::playback ? 1 : 0;
        return held >= 3;
    }, 1));
    {
        std::lock_guard lock(mutex);
        holdNow.reset();
    }
    // Time moves only until the run sees the hold gone (its report without a
    // hold). Past that the retried fetch answers at once; advancing while its
    // watcher sleeps and the fetch waits for a thread would race virtual
    // minutes ahead and add a progress line of the clock's own.
    ASSERT_TRUE(driveBackfill(*fakeClock, [&] {
        std::lock_guard lock(mutex);
        return !reports.empty() && !reports.back().held;
    }, 1));
    ASSERT_EQ(running.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const Progress end = running.get();
    EXPECT_EQ(end, (Progress{1, 1, 0, 0, 0, std::nullopt, false}));
    // The second fetch is not marked as retried: one cut short by a hold starts over as if new.
    // Its failed answer leaves no trace in the totals above either.
    EXPECT_EQ(fetched, (std::vector<std::pair<QString, bool>>{{"v0", false}, {"v0", false}}));
    // One line for the hold, whatever its length.
    const auto got = backfillLines();
    // Opening, hold and closing, although the hold was reported at least three times.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].fields, fields(0, 1, "playback"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sounds"), 1);
}

TEST_F(SoundBackfillThreads, TheWatcherAsksEveryHalfSecondAndStopsOnlyForPassingHolds) {
    // `work` is what the watcher stops when a passing hold appears. `until` would end the watcher
    // itself and is never used for that here.
    std::stop_source work;
    std::stop_source until;
    std::atomic<int> asked{0};
    std::atomic<int> answer{0};  // 0 none, 1 cap, 2 scan
    auto watching = std::async(std::launch::async, [&] {
        return SoundBackfill::watch(1.0, [&]() -> std::optional<Hold> {
            ++asked;
            if (answer == 1) return Hold::cap;
            if (answer == 2) return Hold::scan;
            return std::nullopt;
        }, work, until.get_token(), *fakeClock);
    });
    // The watcher must be asleep before each advance, so that half a second wakes it exactly once
    // and `asked` rises by one.
    ASSERT_TRUE(fakeClock->waitForSleepers(1));
    fakeClock->advance(0.5);
    ASSERT_TRUE(test::eventually([&] { return asked == 1; }));
    answer = 1;  // a lasting hold does not stop the fetch
    ASSERT_TRUE(fakeClock->waitForSleepers(1));
    fakeClock->advance(0.5);
    ASSERT_TRUE(test::eventually([&] { return asked == 2; }));
    EXPECT_FALSE(work.stop_requested());
    answer = 2;
    ASSERT_TRUE(fakeClock->waitForSleepers(1));
    fakeClock->advance(0.5);
    ASSERT_EQ(watching.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // True tells the caller that the watcher stopped the work.
    EXPECT_TRUE(watching.get());
    EXPECT_TRUE(work.stop_requested());
    // The log covers the sleeps of the whole test, so this confirms the half-second rhythm for
    // each of them.
    for (double slept : fakeClock->sleepLog()) EXPECT_EQ(slept, 0.5);
}

}  // namespace
}  // namespace sonark
