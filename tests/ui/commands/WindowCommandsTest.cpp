// The menu bar's commands: every key reaches its own action with the menus
// closed, the answer keys come and go with the clip actions, and the View
// keys show their screens.
#include "screens/window/WindowActions.h"

#include "app/MainWindow.h"
#include "model/FieldWrites.h"
#include "ui/ScreenKit.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

namespace sonark {
namespace window_commands_test {

using C = MenuModel::Command;

class WindowCommandsTest : public test::ScreenTest {
protected:
    // Shortcuts are matched only in an active window, so the window is shown, waited for,
    // activated and settled before a test sends keys. The wait is checked with EXPECT because
    // ASSERT returns without a value and cannot stand in a function that returns one.
    std::unique_ptr<MainWindow> openWindow() {
        auto window = std::make_unique<MainWindow>(*model);
        window->resize(MainWindow::defaultSize);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        settle();
        return window;
    }
};

TEST_F(WindowCommandsTest, EveryKeyReachesItsOwnAction) {
    auto window = openWindow();
    // Keys are tried on the window itself: no text field has the focus.
    window->setFocus();
    QStringList menus;
    for (QAction* menu : window->menuBar()->actions()) menus << menu->text().remove('&');
    EXPECT_EQ(menus, QStringList({"File", "Edit", "View", "Scan", "Tracks", "Clip", "Help"}));
    int tried = 0;
    // The search goes through all descendants of the actions object, so an action under a nested
    // parent is tried too.
    for (QAction* action : window->actions()->findChildren<QAction*>()) {
        if (action->shortcut().isEmpty() || !action->isEnabled() || !action->isVisible()) continue;
        // Quit, About and the edits would leave the window or act on the focus.
        const QString key = action->shortcut().toString(QKeySequence::PortableText);
        if (key == "Ctrl+Q" || key == "Ctrl+V" || key == "Ctrl+X" || key == "Ctrl+C" || key == "Ctrl+A") continue;
        // The spy is made anew for each action before its key is sent, so it counts that key
        // alone. A shortcut shared by two enabled actions is ambiguous to Qt and triggers neither,
        // which would leave the count at 0.
        QSignalSpy fired(action, &QAction::triggered);
        QTest::keySequence(window.get(), action->shortcut());
        EXPECT_EQ(fired.count(), 1) << key.toStdString() << " " << action->text().toStdString();
        settle();
        // A triggered action can move the focus or open something over the window, and the next
        // key would then go elsewhere.
        window->activateWindow();
        window->setFocus();
        ++tried;
    }
    // Guards against a loop that skips nearly every action and passes for that reason: at least 13
    // keys must have been tried.
    EXPECT_GT(tried, 12);
}

TEST_F(WindowCommandsTest, ViewKeysShowScreensAndHiddenOnesNothing) {
    auto window = openWindow();
    window->setFocus();
    struct Case {
        QKeySequence key;
        Screen::Kind shows;
    };
    const Case cases[] = {
        {QKeySequence("Ctrl+3"), Screen::Kind::catalog}, {QKeySequence("Ctrl+Alt+2"), Screen::Kind::toReview},
        {QKeySequence("Ctrl+6"), Screen::Kind::toReview}, {QKeySequence("Ctrl+7"), Screen::Kind::toReview},
        {QKeySequence("Ctrl+5"), Screen::Kind::footage}, {QKeySequence("Ctrl+Alt+4"), Screen::Kind::scan},
    };
    // One window runs through the cases in order, each starting on the screen the last one left.
    // Ctrl+Alt+2 shows toReview, so Ctrl+6 and Ctrl+7 pass by leaving it there.
    for (const Case& c : cases) {
        QTest::keySequence(window.get(), c.key);
        settle();
        EXPECT_EQ(model->screen().kind, c.shows) << c.key.toString().toStdString();
    }
    QAction* report = window->actions()->action(C::report);
    EXPECT_EQ(report->text().remove('&'), "Report for Everything…");
    EXPECT_FALSE(report->isEnabled()) << "no clips";
    // The action is not fetched again: the text of the same object has to follow the screen.
    model->setScreen(Screen::release("r1"));
    settle();
    EXPECT_EQ(report->text().remove('&'), "Report for This Release…");
}

TEST_F(WindowCommandsTest, StopFollowsTheRunnerAndAsksTheModel) {
    auto window = openWindow();
    QAction* stop = window->actions()->action(C::stop);
    QAction* match = window->actions()->action(C::matchAgain);
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_FALSE(match->isEnabled()) << "nothing read yet";
    // A handle over a fresh state is enough to fill the runner field; no task runs behind it.
    writeField(model->runner).set(TaskHandle(std::make_shared<TaskHandle::State>()));
    settle();
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_EQ(window->actions()->keyText(stop), "Ctrl+.");
    QAction* yes = window->actions()->action(C::yes);
    EXPECT_FALSE(yes->isEnabled());
    EXPECT_TRUE(yes->shortcut().isEmpty()) << "Ctrl+Y is left to the focused view";
    // With no task behind the handle to end it, the test empties the field itself before the
    // window goes.
    writeField(model->runner).set(std::nullopt);
    settle();
}

}  // namespace window_commands_test
}  // namespace sonark
