/*
 * Runs the window reader against scripted assets, whose loads, blocks and ending each test sets,
 * and then against real files. The decode tests call the decoding step directly on the test's
 * thread. The read tests start the whole read on another thread, because it blocks, while the test
 * moves a virtual clock, fires the cancel hub or holds the read slots. An asset and its readers
 * write what happened to them into one shared record, which the test looks at afterwards. A read
 * can fail before its decode has wound down, so checks on returned slots wait for them.
 */
#include "recognition/WindowReader.h"

#include "foundation/ConcurrencyTestKit.h"
#include "media/testing/MediaFixtures.h"
#include "recognition/WindowFileAsset.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <mutex>
#include <vector>

namespace sonark {
namespace {

using WindowReader::AssetReader;
using WindowReader::Failure;
using WindowReader::Output;
using WindowReader::ReadOptions;
using testkit::eventually;
using testkit::finishes;

// What a scripted asset does: its loads, and a reader that hands out a tone in
// blocks and then ends as told.
struct Script {
    // The defaults describe a read that succeeds: 20 s of sound in 80 blocks of 0.25 s, which
    // gives windows at 0, 6 and 12 s. A test changes just the part it is about.
    std::function<bool(std::stop_token)> track = [](std::stop_token) { return true; };
    std::function<double(std::stop_token)> seconds = [](std::stop_token) { return 20.0; };
    std::int64_t samples = 20 * 16000;
    std::size_t block = 4000;
    bool starts = true;
    AssetReader::Status end = AssetReader::Status::completed;
    std::optional<MediaError> error;
    // Runs before each block (a slow disk, a hang); gets the read's stop token.
    std::function<void(std::stop_token)> beforeBlock;
};

// Held by a shared pointer in both the asset and its readers, so it outlives a reader that the
// read has already dropped. The writes come from the reading threads and are made under the lock.
struct Seen {
    std::mutex lock;
    std::optional<double> maxSeconds;
    int readers = 0;
    bool cancelled = false;
};

// Hands out the script's samples block by block, then takes on the scripted end status and returns
// an empty span. It keeps its own copy of the script, so the pointer given by error() stays valid
// as long as the reader does.
class ScriptedReader final : public AssetReader {
public:
    ScriptedReader(const Script& script, std::shared_ptr<Seen> seen, std::stop_token stop)
        : script_(script), seen_(std::move(seen)), stop_(std::move(stop)),
          tone_(test::MediaFixtures::tone(440, 1, 16000, 1, 0.5f).samples) {}

    bool start() override { return script_.starts; }
    std::span<const float> next() override {
        // Runs also before the call that finds the end, so a throttled script waits once more than
        // it has blocks.
        if (script_.beforeBlock) script_.beforeBlock(stop_);
        // With no samples scripted, the first call already ends the read.
        if (given_ >= script_.samples) {
            status_ = script_.end;
            return {};
        }
        // The last block is shortened to what remains. The span returned looks into this buffer,
        // so it holds only until the next call.
        block_.resize(std::size_t(std::min<std::int64_t>(std::int64_t(script_.block), script_.samples - given_)));
        // The tone is one second long and 440 Hz fits it in whole cycles, so starting again at
        // sample 16,000 leaves no click.
        for (float& s : block_) s = tone_[std::size_t(given_++ % 16000)];
        return block_;
    }
    void cancel() override {
        std::lock_guard guard(seen_->lock);
        seen_->cancelled = true;
    }
    Status status() const override { return status_; }
    // The scripted error is given whatever the status, which lets a reader that never started
    // report one too.
    const MediaError* error() const override { return script_.error ? &*script_.error : nullptr; }

private:
    Script script_;
    std::shared_ptr<Seen> seen_;
    std::stop_token stop_;
    std::vector<float> tone_, block_;
    std::int64_t given_ = 0;
    Status status_ = Status::reading;
};

// Its loads run the script's functions, and each makeReader call is counted, so a test can prove
// that a read failed before it opened a reader.
class ScriptedAsset final : public WindowReader::Asset {
public:
    explicit ScriptedAsset(Script script) : script_(std::move(script)) {}

