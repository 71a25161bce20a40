// The clip player's Dropbox plays in virtual time, on scripted players and a
// scripted stream: the prebuffer and its time-out, failures, stalls, the kept
// sound played first and the join of the picture to it.
#include "model/player/PlayerController.h"

#include "foundation/concurrency/FakeClock.h"
#include "model/ModelTestKit.h"
#include "model/Scheduler.h"
#include "model/player/testing/FakePlaybackStream.h"
#include "model/player/testing/ScriptedMediaPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>

namespace sonark {
namespace {

// Opens the kit's stream at once (or fails), and notes what it was told.
class DropboxPlayOpener final : public PlaybackStreams {
public:
    std::shared_ptr<PlaybackStream> open(const Clip&, bool knownFailing, double, std::stop_token) override {
        std::lock_guard lock(mutex);
        knownFailingAsked.push_back(knownFailing);
        if (fail) throw Dropbox::Failure(Dropbox::Failure::Kind::notConnected);
        return next;
    }
    std::mutex mutex;
    std::vector<bool> knownFailingAsked;
    bool fail = false;
    std::shared_ptr<FakePlaybackStream> next;
};

struct DropboxPlayKit {
    explicit DropboxPlayKit(bool keptSound = false) {
        test::application();
        stream = std::make_shared<FakePlaybackStream>(scheduler);
        opener->next = stream;
        PlayerServices s;
        s.video = video;
        s.sound = sound;
        s.scheduler = scheduler;
        s.journal = [this](const QString& event, const QVariantMap& fields) { journal.emplace_back(event, fields); };
        s.startPlayHold = [this] { ++holdStarts; };
        s.endPlayHold = [this] { ++holdEnds; };
        s.resolve = [](const Clip&) -> std::optional<ClipPlace> { return ClipPlace::dropbox(); };
        s.streams = opener;
        player = std::make_unique<PlayerController>(std::move(s));
        if (keptSound) player->setKeptSound([](const Clip&) { return std::optional<QString>("/kept/s-1.mov"); });
        clip.videoID = QStringLiteral("d:db:id1");
        clip.trackID = QStringLiteral("t1");
        clip.clipStart = 12;
        clip.sourceKind = SourceRow::Kind::dropbox;
        clip.fileName = QStringLiteral("clip.mov");
        clip.size = 25'000'000;
    }
    ~DropboxPlayKit() { player.reset(); }

