#include "foundation/concurrency/FakeClock.h"
#include "foundation/concurrency/Traffic.h"
#include "scan/RemoteTraffic.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

// The scan's traffic port gives the playback hold as the wall time it ends,
// counted from the steady clock: a calendar set back does not lengthen it.
TEST(PlaybackHoldTraffic, TheHoldEndsAsManyWallSecondsAheadAsItHasLeft) {
    auto clock = std::make_shared<FakeClock>();
    Clock::Override use(clock);
    Traffic::shared().reset();
    const auto traffic = RemoteTraffic::none();
    EXPECT_EQ(traffic->holdUntil(), std::nullopt);

    Traffic::shared().startPlayHold();
    clock->setWall(clock->wall() - 3600);
    clock->advance(100);
    ASSERT_TRUE(traffic->holdUntil());
    EXPECT_DOUBLE_EQ(*traffic->holdUntil() - clock->wall(), 500);

    Traffic::shared().endPlayHold();
    clock->advance(4);
    EXPECT_EQ(traffic->holdUntil(), std::nullopt);
    Traffic::shared().reset();
}

}  // namespace
}  // namespace sonark
