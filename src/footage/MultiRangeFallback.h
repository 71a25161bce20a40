#pragma once

#include "foundation/SettingsStore.h"

#include <exception>
#include <functional>

namespace sonark {

// What a reader that asks for several byte ranges in one request does when
// such a request fails; shared by every such reader, so the program learns the
// same way from each of them.
//
//   multiRangeUnsupported (the server answered several ranges otherwise than
//   asked): `switchOff` (that reader asks one range at a time from then on),
//   the process-wide MultiRange state becomes no, "dropbox.multiRange" off=1
//   why=unsupported; the ranges are asked again one by one.
//
//   HTTP 413 or 431 (the range list was too long): the program-wide ranges per
//   request are lowered (Tune::lowerRangesPerRequest; when they were,
//   "dropbox.multiRange" halved=n÷2 status=…), and a request of 7 ranges or
//   fewer also switches the reader off and the state to no; the first half of
//   the ranges is asked again, then the rest.
//
//   Anything else is the read's failure.
struct MultiRangeFallback {
    enum class Step { rethrow, oneByOne, halves };

    // A multi-range request is switched off at this many ranges or fewer.
    static constexpr int offAtOrBelow = 7;

    // `error` is the failure of a request for `ranges` ranges. `switchOff` is
    // called without any lock of ours held.
    static Step after(const std::exception& error, int ranges, const std::function<void()>& switchOff,
                      SettingsStore& settings = SettingsStore::shared());
};

}  // namespace sonark
