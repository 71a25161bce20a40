// The remote lanes on fakes: the failure policy of jobs read through Dropbox,
// holds and probes of a quiet connection, whole-file reads, open stalls, the
// fetch clock of a remote open and the start router's online-only batches.

#include "scan/ScanEngine.h"

#include "core/RemoteAudioFailure.h"
#include "core/WholeSpan.h"
#include "footage/DropboxPorts.h"
#include "footage/FileError.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/FetchClock.h"
#include "foundation/concurrency/TimeoutError.h"
#include "index/IndexSources.h"
#include "scan/ScanEngineKit.h"
#include "scan/ScanTestKit.h"
#include "support/Eventually.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QDir>

#include <atomic>
#include <future>
#include <set>

using namespace sonark;
using namespace sonark::scantest;

namespace {

using RA = RemoteAudio::Failure;

// Expected whole in two cases: a job dropped after its fourth failure, and a source given up after
// its second open stall.
const QString connectionStopped =
    QStringLiteral("The connection stopped answering mid-scan. Check it and scan again: the rest is read then.");
// Left on the source when the waits run out without an answer, and also when a scan ends while the
// source is still held.
const QString quietForMinutes =
    QStringLiteral("The connection to Dropbox stopped answering for several minutes. Check your connection and scan "
                   "again: the rest is read then.");
// Only the start of the text shown during a hold. The tests match it as a prefix because the text
// goes on after "at ".
const QString quietLineStart = QStringLiteral("The connection to Dropbox stopped answering at ");

// A library with the Dropbox source "d1" beside the footage folder.
class RemoteTest : public EngineTest {
protected:
    // The base set-up comes first, because the source is added to the library it prepares.
    void SetUp() override {
        EngineTest::SetUp();
        addSource(QStringLiteral("d1"), QStringLiteral("dropbox"), 2, true, QStringLiteral("/"));
    }

    // Ids and paths share the name: "a.mov" becomes the id "d:d1:/a.mov" with the relative path
    // "/a.mov". The ids come back in the order of the names.
    QStringList addDropboxVideos(const QStringList& names) {
        QStringList ids;
        for (const QString& name : names) {
            const QString id = QStringLiteral("d:d1:/") + name;
            addVideo({.id = id, .source = QStringLiteral("d1"), .relPath = u'/' + name});
            ids << id;
        }
        return ids;
    }

    // Waits are fractions of a second so that retries and holds really elapse in a test. The four
    // hold waits all differ, so a wait used twice or out of order shows up when the journal is
    // compared with this list.
    static ScanEngine::Options remote() {
        ScanEngine::Options options = quick();
        options.retryWait = 0.02;
        options.holdWaits = {0.2, 0.25, 0.3, 0.35};
        return options;
    }

    // A missing row gives "(no row)", so a test that expects an empty problem cannot pass just
    // because the source is gone.
    QString problem(const QString& source = QStringLiteral("d1")) {
        const auto row = index->sources().source(source);
        return row ? row->problem : QStringLiteral("(no row)");
    }
    // Reads the column straight from the database. A NULL and a missing row both give nullopt;
    // problem() tells the two apart.
    std::optional<double> heldUntil(const QString& source = QStringLiteral("d1")) {
        const auto rows = db().query("SELECT held_until FROM sources WHERE id=?", {source},
                                     [](const SQLiteDB::Row& r) { return r.optionalReal(0); });
        return rows.empty() ? std::nullopt : rows.front();
    }
    // One value for each journal entry of that event, in journal order. An entry without the field
    // counts as 0, so the length of the result is still the number of events.
    std::vector<qint64> field(const QString& event, const char* name) {
        std::vector<qint64> values;
        for (const QVariantMap& fields : journal.named(event)) values.push_back(fields.value(name).toLongLong());
        return values;
    }
};

// The fixtures add nothing to RemoteTest. They give each group of tests a suite name of its own,
// which a test filter can pick out.
class ScanRemoteFailures : public RemoteTest {};
class ScanRemoteHolds : public RemoteTest {};
class ScanRemoteLanes : public RemoteTest {};
class ScanRemoteRouter : public RemoteTest {};

// Raises `raise`'s error for every open, counting the opens.
ScanEngine::Opener failing(std::function<void()> raise, std::atomic<int>* opens = nullptr) {
    // The count goes up before the error is raised, so opens that throw are counted too. The
    // counter is held by plain pointer and must outlive the scan; it is atomic because opens can
    // run on the engine's threads. The empty result is reached only if `raise` returns normally.
    return [raise = std::move(raise), opens](const ScanJob&, std::stop_token, const auto&) -> ScanEngine::Opened {
        if (opens) *opens += 1;
        raise();
        return {};
    };
}

}  // namespace

