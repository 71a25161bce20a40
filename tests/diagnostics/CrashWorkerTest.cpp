// The launch check, the rescan, the hang records' merge and the ledger's
// changes on the diagnostics worker, on a test host: a fixed clock and boot
// time, a process table of our own and a temporary Diagnostics folder.

#include "diagnostics/CrashLedger.h"
#include "diagnostics/CrashWorker.h"
#include "diagnostics/DiagnosticsFiles.h"
#include "diagnostics/RunMarker.h"
#include "fuzz/CrashReportSeeds.h"
#include "support/QtPrint.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <map>
#include <mutex>

#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace sonark {
namespace crashworkertest {

const QString bundle = fuzzSeeds::crashBundle;
const QString ourExe = QStringLiteral("/opt/sonark/bin/sonark");
// The previous run (the raw crash fixture's pid and launch) and this one.
constexpr qint64 previousPid = 4242;
// 10,100 seconds before this launch. Together with the pid it has to match the raw crash fixture,
// because that pair is how a crash file is tied to the run that left the marker.
constexpr double previousLaunch = 1764990000;
constexpr double now = 1765000100;
constexpr qint64 ownPid = 9000;

// A row of the fake process table. A signalError of 0 means that the process exists, EPERM that it
// exists under another user and ESRCH that it is gone.
struct FakeProcess {
    int signalError = 0;  // what kill(pid, 0) gives
    QString exe;
    double started = 0;
};

// One launch on a temporary Diagnostics folder.
class WorkerBench {
public:
    // The callbacks read the clock, boot time and process table when they are called, so a test
    // may change those after construction. They hold a pointer to this bench, which therefore has
    // to stay where it is.
    WorkerBench() {
        host.folder = temp.file(QStringLiteral("Diagnostics"));
        host.journalPath = temp.file(QStringLiteral("journal.log"));
        host.bundleID = bundle;
        host.now = [this] { return clockNow; };
        host.bootTime = [this] { return boot; };
        host.processes.ownPid = [] { return ownPid; };
        host.processes.ownExecutable = [] { return ourExe; };
        host.processes.signalZero = [this](qint64 pid) {
            const auto p = processes.find(pid);
            // A pid that the test did not enter counts as gone, so an empty table means that the
            // previous run has ended.
            return p == processes.end() ? ESRCH : p->second.signalError;
        };
        host.processes.executable = [this](qint64 pid) -> std::optional<QString> {
            const auto p = processes.find(pid);
            if (p == processes.end()) return std::nullopt;
            return p->second.exe;
        };
        host.processes.startTime = [this](qint64 pid) -> std::optional<double> {
            const auto p = processes.find(pid);
            if (p == processes.end()) return std::nullopt;
            return p->second.started;
        };
        // Renders an event as its name followed by key=value words. A QVariantMap iterates in key
        // order, which is why the expected lines list build before os before version, whatever
        // order the worker filled them in.
        host.journal = [this](const QString& event, const QVariantMap& fields) {
            std::lock_guard g(lock);
            QStringList line{event};
            for (auto it = fields.cbegin(); it != fields.cend(); ++it)
                line << it.key() + u'=' + it.value().toString();
            journaled << line.join(u' ');
        };
        // Publications are kept in the order they arrive, so index 0 is the launch check's and
        // later ones come from rescans, merges and deletions.
        worker = std::make_unique<CrashWorker>(host, [this](CrashWorker::Published p) {
            std::lock_guard g(lock);
            published.push_back(std::move(p));
        });
    }

    QString crashFolder() const { return host.folder + QStringLiteral("/Crashes"); }

