#include "app/AppHost.h"

#include "app/MainWindow.h"
#include "app/OtherCopy.h"
#include "app/QtAudioOut.h"
#include "app/SettingsWindowHost.h"
#include "foundation/AppPaths.h"
#include "foundation/BuildIdentity.h"
#include "foundation/MacPaths.h"
#include "foundation/SettingsStore.h"
#include "diagnostics/DiagnosticsFiles.h"
#include "diagnostics/UsageGate.h"
#include "index/IndexCheckpoint.h"
#include "model/AppModel.h"
#include "model/updater/UpdateInstaller.h"
#include "model/updater/Updates.h"
#include "model/diagnostics/Analytics.h"
#include "model/diagnostics/AnalyticsUpload.h"
#include "model/diagnostics/AnalyticsUsage.h"
#include "model/diagnostics/CrashReports.h"
#include "model/diagnostics/UsageJournalHook.h"
#include "model/diagnostics/TestReportCalls.h"
#include "model/diagnostics/UsageWatch.h"
#include "foundation/Journal.h"
#include "foundation/concurrency/MainCalls.h"
#include "platform/TermSignal.h"
#include "platform/TestHooks.h"
#include "playback/EnginePlayer.h"
#include "screens/home/HomeView.h"
#include "screens/kit/Theme.h"
#include "screens/commands/CommandPanels.h"
#include "screens/finds/FoundView.h"
#include "screens/kit/UndoStackRegistrar.h"
#include "screens/kit/logic/Look.h"
#include "screens/settings/SettingsView.h"
#include "screens/shell/QuitPath.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QUndoStack>

#include <atomic>

