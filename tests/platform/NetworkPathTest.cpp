#include "platform/NetworkPath.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

// Only a machine the system calls disconnected is offline: a local-only or
// unknown network is tried (a read that cannot get through fails by itself),
// so nothing waits on a network backend that is not there.
TEST(NetworkPathReach, OnlyDisconnectedIsOffline) {
    using R = NetworkPath::Reach;
    const std::vector<std::pair<R, bool>> table{
        {R::online, true}, {R::site, true}, {R::local, true}, {R::unknown, true}, {R::disconnected, false},
    };
    for (const auto& [reach, online] : table) EXPECT_EQ(NetworkPath::isOnline(reach), online) << int(reach);
}

TEST(NetworkPathReach, TheFakeAnswersWhatItIsTold) {
    FakeNetworkPath path(false, true);
    EXPECT_FALSE(path.online());
    EXPECT_TRUE(path.metered());
    path.setOnline(true);
    path.setMetered(false);
    EXPECT_TRUE(path.online());
    EXPECT_FALSE(path.metered());
}

}  // namespace
}  // namespace sonark
