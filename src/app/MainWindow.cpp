#include "app/MainWindow.h"

#include "foundation/SettingsStore.h"
#include "model/AppModel.h"
#include "screens/commands/ReviewKeysFilter.h"
#include "screens/commands/RootSheets.h"
#include "screens/footage/FootageView.h"
#include "screens/commands/TrackDragging.h"
#include "screens/commands/WindowDropTarget.h"
#include "screens/kit/Components.h"
#include "screens/kit/Messages.h"
#include "screens/kit/NoticeBar.h"
#include "screens/kit/Theme.h"
#include "screens/kit/ViewBinding.h"
#include "screens/kit/logic/Motion.h"
#include "screens/kit/logic/Texts.h"
#include "screens/window/LibraryOverlayView.h"
#include "screens/window/MainToolbar.h"
#include "screens/window/Panels.h"
#include "screens/window/Sidebar.h"
#include "screens/window/WindowActions.h"
#include "screens/window/logic/WindowInputs.h"
#include "model/player/PlayerController.h"
#include "screens/player/PlaybackFocus.h"
#include "model/finds/WindowAsks.h"
#include "screens/releases/ReleasesView.h"
#include "screens/releases/SuggestionsSheet.h"
#include "screens/releases/ReleaseEditSheet.h"
#include "screens/notread/SkippedView.h"
#include "screens/tracks/CatalogView.h"
#include "screens/scan/ScanView.h"
#include "screens/exports/ExportSheetHost.h"
#include "screens/exports/ExportsScreen.h"
#include "model/review/RetrackCalls.h"
#include "screens/finds/DifferentTrackSheet.h"
#include "model/review/NotesCalls.h"
#include "screens/finds/ClipNotesBar.h"

#include <QAction>
#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace sonark {

namespace {

// The views of found, release, new and toReview are one view: moving among
// them keeps it; every other screen is a row of its own.
QString rowOfScreen(const Screen& screen) {
    return screen.listsFinds() ? QStringLiteral("finds") : screen.name();
}

QWidget* placeholderScreen(const Screen& screen, QWidget* parent) {
    auto* page = new kit::EmptyState(QStringLiteral("tray"), sonark::windowTitle(TitleInputs{Screen(screen.kind), std::nullopt, std::nullopt}),
                                     QStringLiteral("This screen comes with a later version of Sonark."), parent);
    page->setObjectName(QStringLiteral("placeholder"));
    return page;
}

// The detail column: keeps the notice bar at its bottom as it is resized.
class DetailColumn final : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> resized;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (resized) resized();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), kit::colour(Palette::canvas));
    }
};

// The window's content: keeps the library layer over all of it.
class WindowBody final : public QWidget {
public:
    using QWidget::QWidget;
    QWidget* overlay = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (overlay) overlay->setGeometry(rect());
    }
};

}  // namespace

