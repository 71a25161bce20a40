// The main window: its sidebar, toolbar, status card, screens and the layer
// shown while the library cannot be used.
#include "app/MainWindow.h"

#include "model/FieldWrites.h"
#include "screens/kit/Components.h"
#include "screens/kit/NoticeBar.h"
#include "screens/kit/logic/Motion.h"
#include "screens/window/LibraryOverlayView.h"
#include "screens/window/MainToolbar.h"
#include "screens/window/Sidebar.h"
#include "screens/window/WindowActions.h"
#include "ui/ScreenKit.h"

#include <QApplication>
#include <QTreeView>
#include <QContextMenuEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

namespace sonark {
namespace main_window_test {

// Drives a real main window over the fixture's model, in both directions. A test writes model
// fields, lets the event loop settle and reads the widgets, or it clicks a widget and reads the
// model. The model outlives each window, so a test can close one and open another on the same
// state, to see the dark look or to imitate a restart. What the window should show from its first
// moment is therefore written before openWindow, and a pointer taken from a window ends with it.
class MainWindowTest : public test::ScreenTest {
protected:
    // Each window starts at defaultSize, so geometry checks and shots begin from the same layout.
    // The caller owns the result. A window that is not exposed in time fails the test but is still
    // returned.
    std::unique_ptr<MainWindow> openWindow() {
        auto window = std::make_unique<MainWindow>(*model);
        window->resize(MainWindow::defaultSize);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
        return window;
    }

