/*
 * Drives the scan screen with hand-made progress snapshots and checks what it shows and what its
 * buttons do. The builder functions make items, finds and whole snapshots; the fixture's publish()
 * writes one to the model with its phase and settles, and the tests then read the view's widgets.
 * Time, sound levels and pictures come from the fixture through the view's options, so no video is
 * read and the clock stands still. One test opens the main window instead, to follow a pause from
 * button and shortcut down to the engine.
 */
#include "ui/ScreenKit.h"

#include "app/MainWindow.h"
#include "model/FieldWrites.h"
#include "model/Runtime.h"
#include "playback/ScanPictures.h"
#include "scan/LiveLevels.h"
#include "screens/kit/Components.h"
#include "screens/kit/logic/Motion.h"
#include "screens/scan/ScanCards.h"
#include "screens/scan/ScanParts.h"
#include "screens/scan/ScanView.h"
#include "screens/window/WindowActions.h"
#include "support/QtPrint.h"

#include <QAction>
#include <QSignalSpy>
#include <QTest>

#include <atomic>

namespace sonark {
namespace scan_view_test {

using Phase = ScanProgress::Phase;
using Item = ScanProgress::Item;
using scantexts::LaneKind;

// A running scan's engine that notes each pause and resume asked of it.
class ScanViewPauseEngine final : public ScanEnginePort {
public:
    // The list keeps order as well as number: true is a pause and false a resume, so {true, false}
    // means one of each and no extra call.
    void pause(bool paused) override { asked << paused; }
    void stop() override {}
    bool add(const std::vector<ScanJob>&) override { return true; }
    QStringList inFlightIDs() const override { return {}; }
    qint64 total() const override { return 40; }
    qint64 done() const override { return 1; }
    QList<bool> asked;
};

// The path stays empty unless a test gives one. The tests about pictures do, since a grab is asked
// for by path.
Item localItem(const QString& id, std::optional<QString> path = std::nullopt) {
    Item item;
    item.id = id;
    item.name = id + QStringLiteral(".mov");
    item.stage = QStringLiteral("Listening");
    item.path = path;
    item.meter = {0.02f, 0.1f, 0.3f, 0.05f, 0.6f, 0.2f, 0.01f, 0.4f};
    return item;
}

// 40 of 96 pieces gives a fraction of about 0.42. With no pieces planned it is 0, which avoids a
// division by zero. The meter that localItem filled is emptied again.
Item remoteItem(const QString& id, qint64 done, qint64 planned) {
    Item item = localItem(id);
    item.remote = true;
    item.place = Item::Place::dropbox;
    item.stage = QStringLiteral("Fetching the sound");
    item.fraction = planned > 0 ? double(done) / double(planned) : 0.0;
    item.piecesDone = done;
    item.piecesPlanned = planned;
    item.meter = {};
    return item;
}

// The place alone marks this as a cloud item; the remote flag keeps its default. Stage, fraction
// and size stand for a file that is still on its way.
Item cloudItem(const QString& id) {
    Item item = localItem(id);
    item.place = Item::Place::cloud;
    item.stage = QStringLiteral("Waiting");
    item.fraction = 0.35;
    item.bytes = 1'200'000'000;
    item.meter = {};
    return item;
}

ScanProgress::Find findOf(const QString& video, QStringList tracks, double start) {
    ScanProgress::Find find;
    find.videoID = video;
    find.name = video + QStringLiteral(".mov");
    find.trackIDs = std::move(tracks);
    find.clipStart = start;
    return find;
}

// 1500 seconds is the "about 25 m left" of the header. The finds run from oldest to newest, and v3
// names a track the library doesn't have, which must read "A track of yours".
ScanProgress scanning(Phase phase = Phase::scanning) {
    ScanProgress p;
    p.phase = phase;
    p.total = 1234;
    p.done = 412;
    p.found = 9;
    p.skipped = 2;
    p.etaSeconds = 1500;
    p.lanes = 6;
    p.scanNumber = 3;
    // Filled by position, so the values depend on the order of the lane's members.
    p.local = {900, 300, 4, 6, 1200.0, 14.0, 0.33};
    p.items = {localItem("Harbour night 1", "/footage/a.mov"), localItem("Rehearsal take 2"), localItem("Backstage")};
    p.finds = {findOf("v1", {"t1"}, 65), findOf("v2", {"t2", "t1", "t3"}, 3725), findOf("v3", {"tx"}, 12)};
    p.findsTotal = 9;
    return p;
}

// The lanes add up to the header's numbers: 900 + 300 + 34 = 1,234 videos and 300 + 100 + 12 = 412
// done. Change one and the others have to follow.
ScanProgress threeLanes(Phase phase = Phase::scanning) {
    ScanProgress p = scanning(phase);
    p.remote = {300, 100, 2, 3, 2400.0, 4.0, 0.33};
    p.cloud = {34, 12, 1, 0, std::nullopt, std::nullopt, 0.35};
    p.items << remoteItem("Dropbox clip", 40, 96) << cloudItem("Phone clip");
    p.window = 8;
    p.links = 12;
    p.linksInUse = 2;
    p.requestsPerSecond = 6.4;
    p.cloudLanes = 2;
    p.cloudBytes = 450'000'000;
    // The one deferred video brings up the line about sound in hundreds of pieces that the
    // scanning case expects.
    p.deferred = 1;
    return p;
}

class ScanViewTest : public test::ScreenTest {
protected:
    ScanViewTest() {
        // The tracks are published first because the index rows are copied from the model's own
        // list. t2 has no artist, which covers a find card without that text.
        writeField(model->tracks).set({trackOf("t1", "Harbour Lights", "Ada Vane"), trackOf("t2", "Slow Tide", "")});
        model->trackIndex.insert("t1", model->tracks().at(0));
        model->trackIndex.insert("t2", model->tracks().at(1));
        IndexCounts::Counts counts;
        counts.indexed = 1234;
        counts.pending = 0;
        counts.withMatch = 87;
        counts.skipped = 3;
        // 1,234 read and 3 skipped make the 1,237 videos of footage.
        counts.footage = 1237;
        writeField(model->counts).set(counts);
        fillLevels();
    }