namespace sonark {

namespace apphost {

// What a SIGTERM reaches, from the signal's own thread: set while the host lives.
std::atomic<AppHost*> termTarget{nullptr};
std::atomic<CrashReports*> termReports{nullptr};

QCoro::Task<void> startThenListen(TaskGuard guard, AppModel* model, std::function<void()> started) {
    QCoro::Task<void> starting = model->start();
    co_await guard(std::move(starting));
    started();
}

QCoro::Task<void> reportLaunchAtStart(TaskGuard guard, UpdateInstaller* installer) {
    QCoro::Task<void> reporting = installer->reportLaunch();
    co_await guard(std::move(reporting));
}

QCoro::Task<void> updateNowForTests(TaskGuard guard, QPointer<Updates> updates, QPointer<UpdateInstaller> installer) {
    const QString from = QString::fromLatin1("menu");
    QCoro::Task<Updates::Outcome> checking = updates->check(updates->wallNow(), from);
    co_await guard(std::move(checking));
    if (updates && installer && updates->available()) installer->installLatest(false, {});
}

}  // namespace apphost

AppHost::AppHost() {
    AppServices services = AppServices::program();
    // The usage numbers come first: every journal line from here on may
    // count, and the model reports through them.
    UsagePulse::launchDate() = Clock::shared()->wall();
    analytics_ = std::make_shared<Analytics>(usage::makeGate(), diagnosticsFiles::folder(), services.settings,
                                             AnalyticsUpload::forProgram(*services.settings));
    if (analytics_->gate().open()) setJournalHook(usageJournalHook(analytics_.get()));
    auto usagePort = std::make_shared<AnalyticsUsage>(analytics_);
    services.usage = usagePort;
    // The window plays clips: engine players with their sound through Qt Multimedia.
    services.mediaPlayers = std::make_shared<EnginePlayerFactory>(
        EnginePlayer::Options{}, [] { return std::make_shared<QtAudioOut>(); });
    model_ = std::make_unique<AppModel>(std::move(services));
    const AppPaths::Context& context = AppPaths::currentContext();

    QuitPath::Hooks hooks;
    hooks.facts.testRun = context.mode == AppPaths::Mode::tests;
    testRun_ = hooks.facts.testRun;
    hooks.facts.tourRuns = usage::screenshotTourFolder(context).has_value();
    hooks.facts.developmentBuild = BuildIdentity::bundleID() != QLatin1String(AppPaths::releaseBundleID);
    hooks.quitsToUpdate = [this] { return installer_ && installer_->quittingToUpdate(); };
    crashReports_ = new CrashReports(model_->services().scheduler,
                                     [](const QString& event, const QVariantMap& fields) { journal(event, fields); },
                                     this);
    // The last step of every quit: the run's marker goes.
    hooks.lastStep = [reports = crashReports_] { reports->markCleanExit(); };
    quitPath_ = new QuitPath(*model_, hooks, this);
    settingsWindow_ = new SettingsWindowHost(*model_, this);

    // The last window's close is ours to decide (the watch), not Qt's.
    QApplication::setQuitOnLastWindowClosed(false);
    connect(qApp, &QGuiApplication::lastWindowClosed, quitPath_, &QuitPath::lastWindowClosed);
    // The session ends (log-out, shut-down): quit unasked.
    connect(qApp, &QGuiApplication::commitDataRequest, quitPath_, [this] { quitPath_->quitUnasked(); });
    // SIGTERM is read on a thread of its own: the marker goes at once, then
    // the quit runs unasked, and the process ends 5 s later if it is still here.
    quitPath_->listenForStopSignals(false);
    apphost::termTarget = this;
    apphost::termReports = crashReports_;
    termSignal::listen([] {
        if (CrashReports* reports = apphost::termReports.load()) reports->onTermSignal();
        // Tests hold the quit to see the deadline end the process.
        if (!testVariable("SONARK_TEST_HOLD_QUIT").empty()) return;
        postToMain([] {
            if (AppHost* host = apphost::termTarget.load()) host->quitUnasked();
        });
    });
    // Coming to the front: the photo library's access may have changed meanwhile.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) model_->checkPhotosAccess();
        if (state == Qt::ApplicationInactive && usageWatch_) usageWatch_->wentToBackground();
    });
    quitPath_->addExitStep([this] {
        if (mainWindow_ && mainWindow_->isVisible()) mainWindow_->keepGeometry();
        // A note typed just before the quit is written before the model's steps.
        if (mainWindow_) mainWindow_->saveTypedNotes();
    });
    // After the attempts are given back, before the usage numbers' quit.
    quitPath_->addExitStep([this] {
        if (installer_) installer_->willTerminate();
    });
    // Then the usage numbers' quit (nothing while their gate is closed).
    quitPath_->addExitStep([this] {
        if (usageWatch_) usageWatch_->quit();
    });
    if (!hooks.facts.testRun) startUpdater();

    UsageWatch::Setup usageSetup;
    usageSetup.analytics = analytics_;
    usageSetup.settings = model_->services().settings;
    usageSetup.scheduler = model_->services().scheduler;
    usageSetup.startDaily = [this] {
        if (updates_) updates_->startDaily();
    };
    usageSetup.lastEnd = [reports = crashReports_] { return reports->lastEnd(); };
    usageSetup.screen = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return UsageWatch::screenProps(screen ? screen->size().width() : 0, screen ? screen->size().height() : 0, !screen);
    };
    usageSetup.dropboxConnected = [model = model_.get()] {
        return model->services().dropbox->available() && model->services().dropbox->isConnected();
    };
    // The test report reads the screen as the usage watch does.
    TestReportCalls::screenSource() = usageSetup.screen;
    usageWatch_ = new UsageWatch(*model_, std::move(usageSetup), this);
    usagePort->onScanEnded = [watch = QPointer<UsageWatch>(usageWatch_)] {
        if (watch) watch->scanEnded();
    };

    model_->quitProgram = [this] { quitPath_->quitUnasked(); };
    // The model's undo entries: the Edit menu's Undo and Redo (Ctrl+Z, Ctrl+Shift+Z).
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
    apphost::termTarget = nullptr;
    apphost::termReports = nullptr;
    delete mainWindow_;
    if (analytics_ && analytics_->gate().open()) setJournalHook({});
}

