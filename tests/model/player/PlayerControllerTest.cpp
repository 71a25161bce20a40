// The clip player on scripted players, a scripted place look-up and a fake
// Dropbox stream: what each command leaves, and which late answers it drops.
#include "model/player/PlayerController.h"

#include "core/DropboxPlayText.h"
#include "footage/FileError.h"
#include "foundation/concurrency/FakeClock.h"
#include "model/ModelTestKit.h"
#include "model/Scheduler.h"
#include "model/player/testing/ScriptedMediaPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

namespace sonark {
namespace {

using test::waitUntil;

// The default start of 12 is the moment the local-clip test expects the first seek to land on. The
// file name is built from the video ID, so two clips made with the same ID also give the same
// wording in a problem text.
Clip playerClip(const QString& video, SourceRow::Kind kind = SourceRow::Kind::videoFolder, double start = 12) {
    Clip clip;
    clip.videoID = video;
    clip.trackID = QStringLiteral("t1");
    clip.clipStart = start;
    clip.sourceKind = kind;
    clip.fileName = video + QStringLiteral(".mp4");
    return clip;
}

// A Dropbox stream whose counts the test sets; it notes its closing. Always
// ready, never failing.
class PlayerFakeStream final : public PlaybackStream {
public:
    qint64 length() const override { return bytes; }
    double seconds() const override { return duration; }
    qint64 blockSize() const override { return 1'048'576; }
    int readers() const override { return 1; }
    int lanes() const override { return 1; }
    std::shared_ptr<ByteInput> input() override { return nullptr; }
    Flags flags() const override { return {true, true, false}; }
    std::exception_ptr failure() const override { return nullptr; }
    Stats stats() override { return counted; }
    void seek(double t) override { seeks.push_back(t); }
    void setPlayhead(double t) override { playheads.push_back(t); }
    void setMode(Mode m) override { modes.push_back(m); }
    void followSeeks() override {}
    // Answers at once, so in these tests a Dropbox start waits for the opening of the stream and
    // never for its buffer.
    QFuture<bool> ready(double, double) override { return QtFuture::makeReadyFuture(true); }
    void extendAhead(double) override {}
    void close() override { ++closes; }

