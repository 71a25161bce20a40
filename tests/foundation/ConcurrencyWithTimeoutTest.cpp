#include "ConcurrencyTestKit.h"

#include "foundation/concurrency/Probe.h"
#include "foundation/concurrency/SleepAwake.h"
#include "foundation/concurrency/TimeoutError.h"
#include "foundation/concurrency/ReadFailure.h"
#include "foundation/concurrency/TaskLocal.h"
#include "foundation/concurrency/WithTimeout.h"

#include <pthread.h>
#include <chrono>
#include <optional>
#include <thread>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

using namespace sonark;
using namespace sonark::testkit;

namespace {

// Counts how many values of one kind were destroyed (moved-from ones do not
// count), to see a late value dropped exactly once.
struct Drops {
    std::atomic<int> count{0};
    Gate any;
};

class Tracked {
public:
    Tracked(std::shared_ptr<Drops> drops, int n) : drops_(std::move(drops)), n_(n) {}
    Tracked(Tracked&& other) noexcept : drops_(std::move(other.drops_)), n_(other.n_) {}
    Tracked& operator=(Tracked&&) = delete;
    ~Tracked() {
        if (drops_) {
            ++drops_->count;
            drops_->any.open();
        }
    }
    int n() const { return n_; }

private:
    std::shared_ptr<Drops> drops_;
    int n_;
};

bool isCancelled(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ReadFailure& failure) {
        return failure.kind() == ReadFailure::Case::cancelled;
    } catch (...) {
        return false;
    }
}

bool isTimeout(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutError& timeout) {
        return !timeout.why().has_value();
    } catch (...) {
        return false;
    }
}

// The outcome of a call made on another thread, and the awake time it ended.
struct Outcome {
    std::exception_ptr error;
    double at = 0;
};

class WithTimeoutTest : public VirtualTime {
protected:
    template <class Op>
    std::future<Outcome> start(double seconds, TimeoutOptions options, Op op) {
        return std::async(std::launch::async, [this, seconds, options, op]() mutable {
            Outcome outcome;
            try {
                withTimeout(seconds, options, std::move(op));
            } catch (...) {
                outcome.error = std::current_exception();
            }
            outcome.at = clock->awake();
            return outcome;
        });
    }
};

TEST_F(WithTimeoutTest, givesTheValueOfAnOperationThatEndsInTime) {
    EXPECT_EQ(withTimeout(5, [] { return std::string("done"); }), "done");
    // Nothing is left behind to fire later.
    auto hub = std::make_shared<CancelHub>();
    EXPECT_EQ(withTimeout(5, {.cancel = hub}, [](std::stop_token) { return 7; }), 7);
    EXPECT_EQ(hub->handlerCount(), 0);
    withTimeout(5, [] {});  // an operation without a value
    // Operations may own what they touch, move-only things too.
    auto owned = std::make_unique<int>(9);
    EXPECT_EQ(withTimeout(5, [owned = std::move(owned)] { return *owned; }), 9);
    auto ownedToo = std::make_unique<int>(10);
    EXPECT_EQ(run(5, std::nullopt, [ownedToo = std::move(ownedToo)] { return *ownedToo; }), std::optional<int>(10));
}

TEST_F(WithTimeoutTest, passesTheOperationsOwnErrorThrough) {
    try {
        withTimeout(5, []() -> int { throw std::invalid_argument("bad input"); });
        FAIL() << "no error";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "bad input");
    }
    // The caller reads and drops the error while the operation's thread may
    // still be leaving its handler: run under the thread checker, this finds
    // an error freed by that thread without an order to the caller's reads.
    for (int i = 0; i < 500; ++i) {
        try {
            withTimeout(5, [i]() -> int { throw std::runtime_error("failed read " + std::to_string(i)); });
            FAIL() << "no error";
        } catch (const std::runtime_error& error) {
            ASSERT_EQ(error.what(), "failed read " + std::to_string(i));
        }
    }
}

