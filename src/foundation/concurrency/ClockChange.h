#pragma once

#include <stop_token>

namespace sonark {

// Stopped when the kit's shared clock (Clock::shared()) is next replaced, as
// a Clock::Override begins or ends. A thread that sleeps on the shared clock
// for long sleeps with it too, so that it moves to the new clock instead of
// waiting on one no one runs any more. Take the token before the clock: a
// change in between then stops the sleep at once and is never missed.
std::stop_token sharedClockChange();

}  // namespace sonark