    // Together with the duration this fixes the expected bitrate: 25,000,000 bytes times 8 over
    // 100 s is 2.0 Mbit/s. The same count is journaled as a sizeMB of 25.
    qint64 bytes = 25'000'000;
    double duration = 100;
    // Bytes, requests and bytes per second, in the order the journal test expects them back. The
    // fraction in the rate is deliberate input: 812,345.9 has to be journaled as 812,345, cut and
    // not rounded up.
    Stats counted{5'000'000, 7, 812'345.9};
    std::vector<double> seeks;
    std::vector<double> playheads;
    std::vector<Mode> modes;
    int closes = 0;
};

// Opens block the calling thread while held is set, then throw or hand out a stream. Successful
// opens share one stream object, so its closing count and noted playheads add up over the whole
// test.
class PlayerFakeStreams final : public PlaybackStreams {
public:
    std::shared_ptr<PlaybackStream> open(const Clip&, bool knownFailing, double, std::stop_token) override {
        std::unique_lock hold(lock);
        // What the open was told is written before it is counted: the test
        // waits on the count from the main thread, then reads it.
        lastKnownFailing = knownFailing;
        // Counted before the wait, so a test can see that an open is under way while it is still
        // blocked.
        ++opens;
        // The predicate lets an open pass straight through when held is not set, and sends a
        // thread that woke without a release back to waiting.
        opened.wait(hold, [&] { return !held; });
        // Checked after the wait, so a held open fails only once it is released. The failure is
        // thrown on the opening thread and has to travel to the player from there.
        if (fail) throw Dropbox::Failure(Dropbox::Failure::Kind::notConnected);
        return stream;
    }
    // Lets blocked opens go on, and later ones pass without waiting. It may be called when nothing
    // waits, as the kit's destructor does.
    void release() {
        {
            // The flag changes under the lock, so an open cannot read it as still held and then
            // miss the notification that follows.
            std::lock_guard hold(lock);
            held = false;
        }
        opened.notify_all();
    }
    std::mutex lock;
    std::condition_variable opened;
    bool held = false;
    bool fail = false;
    // Atomic because the main thread polls it without the lock while an open raises it on another
    // thread.
    std::atomic<int> opens = 0;
    std::atomic<bool> lastKnownFailing = false;
    std::shared_ptr<PlayerFakeStream> stream = std::make_shared<PlayerFakeStream>();
};

// Place answers the test holds back until it lets them go.
struct PlayerPlaceGate {
    std::mutex lock;
    std::condition_variable released;
    bool held = false;
    // Raised before the wait, whereas answered is raised after it. Asked at 1 with answered at 0
    // means that a look-up is blocked at the gate.
    std::atomic<int> asked = 0;
    std::atomic<int> answered = 0;
    void release() {
        {
            std::lock_guard hold(lock);
            held = false;
        }
        released.notify_all();
    }
};

// A player controller whose services are all fakes, with their effects noted in plain members.
// Tests fill the maps and flags first, then give a command, then poll with until, because places
// and streams are answered on other threads.
struct PlayerKit {
    PlayerKit() {
        // The controller needs a Qt application, since late answers come back to it through the
        // main thread's events.
        test::application();
        PlayerServices s;
        s.video = video;
        s.sound = sound;
        s.scheduler = scheduler;
        // Events are kept in the order they were written, so the last entry is the newest.
        s.journal = [this](const QString& event, const QVariantMap& fields) { journal.emplace_back(event, fields); };
        s.count = [this](const QString& counter) { counted << counter; };
        s.startPlayHold = [this] { ++holdStarts; };
        s.endPlayHold = [this] { ++holdEnds; };
        // The immediate answer. A clip missing from the quick map gives none, which sends the
        // player on to the look-up on another thread below.
        s.resolve = [this](const Clip& clip) -> std::optional<ClipPlace> {
            if (const auto it = quick.find(clip.videoID); it != quick.end()) return it->second;
            return std::nullopt;
        };
        // The work on other threads holds what it reads, never the kit.
        s.locate = [gate = gate, slow = slowShared](const Clip& clip, const std::optional<QStringList>&,
                                                   double limit) {
            // The player has to pass exactly this limit with its look-ups, so a change of the
            // value there fails the tests that reach this point.
            EXPECT_EQ(limit, 4);
            // Held until the answer has been read from the map. The wait gives the lock up while
            // it blocks, so release can still take it.
            std::unique_lock hold(gate->lock);
            ++gate->asked;
            gate->released.wait(hold, [&] { return !gate->held; });
            const auto it = slow->find(clip.videoID);
            // Raised before the answer is returned, so a test that sees the count must still give
            // the main thread time to receive the answer.
            ++gate->answered;
            return it != slow->end() ? it->second : ClipPlace::nowhere();
        };
        // Shares the flag and not the kit, so a request that outlives the kit still reads valid
        // memory. The source takes the local ID as its name.
        s.photosItem = [has = photosShared](const QString& localID, bool) -> std::optional<MediaSource> {
            if (!*has) return std::nullopt;
            MediaSource source;
            source.name = localID.toStdString();
            return source;
        };
        s.streams = streams;
        s.directSource = [](const Clip& clip) {
            MediaSource source;
            source.name = clip.fileName.toStdString();
            return source;
        };
        // Uses and ends are paired: each use adds an entry and each end removes one. A file taken
        // twice stays listed until it has been given back twice, and an empty list means that
        // nothing is still held.
        s.useFile = [this](const QString& file) { inUse << file; };
        s.doneFile = [this](const QString& file) { inUse.removeOne(file); };
        player = std::make_unique<PlayerController>(std::move(s));
        // Reads the member at the time of the call, so a test can set a kept file after the kit is
        // built, as long as it does so before the load.
        player->setKeptSound([this](const Clip&) { return kept; });
    }
    // The gates open first, because a look-up or an open still held by a test would otherwise wait
    // forever. The player then goes while the lists and counters its callbacks write to are still
    // alive.
    ~PlayerKit() {
        gate->release();
        streams->release();
        player.reset();

    }