    // Gives -1 for an id that has no row at the moment, which is how tests see a hidden release.
    // Opening or closing the list of releases moves the rows after it, so look the row up again
    // after such a change.
    static int rowOf(const MainWindow& window, const QString& id) { return window.sidebar()->rows()->rowOf(id); }
};

// Without a catNo the release goes by its name alone. With one, the export menu puts it in front,
// as in "CAT-012 Harbour Songs".
ReleaseGroup releaseNamed(const QString& id, const QString& name, std::optional<QString> catNo = std::nullopt) {
    ReleaseGroup release;
    release.id = id;
    release.name = name;
    release.catNo = std::move(catNo);
    release.videos = 2;
    return release;
}

TEST_F(MainWindowTest, AnEmptyLibraryShowsHomeAndEveryScreenInTheSidebar) {
    auto window = openWindow();
    EXPECT_EQ(window->windowTitle(), "Home");
    expectTexts(*window, {"Home", "Releases", "Tracks", "Finds", "New from last scan", "To review", "Footage",
                          "Folders on this computer", "Not read", "Scan", "Settings", "Add", "Filter", "Export"});
    EXPECT_FALSE(window->sidebar()->statusCard()->isVisible()) << "nothing runs";
    EXPECT_FALSE(window->overlay()->isVisible());
    EXPECT_EQ(window->toolbar()->scanButton()->text(), "Scan");
    EXPECT_FALSE(window->toolbar()->exportButton()->isEnabled()) << "no finds: no export, on Home too";
    EXPECT_EQ(window->toolbar()->searchField()->placeholderText(), "Tracks, artists, files");
    checkPlainText(*window);
    shot(*window, "window", "main", "empty");
    // The first window goes before the look changes, so the second one is built under the dark
    // look from the start.
    window.reset();
    setLook(Look::dark);
    window = openWindow();
    expectTexts(*window, {"Home", "Settings"});
    shot(*window, "window", "main", "empty");
}

TEST_F(MainWindowTest, AScanShowsItsCardAndThePauseButton) {
    // One release has a catNo and one has none. The & matters as well: in Qt's button and menu
    // texts a single & marks a mnemonic and is not drawn, so the name has to come out whole.
    writeField(model->releases).set({releaseNamed("r1", "Harbour Songs", "CAT-012"), releaseNamed("r2", "Night & Day")});
    model->setScreen(Screen(Screen::Kind::scan));
    // These numbers give the card's line: done 1 and total 40 make "1 of 40", and 600 seconds
    // divided by 60 make "about 10 m left".
    ScanProgress progress;
    progress.phase = ScanProgress::Phase::scanning;
    progress.done = 1;
    progress.total = 40;
    progress.etaSeconds = 600;
    model->setScanProgress(progress);
    // The phase is held twice, inside the progress and as a field of the model. Set both to the
    // same value, or the window is given two different states.
    model->setScanPhase(ScanProgress::Phase::scanning);
    auto window = openWindow();
    EXPECT_TRUE(window->sidebar()->statusCard()->isVisible());
    expectTexts(*window, {"Scanning", "1 of 40 · about 10 m left", "Scan", "1 of 40", "Harbour Songs", "Night & Day"});
    EXPECT_EQ(window->windowTitle(), "Scan");
    shot(*window, "window", "main", "scanning");
    window.reset();
    setLook(Look::dark);
    window = openWindow();
    expectTexts(*window, {"Scanning", "1 of 40 · about 10 m left"});
    shot(*window, "window", "main", "scanning");

    // A click on the card opens the scan screen from anywhere.
    model->setScreen(Screen(Screen::Kind::home));
    settle();
    // The point is in the card's own coordinates, near its top left corner. The card also holds
    // the pause button, which has an action of its own, so the click must land beside it.
    QTest::mouseClick(window->sidebar()->statusCard(), Qt::LeftButton, {}, QPoint(30, 8));
    settle();
    EXPECT_EQ(model->screen(), Screen(Screen::Kind::scan));
}

// A running scan's engine that notes each pause and resume it is asked for.
class PauseCountingEngine final : public ScanEnginePort {
public:
    // Pause and resume both arrive here, as true and false, so the list keeps their order as well
    // as their number.
    void pause(bool paused) override { asked << paused; }
    void stop() override {}
    bool add(const std::vector<ScanJob>&) override { return true; }
    QStringList inFlightIDs() const override { return {}; }
    // Matches the total that the test puts into its ScanProgress, so the engine and the model tell
    // the same story.
    qint64 total() const override { return 40; }
    qint64 done() const override { return 1; }
    QList<bool> asked;
};

TEST_F(MainWindowTest, TheCardPausesAndResumesWithoutLeavingTheScreen) {
    // The test keeps its own share of the engine, so it can still read asked after handing the
    // engine to the model.
    auto engine = std::make_shared<PauseCountingEngine>();
    model->setEngine(engine);
    ScanProgress progress;
    progress.phase = ScanProgress::Phase::scanning;
    progress.total = 40;
    model->setScanProgress(progress);
    model->setScanPhase(ScanProgress::Phase::scanning);
    // The engine and the scanning phase are both in the model before the window opens, so the
    // pause button is there to be checked at once.
    auto window = openWindow();
    StatusCard* card = window->sidebar()->statusCard();
    ASSERT_TRUE(card->pauseButton()->isVisible()) << "a running engine can be paused";
    EXPECT_EQ(card->pauseButton()->accessibleName(), "Pause (Ctrl+R)");
    EXPECT_EQ(window->toolbar()->scanButton()->text(), "Pause");

    card->pauseButton()->click();
    settle();
    EXPECT_EQ(engine->asked, QList<bool>({true}));
    EXPECT_EQ(model->screen(), Screen(Screen::Kind::home)) << "pausing keeps the screen";

    // The fake engine reports nothing back, so the test plays its part and publishes the paused
    // phase. The button names checked below are the answer to this, not to the click.
    progress.phase = ScanProgress::Phase::paused;
    model->setScanProgress(progress);
    model->setScanPhase(ScanProgress::Phase::paused);
    settle();
    expectTexts(*card, {"Paused"});
    EXPECT_EQ(card->pauseButton()->accessibleName(), "Resume (Ctrl+R)");
    EXPECT_EQ(window->toolbar()->scanButton()->text(), "Resume");
    // Resuming goes through the toolbar while pausing went through the card. Both must reach the
    // same engine, so its list grows from {true} to {true, false}.
    window->toolbar()->scanButton()->click();
    settle();
    EXPECT_EQ(engine->asked, QList<bool>({true, false}));
}

TEST_F(MainWindowTest, SidebarRowsChangeInPlaceAndTheChevronIsRemembered) {
    writeField(model->releases).set({releaseNamed("r1", "Harbour Songs")});
    auto window = openWindow();
    SidebarModel* rows = window->sidebar()->rows();
    // The spies start after the window is open, so filling the list for the first time is not
    // counted. A model reset would make the view drop its selection and current row, which is why
    // the test insists on dataChanged alone.
    QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    // This row number can be kept across the next change because the test also demands that no row
    // is inserted and nothing is reset.
    const int review = rowOf(*window, "toReview");

    // An answer changes the count: that one row is told.
    writeField(model->toReviewCount).set(3);
    settle();
    // An assertion, not an expectation, because the next line reads the first entry and there must
    // be one.
    ASSERT_EQ(changed.size(), 1);
    // The first argument of dataChanged is the top left index of the changed range.
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), review);
    EXPECT_EQ(rows->rowAt(review)->badge, "3");
    EXPECT_TRUE(reset.isEmpty());
    EXPECT_TRUE(inserted.isEmpty());