void AppHost::launch() {
    crashReports_->start(CrashReports::Environment::current());
    showMainWindow();
    crashReports_->armHangWatchdog();
    startModel();
}

void AppHost::quitUnasked() { quitPath_->quitUnasked(); }

void AppHost::showMainWindow() {
    if (!mainWindow_) {
        mainWindow_ = new MainWindow(*model_, std::make_shared<CommandPanels>(*model_, std::make_shared<DesktopFolderPanels>()));
        connect(mainWindow_, &MainWindow::quitAsked, quitPath_, &QuitPath::quit);
        connect(mainWindow_, &MainWindow::settingsAsked, settingsWindow_, &SettingsWindowHost::show);
        connect(mainWindow_, &MainWindow::shownAgain, quitPath_, &QuitPath::windowShown);
        mainWindow_->registerScreen(Screen::Kind::settings,
                                    [](AppModel& model, QWidget* parent) { return new SettingsScreen(model, nullptr, parent); });
        mainWindow_->registerScreen(Screen::Kind::home,
                                    [](AppModel& model, QWidget* parent) { return new HomeView(model, {}, parent); });
        // One finds view serves the four list screens; the window keeps it among them.
        for (Screen::Kind kind : {Screen::Kind::found, Screen::Kind::release, Screen::Kind::newFinds, Screen::Kind::toReview})
            mainWindow_->registerScreen(kind, [window = mainWindow_](AppModel& model, QWidget* parent) {
                return new FoundView(model, window->panels(), parent);
            });
        mainWindow_->placeOnScreen();
    }
    if (mainWindow_->isMinimized()) mainWindow_->showNormal();
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

void AppHost::startUpdater() {
    const AppServices& services = model_->services();
    updates_ = new Updates(Updates::thisBuild(services.settings, services.scheduler), this);
    UpdateInstaller::Setup setup = UpdateInstaller::thisBuild(updates_, services.settings, services.scheduler);
    setup.checkpoint = [model = model_.get()] {
        if (const std::shared_ptr<Index>& index = model->index()) checkpointIndexAtQuit(*index);
    };
    installer_ = new UpdateInstaller(std::move(setup), this);
    installer_->quit = [this] { quitPath_->quit(); };
    // The last install attempt is reported once; its notice waits for the model.
    connect(installer_, &UpdateInstaller::changed, this, [this](UpdateInstallerField field) {
        if (field == UpdateInstallerField::launchNotice && modelStarted_) handLaunchNotice(*installer_, *model_);
    });
    spawnMain(installer_, [installer = installer_](TaskGuard guard) {
        return apphost::reportLaunchAtStart(std::move(guard), installer);
    });
    // Only in a build with test hooks: the end-to-end update test checks the
    // feed by hand and presses Update and Restart as soon as a newer release
    // is known.
    if (!testVariable("SONARK_TEST_UPDATE_NOW").empty()) {
        spawnMain(installer_, [updates = QPointer<Updates>(updates_),
                               installer = QPointer<UpdateInstaller>(installer_)](TaskGuard guard) {
            return apphost::updateNowForTests(std::move(guard), updates, installer);
        });
    }
    // The daily check starts with the usage watch's launch, once the model has started.
}

void AppHost::startModel() {
    // The lock is taken early in start-up, long before a big library is open:
    // from then on a copy started later is answered.
    connect(model_.get(), &AppModel::changed, this, [this] { listenForOtherCopies(); });
    spawnMain(model_.get(), [this](TaskGuard guard) {
        return apphost::startThenListen(std::move(guard), model_.get(), [this] {
            listenForOtherCopies();
            modelStarted_ = true;
            if (installer_) handLaunchNotice(*installer_, *model_);
            // Once per run, never in test runs: the daily update check, then
            // (usage gate open) the launch event and the watch.
            if (!testRun_) usageWatch_->launch();
        });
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
