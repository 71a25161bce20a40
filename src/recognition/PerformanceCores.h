#pragma once

// The performance cores live in the concurrency kit, where the read slots size
// themselves by them too; this header stays for the callers above.
#include "foundation/concurrency/PerformanceCores.h"