// A quiet source: three distinct videos failing within a minute start a probe;
// each unanswered probe holds the source for the next wait; the fifth gives
// its remote work up for the scan and holds it in the index for the last wait.
TEST_F(ScanRemoteHolds, AnUnansweredProbeHoldsForEachWaitThenGivesUp) {
    // Three is the smallest number that starts a probe, since only distinct videos count toward
    // it.
    addDropboxVideos({"a.mov", "b.mov", "c.mov"});
    std::mutex lock;
    std::vector<std::pair<QString, bool>> seenAtProbe;  // (problem, held in the index)
    auto options = remote();
    // Notes what the index says about the source at the moment of asking. Entry 0 is therefore the
    // state before any hold, and entries 1 to 4 the state that the preceding hold left behind.
    options.probe = [&](const ScanJob&) {
        std::lock_guard guard(lock);
        seenAtProbe.emplace_back(problem(), heldUntil().has_value());
        return false;
    };
    ScanEngine::Seams seams;
    // This error type is journaled under the reason "http5xx", while a RemoteAudio failure keeps
    // its exact status, such as "http500" in the next test.
    seams.open = failing([] { throw Dropbox::Failure::http(503); });
    // Taken before the scan, so that any hold set during it must end at or after this time plus
    // the wait.
    const double before = Clock::shared()->wall();
    const ScanSummary summary = scan(seams, options);

    EXPECT_FALSE(summary.stoppedEarly);
    // Four waits make five probes: the first four unanswered ones start holds of 0.2, 0.25, 0.3
    // and 0.35 s, and the fifth finds no wait left.
    ASSERT_EQ(seenAtProbe.size(), 5u);
    EXPECT_EQ(seenAtProbe[0].first, QString());
    for (std::size_t i = 1; i < seenAtProbe.size(); ++i) {
        EXPECT_TRUE(seenAtProbe[i].first.startsWith(quietLineStart)) << seenAtProbe[i].first.toStdString();
        EXPECT_TRUE(seenAtProbe[i].second);
    }
    EXPECT_EQ(field("scan.fetchesHeld", "hold"), (std::vector<qint64>{1, 2, 3, 4}));
    std::vector<double> waits;
    for (const QVariantMap& held : journal.named("scan.fetchesHeld")) {
        waits.push_back(held.value("waitS").toDouble());
        EXPECT_EQ(held.value("why").toString(), "http5xx");
    }
    // Compared exactly: the waits are used as configured, with nothing random added.
    EXPECT_EQ(waits, options.holdWaits);
    EXPECT_EQ(journal.named("scan.fetchesHeld").front().value("files").toLongLong(), 2);

    const auto probes = journal.named("scan.probe");
    // An unanswered probe that leads to a hold is journaled as scan.fetchesHeld, not as
    // scan.probe. Of the five probes only the last, which gives up, appears here.
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_TRUE(probes[0].value("gaveUp").toBool());
    EXPECT_FALSE(probes[0].value("answered").toBool());
    const auto out = journal.named("scan.fetchesOut");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].value("kind").toString(), "dropbox");
    EXPECT_EQ(problem(), quietForMinutes);
    ASSERT_TRUE(heldUntil().has_value());
    // The hold left in the index reuses the last wait, 0.35 s here, so it ends no earlier than
    // that after the start.
    EXPECT_GE(*heldUntil(), before + options.holdWaits.back());

    // A failure while held goes back at once, its count kept.
    bool requeuedWhileHeld = false;
    // The flag matters because the checks sit behind a condition: without it the loop would pass
    // even if no job had failed during a hold.
    for (const QVariantMap& retry : journal.named("scan.fetchRetry"))
        if (retry.value("held").toBool()) {
            requeuedWhileHeld = true;
            EXPECT_EQ(retry.value("waitS").toLongLong(), 0);
            EXPECT_TRUE(retry.value("kept").toBool());
        }
    EXPECT_TRUE(requeuedWhileHeld);
    // Giving the source up is not held against its videos. They stay pending with no attempt
    // counted, so a later scan can take them again.
    for (const QString& id : QStringList{"d:d1:/a.mov", "d:d1:/b.mov", "d:d1:/c.mov"}) {
        EXPECT_EQ(row(id).status, 0);
        EXPECT_EQ(row(id).attempts, 0);
    }
}

