// The crash reports on the main thread: when start() stays off or refuses,
// the publishes of the launch check, the rescan 30 s after a run that ended
// without a report (virtual time), the answers and the deletion.

#include "model/diagnostics/CrashReports.h"

#include "model/AnalyticsKit.h"
#include "model/ModelTestKit.h"
#include "diagnostics/CrashLedger.h"
#include "diagnostics/DiagnosticsFiles.h"
#include "diagnostics/RunMarker.h"
#include "model/Scheduler.h"
#include "support/TempDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>

namespace sonark {
namespace crashreportstest {

// The raw crash below is timed at 1764999999.5, which lies between these two launches: 9,999.5 s
// after the previous one and 100.5 s before this one.
constexpr double previousLaunch = 1764990000;
constexpr double launchedNow = 1765000100;
const QString bundleForTests = QStringLiteral("org.example.sonark");

// The raw file the crash capture leaves when the previous run (pid 4242) dies.
QByteArray rawCrashOfPreviousRun() {
    // The pid has to agree with the marker that leaveKilledRun() saves, 4242. The launch time here
    // is a quarter of a second later than the marker's, so pairing the two cannot depend on equal
    // times.
    return "sonark-crash 1\nincident 6F1C1D7E-0000-4000-8000-00000000ABCD\npid 4242\nlaunched 1764990000.250\n"
           "version 1.4\nbuild 812\nsystem Linux\nmode app\nexecutable /opt/sonark/bin/sonark\n"
           "buildid 0123abcd\nimage 0123abcd /opt/sonark/bin/sonark\ntime 1764999999.5\nsignal 11\ncode 1\n"
           "tid 4250\nthread scan-read\npc 55555555a010\n"
           "map 555555558000-55555555c000 r-xp 00002000 08:01 1234 /opt/sonark/bin/sonark\nend\n";
}

// Runs a CrashReports on a fake scheduler with its data in a temporary folder. Both ways of
// journaling, the callback given to the constructor and the one in the environment, end in note(),
// so a test finds the lines of both in one list.
class CrashReportsBench {
public:
    CrashReportsBench() {
        test::application();
        reports = std::make_unique<CrashReports>(scheduler, [this](const QString& e, const QVariantMap& f) {
            note(e, f);
        });
    }
    ~CrashReportsBench() {
        // The worker is drained first, because its jobs may still call back into this bench. Then
        // the object goes, and last the deliveries still queued for the main thread are run off.
        // There is no worker if start() stayed off or was not called.
        if (reports->worker()) reports->worker()->drain();
        reports.reset();
        FakeScheduler::drain();
    }

    CrashReports::Environment environment() {
        CrashReports::Environment e;
        e.dataFolder = temp.file(QStringLiteral("data"));
        e.journalPath = e.dataFolder + QStringLiteral("/journal.log");
        // Nothing counts as the real store by default; the test of refusals puts in the real
        // check.
        e.overlapsRealStore = [](const QString&) { return false; };
        e.captureCrashes = false;
        e.launched = launchedNow;
        e.pid = 9000;
        e.version = QStringLiteral("1.5");
        e.build = QStringLiteral("900");
        e.os = QStringLiteral("Linux");
        e.host.now = [] { return launchedNow + 10; };
        // The computer started an hour before the previous launch, so both runs belong to the same
        // boot and a restart cannot explain how the first one ended.
        e.host.bootTime = [] { return std::optional<double>(previousLaunch - 3600); };
        e.host.processes.ownPid = [] { return qint64(9000); };
        e.host.processes.ownExecutable = [] { return QStringLiteral("/opt/sonark/bin/sonark"); };
        // ESRCH is the answer for a process that does not exist, so the previous run's pid counts
        // as gone. The executable and start time below are empty to match.
        e.host.processes.signalZero = [](qint64) { return ESRCH; };
        e.host.processes.executable = [](qint64) { return std::optional<QString>(); };
        e.host.processes.startTime = [](qint64) { return std::optional<double>(); };
        e.host.journal = [this](const QString& ev, const QVariantMap& f) { note(ev, f); };
        e.standardError = [this](const QString& line) { errors << line; };
        return e;
    }
    QString diagnostics() const { return temp.file(QStringLiteral("data/Diagnostics")); }
    void leave(const QString& relative, const QByteArray& bytes) {
        const QString path = temp.file(QStringLiteral("data/") + relative);
        // Makes the parent folders as well, so files can be left before start() has made any. The
        // file is closed when this function returns, so its bytes are there for the next step.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A previous run killed without a word: its marker stays behind.
    void leaveKilledRun() {
        // The ledger shows that there was an earlier launch. In the tests below, neither ledger
        // nor marker gives the end "first", a ledger alone gives "clean", and a ledger with a
        // marker gives "noReport".
        CrashLedger{}.save(diagnostics());
        RunMarker{4242, previousLaunch, "1.4", "812", "Linux"}.save(diagnostics());
        // This single line, 5 s into the previous run, is the one journal line expected in the
        // report after the rescan.
        leave("journal.log", diagnosticsFiles::dateText(previousLaunch + 5).toUtf8() + " scan.start videos=3\n");
    }
    // Lets the worker finish and its publishes arrive.
    void settle() {
        // The order matters: the worker's jobs queue their publishes for the main thread, and the
        // second drain delivers them. The other way round, the publishes would still be waiting
        // when the test looks.
        if (reports->worker()) reports->worker()->drain();
        FakeScheduler::drain();
    }
    QStringList journalNamed(const QString& event) {
        std::lock_guard g(lock);
        QStringList out;
        for (const QString& line : journaled)
            if (line.section(u' ', 0, 0) == event) out << line;
        return out;
    }
    QStringList filesUnder(const QString& folder) const {
        QStringList out;
        // Folders and hidden entries are listed too, so comparing before and after also notices an
        // empty folder or a dot file.
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) out << it.next();
        return out;
    }

