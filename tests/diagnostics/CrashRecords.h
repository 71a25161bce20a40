#pragma once

// Small records for the diagnostics tests.

#include "diagnostics/CrashSummary.h"

#include "support/QtPrint.h"

namespace sonark::test {

// 2025-03-01T09:30:12Z
inline constexpr double someDate = 1740821412;

inline CrashSummary crashRecord(QString id, double date, std::optional<qint64> pid = std::nullopt,
                                std::optional<double> launched = std::nullopt,
                                CrashSummary::Kind kind = CrashSummary::Kind::crash,
                                CrashSummary::Source source = CrashSummary::Source::crashReport) {
    CrashSummary s;
    s.id = std::move(id);
    s.kind = kind;
    s.source = source;
    s.date = date;
    s.version = QStringLiteral("1.4");
    s.build = QStringLiteral("812");
    s.os = QStringLiteral("Debian GNU/Linux 12 (6.1.0-18-amd64)");
    s.pid = pid;
    s.launched = launched;
    return s;
}

}  // namespace sonark::test
