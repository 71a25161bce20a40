// The engine player on virtual time: a FakeClock moves its playhead, the test
// ticks it by hand and runs the calls it posts to the main thread.

#include "foundation/concurrency/FakeClock.h"
#include "media/testing/MediaFixtures.h"
#include "media/testing/MemoryByteInput.h"
#include "playback/EnginePlayer.h"
#include "playback/NullAudioOut.h"
#include "support/Eventually.h"
#include "support/JournalRecorder.h"
#include "support/TempDir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>

namespace sonark::test {
namespace {

QCoreApplication& engineTestApp() {
    static int argc = 1;
    static char name[] = "sonark_playback_engine_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

std::string writeFiveSecondMovie(const QString& name, bool headerFirst) {
    static TempDir* dir = new TempDir;
    const std::string p = dir->file(name).toStdString();
    MediaFixtures::MovieLayout layout;
    layout.seconds = 5;
    layout.sound = MediaFixtures::tone(440, 5, 48000, 2);
    layout.soundCodec = MediaFixtures::MovieLayout::SoundCodec::pcmLittle;
    layout.headerFirst = headerFirst;
    MediaFixtures::writeVideo(p, layout);
    return p;
}

const std::string& fiveSecondMovie() {
    static const std::string path = writeFiveSecondMovie(QStringLiteral("five.mov"), false);
    return path;
}

// The same with its header before its media data, so it opens from its
// first bytes alone.
const std::string& fiveSecondMovieHeaderFirst() {
    static const std::string path = writeFiveSecondMovie(QStringLiteral("five-header-first.mov"), true);
    return path;
}

struct PlayerRig {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<NullAudioOut> audio = std::make_shared<NullAudioOut>();
    std::unique_ptr<EnginePlayer> player;

    PlayerRig() {
        engineTestApp();
        EnginePlayer::Options options;
        options.clock = clock;
        options.audio = audio;
        options.tickSeconds = 0;
        player = std::make_unique<EnginePlayer>(MediaPlayer::Role::video, options);
    }

    void drain() { QCoreApplication::processEvents(); }

    bool open(MediaSource source) {
        player->replaceItem(std::move(source));
        return eventually([&] {
            drain();
            return player->itemStatus() != MediaPlayer::ItemStatus::unknown;
        }) && player->itemStatus() == MediaPlayer::ItemStatus::readyToPlay;
    }

    // Lets the engine read ahead of the step, moves the clock, ticks.
    void step(double d, bool waitForBytes = true) {
        if (waitForBytes) {
            const double until = std::min(player->currentTime() + d + 0.1, player->duration());
            EXPECT_TRUE(eventually([&] { return player->loadedUntil() >= until; }));
        }
        clock->advance(d);
        player->tick();
        drain();
    }

    bool waitFor(MediaPlayer::TimeControl wanted) {
        return eventually([&] {
            player->tick();
            drain();
            return player->timeControl() == wanted;
        });
    }
};

MediaSource fileSource(const std::string& path) {
    MediaSource s;
    s.path = path;
    s.name = "five.mov";
    return s;
}

TEST(EnginePlayer, WithoutASoundDeviceAFiveSecondMoviePlaysInFiveSecondsOfVirtualTime) {
    JournalRecorder journal;
    PlayerRig rig;
    ASSERT_TRUE(rig.open(fileSource(fiveSecondMovie())));
    EXPECT_NEAR(rig.player->duration(), 5.0, 0.05);
    rig.player->play();
    ASSERT_TRUE(rig.waitFor(MediaPlayer::TimeControl::playing));
    const double start = rig.clock->awake();
    while (rig.player->timeControl() == MediaPlayer::TimeControl::playing && rig.clock->awake() - start < 6)
        rig.step(0.05);
    EXPECT_NEAR(rig.clock->awake() - start, 5.0, 0.051);
    EXPECT_NEAR(rig.player->currentTime(), 5.0, 0.05);
    EXPECT_EQ(rig.player->rate(), 0);
    ASSERT_TRUE(rig.player->latestFrame());
    EXPECT_EQ(rig.player->latestFrame()->width, 64);

    // A second item on the same output says nothing new.
    ASSERT_TRUE(rig.open(fileSource(fiveSecondMovie())));
    EXPECT_EQ(journal.named(QStringLiteral("audio.noDevice")).size(), 1u);
}

TEST(EnginePlayer, AStarvedInputWaitsWithTheClockStillThenPlays) {
    PlayerRig rig;
    std::vector<MediaPlayer::TimeControl> seen;
    rig.player->onTimeControl([&](MediaPlayer::TimeControl tc) { seen.push_back(tc); });
    // Starved from the start at the packets of 0.8 s: a mark set once the
    // engine has read some of the file would race with bytes read before it
    // and not yet demuxed. Reading a second ahead, the engine ends blocked at
    // the mark with all it can play decoded.
    const std::string& path = fiveSecondMovieHeaderFirst();
    auto input = MemoryByteInput::fromFile(path);
    const std::int64_t mark = MediaFixtures::firstPacketAtOrAfter(path, 0.8);
    ASSERT_GT(mark, 0);
    input->starveFrom(mark);
    MediaSource source;
    source.input = input;
    source.name = "five.mov";
    ASSERT_TRUE(rig.open(source));
    ASSERT_TRUE(input->waitForBlockedRead());

    rig.player->play();
    ASSERT_TRUE(rig.waitFor(MediaPlayer::TimeControl::playing));
    for (int i = 0; i < 40 && rig.player->timeControl() == MediaPlayer::TimeControl::playing; ++i) rig.step(0.05, false);
    ASSERT_EQ(rig.player->timeControl(), MediaPlayer::TimeControl::waiting);
    EXPECT_EQ(rig.player->waitReason(), MediaPlayer::WaitReason::toMinimizeStalls);
    const double stalledAt = rig.player->currentTime();
    rig.step(2, false);
    EXPECT_DOUBLE_EQ(rig.player->currentTime(), stalledAt);

    input->feedAll();
    ASSERT_TRUE(rig.waitFor(MediaPlayer::TimeControl::playing));
    rig.step(0.25);
    EXPECT_NEAR(rig.player->currentTime(), stalledAt + 0.25, 1e-6);
    rig.drain();
    // Read far enough ahead before the start, so it plays at once.
    const std::vector<MediaPlayer::TimeControl> expected{
        MediaPlayer::TimeControl::playing, MediaPlayer::TimeControl::waiting, MediaPlayer::TimeControl::playing};
    EXPECT_EQ(seen, expected);
}

TEST(EnginePlayer, PeriodicObserversHearEveryQuarterSecondAndABoundaryFiresOnce) {
    PlayerRig rig;
    ASSERT_TRUE(rig.open(fileSource(fiveSecondMovie())));
    std::vector<double> times;
    int passed = 0;
    rig.player->addPeriodicObserver(0.25, [&](double t) { times.push_back(t); });
    const auto boundary = rig.player->addBoundaryObserver({1.0}, [&] { ++passed; });
    rig.player->play();
    ASSERT_TRUE(rig.waitFor(MediaPlayer::TimeControl::playing));
    while (rig.player->currentTime() < 2.0 - 1e-9) rig.step(0.05);
    rig.player->pause();
    rig.drain();
    EXPECT_EQ(passed, 1);
    // Once at the start, once in each later quarter, once at the stop.
    ASSERT_GE(times.size(), 9u);
    EXPECT_LE(times.size(), 10u);
    for (std::size_t i = 1; i + 1 < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], 0.25, 0.051) << i;
    EXPECT_NEAR(times.back(), 2.0, 1e-6);

    // Removed observers hear nothing more; a seek back does not count as passing.
    rig.player->removeObserver(boundary);
    const std::size_t before = times.size();
    rig.player->seek(0.5, {});
    rig.player->play();
    ASSERT_TRUE(rig.waitFor(MediaPlayer::TimeControl::playing));
    while (rig.player->currentTime() < 1.2) rig.step(0.05);
    EXPECT_EQ(passed, 1);
    EXPECT_GT(times.size(), before);
}

TEST(EnginePlayer, SeekAnswersOnceAndAReplacedItemCutsItsSeekShort) {
    PlayerRig rig;
    ASSERT_TRUE(rig.open(fileSource(fiveSecondMovie())));
    std::vector<bool> answers;
    rig.player->seek(2.5, [&](bool f) { answers.push_back(f); });
    ASSERT_TRUE(eventually([&] {
        rig.drain();
        return !answers.empty();
    }));
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_DOUBLE_EQ(rig.player->currentTime(), 2.5);

    // Asked while the next item opens: kept, then cut short by a third item.
    rig.player->replaceItem(fileSource(fiveSecondMovie()));
    rig.player->seek(1.0, [&](bool f) { answers.push_back(f); });
    rig.player->replaceItem(std::nullopt);
    ASSERT_TRUE(eventually([&] {
        rig.drain();
        return answers.size() == 2;
    }));
    EXPECT_FALSE(answers[1]);
    EXPECT_TRUE(std::isnan(rig.player->currentTime()));
}

TEST(EnginePlayer, BytesThatAreNoMovieFailTheItem) {
    PlayerRig rig;
    TempDir dir;
    const std::string path = dir.file(QStringLiteral("noise.mp4")).toStdString();
    MediaFixtures::writeText(path, std::string(4096, '\x5a'));
    std::vector<MediaPlayer::ItemStatus> statuses;
    rig.player->onItemStatus([&](std::uint64_t, MediaPlayer::ItemStatus s) { statuses.push_back(s); });
    EXPECT_FALSE(rig.open(fileSource(path)));
    EXPECT_EQ(rig.player->itemStatus(), MediaPlayer::ItemStatus::failed);
    EXPECT_FALSE(rig.player->itemError().empty());
    EXPECT_EQ(statuses, std::vector<MediaPlayer::ItemStatus>{MediaPlayer::ItemStatus::failed});
}

}  // namespace
}  // namespace sonark::test