    static TrackRow trackOf(const QString& id, const QString& title, const QString& artist) {
        TrackRow track;
        track.id = id;
        track.title = title;
        track.artist = artist;
        return track;
    }

    // Levels over the last twelve seconds, so the strip has something to draw.
    void fillLevels() {
        // 240 steps of 0.05 seconds cover the twelve seconds up to the fixture's clock. The levels
        // come from i by arithmetic, not from a random source, so the pictures are the same on
        // each run. The second kind of level gets every third step, and pieces every seventh.
        for (int i = 0; i < 240; ++i) {
            const double t = now - 12 + i * 0.05;
            levels->noteLevel(t, float(0.02 + 0.4 * ((i * 37) % 100) / 100.0), false);
            if (i % 3 == 0) levels->noteLevel(t, float(0.01 + 0.2 * ((i * 53) % 100) / 100.0), true);
            if (i % 7 == 0) levels->countPiece(t);
        }
    }

    std::unique_ptr<ScanView> open(int width = 1100, int height = 1000, ScanView::Options options = {}) {
        // These four options are overwritten whatever the caller passed. The others, such as the
        // pause and stop actions, go through as given.
        options.pictures = pictures;
        options.levels = levels;
        // The view reads a clock that stands at 5000, so the levels noted up to that moment don't
        // age during a test. The lambda holds the fixture, so the view must not outlive it.
        options.awakeNow = [this] { return now; };
        options.thumbnails = [](const Clip&) {
            // The ticket gets a new state that nothing here fills, so a thumbnail widget exists
            // without a frame being decoded.
            auto state = std::make_shared<PictureTicket::State>();
            return PictureTicket(state);
        };
        auto view = std::make_unique<ScanView>(*model, std::move(options));
        view->resize(width, height);
        view->show();
        settle();
        return view;
    }

