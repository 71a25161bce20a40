#include "app/AppHost.h"

#include "app/MainWindow.h"
#include "app/OtherCopy.h"
#include "app/SettingsWindowHost.h"
#include "foundation/AppPaths.h"
#include "foundation/BuildIdentity.h"
#include "foundation/MacPaths.h"
#include "foundation/SettingsStore.h"
#include "diagnostics/UsageGate.h"
#include "model/AppModel.h"
#include "screens/kit/Theme.h"
#include "screens/kit/UndoStackRegistrar.h"
#include "screens/kit/logic/Look.h"
#include "screens/settings/SettingsView.h"
#include "screens/shell/QuitPath.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QUndoStack>

namespace sonark {

namespace apphost {

QCoro::Task<void> startThenListen(TaskGuard guard, AppModel* model, std::function<void()> started) {
    QCoro::Task<void> starting = model->start();
    co_await guard(std::move(starting));
    started();
}

}  // namespace apphost

AppHost::AppHost() {
    model_ = std::make_unique<AppModel>(AppServices::program());
    const AppPaths::Context& context = AppPaths::currentContext();

    QuitPath::Hooks hooks;
    hooks.facts.testRun = context.mode == AppPaths::Mode::tests;
    hooks.facts.tourRuns = usage::screenshotTourFolder(context).has_value();
    hooks.facts.developmentBuild = BuildIdentity::bundleID() != QLatin1String(AppPaths::releaseBundleID);
    quitPath_ = new QuitPath(*model_, hooks, this);
    settingsWindow_ = new SettingsWindowHost(*model_, this);

    // The last window's close is ours to decide (the watch), not Qt's.
    QApplication::setQuitOnLastWindowClosed(false);
    connect(qApp, &QGuiApplication::lastWindowClosed, quitPath_, &QuitPath::lastWindowClosed);
    // The session ends (log-out, shut-down): quit unasked.
    connect(qApp, &QGuiApplication::commitDataRequest, quitPath_, [this] { quitPath_->quitUnasked(); });
    quitPath_->listenForStopSignals();
    // Coming to the front: the photo library's access may have changed meanwhile.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) model_->checkPhotosAccess();
    });
    quitPath_->addExitStep([this] {
        if (mainWindow_ && mainWindow_->isVisible()) mainWindow_->keepGeometry();
    });

    model_->quitProgram = [this] { quitPath_->quitUnasked(); };
    // The model's undo entries: Ctrl+Z in the window.
    undoStack_ = new QUndoStack(this);
    model_->undoRegistrar = std::make_shared<kit::UndoStackRegistrar>(undoStack_);
    model_->activateOtherCopy = [folder = model_->dataFolder] {
        return othercopy::activate(folder.isEmpty() ? MacPaths::base() : folder);
    };

    kit::installStyle();
    kit::applyLook(look::saved(*model_->services().settings));
    connect(model_.get(), &AppModel::settingChanged, this, [this](const QString& key) {
        if (key == QLatin1String(look::settingKey)) kit::applyLook(look::saved(*model_->services().settings));
    });
}

AppHost::~AppHost() {
    delete mainWindow_;
}

void AppHost::launch() {
    showMainWindow();
    startModel();
}

void AppHost::showMainWindow() {
    if (!mainWindow_) {
        mainWindow_ = new MainWindow(*model_);
        connect(mainWindow_, &MainWindow::quitAsked, quitPath_, &QuitPath::quit);
        connect(mainWindow_, &MainWindow::settingsAsked, settingsWindow_, &SettingsWindowHost::show);
        connect(mainWindow_, &MainWindow::shownAgain, quitPath_, &QuitPath::windowShown);
        QAction* undo = undoStack_->createUndoAction(mainWindow_);
        undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
        mainWindow_->addAction(undo);
        mainWindow_->registerScreen(Screen::Kind::settings,
                                    [](AppModel& model, QWidget* parent) { return new SettingsScreen(model, nullptr, parent); });
        mainWindow_->placeOnScreen();
    }
    if (mainWindow_->isMinimized()) mainWindow_->showNormal();
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

void AppHost::startModel() {
    // The lock is taken early in start-up, long before a big library is open:
    // from then on a copy started later is answered.
    connect(model_.get(), &AppModel::changed, this, [this] { listenForOtherCopies(); });
    spawnMain(model_.get(), [this](TaskGuard guard) {
        return apphost::startThenListen(std::move(guard), model_.get(), [this] { listenForOtherCopies(); });
    });
}

void AppHost::listenForOtherCopies() {
    // Only the copy that holds the library answers the ones started after it.
    if (!model_->instanceLock || otherCopies_) return;
    otherCopies_ = new othercopy::Listener(this);
    connect(otherCopies_, &othercopy::Listener::shown, this, &AppHost::showMainWindow);
    otherCopies_->listen(model_->dataFolder.isEmpty() ? MacPaths::base() : model_->dataFolder);
}

}  // namespace sonark
