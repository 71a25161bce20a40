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

// A record with every field set.
inline CrashSummary fullCrashRecord() {
    CrashSummary s = crashRecord("ips-3F2A", someDate, 4242, someDate - 3600);
    s.reason = "EXC_BAD_ACCESS (SIGSEGV)";
    s.thread = "Thread 3 Crashed";
    s.frames = {"libsystem +0x10", "Sonark +0xff"};
    s.binary = "6F1C1D7E-0000-4000-8000-00000000ABCD";
    s.ownFrame = "Sonark+0xff";
    s.reportFile = "Sonark-2025-03-01-093012.ips";
    s.journal = {"2025-03-01T09:30:00Z scan.start videos=3"};
    s.duringTests = true;
    s.answered = true;
    return s;
}

}  // namespace sonark::test
