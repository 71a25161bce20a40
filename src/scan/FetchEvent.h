#pragma once

// The scan names the read's events as it always did; they live in core so
// the footage ports and the remote reader can name them too.
#include "core/FetchEvent.h"
