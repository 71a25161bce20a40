#pragma once

#include "foundation/SettingsStore.h"

namespace sonark {

// The tunables of the Dropbox readers: settings that override a built-in
// value, read afresh at every call so that a change reaches the next request.
// A value stored with another type than the one below gives the default; the
// value is never clamped here (each user clamps it its own way).
//
//   "tune.parallel"         integer  12    connections per host of the link fetchers
//   "tune.multiRange"       bool     true  several ranges in one request, where Dropbox answers them
//   "tune.rangesPerRequest" integer  32    ranges put into one multi-range request
//   "tune.sessions"         integer  1     separate sessions of the link fetchers
namespace Tune {

inline constexpr int defaultParallel = 12;
inline constexpr bool defaultMultiRange = true;
inline constexpr int defaultRangesPerRequest = 32;
inline constexpr int defaultSessions = 1;

qint64 parallel(const SettingsStore& settings = SettingsStore::shared());
bool multiRange(const SettingsStore& settings = SettingsStore::shared());
qint64 rangesPerRequest(const SettingsStore& settings = SettingsStore::shared());
qint64 sessions(const SettingsStore& settings = SettingsStore::shared());

// A multi-range request of `ranges` ranges was refused as too large (HTTP 413
// or 431). When half of it is below the ranges per request now, the stored
// value becomes that half, or 4 for a request of 7 ranges or fewer, and true
// is answered; otherwise nothing is stored. The lowered value stays for later
// runs.
bool lowerRangesPerRequest(int ranges, SettingsStore& settings = SettingsStore::shared());

}  // namespace Tune
}  // namespace sonark
