#pragma once

// The files of the diagnostics folder: its place, whole-file reads that tell a
// missing file from one that exists, atomic private writes, and the date text
// both JSON files use. Any thread; callers keep to one serial queue per file.

#include <QByteArray>
#include <QString>

#include <optional>

namespace sonark::diagnosticsFiles {

// "Diagnostics" in the data folder, made private (0700) on first use.
QString folder();

// The whole file; none when it is missing or cannot be read.
std::optional<QByteArray> read(const QString& path);

// How a write ended: true when the file was written; else which step failed
// and the system's reason (none when something other than a folder stands
// in the folder's place).
struct WriteOutcome {
    enum class Failed { nothing, folderTaken, folder, file };
    Failed failed = Failed::nothing;
    QString reason;
    explicit operator bool() const { return failed == Failed::nothing; }
};

// Makes `dir` (0700, with its parents) when missing, then writes `bytes` to
// dir/name through a temporary file that replaces the old one, readable by
// the owner only. On failure the old file is unchanged and nothing is left
// behind.
WriteOutcome write(const QString& dir, const QString& name, const QByteArray& bytes);

// Deletes dir/name; a missing file is no error. False when it stays.
bool remove(const QString& dir, const QString& name);

// A point in time as ISO 8601 internet date-time text in UTC with whole
// seconds ("2025-03-01T09:30:12Z"); the fraction is dropped.
QString dateText(double seconds);
// The reverse, strictly: date, "T", time with seconds, and "Z" or an offset
// "+hh:mm"; no fraction, no other form. None for anything else.
std::optional<double> readDate(QStringView text);

}  // namespace sonark::diagnosticsFiles