    // The chevron hides the releases and leaves the screen as it is.
    model->setScreen(Screen::release("r1"));
    settle();
    ASSERT_GE(rowOf(*window, "release:r1"), 0);
    // visualRect answers in viewport coordinates, and an item view takes its mouse events on the
    // viewport, so the click below goes there too. The rectangle is taken after settling, when the
    // rows have their final places.
    const QRect releasesRow = window->sidebar()->list()->visualRect(rows->index(rowOf(*window, "releases")));
    QTest::mouseClick(window->sidebar()->list()->viewport(), Qt::LeftButton, {},
                      SidebarDelegate::chevronRect(releasesRow).center());
    settle();
    EXPECT_EQ(rowOf(*window, "release:r1"), -1);
    // The release stays on screen although its row is gone from the sidebar.
    EXPECT_EQ(model->screen(), Screen::release("r1"));
    // The fallback passed here is true, so false can only come from a value that was really
    // stored.
    EXPECT_FALSE(kit.settings->boolValue(Sidebar::releasesOpenKey, true));
    EXPECT_TRUE(reset.isEmpty());
    window.reset();

    // A new window (as after a restart) keeps them hidden.
    auto again = openWindow();
    // Hidden even though the model still has this very release on screen: the stored choice wins
    // over the current screen.
    EXPECT_EQ(rowOf(*again, "release:r1"), -1);
    // The parent row has to stay, since its chevron is the way to show the releases again.
    EXPECT_GE(rowOf(*again, "releases"), 0);
}

