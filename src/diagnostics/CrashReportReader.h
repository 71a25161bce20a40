#pragma once

// The parts of reading a crash report ("Sonark-<stamp>-<pid>.report", made by
// diagnostics/CrashConversion): the line of one frame, the cause of the crash
// and the report's date texts. The record itself is CrashSummary::fromReport,
// the scan of the folder CrashLedger::scanReports. Pure; any thread.

#include <QJsonObject>
#include <QString>

#include <optional>

namespace sonark {

// "symbol · file.cpp:12" when the frame has a symbol; else
// "image +0xoffset".
QString frameLine(const QJsonObject& frame, const QString& imageName);

// The cause: exception type (and signal), its subtype without addresses, or
// the termination's indicator, and a fatal error line; parts joined by " · ".
std::optional<QString> reportReason(const QJsonObject& body);

// "2025-03-01 09:30:12.34 +0100" as seconds since 1970; fractions of the
// second are dropped. None when it does not read.
std::optional<double> reportDate(const QString& text);

}  // namespace sonark
