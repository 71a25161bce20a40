#pragma once

// When the notice bar closes a notice by itself: a plain notice, or one
// whose buttons are only undos, goes after seven seconds of not being
// hovered; a problem, or a notice offering anything but an undo, stays until
// the user closes it or the model replaces it.
#include "model/Notice.h"

namespace sonark::kit {

inline constexpr double noticeShownSeconds = 7.0;
// How often the countdown looks at the pointer.
inline constexpr double noticeTickSeconds = 0.25;

bool noticeClosesByItself(const Notice& notice);

}  // namespace sonark::kit
