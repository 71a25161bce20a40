/*
 * Keeps one app model running inside a command: open() runs start-up, settle() and runJobs() wait
 * for its tasks and jobs, and change() puts a command's own work between two runs of the queue.
 * These waits go through runUntil, which turns the event loop and watches for a stop signal; it
 * hands back nothing when its condition came true, else the exit code to leave with. The model's
 * change signals drive both the notices and the progress line, which share standard error, so the
 * line is wiped before a notice is printed.
 */
#include "tool/Host.h"

#include "platform/StopSignals.h"
#include "platform/TestHooks.h"

#include "foundation/AppPaths.h"
#include "foundation/Journal.h"
#include "foundation/MacPaths.h"
#include "foundation/Wording.h"
#include "index/SQLiteDB.h"
#include "model/IndexUse.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace sonark::tool {

namespace {

QCoro::Task<void> reloadModel(TaskGuard guard, AppModel* model) {
    QCoro::Task<void> reloading = model->reload();
    co_await guard(std::move(reloading));
}

QCoro::Task<void> startModel(TaskGuard guard, AppModel* model, bool* started) {
    QCoro::Task<void> starting = model->start();
    co_await guard(std::move(starting));
    *started = true;
}

// The texts of the notices printed in this run (main thread only).
QSet<QString>& printedNotices() {
    // One set for the whole process, not one per Host, so the static printedNotice can still
    // answer after a host is gone.
    static QSet<QString> texts;
    return texts;
}

}  // namespace

Host::Host(QTextStream& out, QTextStream& err, AppServices services, bool holdRunner) : out_(out), err_(err) {
    // The signals are blocked before the model is made, because threads inherit the mask of the
    // thread that starts them. A thread left with them unblocked could receive one, and its
    // default action would end the process at once.
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Non-blocking, so that the read loop in signalled() ends when no signal is left instead of
    // hanging the main thread.
    signalFd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd_ >= 0) {
        notifier_ = new QSocketNotifier(signalFd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { signalled(); });
    }

    // A lock that cannot be taken is journaled by the model and said here.
    AppServices::JournalFn journal = services.journal;
    // The wrapper has to be in place before the services go to the model below. It holds a copy of
    // the function it replaces and falls back to the program's journal when that one is empty.
    services.journal = [this, journal](const QString& event, const QVariantMap& fields) {
        if (journal)
            journal(event, fields);
        else
            sonark::journal(event, fields);
        if (event == u"app.lockFailed")
            err_ << "warning: the data folder's lock could not be taken (errno " << fields.value(QStringLiteral("errno")).toInt()
                 << "); going on without it\n";
    };
    model_ = std::make_unique<AppModel>(services);
    model_->runnerHeld = holdRunner;
    // Only releases refresh reads tags and decodes the catalog for probes.
    model_->tagsAndProbesAtStart = false;
    // The naming upgrade of a load is announced as the window announces it.
    model_->watchNamingUpgrade();
    connect(model_.get(), &AppModel::changed, this, [this](AppField field) {
        if (field == AppField::notice) printNotice();
        if (field == AppField::openingLine && model_->openingLine()) {
            err_ << "notice: " << *model_->openingLine() << "\n";
            err_.flush();
        }
    });
}

Host::~Host() {
    // The command's last link traffic is stored before the process ends.
    model_->exitSteps();
    // Reset by hand because the members declared after model_, such as the pacer, would otherwise
    // be destroyed before it, while the model's journal wrapper and change handlers still refer to
    // this host.
    model_.reset();
    if (signalFd_ >= 0) ::close(signalFd_);
}

void Host::printNotice() {
    const std::optional<Notice>& notice = model_->notice();
    if (!notice) return;
    // Wipes a progress line still standing on the terminal; the notice would otherwise be written
    // on its end.
    drawProgress({});
    // Each notice overwrites the flag, so a problem followed by a plain notice no longer counts. A
    // notice that is merely cleared returned above and leaves the flag as it was.
    lastWasProblem_ = notice->isProblem;
    err_ << (notice->isProblem ? "problem: " : "notice: ") << notice->text << "\n";
    err_.flush();
    printedNotices().insert(notice->text);
}

bool Host::printedNotice(const QString& text) { return printedNotices().contains(text); }

// refusedWrite_ is not reset by later notices, so a refused write keeps the exit code at `failed`
// even when the last notice was a plain one. Any value but 0 counts, negative ones too.
int Host::noticeCode() const { return lastWasProblem_ || refusedWrite_ ? failed : done; }