    // Runs what was posted until `done` holds (10 s at most).
    static bool until(const std::function<bool()>& done) { return waitUntil(done); }
    // Runs the main thread's events for `ms` of real time.
    static void spin(int ms) {
        // Real time, not the fake clock: this waits for threads that really run. It is meant for
        // showing that something does not happen, where there is no condition to wait for.
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) waitUntil([] { return true; }), QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Runs the posted events a few turns (callbacks of the scripted players).
    static void turns() {
        // Several drains, because a callback run in one turn can post another that needs the next.
        for (int i = 0; i < 5; ++i) FakeScheduler::drain();
    }
    qint64 journaled(const QString& event) const {
        return std::count_if(journal.begin(), journal.end(), [&](const auto& line) { return line.first == event; });
    }

    // Order matters from here on: members are built in the order they are declared, and the
    // scheduler takes this clock, the two players take the scheduler, and the references further
    // down bind to the shared objects above them.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    std::shared_ptr<ScriptedMediaPlayer> video = std::make_shared<ScriptedMediaPlayer>(scheduler);
    std::shared_ptr<ScriptedMediaPlayer> sound = std::make_shared<ScriptedMediaPlayer>(scheduler);
    std::shared_ptr<PlayerFakeStreams> streams = std::make_shared<PlayerFakeStreams>();
    std::shared_ptr<PlayerPlaceGate> gate = std::make_shared<PlayerPlaceGate>();
    std::map<QString, ClipPlace> quick;  // answered at once
    std::shared_ptr<std::map<QString, ClipPlace>> slowShared = std::make_shared<std::map<QString, ClipPlace>>();
    // A short name for the shared map. Fill it before the load that needs it, because the look-up
    // reads it on another thread and tests write to it without taking the gate's lock.
    std::map<QString, ClipPlace>& slow = *slowShared;  // answered by the look-up
    std::shared_ptr<std::atomic<bool>> photosShared = std::make_shared<std::atomic<bool>>(true);
    std::atomic<bool>& photosHas = *photosShared;
    // Decides how a Dropbox clip behaves on load: with none it is cued and waits for play, with a
    // path its sound starts at once.
    std::optional<QString> kept;
    QStringList counted;
    QStringList inUse;
    std::vector<std::pair<QString, QVariantMap>> journal;
    int holdStarts = 0;
    int holdEnds = 0;
    // Declared last, so the services and lists it uses exist before it and outlive it.
    std::unique_ptr<PlayerController> player;
};

// MARK: local and Photos clips

TEST(PlayerController, ALocalClipOpensAtItsMomentPlaysAndCountsOnce) {
    PlayerKit kit;
    const Clip clip = playerClip(QStringLiteral("v1"));
    kit.quick.emplace(clip.videoID, ClipPlace::here(QStringLiteral("/videos/v1.mp4")));
    kit.player->load(clip, true);
    ASSERT_TRUE(kit.until([&] { return kit.video->plays > 0; }));
    EXPECT_EQ(kit.player->clipID(), clip.id());
    ASSERT_EQ(kit.video->items.size(), 1u);
    EXPECT_EQ(kit.video->items[0]->path, "/videos/v1.mp4");
    // Exactly one seek, to the clip's own start, so the file is not opened at 0 and then moved
    // again.
    EXPECT_EQ(kit.video->seeks, std::vector<double>{12});
    EXPECT_FALSE(kit.player->cued());

    // Pausing and resuming does not count again; a replay through play does.
    kit.player->pause();
    // After this resume the first toggle pauses and the second plays again, so the clip has been
    // resumed twice on a count that stays at one.
    kit.player->resume();
    kit.player->togglePlay();
    kit.player->togglePlay();
    EXPECT_EQ(kit.counted, QStringList{QStringLiteral("played")});
    kit.player->play(clip);
    ASSERT_TRUE(kit.until([&] { return kit.counted.size() == 2; }));
    EXPECT_EQ(kit.holdStarts, 0) << "local playback never holds Dropbox traffic";
}

// Each row fails at another step: no place found, a place whose bytes cannot be read, or a Photos
// item that is not there. All must end with no item, no busy state and one problem text, with the
// clip still the current one.
TEST(PlayerController, ClipsThatCannotOpenLeaveThePlayerEmptyWithOneSentence) {
    struct Case {
        const char* name;
        SourceRow::Kind kind;
        std::optional<ClipPlace> place;  // none: the look-up answers nowhere
        bool photosHas;
        bool unreadable;
        std::optional<QString> problem;
    };
    // The text is made from a clip of the same name as in the rows, because the wording may depend
    // on the clip. A video folder clip shares this wording with Dropbox clips.
    const QString missing = dropboxPlayText(playerClip(QStringLiteral("x")),
                                            std::make_exception_ptr(FileError(FileError::Code::fileReadNoSuchFile)));
    const Case cases[] = {
        {"missing file", SourceRow::Kind::videoFolder, std::nullopt, true, false, missing},
        {"unreadable bytes", SourceRow::Kind::videoFolder, ClipPlace::here(QStringLiteral("/v/x.mp4")), true, true,
         PlayerController::unreadableText()},
        {"photos without item", SourceRow::Kind::photos, ClipPlace::photos(QStringLiteral("P1")), false, false,
         PlayerController::photosFailedText()},
        {"photos nowhere", SourceRow::Kind::photos, std::nullopt, true, false, PlayerController::photosFailedText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerKit kit;
        const Clip clip = playerClip(QStringLiteral("x"), c.kind);
        // Rows without a place go through the look-up, whose map is empty here, so it answers
        // nowhere.
        if (c.place) kit.quick.emplace(clip.videoID, *c.place);
        kit.photosHas = c.photosHas;
        // Must be the same path as in the row above, or the file would open and no problem would
        // ever appear.
        if (c.unreadable) kit.video->unreadable.insert("/v/x.mp4");
        kit.player->load(clip, true);
        ASSERT_TRUE(kit.until([&] { return kit.player->problem().has_value(); }));
        EXPECT_EQ(kit.player->problem(), c.problem);
        EXPECT_FALSE(kit.video->hasItem());
        EXPECT_EQ(kit.player->clipID(), clip.id());
        EXPECT_FALSE(kit.player->isBusy());
    }
}

TEST(PlayerController, ALatePlaceAnswerIsDropped) {
    PlayerKit kit;
    const Clip slowClip = playerClip(QStringLiteral("slow"));
    const Clip quickClip = playerClip(QStringLiteral("quick"));
    kit.slow.emplace(slowClip.videoID, ClipPlace::here(QStringLiteral("/v/slow.mp4")));
    kit.quick.emplace(quickClip.videoID, ClipPlace::here(QStringLiteral("/v/quick.mp4")));
    kit.gate->held = true;
    kit.player->load(slowClip, true);
    // The first look-up must be blocked at the gate before the second load. Otherwise the second
    // load could come before any look-up had started, and there would be no late answer to drop.
    ASSERT_TRUE(kit.until([&] { return kit.gate->asked == 1; }));
    kit.player->load(quickClip, true);
    ASSERT_TRUE(kit.until([&] { return kit.video->plays == 1; }));
    kit.gate->release();
    ASSERT_TRUE(kit.until([&] { return kit.gate->answered == 1; }));
    kit.spin(150);  // the late answer's turn on the main thread
    // A second item here would mean that the late answer had replaced the quick clip.
    EXPECT_EQ(kit.video->items.size(), 1u);
    EXPECT_EQ(kit.player->clipID(), quickClip.id());
    EXPECT_EQ(kit.video->plays, 1);
}

// MARK: seeks

TEST(PlayerController, SeeksClampToZeroAndSkipCountsFromThePendingTarget) {
    struct Case {
        double target;
        double lands;
    };
    // Values that are not finite go to 0 too. Infinity does not mean the end of the clip.
    const Case cases[] = {{std::numeric_limits<double>::quiet_NaN(), 0},
                          {std::numeric_limits<double>::infinity(), 0},
                          {-1, 0},
                          {7.5, 7.5}};
    PlayerKit kit;
    for (const Case& c : cases) {
        kit.player->seek(c.target);
        EXPECT_EQ(kit.video->seeks.back(), c.lands) << c.target;
    }

    // From here seeks stay unfinished, which leaves a pending target for skip to count from.
    kit.video->holdSeeks = true;
    kit.player->seek(10);
    // 10 is still pending, so the skip aims at 10 + 5 = 15. Counting from the position the player
    // had reached would lose the first seek when the user skips quickly.
    kit.player->skip(5);
    EXPECT_EQ(kit.video->seeks.back(), 15);
    // The first seek, cut short, leaves the newer target pending.
    kit.turns();
    EXPECT_EQ(kit.player->pendingSeek(), 15);
    kit.video->landSeeks();
    kit.turns();
    EXPECT_FALSE(kit.player->pendingSeek());
    // The last target was 15, so this asks for -85, which is clamped to 0.
    kit.player->skip(-100);
    EXPECT_EQ(kit.video->seeks.back(), 0);
}

// MARK: Dropbox

TEST(PlayerController, ADropboxClipWithoutKeptSoundIsCuedUntilPlayIsPressed) {
    PlayerKit kit;
    const Clip clip = playerClip(QStringLiteral("d1"), SourceRow::Kind::dropbox);
    kit.quick.emplace(clip.videoID, ClipPlace::dropbox());
    // Keeps the open unfinished, so the starting state lasts long enough to be examined.
    kit.streams->held = true;
    kit.player->load(clip, true);
    // The load asks for playback, yet without kept sound it may only cue: no start, no item and no
    // count until play is pressed.
    EXPECT_EQ(kit.player->cued(), clip);
    EXPECT_EQ(kit.player->clipID(), clip.id());
    EXPECT_FALSE(kit.player->starting());
    EXPECT_FALSE(kit.video->hasItem());
    EXPECT_TRUE(kit.counted.isEmpty());

    kit.player->togglePlay();
    EXPECT_TRUE(kit.player->starting());
    EXPECT_EQ(kit.holdStarts, 1);
    EXPECT_EQ(kit.counted, QStringList{QStringLiteral("played")});
    // A new start would change the token and make the running one stale. An unchanged token
    // therefore shows that both commands below were ignored.
    const quint64 token = kit.player->token();
    kit.player->startDropbox(clip);  // a start is under way: nothing
    kit.player->togglePlay();
    EXPECT_EQ(kit.player->token(), token);
    ASSERT_TRUE(kit.until([&] { return kit.streams->opens == 1; }));

    kit.streams->release();
    ASSERT_TRUE(kit.until([&] { return kit.player->stream() != nullptr; }));
    ASSERT_TRUE(kit.player->run());
    EXPECT_DOUBLE_EQ(kit.player->run()->bitrate, 2.0);  // 25 MB over 100 s
    // Starting until the first buffer is in and the picture plays.
    ASSERT_TRUE(kit.until([&] { return kit.video->plays == 1; }));
    EXPECT_FALSE(kit.player->starting());
    EXPECT_FALSE(kit.player->cued());
}

TEST(PlayerController, KeptSoundStartsADropboxClipAtOnceFromItsMoment) {
    PlayerKit kit;
    const Clip clip = playerClip(QStringLiteral("d2"), SourceRow::Kind::dropbox, 30);
    kit.quick.emplace(clip.videoID, ClipPlace::dropbox());
    // With a kept file the load itself starts the clip, unlike the cued case, and the sound leads
    // while the stream is still opening.
    kit.kept = QStringLiteral("/kept/d2.m4a");
    kit.streams->held = true;
    kit.player->load(clip, true);
    EXPECT_TRUE(kit.player->starting());
    EXPECT_TRUE(kit.player->soundMaster());
    EXPECT_TRUE(kit.player->soundFirst());
    EXPECT_EQ(kit.inUse, QStringList{QStringLiteral("/kept/d2.m4a")});
    // The stream is held, so the sound must have begun without waiting for it, and the open must
    // have been asked for alongside it.
    ASSERT_TRUE(kit.until([&] { return kit.sound->plays == 1 && kit.streams->opens == 1; }));
    EXPECT_EQ(kit.sound->seeks, std::vector<double>{30});

    // A replay of the loaded sound seeks and resumes without a new start.
    const int opensBefore = kit.streams->opens;
    kit.player->pause();
    // Goes back to the clip's start at 30 on the sound already loaded. The number of opens is
    // compared at the end to show that no second stream was asked for.
    kit.player->play(clip);
    EXPECT_EQ(kit.sound->seeks.back(), 30);
    EXPECT_GT(kit.sound->rate(), 0);
    EXPECT_EQ(kit.counted.size(), 2) << "a replay through play counts again";

    // A newer load drops the start and the stream that opens later.
    kit.player->load(playerClip(QStringLiteral("local")), false);
    EXPECT_FALSE(kit.player->starting());
    EXPECT_FALSE(kit.player->soundMaster());
    EXPECT_TRUE(kit.inUse.isEmpty());
    // The open returns its stream only now, after the newer load. The player must close a stream
    // it no longer wants, or it would stay open with no owner using it.
    kit.streams->release();
    ASSERT_TRUE(kit.until([&] { return kit.streams->stream->closes == 1; }));
    EXPECT_FALSE(kit.player->stream());
    EXPECT_EQ(kit.streams->opens, opensBefore);
}

TEST(PlayerController, WhileTheSoundPlaysAloneThePictureDoesNotStartOnItsOwn) {
    PlayerKit kit;
    const Clip clip = playerClip(QStringLiteral("d8"), SourceRow::Kind::dropbox);
    kit.quick.emplace(clip.videoID, ClipPlace::dropbox());
    kit.kept = QStringLiteral("/kept/d8.m4a");
    kit.streams->held = true;
    kit.player->load(clip, true);
    ASSERT_TRUE(kit.until([&] { return kit.sound->plays == 1; }));
    kit.video->play();  // from outside the player
    // The player has to stop the picture again by itself, while the sound below keeps its rate.
    ASSERT_TRUE(kit.until([&] { return kit.video->rate() == 0; }));
    EXPECT_GT(kit.sound->rate(), 0);
    EXPECT_TRUE(kit.player->isBusy());
    // The sound tick follows the sound's time in steps of 0.2 s or more.
    kit.player->soundTick(12.1);
    EXPECT_EQ(kit.player->soundAt(), 12);
    kit.player->soundTick(12.3);
    EXPECT_EQ(kit.player->soundAt(), 12.3);
}

TEST(PlayerController, AFailedStartSaysWhyAndIsRememberedForTheNextTry) {
    PlayerKit kit;
    const Clip clip = playerClip(QStringLiteral("d3"), SourceRow::Kind::dropbox);
    kit.quick.emplace(clip.videoID, ClipPlace::dropbox());
    kit.streams->fail = true;
    kit.player->play(clip);
    ASSERT_TRUE(kit.until([&] { return kit.player->problem().has_value(); }));
    EXPECT_EQ(kit.player->problem(), dropboxPlayText(clip, std::make_exception_ptr(Dropbox::Failure(
                                                               Dropbox::Failure::Kind::notConnected))));
    EXPECT_FALSE(kit.player->starting());
    // Whatever hold the start took must be given back on failure, or other Dropbox traffic would
    // stay held back.
    EXPECT_EQ(kit.holdStarts, kit.holdEnds);
    // The failed clip is still current, so a toggle tries it again, and this second open is told
    // of the earlier failure.
    kit.player->togglePlay();
    ASSERT_TRUE(kit.until([&] { return kit.streams->opens == 2; }));
    EXPECT_TRUE(kit.streams->lastKnownFailing);
}

TEST(PlayerController, StopIfBusyDoesNothingWhenIdleAndVoidsAStart) {
    PlayerKit kit;
    // An idle stop must leave no trace: the same token, no pause and no end of a hold that was
    // never begun.
    const quint64 idleToken = kit.player->token();
    kit.player->stopIfBusy();
    EXPECT_EQ(kit.player->token(), idleToken);
    EXPECT_EQ(kit.video->pauses, 0);
    EXPECT_EQ(kit.holdEnds, 0);

    const Clip clip = playerClip(QStringLiteral("d4"), SourceRow::Kind::dropbox);
    kit.quick.emplace(clip.videoID, ClipPlace::dropbox());
    kit.kept = QStringLiteral("/kept/d4.m4a");
    kit.streams->held = true;
    kit.player->load(clip, true);
    ASSERT_TRUE(kit.player->starting());
    const quint64 token = kit.player->token();
    kit.player->stopIfBusy();
    // The raised token is what makes the open still waiting at the gate stale, so its stream
    // cannot bring the clip back to life.
    EXPECT_GT(kit.player->token(), token);
    EXPECT_FALSE(kit.player->starting());
    EXPECT_FALSE(kit.player->soundMaster());
    EXPECT_GE(kit.holdEnds, 1);
    EXPECT_FALSE(kit.player->isBusy());
    EXPECT_EQ(kit.player->cued(), clip) << "the clip stays ready to start again";
}

TEST(PlayerController, CloseKeepsWhatTheScreensShowAndTheNextLoadReplacesIt) {
    PlayerKit kit;
    const Clip clip = playerClip(QStringLiteral("d5"), SourceRow::Kind::dropbox);
    kit.quick.emplace(clip.videoID, ClipPlace::dropbox());
    // A failure is the state with most to keep: a clip, a cue and a problem text are all set when
    // close is called.
    kit.streams->fail = true;
    kit.player->play(clip);
    ASSERT_TRUE(kit.until([&] { return kit.player->problem().has_value(); }));
    const auto problem = kit.player->problem();
    kit.player->close();
    EXPECT_EQ(kit.player->clipID(), clip.id());
    EXPECT_EQ(kit.player->cued(), clip);
    EXPECT_EQ(kit.player->problem(), problem);
    EXPECT_FALSE(kit.video->hasItem());

    const Clip other = playerClip(QStringLiteral("v9"));
    kit.quick.emplace(other.videoID, ClipPlace::here(QStringLiteral("/v/v9.mp4")));
    kit.player->load(other, false);
    // Cleared by the load itself, before its file is open, so the old sentence is not shown next
    // to the new clip.
    EXPECT_FALSE(kit.player->problem());
    EXPECT_FALSE(kit.player->cued());
    ASSERT_TRUE(kit.until([&] { return kit.player->clipID() == other.id(); }));
}

// MARK: play runs

TEST(PlayerController, EndingAPlayRunJournalsItsShape) {
    struct Case {
        const char* name;
        bool direct;
        QVariantMap expected;
        QStringList absent;
    };
    // The stream row checks the conversions: 2.45 is journaled as 2.5, 12.5 s watched as 13, and
    // 1.2345 s to the first frame as 1234 ms. Its wait is 1.5 s already noted plus 4 s of the
    // stall still running. The direct row leaves that stall out and has no stream counts.
    const Case cases[] = {
        {"stream",
         false,
         {{"bytes", 5'000'000},
          {"requests", 7},
          {"sizeMB", 25},
          {"bytesPerSec", 812'345},
          {"direct", false},
          {"failed", false},
          {"stalls", 2},
          {"waitMs", 1500 + 4000},
          {"bitrateMbps", 2.5},
          {"watchedS", 13},
          {"firstFrameMs", 1234}},
         {"soundFirst"}},
        {"direct",
         true,
         {{"direct", true}, {"stalls", 2}, {"waitMs", 1500}, {"watchedS", 13}},
         {"bytes", "failed", "bitrateMbps", "firstFrameMs", "sizeMB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerKit kit;
        const Clip clip = playerClip(QStringLiteral("d6"), SourceRow::Kind::dropbox);
        kit.quick.emplace(clip.videoID, ClipPlace::dropbox());
        if (c.direct)
            kit.player->playDirect(clip);
        else
            kit.player->play(clip);
        ASSERT_TRUE(kit.until([&] { return kit.player->run().has_value(); }));
        // The run is edited in place, so these values are the ones the close below reports. The
        // reference must not be used after that close, which ends the run.
        PlayRun& run = *kit.player->runForUpdate();
        run.bitrate = 2.45;
        run.watched = 12.5;
        run.stalls = 2;
        run.waited = 1.5;
        run.firstFrame = 1.2345;
        run.stallSince = kit.scheduler->now();
        // Marks the running stall as already part of the 2 above, so ending the run adds its time
        // but does not make the count 3.
        run.stallCounted = true;
        run.hasPlayed = true;
        // A stall still under way (the player waits for data): counted for a
        // stream only.
        kit.video->stalls = true;
        kit.video->play();
        // The fake clock moves 4 s past the start of the stall, which gives the exact 4000 ms
        // without any real waiting.
        kit.scheduler->advance(4);
        const int endsBefore = kit.holdEnds;
        kit.player->close();
        ASSERT_EQ(kit.journaled(QStringLiteral("dropbox.played")), 1);
        const QVariantMap fields = kit.journal.back().second;
        // A key missing from the journal gives an invalid value, which equals none of the expected
        // ones, so this loop also catches fields that were left out.
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(fields.value(it.key()), it.value()) << it.key().toStdString();
        for (const QString& key : c.absent) EXPECT_FALSE(fields.contains(key)) << key.toStdString();
        EXPECT_GT(kit.holdEnds, endsBefore);
        EXPECT_FALSE(kit.player->run());
        EXPECT_FALSE(kit.player->stream());
        EXPECT_FALSE(kit.player->direct());
        if (!c.direct) {
            EXPECT_EQ(kit.streams->stream->closes, 1);
        }
    }
}

TEST(PlayerController, TicksCountWatchedTimeOnlyWhilePlayingAndSkipJumps) {
    PlayerKit kit;
    const Clip clip = playerClip(QStringLiteral("d7"), SourceRow::Kind::dropbox, 0);
    kit.quick.emplace(clip.videoID, ClipPlace::dropbox());
    kit.player->play(clip);
    ASSERT_TRUE(kit.until([&] { return kit.video->timeControl() == MediaPlayer::TimeControl::playing; }));
    kit.player->playerTick(1.0);
    kit.player->playerTick(1.5);   // +0.5
    kit.player->playerTick(4.0);   // a jump: not counted
    kit.player->playerTick(4.25);  // +0.25
    // 0.5 + 0.25. The first tick, at 1.0, adds nothing, and neither does the jump from 1.5 to 4.0,
    // but the jump does move the point from which 4.25 is measured.
    EXPECT_DOUBLE_EQ(kit.player->run()->watched, 0.75);
    kit.player->pause();
    kit.player->playerTick(5.0);
    EXPECT_DOUBLE_EQ(kit.player->run()->watched, 0.75);
    // A tick while paused still moves the remembered playhead, though it adds no watched time.
    EXPECT_EQ(kit.player->run()->lastPlayhead, 5.0);
    // Not a usable time, so the run keeps 5.0 as its last playhead.
    kit.player->playerTick(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(kit.player->run()->lastPlayhead, 5.0);
    // The prebuffer placed it at the moment first; then the ticks.
    ASSERT_EQ(kit.streams->stream->playheads.size(), 7u);
    // The seven entries are the prebuffer's 0.0 and one for each of the six ticks. The tick at 5.0
    // is therefore at index 5, and the last entry comes from the tick that was not a number.
    EXPECT_EQ(kit.streams->stream->playheads[0], 0.0);
    EXPECT_EQ(kit.streams->stream->playheads[5], 5.0);
}

}  // namespace
}  // namespace sonark
