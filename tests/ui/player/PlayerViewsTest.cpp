// The player views over scripted players: the picture letterboxed under our
// transport bar, thumbnails and their fetch ring, the Dropbox poster, and the
// playback focus of the window a clip plays in.
#include "ui/ScreenKit.h"

#include "model/player/PlayerController.h"
#include "model/player/testing/ScriptedMediaPlayer.h"
#include "screens/player/DropboxPoster.h"
#include "screens/player/FetchRing.h"
#include "screens/kit/logic/Motion.h"
#include "screens/player/PlaybackFocus.h"
#include "screens/player/PlayerView.h"
#include "screens/player/Thumbnail.h"
#include "screens/player/VideoView.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace sonark {
namespace {

// A frame that shows where its edges are: a violet field with a white
// border, so a picture cut or stretched shows in the screenshots.
std::shared_ptr<const MediaPlayer::Frame> playerTestFrame(int width, int height) {
    // The rows are packed at four bytes a pixel with no padding, so a 160 by 90 frame has a stride
    // of 640 and 57,600 bytes.
    auto frame = std::make_shared<MediaPlayer::Frame>();
    frame->width = width;
    frame->height = height;
    frame->stride = width * 4;
    frame->pixels.resize(std::size_t(frame->stride) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The border is three pixels deep on each side. In a frame 160 wide it covers x 0 to 2
            // and 157 to 159.
            const bool edge = x < 3 || y < 3 || x >= width - 3 || y >= height - 3;
            std::uint8_t* p = frame->pixels.data() + y * frame->stride + x * 4;
            // Blue rises from left to right and green from top to bottom, so a flipped picture
            // shows too. Multiplying before dividing keeps the integer steps, and the result fits
            // a byte: at x 156 of 160 blue is 200 + 8580 / 160 = 253.
            p[0] = edge ? 255 : std::uint8_t(200 + x * 55 / width);  // B
            p[1] = edge ? 255 : std::uint8_t(40 + y * 80 / height);  // G
            p[2] = edge ? 255 : 120;                                 // R
            p[3] = 255;
        }
    return frame;
}

// One flat colour, so a test can tell which picture arrived by reading a single pixel.
QImage playerTestPicture(QColor colour) {
    QImage image(160, 90, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Only the video and the kind of source differ between tests. The start at 12 seconds is what the
// times expected from the player are counted from.
Clip playerViewClip(const QString& video, SourceRow::Kind kind) {
    Clip clip;
    clip.videoID = video;
    clip.trackID = QStringLiteral("t");
    clip.sourceKind = kind;
    clip.clipStart = 12;
    return clip;
}

// Tickets the test answers itself, one per ask.
struct PlayerTicketDesk {
    // Entries stay after they are answered, so an index is the position of the ask over the desk's
    // whole life.
    std::vector<std::pair<QString, std::shared_ptr<PictureTicket::State>>> asked;
    // The returned function holds a pointer to this desk, so the desk has to outlive every view
    // that may still ask. The tests declare it before their views for that reason.
    ThumbnailSource source() {
        return [this](const Clip& clip) {
            // The desk and the ticket share one state: the view gets the ticket now, and the desk
            // delivers through its own copy later.
            auto state = std::make_shared<PictureTicket::State>();
            asked.emplace_back(clip.id(), state);
            return PictureTicket(state);
        };
    }
    // An empty optional answers that the clip has no picture. An index never asked for throws from
    // at().
    void answer(std::size_t index, std::optional<QImage> image) { PictureTicket::deliver(asked.at(index).second, image); }
};

// Sets a real player controller over two scripted players, so the tests drive the views and read
// the outcome from the scripted video player.
class PlayerViewsTest : public test::ScreenTest {
protected:
    PlayerViewsTest() {
        // Both players and the controller share the kit's scheduler, so one advance moves playback
        // for all of them.
        video = std::make_shared<ScriptedMediaPlayer>(kit.scheduler);
        sound = std::make_shared<ScriptedMediaPlayer>(kit.scheduler);
        PlayerServices s;
        s.video = video;
        s.sound = sound;
        s.scheduler = kit.scheduler;
        s.startPlayHold = [] {};
        s.endPlayHold = [] {};
        // Every clip resolves to a local path, "v1" to /videos/v1.mp4, so a load here never ends
        // for want of a place.
        s.resolve = [](const Clip& clip) -> std::optional<ClipPlace> {
            return ClipPlace::here(QStringLiteral("/videos/") + clip.videoID + QStringLiteral(".mp4"));
        };
        // Only the services struct is moved away. The fixture keeps its own pointers to both
        // players, to script them and to look at what they were told.
        player = std::make_unique<PlayerController>(std::move(s));
    }
    // What is still queued runs here, while the controller and the players exist. The members go
    // only after this body.
    ~PlayerViewsTest() override { settle(); }

    // Loads a local clip and lets it play.
    void startPlaying() {
        player->load(playerViewClip(QStringLiteral("v1"), SourceRow::Kind::videoFolder), true);
        // Playing may take several turns of the event loop. The bound of 20 turns a player that
        // never starts into a failed check instead of a hang.
        for (int i = 0; i < 20 && video->timeControl() != MediaPlayer::TimeControl::playing; ++i) settle();
        ASSERT_EQ(video->timeControl(), MediaPlayer::TimeControl::playing);
    }

    std::shared_ptr<ScriptedMediaPlayer> video;
    std::shared_ptr<ScriptedMediaPlayer> sound;
    // Declared last and so destroyed first, before the fixture lets go of the two players.
    std::unique_ptr<PlayerController> player;
};

// The expected geometry comes from fitting 160 by 90 into 480 by 360, and the expected times from
// the clip's start plus the time advanced.
TEST_F(PlayerViewsTest, ThePlayerShowsTheFrameLetterboxedUnderItsBar) {
    video->frame = playerTestFrame(160, 90);
    startPlaying();
    // The clip starts at 12 seconds, so the position is now 15.2. It is not advanced again, and
    // both looks expect the same times.
    kit.scheduler->advance(3.2);
    for (const Look look : {Look::light, Look::dark}) {
        setLook(look);
        QWidget window;
        window.resize(480, 360);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new PlayerView(*player, &window);
        layout->addWidget(view);
        window.show();
        settle();
        // At the full width of 480 the picture is 480 * 90 / 160 = 270 high. The 90 left over
        // splits into 45 above and 45 below. The bar takes no height from this, as it lies over
        // the view.
        EXPECT_EQ(view->video()->pictureRect(), QRect(0, 45, 480, 270));
        // The player is told the size of the whole view, bars included, not that of the picture in
        // it.
        EXPECT_EQ(video->frameSize(), std::make_pair(480, 360));
        EXPECT_EQ(view->times()->text(), QStringLiteral("0:15 / 1:00"));
        // The slider counts in thousandths of the length: 15.2 / 60 * 1000 is 253.3, cut to 253.
        EXPECT_EQ(view->scrubber()->value(), 253);  // 15.2 s of 60
        EXPECT_EQ(view->playButton()->toolTip(), QStringLiteral("Pause"));
        // Nothing of the player takes the keyboard from the lists.
        for (QWidget* w : view->findChildren<QWidget*>()) EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();
        expectTexts(window, {QStringLiteral("0:15 / 1:00")});
        shot(window, QStringLiteral("player"), QStringLiteral("player"), QStringLiteral("bars"));
    }
}

// Works the controls as a user would and checks what reached the scripted player, then goes into
// full screen and out again.
TEST_F(PlayerViewsTest, TheBarCommandsThePlayerAndFullScreenLeavesOnEscape) {
    startPlaying();
    QWidget window;
    window.resize(480, 360);
    auto* view = new PlayerView(*player, &window);
    // There is no layout in this window, so the view gets its size by hand.
    view->resize(480, 360);
    window.show();
    settle();

    view->playButton()->click();
    settle();
    EXPECT_EQ(video->rate(), 0);
    EXPECT_EQ(view->playButton()->toolTip(), QStringLiteral("Play"));
    // Pressing, moving and releasing in this order makes the slider report a drag. Setting its
    // value alone would look like the player's own progress.
    view->scrubber()->setSliderDown(true);
    view->scrubber()->setSliderPosition(500);  // a drag to the middle
    view->scrubber()->setSliderDown(false);
    // Position 500 of 1000 in a clip of 60 seconds is second 30. Only the last seek is checked, so
    // seeks made during the drag do not matter.
    EXPECT_EQ(video->seeks.back(), 30);

    view->enterFullScreen();
    settle();
    QWidget* full = view->fullScreenWindow();
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(full->isWindow());
    // Full screen is a window of its own, yet it must count as part of the window the clip plays
    // in, or going full screen would look like leaving it.
    EXPECT_TRUE(PlaybackFocus::belongsTo(full, &window));
    QTest::keyClick(full, Qt::Key_Escape);
    settle();
    EXPECT_EQ(view->fullScreenWindow(), nullptr);
}

TEST_F(PlayerViewsTest, AViewGivenTheSamePlayerKeepsItsObserver) {
    VideoView view;
    view.setPlayer(video);
    // Counted after the first attach and compared with that, so observers from elsewhere do not
    // disturb the numbers.
    const std::size_t observers = video->observerCount();
    view.setPlayer(video);
    EXPECT_EQ(video->observerCount(), observers);
    video->showFrame(playerTestFrame(16, 9));
    settle();
    // One frame gives one signal. A second observer left by the repeated setPlayer would have
    // counted it twice.
    EXPECT_EQ(view.frameSignals(), 1);
    // Taking the player away must remove exactly the one observer the view added.
    view.setPlayer(nullptr);
    EXPECT_EQ(video->observerCount(), observers - 1);
}

// Two clips are set before either is answered, which makes the first answer a late one.
TEST_F(PlayerViewsTest, ThumbnailsShowTheirPlaceholderUntilTheirOwnPictureArrives) {
    PlayerTicketDesk desk;
    Thumbnail thumb(84, 48, desk.source());
    thumb.setClip(playerViewClip(QStringLiteral("a"), SourceRow::Kind::photos));
    thumb.setClip(playerViewClip(QStringLiteral("b"), SourceRow::Kind::photos));
    ASSERT_EQ(desk.asked.size(), 2u);
    desk.answer(0, playerTestPicture(Qt::red));  // an answer for a clip no longer shown
    settle();
    // The red picture answers the ask for clip "a", and the thumbnail has shown "b" since, so it
    // is dropped.
    EXPECT_FALSE(thumb.image());
    desk.answer(1, playerTestPicture(Qt::blue));
    settle();
    ASSERT_TRUE(thumb.image());
    EXPECT_EQ(thumb.image()->pixelColor(0, 0), QColor(Qt::blue));
    // The old picture stays until the next answer; a clip with none keeps its placeholder.
    thumb.setClip(playerViewClip(QStringLiteral("c"), SourceRow::Kind::videoFolder));
    // Clip "c" is asked for but not answered yet, so the blue picture of "b" is still up.
    EXPECT_TRUE(thumb.image());
    desk.answer(2, std::nullopt);
    settle();
    EXPECT_FALSE(thumb.image());
}

TEST_F(PlayerViewsTest, ThumbnailsAndRingsPictured) {
    PlayerTicketDesk desk;
    for (const Look look : {Look::light, Look::dark}) {
        setLook(look);
        QWidget strip;
        strip.setAutoFillBackground(true);
        auto* row = new QHBoxLayout(&strip);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(10);
        // The desk never answers in this test, so each kind of source keeps its placeholder for
        // the screenshot.
        for (const auto kind : {SourceRow::Kind::videoFolder, SourceRow::Kind::photos, SourceRow::Kind::dropbox,
                                SourceRow::Kind::dropboxLink}) {
            auto* thumb = new Thumbnail(84, 48, desk.source(), &strip);
            thumb->setClip(playerViewClip(QStringLiteral("p"), kind));
            row->addWidget(thumb);
        }
        strip.show();
        settle();
        shot(strip, QStringLiteral("player"), QStringLiteral("thumbnails"), QStringLiteral("placeholders"));

        QWidget rings;
        rings.setAutoFillBackground(true);
        auto* ringRow = new QHBoxLayout(&rings);
        ringRow->setContentsMargins(12, 12, 12, 12);
        ringRow->setSpacing(10);
        // Both ends of the ring, empty and full, each at the small and the large size.
        for (const double fraction : {0.0, 1.0}) {
            for (const QSize size : {QSize(40, 30), QSize(84, 48)}) {
                auto* thumb = new Thumbnail(size.width(), size.height(), desk.source(), &rings);
                thumb->setClip(playerViewClip(QStringLiteral("r"), SourceRow::Kind::videoFolder));
                thumb->setFetching(fraction);
                ringRow->addWidget(thumb);
                // The spoken name is checked on one thumbnail a look, the small one at fraction 0,
                // which reads as 0 %.
                if (fraction == 0 && size.width() == 40) {
                    EXPECT_EQ(thumb->accessibleName(), QStringLiteral("Fetching for the drop · 0 %"));
                }
            }
        }
        rings.show();
        settle();
        shot(rings, QStringLiteral("player"), QStringLiteral("thumbnails"), QStringLiteral("ring"));
    }
}

// The arc moves to a new fraction over 0.2 s when the windows animate, and
// at once when they do not.
TEST_F(PlayerViewsTest, TheRingsArcMovesToItsFraction) {
    FetchRing ring;
    ring.resize(40, 30);
    ring.setFraction(0.5);
    EXPECT_EQ(ring.shownFraction(), 0.5) << "motion is off in the tests";
    // Motion goes off again when this object leaves the scope, however the test ends, so later
    // tests find it as they expect.
    struct MotionOn {
        MotionOn() { kit::motion::setEnabled(true); }
        ~MotionOn() { kit::motion::setEnabled(false); }
    } motionOn;
    ring.setFraction(1.0);
    // fraction() is the goal and changes at once, while shownFraction() is what the ring draws on
    // its way there.
    EXPECT_EQ(ring.fraction(), 1.0);
    // Read before the event loop turns again, so the animation cannot have finished.
    EXPECT_LT(ring.shownFraction(), 1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ring.shownFraction() == 1.0; }, 1000));
}

// Each case is a state of the poster with the texts and the button it must show, run in both
// looks.
TEST_F(PlayerViewsTest, ThePosterSaysWhatStartsAndStandsAsideForTheSound) {
    PlayerTicketDesk desk;
    int plays = 0;
    struct Case {
        const char* state;
        bool starting;
        bool soundFirst;
        bool picture;
        QStringList texts;
        bool button;
    };
    const Case cases[] = {
        {"idle", false, false, false, {QStringLiteral("In Dropbox · Space plays it, fetching only what plays")}, true},
        {"starting", true, false, true, {QStringLiteral("Starting from Dropbox…")}, false},
        {"sound-first", false, true, true, {}, false},
    };
    for (const Look look : {Look::light, Look::dark}) {
        setLook(look);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.state);
            DropboxPoster poster([&] { ++plays; }, desk.source());
            poster.resize(480, 270);
            poster.setClip(playerViewClip(QStringLiteral("d"), SourceRow::Kind::dropbox));
            // setClip has just asked, so the newest entry is this poster's. The index cannot be
            // fixed, because the idle case leaves its ask unanswered and the desk serves all
            // cases.
            if (c.picture) desk.answer(desk.asked.size() - 1, playerTestPicture(QColor(40, 90, 160)));
            poster.setStarting(c.starting);
            poster.setSoundFirst(c.soundFirst);
            poster.show();
            settle();
            EXPECT_EQ(poster.playButton()->isVisible(), c.button);
            // expectTexts looks for the texts it is given, so an empty list would prove nothing.
            // The sound-first case checks that no text is visible at all.
            if (c.texts.isEmpty()) {
                EXPECT_TRUE(visibleTexts(poster).isEmpty()) << visibleTexts(poster).join(u'|').toStdString();
            } else {
                expectTexts(poster, c.texts);
            }
            if (c.button) {
                EXPECT_EQ(poster.playButton()->toolTip(),
                          QStringLiteral("Play (Space). Only what plays comes down from Dropbox."));
                poster.playButton()->click();
            }
            shot(poster, QStringLiteral("player"), QStringLiteral("poster"), QString::fromUtf8(c.state));
        }
    }
    // Only the idle case has a button, clicked once in each of the two looks.
    EXPECT_EQ(plays, 2);
}

