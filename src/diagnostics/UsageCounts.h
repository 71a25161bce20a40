#pragma once

// The pure half of the launch and crash counts: which crash summaries are new
// (each real end of a run counted once) and what "metrics.diagnostic" says
// about them. Any thread.

#include "diagnostics/CrashSummary.h"
#include "diagnostics/UsageRecords.h"

#include <QList>
#include <QVariantMap>

#include <optional>

namespace sonark::usage {

// Counted entries and the summaries still handed over stay for 30 days.
inline constexpr double countedDays = 30;
inline constexpr double countedSeconds = countedDays * 86400;

// The entry a summary leaves once counted.
Counted countedOf(const CrashSummary& s);

// The whole hours from `last` to `now`; 0 below one hour (a clock set back too).
qint64 hoursSince(double last, double now);

// The summaries to count now, oldest first: not made during tests, not
// before `since`, not more than 30 days before `now` (their counted entry
// may have aged out), not known by id; a crash or unexpected exit of a run
// already ended by a counted entry or by an earlier one of these is left out.
QList<CrashSummary> freshSummaries(const QList<CrashSummary>& summaries, const QList<Counted>& counted,
                                   std::optional<double> since, double now);

// Counts by kind ("crashes", "hangs", "cpuExceptions", "diskExceptions",
// "exits", each only above 0) and, from the latest crash, "exception",
// "signal", "crashBuild" and "top" when they can be read.
QVariantMap diagnosticProps(const QList<CrashSummary>& fresh);

}  // namespace sonark::usage
