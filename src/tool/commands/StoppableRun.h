#pragma once

#include <functional>
#include <stop_token>

namespace sonark::tool {

// Runs `work` on a thread of its own while the calling thread waits for
// SIGINT or SIGTERM, which request the work's stop (its token, also bound as
// the thread's current stop). Returns the signal that came, 0 when none;
// when none came, rethrows the work's failure.
int runStoppably(const std::function<void(std::stop_token)>& work);

}  // namespace sonark::tool