    // The snapshot carries a phase and the model holds another of its own. Both are written before
    // the settle, so the view doesn't stop at a mix of old and new. They agree unless a test
    // passes a different state.
    void publish(const ScanProgress& progress, std::optional<Phase> state = std::nullopt) {
        model->setScanProgress(progress);
        model->setScanPhase(state.value_or(progress.phase));
        settle();
    }

    void shotBoth(QWidget& view, const QString& state) {
        for (Look look : {Look::light, Look::dark}) {
            setLook(look);
            settle();
            shot(view, "scan", "scan", state);
        }
        setLook(Look::light);
    }

    double now = 5000;
    std::shared_ptr<LiveLevels> levels = std::make_shared<LiveLevels>();
    // Declared before the pictures, whose initializer copies it. The grab lambda shares the
    // counter, so a late grab still has something to count on, and the atomic lets it run on
    // another thread than the check.
    std::shared_ptr<std::atomic<int>> grabs = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<ScanPictures> pictures = ScanPictures::make([grabs = grabs](const QString&, std::stop_token) {
        ++*grabs;
        QImage image(240, 135, QImage::Format_RGB32);
        image.fill(QColor(90, 70, 120));
        return std::optional<QImage>(image);
    });
};

// One view goes through all phases in turn, so anything left over from the phase before would show
// up in the next case.
TEST_F(ScanViewTest, EachPhaseShowsItsHeaderLiveGroupAndControls) {
    writeField(model->lastScanLine).set(QStringLiteral("412 videos in 25 m · 9 with a track"));
    auto view = open();
    struct Case {
        const char* state;
        ScanProgress progress;
        Phase statePhase;
        QStringList texts;
        bool live, controls;
    };
    ScanProgress idle;
    ScanProgress listing;
    listing.phase = Phase::listing;
    listing.message = QStringLiteral("Looking in 3 folders");
    ScanProgress rematching;
    rematching.phase = Phase::rematching;
    rematching.message = QStringLiteral("Matching 1,234 videos against 2 new tracks");
    ScanProgress doneEmpty;
    doneEmpty.phase = Phase::done;
    doneEmpty.message = QStringLiteral("Nothing new to read");
    // Done with a total of 1,234 and no items keeps the live group, which then reads "Waiting for
    // the next file." The done-empty case has a total of 0 and no live group.
    ScanProgress done = scanning(Phase::done);
    done.message = QStringLiteral("412 videos read");
    done.items = {};
    const std::vector<Case> cases = {
        {"idle", idle, Phase::idle, {"SCAN", "Up to date", "Scan", "Match Everything Again", "1,234", "videos read",
                                     "Last scan: 412 videos in 25 m · 9 with a track"}, false, false},
        {"listing", listing, Phase::listing, {"LOOKING FOR VIDEOS", "Looking in 3 folders"}, false, false},
        {"scanning", threeLanes(), Phase::scanning,
         {"SCANNING", "412 of 1,234 videos", "about 25 m left · 9 with a track so far · 2 skipped", "Pause", "Stop",
          "FOUND WHILE SCANNING", "Show Them", "This computer", "Dropbox", "From iCloud", "6 reading lanes · listening for 2 tracks",
          "A track of yours", "Harbour Lights", "Ada Vane",
          "1 video whose sound is in hundreds of pieces far apart is read at the end of the scan."},
         true, true},
        {"pausing", scanning(Phase::pausing), Phase::pausing,
         {"PAUSING", "Resume", "Finishing the files in hand, then pausing."}, true, true},
        {"paused", scanning(Phase::paused), Phase::paused,
         {"PAUSED", "Resume", "Paused. Quitting is safe: the scan picks up where it stopped."}, true, true},
        {"stopping", scanning(Phase::stopping), Phase::stopping, {"STOPPING", "Pause", "Stop"}, true, true},
        {"rematching", rematching, Phase::rematching, {"MATCHING", "Matching 1,234 videos against 2 new tracks"}, false, false},
        {"done-empty", doneEmpty, Phase::done, {"LAST SCAN", "Up to date", "Nothing new to read",
                                                "Last scan: 412 videos in 25 m · 9 with a track"}, false, false},
        {"done", done, Phase::done, {"LAST SCAN", "412 of 1,234 videos", "412 videos read", "Waiting for the next file.",
                                     "Scan"}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        publish(c.progress, c.statePhase);
        expectTexts(*view, c.texts);
        checkPlainText(*view);
        EXPECT_EQ(view->strip()->isVisible(), c.live);
        EXPECT_EQ(view->pauseButton()->isVisible(), c.controls);
        // Scan and Pause never show together: whenever a scan can be paused, starting one is not
        // offered.
        EXPECT_EQ(view->scanButton()->isVisible(), !c.controls);
        const QStringList texts = visibleTexts(*view);
        // The last scan's line gives way as soon as the snapshot has numbers of its own. The
        // finished scan with a total of 1,234 therefore hides it, and the one that found nothing
        // new keeps it.
        EXPECT_EQ(texts.contains("Last scan: 412 videos in 25 m · 9 with a track"), c.progress.total == 0 && !c.controls);
        shotBoth(*view, c.state);
    }
}

TEST_F(ScanViewTest, FindsShowTheLastThreeNewestFirst) {
    ScanProgress p = scanning();
    // v1 to v3 are there already, so the list has five finds. The newest are at its end, and the
    // cards must show the last three in reverse: v5, v4, v3.
    p.finds << findOf("v4", {"t2"}, 1) << findOf("v5", {"t1"}, 2);
    auto view = open();
    publish(p);
    QStringList videos;
    // A card's key starts with the video's id, followed by a bar.
    for (const QString& key : view->findCards()->keys()) videos << key.section('|', 0, 0);
    EXPECT_EQ(videos, QStringList({"v5", "v4", "v3"}));
    p.finds = {};
    publish(p);
    EXPECT_FALSE(visibleTexts(*view).contains("FOUND WHILE SCANNING")) << "no finds, no heading";
}

TEST_F(ScanViewTest, AFindWithItsClipShowsTheThumbnail) {
    Clip clip;
    clip.videoID = "v1";
    clip.trackID = "t1";
    writeField(model->clips).set(FindList(QList<Clip>{clip}));
    auto view = open();
    publish(scanning());
    // The find is rebuilt with start 0 while the published one has 65, and the card is still
    // found, as the id doesn't depend on the start.
    auto* withClip = qobject_cast<FindCard*>(view->findCards()->widget(findOf("v1", {"t1"}, 0).id()));
    auto* without = qobject_cast<FindCard*>(view->findCards()->widget(findOf("v3", {"tx"}, 0).id()));
    ASSERT_TRUE(withClip && without);
    ASSERT_NE(withClip->thumbnail(), nullptr);
    EXPECT_TRUE(withClip->thumbnail()->isVisible());
    EXPECT_EQ(without->thumbnail(), nullptr) << "a find whose clip is not in the library keeps the placeholder";
}

TEST_F(ScanViewTest, TilesStayTheSameWidgetsAcrossSnapshots) {
    ScanProgress p = scanning();
    p.items = {};
    // Thirteen items are one more than the twelve tiles a card shows, which gives the "and 1 more
    // in hand" line.
    for (int i = 0; i < 13; ++i) p.items << localItem(QStringLiteral("clip %1").arg(i));
    auto view = open();
    publish(p);
    LaneCard* card = view->laneCard(LaneKind::local);
    ASSERT_EQ(card->tiles()->keys().size(), 12);
    expectTexts(*view, {"and 1 more in hand"});
    QList<QWidget*> first;
    for (const QString& key : card->tiles()->keys()) first << card->tiles()->widget(key);
    // 120 snapshots with a settle after every tenth one: the tiles must hold through single
    // updates and through several that arrive together. The pointers are compared at the end, so a
    // tile rebuilt with the same text would still fail.
    for (int n = 0; n < 120; ++n) {
        p.done = 412 + n;
        for (Item& item : p.items) item.meter.append(float(n % 10) / 10);
        model->setScanProgress(p);
        if (n % 10 == 0) settle();
    }
    settle();
    QList<QWidget*> after;
    for (const QString& key : card->tiles()->keys()) after << card->tiles()->widget(key);
    EXPECT_EQ(after, first);
    // A video done drops its tile alone.
    p.items.removeAt(3);
    publish(p);
    EXPECT_FALSE(card->tiles()->keys().contains("clip 3"));
    EXPECT_EQ(card->tiles()->widget("clip 0"), first[0]);
    EXPECT_FALSE(visibleTexts(*view).contains("and 1 more in hand"));
}

TEST_F(ScanViewTest, ATileAsksForItsPictureOnlyAfterItStayed) {
    ScanProgress p = scanning();
    p.items = {localItem("brief", "/footage/brief.mov")};
    auto view = open();
    publish(p);
    // Half a second is less than the 0.7 seconds a tile has to stay before it asks. The next
    // snapshot removes this one in time, and the second tile then gets a full second.
    advance(0.5);
    p.items = {localItem("stays", "/footage/stays.mov")};
    publish(p);
    advance(1.0);
    ASSERT_TRUE(test::waitUntil([&] { return grabs->load() >= 1; }));
    // Let a late ask show up, if any did.
    QTest::qWait(50);
    EXPECT_EQ(grabs->load(), 1) << "the tile gone within 0.7 s never grabbed";
    auto* tile = qobject_cast<ItemTile*>(view->laneCard(LaneKind::local)->tiles()->widget("stays"));
    ASSERT_NE(tile, nullptr);
    // The grab is counted before its image reaches the tile, so this is a wait of its own.
    ASSERT_TRUE(test::waitUntil([&] {
        settle();
        return tile->picture()->hasImage();
    }));
}

// Stacking depends on the number of cards as well as on the width: at 600 three cards stack, while
// a single one in the same window doesn't.
TEST_F(ScanViewTest, LaneCardsStackWhenTheRowDoesNotFit) {
    auto view = open(1100);
    publish(threeLanes());
    EXPECT_FALSE(view->laneRow()->stacked()) << "three cards at 290 fit in 1000";
    view->resize(600, 1400);
    settle();
    EXPECT_TRUE(view->laneRow()->stacked());
    shotBoth(*view, "narrow");
    ScanProgress local = scanning();
    publish(local);
    EXPECT_FALSE(view->laneRow()->stacked()) << "one card at 340 fits the narrow column";
}

TEST_F(ScanViewTest, ButtonsFollowTheRunnerAndCallTheModel) {
    auto view = open();
    publish(ScanProgress{});
    EXPECT_TRUE(view->scanButton()->isEnabled());
    EXPECT_TRUE(view->matchButton()->isEnabled());
    QObject owner;
    // A coroutine that does nothing is enough, because the test needs just a handle in the runner
    // field. It clears the field itself afterwards to bring the buttons back.
    writeField(model->runner).set(spawnMain(&owner, [](TaskGuard) -> QCoro::Task<void> { co_return; }));
    settle();
    EXPECT_FALSE(view->scanButton()->isEnabled());
    EXPECT_FALSE(view->matchButton()->isEnabled());
    writeField(model->runner).set(std::nullopt);
    IndexCounts::Counts none;
    // Fresh counts have no videos read. Scan stays possible, but there is nothing to match again.
    writeField(model->counts).set(none);
    settle();
    EXPECT_TRUE(view->scanButton()->isEnabled());
    EXPECT_FALSE(view->matchButton()->isEnabled()) << "nothing read, nothing to match again";

    publish(scanning());
    QTest::mouseClick(view->showThemButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(model->screen(), Screen(Screen::Kind::newFinds));
}

TEST_F(ScanViewTest, PauseTriggersTheMenuCommandOnce) {
    // The actions are declared before the view, so they are destroyed after it and its buttons
    // never point to a dead action.
    QAction pause;
    QAction stop;
    QSignalSpy paused(&pause, &QAction::triggered);
    QSignalSpy stopped(&stop, &QAction::triggered);
    ScanView::Options options;
    options.pause = &pause;
    options.stop = &stop;
    auto view = open(1100, 1000, std::move(options));
    publish(scanning());
    QTest::mouseClick(view->pauseButton(), Qt::LeftButton);
    QTest::mouseClick(view->stopButton(), Qt::LeftButton);
    EXPECT_EQ(paused.count(), 1);
    EXPECT_EQ(stopped.count(), 1);
}

// The same pause can be reached through the button and through the window's shortcut. If both
// handled one key press, the engine would be asked twice and end up where it began.
TEST_F(ScanViewTest, InTheWindowAPauseClickAndCtrlREachToggleOnce) {
    auto engine = std::make_shared<ScanViewPauseEngine>();
    // Engine, screen and progress are in place before the window is built, so it opens straight on
    // a running scan.
    model->setEngine(engine);
    model->setScreen(Screen(Screen::Kind::scan));
    publish(scanning());
    MainWindow window(*model);
    window.resize(MainWindow::defaultSize);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
    auto* view = qobject_cast<ScanView*>(window.currentScreen());
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view->pauseButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(engine->asked, QList<bool>({true}));
    // The test's engine merely notes the request and changes no phase, so the paused state is
    // published by hand.
    publish(scanning(Phase::paused));
    expectTexts(*view, {"Resume"});
    window.activateWindow();
    // Qt matches shortcuts in the active window, so without this wait Ctrl+R could pass unheard.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(view->pauseButton(), Qt::Key_R, Qt::ControlModifier);
    settle();
    EXPECT_EQ(engine->asked, QList<bool>({true, false})) << "one shortcut, one toggle";
}

TEST_F(ScanViewTest, TheStripMovesOnlyWhileReadingWithMotionOnAndShown) {
    auto view = open();
    publish(scanning());
    EXPECT_FALSE(view->strip()->ticking()) << "the screen tests run without motion";
    // Starts the cases below from a still strip, so the first one has to set it moving.
    publish(scanning(Phase::paused));
    // Motion on for this test only, off again however it ends.
    struct MotionOn {
        // The switch is global. Its destructor turns motion off even when an ASSERT leaves the
        // test early, which keeps it from reaching the tests that follow.
        MotionOn() { kit::motion::setEnabled(true); }
        ~MotionOn() { kit::motion::setEnabled(false); }
    } motionOn;
    struct Case {
        const char* what;
        Phase phase, state;
        bool ticking;
    };
    const std::vector<Case> cases = {
        {"scanning", Phase::scanning, Phase::scanning, true},
        {"paused", Phase::paused, Phase::paused, false},
        {"pausing", Phase::pausing, Phase::pausing, false},
        {"stopping", Phase::stopping, Phase::stopping, true},
        {"done", Phase::done, Phase::done, false},
    };
    for (const Case& c : cases) {
        publish(scanning(c.phase), c.state);
        EXPECT_EQ(view->strip()->ticking(), c.ticking) << c.what;
    }
    publish(scanning());
    ASSERT_TRUE(view->strip()->ticking());
    view->hide();
    // No settle after hide(): the strip has to stop at once and not on the next refresh.
    EXPECT_FALSE(view->strip()->ticking()) << "hidden";
    view->show();
    settle();
    EXPECT_TRUE(view->strip()->ticking());
    kit::motion::setEnabled(false);
    publish(scanning(Phase::paused));
    const int frames = view->strip()->frames();
    QTest::qWait(100);
    // One frame of slack is for a repaint already due from the pause; a timer still running for
    // 100 ms would draw several.
    EXPECT_LE(view->strip()->frames(), frames + 1) << "still: drawn once at most";
    EXPECT_FALSE(view->strip()->ticking());
}

TEST_F(ScanViewTest, OneRefreshPerTurnAndNoneForOtherFields) {
    auto view = open();
    publish(scanning());
    const int before = view->binding()->refreshes();
    ScanProgress p = scanning();
    // Both writes happen before the event loop runs again, so the view must fold them into one
    // refresh.
    p.done += 1;
    model->setScanProgress(p);
    p.done += 1;
    model->setScanProgress(p);
    settle();
    EXPECT_EQ(view->binding()->refreshes(), before + 1);
    writeField(model->searchText).set(QStringLiteral("harbour"));
    settle();
    EXPECT_EQ(view->binding()->refreshes(), before + 1);
}

}  // namespace scan_view_test
}  // namespace sonark
