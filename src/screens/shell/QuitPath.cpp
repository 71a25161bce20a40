/*
 * Brings the program to its end, whichever way the end was asked for. The user's quit may first
 * open a question, while a session end or stop signal skips it; both meet in endNow(), where
 * ended_ lets the exit steps run a single time. Closing the last window during work starts a
 * coroutine that looks at the model's runner at intervals and asks for a normal quit when it is
 * gone. The question is not waited for: its answer comes back later through the event loop.
 */
#include "screens/shell/QuitPath.h"

#include "foundation/SettingsStore.h"
#include "model/AppModel.h"
#include "platform/StopSignals.h"
#include "screens/kit/Messages.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace sonark {

namespace quitpath {

// The watch after the last window closed. A sleep cut short (a window shown)
// goes straight to the next look.
QCoro::Task<void> watchWork(TaskGuard guard, QPointer<QuitPath> path, QPointer<AppModel> model,
                            std::weak_ptr<Scheduler> scheduler, std::function<void()> quitAfterWork) {
    double wait = QuitPath::watchFirstLook;
    while (true) {
        std::shared_ptr<Scheduler> held = scheduler.lock();
        if (!held) co_return;
        auto sleeping = held->sleep(wait, guard.stop());
        // The strong reference is dropped before the wait, so a sleeping watch does not keep the
        // scheduler alive.
        held.reset();
        co_await std::move(sleeping);
        // Both objects may have been destroyed during the sleep, so they are tested before each
        // use that follows it.
        if (!path || !model) co_return;
        wait = QuitPath::watchEvery;
        if (model->runner()) {
            // Shown again: the user keeps the program; the watch ends.
            if (QuitPath::mainWindow() || guard.stop().stop_requested()) co_return;
            continue;
        }
        // Looks for a window once more, because one may have been opened during the last sleep,
        // after which the work ended.
        if (!QuitPath::mainWindow()) quitAfterWork();
        co_return;
    }
}

}  // namespace quitpath

QuitPath::QuitPath(AppModel& model, Hooks hooks, QObject* parent)
    : QObject(parent), model_(model), hooks_(std::move(hooks)) {}

QuitPath::~QuitPath() {
    watch_.cancel();
    if (signalFd_ >= 0) ::close(signalFd_);
}

QMessageBox* QuitPath::openQuestion() const { return question_; }

// Two passes, because Qt counts a minimised window as visible: a window on the screen is
// preferred, a minimised one is the fallback. Dialogs and popups have another window type and
// never match.
QWidget* QuitPath::mainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowType() == Qt::Window && !w->isMinimized()) return w;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowType() == Qt::Window) return w;
    return nullptr;
}

void QuitPath::quit() {
    if (ended_) return;
    // One question at a time: a second Ctrl+Q while it is up brings it forward.
    if (question_) {
        question_->raise();
        question_->activateWindow();
        return;
    }
    // Asked before the settings and the work are looked at, so an update quit goes through even
    // during a scan.
    if (hooks_.quitsToUpdate && hooks_.quitsToUpdate()) return endNow();
    if (!QuitGuard::shouldAsk(hooks_.facts, *model_.services().settings)) return endNow();
    const std::optional<QuitGuard::Question> asked = QuitGuard::question(model_.workUnderWay());
    if (!asked) return endNow();
    askFirst(*asked);
}

void QuitPath::quitUnasked() {
    if (question_) question_->deleteLater();
    endNow();
}

void QuitPath::addExitStep(std::function<void()> step) { exitSteps_.push_back(std::move(step)); }