// A value whose move throws: the branch that won the call must still end it.
struct ThrowsOnMove {
    ThrowsOnMove() = default;
    ThrowsOnMove(ThrowsOnMove&&) { throw std::runtime_error("cannot move"); }
    ThrowsOnMove& operator=(ThrowsOnMove&&) { throw std::runtime_error("cannot move"); }
};

// Runs `call` on a thread of its own and answers what it said, or none when it
// has not ended within a generous real-time bound (the thread is left behind:
// a hang is the fault under test).
template <class Call>
std::optional<std::string> endsWithin(Call call) {
    auto said = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answer = said->get_future();
    std::thread([said, call] { said->set_value(call()); }).detach();
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return std::nullopt;
    return answer.get();
}

TEST_F(WithTimeoutTest, aValueThatThrowsAsItMovesEndsTheCallWithThatError) {
    const auto said = endsWithin([] {
        try {
            withTimeout(5, [] { return ThrowsOnMove{}; });
            return std::string("no error");
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
    });
    EXPECT_EQ(said, std::optional<std::string>("cannot move"));
    const auto answered = endsWithin([] { return std::string(run(5, std::nullopt, [] { return ThrowsOnMove{}; }) ? "value" : "nothing"); });
    EXPECT_EQ(answered, std::optional<std::string>("nothing"));
}

TEST_F(WithTimeoutTest, timesOutAtTheLimitStopsTheWorkAndDropsItsLateValueOnce) {
    auto drops = std::make_shared<Drops>();
    auto sawStop = std::make_shared<std::atomic<bool>>(false);
    auto fake = clock;
    const double begun = clock->awake();
    auto call = std::async(std::launch::async, [=] {
        Outcome outcome;
        try {
            Tracked value = withTimeout(0.5, [=](std::stop_token stop) {
                // Two seconds of work, unless told to stop.
                *sawStop = !waitAwake(2.0, stop, *fake);
                return Tracked(drops, 1);
            });
            ADD_FAILURE() << "got the value " << value.n();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        outcome.at = fake->awake();
        return outcome;
    });
    ASSERT_TRUE(clock->waitForSleepers(2));  // the limit and the work
    clock->advance(0.5);
    ASSERT_TRUE(finishes(call));
    const Outcome outcome = call.get();
    EXPECT_TRUE(isTimeout(outcome.error));
    EXPECT_DOUBLE_EQ(outcome.at - begun, 0.5);
    ASSERT_TRUE(drops->any.waitFor());
    EXPECT_TRUE(sawStop->load());
    EXPECT_EQ(drops->count.load(), 1);
}

TEST_F(WithTimeoutTest, aLimitOfZeroOrLessIsNotUnlimited) {
    auto gate = std::make_shared<Gate>();
    for (double seconds : {0.0, -1.0})
        EXPECT_THROW(withTimeout(seconds, [gate] { gate->wait(); }), TimeoutError);
    gate->open();
}

TEST_F(WithTimeoutTest, aHubThatFiredBeforeTheCallEndsItAtOnce) {
    auto hub = std::make_shared<CancelHub>();
    hub->cancel();
    auto sawStop = std::make_shared<Gate>();
    try {
        withTimeout(60, {.cancel = hub}, [sawStop](std::stop_token stop) {
            std::stop_callback told(stop, [sawStop] { sawStop->open(); });
            sawStop->wait();
        });
        FAIL() << "not cancelled";
    } catch (const ReadFailure& failure) {
        EXPECT_EQ(failure, ReadFailure::cancelled());
    }
    EXPECT_EQ(hub->handlerCount(), 0);
    EXPECT_TRUE(sawStop->waitFor());  // the operation was told to stop
}

TEST_F(WithTimeoutTest, aHubFiredDuringTheCallEndsEveryCallOnItAtOnce) {
    auto hub = std::make_shared<CancelHub>();
    auto fake = clock;
    std::vector<std::future<Outcome>> calls;
    for (int i = 0; i < 3; ++i)
        calls.push_back(start(60, {.on = Threads::read, .cancel = hub}, [fake](std::stop_token stop) {
            waitAwake(1e6, stop, *fake);
        }));
    ASSERT_TRUE(clock->waitForSleepers(6));
    EXPECT_EQ(hub->handlerCount(), 3);
    const double firedAt = clock->awake();
    hub->cancel();
    for (auto& call : calls) {
        ASSERT_TRUE(finishes(call));
        const Outcome outcome = call.get();
        EXPECT_TRUE(isCancelled(outcome.error));
        EXPECT_EQ(outcome.at, firedAt);
    }
    EXPECT_EQ(hub->handlerCount(), 0);
    // A call that starts later finds the hub fired.
    EXPECT_THROW(withTimeout(60, {.cancel = hub}, [] { return 1; }), ReadFailure);
}

TEST_F(WithTimeoutTest, cancellingTheCallerAloneChangesNothing) {
    // The call has no tie to its caller's stop token: only the value, the
    // limit or the hub end it.
    auto callerStop = std::make_unique<std::stop_source>();
    callerStop->request_stop();
    CurrentStopBinding caller(callerStop->get_token());
    EXPECT_EQ(withTimeout(5, [](std::stop_token stop) { return stop.stop_requested(); }), false);
}

TEST_F(WithTimeoutTest, runsTheOperationOnTheChosenExecutor) {
    auto threadName = [] {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        return std::string(name);
    };
    EXPECT_EQ(withTimeout(5, {.on = Threads::read}, threadName).rfind("sonark-read", 0), 0u);
    EXPECT_EQ(withTimeout(5, {.on = Threads::fetch}, threadName).rfind("sonark-fetch", 0), 0u);
    EXPECT_EQ(withTimeout(5, threadName).rfind("sonark-task", 0), 0u);
}

TEST_F(WithTimeoutTest, aSleepOfTheMachineGivesALongLimitItsFullTimeAgain) {
    auto fake = clock;
    auto call = start(195, {}, [fake](std::stop_token stop) { waitAwake(1e6, stop, *fake); });
    ASSERT_TRUE(clock->advanceInSteps(190, 1.0, 2));
    ASSERT_TRUE(clock->waitForSleepers(2));
    clock->sleepMachine(3600);
    const double woke = clock->awake();
    ASSERT_TRUE(clock->advanceInSteps(195, 1.0, 2));
    ASSERT_TRUE(clock->waitForSleepers(2));
    EXPECT_FALSE(isReady(call));
    clock->advance(1.0);
    ASSERT_TRUE(finishes(call));
    const Outcome outcome = call.get();
    EXPECT_TRUE(isTimeout(outcome.error));
    // The full 195 s after waking, within the one step in which the sleep is noticed.
    EXPECT_GE(outcome.at - woke, 195.0);
    EXPECT_LE(outcome.at - woke, 196.0);
}

class WithFetchClockTest : public WithTimeoutTest {};

TEST_F(WithFetchClockTest, theOperationFindsTheCallsClock) {
    auto fetch = std::make_shared<FetchClock>(clock->awake());
    EXPECT_EQ(withTimeout(5, {.clock = fetch}, [] { return FetchClock::current(); }), fetch);
    EXPECT_EQ(withTimeout(5, [] { return FetchClock::current(); }), nullptr);
    EXPECT_EQ(FetchClock::current(), nullptr);
}

TEST_F(WithFetchClockTest, timeInTheLineIsNotCountedAndTheFetchHasItsLimitFromBeginning) {
    auto fake = clock;
    auto fetch = std::make_shared<FetchClock>(clock->awake());
    auto line = std::make_shared<Gate>();
    auto call = start(30, {.on = Threads::fetch, .clock = fetch}, [fake, line](std::stop_token stop) {
        FetchClock::current()->enterLine(fake->awake());
        line->wait();
        FetchClock::current()->leaveLine(fake->awake());
        waitAwake(1e6, stop, *fake);
    });
    ASSERT_TRUE(eventually([&] { return fetch->marks().inLine.has_value(); }));
    // However long it waits in line, the fetch is not timed out.
    ASSERT_TRUE(clock->advanceInSteps(100, 1.0, 1));
    EXPECT_FALSE(isReady(call));
    line->open();
    ASSERT_TRUE(eventually([&] { return fetch->marks().began.has_value(); }));
    const double began = *fetch->marks().began;
    ASSERT_TRUE(clock->advanceInSteps(29, 1.0, 2));
    ASSERT_TRUE(clock->waitForSleepers(2));
    EXPECT_FALSE(isReady(call));
    clock->advance(1.0);
    ASSERT_TRUE(finishes(call));
    const Outcome outcome = call.get();
    EXPECT_TRUE(isTimeout(outcome.error));
    EXPECT_DOUBLE_EQ(outcome.at - began, 30.0);
}

TEST_F(WithFetchClockTest, aSleepOfTheMachineMovesTheClocksMarksToTheWaking) {
    auto fake = clock;
    auto fetch = std::make_shared<FetchClock>(clock->awake());
    fetch->leaveLine(clock->awake());
    auto call = start(30, {.clock = fetch}, [fake](std::stop_token stop) { waitAwake(1e6, stop, *fake); });
    ASSERT_TRUE(clock->advanceInSteps(25, 1.0, 2));
    ASSERT_TRUE(clock->waitForSleepers(2));
    clock->sleepMachine(600);
    ASSERT_TRUE(clock->advanceInSteps(1, 1.0, 2));
    ASSERT_TRUE(eventually([&] { return fetch->marks().asked == clock->awake(); }));
    const double restarted = clock->awake();
    EXPECT_EQ(*fetch->marks().began, restarted);
    ASSERT_TRUE(clock->advanceInSteps(29, 1.0, 2));
    ASSERT_TRUE(clock->waitForSleepers(2));
    EXPECT_FALSE(isReady(call));
    clock->advance(1.0);
    ASSERT_TRUE(finishes(call));
    EXPECT_DOUBLE_EQ(call.get().at - restarted, 30.0);
}

struct RemoteOpen {
    QString videoID;
};
TaskLocal<RemoteOpen> currentRemoteOpen;

TEST_F(WithTimeoutTest, theCallersContextIsCarriedOnlyWhenAskedFor) {
    auto outer = std::make_shared<FetchClock>(clock->awake());
    FetchClock::Binding clockHere(outer);
    TaskLocal<RemoteOpen>::Binding openHere(currentRemoteOpen, std::make_shared<RemoteOpen>(RemoteOpen{"v1"}));
    auto seen = [] {
        const auto open = currentRemoteOpen.get();
        return std::make_pair(FetchClock::current(), open ? open->videoID : QString());
    };
    EXPECT_EQ(withTimeout(5, seen), std::make_pair(std::shared_ptr<FetchClock>(), QString()));
    EXPECT_EQ(withTimeout(5, {.context = CallerContext::here()}, seen), std::make_pair(outer, QStringLiteral("v1")));
    // A clock of the call's own wins over the caller's.
    auto own = std::make_shared<FetchClock>(clock->awake());
    EXPECT_EQ(withTimeout(5, {.clock = own, .context = CallerContext::here()}, seen).first, own);
    // Nested calls carry it on; the pool thread keeps none of it afterwards.
    EXPECT_EQ(withTimeout(5, {.context = CallerContext::here()},
                          [seen] { return withTimeout(5, {.context = CallerContext::here()}, seen); }),
              std::make_pair(outer, QStringLiteral("v1")));
    EXPECT_EQ(withTimeout(5, seen).second, QString());
}

TEST_F(WithTimeoutTest, aStopOfTheCarriedCallerStopsTheOperation) {
    auto fake = clock;
    std::stop_source caller;
    auto call = std::async(std::launch::async, [&caller, fake] {
        CurrentStopBinding binding(caller.get_token());
        return withTimeout(60, {.context = CallerContext::here()}, [fake] {
            // Waits on currentStop(), as waits deep inside an operation do.
            return fake->sleep(1e6, currentStop());
        });
    });
    ASSERT_TRUE(clock->waitForSleepers(2));
    caller.request_stop();
    ASSERT_TRUE(finishes(call));
    EXPECT_FALSE(call.get());  // the sleep ended by the stop, not by time
}

}  // namespace
