// Reads through a stream's play sources on a fake clock with scripted
// readers: which reader a link picks, and how each kind of failure is asked
// again (reads, pauses, renewals) or thrown.
#include "dropbox/play/PlaySourcesRead.h"

#include "core/NetworkFailure.h"
#include "core/RemoteAudioFailure.h"
#include "foundation/concurrency/FakeClock.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>

namespace sonark::dropbox {
namespace {

using PlayCase = RemoteAudio::FailureCase;

// A reader whose n-th read (from 0) does what the script says: throws, or
// returns the reader's tag followed by the range's offset.
class ScriptedPlayReader final : public ByteSource {
public:
    using Script = std::function<void(int call)>;
    // An empty script is the default and is tested before it is called in `read`, so a reader made
    // from a tag alone succeeds on each read.
    ScriptedPlayReader(QByteArray tag, Script script = {}) : tag_(std::move(tag)), script_(std::move(script)) {}

    qint64 length() const override { return 1'000'000; }
    QByteArray read(ByteRange range, std::stop_token) override {
        // The count goes up before the script runs, so a read that throws is counted too and the
        // script sees 0 for the first read.
        const int call = calls_++;
        // Once one read runs without the playback mark, the flag stays false, whatever later reads
        // do.
        marked_ = marked_ && countsAsPlayback();
        if (script_) script_(call);
        // The length of the range is ignored. Reading {9, 4} from reader "b" gives "b9", which
        // shows both the reader that was picked and the offset that reached it.
        return tag_ + QByteArray::number(range.offset);
    }
    std::vector<QByteArray> readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) override {
        return readRangesOneByOne(*this, ranges, stop);
    }
    int calls() const { return calls_; }
    bool alwaysMarked() const { return marked_; }

private:
    const QByteArray tag_;
    const Script script_;
    std::atomic<int> calls_{0};
    std::atomic<bool> marked_{true};
};

// Adapts a thrower without arguments to a script. The call number is dropped, so the reader fails
// the same way on each read.
std::function<void(int)> playFailing(std::function<void()> thrower) {
    return [thrower](int) { thrower(); };
}

// Installs a fake clock for the length of one test. `clock` must stay declared before `installed`,
// which is initialised from it; on destruction the override then goes first, while the clock still
// exists.
struct PlaySourcesRig {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    Clock::Override installed{clock};

    // Runs the read on a thread of its own and lets virtual time run on while
    // it pauses.
    template <class F>
    auto driven(F work) -> decltype(work()) {
        auto done = std::async(std::launch::async, std::move(work));
        const auto end = std::chrono::steady_clock::now() + test::patience;
        while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            if (std::chrono::steady_clock::now() > end) ADD_FAILURE() << "the read did not end";
            // Virtual time moves only while a thread sleeps on the clock, in steps of 0.05 s, so a
            // pause of 0.3 s takes about six steps. A read that does not pause leaves the clock
            // where it was, which keeps the age of a preset `lastLanded` exact.
            if (clock->sleepers() > 0) clock->advance(0.05);
        }
        // An exception that leaves `work` is rethrown here, on the test's thread.
        return done.get();
    }
};

// With two readers, links 0 and 2 go to the first and links 1 and 3 to the second. Link -1 must
// reach the second as well, although -1 % 2 is -1 in C++ and would be no valid index by itself.
TEST(PlaySources, aLinkPicksItsReaderModuloTheirCount) {
    PlaySourcesRig rig;
    auto first = std::make_shared<ScriptedPlayReader>("a");
    auto second = std::make_shared<ScriptedPlayReader>("b");
    const auto sources = PlayReads::make(first);
    PlayReads::add(*sources, second);
    EXPECT_EQ(sources->length, 1'000'000);
    EXPECT_FALSE(sources->lastLanded.has_value());
    EXPECT_EQ(PlayReads::read(*sources, {0, 4}, 0), "a0");
    EXPECT_EQ(PlayReads::read(*sources, {2, 4}, 2), "a2");
    EXPECT_EQ(PlayReads::read(*sources, {1, 4}, 1), "b1");
    EXPECT_EQ(PlayReads::read(*sources, {3, 4}, 3), "b3");
    EXPECT_EQ(PlayReads::read(*sources, {9, 4}, -1), "b9") << "a negative link wraps too";
    EXPECT_EQ(first->calls(), 2);
    EXPECT_EQ(second->calls(), 3);
    EXPECT_TRUE(first->alwaysMarked() && second->alwaysMarked()) << "every read counts as playback";
    EXPECT_FALSE(countsAsPlayback()) << "the mark ends with the read";
    // Nothing advances the clock in this test, so the time of the last success equals the present
    // exactly.
    EXPECT_EQ(sources->lastLanded, rig.clock->awake());
}

