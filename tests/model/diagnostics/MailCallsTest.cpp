// The report and feedback mails on a recording hand-off: which road each
// takes (the composer with attachments, a whole link, a shortened link beside
// the full report), what is shown, journaled, answered and written, and the
// mended end when no mail program starts.

#include "model/diagnostics/MailCalls.h"

#include "diagnostics/CrashConversion.h"
#include "diagnostics/ReportMail.h"
#include "model/ModelTestKit.h"
#include "platform/DesktopHandoff.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

namespace sonark {
namespace mailcallstest {

using MailCalls::MailHost;
using MailCalls::MailOutcome;

// Stores each reveal, composed mail and link before it answers, so a test can also see an attempt
// that was refused. The switches below choose the answers. As they stand, the composer takes no
// attachments and links open, so a test that changes nothing takes the road of the link.
class MailHandoff final : public DesktopHandoff {
public:
    struct Composed {
        QString to, subject, body;
        QStringList files;
    };
    void reveal(const QStringList& paths) override { reveals << paths; }
    bool openPath(const QString&) override { return false; }
    bool openWebAddress(const QUrl&) override { return false; }
    bool mailTakesAttachments() override { return takes; }
    bool composeMail(const QString& to, const QString& subject, const QString& body, const QStringList& files) override {
        // Kept even if composeStarts is false, so a recorded mail does not mean that one was
        // opened.
        composed.push_back({to, subject, body, files});
        return composeStarts;
    }
    bool openMailto(const QString& url) override {
        links << url;
        return mailtoStarts;
    }

    bool takes = false;
    bool composeStarts = true;
    bool mailtoStarts = true;
    QList<QStringList> reveals;
    std::vector<Composed> composed;
    QStringList links;
};

const QString bundleForMail = QStringLiteral("org.example.sonark");

QString bodyOf(const QString& link) {
    // Takes everything after the first "&body=" and decodes it, so "a%0Ab" becomes two lines. A
    // link without that separator gives an empty text.
    return QUrl::fromPercentEncoding(link.section(QStringLiteral("&body="), 1).toUtf8());
}

class MailFixture : public ::testing::Test {
protected:
    MailFixture() {
        // Shared with the fixture, so a switch changed by a test holds for the next send through
        // this host.
        host.desktop = desktop;
        host.diagnosticsFolder = temp.file("Diagnostics");
        host.journalPath = temp.file("journal.log");
        host.bundleID = bundleForMail;
        host.address = "help@example.com";
        host.facts = [] { return QStringLiteral("Sonark 0.1.0 (57) \u00b7 Debian GNU/Linux 12 \u00b7 PC"); };
        // A fixed zone keeps the dates in the mails the same on any computer.
        host.zone = QTimeZone::utc();
        host.journal = [this](const QString& event, const QVariantMap& fields) { journaled.emplace_back(event, fields); };
        host.usage = [this](const QString& name, const QVariantMap& props) { usage.emplace_back(name, props); };
        host.notice = [this](Notice n) { notices << n; };
    }

