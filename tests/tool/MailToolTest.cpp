// The report and feedback mails from the tool, in separate processes: the
// printed link parses as a mailto URL of at most 2,000 bytes, the printed
// files exist, the reports are marked answered, and the send waits while the
// window holds the library.
#include "diagnostics/CrashConversion.h"
#include "diagnostics/CrashLedger.h"
#include "foundation/BuildIdentity.h"
#include "index/InstanceLock.h"

#include "ToolProcess.h"

#include <QFile>
#include <QUrl>

namespace sonark {
namespace mailtooltest {

// Runs the mail commands as processes and follows their results to three places: the printed
// lines, the files in the Diagnostics folder and the journal. For the report mail, leaveReports()
// first writes a crash report and a ledger to disk, where the tool's own process can find them.
// The feedback test starts without either. Both pass their output through checkedLink(), which
// tests the link and the printed files and hands the link back for closer checks.
class MailTool : public test::Tool {
protected:
    QString diagnostics() const { return data() + QStringLiteral("/Diagnostics"); }

    // One crash with its report in the crash folder and one run that ended
    // without quitting.
    void leaveReports() const {
        RawCrash raw;
        raw.pid = 4242;
        raw.signal = 11;
        raw.version = "0.1.0";
        raw.build = "57";
        // The path holds a user name on purpose: the send test looks for that name in the file
        // prepared for the mail.
        raw.executable = "/home/alice/.local/opt/Sonark/bin/sonark";
        QDir().mkpath(diagnostics() + "/Crashes");
        QFile report(diagnostics() + "/Crashes/Sonark-1.report");
        ASSERT_TRUE(report.open(QIODevice::WriteOnly));
        report.write(crashConversion::report(raw, BuildIdentity::bundleID()));
        report.close();

        CrashSummary crash;
        crash.id = "crash-1";
        crash.date = 1765000000;
        crash.version = "0.1.0";
        crash.build = "57";
        crash.os = "Linux";
        crash.reportFile = "Sonark-1.report";
        // The second entry starts as a copy and then gets its own id, kind and date, 10,000
        // seconds earlier. Its report file is removed, so the ledger has two reports but one file.
        CrashSummary exit = crash;
        exit.id = "exit-1";
        exit.kind = CrashSummary::Kind::unexpectedExit;
        exit.date = 1764990000;
        exit.reportFile.reset();
        CrashLedger ledger;
        ledger.reports = {crash, exit};
        ledger.save(diagnostics());
    }

    // Checks the printed link and files; the link.
    static QString checkedLink(const test::Outcome& outcome) {
        // Stays empty when no "mail: " line was printed, and an empty URL is not valid, so a
        // missing link fails the checks below.
        QString link;
        for (const QString& line : outcome.out.split(u'\n', Qt::SkipEmptyParts)) {
            if (line.startsWith("mail: ")) link = line.mid(6);
            if (line.startsWith("reveal: ")) { EXPECT_TRUE(QFile::exists(line.mid(8))) << line.toStdString(); }
        }
        // Strict mode rejects characters that should have been escaped, where the default mode
        // would quietly correct them.
        const QUrl url(link, QUrl::StrictMode);
        EXPECT_TRUE(url.isValid()) << link.toStdString();
        EXPECT_EQ(url.scheme(), "mailto");
        // Counted in UTF-8 bytes, because a character outside ASCII takes more than one.
        EXPECT_LE(link.toUtf8().size(), 2000);
        return link;
    }
};

TEST_F(MailTool, SendPrintsTheLinkAndFilesAndMarksTheReportsAnswered) {
    leaveReports();
    {
        // The block ends the lock's life. If it were still held, the second send would be refused
        // with 3 like the first.
        const InstanceLock::Outcome held = InstanceLock::acquire(data());
        ASSERT_TRUE(std::holds_alternative<InstanceLock::Acquired>(held));
        const test::Outcome refused = tool({"diagnostics", "send"});
        EXPECT_EQ(refused.code, 3);
        EXPECT_TRUE(refused.err.contains("window")) << refused.err.toStdString();
    }
    const test::Outcome sent = tool({"diagnostics", "send"});
    ASSERT_EQ(sent.code, 0) << sent.err.toStdString();
    EXPECT_TRUE(sent.out.contains("channel: mailto\n")) << sent.out.toStdString();
    const QString link = checkedLink(sent);
    EXPECT_TRUE(link.startsWith("mailto:") && link.contains("?subject=Sonark%20report&body="));
    EXPECT_TRUE(sent.out.contains("reveal: " + diagnostics() + "/Sonark report/Sonark-1.report\n"));
    // This is the copy made for the mail, in its own folder; the report written by leaveReports()
    // lies under Crashes.
    QFile copy(diagnostics() + "/Sonark report/Sonark-1.report");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_FALSE(copy.readAll().contains("alice"));
    // The tool ran in another process, so its changes can be seen only by loading the ledger from
    // disk again.
    const QList<CrashSummary> after = CrashLedger::load(diagnostics()).ledger.reports;
    ASSERT_EQ(after.size(), 2);
    for (const CrashSummary& s : after) EXPECT_TRUE(s.answered) << s.id.toStdString();
    // Two reports but one file: the run that ended without quitting is counted, though it has
    // nothing to attach.
    EXPECT_TRUE(journal().contains("diag.send channel=mailto files=1 from=help reports=2")) << journal().toStdString();
}

TEST_F(MailTool, FeedbackWritesTheFileAndPrintsTheLink) {
    const test::Outcome fed = tool({"feedback"});
    ASSERT_EQ(fed.code, 0) << fed.err.toStdString();
    const QString link = checkedLink(fed);
    EXPECT_TRUE(link.contains("?subject=Sonark%20feedback")) << link.toStdString();
    const QString file = diagnostics() + "/Sonark report/Sonark feedback.txt";
    EXPECT_TRUE(fed.out.contains("reveal: " + file + "\n")) << fed.out.toStdString();
    QFile text(file);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    // Two empty lines stand between the question and the rule, and the program's details begin
    // below it. Only the start is compared, so what follows the name is left open.
    EXPECT_TRUE(text.readAll().startsWith("What happened:\n\n\n---\nSonark "));
    EXPECT_TRUE(journal().contains("feedback.open channel=mailto from=tool journal=")) << journal().toStdString();
}

}  // namespace mailtooltest
}  // namespace sonark
