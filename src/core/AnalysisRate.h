#pragma once

namespace sonark {

// The one sample rate of analysis, in samples per second of mono sound: every
// decoder hands sound to recognition at this rate, the windows are cut and
// the fingerprints, probes and musicness are worked out in it. A stored
// signature records it, so changing it makes every stored fingerprint stale.
inline constexpr int analysisRate = 16000;

}  // namespace sonark