void Host::signalled() {
    signalfd_siginfo info{};
    // Reads until nothing is pending. If SIGINT and SIGTERM are both waiting, the first turn
    // starts the orderly stop and the second takes the immediate exit.
    while (::read(signalFd_, &info, sizeof info) == ssize_t(sizeof info)) {
        const int signo = int(info.ssi_signo);
        if (stopSignal_) {
            // Asked twice: no waiting for the job. The reads in hand must not
            // count as attempts.
            model_->giveBackAttempts();
            model_->exitSteps();
            out_.flush();
            err_.flush();
            journalFlush();
            // _Exit runs no destructors and flushes no streams, hence the explicit steps before
            // it. The code for SIGINT, signal 2, is 130.
            std::_Exit(128 + signo);
        }
        stopSignal_ = signo;
        // Taken before the stop is asked for, so it tells what was under way at that moment;
        // runUntil reports from it once the runner has ended.
        stoppedWork_ = model_->workUnderWay();
        model_->stopKeepingResume();
    }
}

std::optional<int> Host::runUntil(const std::function<bool()>& finished) {
    // While the model runs, its tasks must keep the main thread free: in a
    // test build any index statement there stops the tool, naming the
    // statement (SONARK_TEST_MAIN_THREAD=0 turns that off). The command's own
    // printing between waits reads as it likes.
    const bool checked = SQLiteDB::checksMainThread();
    // Only ever adds the check: one that was already on stays on, and the scope guard puts the
    // earlier state back on each way out.
    SQLiteDB::checkMainThread(checked || (testHooksBuilt() && testVariable("SONARK_TEST_MAIN_THREAD") != "0"));
    const auto restore = qScopeGuard([checked] { SQLiteDB::checkMainThread(checked); });
    // Waiting sleeps in the event loop until an event comes; the tick only
    // bounds how late a condition changed without an event is seen.
    QTimer tick;
    tick.start(250);
    while (true) {
        // Looked at before `finished`, so a stop wins when both hold. While a job is still ending,
        // the loop goes on turning. The signal is never forgotten, so a later wait also returns
        // its code as soon as no job runs.
        if (stopSignal_ && !model_->runner()) {
            drawProgress({});
            if (stoppedWork_ && stoppedWork_->kind == WorkUnderWay::Kind::tracks && stoppedWork_->count.value_or(0) > 0) {
                out_ << "Stopped. " << Wording::counted(*stoppedWork_->count, QStringLiteral("track")) << " left for next time.\n";
                out_.flush();
                // Dropped once said, so a further wait after the same signal does not print the
                // line again.
                stoppedWork_.reset();
            }
            return 128 + *stopSignal_;
        }
        if (finished()) return std::nullopt;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    }
}

int Host::open() {
    // A data folder that is a file (or lies under one) cannot hold a library:
    // said in one line before start-up tries to lock and open it.
    for (QFileInfo folder(MacPaths::base()); !folder.isRoot(); folder = QFileInfo(folder.absolutePath())) {
        // Climbs to the nearest path that exists. For "/a/f/lib" where "/a/f" is a file, "lib"
        // does not exist, so the next turn finds "f" and the message names it as the obstacle.
        if (!folder.exists()) continue;
        if (folder.isDir()) break;
        const QString file = folder.absoluteFilePath();
        err_ << "sonark-tool: the data folder " << MacPaths::base()
             << (file == QFileInfo(MacPaths::base()).absoluteFilePath() ? QStringLiteral(" is") : " cannot be made: " + file + " is")
             << " a file, not a folder; name another with -dataDir\n";
        err_.flush();
        return cannotOpen;
    }
    sayScratchFolder(err_);
    bool started = false;
    spawnMain(model_.get(), [this, &started](TaskGuard guard) { return startModel(std::move(guard), model_.get(), &started); });
    // The start-up task sets the flag after start() has been awaited, and only then is the load
    // problem below worth reading.
    if (const std::optional<int> stopped = runUntil([&] { return started; })) return *stopped;
    if (const std::optional<LoadProblem>& problem = model_->loadProblem()) {
        err_ << "problem: " << problem->title << ". " << problem->line << "\n";
        if (const auto title = problem->restoreTitle()) err_ << "restore: sonark-tool restore (" << *title << ")\n";
        err_.flush();
        return std::holds_alternative<LoadProblem::AlreadyOpen>(problem->kind) ? alreadyOpen : cannotOpen;
    }
    return model_->index() ? done : cannotOpen;
}

// The three tasks are looked up again on each turn, so one the model sets during the wait is
// waited for as well. A task that was never set counts as done.
std::optional<int> Host::settle() {
    return runUntil([this] {
        const auto done = [](const std::optional<TaskHandle>& task) { return !task || task->isFinished(); };
        return done(model_->rewalkTask) && done(model_->resumeImportTask) && done(model_->quickKeysTask);
    });
}

