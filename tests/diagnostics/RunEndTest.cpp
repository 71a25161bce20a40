// The record of a run that ended without quitting: the journal's tail it
// carries, the stamps that choose the lines, and the machine's boot time.

#include "CrashRecords.h"

#include "diagnostics/DiagnosticsFiles.h"
#include "diagnostics/RunEnd.h"
#include "diagnostics/RunMarker.h"

#include "support/TempDir.h"

#include <QDateTime>
#include <QFile>
#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::someDate;

// Writes small journals to a temporary file and reads them back with journalTail, then tests
// journalStamp, CrashSummary::fromMarker and the boot time without a journal. This helper writes
// lines with the same date text that the expected values use. Times are offsets from someDate,
// which is 2025-03-01T09:30:12Z. The tests of long journals work out byte positions, so that the
// read begins at a chosen place in the file.
QByteArray journalLineAt(double at, const QString& rest) {
    return (diagnosticsFiles::dateText(at) + u' ' + rest + u'\n').toUtf8();
}

class JournalTail : public ::testing::Test {
protected:
    test::TempDir temp;
    QString path() const { return temp.file("journal.log"); }
    // The file is closed when f goes out of scope, which flushes it, so a test can read the
    // journal as soon as this returns.
    void write(const QByteArray& bytes) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
};

TEST_F(JournalTail, StampsFromIncludedToExcluded) {
    QByteArray bytes;
    bytes += journalLineAt(someDate - 1, "app.before");
    bytes += journalLineAt(someDate, "app.launch");
    bytes += "not a stamp scan.start\n";
    // This time lies within the range, eight seconds after someDate, but the space splits it, so
    // the first token is no stamp and the line is skipped.
    bytes += "2025-03-01 09:30:20 scan.spaced\n";
    bytes += "\n";
    bytes += journalLineAt(someDate + 9, "scan.result videos=12 took=3.25 why=watcher root=/home/x/Movies");
    bytes += journalLineAt(someDate + 10, "app.next");
    write(bytes);
    // from and to are cut to whole seconds first.
    const QStringList lines = journalTail(path(), someDate + 0.7, someDate + 10.5, 20);
    EXPECT_EQ(lines, (QStringList{
                         diagnosticsFiles::dateText(someDate) + " app.launch",
                         diagnosticsFiles::dateText(someDate + 9) +
                             " scan.result videos=12 took=3.25 why=watcher root=\u2026",
                     }));
}

TEST_F(JournalTail, KeepsTheLastLimitLinesOldestFirst) {
    QByteArray bytes;
    // With 25 lines and a limit of 20, n=0 to n=4 go and n=5 comes first.
    for (int i = 0; i < 25; ++i) bytes += journalLineAt(someDate + i, QStringLiteral("scan.progress n=%1").arg(i));
    write(bytes);
    const QStringList lines = journalTail(path(), someDate, someDate + 100, 20);
    ASSERT_EQ(lines.size(), 20);
    EXPECT_TRUE(lines.first().endsWith("n=5"));
    EXPECT_TRUE(lines.last().endsWith("n=24"));
    EXPECT_TRUE(journalTail(path(), someDate, someDate + 100, 0).isEmpty());
}

// Here the read begins at the start of the file, so the first line is known to be whole and must
// not be dropped.
TEST_F(JournalTail, ShortJournalKeepsItsFirstLine) {
    write(journalLineAt(someDate, "app.launch") + journalLineAt(someDate + 1, "app.alive"));
    EXPECT_EQ(journalTail(path(), someDate, someDate + 5, 20).size(), 2);
}