// Without waits the first unanswered probe gives the source up, held in the
// index for 600 s.
TEST_F(ScanRemoteHolds, WithoutWaitsTheFirstUnansweredProbeGivesUp) {
    addDropboxVideos({"a.mov", "b.mov", "c.mov"});
    auto options = remote();
    // With an empty list there is no last wait to reuse for the index, which is why a fixed 600 s
    // is expected below.
    options.holdWaits = {};
    options.probe = [](const ScanJob&) { return false; };
    ScanEngine::Seams seams;
    seams.open = failing([] { throw RA::http(500); });
    const double before = Clock::shared()->wall();
    scan(seams, options);
    EXPECT_TRUE(journal.named("scan.fetchesHeld").empty());
    ASSERT_EQ(journal.named("scan.probe").size(), 1u);
    EXPECT_EQ(journal.named("scan.fetchesOut").size(), 1u);
    EXPECT_EQ(journal.named("scan.fetchesOut")[0].value("why").toString(), "http500");
    EXPECT_EQ(problem(), quietForMinutes);
    ASSERT_TRUE(heldUntil().has_value());
    EXPECT_GE(*heldUntil(), before + 600);
    // The 100 s above the hold leave room for the scan itself, since `before` was taken when it
    // started.
    EXPECT_LT(*heldUntil(), before + 700);
}

