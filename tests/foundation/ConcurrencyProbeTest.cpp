#include "ConcurrencyTestKit.h"

#include "foundation/concurrency/Probe.h"

#include <vector>

using namespace sonark;
using namespace sonark::testkit;

namespace {

class RunTimeoutTest : public VirtualTime {
protected:
    // Each test gets keys of its own: stuck counts live for the process.
    QString key(const char* name) const {
        return QStringLiteral("root:/mnt/%1-%2")
            .arg(QLatin1String(::testing::UnitTest::GetInstance()->current_test_info()->name()), QLatin1String(name));
    }
};

TEST_F(RunTimeoutTest, aCallThatReturnsInTimeGivesItsValueAndLeavesNoCount) {
    const QString k = key("x");
    EXPECT_EQ(run(5, k, [] { return 42; }), std::optional<int>(42));
    EXPECT_EQ(Probe::stuckCount(k), 0);
    // An optional answer keeps the call's own "nothing" apart from a time-out.
    const auto answer = run(5, std::nullopt, [] { return std::optional<QString>(); });
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value());
}

TEST_F(RunTimeoutTest, aHangingCallGivesNothingAndItsKeyIsRefusedUntilItReturns) {
    const QString k = key("x");
    auto fake = clock;
    auto first = std::async(std::launch::async, [=] {
        // Blocks for one second; the limit is 0.2 s.
        return run(0.2, k, [fake] { return fake->sleep(1.0, {}); });
    });
    ASSERT_TRUE(clock->waitForSleepers(2));
    clock->advance(0.2);
    ASSERT_TRUE(finishes(first));
    EXPECT_EQ(first.get(), std::nullopt);
    EXPECT_EQ(Probe::stuckCount(k), 1);

    bool ran = false;
    EXPECT_EQ(run(0.2, k, [&ran] { return ran = true; }), std::nullopt);
    EXPECT_FALSE(ran);

    // Another key and no key go on.
    EXPECT_EQ(run(0.2, key("y"), [] { return 1; }), std::optional<int>(1));
    EXPECT_EQ(run(0.2, std::nullopt, [] { return 2; }), std::optional<int>(2));

    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(0.8);
    ASSERT_TRUE(eventually([&] { return Probe::stuckCount(k) == 0; }));
    EXPECT_EQ(run(0.2, k, [] { return 3; }), std::optional<int>(3));
}

TEST_F(RunTimeoutTest, twoStuckCallsKeepTheirKeyRefusedUntilBothReturn) {
    const QString k = key("x");
    auto release = std::vector<std::shared_ptr<Gate>>{std::make_shared<Gate>(), std::make_shared<Gate>()};
    auto started = std::make_shared<std::atomic<int>>(0);
    std::vector<std::future<std::optional<bool>>> calls;
    for (auto& gate : release)
        calls.push_back(std::async(std::launch::async, [=] {
            return run(1, k, [gate, started] { ++*started; gate->wait(); return true; });
        }));
    ASSERT_TRUE(clock->waitForSleepers(2));
    // Only work that has begun counts as stuck.
    ASSERT_TRUE(eventually([&] { return *started == 2; }));
    clock->advance(1);
    for (auto& call : calls) {
        ASSERT_TRUE(finishes(call));
        EXPECT_EQ(call.get(), std::nullopt);
    }
    EXPECT_EQ(Probe::stuckCount(k), 2);

    release[0]->open();
    ASSERT_TRUE(eventually([&] { return Probe::stuckCount(k) == 1; }));
    EXPECT_EQ(run(1, k, [] { return true; }), std::nullopt);
    release[1]->open();
    ASSERT_TRUE(eventually([&] { return Probe::stuckCount(k) == 0; }));
    EXPECT_EQ(run(1, k, [] { return true; }), std::optional<bool>(true));
}

TEST_F(RunTimeoutTest, aCallWithoutAKeyIsNeverCountedNorRefused) {
    auto gate = std::make_shared<Gate>();
    auto call = std::async(std::launch::async, [=] { return run(1, std::nullopt, [gate] { gate->wait(); return 1; }); });
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(1);
    ASSERT_TRUE(finishes(call));
    EXPECT_EQ(call.get(), std::nullopt);
    EXPECT_EQ(run(1, std::nullopt, [] { return 5; }), std::optional<int>(5));
    gate->open();
}

TEST_F(RunTimeoutTest, aLimitOfZeroGivesNothingAndCountsTheKeyOnlyWhileStartedWorkRuns) {
    const QString k = key("x");
    auto gate = std::make_shared<Gate>();
    auto started = std::make_shared<std::atomic<bool>>(false);
    EXPECT_EQ(run(0, k, [gate, started] { *started = true; gate->wait(); return 1; }), std::nullopt);
    // The work either began before the limit was looked at, and then holds the
    // key stuck until it returns, or it never runs.
    ASSERT_TRUE(eventually([&] { return *started || Probe::heldCount(k) == 0; }));
    if (*started)
        EXPECT_EQ(Probe::stuckCount(k), 1);
    else
        EXPECT_EQ(Probe::stuckCount(k), 0);
    gate->open();
    ASSERT_TRUE(eventually([&] { return Probe::stuckCount(k) == 0 && Probe::heldCount(k) == 0; }));
}