    // A crash record with its report in the crash folder.
    CrashSummary crash(int i, bool withFile = true) {
        CrashSummary s;
        s.id = QStringLiteral("c%1").arg(i);
        // Each higher number is a minute older, so c0 is the newest and the highest numbers are
        // the first to be left out.
        s.date = 1740821412 - i * 60;
        s.version = "0.1.0";
        s.build = "57";
        s.os = "Debian GNU/Linux 12";
        s.reason = "SIGSEGV";
        // A run that ended without a report: it returns before a file name is set or a file
        // written, so there is nothing to attach.
        if (!withFile) {
            s.kind = CrashSummary::Kind::unexpectedExit;
            return s;
        }
        s.reportFile = QStringLiteral("Sonark-%1.report").arg(i);
        RawCrash raw;
        raw.pid = 100 + i;
        raw.signal = 11;
        raw.executable = "/home/alice/Sonark/bin/sonark";
        QDir().mkpath(host.crashFolder());
        QFile f(host.crashFolder() + u'/' + *s.reportFile);
        // EXPECT rather than ASSERT, because an ASSERT can only be used in a function that returns
        // void.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Written by the real conversion, so the crash folder holds a report in the form the
        // program itself makes.
        f.write(crashConversion::report(raw, bundleForMail));
        return s;
    }
    QList<CrashSummary> crashes(int n) {
        QList<CrashSummary> list;
        for (int i = 0; i < n; ++i) list << crash(i);
        return list;
    }
    QVariantMap lastJournal(const QString& event) const {
        // Searches from the end for the latest line of that name. Without one it gives an empty
        // map, which then fails the comparison in the test.
        for (auto it = journaled.rbegin(); it != journaled.rend(); ++it)
            if (it->first == event) return it->second;
        return {};
    }
    void writeJournal(int chosen) {
        QFile f(host.journalPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each round writes a line that feedback should pick and a probe line that it should leave
        // out, so 70 rounds make 140 lines. The minutes start again after 59: round 69 is stamped
        // 09:09, earlier than round 59. Which line counts as newest must therefore follow from its
        // place in the file, not from its time.
        for (int i = 0; i < chosen; ++i) {
            f.write(QStringLiteral("2025-03-01T09:%1:00Z scan.result videos=%2 why=watcher\n")
                        .arg(i % 60, 2, 10, QChar(u'0'))
                        .arg(i)
                        .toUtf8());
            f.write("2025-03-01T09:00:00Z scan.probe video=1\n");
        }
    }

    test::TempDir temp;
    std::shared_ptr<MailHandoff> desktop = std::make_shared<MailHandoff>();
    MailHost host;
    std::vector<std::pair<QString, QVariantMap>> journaled;
    std::vector<std::pair<QString, QVariantMap>> usage;
    QList<Notice> notices;
};

TEST_F(MailFixture, NoReportsSendsTheFactsAndAnswersNothing) {
    // An empty list is still sent, since the user may want to describe something that left no
    // report. Nothing is answered and no folder is shown, as there are no files.
    const MailOutcome out = MailCalls::sendReportsNow(host, {}, "help");
    EXPECT_EQ(out.channel, "mailto");
    EXPECT_TRUE(out.answered.isEmpty());
    ASSERT_EQ(desktop->links.size(), 1);
    const QString body = bodyOf(desktop->links.first());
    EXPECT_TRUE(body.startsWith("What happened:\n\n\n---\nSonark 0.1.0 (57)")) << body.toStdString();
    EXPECT_TRUE(body.contains("No crash or hang reports on this computer in the last 30 days."));
    EXPECT_EQ(lastJournal("diag.send"), (QVariantMap{{"from", "help"}, {"reports", 0}, {"files", 0}, {"channel", "mailto"}}));
    EXPECT_TRUE(desktop->reveals.isEmpty());
}

TEST_F(MailFixture, FourteenReportsSendTheTenNewestAndFiveFiles) {
    // Of c0 to c13 the mail covers the ten newest, c0 to c9, and copies files for five of them.
    // c10 is the first one left out and must not count as answered, or the user would not be asked
    // about it again.
    const MailOutcome out = MailCalls::sendReportsNow(host, crashes(14), "help");
    EXPECT_EQ(out.reports, 10);
    EXPECT_EQ(out.files, 5);
    EXPECT_EQ(out.answered.size(), 10);
    EXPECT_FALSE(out.answered.contains("c10"));
    EXPECT_EQ(QDir(host.reportFolder()).entryList({"*.report"}, QDir::Files).size(), 5);
    QFile full(host.reportFolder() + "/Sonark report.txt");
    ASSERT_TRUE(full.open(QIODevice::ReadOnly)) << out.channel.toStdString();
    EXPECT_TRUE(full.readAll().contains("10 newest of 14 reports from the last 30 days"));
    EXPECT_EQ(out.channel, "mailtoShort");
    ASSERT_FALSE(desktop->reveals.isEmpty());
    EXPECT_EQ(desktop->reveals.first().first(), host.reportFolder() + "/Sonark report.txt");
    // The full text comes first, followed by the five report files: 1 + 5 = 6.
    EXPECT_EQ(desktop->reveals.first().size(), 6);
    ASSERT_EQ(desktop->links.size(), 1);
    // Measured in bytes of the finished link, after percent encoding, which makes a line break or
    // a bracket three bytes long.
    EXPECT_LE(desktop->links.first().toUtf8().size(), reportMail::linkLimit);
    // The encoded form of a line break followed by "(shortened)", which tells the reader that the
    // mail is cut and the full text is in the file.
    EXPECT_TRUE(desktop->links.first().endsWith("%0A%28shortened%29"));
    EXPECT_EQ(lastJournal("diag.send").value("channel").toString(), "mailtoShort");
}

TEST_F(MailFixture, ComposerTakesTheFilesAndNothingIsShown) {
    desktop->takes = true;
    const MailOutcome out = MailCalls::sendReportsNow(host, crashes(2), "banner");
    EXPECT_EQ(out.channel, "mail");
    ASSERT_EQ(desktop->composed.size(), 1u);
    const MailHandoff::Composed& mail = desktop->composed.front();
    EXPECT_EQ(mail.to, "help@example.com");
    EXPECT_EQ(mail.subject, "Sonark report");
    EXPECT_EQ(mail.files.size(), 2);
    EXPECT_TRUE(mail.body.contains("Attached: " + reportMail::attachedPhrase(2) + ".\n"));
    // The composer already has the files, so there is no need to show a folder to drag them from,
    // and no link is opened beside it.
    EXPECT_TRUE(desktop->reveals.isEmpty());
    EXPECT_TRUE(desktop->links.isEmpty());
    EXPECT_EQ(out.answered, (QSet<QString>{"c0", "c1"}));

    // A run that ended without quitting has no file: no "Attached:" line.
    desktop->composed.clear();
    const MailOutcome exit = MailCalls::sendReportsNow(host, {crash(0, false)}, "help");
    EXPECT_EQ(exit.files, 0);
    ASSERT_EQ(desktop->composed.size(), 1u);
    EXPECT_FALSE(desktop->composed.front().body.contains("Attached:"));
    EXPECT_TRUE(desktop->composed.front().files.isEmpty());
}

TEST_F(MailFixture, ComposerThatDoesNotStartFallsBackToTheLink) {
    desktop->takes = true;
    // The composer says it takes attachments and then fails to start, so the choice of road cannot
    // rest on the first answer alone. The channel reported is the one that worked in the end.
    desktop->composeStarts = false;
    const MailOutcome out = MailCalls::sendReportsNow(host, crashes(1), "help");
    EXPECT_EQ(out.channel, "mailto");
    EXPECT_EQ(desktop->links.size(), 1);
}

TEST_F(MailFixture, ShortLinkShowsTheFilesAndSaysItOrThem) {
    const MailOutcome one = MailCalls::sendReportsNow(host, {crash(0)}, "help");
    EXPECT_EQ(one.channel, "mailto");
    // Shows the copy in the report folder, not the original in the crash folder. The link holds
    // the whole text here, so no text file is shown beside the report.
    EXPECT_EQ(desktop->reveals, (QList<QStringList>{{host.reportFolder() + "/Sonark-0.report"}}));
    EXPECT_TRUE(bodyOf(desktop->links.last()).contains("Drag it into this email."));

    // The links add up over both sends, which is why the last one is read. Two files turn "it"
    // into "them".
    const MailOutcome two = MailCalls::sendReportsNow(host, {crash(3), crash(4)}, "help");
    EXPECT_EQ(two.channel, "mailto");
    EXPECT_TRUE(bodyOf(desktop->links.last()).contains("Drag them into this email."));
    // The second send starts from an emptied folder.
    EXPECT_FALSE(QFile::exists(host.reportFolder() + "/Sonark-0.report"));
    EXPECT_TRUE(QFile::exists(host.reportFolder() + "/Sonark-3.report"));
}

TEST_F(MailFixture, NoMailProgramKeepsTheReportsPendingAndSaysWhereTheReportIs) {
    // With the composer off and the link refused, no road is left. The reports must not count as
    // answered, because nothing was sent.
    desktop->mailtoStarts = false;
    const MailOutcome out = MailCalls::sendReportsNow(host, crashes(2), "help");
    EXPECT_EQ(out.channel, "none");
    EXPECT_TRUE(out.answered.isEmpty());
    EXPECT_EQ(lastJournal("diag.send").value("channel").toString(), "none");
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().isProblem);
    EXPECT_TRUE(notices.first().text.contains(host.reportFolder()));
    EXPECT_TRUE(notices.first().text.contains("help@example.com"));
    // Two reports would fit in a link, but as no mail opened, the full text is written so that the
    // user can send it by hand to the address in the notice.
    EXPECT_TRUE(QFile::exists(host.reportFolder() + "/Sonark report.txt"));
}

TEST_F(MailFixture, SendOffTheMainThreadMarksTheChosenAnswered) {
    test::application();
    // The owner and the two results are used by the task's callbacks, so they have to live until
    // it has finished; the waits below make sure of that.
    QObject owner;
    QSet<QString> marked;
    std::optional<MailOutcome> outcome;
    const TaskHandle task = MailCalls::sendReports(
        &owner, host, crashes(3), "help", [&](const QSet<QString>& ids) { marked = ids; },
        [&](MailOutcome o) { outcome = std::move(o); });
    ASSERT_TRUE(test::waitUntil([&] { return task.isFinished(); }));
    // Read right after the task has finished, so the callbacks must have run by then.
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->channel, "mailto");
    EXPECT_EQ(marked, (QSet<QString>{"c0", "c1", "c2"}));

