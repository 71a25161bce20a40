// Random, mutated and truncated bytes through the readers of the crash ledger,
// the run marker and the journal's tail, with a fixed seed so that a failure
// repeats (the libFuzzer target in fuzz/ runs the same readers open-ended).
// They must not crash, and what they read must survive writing and reading.

#include "CrashRecords.h"

#include "diagnostics/CrashLedger.h"
#include "diagnostics/RunEnd.h"
#include "diagnostics/RunMarker.h"

#include "support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

#include <random>

namespace sonark {
namespace {

using test::crashRecord;
using test::mutated;
using test::someDate;

QList<QByteArray> readerSeeds() {
    CrashLedger ledger;
    ledger.reports = {test::fullCrashRecord(), crashRecord("mx-2", someDate - 5, std::nullopt, std::nullopt,
                                                           CrashSummary::Kind::cpu, CrashSummary::Source::metricKit)};
    ledger.forgotten = {{"ips-0", someDate - 100}};
    ledger.forgottenSessions = QList<SessionMark>{{7, someDate - 900, someDate - 800}};
    return {
        ledger.encode(),
        CrashLedger{}.encode(),
        RunMarker{7, someDate, "1.4", "812", "Linux"}.encode(),
        // Markers at the edges: dates at the ends of the years 1 to 9999 (one
        // an offset carries past the end), the largest pid, a lone surrogate.
        R"({"pid": 9223372036854775807, "launched": "0001-01-01T00:00:00+00:00", "version": "", "build": "",
            "os": "\ud800x"})",
        R"({"pid": -1, "launched": "9999-12-31T23:59:59-23:59", "version": "", "build": "", "os": ""})",
        "2025-03-01T09:30:00Z app.launch pid=7\n2025-03-01T09:30:05Z scan.result videos=12 root=/x\n"
        "2025-03-01T09:30:06Z ui.note title=\xC3\xA9t\xC3\xA9\n",
    };
}

void throughEveryReader(const QByteArray& bytes, const QString& journalPath) {
    if (const auto ledger = CrashLedger::decode(bytes)) {
        EXPECT_EQ(CrashLedger::decode(ledger->encode()), ledger);
        CrashLedger copy = *ledger;
        for (const CrashSummary& s : ledger->reports) (void)copy.add(s);
        (void)copy.prune(someDate);
    }
    if (const auto marker = RunMarker::decode(bytes)) {
        EXPECT_EQ(RunMarker::decode(marker->encode()), marker);
    }
    QFile f(journalPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    const QStringList lines = journalTail(journalPath, someDate - 10, someDate + 10, 20);
    EXPECT_LE(lines.size(), 20);
    for (const QString& line : lines) {
        const auto t = journalStamp(line);
        ASSERT_TRUE(t) << line.toStdString();
        EXPECT_GE(*t, someDate - 10);
        EXPECT_LT(*t, someDate + 10);
    }
}

TEST(DiagnosticsReaderFuzz, MutatedSeeds) {
    test::TempDir temp;
    const QString journal = temp.file("journal.log");
    std::mt19937 random(20250301);
    const QList<QByteArray> seeds = readerSeeds();
    for (const QByteArray& seed : seeds) throughEveryReader(seed, journal);
    for (int round = 0; round < 800; ++round) {
        const QByteArray bytes = mutated(seeds[round % seeds.size()], random);
        SCOPED_TRACE(bytes.toBase64().toStdString());
        throughEveryReader(bytes, journal);
        if (HasFatalFailure() || HasFailure()) return;
    }
}

TEST(DiagnosticsReaderFuzz, RandomBytes) {
    test::TempDir temp;
    const QString journal = temp.file("journal.log");
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        QByteArray bytes(std::uniform_int_distribution<int>(0, 300)(random), '\0');
        for (char& c : bytes) c = char(random());
        throughEveryReader(bytes, journal);
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace sonark