    // Runs `seconds` of virtual time in 50 ms steps, the players' observers
    // ticking as the engine's would; stops early once `done` holds.
    void run(double seconds, const std::function<bool()>& done = {}) {
        for (double t = 0; t < seconds - 1e-9; t += 0.05) {
            test::waitUntil([] { return true; });
            for (int i = 0; i < 3; ++i) FakeScheduler::drain();
            if (done && done()) return;
            sound->tick();
            video->tick();
            scheduler->advance(0.05);
        }
        for (int i = 0; i < 3; ++i) FakeScheduler::drain();
    }
    // Waits (real time, bounded) for work posted from other threads.
    bool until(const std::function<bool()>& done) {
        return test::waitUntil([&] {
            FakeScheduler::drain();
            return done();
        });
    }
    void start() {
        player->load(clip, false);
        player->play(clip);
    }
    std::vector<QVariantMap> lines(const QString& event) const {
        std::vector<QVariantMap> out;
        for (const auto& [name, fields] : journal)
            if (name == event) out.push_back(fields);
        return out;
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    std::shared_ptr<ScriptedMediaPlayer> video = std::make_shared<ScriptedMediaPlayer>(scheduler);
    std::shared_ptr<ScriptedMediaPlayer> sound = std::make_shared<ScriptedMediaPlayer>(scheduler);
    std::shared_ptr<DropboxPlayOpener> opener = std::make_shared<DropboxPlayOpener>();
    std::shared_ptr<FakePlaybackStream> stream;
    std::vector<std::pair<QString, QVariantMap>> journal;
    int holdStarts = 0;
    int holdEnds = 0;
    Clip clip;
    std::unique_ptr<PlayerController> player;
};

// MARK: opening and the prebuffer

TEST(PlayerDropbox, AStreamThatOpensForAnOlderPlayIsClosedAndLeavesTheNewOneAlone) {
    DropboxPlayKit kit;
    auto late = std::make_shared<FakePlaybackStream>(kit.scheduler);
    kit.start();
    ASSERT_TRUE(kit.until([&] { return kit.player->stream() != nullptr; }));
    const auto current = kit.player->stream();
    kit.player->streamOpened(kit.clip, late, kit.player->token() - 1, 0);
    EXPECT_EQ(late->closes, 1);
    EXPECT_EQ(kit.player->stream(), current);
    EXPECT_EQ(kit.stream->closes, 0);
}

TEST(PlayerDropbox, ThePrebufferWaitsForThreeSecondsOrPlaysAnywayAfterTwenty) {
    struct Case {
        const char* name;
        std::optional<double> readyAfter;  // none: never
        bool fails;
        bool played;
        std::optional<QString> problem;
        bool offerDirect;
    };
    const std::vector<Case> table{
        {"ready at once", 0.0, false, true, std::nullopt, false},
        {"never ready", std::nullopt, false, true, PlayerController::slowConnectionText(), true},
        {"failed meanwhile", std::nullopt, true, false, PlayerController::stoppedSendingText(), false},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        DropboxPlayKit kit;
        kit.stream->readyAt = c.readyAfter ? std::optional<double>(kit.scheduler->now() + *c.readyAfter) : std::nullopt;
        kit.start();
        ASSERT_TRUE(kit.until([&] { return kit.player->stream() != nullptr; }));
        if (c.fails) {
            kit.run(5);
            kit.stream->failed = std::make_exception_ptr(std::runtime_error("gone"));
        }
        kit.run(21);
        EXPECT_EQ(kit.video->plays > 0, c.played);
        EXPECT_EQ(kit.player->problem(), c.problem);
        EXPECT_EQ(kit.player->offerDirect(), c.offerDirect);
        EXPECT_FALSE(kit.player->starting());
        if (c.played) {
            ASSERT_EQ(kit.lines("dropbox.play").size(), 1u);
            const QVariantMap play = kit.lines("dropbox.play").front();
            EXPECT_EQ(play.value("ready").toBool(), c.readyAfter.has_value());
            EXPECT_EQ(play.value("sizeMB").toLongLong(), 25);
            EXPECT_EQ(play.value("bitrateMbps").toDouble(), 2.0);
            EXPECT_EQ(kit.stream->readyAsks.front(), (std::pair<double, double>{3, 20}));
            EXPECT_EQ(kit.stream->follows, 1);
        } else {
            EXPECT_EQ(kit.player->cued(), std::optional<Clip>(kit.clip));
            EXPECT_TRUE(kit.player->failedOnce().contains(kit.clip.id()));
        }
    }
}

TEST(PlayerDropbox, AFailedVideoIsToldToTheOpenerNextTimeAndAGoodOpenClearsIt) {
    DropboxPlayKit kit;
    kit.opener->fail = true;
    kit.start();
    ASSERT_TRUE(kit.until([&] { return kit.player->problem().has_value(); }));
    EXPECT_TRUE(kit.player->failedOnce().contains(kit.clip.id()));
    kit.opener->fail = false;
    kit.player->play(kit.clip);
    ASSERT_TRUE(kit.until([&] { return kit.player->stream() != nullptr; }));
    EXPECT_EQ(kit.opener->knownFailingAsked, (std::vector<bool>{false, true}));
    EXPECT_FALSE(kit.player->failedOnce().contains(kit.clip.id()));
}

// MARK: the watchdog

TEST(PlayerDropbox, AStallCountsOnceRaisesTheReadAheadThenOffersDirectPlay) {
    DropboxPlayKit kit;
    kit.start();
    ASSERT_TRUE(kit.until([&] { return kit.player->stream() != nullptr; }));
    kit.run(1, [&] { return kit.video->plays > 0; });
    ASSERT_GT(kit.video->plays, 0);
    kit.run(0.5);
    // The player waits for data for 10 s: one stall, 10 s waited.
    kit.video->stalls = true;
    kit.video->play();
    kit.run(10);
    kit.video->unstall();
    kit.run(0.5);
    ASSERT_EQ(kit.lines("dropbox.stall").size(), 1u);
    EXPECT_EQ(kit.lines("dropbox.stall")[0].value("n").toInt(), 1);
    EXPECT_EQ(kit.stream->aheads, std::vector<double>{20});
    EXPECT_FALSE(kit.player->offerDirect());
    ASSERT_TRUE(kit.player->run());
    EXPECT_NEAR(kit.player->run()->waited, 10, 0.3);
    // The stream runs short while playing: paused to buffer; a second stall
    // after 1 s offers direct play and, below the clip's bitrate, says so.
    kit.stream->flagsNow = {false, false, false};
    kit.stream->counted.bytesPerSecond = 100'000;  // 0.8 Mbit/s for a 2 Mbit/s clip
    kit.run(2);
    EXPECT_TRUE(kit.player->buffering());
    ASSERT_EQ(kit.lines("dropbox.stall").size(), 2u);
    EXPECT_TRUE(kit.player->offerDirect());
    EXPECT_EQ(kit.player->problem(), PlayerController::slowConnectionText());
    // The next three seconds arrive: playing again.
    kit.stream->flagsNow = {true, true, false};
    kit.run(0.5);
    EXPECT_FALSE(kit.player->buffering());
}

TEST(PlayerDropbox, AStreamFailureSeenByTheWatchdogFailsTheVideo) {
    DropboxPlayKit kit;
    kit.start();
    // The stream opens on another thread: virtual time runs only once it has.
    ASSERT_TRUE(kit.until([&] { return kit.player->stream() != nullptr; }));
    kit.run(2, [&] { return kit.video->plays > 0; });
    ASSERT_GT(kit.video->plays, 0);
    kit.stream->failed = std::make_exception_ptr(std::runtime_error("gone"));
    kit.run(0.5);
    EXPECT_EQ(kit.player->problem(), PlayerController::stoppedSendingText());
    EXPECT_EQ(kit.player->cued(), std::optional<Clip>(kit.clip));
    EXPECT_EQ(kit.stream->closes, 1);
    ASSERT_FALSE(kit.lines("dropbox.played").empty());
    EXPECT_TRUE(kit.lines("dropbox.played").back().value("failed").toBool());
}

// With the kept sound leading, a stream that fails ends only the picture:
// the sound plays on and the line says so.
TEST(PlayerDropbox, AStreamFailureWhileTheKeptSoundLeadsLeavesTheSoundPlaying) {
    DropboxPlayKit kit(true);
    kit.video->autoReady = false;  // the picture never joins: the sound leads on
    kit.start();
    // The stream opens on the pool, in real time: virtual time waits for it.
    ASSERT_TRUE(kit.until([&] { return kit.player->stream() != nullptr; }));
    kit.run(2, [&] { return kit.sound->rate() > 0; });
    ASSERT_GT(kit.sound->rate(), 0);
    ASSERT_TRUE(kit.player->soundFirst());
    kit.stream->failed = std::make_exception_ptr(std::runtime_error("refused"));
    kit.run(0.5);
    EXPECT_EQ(kit.player->problem(), PlayerController::soundPlaysOnText());
    EXPECT_EQ(kit.player->problem(),
              QStringLiteral("Dropbox can't send this clip's video right now. Its sound plays on; play it again to try the video."));
    EXPECT_GT(kit.sound->rate(), 0);
    EXPECT_EQ(kit.stream->closes, 1);
    EXPECT_EQ(kit.player->cued(), std::optional<Clip>(kit.clip));
}

// MARK: the sound first and the join

TEST(PlayerDropbox, TheSlowNoteComesAfterFourSecondsAloneOrAtOnceBelowTheNeed) {
    struct Case {
        const char* name;
        bool opened;
        PlaybackStream::Stats stats;
        double noteBy;  // seconds after the start
        bool journaled;
    };
    const std::vector<Case> table{
        {"fast: after 4 s", true, {1'000'000, 3, 10'000'000}, 4.3, true},
        // 250,000 bytes a second needed, 300,000 measured: below 1.3 × need.
        {"slow: at the next tick", true, {3'000'000, 3, 300'000}, 0.6, true},
        {"still opening: after 4 s, no line", false, {}, 4.3, false},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        DropboxPlayKit kit(true);
        // The stream is ready but the picture's item never is: the join
        // neither hands over nor runs late, and the note is the sound's own.
        kit.video->autoReady = false;
        kit.stream->counted = c.stats;
        if (!c.opened) kit.opener->next = nullptr;  // an open that answers nothing keeps `starting`
        kit.start();
        if (c.opened) {
            ASSERT_TRUE(kit.until([&] { return kit.player->stream() != nullptr; }));
        }
        kit.run(c.noteBy - 0.3);
        EXPECT_FALSE(kit.player->slowNote() && QByteArray(c.name).contains("after 4 s"));
        kit.run(0.6);
        EXPECT_TRUE(kit.player->slowNote());
        bool slowLine = false;
        for (const auto& line : kit.lines("dropbox.soundFirst")) slowLine |= line.contains("slow");
        EXPECT_EQ(slowLine, c.journaled);
    }
}

TEST(PlayerDropbox, AJoinThatIsAlwaysLateLeapsThenGivesUpAndTheSoundPlaysOn) {
    DropboxPlayKit kit(true);
    kit.stream->readyAt.reset();
    kit.stream->counted = {};  // nothing measured: the lead only doubles
    kit.stream->duration = 1000;  // room ahead for every leap
    kit.start();
    // The stream opens on the pool, in real time: virtual time waits for it.
    ASSERT_TRUE(kit.until([&] { return kit.player->stream() != nullptr; }));
    kit.run(200, [&] {
        for (const auto& line : kit.lines("dropbox.soundFirst"))
            if (line.contains("gaveUp")) return true;
        return false;
    });
    std::vector<double> leaps;
    bool gaveUp = false;
    for (const auto& line : kit.lines("dropbox.soundFirst")) {
        if (line.contains("leapS")) leaps.push_back(line.value("leapS").toDouble());
        gaveUp |= line.value("gaveUp").toBool();
    }
    EXPECT_EQ(leaps, (std::vector<double>{3, 6, 12, 24, 48, 60}));
    EXPECT_TRUE(gaveUp);
    EXPECT_EQ(kit.stream->modes.back(), PlaybackStream::Mode::paused);
    EXPECT_GT(kit.sound->rate(), 0);
    EXPECT_TRUE(kit.player->soundFirst());
    EXPECT_TRUE(kit.player->slowNote());
}

TEST(PlayerDropbox, AReadyStreamHandsOverAndJoinsInStep) {
    DropboxPlayKit kit(true);
    kit.stream->counted.bytesPerSecond = 10'000'000;  // fast: the lead stays 1.5 s
    kit.start();
    // The stream opens on the pool, in real time: virtual time waits for it.
    ASSERT_TRUE(kit.until([&] { return kit.player->stream() != nullptr; }));
    kit.run(5, [&] { return !kit.player->soundFirst() && kit.player->soundMaster(); });
    ASSERT_FALSE(kit.player->soundFirst());
    std::optional<QVariantMap> handOver, joined;
    for (const auto& line : kit.lines("dropbox.soundFirst")) {
        if (line.contains("handOver")) handOver = line;
        if (line.contains("joined")) joined = line;
    }
    ASSERT_TRUE(handOver && joined);
    EXPECT_EQ(joined->value("leapS").toDouble(), 1.5);
    EXPECT_LE(std::abs(joined->value("driftMs").toLongLong()), 60);
    EXPECT_EQ(kit.sound->volume(), 0.0f);
    EXPECT_GT(kit.sound->rate(), 0);  // the sound keeps time, silent
    EXPECT_EQ(kit.player->run()->joins, 1);
    // The picture runs out of data: one back, the sound alone, a new join.
    kit.stream->flagsNow = {false, false, false};
    kit.video->stalls = true;
    kit.video->play();
    kit.run(0.3);
    EXPECT_EQ(kit.player->run()->backs, 1);
    EXPECT_TRUE(kit.player->soundFirst());
    EXPECT_EQ(kit.sound->volume(), 1.0f);
}

TEST(PlayerDropbox, ASoundThatNeverStartsLeavesThePictureAlone) {
    DropboxPlayKit kit(true);
    kit.sound->stalls = true;  // asked to play, it waits
    kit.start();
    // The stream opens on the pool, in real time: virtual time waits for it.
    ASSERT_TRUE(kit.until([&] { return kit.player->stream() != nullptr; }));
    kit.run(8, [&] { return !kit.player->soundMaster(); });
    EXPECT_FALSE(kit.player->soundMaster());
    bool neverPlayed = false;
    for (const auto& line : kit.lines("dropbox.soundFirst")) neverPlayed |= line.value("failed") == "neverPlayed";
    EXPECT_TRUE(neverPlayed);
    kit.run(1);
    EXPECT_GT(kit.video->plays, 0);
}

}  // namespace
}  // namespace sonark
