/*
 * Runs the crash bookkeeping as jobs on one serial queue, so that the load, change and save of one
 * operation cannot mix with those of another. The launch job comes first: it converts raw files,
 * judges how the previous run ended from the marker and the ledger, and sets the flag without
 * which diagnostics are dropped. Whether the marker's process still lives is asked through a table
 * of functions, with /proc behind it in the system's version. The launch, rescan and merge jobs
 * save the ledger before they publish it.
 */
#include "diagnostics/CrashWorker.h"

#include "diagnostics/CrashConversion.h"
#include "diagnostics/CrashLedger.h"
#include "diagnostics/HangInbox.h"
#include "diagnostics/RunEnd.h"
#include "foundation/concurrency/SerialQueue.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <future>
#include <limits>

#include <sys/resource.h>
#include <unistd.h>

namespace sonark {

namespace crashworker {

// A replaced executable reads as "<path> (deleted)" in /proc: still ours.
QString withoutDeleted(QString path) {
    static const QString deleted = QStringLiteral(" (deleted)");
    // Both sides of the executable comparison pass through here, so "/opt/app (deleted)" and
    // "/opt/app" count as the same program.
    if (path.endsWith(deleted)) path.chop(deleted.size());
    return path;
}

std::optional<QString> linkTarget(const QString& link) {
    char buffer[4096];
    const QByteArray name = QFile::encodeName(link);
    const ssize_t n = ::readlink(name.constData(), buffer, sizeof buffer);
    // readlink neither ends the text with a zero nor reports a cut, so a completely filled buffer
    // may hold half a path. It counts as a failure, which leaves 4095 bytes as the longest path
    // accepted.
    if (n <= 0 || n >= ssize_t(sizeof buffer)) return std::nullopt;
    return withoutDeleted(QFile::decodeName(QByteArray(buffer, int(n))));
}

}  // namespace crashworker

ProcessTable ProcessTable::system() {
    ProcessTable t;
    t.ownPid = [] { return qint64(::getpid()); };
    t.ownExecutable = [] { return crashworker::linkTarget(QStringLiteral("/proc/self/exe")).value_or(QString()); };
    // Signal 0 delivers nothing; kill only checks that the process exists and may be signalled.
    // errno is read only after a failed call, since a successful one leaves an old value there.
    t.signalZero = [](qint64 pid) { return ::kill(pid_t(pid), 0) == 0 ? 0 : errno; };
    t.executable = [](qint64 pid) {
        return crashworker::linkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    };
    t.startTime = [](qint64 pid) -> std::optional<double> {
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        // The boot instant to the clock tick, not /proc/stat's whole seconds
        // (whose rounding could put a start up to a second late): the wall
        // clock less the time since boot, suspends included as in "stat".
        timespec wall{}, sinceBoot{};
        if (::clock_gettime(CLOCK_REALTIME, &wall) != 0 || ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0)
            return std::nullopt;
        // The nanosecond difference may be negative and still sums correctly: 1000.2 s less 100.7
        // s is 900 - 0.5, so 899.5.
        const double boot = double(wall.tv_sec - sinceBoot.tv_sec) + double(wall.tv_nsec - sinceBoot.tv_nsec) / 1e9;
        // sysconf answers -1 when it fails, which the parser refuses along with 0.
        return processStartFromStat(f.read(4096), ::sysconf(_SC_CLK_TCK), boot);
    };
    return t;
}

std::optional<double> processStartFromStat(const QByteArray& stat, long ticksPerSecond, double bootTime) {
    if (ticksPerSecond <= 0) return std::nullopt;
    // The command name, in brackets, may hold spaces and brackets itself: the
    // fields start after the last ')'. Then state is field 3 and starttime 22.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    // Index 0 holds field 3, so field 22 is at index 19. This relies on simplified() dropping the
    // space after the bracket; an empty first entry would shift every index by one.
    constexpr int startField = 22 - 3;
    if (fields.size() <= startField) return std::nullopt;
    bool ok = false;
    const qulonglong ticks = fields[startField].toULongLong(&ok);
    if (!ok) return std::nullopt;
    // With 100 ticks per second, 250000 ticks and a boot at 1000 give 3500.
    return bootTime + double(ticks) / double(ticksPerSecond);
}

bool isOurProcessRunning(qint64 pid, double launched, const ProcessTable& processes) {
    // kill takes 0 and negative ids for process groups, and an id beyond 32 bits would be cut to
    // that of some other process.
    if (pid <= 0 || pid > std::numeric_limits<std::int32_t>::max()) return false;
    // The launch check asks before this run has written its marker, so a marker with our own id
    // comes from an earlier process whose id was given out again.
    if (pid == processes.ownPid()) return false;
    const int error = processes.signalZero(pid);
    if (error != 0 && error != EPERM) return false;
    const std::optional<QString> exe = processes.executable(pid);
    const QString own = processes.ownExecutable();
    // A path that cannot be read on either side counts as not running, so the previous run's end
    // is then judged as usual.
    if (!exe || own.isEmpty() || *exe != own) return false;
    const std::optional<double> started = processes.startTime(pid);
    // For a marker launched at 1000, a start at 998.5 matches and one at 997.9 does not.
    return started && std::abs(*started - launched) <= runningStartSlack;
}

CrashWorker::CrashWorker(Host host, Publish publish)
    : host_(std::move(host)), publish_(std::move(publish)),
      queue_(std::make_unique<SerialQueue>(QStringLiteral("sonark-diag"))) {
    // Low priority: nothing here is urgent, and the launch must not wait on it.
    queue_->post([] { ::setpriority(PRIO_PROCESS, ::gettid(), 10); });
}

// The queue is the last member and so is destroyed first, while the host, the callback and the
// marker that its jobs reach through `this` still exist. The definition stands here because the
// header only declares SerialQueue.
CrashWorker::~CrashWorker() = default;

QString CrashWorker::crashFolder() const { return host_.folder + u'/' + crashFolderName; }

void CrashWorker::post(std::function<void()> job) { queue_->post(std::move(job)); }

void CrashWorker::drain() {
    // The empty job runs after everything queued earlier, so its return shows that those jobs are
    // done.
    queue_->sync([] {});
}

void CrashWorker::checkLaunch(RunMarker marker) {
    // All four steps form one job, so no other operation gets in between. The ledger goes out with
    // the run's end first; hang records found afterwards cause a second publish without it.
    post([this, marker = std::move(marker)] {
        const QString lastEnd = checkLaunchNow(marker);
        publishLedger(lastEnd);
        mergeHangFiles();
        removeOldReportFolder(reportFolderMaxAge);
    });
}

QString CrashWorker::checkLaunchNow(const RunMarker& marker) {
    const QString& dir = host_.folder;
    const double now = host_.now();
    // What crashed since the last launch becomes a report the scan can read.
    crashConversion::convertFolder(crashFolder(), host_.bundleID, now);
    // Set before the hang records are merged later in the same job, as merging does nothing while
    // this is false.
    launched_ = true;
    const std::optional<double> boot = host_.bootTime ? host_.bootTime() : std::nullopt;

    LoadedLedger loaded = CrashLedger::load(dir);
    // Only a missing file makes the ledger fresh. One that exists but cannot be read does not, so
    // reports found then are not stored as answered.
    const bool fresh = loaded.state == CrashLedger::FileState::missing;
    CrashLedger& ledger = loaded.ledger;
    const int pruned = ledger.prune(now);
    // Has to be read before marker.save below, which would replace it.
    const std::optional<RunMarker> previous = RunMarker::load(dir);
    // A copy that still runs keeps its marker: this run's would hide that
    // run's end, and this run's quit would remove the marker of both.
    const bool previousRuns = previous && isOurProcessRunning(previous->pid, previous->launched, host_.processes);
    if (!previousRuns) {
        marker.save(dir);
        ownMarker_ = marker;
    }
    // On a fresh ledger the reports found are stored answered: no banner for
    // crashes from before crash reports were on.
    const int added = CrashLedger::scanReports(crashFolder(), ledger, now, fresh, host_.bundleID);

    QString lastEnd;
    // Quitting removes the marker, so its absence after an earlier launch means a clean end. The
    // cases go from certain to inferred: a live process and a restart of the machine are ruled out
    // before a record is made from the marker.
    if (!previous) {
        lastEnd = fresh ? QStringLiteral("first") : QStringLiteral("clean");
    } else if (previousRuns) {
        lastEnd = QStringLiteral("running");
    } else if (boot && *boot > previous->launched) {
        lastEnd = QStringLiteral("restart");
    } else {
        const QStringList tail = journalTail(host_.journalPath, previous->launched, marker.launched, 20);
        // The scan above has already brought in the crash reports, so the marker comes last as the
        // weakest source. No change to the ledger means the end counts as a crash; a change means
        // it was known from the marker alone.
        const bool changed = ledger.add(CrashSummary::fromMarker(*previous, tail));
        lastEnd = changed ? QStringLiteral("noReport") : QStringLiteral("crash");
    }
    // One save covers the pruning, the scan and the marker's record.
    ledger.save(dir);

    if (host_.journal) {
        host_.journal(QStringLiteral("app.launch"), {{QStringLiteral("version"), marker.version},
                                                     {QStringLiteral("build"), marker.build},
                                                     {QStringLiteral("os"), marker.os}});
        host_.journal(QStringLiteral("diag.launch"), {{QStringLiteral("lastEnd"), lastEnd},
                                                      {QStringLiteral("kept"), int(ledger.reports.size())},
                                                      {QStringLiteral("new"), added},
                                                      {QStringLiteral("pruned"), pruned}});
    }
    return lastEnd;
}

void CrashWorker::publishLedger(std::optional<QString> lastEnd, bool forgotten) {
    if (!publish_) return;
    Published p;
    // Read back from disk, so the list shows what the file holds even if the last save failed.
    p.reports = CrashLedger::load(host_.folder).ledger.reports;
    p.lastEnd = std::move(lastEnd);
    p.forgotten = forgotten;
    publish_(std::move(p));
}

void CrashWorker::rescan() {
    post([this] {
        const double now = host_.now();
        crashConversion::convertFolder(crashFolder(), host_.bundleID, now);
        LoadedLedger loaded = CrashLedger::load(host_.folder);
        // Passing false stores these reports as unanswered, unlike the first scan on a fresh
        // ledger.
        const int added = CrashLedger::scanReports(crashFolder(), loaded.ledger, now, false, host_.bundleID);
        if (added == 0) return;
        loaded.ledger.save(host_.folder);
        if (publish_) publish_(Published{loaded.ledger.reports, std::nullopt, false});
    });
}

void CrashWorker::mergeMetricKit(QList<CrashSummary> records) {
    if (records.isEmpty()) return;
    post([this, records = std::move(records)] { mergeNow(records); });
}

void CrashWorker::mergeNow(const QList<CrashSummary>& records) {
    // Before the launch check the folder is not ours yet: dropped.
    if (!launched_ || records.isEmpty()) return;
    LoadedLedger loaded = CrashLedger::load(host_.folder);
    const QList<CrashSummary> taken = loaded.ledger.addAll(records, host_.now());
    for (const CrashSummary& s : taken)
        if (host_.journal)
            host_.journal(QStringLiteral("diag.metricKit"),
                          {{QStringLiteral("kind"), toText(s.kind)}, {QStringLiteral("frames"), int(s.frames.size())}});
    if (taken.isEmpty()) return;
    loaded.ledger.save(host_.folder);
    if (publish_) publish_(Published{loaded.ledger.reports, std::nullopt, false});
}

void CrashWorker::mergeHangFiles() {
    auto job = [this] {
        // Returning before the files are taken leaves them in the folder for the launch check to
        // merge.
        if (!launched_) return;
        const HangInbox::Batch batch = HangInbox::take(crashFolder(), host_.now());
        // Merging comes before discarding, so if the program stops in between, the files are still
        // there for the next launch.
        mergeNow(batch.summaries);
        // Merged or refused (known, forgotten), each record has been read.
        HangInbox::discard(crashFolder(), batch.files);
    };
    // Already on the worker, the job runs at once and is finished before the caller's next step;
    // from another thread it joins the queue.
    if (queue_->isCurrent())
        job();
    else
        post(job);
}

void CrashWorker::removeOldReportFolder(double maxAge) {
    auto job = [this, maxAge] {
        const QString path = host_.folder + u'/' + reportFolderName;
        const QFileInfo info(path);
        if (!info.isDir() || info.isSymLink()) return;
        const QDateTime modified = info.lastModified();
        if (!modified.isValid()) return;
        // A folder exactly maxAge old stays, and so does one dated in the future, whose age is
        // negative.
        if (host_.now() - double(modified.toSecsSinceEpoch()) > maxAge) QDir(path).removeRecursively();
    };
    if (queue_->isCurrent())
        job();
    else
        post(job);
}

void CrashWorker::removeOwnMarker() {
    // Only the marker this run wrote: another copy's stays.
    if (!ownMarker_) return;
    // Read again because the file may by now hold another copy's marker.
    const std::optional<RunMarker> there = RunMarker::load(host_.folder);
    // The file keeps the launch in whole seconds.
    if (there && there->pid == ownMarker_->pid && std::abs(there->launched - ownMarker_->launched) < 1)
        RunMarker::remove(host_.folder);
}

void CrashWorker::removeMarker() {
    post([this] { removeOwnMarker(); });
}

void CrashWorker::markCleanExit() {
    // A job that waited for its own queue would be waiting for itself, so on the worker the marker
    // is removed directly.
    if (queue_->isCurrent()) {
        removeOwnMarker();
        return;
    }
    queue_->sync([this] { removeOwnMarker(); });
}

void CrashWorker::markAnswered(QSet<QString> ids) {
    if (ids.isEmpty()) return;
    post([this, ids = std::move(ids)] { CrashLedger::markAnswered(ids, host_.folder); });
}

void CrashWorker::deleteAll() {
    post([this] {
        const QString reportFolder = host_.folder + u'/' + reportFolderName;
        // A link is removed itself, never what it points at.
        if (QFileInfo(reportFolder).isSymLink())
            QFile::remove(reportFolder);
        else
            QDir(reportFolder).removeRecursively();
        const int forgotten = CrashLedger::forgetAll(host_.folder);
        if (host_.journal) host_.journal(QStringLiteral("diag.deleted"), {{QStringLiteral("reports"), forgotten}});
        // Published even when there was nothing to forget, so the receiver always gets an answer
        // to the deletion.
        publishLedger(std::nullopt, true);
    });
}

}  // namespace sonark