    static RunMarker marker(qint64 pid, double launched) {
        return RunMarker{pid, launched, QStringLiteral("1.4"), QStringLiteral("812"), QStringLiteral("Linux")};
    }
    void leaveMarker() { marker(previousPid, previousLaunch).save(host.folder); }
    void leaveLedger(const CrashLedger& ledger) { ledger.save(host.folder); }
    void writeFile(const QString& folder, const QString& name, const QByteArray& bytes) {
        QDir().mkpath(folder);
        QFile f(folder + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The raw file the crash capture leaves when the previous run dies.
    void leaveRawCrash() {
        writeFile(crashFolder(), QStringLiteral("Sonark-2025-12-06-054639-4242.raw"), fuzzSeeds::rawCrashText());
    }
    // Lines of the previous run, and one of this run that must not be taken.
    void leaveJournal() {
        QByteArray text;
        // The numbers are the last two digits of the times: 1764990005 gives n=5, 1764990060 gives
        // n=60, and this run's line at 1765000101 gives n=1. A test can thus tell by the ending
        // which lines were taken.
        for (double t : {previousLaunch + 5, previousLaunch + 60, now + 1})
            text += diagnosticsFiles::dateText(t).toUtf8() + " scan.step n=" + QByteArray::number(int(t) % 100) + '\n';
        writeFile(temp.path(), QStringLiteral("journal.log"), text);
    }
    // A hang record of the previous run, dated an hour ago.
    QString leaveHang(const QString& name = QStringLiteral("Sonark-2025-12-06-050000-77.hang")) {
        QByteArray record = fuzzSeeds::hangRecordSeed();
        // The seed's date lies months before the bench's clock, and records that old are pruned.
        // An hour ago is recent and falls after the previous launch.
        record.replace("2025-03-01T09:30:12Z", diagnosticsFiles::dateText(now - 3600).toUtf8());
        writeFile(crashFolder(), name, record);
        return name;
    }

    // The check is queued on the worker, so the result can be read only after the drain. It is
    // taken from the first publication, which makes this right for a bench's first launch only; no
    // publication, or one without lastEnd, gives an empty string.
    QString launch() {
        worker->checkLaunch(marker(ownPid, now));
        worker->drain();
        std::lock_guard g(lock);
        return published.empty() || !published.front().lastEnd ? QString() : *published.front().lastEnd;
    }
    // Loads the ledger from the folder rather than asking the worker, so the tests see what the
    // next launch would find.
    CrashLedger ledger() const { return CrashLedger::load(host.folder).ledger; }
    // Compares the whole first word, so an event whose name merely starts with the wanted one is
    // not counted.
    QStringList journalNamed(const QString& event) {
        std::lock_guard g(lock);
        QStringList out;
        for (const QString& line : journaled)
            if (line.section(u' ', 0, 0) == event) out << line;
        return out;
    }
    std::size_t publishCount() {
        std::lock_guard g(lock);
        return published.size();
    }

    test::TempDir temp;
    CrashWorker::Host host;
    double clockNow = now;
    // A day before the previous launch: by default the computer has not restarted since, and a
    // vanished run cannot be put down to a restart.
    std::optional<double> boot = previousLaunch - 86'400;
    std::map<qint64, FakeProcess> processes;
    // Guards the two lists below, which the worker's callbacks fill while the test reads them.
    std::mutex lock;
    QStringList journaled;
    std::vector<CrashWorker::Published> published;
    // Declared last and so destroyed first, while the lists, the lock and the process table its
    // callbacks use still exist.
    std::unique_ptr<CrashWorker> worker;
};

// A record of an unrelated run: its id, pid and launch differ from the previous run's, so it is
// not merged with that one's crash. The caller picks the date and with it whether the record is
// old enough to be pruned.
CrashSummary olderRun(double date) {
    CrashSummary s;
    s.id = QStringLiteral("ips-old");
    s.date = date;
    s.version = QStringLiteral("1.3");
    s.build = QStringLiteral("700");
    s.os = QStringLiteral("Linux");
    s.pid = 17;
    s.launched = date - 100;
    return s;
}


TEST(CrashWorker, LaunchTellsHowThePreviousRunEnded) {
    enum class Ledger { none, empty, oldReport, notALedger };
    struct Case {
        const char* name;
        Ledger ledger;
        bool marker;
        std::optional<FakeProcess> previousProcess;
        bool bootedSince;
        bool rawCrash;
        QString lastEnd;
        // The number of records in the ledger afterwards, of reports the scan added, of old ones
        // dropped, and of those still unanswered.
        int kept, added, pruned, pending;
    };
    // The process starts 0.6 seconds away from the time in the marker. The two are taken at
    // different moments, so the check has to allow a small difference.
    const FakeProcess ours{0, ourExe, previousLaunch + 0.6};
    // Without a marker the last run ended cleanly, or this is the first launch if there is no
    // ledger either. With one, the run is still going, fell to a restart, crashed or vanished. A
    // vanished run gets an exit record, which counts as kept but not as new, since new counts
    // crash reports.
    const Case cases[] = {
        // A crash from before crash reports were on is stored, but answered.
        {"first", Ledger::none, false, {}, false, true, "first", 1, 1, 0, 0},
        {"clean", Ledger::empty, false, {}, false, false, "clean", 0, 0, 0, 0},
        {"cleanPrunes", Ledger::oldReport, false, {}, false, false, "clean", 0, 0, 1, 0},
        {"running", Ledger::empty, true, ours, false, false, "running", 0, 0, 0, 0},
        {"runningAsAnotherUser", Ledger::empty, true, FakeProcess{EPERM, ourExe, previousLaunch}, false, false,
         "running", 0, 0, 0, 0},
        {"pidReusedByAnotherProgram", Ledger::empty, true, FakeProcess{0, "/usr/bin/vim", previousLaunch + 0.5}, false,
         false, "noReport", 1, 0, 0, 1},
        {"pidReusedByALaterRun", Ledger::empty, true, FakeProcess{0, ourExe, previousLaunch + 30}, false, false,
         "noReport", 1, 0, 0, 1},
        {"restart", Ledger::empty, true, {}, true, false, "restart", 0, 0, 0, 0},
        {"killed", Ledger::empty, true, {}, false, false, "noReport", 1, 0, 0, 1},
        {"crashConvertedAtLaunch", Ledger::empty, true, {}, false, true, "crash", 1, 1, 0, 1},
        {"notALedger", Ledger::notALedger, false, {}, false, false, "clean", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerBench bench;
        switch (c.ledger) {
        case Ledger::none: break;
        case Ledger::empty: bench.leaveLedger({}); break;
        case Ledger::oldReport: bench.leaveLedger({{olderRun(now - 31 * 86'400)}, {}, {}}); break;
        // Valid JSON of the wrong shape. The launch has to go on with an empty ledger and tell
        // "clean", not "first", because a file was there.
        case Ledger::notALedger:
            bench.writeFile(bench.host.folder, QStringLiteral("reports.json"), "[1, 2, 3]");
            break;
        }
        if (c.marker) bench.leaveMarker();
        if (c.previousProcess) bench.processes[previousPid] = *c.previousProcess;
        // Ten minutes after the previous launch, so the computer restarted during or after that
        // run.
        if (c.bootedSince) bench.boot = previousLaunch + 600;
        if (c.rawCrash) bench.leaveRawCrash();
        bench.leaveJournal();

        EXPECT_EQ(bench.launch(), c.lastEnd);
        EXPECT_EQ(bench.journalNamed("app.launch"), QStringList{"app.launch build=812 os=Linux version=1.4"});
        EXPECT_EQ(bench.journalNamed("diag.launch"),
                  QStringList{QStringLiteral("diag.launch kept=%1 lastEnd=%2 new=%3 pruned=%4")
                                  .arg(c.kept)
                                  .arg(c.lastEnd)
                                  .arg(c.added)
                                  .arg(c.pruned)});
        // The launch line has to come first, so that whatever the check writes afterwards belongs
        // to this run in the journal.
        EXPECT_EQ(bench.journaled.indexOf(bench.journalNamed("app.launch").value(0)), 0);
        // The ledger is written back every time, in its own form.
        const std::optional<QByteArray> saved = diagnosticsFiles::read(bench.host.folder + "/reports.json");
        ASSERT_TRUE(saved);
        ASSERT_TRUE(CrashLedger::decode(*saved));
        const CrashLedger ledger = *CrashLedger::decode(*saved);
        EXPECT_EQ(ledger.reports.size(), c.kept);
        // Counts the unanswered records. The "first" case keeps one record and has none pending,
        // which is the difference between stored and asked about.
        EXPECT_EQ(std::count_if(ledger.reports.cbegin(), ledger.reports.cend(),
                                [](const CrashSummary& s) { return !s.answered; }),
                  c.pending);
        // This run's marker replaces the previous one, unless that run goes on.
        EXPECT_EQ(RunMarker::load(bench.host.folder),
                  c.lastEnd == "running" ? WorkerBench::marker(previousPid, previousLaunch)
                                         : WorkerBench::marker(ownPid, now));
        if (c.lastEnd == "running") {
            // Nor does this run's quit take the running copy's marker.
            bench.worker->markCleanExit();
            EXPECT_TRUE(RunMarker::load(bench.host.folder));
        }
        // One publication for each launch, also when nothing was found, and it holds the same
        // records as the saved ledger.
        ASSERT_EQ(bench.publishCount(), 1u);
        EXPECT_EQ(bench.published[0].reports, ledger.reports);
        // No raw file is left once the launch has looked.
        EXPECT_TRUE(QDir(bench.crashFolder()).entryList({"*.raw"}, QDir::Files).isEmpty());
    }
}

TEST(CrashWorker, KilledRunKeepsItsLastJournalLines) {
    WorkerBench bench;
    bench.leaveLedger({});
    bench.leaveMarker();
    bench.leaveJournal();
    // There is a marker but no process, restart or crash file, so the worker can only record an
    // unexpected exit and give it the journal's lines from that run.
    ASSERT_EQ(bench.launch(), "noReport");
    const CrashLedger ledger = bench.ledger();
    ASSERT_EQ(ledger.reports.size(), 1);
    const CrashSummary& exit = ledger.reports[0];
    EXPECT_EQ(exit.kind, CrashSummary::Kind::unexpectedExit);
    EXPECT_EQ(exit.pid, previousPid);
    // The run's two lines; the line of this run is not its.
    ASSERT_EQ(exit.journal.size(), 2);
    EXPECT_TRUE(exit.journal[0].endsWith("scan.step n=5"));
    EXPECT_TRUE(exit.journal[1].endsWith("scan.step n=60"));
}

TEST(CrashWorker, ReportFoundAtTheRescanTakesTheExitRecordsPlace) {
    WorkerBench bench;
    bench.leaveLedger({});
    bench.leaveMarker();
    bench.leaveJournal();
    ASSERT_EQ(bench.launch(), "noReport");
    const QString exitId = bench.ledger().reports.value(0).id;
    // Answered before the crash file turns up, to see whether the answer outlives the exchange of
    // records.
    bench.worker->markAnswered({exitId});
    // Nothing new yet: nothing saved, nothing published.
    bench.worker->rescan();
    bench.worker->drain();
    // Still the launch's publication alone: neither the answer nor a rescan that found nothing
    // publishes anything.
    EXPECT_EQ(bench.publishCount(), 1u);

    // The system wrote the dying run's crash file late.
    bench.leaveRawCrash();
    bench.worker->rescan();
    bench.worker->drain();
    const CrashLedger ledger = bench.ledger();
    // Still one record: the crash file has the exit record's pid and launch, so it replaces that
    // record instead of standing beside it. The journal lines and the answer have to be there
    // afterwards, or the same crash would be asked about twice.
    ASSERT_EQ(ledger.reports.size(), 1);
    const CrashSummary& report = ledger.reports[0];
    EXPECT_EQ(report.source, CrashSummary::Source::crashReport);
    EXPECT_EQ(report.journal.size(), 2);
    EXPECT_TRUE(report.answered);
    ASSERT_EQ(bench.publishCount(), 2u);
    EXPECT_EQ(bench.published[1].reports, ledger.reports);
    // How the previous run ended is told once, with the launch check; a rescan has nothing to say
    // about it.
    EXPECT_FALSE(bench.published[1].lastEnd);
}

TEST(CrashWorker, HangRecordsAreMergedOnceAndRemoved) {
    WorkerBench bench;
    bench.leaveLedger({});
    bench.leaveHang();
    ASSERT_EQ(bench.launch(), "clean");
    EXPECT_EQ(bench.journalNamed("diag.metricKit"), QStringList{"diag.metricKit frames=3 kind=hang"});
    // The launch publishes its own result first and then merges the hang files it finds, which
    // publishes again. The ending stays "clean", as a hang does not mean that the run died.
    ASSERT_EQ(bench.publishCount(), 2u);
    EXPECT_EQ(bench.published[1].reports.size(), 1);
    EXPECT_EQ(bench.published[1].reports[0].kind, CrashSummary::Kind::hang);
    EXPECT_TRUE(QDir(bench.crashFolder()).entryList({"*.hang"}, QDir::Files).isEmpty());

    // The same record again (a second copy of the file): nothing saved or published.
    const QDateTime savedAt = QFileInfo(bench.host.folder + "/reports.json").lastModified();
    const QByteArray before = *diagnosticsFiles::read(bench.host.folder + "/reports.json");
    // Another file name with the same content, so the record must be known by what it holds and
    // not by its file.
    bench.leaveHang(QStringLiteral("Sonark-2025-12-06-050000-78.hang"));
    bench.worker->mergeHangFiles();
    bench.worker->drain();
    EXPECT_EQ(bench.publishCount(), 2u);
    EXPECT_EQ(*diagnosticsFiles::read(bench.host.folder + "/reports.json"), before);
    // Equal bytes alone would not show a needless rewrite; the unchanged file time does.
    EXPECT_EQ(QFileInfo(bench.host.folder + "/reports.json").lastModified(), savedAt);
    EXPECT_EQ(bench.journalNamed("diag.metricKit").size(), 1);
}

// A missing ledger is how the launch check knows a first launch. A merge that saved one beforehand
// would hide that, so it has to leave no file.
TEST(CrashWorker, MergeBeforeTheLaunchCheckIsDropped) {
    WorkerBench bench;
    bench.worker->mergeMetricKit({olderRun(now - 60)});
    bench.worker->drain();
    EXPECT_FALSE(QFileInfo::exists(bench.host.folder + "/reports.json"));
    EXPECT_EQ(bench.publishCount(), 0u);
}

TEST(CrashWorker, ForgottenReportsDoNotComeBack) {
    WorkerBench bench;
    bench.leaveLedger({});
    bench.leaveMarker();
    bench.leaveHang();
    QDir().mkpath(bench.host.folder + "/Sonark report");
    ASSERT_EQ(bench.launch(), "noReport");
    // The exit record of the vanished run and the hang record, which were stored by two different
    // steps.
    ASSERT_EQ(bench.ledger().reports.size(), 2);

    bench.worker->deleteAll();
    bench.worker->drain();
    EXPECT_EQ(bench.journalNamed("diag.deleted"), QStringList{"diag.deleted reports=2"});
    EXPECT_TRUE(bench.published.back().forgotten);
    EXPECT_TRUE(bench.published.back().reports.isEmpty());
    // Deleting covers the folder of the prepared report as well, not just the ledger's records.
    EXPECT_FALSE(QFileInfo::exists(bench.host.folder + "/Sonark report"));

    // The run's crash file, written late, and the hang record again.
    bench.leaveRawCrash();
    // The copy has a new file name but the old content. Both it and the late crash file would
    // count as new to a ledger that was merely emptied, so deleting has to leave a trace of what
    // was forgotten.
    bench.leaveHang(QStringLiteral("Sonark-2025-12-06-050000-79.hang"));
    bench.worker->rescan();
    bench.worker->mergeHangFiles();
    bench.worker->drain();
    EXPECT_TRUE(bench.ledger().reports.isEmpty());
}

TEST(CrashWorker, AnswersAndTheMarkerReachTheFiles) {
    WorkerBench bench;
    bench.leaveLedger({});
    bench.leaveMarker();
    ASSERT_EQ(bench.launch(), "noReport");
    bench.worker->markAnswered({bench.ledger().reports.value(0).id});
    // The files are read next without a drain, so this call must have finished both the removal
    // and the answer queued before it by the time it returns.
    bench.worker->markCleanExit();
    EXPECT_TRUE(bench.ledger().reports.value(0).answered);
    EXPECT_FALSE(RunMarker::load(bench.host.folder));

    // The marker's removal on SIGTERM is queued behind what came before.
    bench.worker->checkLaunch(WorkerBench::marker(ownPid, now + 1));
    // Checking the launch writes the marker again. If the removal overtook it, the marker would
    // stay behind and the next launch would take this run for a killed one.
    bench.worker->removeMarker();
    bench.worker->drain();
    EXPECT_FALSE(RunMarker::load(bench.host.folder));
}

TEST(CrashWorker, OldReportFolderGoesAfterADay) {
    // 90,000 seconds are 25 hours, just past the limit of a day, and 100 seconds are well within
    // it.
    for (const double age : {100.0, 90'000.0}) {
        SCOPED_TRACE(age);
        WorkerBench bench;
        const QString folder = bench.host.folder + "/Sonark report";
        QDir().mkpath(folder);
        // The folder's age is its modification time, which utime sets for a directory as it does
        // for a file.
        const struct utimbuf times {static_cast<time_t>(now - age), static_cast<time_t>(now - age)};
        ASSERT_EQ(::utime(folder.toLocal8Bit().constData(), &times), 0);
        bench.worker->removeOldReportFolder(CrashWorker::reportFolderMaxAge);
        bench.worker->drain();
        EXPECT_EQ(QFileInfo::exists(folder), age < CrashWorker::reportFolderMaxAge);
    }
}

TEST(RunningCheck, OnlyTheRunThatWroteTheMarker) {
    struct Case {
        const char* name;
        qint64 pid;
        FakeProcess process;
        bool running;
    };
    // Start times 1.5 seconds after or 1.9 before the marker's still match, 2.5 after do not. Pids
    // 0 and -1 are refused because kill() takes them for a process group and for every process it
    // may signal. This process's own pid is refused too, since it may have been reused from the
    // previous run.
    const Case cases[] = {
        {"ours", 4242, {0, ourExe, previousLaunch + 1.5}, true},
        {"oursAsAnotherUser", 4242, {EPERM, ourExe, previousLaunch}, true},
        {"startedBefore", 4242, {0, ourExe, previousLaunch - 1.9}, true},
        {"gone", 4242, {ESRCH, ourExe, previousLaunch}, false},
        {"anotherProgram", 4242, {0, "/usr/bin/vim", previousLaunch}, false},
        {"startedLater", 4242, {0, ourExe, previousLaunch + 2.5}, false},
        {"zero", 0, {0, ourExe, previousLaunch}, false},
        {"negative", -1, {0, ourExe, previousLaunch}, false},
        {"thisProcess", ownPid, {0, ourExe, previousLaunch}, false},
        {"beyond32Bits", (qint64(1) << 32) + 4242, {0, ourExe, previousLaunch}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerBench bench;
        bench.processes[c.pid] = c.process;
        // The truncated id must not reach the table either.
        bench.processes[qint32(c.pid)] = c.process;
        EXPECT_EQ(isOurProcessRunning(c.pid, previousLaunch, bench.host.processes), c.running);
    }
}

TEST(RunningCheck, ReadsStartTimesFromProc) {
    // A command name with spaces and brackets; starttime is the 22nd field.
    const QByteArray stat = "77 (a) b (c)) S 1 77 77 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 12345 0 0";
    // The fields are counted from the last closing bracket, since the command name may contain
    // brackets itself. 12345 ticks at 100 a second are 123.45 seconds, added to a boot time of
    // 1000.
    EXPECT_EQ(processStartFromStat(stat, 100, 1000), 1123.45);
    EXPECT_FALSE(processStartFromStat("77 (a) S 1 2", 100, 1000));
    EXPECT_FALSE(processStartFromStat("no brackets", 100, 1000));

    // A child of this process runs our executable and started just now.
    const pid_t child = ::fork();
    // The child only waits until it is killed. It is a fork without exec, so it has the same
    // executable as this test, which the check on the real process table needs.
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    const ProcessTable system = ProcessTable::system();
    const double wall = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
    EXPECT_TRUE(isOurProcessRunning(child, wall, system));
    // The same process, but the marker claims a launch a minute earlier, so this must be a later
    // one that got the pid.
    EXPECT_FALSE(isOurProcessRunning(child, wall - 60, system));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child has been waited for by now. Until then it would remain as a zombie whose pid still
    // answers signal 0.
    EXPECT_FALSE(isOurProcessRunning(child, wall, system));
    EXPECT_FALSE(isOurProcessRunning(::getpid(), wall, system));
}

}  // namespace crashworkertest
}  // namespace sonark