TEST_F(MainWindowTest, PickingARowShowsItsScreenWithoutTakingTheFocus) {
    auto window = openWindow();
    QTreeView* list = window->sidebar()->list();
    const QModelIndex review = window->sidebar()->rows()->index(rowOf(*window, "toReview"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(review).center());
    settle();
    EXPECT_EQ(model->screen(), Screen(Screen::Kind::toReview));
    EXPECT_FALSE(model->focusClips()) << "picked in the sidebar, the sidebar keeps the focus";
    EXPECT_EQ(window->windowTitle(), "To review");

    // The model moving elsewhere moves the selection with it.
    model->setScreen(Screen(Screen::Kind::catalog));
    settle();
    EXPECT_EQ(list->currentIndex().row(), rowOf(*window, "catalog"));
}

TEST_F(MainWindowTest, TheSidebarStaysBetweenItsLeastAndMostWidth) {
    auto window = openWindow();
    QSplitter* split = window->splitter();
    EXPECT_EQ(split->sizes().first(), MainWindow::sidebarFirst);
    // Dragging the edge between the columns stops at the least and the most width.
    for (const auto& [asked, kept] : {std::pair{100, MainWindow::sidebarLeast}, std::pair{600, MainWindow::sidebarMost}}) {
        // Handle 1 lies between the first and the second column. Qt keeps a handle 0 too, but it
        // is always hidden.
        QSplitterHandle* edge = split->handle(1);
        const QPoint grip(edge->width() / 2, edge->height() / 2);
        QTest::mousePress(edge, Qt::LeftButton, {}, grip);
        // The event is made by hand so that it carries the held left button, without which a
        // splitter handle ignores the move. The distance is the asked width less the present one.
        // In the second round the sidebar is already at sidebarLeast, so the edge moves right by
        // 600 less that width.
        QMouseEvent move(QEvent::MouseMove, QPointF(grip.x() + asked - split->sizes().first(), grip.y()),
                         edge->mapToGlobal(QPointF(grip.x() + asked - split->sizes().first(), grip.y())), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edge, &move);
        QTest::mouseRelease(edge, Qt::LeftButton, {}, grip);
        settle();
        EXPECT_EQ(split->sizes().first(), kept) << asked;
    }
}

TEST_F(MainWindowTest, TheFindsViewStaysWhileTheScreenListsFinds) {
    auto window = openWindow();
    int built = 0;
    // Counts how often a view is built. The label is a child of the parent it is given, so it is
    // deleted with that parent at the latest.
    auto factory = [&built](AppModel&, QWidget* parent) {
        ++built;
        return new QLabel(QStringLiteral("finds view"), parent);
    };
    // The kinds are registered before any of them is shown, so the first visit already uses this
    // factory.
    for (Screen::Kind kind : {Screen::Kind::found, Screen::Kind::release, Screen::Kind::newFinds, Screen::Kind::toReview})
        window->registerScreen(kind, factory);
    model->setScreen(Screen::found());
    settle();
    // A QPointer becomes null when its widget is destroyed, which lets the test see the deletion
    // further down. A plain pointer would keep its old address.
    QPointer<QWidget> first = window->currentScreen();
    for (const Screen& next : {Screen(Screen::Kind::toReview), Screen::release("r1"), Screen(Screen::Kind::newFinds)}) {
        model->setScreen(next);
        settle();
        EXPECT_EQ(window->currentScreen(), first.data());
    }
    // Four screens were shown, but the factory ran once: the three later ones reused the first
    // view.
    EXPECT_EQ(built, 1);
    model->setScreen(Screen(Screen::Kind::home));
    settle();
    EXPECT_TRUE(first.isNull()) << "leaving deletes the view";
    model->setScreen(Screen::found());
    settle();
    // The first view was deleted on leaving, so coming back has to build another, and the count
    // goes from 1 to 2.
    EXPECT_EQ(built, 2);
}

TEST_F(MainWindowTest, FindFocusesTheSearchFieldAndTypingSearches) {
    auto window = openWindow();
    // A widget has the keyboard focus only while its window is the active one, so hasFocus below
    // depends on this call.
    window->activateWindow();
    QLineEdit* search = window->toolbar()->searchField();
    window->actions()->findField()->trigger();
    settle();
    EXPECT_FALSE(model->focusSearch()) << "taken, then reset";
    EXPECT_TRUE(search->hasFocus());
    EXPECT_TRUE(model->searchFieldFocused());
    QTest::keyClicks(search, "rain");
    settle();
    EXPECT_EQ(model->searchText(), "rain");
}

TEST_F(MainWindowTest, ExportMenuFollowsTheScreen) {
    writeField(model->releases).set({releaseNamed("r1", "Harbour Songs", "CAT-012")});
    auto window = openWindow();
    // Fills a fresh menu on each call and flattens it into lines. Separators are left out, a
    // disabled entry gets " (off)", and a submenu's entries follow their parent, indented by two
    // spaces.
    auto texts = [&] {
        QMenu menu;
        window->toolbar()->fillExportMenu(&menu);
        QStringList out;
        // Held in a std::function because the lambda calls itself by name for submenus, which a
        // variable declared with auto could not do here.
        std::function<void(QMenu*, QString)> walk = [&](QMenu* m, const QString& prefix) {
            for (QAction* a : m->actions()) {
                if (a->isSeparator()) continue;
                out << prefix + a->text() + (a->isEnabled() ? "" : " (off)");
                if (a->menu()) walk(a->menu(), prefix + "  ");
            }
        };
        walk(&menu, {});
        return out;
    };
    model->setScreen(Screen::release("r1"));
    settle();
    // The library has no finds, so exporting clips is off, while the reports stay available.
    EXPECT_EQ(texts(), QStringList({"Export Clips… (off)", "Report for This Release…", "Report for a Release",
                                    "  CAT-012 Harbour Songs", "Report for Everything…"}));
}

TEST_F(MainWindowTest, AReleaseRowOffersEditAndSend) {
    writeField(model->releases).set({releaseNamed("r1", "Harbour Songs")});
    auto window = openWindow();
    Sidebar* sidebar = window->sidebar();
    EXPECT_EQ(sidebar->releaseMenu(rowOf(*window, "releases")), nullptr) << "only release rows have the menu";
    // The caller owns the menu it gets back, hence the unique_ptr. A row that is not a release
    // gives null, and there is nothing to free.
    std::unique_ptr<QMenu> menu(sidebar->releaseMenu(rowOf(*window, "release:r1")));
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* a : menu->actions()) items << a->text();
    EXPECT_EQ(items, QStringList({"Edit…", "Send to iPhone…"}));
    // Relies on the order checked just above: the first action is "Edit…".
    menu->actions().first()->trigger();
    EXPECT_EQ(model->releaseReview.edit.editing(), "r1");
    EXPECT_EQ(model->screen(), Screen(Screen::Kind::home)) << "the editor opens over the screen shown";
}