void QuitPath::askFirst(const QuitGuard::Question& asked) {
    QWidget* window = mainWindow();
    // Over a window that already shows a modal sheet, the question goes over
    // the whole program instead of stacking a second sheet.
    QWidget* modal = QApplication::activeModalWidget();
    // False when there is no main window, or when the active modal widget is a separate window,
    // such as an open sheet. The box then gets no parent and blocks the whole application.
    const bool overWindow = window && !(modal && modal != window && modal->window() != window);
    QMessageBox* box = kit::plainMessageBox(overWindow ? window : nullptr, QMessageBox::Warning,
                                            QStringLiteral("Quit — Sonark"), asked.title, asked.message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(overWindow ? Qt::WindowModal : Qt::ApplicationModal);
    QPushButton* keep = kit::addPlainButton(box, asked.keep, QMessageBox::RejectRole);
    QPushButton* quitButton = kit::addPlainButton(box, asked.quit, QMessageBox::DestructiveRole);
    // Enter and Escape both land on the button that keeps the program running.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    connect(box, &QMessageBox::finished, this, [this, box, quitButton] {
        // Only a click on the quit button quits; a box closed in another way counts as keep.
        const bool quits = box->clickedButton() == quitButton;
        // Cleared before endNow(), which would otherwise schedule the deletion of a box that
        // already deletes itself on close.
        question_ = nullptr;
        if (quits) endNow();
    });
    question_ = box;
    box->open();
}

void QuitPath::endNow() {
    if (ended_) return;
    // Set before any step runs, so a step that leads back to a quit finds it set and returns.
    ended_ = true;
    watch_.cancel();
    if (question_) question_->deleteLater();
    // Being cut off by the quit does not count against a video being read.
    model_.giveBackAttempts();
    for (const auto& step : exitSteps_) step();
    model_.exitSteps();
    // Flushed after the steps, so that settings they change are written too.
    model_.services().settings->flush();
    if (hooks_.lastStep) hooks_.lastStep();
    if (hooks_.endProcess)
        hooks_.endProcess();
    else
        QCoreApplication::quit();
}

void QuitPath::lastWindowClosed() {
    if (ended_) return;
    if (!model_.runner()) {
        // Nothing runs: quitting asks nothing (a test run stays).
        if (!hooks_.facts.testRun) quit();
        return;
    }
    // A watch already running is enough; a second close must not start another.
    if (hooks_.facts.testRun || watching()) return;
    model_.services().journal(QStringLiteral("app.windowClosed"), {{QStringLiteral("busy"), true}});
    watch_ = spawnMain(this, [self = QPointer<QuitPath>(this), model = QPointer<AppModel>(&model_),
                              scheduler = std::weak_ptr<Scheduler>(model_.services().scheduler)](TaskGuard guard) {
        // Goes through quit() and not endNow(), so work that is under way by then still gets its
        // question.
        auto quitAfterWork = [self] {
            if (!self) return;
            self->model_.services().journal(QStringLiteral("app.quitAfterWork"), {});
            self->quit();
        };
        return quitpath::watchWork(std::move(guard), self, model, scheduler, quitAfterWork);
    });
}

void QuitPath::windowShown() { watch_.cancel(); }

void QuitPath::blockStopSignals() {
    const sigset_t set = stopSignals();
    // This changes the calling thread's mask only; threads started later inherit it.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void QuitPath::listenForStopSignals(bool withTerm) {
    if (signalFd_ >= 0) return;
    sigset_t set = stopSignals();
    // A descriptor receives only signals that are blocked from normal delivery. Both stay blocked
    // even when SIGTERM is then taken out of the set read here.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (!withTerm) sigdelset(&set, SIGTERM);
    // Non-blocking, so the reading loop below ends when no signal is pending instead of freezing
    // the main thread.
    signalFd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd_ < 0) return;
    signalNotifier_ = new QSocketNotifier(signalFd_, QSocketNotifier::Read, this);
    connect(signalNotifier_, &QSocketNotifier::activated, this, [this] {
        signalfd_siginfo info{};
        // The loop empties the descriptor first, so SIGINT and SIGTERM arriving together lead to
        // one call.
        bool any = false;
        while (::read(signalFd_, &info, sizeof info) == ssize_t(sizeof info)) any = true;
        if (!any) return;
        quitUnasked();
    });
}

}  // namespace sonark