std::optional<int> Host::runJobs() {
    model_->runnerHeld = false;
    model_->startRunner();
    // Both conditions are needed: between two jobs there may be no runner while the queue still
    // holds work.
    const std::optional<int> stopped = runUntil([this] { return !model_->runner() && model_->jobs().isEmpty(); });
    drawProgress({});
    // A scan that could not store what it read, or what its listing found,
    // has said so; a later notice (its finds) must not make the command pass
    // for done.
    if (const std::optional<ScanSummary>& scan = model_->lastScan(); model_->scansSinceLaunch() > 0 && scan && scan->writeFailed > 0)
        refusedWrite_ = scan->writeError ? scan->writeError->resultCode() : -1;
    // Both checks ask for a scan since launch, so a summary left from an earlier run does not fail
    // this command. A refused walk store replaces the scan's code; a scan that counted failed
    // writes without an error is marked with -1, which still reads as a failure.
    if (model_->scansSinceLaunch() > 0 && model_->refusedWalkStore) refusedWrite_ = *model_->refusedWalkStore;
    return stopped;
}

std::optional<int> Host::waitFor(const TaskHandle& task) {
    return runUntil([&task] { return task.isFinished(); });
}

// The first runJobs empties the queue so that the operation starts after the earlier work; the
// second runs what the operation and its reload queued. A stop during any of the waits returns at
// once, and before the operation it means the operation is not begun.
int Host::change(const std::function<std::optional<TaskHandle>()>& operation) {
    showProgress();
    if (const std::optional<int> stopped = runJobs()) return *stopped;
    const std::optional<TaskHandle> follow = operation();
    if (follow)
        if (const std::optional<int> stopped = waitFor(*follow)) return *stopped;
    if (const std::optional<int> stopped = runJobs()) return *stopped;
    return noticeCode();
}

TaskHandle Host::reloading() {
    return spawnMain(model_.get(), [model = model_.get()](TaskGuard guard) { return reloadModel(std::move(guard), model); });
}

void Host::showProgress() {
    // A second call must not connect the handler again, or each change would be drawn twice.
    if (pacer_) return;
    const bool terminal = isatty(STDERR_FILENO) == 1;
    winsize size{};
    // Width 0 means unknown or no terminal, and the pacer then leaves lines uncut.
    const int width = terminal && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? int(size.ws_col) : 0;
    pacer_.emplace(terminal, width);
    clock_.start();
    connect(model_.get(), &AppModel::changed, this, [this](AppField field) {
        if (field == AppField::scanProgress) {
            const ScanProgress& p = model_->scanState().progress();
            // A change of phase is drawn at once, past the pacer's waiting time.
            const bool news = scanPhase_ != p.phase;
            scanPhase_ = p.phase;
            const std::optional<ProgressFigures> figures = scanFigures(p);
            drawProgress(figures ? progressText(*figures) : QString(), news);
        } else if (field == AppField::importProgress) {
            const std::optional<CatalogImporter::Progress>& p = model_->importProgress();
            // Forgetting the start when the import ends lets the next one measure its rate from
            // its own beginning.
            if (!p) importStart_.reset();
            drawProgress(p ? progressText(importFigures(*p, secondsSince(importStart_))) : QString());
        } else if (field == AppField::rematchProgress) {
            const std::optional<std::pair<qint64, qint64>>& p = model_->rematchProgress();
            if (!p) rematchStart_.reset();
            drawProgress(p ? progressText(rematchFigures(p->first, p->second, secondsSince(rematchStart_))) : QString());
        }
    });
}

double Host::secondsSince(std::optional<double>& start) const {
    const double now = double(clock_.elapsed()) / 1000;
    // The first call sets the start and so returns 0. With a first call at 12.0 s, one at 15.5 s
    // returns 3.5.
    if (!start) start = now;
    return now - *start;
}

void Host::drawProgress(const QString& line, bool news) {
    // Without showProgress() there is no pacer and this does nothing, so callers need not check
    // whether progress is shown.
    if (!pacer_) return;
    const QString text = line.isEmpty() ? pacer_->clear() : pacer_->show(line, double(clock_.elapsed()) / 1000, news);
    if (text.isEmpty()) return;
    err_ << text;
    err_.flush();
}

void Host::defaultSignals() {
    const sigset_t set = stopSignals();
    // A stop signal that is already pending is delivered here and ends the program by its default
    // action.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void sayScratchFolder(QTextStream& err) {
    if (AppPaths::resolved().origin != AppPaths::Resolution::Origin::tool) return;
    err << "sonark-tool: no -dataDir or SONARK_HOME given, so this run keeps its library in the scratch folder "
        << MacPaths::base() << ", which the next run does not use. To keep a library, give the same folder each "
        << "time: sonark-tool -dataDir FOLDER COMMAND, or export SONARK_HOME=FOLDER.\n";
    err.flush();
}

int withLibrary(QTextStream& out, QTextStream& err, const std::function<int(Index& index)>& body) {
    Host host(out, err);
    // Any code but 0 leaves here, and open() returns 0 only with an index, so the dereference
    // below holds. The runner stays held throughout; the signals go back to their default only
    // after the last wait on the event loop.
    if (const int code = host.open()) return code;
    if (const std::optional<int> stopped = host.settle()) return *stopped;
    Host::defaultSignals();
    return body(*host.model().index());
}

}  // namespace sonark::tool
