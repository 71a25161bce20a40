/*
 * Decides at launch whether crash reports run in this process, then sets up the worker, the crash
 * capture and the run marker, and keeps the main thread's list of reports. The worker's results
 * come back through postToMain into publish(), which holds back lists made stale by a pending
 * deletion. Answers and deletions change the list here first and are then passed to the worker.
 * start() has to come before armHangWatchdog(), and a refused start leaves both worker and folder
 * empty, so later calls reach no file.
 */
#include "model/diagnostics/CrashReports.h"

#include "diagnostics/AppIdentity.h"
#include "diagnostics/RunEnd.h"
#include "diagnostics/UsageGate.h"
#include "foundation/BuildIdentity.h"
#include "foundation/Journal.h"
#include "foundation/MacPaths.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/MainCalls.h"
#include "model/FieldWrites.h"
#include "model/Scheduler.h"
#include "model/diagnostics/Analytics.h"
#include "platform/CrashCapture.h"
#include "platform/HangWatchdog.h"
#include "platform/TestHooks.h"

#include <QPointer>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

namespace sonark {

namespace crashreports {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitizerBuild = true;
#else
constexpr bool sanitizerBuild = false;
#endif
#else
constexpr bool sanitizerBuild = false;
#endif

// Other kinds stay in the list but never wait for an answer, so pending() and notNow() pass over
// them.
bool endsUnanswered(const CrashSummary& s) {
    return !s.answered && (s.kind == CrashSummary::Kind::crash || s.kind == CrashSummary::Kind::unexpectedExit);
}

// Both objects are held weakly, so the 30 second wait keeps neither alive. With the scheduler
// already gone the wait is skipped and the rescan comes at once.
QCoro::Task<void> rescanLater(std::weak_ptr<Scheduler> scheduler, std::stop_token stop,
                              std::weak_ptr<CrashWorker> worker) {
    if (std::shared_ptr<Scheduler> held = scheduler.lock()) {
        Scheduler::Sleep sleeping = held->sleep(CrashReports::rescanDelay, stop);
        // Dropped before the await; otherwise the coroutine's frame would own the scheduler for
        // the whole wait.
        held.reset();
        co_await std::move(sleeping);
    }
    // Cut short or not, the folder is looked at once more.
    if (std::shared_ptr<CrashWorker> w = worker.lock()) w->rescan();
}

}  // namespace crashreports

CrashReports::Environment CrashReports::Environment::current() {
    Environment e;
    const AppPaths::Context& context = AppPaths::currentContext();
    const AppPaths::Resolution& resolution = AppPaths::resolved();
    e.testsMode = resolution.origin == AppPaths::Resolution::Origin::tests || context.mode == AppPaths::Mode::tests;
    // Only the presence of the variable counts: set to "0" it opts out as well.
    e.optedOut = context.environment.contains(optOutVariable);
    e.tourRuns = usage::screenshotTourFolder(context).has_value();
    e.release = AppPaths::isRelease(context);
    e.mode = context.mode;
    e.dataFolder = resolution.url;
    e.journalPath = e.dataFolder + QStringLiteral("/journal.log");
    e.overlapsRealStore = [context](const QString& folder) { return AppPaths::overlapsRealStore(folder, context); };
    // A sanitizer catches the fatal signals itself; the tests of the capture
    // turn the sanitizer's handlers off and the capture on.
    e.captureCrashes = !crashreports::sanitizerBuild || !testVariable("SONARK_TEST_CAPTURE_CRASHES").empty();
    e.pid = ::getpid();
    e.host.processes = ProcessTable::system();
    e.host.bootTime = [] { return bootTime(); };
    // Must be set before the launch time is read below: value_or evaluates its argument even when
    // the process table knows the start time.
    e.host.now = [] { return Clock::shared()->wall(); };
    e.host.journal = [](const QString& event, const QVariantMap& fields) { journal(event, fields); };
    // The run's launch is when the process started: the running check of the
    // next launch compares the two.
    e.launched = e.host.processes.startTime(e.pid).value_or(e.host.now());
    e.version = appVersion();
    e.build = appBuild();
    e.os = systemText();
    e.standardError = [](const QString& line) {
        const QByteArray bytes = line.toLocal8Bit();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    };
    return e;
}

CrashReports::CrashReports(std::shared_ptr<Scheduler> scheduler,
                           std::function<void(const QString&, const QVariantMap&)> journal, QObject* parent)
    : QObject(parent), scheduler_(std::move(scheduler)), journal_(std::move(journal)) {}

CrashReports::~CrashReports() {
    rescan_.cancel();
    termWorker_ = nullptr;
    if (watchdog_) watchdog_->stop();
}

void CrashReports::start(Environment environment) {
    if (started_) return;
    if (environment.testsMode || environment.optedOut || environment.tourRuns) return;
    // Set before the folder check, so a refusal is final for this run: started() is true while
    // folder() stays empty. The three cases above leave it false.
    started_ = true;
    environment_ = std::move(environment);
    Environment& e = environment_;
    const QString diagnostics = e.dataFolder + QStringLiteral("/Diagnostics");
    if (!e.release && e.overlapsRealStore && e.overlapsRealStore(diagnostics)) {
        const AppPaths::Refused refused(diagnostics, e.mode);
        if (e.standardError) e.standardError(refusalPrefix + QString::fromStdString(refused.userText()) + u'\n');
        return;
    }
    dir_ = diagnostics;

    CrashWorker::Host host = e.host;
    host.folder = dir_;
    host.journalPath = e.journalPath;
    host.bundleID = BuildIdentity::bundleID();
    // The QPointer is tested only after the hop to the main thread, where this object lives, so a
    // result that arrives after its end is dropped.
    worker_ = std::make_shared<CrashWorker>(host, [self = QPointer<CrashReports>(this)](CrashWorker::Published p) {
        postToMain([self, p = std::move(p)]() mutable {
            if (self) self->publish(std::move(p));
        });
    });
    // onTermSignal() runs on another thread and reads this atomic, never worker_ itself.
    termWorker_ = worker_.get();

    // The capture is armed before the launch check is posted: once the check
    // has journaled this run's launch, a crash of the run leaves a report
    // (arming reads the program's build id and loaded images, which can take
    // longer than the worker's check).
    if (e.captureCrashes) {
        // Carries the same pid, launch time, version, build and system as the marker below, so a
        // report and the marker name the same run.
        CrashCapture::Header header;
        header.pid = e.pid;
        header.launched = e.launched;
        header.version = e.version;
        header.build = e.build;
        header.system = e.os;
        header.mode = AppPaths::toText(e.mode);
        CrashCapture::install(worker_->crashFolder(), header);
    }

    const RunMarker marker{e.pid, e.launched, e.version, e.build, e.os};
    worker_->checkLaunch(marker);
}

void CrashReports::armHangWatchdog() {
    if (!worker_ || watchdog_ || !environment_.captureCrashes) return;
    HangWatchdog::Facts facts{environment_.version, environment_.build, environment_.os, environment_.pid};
    auto watchdog = std::make_unique<HangWatchdog>(worker_->crashFolder(), facts);
    // Only a watchdog that started is kept. After a failure watchdog_ stays null, no beat timer
    // runs, and a later call tries again.
    if (!watchdog->start()) return;
    watchdog_ = std::move(watchdog);
    beat_ = new QTimer(this);
    beat_->setInterval(int(HangWatchdog::beatInterval * 1000));
    // Without this the first gap would be measured from 0 and look like a hang.
    lastBeat_ = Clock::shared()->awake();
    connect(beat_, &QTimer::timeout, this, [this] {
        watchdog_->beat();
        // Beats at 10.0 and 13.5 leave a gap of 3.5 seconds, so the merge is set for one second
        // later; a gap of exactly 2.0 does not count.
        const double now = Clock::shared()->awake();
        // A long gap between beats was a hang: once the watchdog has written
        // its record's end, it joins the ledger.
        if (now - lastBeat_ > 2.0) QTimer::singleShot(1000, this, [this] { hangMayHaveEnded(); });
        lastBeat_ = now;
    });
    beat_->start();
}

void CrashReports::hangMayHaveEnded() {
    if (worker_) worker_->mergeHangFiles();
}

void CrashReports::onTermSignal() {
    if (CrashWorker* w = termWorker_.load()) w->removeMarker();
}

void CrashReports::markCleanExit() {
    if (!worker_ || dir_.isEmpty()) return;
    worker_->markCleanExit();
}

QList<CrashSummary> CrashReports::pending() const {
    QList<CrashSummary> out;
    for (const CrashSummary& s : reports())
        if (crashreports::endsUnanswered(s)) out.append(s);
    return out;
}

void CrashReports::notNow() {
    QSet<QString> ids;
    for (const CrashSummary& s : pending()) ids.insert(s.id);
    // Journaled even with a count of 0; markAnswered() then returns on the empty set.
    if (journal_) journal_(QStringLiteral("diag.notNow"), {{QStringLiteral("reports"), int(ids.size())}});
    markAnswered(ids);
}

void CrashReports::markAnswered(const QSet<QString>& ids) {
    if (ids.isEmpty()) return;
    QList<CrashSummary> list = reports();
    for (CrashSummary& s : list)
        if (ids.contains(s.id)) s.answered = true;
    FieldWrites::set(reports, std::move(list));
    if (worker_ && !dir_.isEmpty()) worker_->markAnswered(ids);
}

void CrashReports::deleteAll() {
    FieldWrites::set(reports, QList<CrashSummary>{});
    if (!worker_ || dir_.isEmpty()) return;
    // Raised only when a worker will answer. Raised without one, it would never fall again and
    // publish() would hold back every later ordinary list.
    ++forgetsPending_;
    worker_->deleteAll();
}

void CrashReports::publish(CrashWorker::Published published) {
    // After two deletions the count is 2. An ordinary result is now stale and its list is held
    // back; the first forgotten result lowers the count to 1 and its list is taken, and ordinary
    // lists pass again once the second has brought it to 0.
    if (published.forgotten) forgetsPending_ = std::max(0, forgetsPending_ - 1);
    const bool stale = !published.forgotten && forgetsPending_ > 0;
    if (!stale) FieldWrites::set(reports, published.reports);
    // Taken from a stale result too; a result without a value leaves the earlier one standing.
    if (published.lastEnd) FieldWrites::set(lastEnd, published.lastEnd);
    if (analytics_) analytics_->noteCrashes(published.reports, analytics_->now());
    if (published.lastEnd == QStringLiteral("noReport") && worker_ && !rescanStarted_) {
        // Set before the spawn, so the rescan's own result, which may say "noReport" again, starts
        // no second one.
        rescanStarted_ = true;
        rescan_ = spawnMain(this, [scheduler = std::weak_ptr<Scheduler>(scheduler_),
                                   worker = std::weak_ptr<CrashWorker>(worker_)](TaskGuard guard) {
            return crashreports::rescanLater(scheduler, guard.stop(), worker);
        });
    }
}

}  // namespace sonark
