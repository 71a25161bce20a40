/*
 * Builds crash records, damages byte arrays and writes dated files for the tests in this folder.
 * The full record starts from the plain one and sets the remaining fields on top, so a change to
 * the plain builder's fixed version, build or system text shows in both. The byte edits draw from
 * a generator that the caller owns and seeds, so one seed gives one sequence of inputs.
 */
#pragma once

// Small records for the diagnostics tests.

#include "diagnostics/CrashSummary.h"

#include "support/QtPrint.h"

#include <QFile>

#include <utime.h>

#include <random>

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

// A few random edits of a seed (bytes changed, cut, inserted, repeated), for
// the seeded twins of the fuzz targets.
inline QByteArray mutated(const QByteArray& seed, std::mt19937& random) {
    QByteArray b = seed;
    const int edits = std::uniform_int_distribution<int>(1, 8)(random);
    // The loop stops once an edit has emptied the bytes, since a position drawn from 0 to size - 1
    // needs at least one byte.
    for (int i = 0; i < edits && !b.isEmpty(); ++i) {
        const auto at = std::uniform_int_distribution<qsizetype>(0, b.size() - 1)(random);
        switch (std::uniform_int_distribution<int>(0, 4)(random)) {
        case 0: b[at] = char(random()); break;
        case 1: b.remove(at, std::uniform_int_distribution<qsizetype>(1, 16)(random)); break;
        // The literal holds 23 characters, so index 23 picks its terminating zero and a NUL byte
        // can be inserted too.
        case 2: b.insert(at, "\"\":[]{},0.5-9e99 null\xC3\n"[random() % 24]); break;
        case 3: b.truncate(at); break;
        case 4: b.insert(at, b.mid(std::uniform_int_distribution<qsizetype>(0, b.size() - 1)(random), 12)); break;
        }
    }
    return b;
}

// Writes a file and dates it `modified` (seconds since 1970); false on failure.
inline bool writeDated(const QString& path, const QByteArray& bytes, double modified) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return false;
    // Closed before the date is set: bytes still buffered would be written at the close and move
    // the modification time to the present.
    f.close();
    const struct utimbuf times {static_cast<time_t>(modified), static_cast<time_t>(modified)};
    return ::utime(path.toLocal8Bit().constData(), &times) == 0;
}

}  // namespace sonark::test
