#include "app/MainWindow.h"

#include "foundation/SettingsStore.h"
#include "model/AppModel.h"
#include "screens/kit/Components.h"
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

#include <QAction>
#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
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
        actions_->scan()->setEnabled(!shown);
    });
    toolbar_->setEnabled(!overlay_->isVisibleTo(body));
    actions_->scan()->setEnabled(!overlay_->isVisibleTo(body));
    body->overlay = overlay_;

    auto* quit = new QAction(kit::menuText(QStringLiteral("Quit Sonark")), this);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit, &QAction::triggered, this, &MainWindow::quitAsked);
    addAction(quit);
    auto* settings = new QAction(kit::menuText(QStringLiteral("Settings…")), this);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, &MainWindow::settingsAsked);
    addAction(settings);

    binding_ = new kit::ViewBinding(this, [this] {
        showScreen();
        refreshTitle();
    });
    binding_->watch(&model_, &AppModel::changed,
                    {AppField::screen, AppField::releases, AppField::sidebarArtists, AppField::artists});
    binding_->refreshNow();

    // Turning away from the window pauses the clip playing in it.
    new PlaybackFocus(model_.player(), this);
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
        notice_->setGeometry(target);
        return;
    }
    // Comes in from the bottom edge while fading in.
    auto* fade = new QGraphicsOpacityEffect(notice_);
    notice_->setGraphicsEffect(fade);
    auto* group = new QParallelAnimationGroup(notice_);
    auto* move = new QPropertyAnimation(notice_, "geometry", group);
    move->setStartValue(target.translated(0, height + noticeInset));
    move->setEndValue(target);
    move->setDuration(ms);
    move->setEasingCurve(QEasingCurve::OutCubic);
    auto* opacity = new QPropertyAnimation(fade, "opacity", group);
    opacity->setStartValue(0.0);
    opacity->setEndValue(1.0);
    opacity->setDuration(ms);
    opacity->setEasingCurve(QEasingCurve::OutCubic);
    connect(group, &QAbstractAnimation::finished, notice_, [this] { notice_->setGraphicsEffect(nullptr); });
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

void MainWindow::keepGeometry() { model_.services().settings->set(geometryKey, saveGeometry()); }

void MainWindow::closeEvent(QCloseEvent* event) {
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