// Link 1 of two readers picks `lapsed`, whose 410 calls the renewer. The fresh reader takes over
// slot 1 and answers the same range, so the caller gets "c5" and never sees the failure.
TEST(PlaySources, aLapsedLinkIsRenewedAndReadAgainAtOnce) {
    PlaySourcesRig rig;
    auto first = std::make_shared<ScriptedPlayReader>("a");
    auto lapsed = std::make_shared<ScriptedPlayReader>(
        "b", playFailing([] { throw RemoteAudio::Failure::http(410); }));
    auto fresh = std::make_shared<ScriptedPlayReader>("c");
    int renewals = 0;
    const auto sources = PlayReads::make(first, [&] {
        ++renewals;
        return fresh;
    });
    PlayReads::add(*sources, lapsed);
    EXPECT_EQ(PlayReads::read(*sources, {5, 1}, 1), "c5");
    EXPECT_EQ(renewals, 1);
    EXPECT_EQ(lapsed->calls(), 1);
    EXPECT_EQ(sources->readers[1], fresh) << "the lapsed reader is replaced";
    EXPECT_EQ(sources->readers[0], first);
    // An empty sleep log shows that the repeat after a renewal comes without a pause.
    EXPECT_TRUE(rig.clock->sleepLog().empty());
    EXPECT_EQ(sources->lastLanded, rig.clock->awake());
}

// One failure that repeats on every read, and what the read makes of it.
struct PlayRetryCase {
    const char* name;
    std::function<void()> thrower;
    std::optional<double> landedAgo;  // a success this long before; none: never
    // `none` leaves the sources without a renewer, `failing` throws from it, and `lapsedAgain`
    // hands out a new reader that fails just like the one it replaces.
    enum class Renewer { none, failing, lapsedAgain } renewer;
    // Reads over all readers of the case together, those handed out by the renewer included.
    int reads;
    // The pauses in seconds, in the order they were slept, compared exactly with the clock's log.
    std::vector<double> pauses;
    int renewals;
};

TEST(PlaySources, retriesEachFailureAsItsRuleSays) {
    const auto timedOut = [] { throw NetworkFailure(NetworkFailure::Code::timedOut); };
    const auto unavailable = [] { throw RemoteAudio::Failure::http(503); };
    const auto gone = [] { throw RemoteAudio::Failure::http(410); };
    const auto tls = [] { throw NetworkFailure(NetworkFailure::Code::tlsFailed); };
    const auto corrupt = [] { throw RemoteAudio::Failure::corrupt(QStringLiteral("bad box")); };
    const auto truncated = [] { throw RemoteAudio::Failure::of(PlayCase::truncated); };
    using R = PlayRetryCase::Renewer;
    // Six reads have five pauses between them, each 0.3 s longer than the one before, 4.5 s in
    // total.
    const std::vector<double> fivePauses{0.3, 0.6, 0.9, 1.2, 1.5};
    // The rows at 5 s and 8 s enclose the age of the last success up to which a time-out is asked
    // again. A 410 is repeated without a pause, unless the renewer itself fails: then the growing
    // pauses apply. No row goes beyond six reads, so five renewals are the most.
    const PlayRetryCase cases[] = {
        {"the first read of a stream timing out", timedOut, std::nullopt, R::none, 1, {}, 0},
        {"a time-out 5 s after a success", timedOut, 5.0, R::none, 3, {}, 0},
        {"a time-out 8 s after a success", timedOut, 8.0, R::none, 1, {}, 0},
        {"503 for good", unavailable, std::nullopt, R::none, 6, fivePauses, 0},
        {"a truncated answer for good", truncated, std::nullopt, R::none, 6, fivePauses, 0},
        {"a lapsed link without renewer", gone, std::nullopt, R::none, 6, {}, 0},
        {"a lapsed link whose renewer fails", gone, std::nullopt, R::failing, 6, fivePauses, 5},
        {"a link that lapses again after each renewal", gone, std::nullopt, R::lapsedAgain, 6, {}, 5},
        {"a TLS failure, not worth a retry", tls, std::nullopt, R::none, 3, {0.3, 0.6}, 0},
        {"a corrupt answer", corrupt, std::nullopt, R::none, 1, {}, 0},
    };
    for (const PlayRetryCase& c : cases) {
        SCOPED_TRACE(c.name);
        PlaySourcesRig rig;
        std::atomic<int> reads{0};
        // Each reader made here adds to the one counter `reads`. With `lapsedAgain` the six reads
        // fall on six different readers, so the count of a single reader would show just one of
        // them.
        const auto failingReader = [&] {
            return std::make_shared<ScriptedPlayReader>("x", [&, thrower = c.thrower](int) {
                ++reads;
                thrower();
            });
        };
        const auto sources = PlayReads::make(failingReader());
        int renewals = 0;
        if (c.renewer == R::failing)
            sources->renewer = [&]() -> std::shared_ptr<ByteSource> {
                ++renewals;
                // The renewer's 409 must not reach the caller: this row still expects the reader's
                // own 410 after the sixth read.
                throw RemoteAudio::Failure::http(409);
            };
        if (c.renewer == R::lapsedAgain)
            sources->renewer = [&]() -> std::shared_ptr<ByteSource> {
                ++renewals;
                return failingReader();
            };
        // Sets the last success back from the present, for example by 5 s. Without a value it
        // stays empty, which stands for a stream that has not delivered anything yet.
        if (c.landedAgo) sources->lastLanded = rig.clock->awake() - *c.landedAgo;
        const std::function<void()> expected = c.thrower;
        // Stays false when the read returns normally, so a missing exception fails the case as
        // well.
        bool sameFailure = false;
        rig.driven([&] {
            try {
                PlayReads::read(*sources, {0, 10}, 0);
            } catch (const std::exception& thrown) {
                try {
                    // Throws the expected failure once more to have a model to compare with, as
                    // the exceptions themselves are not compared directly.
                    expected();
                } catch (const std::exception& model) {
                    // Both names refer to polymorphic objects, so `typeid` gives the type that was
                    // really thrown and not `std::exception`.
                    sameFailure = typeid(thrown) == typeid(model) &&
                                  QByteArray(thrown.what()) == QByteArray(model.what());
                }
            }
        });
        EXPECT_TRUE(sameFailure) << "the last failure is thrown unchanged";
        EXPECT_EQ(reads.load(), c.reads);
        EXPECT_EQ(rig.clock->sleepLog(), c.pauses);
        // `renewals` can be a plain int: the reading thread has finished, and its future was
        // collected in `driven`, before it is looked at here.
        EXPECT_EQ(renewals, c.renewals);
    }
}

