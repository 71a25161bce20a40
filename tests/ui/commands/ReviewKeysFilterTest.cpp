// The review keys on a real list: what they take and what they leave to the
// list, and, under an X server, the Latin letter of a key on a Cyrillic layout.
#include "screens/commands/ReviewKeysFilter.h"

#include "screens/commands/KeyboardLayout.h"
#include "ui/ScreenKit.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QListView>
#include <QProcess>
#include <QStandardPaths>
#include <QStringListModel>
#include <QTest>

namespace sonark {
namespace review_keys_filter_test {

class ReviewKeysFilterTest : public test::ScreenTest {
protected:
    // Sends a key press to `view`; whether the view saw it (the filter passed it on).
    static bool reachesView(QListView& view, int key, const QString& text, bool repeat = false,
                            quint32 scanCode = 0) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, scanCode, 0, 0, text, repeat);
        QCoreApplication::sendEvent(&view, &press);
        return press.isAccepted();
    }
};

TEST_F(ReviewKeysFilterTest, ArrowsStepThePlayerExceptInTheSidebar) {
    QStringListModel rows({"a", "b", "c"});
    QListView finds, sidebar;
    finds.setModel(&rows);
    sidebar.setModel(&rows);
    QList<int> skips;
    int toggles = 0;
    for (QListView* view : {&finds, &sidebar}) {
        ReviewKeysFilter* filter = ReviewKeysFilter::attach(view, *model, view == &finds);
        filter->skip = [&skips](int seconds) { skips << seconds; };
        filter->playPause = [&toggles] { ++toggles; };
    }
    model->setScreen(Screen::found());
    settle();
    reachesView(finds, Qt::Key_Left, {});
    reachesView(finds, Qt::Key_Right, {}, true);
    EXPECT_EQ(skips, QList<int>({-5, 5})) << "held arrows step too";
    sidebar.setCurrentIndex(rows.index(0));
    QTest::keyClick(&sidebar, Qt::Key_Down);
    EXPECT_EQ(sidebar.currentIndex().row(), 1) << "the sidebar keeps its arrows";
    EXPECT_EQ(skips.size(), 2);
    reachesView(sidebar, Qt::Key_Space, " ");
    EXPECT_EQ(toggles, 1) << "Space plays from the sidebar too";
    model->setScreen(Screen(Screen::Kind::home));
    settle();
    reachesView(finds, Qt::Key_Space, " ");
    EXPECT_EQ(toggles, 1) << "not a review screen";
}

TEST_F(ReviewKeysFilterTest, LettersWithoutAFocusedFindGoToTheList) {
    QStringList typed;
    QStringListModel rows({"apple", "yew", "xylem"});
    QListView finds;
    finds.setModel(&rows);
    ReviewKeysFilter::attach(&finds, *model, true);
    model->setScreen(Screen::found());
    settle();
    finds.setCurrentIndex(rows.index(0));
    // The list's own type-ahead gets the letter: no find is in focus.
    QTest::keyClicks(&finds, "y");
    EXPECT_EQ(finds.currentIndex().row(), 1);
    EXPECT_FALSE(model->retrack().has_value());
}

// Under an X server with a Russian layout first: the key where Y sits types
// «н», and the layout's Latin group says it is "y".
TEST_F(ReviewKeysFilterTest, X11LayoutGivesTheLatinLetterOfACyrillicKey) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
    if (QStandardPaths::findExecutable("setxkbmap").isEmpty()) GTEST_SKIP() << "no setxkbmap";
    ASSERT_EQ(QProcess::execute("setxkbmap", {"-layout", "ru,us"}), 0);
    KeyboardLayout::forget();
    EXPECT_EQ(KeyboardLayout::latinLetter(29), "y");
    EXPECT_EQ(KeyboardLayout::latinLetter(53), "x");
    EXPECT_EQ(KeyboardLayout::latinLetter(40), "d");
    QProcess::execute("setxkbmap", {"-layout", "us"});
    KeyboardLayout::forget();
}

}  // namespace review_keys_filter_test
}  // namespace sonark