TEST_F(MainWindowTest, TheNoticeBarSitsInsetAtTheBottomOfTheScreenColumn) {
    auto window = openWindow();
    EXPECT_FALSE(window->noticeBar()->isVisible());
    // Writing the notice field is all it takes to show the bar, and clearing it hides the bar
    // again. Motion is off here, so both are complete after one settle.
    writeField(model->notice).set(Notice::info(QStringLiteral("Added 3 tracks.")));
    settle();
    kit::NoticeBar* bar = window->noticeBar();
    ASSERT_TRUE(bar->isVisible());
    // The bar's coordinates are relative to its parent, the screen column, and not to the whole
    // window, so the insets are measured against that column.
    const QWidget* column = bar->parentWidget();
    EXPECT_GE(bar->x(), MainWindow::noticeInset);
    // QRect::right() is the last pixel inside, x + width - 1, so 1 is added to get the edge. A bar
    // at x 10 with a width of 100 has right() 109 and its edge at 110. The same holds for bottom()
    // below.
    EXPECT_LE(bar->geometry().right() + 1, column->width() - MainWindow::noticeInset);
    // One pixel of play for rounding: in a column 801 wide, whose centre is 400, a bar 400 wide
    // placed at 200 has its centre at 399.
    EXPECT_LE(std::abs(bar->geometry().center().x() - column->rect().center().x()), 1) << "centred";
    EXPECT_EQ(bar->geometry().bottom() + 1, column->height() - MainWindow::noticeInset);
    writeField(model->notice).set(std::nullopt);
    settle();
    EXPECT_FALSE(bar->isVisible());
}

