#pragma once

// A wait on the journal's queue that gives up: for callers that read the
// journal file back while the program goes on (a report of recent events),
// where a stuck disk must not hold them for good.

#include <chrono>

namespace sonark {

// Waits until every line submitted so far has been written (or dropped), or
// `limit` has passed. False when lines were still waiting at the limit.
bool journalFlushWithin(std::chrono::milliseconds limit);

}  // namespace sonark