// An answered probe holds nothing; a good read after a hold lifts it.
TEST_F(ScanRemoteHolds, AnAnsweredProbeOrAGoodReadLiftsTheTrouble) {
    // Both rounds share one database and one journal. The rows are reset at the top of each round,
    // but the journal keeps growing, so events are checked as differences from the counts taken
    // before the scan.
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "answered" : "held, then read");
        // The second round uses the same ids, which the first has already marked as read. Without
        // the delete there would be nothing left to scan.
        db().run("DELETE FROM videos");
        db().run("UPDATE sources SET problem='', held_until=NULL");
        const QStringList ids = addDropboxVideos({"a.mov", "b.mov", "c.mov"});
        const auto heldBefore = journal.named("scan.fetchesHeld").size();
        const auto resumedBefore = journal.named("scan.fetchesResumed").size();
        const auto probesBefore = journal.named("scan.probe").size();
        auto options = remote();
        // One wait is enough: after the hold each video opens well, so no second unanswered probe
        // comes along to use up the list and give the source up.
        options.holdWaits = {0.2};
        options.probe = [answers](const ScanJob&) { return answers; };
        // Shared pointers, so that the set and its mutex live as long as any copy of the opener
        // does.
        auto failed = std::make_shared<std::set<QString>>();
        auto failedLock = std::make_shared<std::mutex>();
        ScanEngine::Seams seams;
        // Each video fails once with a busy server, then reads.
        seams.open = [failed, failedLock](const ScanJob& job, std::stop_token, const auto&) {
            {
                std::lock_guard guard(*failedLock);
                // The insert succeeds only on a video's first open. a.mov throws then, and its
                // second open finds the id in the set and goes on to return the sound.
                if (failed->insert(job.videoID).second) throw RA::http(503);
            }
            return opened(shortMusic());
        };
        const ScanSummary summary = scan(seams, options);
        EXPECT_EQ(summary.read, 3);
        for (const QString& id : ids) EXPECT_EQ(row(id).status, 1);
        EXPECT_EQ(problem(), QString());
        EXPECT_FALSE(heldUntil().has_value());
        const auto probes = journal.named("scan.probe");
        // Only the answered probe is journaled as scan.probe. In the other round the unanswered
        // one shows up as a hold instead, so this count does not move.
        ASSERT_EQ(probes.size(), probesBefore + (answers ? 1 : 0));
        if (answers) {
            EXPECT_TRUE(probes.back().value("answered").toBool());
            EXPECT_EQ(journal.named("scan.fetchesHeld").size(), heldBefore);
            EXPECT_EQ(journal.named("scan.fetchesResumed").size(), resumedBefore);
        } else {
            EXPECT_EQ(journal.named("scan.fetchesHeld").size(), heldBefore + 1);
            const auto resumed = journal.named("scan.fetchesResumed");
            ASSERT_EQ(resumed.size(), resumedBefore + 1);
            EXPECT_EQ(resumed.back().value("holds").toLongLong(), 1);
        }
    }
}

// A busy server is retried after retryWait three times; the fourth failure
// without a hold drops the job and puts the connection text on the source. Two
// failures of one video count once toward a probe.
TEST_F(ScanRemoteFailures, ABusyServerIsRetriedThreeTimesThenDropped) {
    // A single video on purpose: its four failures count as one toward the three a probe needs, so
    // the retry limit is reached without a hold getting in the way.
    const QString id = addDropboxVideos({"a.mov"}).front();
    std::atomic<int> probes{0};
    std::atomic<int> opens{0};
    auto options = remote();
    options.probe = [&](const ScanJob&) {
        probes += 1;
        return false;
    };
    ScanEngine::Seams seams;
    seams.open = failing([] { throw RA::http(429); }, &opens);
    scan(seams, options);

    // One first open and three retries.
    EXPECT_EQ(opens.load(), 4);
    EXPECT_EQ(probes.load(), 0);
    // The fourth failure is journaled as a retry as well, although no open follows it. The false
    // in `kept` is what marks the job as dropped.
    EXPECT_EQ(field("scan.fetchRetry", "attempt"), (std::vector<qint64>{1, 2, 3, 4}));
    std::vector<bool> kept;
    for (const QVariantMap& retry : journal.named("scan.fetchRetry")) {
        kept.push_back(retry.value("kept").toBool());
        EXPECT_EQ(retry.value("why").toString(), "http429");
        EXPECT_DOUBLE_EQ(retry.value("waitS").toDouble(), options.retryWait);
        EXPECT_FALSE(retry.value("held").toBool());
    }
    EXPECT_EQ(kept, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(problem(), connectionStopped);
    // Neither counter moves, unlike for a cut read, which adds one to `retries`.
    EXPECT_EQ(row(id).status, 0);
    EXPECT_EQ(row(id).attempts, 0);
    EXPECT_EQ(row(id).retries, 0);
}

// A lasting failure with a source text gives the source's remote work up: the
// other waiting videos leave the scan, pending.
TEST_F(ScanRemoteFailures, ALastingSourceFailureGivesTheSourceUp) {
    const QStringList ids = addDropboxVideos({"a.mov", "b.mov", "c.mov"});
    std::atomic<int> opens{0};
    ScanEngine::Seams seams;
    // The error brings its own text, and that text is what ends up on the source word for word.
    seams.open = failing([] { throw RA::offline(QStringLiteral("This computer is offline.")); }, &opens);
    scan(seams, remote());
    // One video was opened and the other two were dropped unopened, which accounts for all three.
    EXPECT_EQ(opens.load(), 1);
    EXPECT_EQ(problem(), QStringLiteral("This computer is offline."));
    const auto out = journal.named("scan.fetchesOut");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].value("dropped").toLongLong(), 2);
    EXPECT_EQ(out[0].value("why").toString(), "offline");
    for (const QString& id : ids) {
        EXPECT_EQ(row(id).status, 0);
        EXPECT_EQ(row(id).attempts, 0);
    }
    // No hold is written here, in contrast to a source given up after unanswered probes.
    EXPECT_FALSE(heldUntil().has_value());
}

