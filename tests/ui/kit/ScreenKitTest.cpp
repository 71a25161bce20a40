/*
 * Checks helpers that the screen tests lean on: visibleTexts, which must report what a person
 * would see and in reading order, and the switch for motion, shown on a Stat. With motion off a
 * new value is on screen at once; with it on the shown text takes time to arrive.
 */
#include "screens/kit/Components.h"
#include "screens/kit/logic/Motion.h"
#include "ui/ScreenKit.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest/QTest>

namespace sonark {
namespace {

using ScreenKitTest = test::ScreenTest;

TEST_F(ScreenKitTest, VisibleTextsReadTopToBottomThenLeftToRightAndSkipWhatIsHidden) {
    QWidget window;
    window.resize(400, 600);
    // Created before its left neighbour, so reading the children in creation order would give the
    // wrong result. The two share y = 10 and are told apart by x.
    auto* right = new QLabel(QStringLiteral("right"), &window);
    right->move(200, 10);
    auto* left = new QLabel(QStringLiteral("left"), &window);
    left->move(10, 10);
    auto* below = new QPushButton(QStringLiteral("&Below"), &window);
    below->move(10, 60);
    auto* hidden = new QLabel(QStringLiteral("hidden"), &window);
    hidden->move(10, 100);
    hidden->hide();
    auto* list = new QListWidget(&window);
    list->setGeometry(10, 150, 200, 60);
    // A list 60 pixels high has room for only a few of the fifty rows.
    for (int i = 0; i < 50; ++i) list->addItem(QStringLiteral("row %1").arg(i));
    window.show();
    settle();
    const QStringList texts = visibleTexts(window);
    ASSERT_GE(texts.size(), 4);
    EXPECT_EQ(texts.mid(0, 3), (QStringList{"left", "right", "Below"}));
    EXPECT_FALSE(texts.contains("hidden"));
    EXPECT_TRUE(texts.contains("row 0"));
    EXPECT_FALSE(texts.contains("row 49")) << "a row scrolled out of sight is not seen";
}

TEST_F(ScreenKitTest, AStatCountsToItsNewValueOnlyWhenTheWindowsAnimate) {
    kit::Stat stat(QStringLiteral("1,204"), QStringLiteral("finds"));
    stat.setValue(QStringLiteral("1,300"));
    EXPECT_EQ(visibleTexts(stat).value(0), QStringLiteral("1,300")) << "no motion in tests: at once";

    kit::motion::setEnabled(true);
    stat.setValue(QStringLiteral("2,000"));
    // The value and the accessible name hold the target from the start; only the visible text
    // counts up, which is why it is waited for.
    EXPECT_EQ(stat.value(), QStringLiteral("2,000"));
    EXPECT_EQ(stat.accessibleName(), QStringLiteral("2,000 finds"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return visibleTexts(stat).value(0) == QStringLiteral("2,000"); }, 2000));
    stat.setValue(QStringLiteral("many"));
    EXPECT_EQ(visibleTexts(stat).value(0), QStringLiteral("many")) << "a text that is no number shows at once";
    // The switch reaches beyond this one widget, so it is put back for later tests. The checks
    // above are EXPECTs, which don't leave the test before this line.
    kit::motion::setEnabled(false);
}

}  // namespace
}  // namespace sonark