TEST_F(RunTimeoutTest, callsThatNeverReturnDoNotKeepAnotherFromFinishing) {
    auto gate = std::make_shared<Gate>();
    std::vector<std::future<std::optional<int>>> stuck;
    for (int i = 0; i < 20; ++i) {
        const QString k = key("stuck") + QString::number(i);
        stuck.push_back(std::async(std::launch::async, [=] { return run(0.2, k, [gate] { gate->wait(); return 0; }); }));
    }
    ASSERT_TRUE(clock->waitForSleepers(20));
    clock->advance(0.2);
    for (auto& call : stuck) {
        ASSERT_TRUE(finishes(call));
        EXPECT_EQ(call.get(), std::nullopt);
    }
    // The 21st runs on a thread of its own and answers before its limit.
    EXPECT_EQ(run(0.2, key("21st"), [] { return 21; }), std::optional<int>(21));
    gate->open();
    for (int i = 0; i < 20; ++i) {
        const QString k = key("stuck") + QString::number(i);
        ASSERT_TRUE(eventually([&] { return Probe::stuckCount(k) == 0; }));
    }
}

TEST_F(RunTimeoutTest, aCallThatThrowsAnswersNothingAndLeavesNoCount) {
    const QString k = key("x");
    EXPECT_EQ(run(5, k, []() -> int { throw std::runtime_error("broken"); }), std::nullopt);
    EXPECT_EQ(Probe::stuckCount(k), 0);
}

TEST(ProbeTest, networkRootsAreFalseUntilProbedAndFollowTheLastProbe) {
    const QString root = QStringLiteral("/mnt/probe-test-share");
    EXPECT_FALSE(Probe::isNetworkRoot(root));
    Probe::setNetworkRoot(root, true);
    EXPECT_TRUE(Probe::isNetworkRoot(root));
    Probe::setNetworkRoot(root, false);
    EXPECT_FALSE(Probe::isNetworkRoot(root));
}

TEST(ProbeCallTest, countsOnlyACallThatStartedAndTimedOutBeforeItReturned) {
    const QString k = QStringLiteral("root:/mnt/probe-call-test");
    // Each mark is made with the lock held, as the calls make them.
    auto locked = [](auto mark) {
        std::lock_guard guard(Probe::lock());
        return mark();
    };
    Probe::Call returnedFirst;
    locked([&] { return returnedFirst.markStarted(k); });
    locked([&] { returnedFirst.markReturned(k); return 0; });
    locked([&] { returnedFirst.markTimedOut(k); return 0; });
    EXPECT_FALSE(returnedFirst.timedOut);

    Probe::Call a, b;
    EXPECT_TRUE(locked([&] { return a.markStarted(k) && b.markStarted(k); }));
    locked([&] { a.markTimedOut(k); b.markTimedOut(k); return 0; });
    EXPECT_EQ(Probe::stuckCount(k), 2);
    locked([&] { a.markReturned(k); b.markReturned(k); return 0; });
    EXPECT_TRUE(a.timedOut && a.returned && b.timedOut && b.returned);
    EXPECT_EQ(Probe::stuckCount(k), 0);

    // Timed out while waiting in line for a thread: not stuck, and never started.
    Probe::Call inLine;
    locked([&] { inLine.markTimedOut(k); return 0; });
    EXPECT_EQ(Probe::stuckCount(k), 0);
    EXPECT_FALSE(locked([&] { return inLine.markStarted(k); }));
}


// The read pool full of unkeyed calls that hang on a dead share: a keyed call
// that waits in line past its limit answers nothing, yet its key is not stuck,
// and its work never runs late.
TEST_F(RunTimeoutTest, aCallThatTimesOutInLineIsNotStuckAndNeverRuns) {
    ThreadPool& pool = ReadThreads::shared();
    auto gate = std::make_shared<Gate>();
    for (int i = 0; i < pool.cap(); ++i)
        pool.enqueue([gate] { gate->wait(); });
    ASSERT_TRUE(eventually([&] { return pool.threadCount() == pool.cap() && pool.idleCount() == 0; }));

    const QString k = key("x");
    auto ran = std::make_shared<std::atomic<bool>>(false);
    auto call = std::async(std::launch::async, [=] { return run(0.2, k, [ran] { return ran->exchange(true); }); });
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(0.2);
    ASSERT_TRUE(finishes(call));
    EXPECT_EQ(call.get(), std::nullopt);
    EXPECT_EQ(Probe::stuckCount(k), 0);

    gate->open();
    ASSERT_TRUE(eventually([&] { return Probe::heldCount(k) == 0; }));
    EXPECT_FALSE(*ran);
    EXPECT_EQ(run(0.2, k, [] { return 7; }), std::optional<int>(7));
}

TEST_F(RunTimeoutTest, oneKeyHoldsAtMostItsShareOfThePool) {
    const QString k = key("x");
    auto gate = std::make_shared<Gate>();
    std::vector<std::future<std::optional<int>>> held;
    for (int i = 0; i < Probe::heldPerKey; ++i)
        held.push_back(std::async(std::launch::async, [=] { return run(10, k, [gate] { gate->wait(); return 1; }); }));
    ASSERT_TRUE(eventually([&] { return Probe::heldCount(k) == Probe::heldPerKey; }));

    // None has passed its limit, yet one more is refused without running.
    bool ran = false;
    EXPECT_EQ(run(10, k, [&ran] { return ran = true; }), std::nullopt);
    EXPECT_FALSE(ran);
    EXPECT_EQ(Probe::stuckCount(k), 0);
    // Other keys go on.
    EXPECT_EQ(run(10, key("y"), [] { return 2; }), std::optional<int>(2));

    gate->open();
    for (auto& call : held) {
        ASSERT_TRUE(finishes(call));
        EXPECT_EQ(call.get(), std::optional<int>(1));
    }
    EXPECT_EQ(Probe::heldCount(k), 0);
    EXPECT_EQ(run(10, k, [] { return 3; }), std::optional<int>(3));
}

}  // namespace