    bool loadAudioTrack(std::stop_token stop) override { return script_.track(stop); }
    double loadSeconds(std::stop_token stop) override { return script_.seconds(stop); }
    std::unique_ptr<AssetReader> makeReader(std::optional<double> maxSeconds, std::stop_token stop) override {
        {
            std::lock_guard guard(seen->lock);
            seen->maxSeconds = maxSeconds;
            ++seen->readers;
        }
        // Each reader gets its own copy of the script and starts from the first sample.
        return std::make_unique<ScriptedReader>(script_, seen, std::move(stop));
    }

    const std::shared_ptr<Seen> seen = std::make_shared<Seen>();

private:
    Script script_;
};

// Checks the failure's case and payload, not just its type. An exception of another type is not
// caught here and fails the test by itself.
template <class F>
void expectFailure(F&& f, const Failure& expected) {
    try {
        f();
        ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure, expected) << failure.what();
    }
}

// The same check for errors of the media layer, which the reader lets through as they are; only
// the code is compared, not the text.
template <class F>
void expectMediaError(F&& f, MediaCode code) {
    try {
        f();
        ADD_FAILURE() << "no error";
    } catch (const MediaError& error) {
        EXPECT_TRUE(error.is(code)) << error.what();
    }
}

// ---- the default limit

TEST(WindowReaderLimit, DefaultLimits) {
    // Each limit is 45 s plus the length to read, with that length raised to at least 30 s and cut
    // to the maximum. Without a known length it is estimated from the size: 300,000,000 bytes
    // count as 150 s, so 150 + 45 = 195, and with a maximum of 60 it is 60 + 45 = 105.
    struct Case {
        std::optional<double> maxSeconds;
        std::int64_t size;
        double asset;
        double limit;
    } cases[] = {
        {std::nullopt, 300000000, 0, 195},  // no length: 150 s estimated from the size
        {14400, 0, 7200, 7245},             // a 2-hour video read whole
        {14400, 0, 18000, 14445},           // a 5-hour video read for 4 h
        {std::nullopt, 0, 600, 645},        // 10 minutes
        {std::nullopt, 0, 10, 75},          // never below 75 s
        {std::nullopt, -5, 0, 75},
        {60, 300000000, 0, 105},            // the estimate is capped by the maximum
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(WindowReader::defaultLimit(c.maxSeconds, c.size, c.asset), c.limit)
            << c.size << " " << c.asset;
}

// ---- the decode and its kept-read rule

struct EndCase {
    const char* what;
    double share;  // of the 20 s expected
    AssetReader::Status end;
    std::optional<MediaError> error;
    bool kept;
};

// A read that broke off is kept when nearly all the expected sound came, unless the error says it
// was interrupted or its source was lost. The rows place the threshold between 85 % and 95 %. A
// reader that stops while still "reading" is not kept, however much it gave.
TEST(WindowReaderDecode, KeptReadRule) {
    const EndCase cases[] = {
        {"95 %, a decoding error", 0.95, AssetReader::Status::failed, MediaError(MediaCode::decodeFailed, "x"), true},
        {"85 %, a decoding error", 0.85, AssetReader::Status::failed, MediaError(MediaCode::decodeFailed, "x"), false},
        {"95 %, interrupted", 0.95, AssetReader::Status::failed, MediaError(MediaCode::interrupted, "x"), false},
        {"95 %, device gone", 0.95, AssetReader::Status::failed, MediaError(MediaCode::sourceLost, "x"), false},
        {"95 %, network", 0.95, AssetReader::Status::failed, MediaError(MediaDomain::network, 5, "x"), true},
        {"95 %, no error", 0.95, AssetReader::Status::failed, std::nullopt, true},
        {"85 %, no error", 0.85, AssetReader::Status::failed, std::nullopt, false},
        {"95 %, still reading", 0.95, AssetReader::Status::reading, std::nullopt, false},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        Script script;
        // 0.95 gives 304,000 samples, or 19 s. The start at 18 s then leaves just 1 s, too little
        // for a fourth window.
        script.samples = std::int64_t(c.share * 20 * 16000);
        script.end = c.end;
        script.error = c.error;
        ScriptedAsset asset(script);
        auto decode = [&] { return WindowReader::decodeWindows(asset, std::nullopt, {}, {}, 20, 20); };
        if (c.kept) {
            const Output output = decode();
            EXPECT_DOUBLE_EQ(output.seconds, double(script.samples) / 16000);
            EXPECT_EQ(output.signatures.size(), 3);  // 0, 6 s and the tail at 12 s
        } else if (c.error) {
            // With an error at hand the caller gets that error; without one, a failure that names
            // the reader's last status.
            expectMediaError(decode, MediaCode(c.error->number()));
        } else {
            expectFailure(decode, Failure::unreadable("status " + std::to_string(int(c.end))));
        }
    }
}

TEST(WindowReaderDecode, UnknownLengthKeepsNothingAndNoSampleIsNoSound) {
    Script script;
    script.samples = 19 * 16000;
    script.end = AssetReader::Status::failed;
    ScriptedAsset unknown(script);
    // 19 s arrived, but with an expected length of 0 there is no share to measure, so the failure
    // stands.
    expectFailure([&] { WindowReader::decodeWindows(unknown, std::nullopt, {}, {}, 0, 0); },
                  Failure::unreadable("status 3"));

    Script silent;
    silent.samples = 0;
    ScriptedAsset none(silent);
    expectFailure([&] { WindowReader::decodeWindows(none, std::nullopt, {}, {}, 20, 20); }, Failure::noSound());
}

TEST(WindowReaderDecode, AReaderThatDoesNotStart) {
    Script script;
    script.starts = false;
    ScriptedAsset silent(script);
    expectFailure([&] { WindowReader::decodeWindows(silent, std::nullopt, {}, {}, 20, 20); },
                  Failure::unreadable("start"));
    // The first asset holds its own copy of the script, so this change reaches just the second
    // one. An error the reader reports takes precedence over the plain "start" failure.
    script.error = MediaError(MediaCode::noDecoder, "x");
    ScriptedAsset telling(script);
    expectMediaError([&] { WindowReader::decodeWindows(telling, std::nullopt, {}, {}, 20, 20); }, MediaCode::noDecoder);
}

TEST(WindowReaderDecode, MeterHearsEveryBlockAndMaximumReachesTheReader) {
    Script script;
    script.samples = 10 * 16000;
    ScriptedAsset asset(script);
    std::vector<float> levels;
    // The expected length (10) and the asset's length (30) differ here, so the result shows which
    // of them it carries on.
    const Output output = WindowReader::decodeWindows(
        asset, 10.0, {}, [&](float level) { levels.push_back(level); }, 10, 30);
    EXPECT_EQ(levels.size(), std::size_t(10 * 16000 / 4000));
    // The level is the root mean square of a block: a sine of amplitude 0.5 gives 0.5 / √2, about
    // 0.354. A block of 4,000 samples holds 110 whole cycles, so every block gives the same level.
    for (float level : levels) EXPECT_NEAR(level, 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_EQ(asset.seen->maxSeconds, 10.0);
    EXPECT_DOUBLE_EQ(output.assetSeconds, 30);
    EXPECT_EQ(output.signatures.size(), 2);  // the tails at 0 and 6 s
}

TEST(WindowReaderDecode, AStopBeforeTheFirstBlockCancels) {
    ScriptedAsset asset(Script{});
    std::stop_source stop;
    stop.request_stop();
    expectFailure([&] { WindowReader::decodeWindows(asset, std::nullopt, stop.get_token(), {}, 20, 20); },
                  Failure::cancelled());
}

// ---- the read under its time limits, in virtual time

class WindowReaderRead : public testkit::VirtualTime {
protected:
    // Two slots, so a single read never has to wait unless a test lowers the capacity and takes
    // the slot itself.
    std::shared_ptr<Slots> readSlots = Slots::make(2);
    std::shared_ptr<CancelHub> hub = std::make_shared<CancelHub>();

    // With no deadline set here, a read falls back on the limit worked out from the length.
    ReadOptions options() {
        ReadOptions o;
        o.readSlots = readSlots;
        o.cancel = hub;
        return o;
    }

    // The read blocks, so it runs on a thread of its own and leaves the test's thread free to move
    // the clock. Asset and options are captured by value and live as long as the read needs them.
    std::future<Output> start(std::shared_ptr<ScriptedAsset> asset, ReadOptions o) {
        return std::async(std::launch::async, [asset, o] { return WindowReader::read(asset, o); });
    }

    // A reader that waits `seconds` of virtual time before each block.
    std::function<void(std::stop_token)> throttled(double seconds) {
        auto clock = this->clock;
        return [clock, seconds](std::stop_token stop) { clock->sleep(seconds, stop); };
    }

    // Polls instead of checking once, because the decode may give its slot back after the read's
    // result is already out.
    bool slotsFree() {
        return eventually([&] { return readSlots->used() == 0; });
    }
};

// Chosen over the general template when given a future. It calls get() only once the read has
// finished, so a stuck read is reported here and not waited for there. The failed assertion leaves
// this helper, not the calling test.
template <class T>
void expectFailure(std::future<T>& future, const Failure& expected) {
    ASSERT_TRUE(finishes(future));
    expectFailure([&] { future.get(); }, expected);
}

TEST_F(WindowReaderRead, ReadsTheWindowsAndGivesTheSlotBack) {
    auto asset = std::make_shared<ScriptedAsset>(Script{});
    auto future = start(asset, options());
    ASSERT_TRUE(finishes(future));
    const Output output = future.get();
    EXPECT_EQ(output.signatures.size(), 3);
    EXPECT_DOUBLE_EQ(output.seconds, 20);
    EXPECT_DOUBLE_EQ(output.assetSeconds, 20);
    EXPECT_TRUE(slotsFree());
    // A handler left in the hub would be called by a later cancel, long after the read ended.
    EXPECT_EQ(hub->handlerCount(), 0);
}

TEST_F(WindowReaderRead, NoAudioTrackFailsBeforeASlotIsTaken) {
    readSlots->setCapacity(1);
    ASSERT_TRUE(readSlots->acquire());  // every slot held
    Script script;
    script.track = [](std::stop_token) { return false; };
    auto asset = std::make_shared<ScriptedAsset>(script);
    auto future = start(asset, options());
    expectFailure(future, Failure::noSound());
    // Nobody waiting and no reader made show that the track check comes before the queue for a
    // slot.
    EXPECT_EQ(readSlots->waiting(), 0);
    EXPECT_EQ(asset->seen->readers, 0);
}

TEST_F(WindowReaderRead, ASlowTrackLoadIsTooSlowAfterThirtySeconds) {
    Script script;
    script.track = [clock = clock](std::stop_token stop) { return clock->sleep(1000, stop); };
    auto future = start(std::make_shared<ScriptedAsset>(script), options());
    // The two sleepers are the track load and the watchdog. Time moved before both sleep would not
    // count for the one that comes late.
    ASSERT_TRUE(clock->waitForSleepers(2));
    clock->advance(29);
    EXPECT_FALSE(testkit::isReady(future));
    // The watchdog looks at the time and then sleeps again: advanced before
    // that sleep began, it would count its last second from the later time
    // and never end.
    ASSERT_TRUE(clock->waitForSleepers(2));
    clock->advance(1);
    expectFailure(future, Failure::tooSlow(30));
    EXPECT_EQ(readSlots->used(), 0);
}

TEST_F(WindowReaderRead, AFailedTrackLoadIsCancelledWhenTheHubFired) {
    Script script;
    // The return type is spelled out because the body only throws; it would otherwise be deduced
    // as void and not fit the script's function.
    script.track = [hub = hub](std::stop_token) -> bool {
        hub->cancel();
        throw MediaError(MediaCode::cannotOpen, "x");
    };
    auto future = start(std::make_shared<ScriptedAsset>(script), options());
    expectFailure(future, Failure::cancelled());

    // The same script without a hub in the options: the read cannot know of the cancel, so the
    // load's own error comes through.
    ReadOptions noHub = options();
    noHub.cancel = nullptr;
    auto plain = std::async(std::launch::async, [script, noHub] {
        return WindowReader::read(std::make_shared<ScriptedAsset>(script), noHub);
    });
    ASSERT_TRUE(finishes(plain));
    expectMediaError([&] { plain.get(); }, MediaCode::cannotOpen);
}

TEST_F(WindowReaderRead, ASlowLengthOnlyLosesTheLength) {
    Script script;
    script.seconds = [clock = clock](std::stop_token stop) {
        clock->sleep(1000, stop);
        return 20.0;
    };
    auto future = start(std::make_shared<ScriptedAsset>(script), options());
    ASSERT_TRUE(clock->waitForSleepers(2));
    // The length load is given up after 15 s, and the read goes on with a length of 0. The
    // scripted 20.0 comes too late to be used.
    clock->advance(15);
    ASSERT_TRUE(finishes(future));
    const Output output = future.get();
    EXPECT_EQ(output.assetSeconds, 0);
    EXPECT_EQ(output.signatures.size(), 3);
}

TEST_F(WindowReaderRead, AThrottledReaderPastItsDeadlineIsTooSlow) {
    Script script;
    // 160 samples are 10 ms, so at one virtual second a block the 20 s of sound would take 2,000
    // s, far past the deadline of 10.
    script.block = 160;
    script.beforeBlock = throttled(1);
    auto asset = std::make_shared<ScriptedAsset>(script);
    ReadOptions o = options();
    o.deadline = 10;
    auto future = start(asset, o);
    // The watchdog and the throttled reader both sleep a second at a time, so time moves in steps
    // of one second with both asleep before each.
    ASSERT_TRUE(clock->advanceInSteps(9, 1, 2));
    EXPECT_FALSE(testkit::isReady(future));
    ASSERT_TRUE(clock->advanceInSteps(1, 1, 2));
    expectFailure(future, Failure::tooSlow(10));
    // The decode notices its stop flag, stops its reader and gives the slot back.
    EXPECT_TRUE(slotsFree());
    EXPECT_TRUE(eventually([&] { return hub->handlerCount() == 0; }));
    std::lock_guard guard(asset->seen->lock);
    EXPECT_TRUE(asset->seen->cancelled);
}

TEST_F(WindowReaderRead, TheLimitStartsAgainAfterTheMachineSlept) {
    Script script;
    script.block = 160;
    script.samples = 1000 * 160;
    script.beforeBlock = throttled(1);
    ReadOptions o = options();
    o.deadline = 195;
    auto future = start(std::make_shared<ScriptedAsset>(script), o);
    ASSERT_TRUE(clock->advanceInSteps(190, 1, 2));
    ASSERT_TRUE(clock->waitForSleepers(2));
    clock->sleepMachine(3600);
    // The watchdog sees the sleep at its next look, a second later, and counts
    // the whole 195 s again from there.
    ASSERT_TRUE(clock->advanceInSteps(195, 1, 2));
    // 190 s had passed before the sleep, so without a new start the limit would have run out 5 s
    // into these steps. One of the 195 goes to the look that notices the sleep, which leaves one
    // more second to go.
    EXPECT_FALSE(testkit::isReady(future));
    ASSERT_TRUE(clock->advanceInSteps(1, 1, 2));
    expectFailure(future, Failure::tooSlow(195));
}

TEST_F(WindowReaderRead, TheDefaultLimitFollowsTheLength) {
    Script script;
    script.block = 160;
    script.samples = 1000 * 160;
    script.beforeBlock = throttled(1);
    // The 10 s length counts as 30, hence the limit of 75 s; the 1,000 throttled blocks would need
    // 1,000 s.
    script.seconds = [](std::stop_token) { return 10.0; };  // 45 + 30
    auto future = start(std::make_shared<ScriptedAsset>(script), options());
    ASSERT_TRUE(clock->advanceInSteps(75, 1, 2));
    expectFailure(future, Failure::tooSlow(75));
}

TEST_F(WindowReaderRead, TheHubEndsTheWaitForASlot) {
    readSlots->setCapacity(1);
    ASSERT_TRUE(readSlots->acquire());
    auto asset = std::make_shared<ScriptedAsset>(Script{});
    auto future = start(asset, options());
    // The cancel must come while the read is queued, so the test waits until it is seen there.
    ASSERT_TRUE(eventually([&] { return readSlots->waiting() == 1; }));
    hub->cancel();
    expectFailure(future, Failure::cancelled());
    EXPECT_EQ(readSlots->waiting(), 0);
    EXPECT_EQ(readSlots->used(), 1);  // only the test's own
    EXPECT_EQ(asset->seen->readers, 0);
}

TEST_F(WindowReaderRead, AHubThatFiredBeforeTheRead) {
    // A slot is free: it is taken, the read is cancelled at once, and the
    // decode gives the slot back when it ends.
    hub->cancel();
    auto asset = std::make_shared<ScriptedAsset>(Script{});
    auto future = start(asset, options());
    expectFailure(future, Failure::cancelled());
    // The first read must have returned its slot before the capacity is lowered, or the acquire
    // below would find none free.
    EXPECT_TRUE(slotsFree());

    // No slot is free: cancelled at the slot, nothing read.
    readSlots->setCapacity(1);
    ASSERT_TRUE(readSlots->acquire());
    auto waiting = std::make_shared<ScriptedAsset>(Script{});
    auto second = start(waiting, options());
    expectFailure(second, Failure::cancelled());
    EXPECT_EQ(waiting->seen->readers, 0);
    EXPECT_EQ(readSlots->waiting(), 0);
}

TEST_F(WindowReaderRead, TheHubStopsADecodeAtOnce) {
    Script script;
    // Shared, because the script is copied into the asset and again into the reader, and all
    // copies must set the same flag.
    auto hanging = std::make_shared<std::atomic<bool>>(false);
    script.beforeBlock = [hanging](std::stop_token stop) {
        // A reader that hangs until told to stop.
        *hanging = true;
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        // The condition is never true, so this wait ends only when a stop is requested through the
        // token.
        cv.wait(lock, stop, [] { return false; });
    };
    auto asset = std::make_shared<ScriptedAsset>(script);
    auto future = start(asset, options());
    // Waits until the reader hangs and the read has its handler in the hub, so that the cancel
    // strikes in the middle of a decode.
    ASSERT_TRUE(eventually([&] { return hanging->load() && hub->handlerCount() == 1; }));
    hub->cancel();
    expectFailure(future, Failure::cancelled());
    EXPECT_TRUE(slotsFree());
    // The record is read after the slot has come back, since the decode stops its reader before it
    // gives the slot up.
    std::lock_guard guard(asset->seen->lock);
    EXPECT_TRUE(asset->seen->cancelled);
}

TEST_F(WindowReaderRead, FirstReadsOvertakeWaitingOnes) {
    // With a single slot the second decode cannot begin until the first has ended, so the order of
    // the first meter calls is the order in which the slot was granted.
    readSlots->setCapacity(1);
    ASSERT_TRUE(readSlots->acquire());
    std::atomic<int> order{0};
    std::atomic<int> plainAt{0}, firstAt{0};
    Script plainScript, firstScript;
    plainScript.seconds = [&](std::stop_token) { return 20.0; };
    auto plain = std::make_shared<ScriptedAsset>(plainScript);
    ReadOptions plainOptions = options();
    plainOptions.meter = [&](float) {
        if (plainAt == 0) plainAt = ++order;  // one meter, one thread
    };
    auto plainRead = start(plain, plainOptions);
    // The plain read must be seen in the queue before the other starts; otherwise the order of
    // arrival, and with it the test, would prove nothing.
    ASSERT_TRUE(eventually([&] { return readSlots->waiting() == 1; }));
    auto firstAsset = std::make_shared<ScriptedAsset>(firstScript);
    ReadOptions firstOptions = options();
    firstOptions.first = true;
    firstOptions.meter = [&](float) {
        if (firstAt == 0) firstAt = ++order;  // one meter, one thread
    };
    auto firstRead = start(firstAsset, firstOptions);
    ASSERT_TRUE(eventually([&] { return readSlots->waiting() == 2; }));
    // Gives up the test's own slot, which goes to the read marked first although it came second.
    readSlots->release();
    ASSERT_TRUE(finishes(plainRead));
    ASSERT_TRUE(finishes(firstRead));
    plainRead.get();
    firstRead.get();
    EXPECT_EQ(firstAt.load(), 1);
    EXPECT_EQ(plainAt.load(), 2);
}

// ---- real files through the media layer

class WindowReaderFiles : public ::testing::Test {
protected:
    test::TempDir dir;
    std::shared_ptr<Slots> readSlots = Slots::make(2);
};

TEST_F(WindowReaderFiles, AMovieWithSoundGivesAWindowEverySixSeconds) {
    const std::string path = dir.file("clip.mp4").toStdString();
    // The sound goes in at 48 kHz stereo, so this read also covers the way down to the 16 kHz the
    // windows are cut from.
    test::MediaFixtures::writeMovie(path, 20, {test::MediaFixtures::chord({220, 440, 660}, 20, 48000, 2)});
    ReadOptions o;
    o.readSlots = readSlots;
    const Output output = WindowReader::read(std::make_shared<WindowReader::FileAsset>(path), o);
    // 0 and 6 s full, then the tails at 12 and 18 s... the last only when
    // 3 s remain after it: 20 s gives 0, 6 and 12 s.
    EXPECT_EQ(output.signatures.size(), 3);
    // The lengths are compared loosely, since an encoded track need not last exactly as long as
    // the sound put into it.
    EXPECT_NEAR(output.seconds, 20, 0.1);
    EXPECT_NEAR(output.assetSeconds, 20, 0.1);
    EXPECT_EQ(readSlots->used(), 0);
}

TEST_F(WindowReaderFiles, AMovieWithoutSoundHasNoSound) {
    const std::string path = dir.file("silent.mp4").toStdString();
    test::MediaFixtures::writeMovie(path, 2);
    readSlots->setCapacity(1);
    ASSERT_TRUE(readSlots->acquire());  // a read that took a slot would wait for ever
    ReadOptions o;
    o.readSlots = readSlots;
    // Runs on another thread so that a read stuck at the held slot shows as a failed wait and does
    // not block the test in the call.
    auto future = std::async(std::launch::async,
                             [path, o] { return WindowReader::read(std::make_shared<WindowReader::FileAsset>(path), o); });
    expectFailure(future, Failure::noSound());
}

TEST_F(WindowReaderFiles, AFileThatIsNoMediaGivesTheMediaError) {
    const std::string path = dir.file("notes.mp4").toStdString();
    test::MediaFixtures::writeText(path, "not a movie");
    ReadOptions o;
    o.readSlots = readSlots;
    // The container cannot be opened, and that error reaches the caller as a MediaError, not
    // turned into one of the reader's own failures.
    expectMediaError([&] { WindowReader::read(std::make_shared<WindowReader::FileAsset>(path), o); },
                     MediaCode::cannotOpen);
}

}  // namespace
}  // namespace sonark
