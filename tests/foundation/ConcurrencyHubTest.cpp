/*
 * Exercises the small cancellation helpers: a hub that runs stored handlers when it fires, a claim
 * that succeeds once, a flag that stays set, a box that passes a cancel on to its work, and a
 * failure value that can be compared. The common theme is order: a cancel may come before, after
 * or during a registration, and the outcome must be the same. The hub's add() reports whether it
 * had already fired, and in that case the caller runs the handler itself.
 */
#include "ConcurrencyTestKit.h"

#include "foundation/concurrency/CancelHub.h"
#include "foundation/concurrency/Flag.h"
#include "foundation/concurrency/Once.h"
#include "foundation/concurrency/ReadFailure.h"
#include "foundation/concurrency/WorkBox.h"

#include <vector>

using namespace sonark;
using namespace sonark::testkit;

namespace {

TEST(CancelHubTest, firingRunsEachHandlerOnceAndEmptiesTheHub) {
    auto hub = std::make_shared<CancelHub>();
    int a = 0, b = 0;
    // False means the handler was stored and the hub will run it.
    EXPECT_FALSE(hub->add(QUuid::createUuid(), [&] { ++a; }));
    EXPECT_FALSE(hub->add(QUuid::createUuid(), [&] { ++b; }));
    EXPECT_EQ(hub->handlerCount(), 2);
    EXPECT_FALSE(hub->isCancelled());

    hub->cancel();
    // The second call finds the handlers already taken out, so both counters stay at 1.
    hub->cancel();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_TRUE(hub->isCancelled());
    EXPECT_EQ(hub->handlerCount(), 0);

    // After firing nothing is stored: the adder does the work itself.
    int late = 0;
    EXPECT_TRUE(hub->add(QUuid::createUuid(), [&] { ++late; }));
    hub->cancel();
    EXPECT_EQ(late, 0);
    EXPECT_EQ(hub->handlerCount(), 0);
}

TEST(CancelHubTest, aRemovedHandlerNeverRuns) {
    auto hub = std::make_shared<CancelHub>();
    int ran = 0;
    const QUuid token = QUuid::createUuid();
    hub->add(token, [&] { ++ran; });
    hub->remove(token);
    // Removing a token that is no longer known must do nothing.
    hub->remove(token);
    hub->cancel();
    EXPECT_EQ(ran, 0);
}

TEST(CancelHubTest, handlersMayTouchTheHubWhileItFires) {
    // Handlers run after the hub's lock was released.
    auto hub = std::make_shared<CancelHub>();
    bool sawFired = false;
    hub->add(QUuid::createUuid(), [&] {
        // The hub must already count as fired when its handlers run, so a handler that asks gets
        // the final state.
        sawFired = hub->isCancelled();
        hub->remove(QUuid::createUuid());
    });
    hub->cancel();
    EXPECT_TRUE(sawFired);
}

TEST(CancelHubTest, aLinkedChildFiresWithItsParentUntilUnlinked) {
    auto parent = std::make_shared<CancelHub>();
    auto child = std::make_shared<CancelHub>();
    auto other = std::make_shared<CancelHub>();
    // Linking registers one handler on the parent and returns the function that takes it out
    // again.
    auto unlink = child->link(parent);
    auto unlinkOther = other->link(parent);
    EXPECT_EQ(parent->handlerCount(), 2);

    unlinkOther();
    EXPECT_EQ(parent->handlerCount(), 1);
    child->cancel();  // a child firing does not reach the parent
    EXPECT_FALSE(parent->isCancelled());

    auto second = std::make_shared<CancelHub>();
    // The returned function is dropped on purpose of the case: discarding it does not undo the
    // link.
    second->link(parent);
    parent->cancel();
    EXPECT_TRUE(second->isCancelled());
    EXPECT_FALSE(other->isCancelled());
    unlink();  // after the parent fired: nothing left to remove, no harm
}

TEST(CancelHubTest, aParentThatFiredFiresANewChildAtOnceAndGoneChildrenAreSkipped) {
    auto parent = std::make_shared<CancelHub>();
    {
        // The last owner in this test ends with the block, while the parent still has the link
        // registered.
        auto gone = std::make_shared<CancelHub>();
        gone->link(parent);
    }
    parent->cancel();  // the gone child is skipped without harm

    auto child = std::make_shared<CancelHub>();
    // The returned function must be callable even though the parent had already fired and the
    // child was cancelled during link().
    child->link(parent)();
    EXPECT_TRUE(child->isCancelled());
}

TEST(CancelHubTest, handlersAddedWhileAnotherThreadFiresRunExactlyOnce) {
    for (int round = 0; round < 20; ++round) {
        auto hub = std::make_shared<CancelHub>();
        // Atomic because the firing thread and the adders all count here.
        std::atomic<int> runs{0};
        constexpr int adders = 4, perAdder = 50;
        std::vector<std::thread> threads;
        for (int t = 0; t < adders; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < perAdder; ++i)
                    if (hub->add(QUuid::createUuid(), [&] { ++runs; }))
                        ++runs;  // already fired: the adder runs it
            });
        // Fires while the adders may still be running. Each handler is either stored in time and
        // run by this call, or refused and run by its adder.
        hub->cancel();
        for (auto& t : threads)
            t.join();
        // 4 adders with 50 handlers give exactly 200. A smaller sum means a handler was stored
        // after the hub was emptied, a larger one that it ran twice.
        EXPECT_EQ(runs.load(), adders * perAdder);
    }
}

TEST(OnceTest, onlyTheFirstClaimSucceedsAcrossThreads) {
    Once once;
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            if (once.claim())
                ++winners;
        });
    for (auto& t : threads)
        t.join();
    // Read after the joins, when all eight threads have made their claim.
    EXPECT_EQ(winners.load(), 1);
    EXPECT_TRUE(once.isDone());
    EXPECT_FALSE(once.claim());
}

TEST(FlagTest, startsClearAndStaysSet) {
    Flag flag;
    EXPECT_FALSE(flag.isSet());
    flag.set();
    flag.set();
    EXPECT_TRUE(flag.isSet());
}

TEST(WorkBoxTest, cancelsTheWorkWhicheverOfAttachAndCancelComesSecond) {
    {
        WorkBox box;
        std::stop_source work;
        box.attach(work);
        EXPECT_FALSE(work.stop_requested());
        // Copies of a std::stop_source share one stop state, so the stop can be seen through the
        // local object.
        box.cancel();
        EXPECT_TRUE(work.stop_requested());
    }
    {
        WorkBox box;
        // Nothing is attached yet, so the box has to remember the cancel and pass it on in
        // attach().
        box.cancel();
        EXPECT_TRUE(box.isCancelled());
        std::stop_source work;
        box.attach(work);
        EXPECT_TRUE(work.stop_requested());
    }
}

TEST(ReadFailureTest, comparesCaseAndPayload) {
    using Failure = ReadFailure;
    EXPECT_EQ(Failure::cancelled(), Failure::cancelled());
    EXPECT_EQ(Failure::cancelled().kind(), Failure::Case::cancelled);
    EXPECT_EQ(Failure::tooSlow(30), Failure::tooSlow(30));
    // The same case with another payload is a different failure.
    EXPECT_FALSE(Failure::tooSlow(30) == Failure::tooSlow(195));
    EXPECT_EQ(Failure::unreadable("start"), Failure::unreadable("start"));
    EXPECT_FALSE(Failure::unreadable("start") == Failure::unreadable("status 3"));
    EXPECT_FALSE(Failure::noSound() == Failure::cancelled());
    EXPECT_EQ(Failure::unreadable("status 3").note(), "status 3");
}

}  // namespace