// Steps through the ways a window can lose the front, with the clip playing before each one that
// should pause it.
TEST_F(PlayerViewsTest, FocusPausesWhenAnotherWindowComesForwardButNotForSheets) {
    QWidget window;
    window.resize(400, 300);
    auto* focus = new PlaybackFocus(*player, &window);
    bool active = true;
    // The test decides through this flag whether the program counts as active, whatever the
    // desktop says.
    focus->setAppActive([&] { return active; });
    window.show();
    QApplication::setActiveWindow(&window);
    startPlaying();

    // A sheet, and a sheet on the sheet: it plays on.
    QDialog sheet(&window);
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    // Parented to the first sheet, not to the window, so belonging has to be followed up more than
    // one step.
    QDialog inner(&sheet);
    inner.show();
    QApplication::setActiveWindow(&inner);
    settle();
    EXPECT_EQ(video->timeControl(), MediaPlayer::TimeControl::playing);
    inner.hide();
    sheet.hide();
    QApplication::setActiveWindow(&window);
    settle();

    // Another window of ours comes forward: paused, and it stays paused on return.
    QWidget settings;
    // This widget has no parent, which is what makes it another window and not a sheet.
    settings.show();
    QApplication::setActiveWindow(&settings);
    settle();
    EXPECT_EQ(video->rate(), 0);
    QApplication::setActiveWindow(&window);
    settle();
    // Coming back does not start the clip again, so the steps below call resume() themselves.
    EXPECT_EQ(video->rate(), 0);

    // Minimised, or another program active: paused.
    player->resume();
    settle();
    window.showMinimized();
    settle();
    EXPECT_EQ(video->rate(), 0);
    window.showNormal();
    QApplication::setActiveWindow(&window);
    player->resume();
    active = false;
    // Flipping the flag sends no event, so the check is asked for by hand.
    focus->scheduleCheck();
    settle();
    EXPECT_EQ(video->rate(), 0);
}

// The window lives on the heap so that it can go between the queueing of a check and its turn.
TEST_F(PlayerViewsTest, ACheckQueuedAfterTheWindowWentDoesNothing) {
    auto* window = new QWidget;
    auto* focus = new PlaybackFocus(*player, window);
    // With the program inactive a check that ran would pause the clip. That it still plays at the
    // end shows the check did nothing.
    focus->setAppActive([] { return false; });
    window->show();
    startPlaying();
    focus->scheduleCheck();
    // No turn of the event loop comes between scheduleCheck() and this, so the check is still
    // waiting when the window goes.
    delete window;
    settle();
    EXPECT_EQ(video->timeControl(), MediaPlayer::TimeControl::playing);
}

}  // namespace
}  // namespace sonark
