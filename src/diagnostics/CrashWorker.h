#pragma once

// The one thread that reads and writes the run marker ("running.json"), the
// crash ledger ("reports.json") and the crash folder ("Diagnostics/Crashes":
// raw crash files, crash reports, hang records). Every operation is queued on
// it in call order, so the ledger is always loaded, changed and saved by one
// job at a time. Results go out through the publish callback, called on the
// worker's thread; the caller hands them to its own thread.
//
// File errors are ignored throughout: an unreadable ledger counts as empty,
// an unreadable marker as none, and a failed write changes nothing.

#include "diagnostics/CrashSummary.h"
#include "diagnostics/RunMarker.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace sonark {

class SerialQueue;

// What the running check asks of the machine's process table; the system's
// answers, or a test's.
struct ProcessTable {
    std::function<qint64()> ownPid;
    // The path of this program's executable.
    std::function<QString()> ownExecutable;
    // 0 when signal 0 reaches the process, else the errno of kill().
    std::function<int(qint64 pid)> signalZero;
    // The executable a process runs; none when it cannot be read.
    std::function<std::optional<QString>(qint64 pid)> executable;
    // When a process started, in seconds since 1970; none when unknown.
    std::function<std::optional<double>(qint64 pid)> startTime;

    // /proc and kill(2).
    static ProcessTable system();
};

// How far a process's start may lie from its marker's launch and still be
// the run that wrote the marker.
inline constexpr double runningStartSlack = 2.0;

// Whether the run that wrote a marker (process `pid`, launched at `launched`)
// is still alive: not for an id that is 0 or less, this process's own, or
// beyond 32 bits; a process that signal 0 reaches (EPERM counts as alive),
// runs our executable and started within 2 s of `launched`. A pid the system
// gave to another program since, or to a later run of ours, is not running.
bool isOurProcessRunning(qint64 pid, double launched, const ProcessTable& processes);

// The start time of a process from the text of its /proc/<pid>/stat, the
// clock ticks per second and the boot time; none when the text does not read.
std::optional<double> processStartFromStat(const QByteArray& stat, long ticksPerSecond, double bootTime);

class CrashWorker {
public:
    struct Host {
        QString folder;       // the Diagnostics folder
        QString journalPath;  // the journal file, for the tail of a run that ended unquit
        QString bundleID;
        std::function<double()> now;  // calendar time, seconds since 1970
        std::function<std::optional<double>()> bootTime;
        ProcessTable processes;
        std::function<void(const QString& event, const QVariantMap& fields)> journal;
    };

    // What one publish carries: the ledger's reports (newest first) and, from
    // the launch check only, how the previous run ended.
    struct Published {
        QList<CrashSummary> reports;
        std::optional<QString> lastEnd;
        // Made by deleteAll's forgetting (the list is then the emptied ledger).
        bool forgotten = false;
    };
    using Publish = std::function<void(Published)>;

    // The old "Sonark report" folder goes after a day.
    static constexpr double reportFolderMaxAge = 86'400;
    static inline const QString crashFolderName = QStringLiteral("Crashes");
    static inline const QString reportFolderName = QStringLiteral("Sonark report");

    CrashWorker(Host host, Publish publish);
    ~CrashWorker();
    CrashWorker(const CrashWorker&) = delete;
    CrashWorker& operator=(const CrashWorker&) = delete;

    const Host& host() const { return host_; }
    // The Diagnostics folder's "Crashes".
    QString crashFolder() const;

    // The launch check: raw crash files become reports, then the previous
    // marker is read and this run's written (not while the previous run's
    // process still runs), the crash folder scanned into
    // the ledger, the previous run's end decided, "app.launch" and
    // "diag.launch" journaled and the ledger published with that end. Then
    // the hang records left by earlier runs are merged and an old report
    // folder removed.
    void checkLaunch(RunMarker marker);
    // Scans the crash folder again (raw files converted first); saves and
    // publishes only when a report was added.
    void rescan();
    // Adds records of diagnostics to the ledger; journals "diag.metricKit"
    // for each one taken and, when any was, saves and publishes. Does nothing
    // before the launch check.
    void mergeMetricKit(QList<CrashSummary> records);
    // The hang records in the crash folder, merged as above and then removed.
    void mergeHangFiles();
    // Removes the Diagnostics folder's "Sonark report" when it was last
    // changed more than `maxAge` seconds ago.
    void removeOldReportFolder(double maxAge);

    // Queues the removal of this run's marker (SIGTERM: any thread). Only a
    // marker this run wrote goes: while another copy ran at launch, this run
    // wrote none, and that copy's stays.
    void removeMarker();
    // Removes the marker after everything queued before; returns when done.
    void markCleanExit();
    void markAnswered(QSet<QString> ids);
    // Removes the report folder, forgets every report, journals
    // "diag.deleted" and publishes the emptied list.
    void deleteAll();

    // Waits until everything queued so far has run (tests, the tool).
    void drain();

private:
    void post(std::function<void()> job);
    QString checkLaunchNow(const RunMarker& marker);
    void mergeNow(const QList<CrashSummary>& records);
    void publishLedger(std::optional<QString> lastEnd, bool forgotten = false);
    void removeOwnMarker();

    Host host_;
    Publish publish_;
    bool launched_ = false;  // worker thread only
    std::optional<RunMarker> ownMarker_;  // worker thread only
    std::unique_ptr<SerialQueue> queue_;
};

}  // namespace sonark
