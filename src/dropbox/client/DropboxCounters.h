#pragma once

#include "foundation/SettingsStore.h"

#include <QMap>
#include <QString>

#include <mutex>
#include <optional>

namespace sonark::dropbox {

// Trouble with Dropbox counted between runs and reported at most once a day.
// "dropboxCounts" holds a JSON object text from counter name to count (the
// settings store has no dictionaries); anything but an object of integers
// reads as empty. "dropboxCountsSince" holds the first count's time of the
// open period, seconds since 1970; 0 or missing: none open.
enum class Counter { refreshFailed, rateLimited, http5xx };
QString counterName(Counter counter);

using Counts = QMap<QString, qint64>;

// The one process-wide lock of counting and taking: hold it around count()
// and takeCounts().
std::mutex& countersLock();

// Adds one to the counter (lock held); opens the period at `now` when none is
// open. Never fails.
void count(Counter counter, SettingsStore& settings, double now);
// The counts when the open period is 86,400 s old or more, removing both keys;
// none (and both keys left) otherwise, and none for an empty period.
std::optional<Counts> takeCounts(SettingsStore& settings, double now);
// The counts as they read now (lock held); empty when unreadable.
Counts readCounts(const SettingsStore& settings);

}  // namespace sonark::dropbox
