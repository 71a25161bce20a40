#pragma once

// The window program's parts and how they meet: the model on the program's
// services, the look, the main window and the settings window, the quit path,
// and the other-copy socket. Lives on the main thread for the whole run.
#include <QObject>

#include <memory>

class QUndoStack;

namespace sonark {

class Analytics;
class AppModel;
class CrashReports;
class MainWindow;
class QuitPath;
class SettingsWindowHost;
class UpdateInstaller;
class Updates;
class UsageWatch;
namespace othercopy {
class Listener;
}

class AppHost final : public QObject {
    Q_OBJECT
public:
    AppHost();
    ~AppHost() override;

    // Shows the main window and starts the model.
    void launch();
    // The main window to the front, made again if it was closed.
    void showMainWindow();
    // Quits without asking (SIGTERM).
    void quitUnasked();

private:
    void startModel();
    void listenForOtherCopies();
    void startUpdater();

    std::unique_ptr<AppModel> model_;
    QuitPath* quitPath_ = nullptr;
    SettingsWindowHost* settingsWindow_ = nullptr;
    MainWindow* mainWindow_ = nullptr;
    othercopy::Listener* otherCopies_ = nullptr;
    QUndoStack* undoStack_ = nullptr;
    // The version checker and the update installer; none in test runs.
    Updates* updates_ = nullptr;
    UpdateInstaller* installer_ = nullptr;
    bool modelStarted_ = false;
    CrashReports* crashReports_ = nullptr;
    // The usage numbers: the store (its gate closed in tests and tools) and
    // the watch of the events no journal line carries.
    std::shared_ptr<Analytics> analytics_;
    UsageWatch* usageWatch_ = nullptr;
    bool testRun_ = false;
};

}  // namespace sonark