TEST_F(JournalTail, LongJournalDropsTheLineTheReadBeganIn) {
    // The last 64 KiB begin exactly at the start of a whole line, which is
    // dropped all the same: the reader cannot tell that it was not cut.
    QByteArray lines;
    int n = 0;
    // Stops up to 200 bytes short, which leaves room for the filler line's stamp and text before
    // it is padded out.
    while (lines.size() < journalTailBytes - 200)
        lines += journalLineAt(someDate + 1, QStringLiteral("scan.progress n=%1").arg(n++));
    QByteArray filler = journalLineAt(someDate + 1, "scan.pad x=");
    // The padding goes in before the line feed, at size - 1, so that the filler stays one line and
    // ends where the first counted line begins.
    filler.insert(filler.size() - 1, QByteArray(journalTailBytes - lines.size() - filler.size(), 'a'));
    ASSERT_EQ(filler.size() + lines.size(), journalTailBytes);
    write(journalLineAt(someDate, "app.zero") + filler + lines);
    // The limit is far above the number of lines, so a missing line can only come from where the
    // read began.
    const QStringList kept = journalTail(path(), someDate, someDate + 5, 100000);
    ASSERT_EQ(kept.size(), n);
    EXPECT_TRUE(kept.first().endsWith(" scan.progress n=0"));
}

TEST_F(JournalTail, SeventyKiBStartingInsideACharacter) {
    // A first line of two-byte characters, then lines to 70 KiB; one ASCII
    // byte more or less puts the read's start on the second byte of one.
    QByteArray head = diagnosticsFiles::dateText(someDate).toUtf8() + " app.name title=";
    const qsizetype runStart = head.size();
    for (int i = 0; i < 4000; ++i) head += "\xC3\xA9";
    QByteArray rest;
    int n = 0;
    while (head.size() + rest.size() < 70 * 1024) rest += journalLineAt(someDate + 2, QStringLiteral("scan.progress n=%1").arg(n++));
    // The offset of the first byte read: the file's whole size, with the line feed after the head,
    // less the bytes read from its end.
    const auto readStart = [&](const QByteArray& h) { return h.size() + 1 + rest.size() - journalTailBytes; };
    // Counted from runStart, even offsets hold the first byte of a character and odd ones the
    // second. When the read would begin on an even one, one more byte in the head moves it on by
    // one.
    if ((readStart(head) - runStart) % 2 == 0) head += 'x';
    ASSERT_GT(readStart(head), runStart);
    ASSERT_LT(readStart(head), head.size());
    ASSERT_EQ(static_cast<unsigned char>((head + '\n' + rest)[readStart(head)]), 0xA9);
    write(head + '\n' + rest);
    const QStringList lines = journalTail(path(), someDate, someDate + 5, 1000000);
    ASSERT_EQ(lines.size(), n);
    // U+FFFD is what decoding puts in place of half a character. The half lies in the line that is
    // dropped, so none may show up in the lines kept.
    for (const QString& line : lines) EXPECT_FALSE(line.contains(QChar(0xFFFD)));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("n=%1").arg(n - 1)));
}

TEST_F(JournalTail, NoJournalGivesNoLines) {
    // The file does not exist yet, so this check has to come before the write. A missing journal
    // and an empty one give the same result.
    EXPECT_TRUE(journalTail(path(), someDate, someDate + 5, 20).isEmpty());
    write("");
    EXPECT_TRUE(journalTail(path(), someDate, someDate + 5, 20).isEmpty());
}

TEST(JournalStamp, ReadsTheFirstToken) {
    EXPECT_EQ(journalStamp("2025-03-01T09:30:12Z app.launch pid=7"), someDate);
    EXPECT_EQ(journalStamp("2025-03-01T09:30:12Z"), someDate);
    EXPECT_EQ(journalStamp("2025-03-01T10:30:12+01:00 x"), someDate);
    // The last second that can be stamped. One minute of offset carries the same clock time into
    // the year 10000, which is turned down below.
    EXPECT_EQ(journalStamp("9999-12-31T23:59:59Z"), 253402300799.0);
    // Dates that an offset carries past the years 1 to 9999 could not be written back.
    EXPECT_EQ(journalStamp("9999-12-31T23:59:59-00:01"), std::nullopt);
    EXPECT_EQ(journalStamp("0001-01-01T00:00:00+00:01"), std::nullopt);
    // The landed journal's own stamp.
    const QString stamp = QDateTime::fromSecsSinceEpoch(qint64(someDate), Qt::UTC).toString(Qt::ISODate);
    EXPECT_EQ(journalStamp(stamp + " app.launch"), someDate);
    // In turn: no text, no stamp, a fraction, no seconds, a day that does not exist, no zone, and
    // a leading space, which leaves the first token empty.
    for (const char* bad : {"", "app.launch", "2025-03-01T09:30:12.250Z x", "2025-03-01T09:30Z x",
                            "2025-02-30T09:30:12Z x", "2025-03-01T09:30:12 x", " 2025-03-01T09:30:12Z x"})
        EXPECT_EQ(journalStamp(bad), std::nullopt) << bad;
}

