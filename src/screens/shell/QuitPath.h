#pragma once

// How the window program ends. A quit while work runs asks first (the quit
// guard's question, keep as the default button); the desktop session's end
// and SIGTERM or SIGINT quit without asking. Closing the last window while
// work runs keeps the program running until the work ends, then it quits by
// itself, unless a window was shown again meanwhile. Every way out runs the
// exit steps once: the videos being read get their attempt back, the
// registered steps run, the model's own exit steps, and the settings are
// written.
#include "model/Runtime.h"
#include "screens/shell/logic/QuitGuard.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QMessageBox;
class QSocketNotifier;
class QWidget;

namespace sonark {

class AppModel;

class QuitPath final : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Ends the process once the exit steps ran; empty: the application's quit().
        std::function<void()> endProcess;
        // Test run, tour, development build (the quit's own systemQuit is set per call).
        QuitGuard::Facts facts;
        // While it says yes, the user's quit asks nothing: the program quits
        // to put an update in place and the work resumes in the new version.
        std::function<bool()> quitsToUpdate;
        // Runs after every other exit step, the settings written: the run's
        // marker goes, so the next launch knows this run quit.
        std::function<void()> lastStep;
    };

    QuitPath(AppModel& model, Hooks hooks, QObject* parent = nullptr);
    ~QuitPath() override;

    // The user's quit (Ctrl+Q, the menu): asks while work runs and asking is on.
    void quit();
    // The session ends or a stop signal came: quits at once, unasked.
    void quitUnasked();
    // Runs before the process ends, after the attempts are given back, in the
    // order added.
    void addExitStep(std::function<void()> step);

    // The last window closed: stays while work runs (the watch), else quits.
    void lastWindowClosed();
    // A window was shown again: the watch ends.
    void windowShown();
    bool watching() const { return !watch_.isFinished(); }

    // The open quit question, if any (tests).
    QMessageBox* openQuestion() const;
    // The first visible main window of the program; none when every one is closed.
    static QWidget* mainWindow();

    // Stop signals: blockStopSignals() goes first in main, before any thread
    // starts, so that every thread leaves SIGTERM and SIGINT to the
    // descriptor listenForStopSignals() reads on the main thread. Without
    // `withTerm` only SIGINT is read here (SIGTERM has a reader of its own).
    static void blockStopSignals();
    void listenForStopSignals(bool withTerm = true);

    // Seconds before the watch's first look, and between looks.
    static constexpr double watchFirstLook = 0.4;
    static constexpr double watchEvery = 1.0;

private:
    void askFirst(const QuitGuard::Question& question);
    void endNow();

    AppModel& model_;
    Hooks hooks_;
    std::vector<std::function<void()>> exitSteps_;
    bool ended_ = false;
    QPointer<QMessageBox> question_;
    TaskHandle watch_;
    int signalFd_ = -1;
    QSocketNotifier* signalNotifier_ = nullptr;
};

}  // namespace sonark