// The release menu opens by a right click on a release row and by the Menu
// key on the current row; a right click beside the rows opens nothing.
TEST_F(MainWindowTest, AReleaseRowsMenuOpensByPointerAndByKey) {
    writeField(model->releases).set({releaseNamed("r1", "Harbour Songs")});
    auto window = openWindow();
    QTreeView* list = window->sidebar()->list();
    // Sends the request straight to the widget and returns the texts of the menu that came up, or
    // an empty list if none did. The menu has to pop up without blocking, or sendEvent would not
    // return while it is open.
    auto openMenu = [&](QContextMenuEvent::Reason reason, QPoint at) -> QStringList {
        QContextMenuEvent asked(reason, at, list->viewport()->mapToGlobal(at));
        // A pointer request arrives at the viewport under the mouse, a keyboard one at the list,
        // which is the widget that has the focus.
        QCoreApplication::sendEvent(reason == QContextMenuEvent::Keyboard ? static_cast<QWidget*>(list) : list->viewport(),
                                    &asked);
        QStringList items;
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions()) items << a->text();
            // Closed before the next request, so that a menu left open cannot be taken for a new
            // one.
            menu->close();
        }
        settle();
        return items;
    };
    const QModelIndex release = list->model()->index(rowOf(*window, "release:r1"), 0);
    const QStringList menu{"Edit…", "Send to iPhone…"};
    EXPECT_EQ(openMenu(QContextMenuEvent::Mouse, list->visualRect(release).center()), menu);
    list->setCurrentIndex(release);
    EXPECT_TRUE(openMenu(QContextMenuEvent::Mouse, QPoint(10, list->viewport()->height() - 4)).isEmpty())
        << "below the rows, even with a release current";
    // Both keyboard requests use the same point, so the different answers can only come from the
    // current row.
    EXPECT_EQ(openMenu(QContextMenuEvent::Keyboard, QPoint(0, 0)), menu);
    list->setCurrentIndex(list->model()->index(rowOf(*window, "releases"), 0));
    EXPECT_TRUE(openMenu(QContextMenuEvent::Keyboard, QPoint(0, 0)).isEmpty()) << "only release rows have one";
}

// Motion on: the bar slides out before it hides, casts its shadow again
// after every slide, and a notice that comes while one goes stays in place.
TEST_F(MainWindowTest, TheNoticeBarSlidesOutAndANewNoticeStopsTheSlide) {
    auto window = openWindow();
    kit::NoticeBar* bar = window->noticeBar();
    // Turns motion on for this test only. The destructor turns it off even when an ASSERT leaves
    // the test early, so later tests do not run with slides. It is declared after the window and
    // so ends first: the window closes with motion off.
    struct MotionOn {
        MotionOn() { kit::motion::setEnabled(true); }
        ~MotionOn() { kit::motion::setEnabled(false); }
    } motionOn;
    writeField(model->notice).set(Notice::info(QStringLiteral("Added 3 tracks.")));
    settle();
    // The wait has to outlast the slide. If the slide is made longer, the three other waits of
    // this length must grow with it.
    QTest::qWait(350);
    ASSERT_TRUE(bar->isVisible());
    // The resting place, kept for comparison with the last notice.
    const QRect placed = bar->geometry();
    // A widget holds one graphics effect at a time, and setting another deletes the first. The
    // shadow is therefore looked for after each slide, not just once.
    EXPECT_TRUE(qobject_cast<QGraphicsDropShadowEffect*>(bar->graphicsEffect())) << "the shadow is back after coming in";

    writeField(model->notice).set(std::nullopt);
    settle();
    // Holds only as long as settle returns before the slide is over.
    EXPECT_TRUE(bar->isVisible()) << "still sliding out";
    QTest::qWait(350);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(qobject_cast<QGraphicsDropShadowEffect*>(bar->graphicsEffect()));

    writeField(model->notice).set(Notice::info(QStringLiteral("Added 4 tracks.")));
    settle();
    QTest::qWait(350);
    // Nothing waits between clearing this notice and writing the next, so the new one arrives
    // while the bar is on its way out.
    writeField(model->notice).set(std::nullopt);
    settle();
    writeField(model->notice).set(Notice::info(QStringLiteral("Added 5 tracks.")));
    settle();
    // Gives a slide that was not stopped the time to finish and hide the bar, which the next check
    // would then catch.
    QTest::qWait(350);
    EXPECT_TRUE(bar->isVisible());
    // The texts differ by a single digit, so the bar is expected in exactly the rectangle noted
    // above, not partway along its slide.
    EXPECT_EQ(bar->geometry(), placed);
    EXPECT_TRUE(qobject_cast<QGraphicsDropShadowEffect*>(bar->graphicsEffect()));
}

