// Test variables are read only in builds with test hooks, and only under
// their own prefix.
#include "platform/TestHooks.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace sonark;

TEST(TestHooks, ReadOnlyPrefixedVariablesAndOnlyInTestBuilds) {
    ::setenv("SONARK_TEST_PROBE", "127.0.0.1:4443", 1);
    ::setenv("SONARK_PROBE", "elsewhere", 1);
    EXPECT_EQ(testVariable("SONARK_TEST_PROBE"), testHooksBuilt() ? "127.0.0.1:4443" : "");
    EXPECT_EQ(testVariable("SONARK_PROBE"), "");
    EXPECT_EQ(testVariable("SONARK_TEST_UNSET_ONE"), "");
    ::unsetenv("SONARK_TEST_PROBE");
    ::unsetenv("SONARK_PROBE");
#ifdef SONARK_EXPECT_TEST_HOOKS
    EXPECT_TRUE(testHooksBuilt());
#endif
}