TEST(PlaySources, aStopDuringAPauseReadsAtOnceAndThrowsThatFailure) {
    PlaySourcesRig rig;
    std::atomic<int> reads{0};
    const auto sources = PlayReads::make(std::make_shared<ScriptedPlayReader>("x", [&](int) {
        ++reads;
        throw RemoteAudio::Failure::http(503);
    }));
    std::stop_source stop;
    auto reading = std::async(std::launch::async, [&] { PlayReads::read(*sources, {0, 10}, 0, stop.get_token()); });
    // The stop has to arrive during the pause after the first 503. Requested earlier, it would not
    // show that a pause can be cut short.
    ASSERT_TRUE(rig.clock->waitForSleepers(1));
    // The test never advances the clock, so only this request can end the pause.
    stop.request_stop();
    ASSERT_EQ(reading.wait_for(test::patience), std::future_status::ready);
    try {
        reading.get();
        ADD_FAILURE() << "the read must fail";
    } catch (const RemoteAudio::Failure& failure) {
        EXPECT_EQ(failure.number(), 503);
    }
    EXPECT_EQ(reads.load(), 2) << "the pause is cut short and the next read's failure ends it";
    // The log holds the length that was asked for, 0.3 s, although the sleep ended early.
    EXPECT_EQ(rig.clock->sleepLog(), std::vector<double>{0.3});
}

TEST(PlaySources, readersAddedWhileReadsRunServeTheLaterReads) {
    PlaySourcesRig rig;
    test::Gate release;
    std::atomic<bool> held{false};
    // Only the first read of this reader waits at the gate; its later reads pass, which the read
    // of link 3 below depends on.
    auto first = std::make_shared<ScriptedPlayReader>("a", [&](int call) {
        if (call == 0) {
            held = true;
            release.waitFor();
        }
    });
    const auto sources = PlayReads::make(first);
    // With a single reader, link 1 wraps to index 0 and so picks "a".
    auto early = std::async(std::launch::async, [&] { return PlayReads::read(*sources, {0, 1}, 1); });
    // The early read must be inside its reader before others are added. Picking among three
    // readers, link 1 would go to "b" instead.
    ASSERT_TRUE(test::eventually([&] { return held.load(); }));
    PlayReads::add(*sources, std::make_shared<ScriptedPlayReader>("b"));
    PlayReads::add(*sources, std::make_shared<ScriptedPlayReader>("c"));
    EXPECT_EQ(PlayReads::count(*sources), 3u);
    EXPECT_EQ(PlayReads::read(*sources, {1, 1}, 1), "b1");
    EXPECT_EQ(PlayReads::read(*sources, {2, 1}, 2), "c2");
    // Link 3 of three readers wraps to "a", which answers while its first read is still held, so a
    // read in progress does not block others.
    EXPECT_EQ(PlayReads::read(*sources, {3, 1}, 3), "a3");
    release.open();
    ASSERT_EQ(early.wait_for(test::patience), std::future_status::ready);
    EXPECT_EQ(early.get(), "a0") << "a read keeps the reader it picked";
}

}  // namespace
}  // namespace sonark::dropbox