TEST(FromMarker, RecordOfTheLeftMarker) {
    // The launch time has a fraction on purpose: the id uses whole seconds, while date and
    // launched keep the .9.
    const RunMarker marker{4242, 1700000000.9, "1.4", "812", "Debian GNU/Linux 12 (6.1.0-18-amd64)"};
    const CrashSummary bare = CrashSummary::fromMarker(marker, {});
    EXPECT_EQ(bare.id, "exit-4242-1700000000");
    EXPECT_EQ(bare.kind, CrashSummary::Kind::unexpectedExit);
    EXPECT_EQ(bare.source, CrashSummary::Source::marker);
    EXPECT_EQ(bare.date, marker.launched);
    EXPECT_EQ(bare.pid, 4242);
    EXPECT_EQ(bare.launched, marker.launched);
    EXPECT_EQ(bare.version, "1.4");
    EXPECT_EQ(bare.build, "812");
    EXPECT_EQ(bare.os, marker.os);
    EXPECT_EQ(bare.reason, "Stopped without quitting. No crash report was written.");
    EXPECT_TRUE(bare.frames.isEmpty());
    EXPECT_TRUE(bare.journal.isEmpty());
    EXPECT_FALSE(bare.thread || bare.binary || bare.ownFrame || bare.reportFile || bare.answered || bare.duringTests);

    const QString late = diagnosticsFiles::dateText(1700000300) + " scan.progress n=3";
    // The last journal line is the latest sign of life, so its stamp, 300 s after the launch,
    // becomes the date.
    EXPECT_EQ(CrashSummary::fromMarker(marker, {late}).date, 1700000300);
    EXPECT_EQ(CrashSummary::fromMarker(marker, {late}).journal, QStringList{late});
    // Stamped in the launch's second, or not stamped: the launch time.
    EXPECT_EQ(CrashSummary::fromMarker(marker, {late, diagnosticsFiles::dateText(1700000000) + " x"}).date,
              marker.launched);
    EXPECT_EQ(CrashSummary::fromMarker(marker, {late, "\u2026"}).date, marker.launched);
}

TEST(BootTime, FromProcStat) {
    EXPECT_EQ(bootTimeFrom("cpu  1 2 3\nintr 5\nbtime 1700000000\nprocesses 9\n"), 1700000000.0);
    // A zero counts as no boot time, the same as a missing line or one that is not a number.
    EXPECT_EQ(bootTimeFrom("cpu 1\nbtime 0\n"), std::nullopt);
    EXPECT_EQ(bootTimeFrom("cpu 1\n"), std::nullopt);
    EXPECT_EQ(bootTimeFrom("btime x\n"), std::nullopt);
}

TEST(BootTime, NowMinusUptime) {
    QFile uptime("/proc/uptime");
    ASSERT_TRUE(uptime.open(QIODevice::ReadOnly));
    // The first number in the file is the uptime in seconds. The clock is read right after it,
    // since a delay between the two would add to the difference checked below.
    const double up = uptime.readAll().split(' ').value(0).toDouble();
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const auto boot = bootTime();
    ASSERT_TRUE(boot);
    // btime is cut to whole seconds.
    EXPECT_NEAR(*boot, now - up, 1.0);
}

}  // namespace
}  // namespace sonark