    desktop->mailtoStarts = false;
    // Emptied first, or the ids of the first send would still be there and hide whether the failed
    // one marked anything.
    marked.clear();
    const TaskHandle failing = MailCalls::sendReports(&owner, host, crashes(1), "help",
                                                      [&](const QSet<QString>& ids) { marked = ids; });
    ASSERT_TRUE(test::waitUntil([&] { return failing.isFinished(); }));
    EXPECT_TRUE(marked.isEmpty());
    // Only the failed send leaves a notice; the first one succeeded without any.
    EXPECT_EQ(notices.size(), 1);
}

// Only the number of reports matters to the tests, as it decides what the feedback text says about
// crash and hang reports.
feedbackMail::Facts feedbackFactsForTest(qint64 reports) {
    feedbackMail::Facts f;
    f.tracks = 12;
    f.lanes = 4;
    f.reports = reports;
    return f;
}

TEST_F(MailFixture, FeedbackWithManyLinesWritesSixtyAndLinksFifteenAtMost) {
    // Ten more lines than the 60 that are kept, so the limit is reached; with the probe lines
    // between them, it must be the picked lines that are counted.
    writeJournal(70);
    const MailOutcome out = MailCalls::openFeedbackNow(host, feedbackFactsForTest(1), "", "help");
    EXPECT_EQ(out.channel, "mailto");
    EXPECT_EQ(out.journalLines, 60);
    const QString file = host.reportFolder() + "/Sonark feedback.txt";
    EXPECT_EQ(desktop->reveals, (QList<QStringList>{{file}}));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("The last 60 lines of Sonark's journal"));
    EXPECT_TRUE(text.contains("1 crash or hang report on this computer (Help \u2192 Send a Report\u2026 sends them)"));
    EXPECT_TRUE(text.contains("No install code: this build sends no anonymous numbers"));
    EXPECT_FALSE(text.contains("scan.probe"));