MainWindow::MainWindow(AppModel& model, std::shared_ptr<Panels> panels, QWidget* parent)
    : QMainWindow(parent), model_(model), panels_(panels ? std::move(panels) : std::make_shared<Panels>()) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(kit::windowTitle(QStringLiteral("Sonark")));

    actions_ = new WindowActions(model_, this);

    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("toolbar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->toggleViewAction()->setEnabled(false);
    toolbar_ = new MainToolbar(model_, *actions_, *panels_, bar);
    bar->addWidget(toolbar_);
    addToolBar(Qt::TopToolBarArea, bar);

    auto* body = new WindowBody(this);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, body);
    splitter_->setObjectName(QStringLiteral("split"));
    splitter_->setChildrenCollapsible(false);
    sidebar_ = new Sidebar(model_, actions_->scan(), splitter_);
    sidebar_->setMinimumWidth(sidebarLeast);
    sidebar_->setMaximumWidth(sidebarMost);
    splitter_->addWidget(sidebar_);

    auto* detail = new DetailColumn(splitter_);
    detail_ = detail;
    detail_->setObjectName(QStringLiteral("detail"));
    auto* column = new QVBoxLayout(detail_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Where the crash banner goes once it lands: empty and out of the way.
    crashBanner_ = new QWidget(detail_);
    crashBanner_->setObjectName(QStringLiteral("crashBanner"));
    crashBanner_->hide();
    column->addWidget(crashBanner_);
    stack_ = new QStackedWidget(detail_);
    column->addWidget(stack_, 1);
    notice_ = kit::noticeBarFor(model_, detail_);
    notice_->installEventFilter(this);
    notice_->showNotice = [this](bool shown) { showNotice(shown); };
    detail->resized = [this] { placeNotice(false); };
    splitter_->addWidget(detail_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({sidebarFirst, defaultSize.width() - sidebarFirst});
    bodyLayout->addWidget(splitter_);
    setCentralWidget(body);

    overlay_ = new LibraryOverlayView(model_, body);
    overlay_->quit = [this] { emit quitAsked(); };
    // Without a library the toolbar's commands have nothing to act on.
    connect(overlay_, &LibraryOverlayView::covering, this, [this](bool shown) {
        toolbar_->setEnabled(!shown);
        actions_->setCovered(shown);
    });
    toolbar_->setEnabled(!overlay_->isVisibleTo(body));
    actions_->setCovered(overlay_->isVisibleTo(body));
    body->overlay = overlay_;
    dropTarget_ = new WindowDropTarget(model_, splitter_, body);
    rootSheets_ = new RootSheets(model_, this);
    // The sidebar's list answers the review letters; its arrows stay its own.
    ReviewKeysFilter::attach(sidebar_->list(), model_, false);
    // Tracks dragged onto a release row are filed under it.
    SidebarReleaseDrop::attach(sidebar_->list(), model_, [](const QModelIndex& index) -> std::optional<QString> {
        const QString id = index.data(SidebarModel::IdRole).toString();
        if (!id.startsWith(QStringLiteral("release:"))) return std::nullopt;
        return id.mid(8);
    });

    panels_->attach(this);
    actions_->panels = panels_.get();
    actions_->quit = [this] { emit quitAsked(); };
    actions_->settings = [this] { emit settingsAsked(); };
    actions_->about = [this] { showAbout(); };
    actions_->playPause = [this] { model_.player().togglePlay(); };
    actions_->backToMoment = [this](const Clip& clip) { model_.player().play(clip); };
    actions_->fillMenuBar(menuBar());
    // The catalog's tracks, and the videos that were not read.
    factories_[Screen::Kind::catalog] = [this](AppModel& model, QWidget* parent) {
        return new CatalogView(model, panels_, parent);
    };
    factories_[Screen::Kind::skipped] = [this](AppModel& model, QWidget* parent) {
        return new SkippedView(model, [this] { emit settingsAsked(); }, parent);
    };

    // The Footage screen, whole or one of its parts.
    const std::pair<Screen::Kind, std::optional<FootagePart>> footageScreens[] = {
        {Screen::Kind::footage, std::nullopt},           {Screen::Kind::dropbox, FootagePart::dropbox},
        {Screen::Kind::folders, FootagePart::folders},   {Screen::Kind::photos, FootagePart::photos},
        {Screen::Kind::links, FootagePart::links}};
    for (const auto& [kind, only] : footageScreens) {
        factories_[kind] = [panels = panels_, part = only](AppModel& model, QWidget* parent) -> QWidget* {
            FootageView::Hosts hosts;
            hosts.addFolders = [panels] { panels->chooseFootageFolders(); };
            return new FootageView(model, part, std::move(hosts), parent);
        };
    }

    binding_ = new kit::ViewBinding(this, [this] {
        showScreen();
        refreshTitle();
    });
    binding_->watch(&model_, &AppModel::changed,
                    {AppField::screen, AppField::releases, AppField::sidebarArtists, AppField::artists});
    binding_->refreshNow();

    // Turning away from the window pauses the clip playing in it.
    new PlaybackFocus(model_.player(), this);

    // The releases screen, and the suggestions sheet while the model asks for it.
    registerScreen(Screen::Kind::releases, [this](AppModel& m, QWidget* parent) {
        auto* view = new ReleasesView(m, parent);
        view->chooseTrackFolders = [this] { panels_->chooseTrackFolders(); };
        return view;
    });
    rootSheets_->add({QStringLiteral("suggestions"), [this] { return model_.suggestionsShown(); },
                      [this](QWidget* w) -> QDialog* { return new SuggestionsSheet(model_, w); },
                      [this] { WindowAsks::sheetClosed(model_, WindowAsks::RootSheet::suggestions); }});
    // The release editor, while the review edits a release.
    registerReleaseEditor(*rootSheets_, model_);
    // The Different Track sheet while the model holds a request.
    rootSheets_->add({QStringLiteral("retrack"), [this] { return model_.retrack().has_value(); },
                      [this](QWidget* w) -> QDialog* {
                          const std::optional<RetrackRequest> request = model_.retrack();
                          return request ? new DifferentTrackSheet(model_, *request, w) : nullptr;
                      },
                      [this] { RetrackCalls::closeRetrack(model_); }});
    // The scan screen's Pause and Stop buttons trigger the Scan menu's own
    // commands, so each key has one action.
    registerScreen(Screen::Kind::scan, [this](AppModel& model, QWidget* parent) {
        ScanView::Options options;
        options.pause = actions_->scan();
        options.stop = actions_->action(MenuModel::Command::stop);
        return new ScanView(model, std::move(options), parent);
    });
    // The exports and crew screens; the export and send sheets over the window.
    registerScreen(Screen::Kind::exports, [this](AppModel& m, QWidget* parent) {
        return new ExportsScreen(m, [panels = panels_] { panels->saveReport(ReportScope{ReportScope::Everything{}}); }, parent);
    });
    registerScreen(Screen::Kind::crew, [](AppModel&, QWidget* parent) { return new CrewScreen(parent); });
    addExportSheets(*rootSheets_, model_, panels_);
}

MainWindow::~MainWindow() = default;

void MainWindow::registerScreen(Screen::Kind kind, ScreenFactory factory) {
    factories_[kind] = std::move(factory);
    // The screen shown now gets its view at once.
    if (model_.screen().kind == kind) {
        currentRow_.clear();
        showScreen();
    }
}

void MainWindow::showScreen() {
    const Screen screen = model_.screen();
    const QString row = rowOfScreen(screen);
    if (current_ && row == currentRow_) return;
    QWidget* old = current_;
    const auto factory = factories_.find(screen.kind);
    current_ = factory != factories_.end() ? factory->second(model_, stack_) : placeholderScreen(screen, stack_);
    currentRow_ = row;
    stack_->addWidget(current_);
    stack_->setCurrentWidget(current_);
    if (old) {
        stack_->removeWidget(old);
        old->deleteLater();
    }
    notice_->raise();
}

void MainWindow::refreshTitle() {
    const QString title = sonark::windowTitle(WindowInputs::title(model_));
    setWindowTitle(kit::windowTitle(title));
}

void MainWindow::placeNotice(bool arriving) {
    if (!notice_->isVisible()) return;
    // As wide as the column less the inset, up to the bar's own widest, centred.
    const int width = std::min(detail_->width() - 2 * noticeInset, notice_->maximumWidth());
    const int height = notice_->heightForWidth(width) > 0 ? notice_->heightForWidth(width) : notice_->sizeHint().height();
    const QRect target((detail_->width() - width) / 2, detail_->height() - noticeInset - height, width, height);
    notice_->raise();
    const int ms = kit::motion::duration(200);
    if (!arriving || ms == 0) {
        if (!noticeMotion_) notice_->setGeometry(target);
        return;
    }
    // Comes in from the bottom edge while fading in.
    slideNotice(target.translated(0, height + noticeInset), target, true, ms);
}

void MainWindow::showNotice(bool shown) {
    const bool leaving = noticeMotion_ && !noticeMotion_->property("arriving").toBool();
    if (shown) {
        if (leaving) {
            // A notice came while the last one was going: it stays, in place.
            stopNoticeMotion();
            placeNotice(false);
        }
        notice_->setVisible(true);
        return;
    }
    if (leaving) return;
    const int ms = kit::motion::duration(200);
    if (!notice_->isVisible() || ms == 0) {
        stopNoticeMotion();
        notice_->hide();
        return;
    }
    // Goes out at the bottom edge while fading out, then hides.
    const QRect from = notice_->geometry();
    slideNotice(from, from.translated(0, from.height() + noticeInset), false, ms);
}

void MainWindow::stopNoticeMotion() {
    if (!noticeMotion_) return;
    noticeMotion_->stop();
    noticeMotion_ = nullptr;
    notice_->shadowAgain();
}

void MainWindow::slideNotice(const QRect& from, const QRect& to, bool arriving, int ms) {
    stopNoticeMotion();
    QGraphicsOpacityEffect* fade = notice_->fadeInsteadOfShadow();
    auto* group = new QParallelAnimationGroup(notice_);
    group->setProperty("arriving", arriving);
    const QEasingCurve curve = arriving ? QEasingCurve::OutCubic : QEasingCurve::InCubic;
    auto* move = new QPropertyAnimation(notice_, "geometry", group);
    move->setStartValue(from);
    move->setEndValue(to);
    move->setDuration(ms);
    move->setEasingCurve(curve);
    auto* opacity = new QPropertyAnimation(fade, "opacity", group);
    opacity->setStartValue(arriving ? 0.0 : 1.0);
    opacity->setEndValue(arriving ? 1.0 : 0.0);
    opacity->setDuration(ms);
    opacity->setEasingCurve(curve);
    connect(group, &QAbstractAnimation::finished, notice_, [this, arriving] {
        noticeMotion_ = nullptr;
        if (!arriving) notice_->hide();
        notice_->shadowAgain();
        // The column may have changed size meanwhile.
        if (arriving) QMetaObject::invokeMethod(this, [this] { placeNotice(false); }, Qt::QueuedConnection);
    });
    noticeMotion_ = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == notice_) {
        if (event->type() == QEvent::Show) placeNotice(true);
        else if (event->type() == QEvent::LayoutRequest) placeNotice(false);
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::placeOnScreen() {
    const QByteArray kept = model_.services().settings->data(geometryKey);
    const bool restored = !kept.isEmpty() && restoreGeometry(kept);
    QScreen* screen = restored ? this->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, defaultSize.width(), defaultSize.height());
    // Never larger than the screen, even where the least size does not fit.
    setMinimumSize(leastSize.boundedTo(room.size()));
    QSize size = restored ? this->size() : defaultSize;
    size = size.expandedTo(minimumSize()).boundedTo(room.size());
    QRect frame(restored ? pos() : QPoint(), size);
    if (!restored) frame.moveCenter(room.center());
    frame.moveLeft(std::clamp(frame.left(), room.left(), room.right() - size.width() + 1));
    frame.moveTop(std::clamp(frame.top(), room.top(), room.bottom() - size.height() + 1));
    resize(frame.size());
    move(frame.topLeft());
}

void MainWindow::showAbout() {
    auto* box = kit::plainMessageBox(this, QMessageBox::NoIcon, QStringLiteral("About Sonark"), QStringLiteral("Sonark"),
                                     QStringLiteral("Finds the label's tracks in the sound of videos."));
    box->setAttribute(Qt::WA_DeleteOnClose);
    kit::addPlainButton(box, QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->open();
}

void MainWindow::keepGeometry() { model_.services().settings->set(geometryKey, saveGeometry()); }

void MainWindow::saveTypedNotes() {
    for (ClipNotesBar* bar : findChildren<ClipNotesBar*>()) bar->saveNoteNow();
    NotesCalls::finishNoteSaves(model_, noteSaveBound);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Before the window hides: the last window's close may quit at once.
    saveTypedNotes();
    keepGeometry();
    QMainWindow::closeEvent(event);
    // The window's content goes: so does the clip it played.
    if (event->isAccepted()) model_.player().close();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        // A naming-upgrade result already waiting is announced once, and
        // each later one as it comes.
        model_.watchNamingUpgrade();
    }
    emit shownAgain();
}

}  // namespace sonark
