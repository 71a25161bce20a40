// Home's moves while the windows animate, stepped on a virtual clock: the strip's scroll to the chosen tile, tiles coming and going, and
// the welcome's changes; each shows at once with motion off.
#include "ui/ScreenKit.h"
#include "ui/home/HomeMotionClock.h"

#include "model/FieldWrites.h"
#include "model/home/HomeCalls.h"
#include "screens/home/HomeMotion.h"
#include "screens/home/HomeView.h"
#include "screens/home/HomeWelcome.h"
#include "screens/home/NewFinds.h"
#include "screens/kit/logic/Motion.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QScrollBar>

namespace sonark {
namespace home_motion_test {

// The same n gives the same field values, and the tests look tiles up by the id() of a clip made
// afresh, so id() has to come out the same for equal clips. Different numbers differ in video,
// track, title, artist and file name.
Clip motionClip(int n) {
    Clip clip;
    clip.videoID = QStringLiteral("mv%1").arg(n);
    clip.trackID = QStringLiteral("mt%1").arg(n);
    clip.title = QStringLiteral("Song %1").arg(n);
    clip.artist = QStringLiteral("Artist %1").arg(n);
    clip.fileName = QStringLiteral("gig%1.mov").arg(n);
    clip.windows = 4;
    clip.clipStart = 65;
    clip.duration = 300;
    clip.createdAt = 1000;
    return clip;
}

// A widget without an opacity effect counts as fully opaque. That lets the same check read a tile
// that never faded.
double motionOpacity(const QWidget* w) {
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(w->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

class HomeMotionTest : public test::ScreenTest {
protected:
    // Both writes come before a view is made, so Home opens on the cards and the strip. The
    // welcome test takes both back to get the first-run look.
    HomeMotionTest() {
        writeField(model->homePathDone).set(true);
        writeField(model->counts).modify([](IndexTotals& t) {
            t.videos = 40;
            t.indexed = 40;
            t.footage = 40;
        });
        settle();
    }
    // The switch is not part of the fixture and would stay on for the next test. The body runs
    // before the clock member is destroyed, so motion is off by the time the clock goes.
    ~HomeMotionTest() override { kit::motion::setEnabled(false); }

    // The order of the numbers is the order of the tiles. On a view that is already open, a second
    // call is the change whose moves the tests follow.
    void showFinds(const QList<int>& ns) {
        QList<Clip> finds;
        for (int n : ns) finds << motionClip(n);
        writeField(model->latestFinds).set(finds);
        writeField(model->clips).set(FindList(finds));
        settle();
    }
    std::unique_ptr<HomeView> makeView(int width = 1100) {
        // Each ticket gets a fresh state that nobody keeps, so no picture arrives and the tiles
        // change through their moves alone.
        auto view = std::make_unique<HomeView>(*model, [](const Clip&) {
            return PictureTicket(std::make_shared<PictureTicket::State>());
        });
        view->resize(width, 900);
        view->show();
        settle();
        return view;
    }
    // Moves the animations on and lets what they drive settle.
    void advanceMotion(double seconds) {
        test::HomeMotionClock::step(seconds);
        settle();
    }

    // Members are built before the constructor's body runs, so the clock is already in place for
    // the first settle().
    test::HomeMotionClock clock;
};

TEST_F(HomeMotionTest, TheStripScrollsToTheChosenTileEasingOut) {
    QList<int> twelve;
    for (int i = 0; i < 12; ++i) twelve << i;
    showFinds(twelve);
    for (const bool motion : {false, true}) {
        SCOPED_TRACE(motion ? "motion on" : "motion off");
        kit::motion::setEnabled(motion);
        // The model outlives the view of the round before, so the choice goes back to the first
        // tile before the new view opens.
        HomeCalls::setHomeSelection(*model, motionClip(0).id());
        auto view = makeView();
        NewFinds* strip = view->strip();
        QScrollBar* bar = strip->row()->horizontalScrollBar();
        ASSERT_EQ(bar->value(), 0);

        HomeCalls::setHomeSelection(*model, motionClip(11).id());
        settle();
        const QRect last = strip->placeOf(motionClip(11).id());
        // QRect::right() is the last pixel inside, hence the + 1. A tile at x 1000 and 200 wide
        // has right() 1199, so a 1100 px viewport must scroll by 1200 - 1100 = 100 to show it
        // whole.
        const int end = last.right() + 1 - strip->row()->viewport()->width();
        ASSERT_GT(end, 0);
        if (!motion) {
            EXPECT_EQ(bar->value(), end) << "at once";
            EXPECT_EQ(strip->scrollMotion()->state(), QAbstractAnimation::Stopped);
            continue;
        }
        // The choice has started the animation, but the clock has not been stepped since.
        EXPECT_EQ(bar->value(), 0) << "the row has not moved yet";
        // At half its time a linear scroll would stand at 0.5 of the way, so the 0.7 bound below
        // passes only for a curve that is fast at first.
        advanceMotion(0.1);
        // Half the time, most of the way: an ease-out.
        EXPECT_GT(bar->value(), end * 0.7);
        EXPECT_LT(bar->value(), end);
        // 0.1 + 0.15 is 0.25 s, a little more than twice the half time, so the end doesn't hang on
        // landing exactly on the last step.
        advanceMotion(0.15);
        EXPECT_EQ(bar->value(), end);
        EXPECT_EQ(strip->scrollMotion()->state(), QAbstractAnimation::Stopped);

        // Back to the first: a tile before the view scrolls to its left edge.
        HomeCalls::setHomeSelection(*model, motionClip(0).id());
        settle();
        advanceMotion(0.25);
        EXPECT_EQ(bar->value(), 0);
    }
}

TEST_F(HomeMotionTest, TilesThatComeRiseAndFadeInAndTilesThatGoSinkAndFadeOut) {
    for (const bool motion : {false, true}) {
        SCOPED_TRACE(motion ? "motion on" : "motion off");
        kit::motion::setEnabled(motion);
        // Each round starts from the same three finds, since the round before left 9, 1 and 3 in
        // the model.
        showFinds({1, 2, 3});
        auto view = makeView();
        NewFinds* strip = view->strip();
        const QString came = motionClip(9).id(), went = motionClip(2).id(), stayed = motionClip(3).id();
        const QString moved = motionClip(1).id();
        // Read before the change, because placeOf() gives the new place as soon as the list
        // changes, even while the tile is still on its way.
        const QRect movedBefore = strip->placeOf(moved);
        // The pointer is taken now because tile() no longer finds this key after the change. It is
        // later compared with the leaving tile to show that the same widget fades, not a copy.
        FindTile* going = strip->tile(went);
        ASSERT_TRUE(going);

        // A new find first; the second find answered away.
        showFinds({9, 1, 3});
        // The keys follow the new list at once in both modes, and a tile that is fading out is no
        // longer among them.
        ASSERT_EQ(strip->tileKeys(), (QStringList{came, moved, stayed}));
        const QRect movedAfter = strip->placeOf(moved);
        // Find 1 goes from first place to second, which gives it a real distance to slide. Find 3
        // is third both before and after.
        ASSERT_GT(movedAfter.x(), movedBefore.x());
        EXPECT_FALSE(strip->tile(went));
        FindTile* coming = strip->tile(came);
        const QRect comingPlace = strip->placeOf(came);
        EXPECT_EQ(comingPlace.x(), 0);
        if (!motion) {
            EXPECT_TRUE(strip->leavingTiles().isEmpty()) << "gone at once";
            EXPECT_EQ(coming->geometry(), comingPlace);
            EXPECT_EQ(motionOpacity(coming), 1.0);
            EXPECT_EQ(strip->tile(moved)->geometry(), movedAfter);
            continue;
        }
        ASSERT_EQ(strip->leavingTiles(), QList<FindTile*>{going}) << "the gone tile stays for its fade";
        EXPECT_FALSE(going->isEnabled()) << "nothing to press on a tile that goes";
        EXPECT_TRUE(strip->listMoving());
        const int height = comingPlace.height();
        EXPECT_EQ(coming->y(), height) << "starts below the bottom edge";
        EXPECT_EQ(motionOpacity(coming), 0.0);
        // The layout already has the new place here, while the widget still stands at the old one.
        EXPECT_EQ(strip->tile(moved)->pos(), movedBefore.topLeft()) << "a kept tile slides from where it was";

        // At half time a linear move would give opacity 0.5, half the height and exactly the
        // middle between the two x places. Each bound on how far things have come lies beyond
        // that, so only an ease-out passes them.
        advanceMotion(0.11);
        EXPECT_GT(motionOpacity(coming), 0.7) << "half the time, most of the way";
        EXPECT_LT(motionOpacity(coming), 1.0);
        EXPECT_GT(coming->y(), 0);
        EXPECT_LT(coming->y(), height / 3);
        EXPECT_LT(motionOpacity(going), 0.3);
        EXPECT_GT(going->y(), 0);
        const int movedX = strip->tile(moved)->x();
        EXPECT_GT(movedX, (movedBefore.x() + movedAfter.x()) / 2);
        EXPECT_LT(movedX, movedAfter.x());

        // 0.11 + 0.2 is 0.31 s, well past twice the half time, so both the moves and the clean-up
        // after them are due.
        advanceMotion(0.2);
        EXPECT_FALSE(strip->listMoving());
        EXPECT_TRUE(strip->leavingTiles().isEmpty());
        EXPECT_EQ(coming->geometry(), comingPlace);
        EXPECT_EQ(strip->tile(moved)->geometry(), movedAfter);
        EXPECT_FALSE(coming->graphicsEffect()) << "no effect left once still";
        // Find 3 is the last tile, so the row's content ends at its right edge, with no room kept
        // for the tile that went.
        EXPECT_EQ(strip->row()->widget()->width(), strip->placeOf(stayed).right() + 1);
    }
}

TEST_F(HomeMotionTest, AChangeDuringAMoveEndsItFirst) {
    kit::motion::setEnabled(true);
    showFinds({1, 2, 3});
    auto view = makeView();
    NewFinds* strip = view->strip();
    showFinds({1, 3});
    ASSERT_EQ(strip->leavingTiles().size(), 1);
    // A QPointer turns null when its widget is deleted, so the check after the next change is
    // valid where a plain pointer would dangle.
    QPointer<FindTile> first = strip->leavingTiles().constFirst();
    const QRect oneAfterFirst = strip->placeOf(motionClip(1).id());
    // The clock has not been stepped since the first change, so that move is still at its very
    // start when this one comes.
    showFinds({4, 1, 3});
    EXPECT_FALSE(first) << "the earlier gone tile is gone for good";
    EXPECT_TRUE(strip->listMoving());
    EXPECT_EQ(strip->tile(motionClip(1).id())->pos(), oneAfterFirst.topLeft())
        << "where the first move put it, then sliding on";
    // Without a difference between the two places, the position check above would also pass for a
    // tile that had simply jumped to its end.
    EXPECT_NE(oneAfterFirst, strip->placeOf(motionClip(1).id()));
    // A resize places every tile at once.
    view->resize(1300, 900);
    settle();
    EXPECT_FALSE(strip->listMoving());
    for (const QString& key : strip->tileKeys()) EXPECT_EQ(strip->tile(key)->geometry(), strip->placeOf(key));
}

// The old look is laid over the welcome as a cover that fades out, while the new look is already
// in place beneath it.
TEST_F(HomeMotionTest, TheWelcomeEasesEachChangeInOverItsOldLook) {
    writeField(model->homePathDone).set(false);
    writeField(model->counts).set(IndexTotals{});
    settle();
    for (const bool motion : {false, true}) {
        SCOPED_TRACE(motion ? "motion on" : "motion off");
        kit::motion::setEnabled(motion);
        // The motion-off round leaves a track in the model, so the list is emptied before the next
        // view opens on the unfinished step.
        writeField(model->tracks).set(QList<TrackRow>{});
        settle();
        auto view = makeView();
        HomeWelcome* welcome = view->welcome();
        ASSERT_TRUE(welcome->isVisible());
        advanceMotion(0.3);
        EXPECT_FALSE(homemotion::coverOf(welcome)) << "still: nothing over it";
        // The states are read in the order of the step rows, so the two lists can be compared as a
        // whole.
        QList<HomeCards::Path::State> before;
        for (StepRow* row : welcome->findChildren<StepRow*>()) before << row->step().state;

        // The first tracks arrive: the tracks step turns done.
        TrackRow track;
        track.id = QStringLiteral("t1");
        writeField(model->tracks).set(QList<TrackRow>{track});
        settle();
        QList<HomeCards::Path::State> after;
        for (StepRow* row : welcome->findChildren<StepRow*>()) after << row->step().state;
        // If no step changed its state, no cover would be due and the checks after this would mean
        // nothing.
        ASSERT_NE(before, after) << "the path changed";
        HomeFadeCover* cover = homemotion::coverOf(welcome);
        if (!motion) {
            EXPECT_FALSE(cover) << "at once";
            continue;
        }
        ASSERT_TRUE(cover);
        EXPECT_EQ(cover->opacity(), 1.0);
        EXPECT_TRUE(cover->testAttribute(Qt::WA_TransparentForMouseEvents)) << "clicks go through";
        // The cover deletes itself when done, so its life is watched here and checked before the
        // plain pointer is used again.
        QPointer<HomeFadeCover> watched(cover);
        advanceMotion(0.1);
        ASSERT_TRUE(watched);
        EXPECT_LT(cover->opacity(), 0.3) << "half the time, most of the way";
        EXPECT_GT(cover->opacity(), 0.0);
        advanceMotion(0.15);
        EXPECT_FALSE(watched) << "gone once faded";
        // Nothing changed, nothing fades.
        writeField(model->tracks).set(QList<TrackRow>{track});
        settle();
        EXPECT_FALSE(homemotion::coverOf(welcome));
    }
}

}  // namespace home_motion_test
}  // namespace sonark
