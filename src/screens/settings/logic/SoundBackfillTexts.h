#pragma once

// The status line of the sound backfill and the offer to read big Dropbox
// videos in full, whose sound cannot be read alone.
#include "playback/SoundBackfill.h"

#include <QString>

#include <optional>

namespace sonark {

// None while the backfill was given nothing (total below 1).
std::optional<QString> soundBackfillText(const SoundBackfill::Progress& progress);

// `n` refused videos; `allowanceBytes`: the daily whole-read allowance (none:
// no limit; 0: off), named only when at least 1 byte.
QString fullReadExplanation(qint64 n, std::optional<qint64> allowanceBytes);

// "Read This Big Video in Full (2 GB)", "Read These 3 Big Videos in Full (…)".
QString fullReadButtonTitle(qint64 n, qint64 totalBytes);

// The button's title while the full read runs.
QString fullReadRunningTitle();

}  // namespace sonark
