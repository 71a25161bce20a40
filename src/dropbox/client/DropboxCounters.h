#pragma once

#include "foundation/SettingsStore.h"

#include <QMap>
#include <QString>

#include <memory>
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

// The settings the counters of code outside the client go to: the shared
// settings store until the client made by default construction sets its own.
std::shared_ptr<SettingsStore> counterSettings();
void setCounterSettings(std::shared_ptr<SettingsStore> settings);

// Adds one to the counter (lock held); opens the period at `now` when none is
// open. Never fails.
void count(Counter counter, SettingsStore& settings, double now);
// The counts when the open period is 86,400 s old or more, removing both keys;
// none (and both keys left) otherwise, and none for an empty period.
std::optional<Counts> takeCounts(SettingsStore& settings, double now);
// The counts as they read now (lock held); empty when unreadable.
Counts readCounts(const SettingsStore& settings);

// Counts one trouble into counterSettings() under the lock, for code outside
// the client; a 429 (rateLimited) is also noted as a refusal in DropboxBusy.
void countTrouble(Counter counter, double now);

}  // namespace sonark::dropbox
