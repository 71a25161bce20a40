#pragma once

#include <string>

namespace sonark {

// Whether this build reads test variables (built with SONARK_TEST_HOOKS, as
// the debug and tsan builds are; a release never is).
bool testHooksBuilt();

// The value of the test variable `name` (which must start with
// "SONARK_TEST_"); empty when unset, for any other name, and always in a
// build without test hooks, whatever the environment holds. The one place
// the programs read such variables.
std::string testVariable(const std::string& name);

}  // namespace sonark