    ASSERT_EQ(desktop->links.size(), 1);
    const QString link = desktop->links.first();
    // The link has to stay within the limit as well as within 15 lines, so the check on the lines
    // below allows fewer.
    EXPECT_LE(link.toUtf8().size(), reportMail::linkLimit);
    EXPECT_TRUE(link.contains("subject=Sonark%20feedback&body="));
    const QString body = bodyOf(link);
    EXPECT_LE(body.count("scan.result"), 15);
    // The space after the number makes the match exact. When lines are dropped from the link, the
    // oldest go first and this one stays.
    EXPECT_TRUE(body.contains("videos=69 ")) << "the newest line";
    // The link cannot hold all 60 lines, so the body points to the file that does.
    EXPECT_TRUE(body.contains(feedbackMail::fileHint()));
    EXPECT_EQ(lastJournal("feedback.open"), (QVariantMap{{"channel", "mailto"}, {"from", "help"}, {"journal", 60}}));
    ASSERT_EQ(usage.size(), 1u);
    // The usage event has the same channel and origin as the journal line, but not the number of
    // journal lines.
    EXPECT_EQ(usage.front().second, (QVariantMap{{"channel", "mailto"}, {"from", "help"}}));
}

TEST_F(MailFixture, FeedbackWithFewLinesHasNoHintButStillAFile) {
    writeJournal(10);
    const MailOutcome out = MailCalls::openFeedbackNow(host, feedbackFactsForTest(0), "ab12cd", "settings");
    EXPECT_EQ(out.journalLines, 10);
    // The file is shown even though the body already holds all 10 lines; only the hint is left
    // out, since the file would add no further journal lines.
    EXPECT_EQ(desktop->reveals.size(), 1);
    const QString body = bodyOf(desktop->links.first());
    EXPECT_FALSE(body.contains("In the file manager"));
    EXPECT_EQ(body.count("scan.result"), 10);
    // The code follows a middle dot, which is two bytes in UTF-8 and so appears as %C2%B7 between
    // two encoded spaces.
    EXPECT_TRUE(desktop->links.first().contains("subject=Sonark%20feedback%20%C2%B7%20ab12cd&body="));
}

TEST_F(MailFixture, FeedbackWithoutJournalAndThroughTheComposer) {
    desktop->takes = true;
    const MailOutcome out = MailCalls::openFeedbackNow(host, feedbackFactsForTest(0), "", "help");
    EXPECT_EQ(out.channel, "mail");
    // No journal file was written in this test, so the count is 0, nothing is attached and the
    // body does not mention a journal at all.
    EXPECT_EQ(lastJournal("feedback.open").value("journal").toInt(), 0);
    ASSERT_EQ(desktop->composed.size(), 1u);
    EXPECT_TRUE(desktop->composed.front().files.isEmpty());
    EXPECT_EQ(desktop->composed.front().subject, "Sonark feedback");
    EXPECT_FALSE(desktop->composed.front().body.contains("journal"));
    EXPECT_TRUE(desktop->reveals.isEmpty());

    // The same host, now with neither road open. The single notice counted below comes from this
    // call, as the mail above opened without one.
    desktop->takes = false;
    desktop->mailtoStarts = false;
    EXPECT_EQ(MailCalls::openFeedbackNow(host, feedbackFactsForTest(0), "", "help").channel, "none");
    EXPECT_EQ(notices.size(), 1);
}

}  // namespace mailcallstest
}  // namespace sonark
