/*
 * Drives the notice bar from the model's notice field and checks when it shows, when it goes by
 * itself and what its buttons lead to. A test posts a notice by writing that field, lets the event
 * loop settle, then moves time on with advance and looks at the model and the widget together. One
 * test also sets up a bar without the model, with callbacks that just record, to see which action
 * or id a click hands over.
 */
#include "model/FieldWrites.h"
#include "screens/kit/Components.h"
#include "screens/kit/NoticeBar.h"
#include "ui/ScreenKit.h"

#include <QEnterEvent>
#include <QToolButton>
#include <QtTest/QTest>

namespace sonark {
namespace {

using A = NoticeAction;

class NoticeBarTest : public test::ScreenTest {
protected:
    // The bar sits inside the window, and Qt reports a child as visible only while its ancestors
    // are shown, so the window has to be shown before shown() can be true.
    NoticeBarTest() {
        window.resize(900, 200);
        bar = kit::noticeBarFor(*model, &window);
        bar->move(20, 20);
        window.show();
        settle();
    }

    void post(const Notice& notice) {
        writeField(model->notice).set(notice);
        settle();
    }
    // The model and the widget must agree: a notice left in the model with a hidden bar, or a
    // visible bar without a notice, counts as not shown.
    bool shown() const { return model->notice().has_value() && bar->isVisible(); }
    void hover(bool on) {
        if (on) {
            // The event is sent straight to the bar, so the real pointer plays no part. Its points
            // are local, window and global: (5, 5) in a bar placed at (20, 20) is (25, 25) in the
            // window.
            QEnterEvent enter(QPointF(5, 5), QPointF(25, 25), QPointF(25, 25));
            QApplication::sendEvent(bar, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(bar, &leave);
        }
    }

    QWidget window;
    kit::NoticeBar* bar = nullptr;
};

TEST_F(NoticeBarTest, APlainNoticeGoesAfterSevenUnhoveredSeconds) {
    EXPECT_FALSE(bar->isVisible());
    post(Notice::info("Added 3 tracks."));
    ASSERT_TRUE(shown());
    expectTexts(*bar, {"Added 3 tracks."});
    // 6.75 and 0.25 are exact in binary, so their sum is exactly 7 and the last step can't fall
    // short through rounding.
    advance(6.75);
    EXPECT_TRUE(shown());
    advance(0.25);
    EXPECT_FALSE(model->notice().has_value());
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(NoticeBarTest, HoveringPausesTheCountWithoutResettingIt) {
    post(Notice::info("Moved 2 finds."));
    advance(3);
    hover(true);
    advance(60);
    EXPECT_TRUE(shown()) << "kept while the pointer rests on it";
    hover(false);
    // Three seconds counted before the hover and the sixty under the pointer don't count, so 3.75
    // more make 6.75 and the next 0.25 reaches seven.
    advance(3.75);
    EXPECT_TRUE(shown());
    advance(0.25);
    EXPECT_FALSE(shown()) << "the four seconds left of its seven";
}

TEST_F(NoticeBarTest, WhichNoticesStayUntilClosed) {
    struct Case {
        const char* what;
        Notice notice;
        bool goes;
    };
    // An info notice goes by itself when its one action is an undo of a correction. It stays when
    // it offers something to look at, and a problem stays with or without an action.
    const Case cases[] = {
        {"undo correction", Notice::info("Moved.", A{A::UndoCorrection{}}), true},
        {"show new", Notice::info("Found 2.", A{A::ShowNew{2}}), false},
        {"undo and review", Notice::info("Released.", A{A::UndoReleases{}}, A{A::ReviewReleases{}}), false},
        {"problem", Notice::problem("Couldn't add Shoots."), false},
        {"problem with undo", Notice::problem("Couldn't.", A{A::UndoCorrection{}}), false},
    };
    for (const Case& c : cases) {
        post(c.notice);
        ASSERT_TRUE(shown()) << c.what;
        // Far beyond the seven seconds, so a notice still there now is one that waits to be
        // closed.
        advance(60);
        EXPECT_EQ(!shown(), c.goes) << c.what;
        // Notices that stay would otherwise still stand when the next case is posted, so the field
        // is emptied between cases.
        writeField(model->notice).set(std::nullopt);
        settle();
    }
}

TEST_F(NoticeBarTest, ANewNoticeGetsSevenSecondsOfItsOwn) {
    post(Notice::info("First."));
    advance(5);
    post(Notice::info("Second."));
    // Ten seconds after the first notice, but five after the second. The two seconds below bring
    // the second to its own seven.
    advance(5);
    ASSERT_TRUE(shown()) << "the first notice's count must not close the second";
    EXPECT_EQ(model->notice()->text, "Second.");
    advance(2);
    EXPECT_FALSE(shown());
}

TEST_F(NoticeBarTest, ButtonsStandSecondThenFirstThenClose) {
    post(Notice::info("Released 4 tracks.", A{A::UndoReleases{}}, A{A::ReviewReleases{}}));
    ASSERT_TRUE(bar->secondButton()->isVisible());
    ASSERT_TRUE(bar->actionButton()->isVisible());
    EXPECT_EQ(bar->secondButton()->title(), QString::fromUtf8("Review\u2026"));
    EXPECT_EQ(bar->actionButton()->title(), "Undo");
    EXPECT_TRUE(std::holds_alternative<kit::SecondaryButtonStyle>(bar->secondButton()->buttonStyle()));
    EXPECT_TRUE(std::holds_alternative<kit::PrimaryButtonStyle>(bar->actionButton()->buttonStyle()));
    EXPECT_LT(bar->secondButton()->x(), bar->actionButton()->x());
    EXPECT_LT(bar->actionButton()->x(), bar->closeButton()->x());
    EXPECT_EQ(bar->closeButton()->toolTip(), "Close");
    EXPECT_LE(bar->width(), 680);

    // The same bar now gets a notice without actions, so the buttons left from the one before must
    // be hidden again.
    post(Notice::info("Added."));
    EXPECT_FALSE(bar->secondButton()->isVisible());
    EXPECT_FALSE(bar->actionButton()->isVisible());
}

TEST_F(NoticeBarTest, AButtonActsOnceAndCloseClosesThatNotice) {
    // These callbacks only record, so the notice stays on the bar after a click and its three
    // buttons can be pressed in turn.
    kit::NoticeBar own(std::weak_ptr<Scheduler>(kit.scheduler));
    std::vector<NoticeAction> acted;
    std::vector<QUuid> closed;
    own.act = [&](const NoticeAction& action) { acted.push_back(action); };
    own.close = [&](const QUuid& id) { closed.push_back(id); };
    const Notice notice = Notice::info("Found 2.", A{A::ShowNew{2}}, A{A::LeftOut{"t-1"}});
    own.setNotice(notice);
    own.show();
    settle();
    QTest::mouseClick(own.actionButton(), Qt::LeftButton);
    ASSERT_EQ(acted.size(), 1u);
    EXPECT_EQ(acted[0], *notice.action);
    QTest::mouseClick(own.secondButton(), Qt::LeftButton);
    ASSERT_EQ(acted.size(), 2u);
    EXPECT_EQ(acted[1], *notice.second);
    QTest::mouseClick(own.closeButton(), Qt::LeftButton);
    EXPECT_EQ(closed, std::vector<QUuid>{notice.id});

    // Through the model: Show New opens the new finds and takes the notice away.
    post(Notice::info("Found 2.", A{A::ShowNew{2}}));
    QTest::mouseClick(bar->actionButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(model->screen().kind, Screen::Kind::newFinds);
    EXPECT_FALSE(shown());
}

TEST_F(NoticeBarTest, CloseTakesOnlyItsOwnNoticeAway) {
    post(Notice::info("Old."));
    const QUuid old = model->notice()->id;
    post(Notice::info("New."));
    // The model now holds the newer notice, whose id differs from the one given, so this call must
    // leave it alone. A late close of an old notice can't take away its successor.
    model->dismissNotice(old);
    EXPECT_TRUE(model->notice().has_value());
    QTest::mouseClick(bar->closeButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(shown());
}

}  // namespace
}  // namespace sonark
