#pragma once

// What the launch check needs to record a run that ended without quitting:
// the last journal lines of that run and the machine's boot time (a marker
// from before the last boot tells of a restart, not of a crash). The record
// itself is CrashSummary::fromMarker.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {

// The time stamp a journal line begins with (its text up to the first space),
// as ISO 8601 internet date-time with whole seconds; none when it does not read.
std::optional<double> journalStamp(const QString& line);

// Looks only at the journal's last 64 KiB.
inline constexpr qint64 journalTailBytes = 65'536;

// The last `limit` lines of the journal stamped from floor(from) up to, not
// including, floor(to), oldest first, each scrubbed. Reads at most the last
// 64 KiB; a line cut by the start of that read is dropped; bytes that are not
// UTF-8 are replaced. A journal that cannot be read gives no lines.
QStringList journalTail(const QString& journalPath, double from, double to, int limit);

// When the machine booted ("btime" of /proc/stat, whole seconds); none when
// it cannot be read.
std::optional<double> bootTime();
// The same from the text of /proc/stat.
std::optional<double> bootTimeFrom(const QByteArray& procStat);

}  // namespace sonark
