// The diagnostics command on a ledger and marker written by the test: the
// listing reads without changing a byte; delete waits for the library's lock.
#include "diagnostics/CrashLedger.h"
#include "diagnostics/RunMarker.h"
#include "index/InstanceLock.h"

#include "ToolProcess.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace sonark {
namespace diagnosticstooltest {

// Saves a crash ledger and a run marker with fixed contents, then checks what the diagnostics
// command prints, deletes and leaves alone. Both tests start from the same two reports and marker
// in the Diagnostics folder of the test's data. The listing test compares the files' bytes from
// before and after the runs. The delete test first holds the library's lock in its own process,
// then lets go and repeats the command.
CrashSummary ledgerRecord(const char* id, double date, CrashSummary::Kind kind, bool answered) {
    CrashSummary s;
    s.id = QString::fromLatin1(id);
    s.kind = kind;
    s.date = date;
    s.version = QStringLiteral("1.4");
    s.build = QStringLiteral("812");
    s.os = QStringLiteral("Linux");
    s.pid = 4242;
    s.launched = date - 600;
    // Only a crash gets a reason and a frame; for an unexpected exit both stay empty, and the
    // plain listing prints a dash for each.
    if (kind == CrashSummary::Kind::crash) {
        s.reason = QStringLiteral("SIGSEGV · SEGV_MAPERR");
        s.ownFrame = QStringLiteral("Sonark+0x4010");
    }
    s.answered = answered;
    return s;
}

class DiagnosticsTool : public test::Tool {
protected:
    QString diagnostics() const { return data() + QStringLiteral("/Diagnostics"); }
    // Two reports written out of order, and the marker of a run.
    void leaveReports() const {
        CrashLedger ledger;
        // The older report comes first here, so a listing that merely kept the ledger's order
        // would fail the newest-first checks.
        ledger.reports = {ledgerRecord("exit-1", 1764990000, CrashSummary::Kind::unexpectedExit, true),
                          ledgerRecord("ips-2", 1765000000, CrashSummary::Kind::crash, false)};
        ledger.save(diagnostics());
        // The pid differs from the 4242 of the reports, so the "running" line can only match if it
        // is taken from the marker.
        RunMarker{777, 1765000100, QStringLiteral("1.5"), QStringLiteral("900"), QStringLiteral("Linux")}.save(
            diagnostics());
    }
    QByteArray bytesOf(const QString& name) const { return test::fileBytes(diagnostics() + u'/' + name); }
};


TEST_F(DiagnosticsTool, ListsNewestFirstAndChangesNothing) {
    leaveReports();
    // Both files are read before the first command, or a change made by that command would go
    // unnoticed.
    const QByteArray ledger = bytesOf("reports.json");
    const QByteArray marker = bytesOf("running.json");

    const test::Outcome plain = tool({"diagnostics"});
    ASSERT_EQ(plain.code, 0) << plain.err.toStdString();
    // The times follow from the saved seconds: 1764990000 is 03:00:00Z, the crash 10,000 seconds
    // later is 05:46:40Z, and the marker 100 seconds after that is 05:48:20Z.
    EXPECT_EQ(plain.out, "2025-12-06T05:46:40Z crash 1.4 (812) SIGSEGV · SEGV_MAPERR Sonark+0x4010 open\n"
                         "2025-12-06T03:00:00Z unexpectedExit 1.4 (812) - - answered\n"
                         "running: pid 777 since 2025-12-06T05:48:20Z\n");

    const test::Outcome json = tool({"diagnostics", "--json"});
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    const QStringList lines = json.out.split(u'\n', Qt::SkipEmptyParts);
    // Two lines, not three: the JSON form lists the reports and leaves out the running marker.
    ASSERT_EQ(lines.size(), 2);
    QStringList ids;
    for (const QString& line : lines) {
        // Each line must stand as a JSON object of its own that reads back into a report.
        const std::optional<CrashSummary> s = CrashSummary::fromJson(QJsonDocument::fromJson(line.toUtf8()).object());
        ASSERT_TRUE(s) << line.toStdString();
        ids << s->id;
    }
    EXPECT_EQ(ids, (QStringList{"ips-2", "exit-1"}));

    EXPECT_EQ(bytesOf("reports.json"), ledger);
    EXPECT_EQ(bytesOf("running.json"), marker);
    // Nothing made beside them either.
    EXPECT_EQ(QDir(diagnostics()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"reports.json", "running.json"}));

    // Nothing there: nothing printed, no folder made.
    test::TempDir empty;
    const test::Outcome none = tool({"diagnostics"}, empty.file("data"));
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_FALSE(QFileInfo::exists(empty.file("data/Diagnostics")));
}

TEST_F(DiagnosticsTool, DeleteWaitsForTheWindowToLetGo) {
    leaveReports();
    {
        // The window holds the library.
        const InstanceLock::Outcome held = InstanceLock::acquire(data());
        // The lock lasts as long as held does, so the refused run has to stay inside this block.
        // Without this check, a failed acquire would show up only as a puzzling exit code below.
        ASSERT_TRUE(std::holds_alternative<InstanceLock::Acquired>(held));
        const test::Outcome refused = tool({"diagnostics", "delete"});
        EXPECT_EQ(refused.code, 3);
        EXPECT_TRUE(refused.err.contains("window")) << refused.err.toStdString();
        // Read from the file itself: a refused delete must leave both reports in the ledger.
        EXPECT_EQ(CrashLedger::load(diagnostics()).ledger.reports.size(), 2);
    }
    // The same command now succeeds, because the end of the block destroyed held and released the
    // lock.
    const test::Outcome deleted = tool({"diagnostics", "delete"});
    ASSERT_EQ(deleted.code, 0) << deleted.err.toStdString();
    EXPECT_EQ(deleted.out, "deleted 2 reports\n");
    EXPECT_TRUE(journal().contains("diag.deleted reports=2"));
    const test::Outcome after = tool({"diagnostics", "--json"});
    EXPECT_EQ(after.out, "");

    // An unknown word ends with 1 and the usage text, apart from the 3 that means the library is
    // held.
    const test::Outcome wrong = tool({"diagnostics", "remove"});
    EXPECT_EQ(wrong.code, 1);
    EXPECT_TRUE(wrong.err.startsWith("usage: sonark-tool diagnostics"));
}

}  // namespace diagnosticstooltest
}  // namespace sonark
