/*
 * Checks that a picture ask waits out its delay on the scheduler and that dropping the ask cancels
 * it. The handle returned for an ask keeps it alive. Fake time and drains of the main thread's
 * events drive each step.
 */
#include "model/playback/PictureDelay.h"

#include "ModelTestKit.h"
#include "foundation/concurrency/FakeClock.h"
#include "model/Scheduler.h"
#include "playback/ScanPictures.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

TEST(PictureDelay, AnAskWaitsItsDelayOnTheSchedulerAndADroppedOneNeverFires) {
    test::application();
    auto clock = std::make_shared<FakeClock>();
    auto scheduler = std::make_shared<FakeScheduler>(clock);
    QObject owner;
    const PictureAsk::After after = pictureAskAfter(&owner, scheduler);

    int fired = 0;
    auto kept = after(0.7, [&] { ++fired; });
    // Adding 100 tells the two asks apart: 1 means only the kept one fired, 101 that both did.
    auto dropped = after(0.7, [&] { fired += 100; });
    FakeScheduler::drain();
    dropped.reset();
    scheduler->advance(0.6);
    EXPECT_EQ(fired, 0);
    // Now 0.8 seconds have passed, beyond the 0.7 asked for.
    scheduler->advance(0.2);
    FakeScheduler::drain();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(scheduler->pending(), 0u);
}

TEST(PictureDelay, ATileGoneWithinItsDelayNeverGrabs) {
    test::application();
    auto clock = std::make_shared<FakeClock>();
    auto scheduler = std::make_shared<FakeScheduler>(clock);
    QObject owner;
    std::atomic<int> grabs{0};
    auto pictures = ScanPictures::make([&grabs](const QString&, std::stop_token) {
        ++grabs;
        return std::optional<QImage>();
    });
    {
        PictureAsk gone(*pictures, QStringLiteral("v1"), QStringLiteral("/f/v1.mov"), pictureAskAfter(&owner, scheduler));
        FakeScheduler::drain();
        scheduler->advance(0.5);
    }
    // The ask was destroyed at 0.5 seconds; time now runs to 1.5, so a surviving one would come
    // due.
    scheduler->advance(1);
    FakeScheduler::drain();
    pictures->inMemory();  // the worker has run what was posted
    EXPECT_EQ(grabs.load(), 0);
}

}  // namespace
}  // namespace sonark