// A cut remote read is recorded as one; the second open stall of a source
// also gives the source's remote work up.
TEST_F(ScanRemoteFailures, CutReadsAndOpenStalls) {
    // `cut` is the value expected in the journal, and it also picks the outcome for the source:
    // only "long" counts as an open stall.
    struct Case {
        const char* name;
        std::function<void()> raise;
        QString reason;
        QString cut;
    };
    // The 900 passed to OpenStalled is in seconds and comes back in the text as 15 minutes.
    const std::vector<Case> cases{
        {"open stalled", [] { throw OpenStalled(900); },
         "Reading this video's sound from Dropbox took over 15 minutes, so it was stopped. It is tried again on the "
         "next scan.",
         "long"},
        {"reader crawled", [] { throw TimeoutError(std::string("crawl")); },
         "Dropbox sent almost nothing for two minutes while this video's sound was read. It is tried again on the "
         "next scan.",
         "crawl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use the same video ids and the same source, so the rows and the problem text
        // of the first must not leak into the second.
        db().run("DELETE FROM videos");
        db().run("UPDATE sources SET problem=''");
        const auto outBefore = journal.named("scan.fetchesOut").size();
        const auto failedBefore = journal.named("scan.fileFailed").size();
        // Two videos, so that the stall case reaches exactly the second stall, the one that gives
        // the source up.
        const QStringList ids = addDropboxVideos({"a.mov", "b.mov"});
        ScanEngine::Seams seams;
        seams.open = failing(c.raise);
        scan(seams, remote());
        for (const QString& id : ids) {
            const Row r = row(id);
            EXPECT_EQ(r.reason, c.reason);
            // A cut read is charged to `retries` and not to `attempts`, and the video stays
            // pending.
            EXPECT_EQ(r.retries, 1);
            EXPECT_EQ(r.attempts, 0);
            EXPECT_EQ(r.status, 0);
        }
        const auto failed = journal.named("scan.fileFailed");
        ASSERT_EQ(failed.size(), failedBefore + 2);
        EXPECT_EQ(failed.back().value("cut").toString(), c.cut);
        const bool stalls = c.cut == "long";
        // Two stalls add one scan.fetchesOut entry. Two crawls add none and leave the source
        // without a problem text.
        EXPECT_EQ(journal.named("scan.fetchesOut").size(), outBefore + (stalls ? 1 : 0));
        EXPECT_EQ(problem(), stalls ? connectionStopped : QString());
    }
}

// A read that needs the whole file moves to a whole lane, which opens it with
// wholeLane set; a deferral reopens it on a first pass no more, and a second
// deferral ends it for this scan.
TEST_F(ScanRemoteLanes, WholeFileReadsAndDeferrals) {
    const QString id = addDropboxVideos({"big.mov"}).front();
    std::mutex lock;
    std::vector<std::pair<bool, bool>> opens;  // (wholeLane, firstPass)
    ScanEngine::Seams seams;
    seams.open = [&](const ScanJob&, std::stop_token, const std::shared_ptr<const ScanEngine::FetchContext>& fetch)
        -> ScanEngine::Opened {
        // A fatal assertion cannot be used in a lambda that returns a value, so the check only
        // records the failure and the next line leaves before a null context is read.
        EXPECT_TRUE(fetch);
        if (!fetch) throw RA::http(404);
        {
            std::lock_guard guard(lock);
            opens.emplace_back(fetch->wholeLane, fetch->firstPass);
        }
        // Only an ordinary lane on the first pass asks for the whole file. Each later open,
        // whether in the whole lane or on the second pass, is deferred.
        if (!fetch->wholeLane && fetch->firstPass) throw WholeSpan::Next(50'000'000, 1);
        throw RA::deferred(12);
    };
    const ScanSummary summary = scan(seams, remote());
    EXPECT_FALSE(summary.stoppedEarly);
    // The first open asks for the whole file, the second gets it in a whole lane and is deferred,
    // and the third is an ordinary open on a later pass. Its deferral is the second, so no fourth
    // open follows.
    EXPECT_EQ(opens, (std::vector<std::pair<bool, bool>>{{false, true}, {true, true}, {false, false}}));
    EXPECT_EQ(row(id).status, 0);
    EXPECT_EQ(row(id).attempts, 0);
    EXPECT_EQ(row(id).retries, 0);
}

// Waiting for room is not a failure to retry: one open is enough to drop the job. The reason goes
// to the tracker and the journal, while the video stays pending with no attempt counted.
TEST_F(ScanRemoteLanes, AWholeFileWaitDropsTheJobAndShowsWhy) {
    const QString id = addDropboxVideos({"big.mov"}).front();
    const QString why = QStringLiteral("Waiting for room on the disk to read this video whole.");
    std::atomic<int> opens{0};
    ScanEngine::Seams seams;
    seams.open = failing([why] { throw WholeSpan::Waiting(why); }, &opens);
    seams.readSlots = Slots::make(4);
    // Built here instead of through scan(), because the tracker has to be asked after the run.
    ScanEngine engine(index, remote(), seams);
    engine.run(jobs(), {});
    EXPECT_EQ(opens.load(), 1);
    EXPECT_EQ(engine.tracker()->stored().whole.waits, why);
    const auto waits = journal.named("dropbox.wholeSpanWaits");
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].value("why").toString(), why);
    EXPECT_EQ(row(id).status, 0);
    EXPECT_EQ(row(id).attempts, 0);
}

