#pragma once

#include "core/Probes.h"

#include <QList>

#include <span>

namespace sonark {

namespace Probes {

// The length of a probe, 12 s, the window length of recognition, so a probe
// is matched as a video's window is; and the least a probe may hold, 3 s,
// a quarter window: a shorter tail gives no probe.
inline constexpr std::int64_t probeFrames = 192000;
inline constexpr std::int64_t leastProbeFrames = 48000;

// The probes of a track's 16 kHz mono sound, 0 to 6. A track longer than 12 s
// gets six probes of 12 s, one in the middle of each sixth of the range where
// a full probe fits; a track of 3 s to 12 s gets one probe of its whole
// length; a shorter one none. A probe the engine refuses is left out. Never
// throws; blocking, on the caller's thread.
QList<Probe> make(std::span<const float> samples);

}  // namespace Probes

}  // namespace sonark