// A problem with or without a copy to go back to. Without one, backup stays empty.
LoadProblem damaged(bool restoreLeads, bool copy) {
    LoadProblem problem;
    problem.title = "The library looks damaged";
    problem.line = "Sonark could not read the library's index.";
    problem.restoreLeads = restoreLeads;
    if (copy) problem.backup = IndexSafety::Backup{"/data/Backups/index.sqlite", 1'700'000'000, 11};
    return problem;
}

TEST_F(MainWindowTest, AProblemCoversTheWindowAndAsksBeforeRestoring) {
    // Written before the window opens, so the overlay covers it from the start.
    writeField(model->loadProblem).set(damaged(true, true));
    auto window = openWindow();
    LibraryOverlayView* overlay = window->overlay();
    ASSERT_TRUE(overlay->isVisible());
    QStringList buttons;
    for (kit::KitButton* b : overlay->buttons()) buttons << b->title();
    // Asserted because the test goes on to use the buttons by position: 0 restores, 1 shows the
    // file, 2 quits.
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_TRUE(buttons[0].startsWith("Restore the Copy from "));
    EXPECT_EQ(buttons.mid(1), QStringList({"Show in the File Manager", "Quit Sonark"}));
    expectTexts(*window, {"The library looks damaged", "Sonark could not read the library's index."});
    shot(*window, "window", "main", "problem");
    window.reset();
    setLook(Look::dark);
    window = openWindow();
    // The earlier overlay died with its window, so the pointer must be fetched again before it is
    // used.
    overlay = window->overlay();
    expectTexts(*window, {"The library looks damaged", "Show in the File Manager"});
    shot(*window, "window", "main", "problem");

    EXPECT_FALSE(window->toolbar()->isEnabled()) << "no library: nothing to scan, add or export";
    overlay->buttons()[1]->click();
    ASSERT_EQ(kit.desktop->reveals.size(), 1);
    // Each reveal is recorded as a list of paths. The one shown is the copy's own file, the path
    // given in damaged().
    EXPECT_TRUE(kit.desktop->reveals.first().first().endsWith("index.sqlite"));

    QSignalSpy quit(window.get(), &MainWindow::quitAsked);
    overlay->buttons()[2]->click();
    EXPECT_EQ(quit.size(), 1);

    // Return in the question cancels.
    overlay->buttons()[0]->click();
    settle();
    EXPECT_TRUE(model->askingRestore());
    QMessageBox* question = overlay->restoreQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "Go back to the copy?");
    // Return presses the default button of a message box, so the default has to be the one that
    // cancels.
    QTest::keyClick(question, Qt::Key_Return);
    settle();
    EXPECT_FALSE(model->askingRestore());
    // Null once the question is answered, so the pointer held above must not be used after this.
    EXPECT_EQ(overlay->restoreQuestion(), nullptr);
}

TEST_F(MainWindowTest, OpeningShowsOnlyTheSpinnerAndAReadErrorOnlyQuit) {
    writeField(model->openingLine).set(AppModel::safetyCopyLine);
    auto window = openWindow();
    EXPECT_TRUE(window->overlay()->isVisible());
    EXPECT_EQ(window->overlay()->shown().kind, LibraryOverlay::Kind::opening);
    EXPECT_TRUE(visibleTexts(*window->overlay()).contains(AppModel::safetyCopyLine));
    // Both fields are written before one settle, so the overlay is checked after going straight
    // from opening to the error.
    writeField(model->openingLine).set(std::nullopt);
    writeField(model->loadError).set(QStringLiteral("disk I/O error"));
    settle();
    QStringList buttons;
    for (kit::KitButton* b : window->overlay()->buttons()) buttons << b->title();
    EXPECT_EQ(buttons, QStringList({"Quit Sonark"}));
    expectTexts(*window->overlay(), {"The index won't open", "disk I/O error"});
    // With no opening line and no error left, the overlay goes away and the toolbar can be used
    // again.
    writeField(model->loadError).set(std::nullopt);
    settle();
    EXPECT_FALSE(window->overlay()->isVisible());
    EXPECT_TRUE(window->toolbar()->isEnabled());
}

}  // namespace main_window_test
}  // namespace sonark