// Time in the Dropbox request line does not count; once the fetch began it has
// its limit from then. The tile follows the reader's reports.
TEST_F(ScanRemoteLanes, TheFetchClockExcusesTimeInLine) {
    const QString id = addDropboxVideos({"a.mov"}).front();
    auto options = remote();
    // Short enough that the second spent in line would exceed it five times over if that time
    // counted.
    options.fetchTimeout = 0.2;
    struct Seen {
        std::mutex lock;
        bool survivedLine = false;
        std::optional<double> began;
        std::optional<double> stopped;
        QStringList stages;
        std::optional<double> fraction;
    };
    // Shared with the opener, because the open may still be writing to it after run() has
    // returned.
    auto seen = std::make_shared<Seen>();
    // The opener needs the engine's tracker, but the engine can only be built once the seams
    // exist. The pointer is therefore filled in between construction and run().
    std::atomic<ScanEngine*> engineRef{nullptr};
    ScanEngine::Seams seams;
    seams.open = [seen, &engineRef, id](const ScanJob&, std::stop_token stop,
                                        const std::shared_ptr<const ScanEngine::FetchContext>& fetch)
        -> ScanEngine::Opened {
        const auto clock = FetchClock::current();
        const auto time = Clock::shared();
        if (!clock || !fetch) throw RA::http(404);
        // Notes what the tracker shows for this video right now. It asks the tracker before taking
        // the lock, so the two are not held together.
        const auto tile = [&] {
            const auto item = engineRef.load()->tracker()->state().inFlight.value(id);
            std::lock_guard guard(seen->lock);
            seen->stages << item.stage;
            seen->fraction = item.fraction;
        };
        fetch->report(FetchEvents::Planned{4, 1000, QStringLiteral("ranges")});
        tile();
        clock->enterLine(time->awake());
        // Five times the limit in line.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        // Leaves early on a stop, so a limit that wrongly counts the line ends the loop at once
        // and shows as survivedLine being false.
        while (std::chrono::steady_clock::now() < end && !stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double began = time->awake();
        {
            std::lock_guard guard(seen->lock);
            seen->survivedLine = !stop.stop_requested();
            seen->began = began;
        }
        // The same instant is stored in `began` and handed to the clock, so the test measures the
        // limit from the point where the clock starts counting.
        clock->leaveLine(began);
        fetch->report(FetchEvents::Started{});
        // 500 of the planned 1000 makes the fraction of 0.5 expected below.
        fetch->report(FetchEvents::Progress{500});
        tile();
        test::eventually([&] { return stop.stop_requested(); });
        std::lock_guard guard(seen->lock);
        seen->stopped = time->awake();
        throw RA::http(404);
    };
    seams.readSlots = Slots::make(4);
    ScanEngine engine(index, options, seams);
    engineRef = &engine;
    engine.run(jobs(), {});

    // The time limit answers the engine without waiting for the open to see
    // its stop: the open may still be ending.
    EXPECT_TRUE(test::eventually([&] {
        std::lock_guard guard(seen->lock);
        return seen->stopped.has_value();
    }));
    std::lock_guard guard(seen->lock);
    EXPECT_TRUE(seen->survivedLine);
    ASSERT_TRUE(seen->began && seen->stopped);
    // The 0.01 is slack for timing: a stop 0.19 s after the fetch began still passes, while one
    // counted from the time in line would come far too early.
    EXPECT_GE(*seen->stopped - *seen->began, 0.2 - 0.01);
    EXPECT_EQ(seen->stages, (QStringList{"Waiting for a link", "Fetching the sound"}));
    EXPECT_EQ(seen->fraction, std::optional<double>(0.5));
    const auto failed = journal.named("scan.fileFailed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].value("cut").toString(), "long");
    // Running out of fetch time is treated as a cut read: one retry is counted and the journal
    // says "long".
    EXPECT_EQ(row(id).retries, 1);
}

// A source still held when the scan ends keeps a hold of the first wait and
// the several-minutes text.
TEST_F(ScanRemoteHolds, ASourceHeldAtTheEndIsRecorded) {
    addDropboxVideos({"a.mov", "b.mov", "c.mov"});
    auto options = remote();
    // 120 s is far longer than the test takes, so the source is sure to be still held when the
    // scan is stopped.
    options.holdWaits = {120, 300};
    options.probe = [](const ScanJob&) { return false; };
    ScanEngine::Seams seams;
    seams.open = failing([] { throw RA::http(503); });
    seams.readSlots = Slots::make(4);
    ScanEngine engine(index, options, seams);
    const double before = Clock::shared()->wall();
    // run() blocks until the scan ends, so it goes on a thread of its own and leaves this one free
    // to stop it in the middle of a hold.
    auto run = std::async(std::launch::async, [&] { return engine.run(jobs(), {}); });
    // Stopping before the hold has begun would test an ordinary stop, so the journal entry is
    // awaited first.
    ASSERT_TRUE(test::eventually([&] { return !journal.named("scan.fetchesHeld").empty(); }));
    ASSERT_TRUE(engine.tracker()->stored().held.has_value());
    engine.stop();
    // Waits for the run to finish, so that what it records at its end is in the index before the
    // checks read it.
    run.get();
    EXPECT_EQ(problem(), quietForMinutes);
    ASSERT_TRUE(heldUntil().has_value());
    EXPECT_GE(*heldUntil(), before + 120);
    // The upper bound tells the waits apart: a hold of the second wait would end at least 300 s
    // after `before`.
    EXPECT_LT(*heldUntil(), before + 300);
}

// The start router asks about online-only files 256 paths at a time, one root
// at a time, only inside this computer's Dropbox folders; a batch without an
// answer in time leaves the rest of the root local.
TEST_F(ScanRemoteRouter, OnlineOnlyFilesAreAskedInBatches) {
    const QString dropbox = dir.file(QStringLiteral("Dropbox"));
    const QString inside = dropbox + QStringLiteral("/footage");
    const QString outside = dir.file(QStringLiteral("elsewhere"));
    QDir().mkpath(inside);
    QDir().mkpath(outside);
    struct Case {
        const char* name;
        QString root;
        bool secondHangs;
        std::vector<qsizetype> batches;
    };
    // 600 files split into 256, 256 and 88. When the second batch hangs the third is never asked,
    // and outside the Dropbox folder there is no question at all.
    const std::vector<Case> cases{
        {"all answered", inside, false, {256, 256, 88}},
        {"second batch hangs", inside, true, {256, 256}},
        {"outside every Dropbox folder", outside, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ScanJob> list;
        for (int i = 0; i < 600; ++i) {
            // The number is padded to three digits, so file 7 is v007.mov and the names sort in
            // the order they are listed.
            ScanJob j = job(QStringLiteral("f:s1:v%1.mov").arg(i, 3, 10, QChar(u'0')));
            j.root = c.root;
            j.relPath = QStringLiteral("v%1.mov").arg(i, 3, 10, QChar(u'0'));
            list.push_back(j);
        }
        struct Batches {
            std::mutex lock;
            std::vector<qsizetype> sizes;
            QSet<QString> asked;
        };
        // The hanging call can outlast the router's wait for it, so the record and the gate are
        // shared with the seam instead of borrowed from this scope.
        auto batches = std::make_shared<Batches>();
        auto release = std::make_shared<test::Gate>();
        ScanEngine::Seams seams;
        seams.dropboxRoots = [dropbox] { return QStringList{dropbox}; };
        seams.onlineOnly = [](const QString&) { return false; };
        seams.onlineOnlyBatch = [batches, release, hangs = c.secondHangs](const QStringList& paths) {
            bool hang = false;
            {
                std::lock_guard guard(batches->lock);
                batches->sizes.push_back(paths.size());
                for (const QString& path : paths) batches->asked.insert(QFileInfo(path).fileName());
                hang = hangs && batches->sizes.size() == 2;
            }
            // Waits outside the lock; otherwise the hung call would keep the record locked.
            if (hang) release->waitFor();
            return std::vector<bool>(std::size_t(paths.size()), true);
        };
        seams.rootCheck = [](const QString&) { return true; };
        // Each open fails at once as a placeholder, so the 600 jobs need no sound to decode.
        seams.open = failing([] { throw Placeholder(QStringLiteral("Not here.")); });
        seams.readSlots = Slots::make(4);
        auto options = quick();
        options.openTimeout = 0.5;
        ScanEngine engine(index, options, seams);
        const ScanSummary summary = engine.run(list, {});
        // Lets the hung batch go only after the run is over, which proves that the engine finished
        // without its answer.
        release->open();
        EXPECT_FALSE(summary.stoppedEarly);
        std::lock_guard guard(batches->lock);
        EXPECT_EQ(batches->sizes, c.batches);
        if (c.secondHangs) {
            // The second batch covers v256 to v511. v512 would have opened the third batch and
            // v599 closed it, so neither may have been asked about.
            EXPECT_TRUE(batches->asked.contains("v511.mov"));
            EXPECT_FALSE(batches->asked.contains("v512.mov"));
            EXPECT_FALSE(batches->asked.contains("v599.mov"));
        }
    }
}
