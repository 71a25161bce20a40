#include "signature/HugePages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

namespace sonark {
namespace {

// Huge pages can back only whole 2 MiB pages: a large table must start on a
// 2 MiB boundary, and growing it must keep its contents.
TEST(HugePageAllocator, LargeBlocksStartOnHugePagesAndKeepTheirContents) {
    HugeVector<std::uint32_t> v(1000);
    std::iota(v.begin(), v.end(), 0u);
    v.resize(3 << 20);  // 12 MiB
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % HugePageAllocator<std::uint32_t>::hugePage, 0u);
    for (std::uint32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(v[i], i);
    EXPECT_EQ(v.back(), 0u);
    v.resize(10);
    v.shrink_to_fit();
    EXPECT_EQ(v[9], 9u);
}

}  // namespace
}  // namespace sonark
