#pragma once

// The journal's hook that turns journal lines into usage events: each line is
// routed on the thread that writes it (never waiting, never journaling), and
// what it yields is handed, in order, to the usage store on the main thread.

#include "foundation/Journal.h"
#include "foundation/concurrency/Clock.h"

#include <memory>

namespace sonark {

class Analytics;

namespace usage {
class Paced;
class Tally;
}  // namespace usage

// The hook for `analytics` (which lives on the main thread; events that
// arrive after it is gone are dropped). `tally` and `paced` default to the
// process's own.
JournalHook usageJournalHook(Analytics* analytics, std::shared_ptr<Clock> clock = Clock::shared(),
                             usage::Tally* tally = nullptr, usage::Paced* paced = nullptr);

}  // namespace sonark