    test::TempDir temp;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    // Declared before the lock and the journal, so it would by default be destroyed after them;
    // the destructor therefore resets it by hand while note() can still use both.
    std::unique_ptr<CrashReports> reports;
    std::mutex lock;
    QStringList journaled;
    QStringList errors;

private:
    void note(const QString& event, const QVariantMap& fields) {
        // Takes the same lock as journalNamed(), so a line may come from another thread. The map
        // is walked in key order, which makes the text predictable, such as "diag.notNow
        // reports=1".
        std::lock_guard g(lock);
        QStringList line{event};
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) line << it.key() + u'=' + it.value().toString();
        journaled << line.join(u' ');
    }
};


TEST(CrashReports, StaysOffInTestsOptedOutAndTheTour) {
    struct Case {
        const char* name;
        bool tests, optedOut, tour;
    };
    for (const Case& c : {Case{"tests", true, false, false}, Case{"optedOut", false, true, false},
                          Case{"tour", false, false, true}}) {
        SCOPED_TRACE(c.name);
        CrashReportsBench bench;
        bench.leaveKilledRun();
        // Taken after the old run's files are in place, so the comparison at the end shows both a
        // file removed and a file added.
        const QStringList before = bench.filesUnder(bench.temp.path());
        CrashReports::Environment e = bench.environment();
        e.testsMode = c.tests;
        e.optedOut = c.optedOut;
        e.tourRuns = c.tour;
        bench.reports->start(std::move(e));
        bench.settle();
        EXPECT_FALSE(bench.reports->started());
        EXPECT_EQ(bench.reports->worker(), nullptr);
        EXPECT_FALSE(bench.reports->lastEnd());
        // Must do nothing when start() stayed off. If it removed the marker here, the next launch
        // that does start would take the killed run for a clean one.
        bench.reports->markCleanExit();
        // The old marker stays, nothing is made.
        EXPECT_EQ(bench.filesUnder(bench.temp.path()), before);
        EXPECT_TRUE(bench.journaled.isEmpty());
    }
}

TEST(CrashReports, RefusesTheRealStoreOutsideTheRelease) {
    // The real store of this context: <temp>/share/Sonark for Mac.
    struct Case {
        const char* name;
        QString dataFolder;         // under the temporary folder
        QString diagnosticsLinkTo;  // Diagnostics made as a link to this
        QString applicationSupport;
        bool release;
        bool refused;
    };
    // What decides is the Diagnostics folder, which may lie in the store, contain it, or be a link
    // to it. In the second row the store is data/Diagnostics/Sonark for Mac, so Diagnostics
    // contains it although the data folder has an ordinary name. The fourth row uses the same
    // folders as the first and passes because it is the release.
    const Case cases[] = {
        {"diagnosticsInTheStore", "share/Sonark for Mac", {}, "share", false, true},
        {"diagnosticsHoldsTheStore", "data", {}, "data/Diagnostics", false, true},
        {"diagnosticsIsTheStore", "own", "share/Sonark for Mac", "share", false, true},
        {"releaseInTheStore", "share/Sonark for Mac", {}, "share", true, false},
        {"folderApart", "own", {}, "share", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CrashReportsBench bench;
        AppPaths::Context context;
        context.applicationSupport = bench.temp.file(c.applicationSupport);
        context.realHome = bench.temp.file("home");
        context.mode = AppPaths::Mode::app;
        QDir().mkpath(bench.temp.file("share/Sonark for Mac"));
        QDir().mkpath(bench.temp.file(c.dataFolder));
        if (!c.diagnosticsLinkTo.isEmpty()) {
            // The first argument is the target and the second the link. The data folder has to
            // exist by now, and the link has to be there before start() looks.
            ASSERT_TRUE(QFile::link(bench.temp.file(c.diagnosticsLinkTo), bench.temp.file(c.dataFolder + "/Diagnostics")));
        }
        CrashReports::Environment e = bench.environment();
        e.dataFolder = bench.temp.file(c.dataFolder);
        e.release = c.release;
        // Captured by value, because context is destroyed before the bench, whose reports hold
        // this function.
        e.overlapsRealStore = [context](const QString& folder) { return AppPaths::overlapsRealStore(folder, context); };
        bench.reports->start(std::move(e));
        bench.settle();
        // A refusal still counts as started, unlike the cases in the test above, where started()
        // stays false.
        EXPECT_TRUE(bench.reports->started());
        // Searches the whole temporary folder, so a marker written into the store, directly or
        // through the link, is found as well.
        const bool markerMade = !bench.filesUnder(bench.temp.path()).filter("running.json").isEmpty();
        if (c.refused) {
            ASSERT_EQ(bench.errors.size(), 1);
            EXPECT_TRUE(bench.errors[0].startsWith("Sonark: crash reports off: This build may not open "));
            EXPECT_TRUE(bench.errors[0].endsWith(".\n"));
            EXPECT_FALSE(markerMade);
            EXPECT_FALSE(bench.reports->lastEnd());
            const QStringList before = bench.filesUnder(bench.temp.path());
            // After a refusal these calls must leave the disk alone, even the deletion, since the
            // folder they would work on is the store itself, lies in it or contains it.
            bench.reports->markCleanExit();
            bench.reports->markAnswered({"x"});
            bench.reports->deleteAll();
            EXPECT_EQ(bench.filesUnder(bench.temp.path()), before);
        } else {
            EXPECT_TRUE(bench.errors.isEmpty());
            EXPECT_TRUE(markerMade);
            EXPECT_EQ(bench.reports->lastEnd(), "first");
        }
    }
}

TEST(CrashReports, RunWithoutReportIsLookedAtAgainAfterThirtySeconds) {
    CrashReportsBench bench;
    test::AnalyticsKit usage;
    auto analytics = usage.make();
    // Set before start(), so the counts are in place when the launch check finds the old run.
    bench.reports->setAnalytics(analytics.get());
    bench.leaveKilledRun();
    bench.reports->start(bench.environment());
    bench.settle();
    ASSERT_EQ(bench.reports->lastEnd(), "noReport");
    ASSERT_EQ(bench.reports->pending().size(), 1);
    EXPECT_EQ(bench.reports->pending()[0].kind, CrashSummary::Kind::unexpectedExit);
    // Handed to the usage counts.
    EXPECT_EQ(analytics->state().counted.size(), 1);
    // Answers what is pending without removing it: pending() becomes empty, while the report stays
    // in reports() and the rescan stays due.
    bench.reports->notNow();
    EXPECT_EQ(bench.journalNamed("diag.notNow"), QStringList{"diag.notNow reports=1"});
    EXPECT_TRUE(bench.reports->pending().isEmpty());
    EXPECT_TRUE(bench.reports->rescanWaiting());

    // The system's crash file of that run arrives after the launch.
    bench.leave("Diagnostics/Crashes/Sonark-2025-12-06-054639-4242.raw", rawCrashOfPreviousRun());
    // One second short of the delay, to show that the file is not picked up early; the next step
    // completes the 30 s.
    bench.scheduler->advance(29);
    bench.settle();
    EXPECT_EQ(bench.reports->reports().value(0).kind, CrashSummary::Kind::unexpectedExit);
    bench.scheduler->advance(1);
    bench.settle();
    // Still one report: the crash takes the place of the unexpected exit instead of joining it. It
    // keeps the answer given by notNow(), so the user is not asked again, and lastEnd() stays as
    // the launch check set it.
    ASSERT_EQ(bench.reports->reports().size(), 1);
    const CrashSummary& report = bench.reports->reports()[0];
    EXPECT_EQ(report.source, CrashSummary::Source::crashReport);
    EXPECT_EQ(report.journal.size(), 1);
    EXPECT_TRUE(report.answered);
    EXPECT_EQ(bench.reports->lastEnd(), "noReport");
    EXPECT_FALSE(bench.reports->rescanWaiting());

    bench.reports->markCleanExit();
    // The marker of the current run is gone as soon as the call returns, without a settle(), so it
    // does not depend on the worker getting another turn.
    EXPECT_FALSE(RunMarker::load(bench.diagnostics()));
}

TEST(CrashReports, NotNowWithNothingPendingOnlyJournals) {
    CrashReportsBench bench;
    // A ledger without a marker is what a clean exit leaves, so there is nothing to report and no
    // reason for a rescan.
    CrashLedger{}.save(bench.diagnostics());
    bench.reports->start(bench.environment());
    bench.settle();
    ASSERT_EQ(bench.reports->lastEnd(), "clean");
    EXPECT_FALSE(bench.reports->rescanWaiting());
    // Read after the launch has settled. A later time would show that the ledger was written again
    // although there was nothing to answer.
    const QDateTime saved = QFileInfo(bench.diagnostics() + "/reports.json").lastModified();
    int changes = 0;
    QObject::connect(bench.reports.get(), &CrashReports::changed, [&] { ++changes; });
    bench.reports->notNow();
    bench.settle();
    EXPECT_EQ(bench.journalNamed("diag.notNow"), QStringList{"diag.notNow reports=0"});
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(QFileInfo(bench.diagnostics() + "/reports.json").lastModified(), saved);
}

TEST(CrashReports, DeleteRightAfterLaunchEmptiesTheListForGood) {
    CrashReportsBench bench;
    bench.leaveKilledRun();
    bench.reports->start(bench.environment());
    // Asked before the launch check's publish arrived.
    bench.reports->worker()->drain();
    bench.reports->deleteAll();
    EXPECT_TRUE(bench.reports->reports().isEmpty());
    QList<int> sizes;
    QObject::connect(bench.reports.get(), &CrashReports::changed, [&](CrashReportsField f) {
        if (f == CrashReportsField::reports) sizes << int(bench.reports->reports().size());
    });
    bench.settle();
    // The launch's list never shows again.
    EXPECT_TRUE(sizes.isEmpty());
    EXPECT_TRUE(bench.reports->reports().isEmpty());
    // Only the list in the late publish is dropped; the way the last run ended still arrives.
    EXPECT_EQ(bench.reports->lastEnd(), "noReport");
    // The count of 1 comes from what the launch check had found, as its list had not yet reached
    // the main thread.
    EXPECT_EQ(bench.journalNamed("diag.deleted"), QStringList{"diag.deleted reports=1"});

    // The run's report, come late, at the rescan: nothing comes back.
    bench.leave("Diagnostics/Crashes/Sonark-2025-12-06-054639-4242.raw", rawCrashOfPreviousRun());
    bench.scheduler->advance(CrashReports::rescanDelay);
    bench.settle();
    EXPECT_TRUE(bench.reports->reports().isEmpty());
    // Read back from disk, so the report is not merely hidden from the list but absent from what
    // the next launch would load.
    EXPECT_TRUE(CrashLedger::load(bench.diagnostics()).ledger.reports.isEmpty());
}

TEST(CrashReports, AnswersReachTheLedger) {
    CrashReportsBench bench;
    bench.leaveKilledRun();
    bench.reports->start(bench.environment());
    bench.settle();
    // value(0) gives an empty report if the list has none, so a failure shows up in the checks
    // instead of as a read past the end.
    const QString id = bench.reports->reports().value(0).id;
    bench.reports->markAnswered({id});
    // Checked before settle(): the main thread's list changes at once, while the ledger on disk is
    // read only after the worker has been drained.
    EXPECT_TRUE(bench.reports->pending().isEmpty());
    bench.settle();
    EXPECT_TRUE(CrashLedger::load(bench.diagnostics()).ledger.reports.value(0).answered);
}

}  // namespace crashreportstest
}  // namespace sonark
