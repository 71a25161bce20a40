#pragma once

// The crash and hang reports of the last 30 days as the screens see them, and
// how the previous run ended. Lives on the main thread; every file of it
// ("running.json", "reports.json", "Diagnostics/Crashes") is read and written
// by its worker (diagnostics/CrashWorker), whose results arrive here as
// publishes. At launch start() checks the previous run and writes this run's
// marker; at quit markCleanExit() removes the marker, so a marker found at the
// next launch tells of a run that ended without quitting.

#include "diagnostics/CrashSummary.h"
#include "diagnostics/CrashWorker.h"
#include "foundation/AppPaths.h"
#include "model/Observed.h"
#include "model/Runtime.h"

#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace sonark {

class Analytics;
class HangWatchdog;
class Scheduler;

enum class CrashReportsField { reports, lastEnd };

class CrashReports final : public QObject, public ObservedHost<CrashReportsField> {
    Q_OBJECT
public:
    using Field = CrashReportsField;

    // The wait before the crash folder is scanned again after a run that
    // ended without a report: the system may write it after this launch.
    static constexpr double rescanDelay = 30;
    // Keeps crash reports off when set (test fixtures that start the window).
    static inline const QString optOutVariable = QStringLiteral("SONARK_NO_CRASH_REPORTS");
    static inline const QString refusalPrefix = QStringLiteral("Sonark: crash reports off: ");

    // What start() decides with.
    struct Environment {
        bool testsMode = false;   // the data folder was chosen for a test run
        bool optedOut = false;    // SONARK_NO_CRASH_REPORTS is set
        bool tourRuns = false;    // the screenshot tour runs in this process
        bool release = false;     // the release program
        AppPaths::Mode mode = AppPaths::Mode::app;
        QString dataFolder;
        QString journalPath;
        // The Diagnostics folder lies in, holds or is the label's real store.
        std::function<bool(const QString& folder)> overlapsRealStore;
        // Crash capture and hang watchdog (never in sanitizer builds, which
        // catch signals themselves).
        bool captureCrashes = true;
        // This run's launch time (seconds since 1970) and what names it.
        double launched = 0;
        qint64 pid = 0;
        QString version, build, os;
        // The worker's clock, boot time, process table and journal;
        // folder, journal path and bundle identifier are filled in by start().
        CrashWorker::Host host;
        // Where the refusal line goes.
        std::function<void(const QString& line)> standardError;

        // This process's.
        static Environment current();
    };

    CrashReports(std::shared_ptr<Scheduler> scheduler,
                 std::function<void(const QString& event, const QVariantMap& fields)> journal,
                 QObject* parent = nullptr);
    ~CrashReports() override;

    // The reports as last published, newest first.
    Observed<QList<CrashSummary>, Field> reports{this, Field::reports};
    // "first", "clean", "running", "restart", "noReport" or "crash"; none
    // until the launch check has published, and always when off.
    Observed<std::optional<QString>, Field> lastEnd{this, Field::lastEnd};

    // Where the counts of crashes go (may stay unset).
    void setAnalytics(Analytics* analytics) { analytics_ = analytics; }

    // The start-up check, once per run.
    void start(Environment environment);
    bool started() const { return started_; }
    // The Diagnostics folder while crash reports are on; empty otherwise.
    const QString& folder() const { return dir_; }

    // The main window shows: the hang watchdog starts watching this thread.
    void armHangWatchdog();

    // SIGTERM, on the signal's thread: the marker goes at once.
    void onTermSignal();
    // The quit path's last step: returns once the marker is gone (after
    // everything queued before it).
    void markCleanExit();

    // The crashes and unclean ends the user has not answered, in list order.
    QList<CrashSummary> pending() const;
    // The banner's "not now": every pending report counts as answered.
    void notNow();
    void markAnswered(const QSet<QString>& ids);
    // Empties the list at once and forgets every report for good.
    void deleteAll();

    // A worker's result, on the main thread.
    void publish(CrashWorker::Published published);

    // Tests: the worker (none until start() turned crash reports on).
    CrashWorker* worker() const { return worker_.get(); }
    bool rescanWaiting() const { return !rescan_.isFinished(); }

signals:
    void changed(sonark::CrashReportsField field);

private:
    void fieldChanged(Field field) override { emit changed(field); }
    void hangMayHaveEnded();

    std::shared_ptr<Scheduler> scheduler_;
    std::function<void(const QString&, const QVariantMap&)> journal_;
    Analytics* analytics_ = nullptr;
    Environment environment_;
    bool started_ = false;
    QString dir_;
    std::shared_ptr<CrashWorker> worker_;
    // Read by the SIGTERM thread.
    std::atomic<CrashWorker*> termWorker_{nullptr};
    // Forgettings asked and not yet published: publishes made before them
    // would bring the forgotten list back for a moment.
    int forgetsPending_ = 0;
    bool rescanStarted_ = false;
    TaskHandle rescan_;
    std::unique_ptr<HangWatchdog> watchdog_;
    QTimer* beat_ = nullptr;
    double lastBeat_ = 0;
};

}  // namespace sonark
