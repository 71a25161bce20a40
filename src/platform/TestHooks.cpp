/*
 * Reads test settings from the environment, but only in builds compiled with SONARK_TEST_HOOKS and
 * only under one name prefix.
 */
#include "platform/TestHooks.h"

#include <cstdlib>

namespace sonark {

bool testHooksBuilt() {
#ifdef SONARK_TEST_HOOKS
    return true;
#else
    return false;
#endif
}

std::string testVariable(const std::string& name) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (!testHooksBuilt() || name.rfind("SONARK_TEST_", 0) != 0) return {};
    const char* value = std::getenv(name.c_str());
    return value ? value : std::string();
}

}  // namespace sonark
