// The report mail's texts and files: the mailto link and its 2,000-byte cut,
// the facts line, the summary, the file manager hint, the bodies, and the
// shareable copies written to an emptied report folder.

#include "CrashRecords.h"

#include "diagnostics/CrashConversion.h"
#include "diagnostics/ReportMail.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

namespace sonark {
namespace reportmailtest {

using namespace reportMail;

// Checks the mail texts from the smallest part up: link encoding and cutting first, then the
// single phrases, then the bodies built from them, and last the files on disk and the choice
// between a full and a shortened link. Expected bodies are put together with attachedPhrase and
// finderHint, whose own wording is pinned in separate tests. The tests that touch the disk share a
// fixture with a temporary folder.
const QString address = QStringLiteral("help@example.com");
// What mailtoURL puts before the body for this address and subject. It is plain ASCII, so its size
// in characters is also its size in bytes, which the limit tests rely on.
const QString head = QStringLiteral("mailto:help@example.com?subject=Sonark%20report&body=");
// A line feed and "(shortened)" as they look once encoded, 18 bytes that have to fit within the
// limit too.
const QString shortenedNote = QStringLiteral("%0A%28shortened%29");

// Characters outside ASCII are encoded byte by byte from their UTF-8 form, so the accented e gives
// two escapes and the arrow three. A bare & or # in the body would end it early for whoever parses
// the link.
TEST(MailtoURL, EncodesEverythingButTheUnreservedSet) {
    const struct {
        QString body;
        QString encoded;
    } cases[] = {
        {"a b", "a%20b"},
        {"line\nnext", "line%0Anext"},
        {"caf\u00e9 \u2192", "caf%C3%A9%20%E2%86%92"},
        {"-._~AZaz09", "-._~AZaz09"},
        {"&=?#%+/", "%26%3D%3F%23%25%2B%2F"},
    };
    for (const auto& c : cases) EXPECT_EQ(mailtoURL(address, subject, c.body), head + c.encoded) << c.body.toStdString();
}

TEST(MailtoURL, ExactlyTheLimitIsKeptOneOverIsCutToWholeLines) {
    // The bytes left for the encoded body. The letter x is not escaped, so one character uses up
    // exactly one byte.
    const int room = linkLimit - int(head.size());
    const QString fits = QString(room, u'x');
    EXPECT_EQ(mailtoURL(address, subject, fits, linkLimit), head + fits);

    // Two lines that together overflow by one byte: the second line goes.
    const QString first = QStringLiteral("first-line");
    // The line feed between the two lines takes three bytes as %0A, hence the 3; the 1 is the byte
    // too many. Encoded, the body is 10 + 3 + (room - 12) = room + 1 bytes.
    const QString second = QString(room - int(first.size()) - 3 + 1, u'y');
    const std::optional<QString> cut = mailtoURL(address, subject, first + u'\n' + second, linkLimit);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->toStdString(), (head + first + shortenedNote).toStdString());
    // Strict parsing rejects a broken escape, such as one cut off after its percent sign.
    EXPECT_TRUE(QUrl(*cut, QUrl::StrictMode).isValid());
}

TEST(MailtoURL, CutNeverSplitsACharacterAndStaysWithinTheLimit) {
    // "e" with a combining accent is one character of three bytes, seven
    // encoded; without any line feed the kept text is whole characters only.
    QString body;
    // 400 pairs of seven bytes encode to 2,800, so the cut has to fall somewhere inside the run.
    for (int i = 0; i < 400; ++i) body += QStringLiteral("e\u0301");
    const std::optional<QString> cut = mailtoURL(address, subject, body, linkLimit);
    ASSERT_TRUE(cut);
    EXPECT_LE(cut->toUtf8().size(), linkLimit);
    // Takes off the known start and the note at the end, leaving the encoded body alone. A cut
    // between the e and its accent would still be a valid link, but would leave a remainder of 1
    // when divided by 7.
    const QString kept = cut->mid(head.size(), cut->size() - head.size() - shortenedNote.size());
    EXPECT_EQ(kept.size() % 7, 0) << "whole e + U+0301 pairs";
    EXPECT_TRUE(cut->endsWith(shortenedNote));
}

TEST(ReportTexts, FactsAndAttachedPhrase) {
    EXPECT_EQ(factsLine("0.1.0", "57", "Debian GNU/Linux 12 (6.1.0-18-amd64)", "PC"),
              "Sonark 0.1.0 (57) \u00b7 Debian GNU/Linux 12 (6.1.0-18-amd64) \u00b7 PC");
    EXPECT_EQ(attachedPhrase(1),
              "1 crash report for Sonark, with your user name, the computer's IDs and file names taken out");
    EXPECT_TRUE(attachedPhrase(2).startsWith("2 crash reports for Sonark"));
}

// "it" or "them" follows the number of things to drag, with the full report counting as one: the
// report alone is "it", the report and one copy are "them". With nothing to drag there is no hint
// at all, not an empty one.
TEST(ReportTexts, FinderHintTable) {
    const QString tail1 = attachedPhrase(1), tail3 = attachedPhrase(3);
    const struct {
        int copied;
        bool full;
        std::optional<QString> want;
    } cases[] = {
        {0, true, "In the file manager: the full report. Drag it into this email."},
        {1, true, "In the file manager: the full report and " + tail1 + ". Drag them into this email."},
        {0, false, std::nullopt},
        {1, false, "In the file manager: " + tail1 + ". Drag it into this email."},
        {3, false, "In the file manager: " + tail3 + ". Drag them into this email."},
    };
    for (const auto& c : cases) EXPECT_EQ(finderHint(c.copied, c.full), c.want) << c.copied << c.full;
}

TEST(ReportTexts, SummaryHeaders) {
    const QString facts = QStringLiteral("FACTS");
    EXPECT_EQ(summaryText({}, 0, facts, QTimeZone::utc()),
              "FACTS\nNo crash or hang reports on this computer in the last 30 days.\n");
    QList<CrashSummary> fourteen;
    // Each record is a second older than the one before, so id 0 is the newest and has to come
    // first among the ten chosen.
    for (int i = 0; i < 14; ++i) fourteen << test::crashRecord(QString::number(i), test::someDate - i);
    const QList<CrashSummary> chosen = chooseReports(fourteen);
    ASSERT_EQ(chosen.size(), 10);
    EXPECT_EQ(chosen.first().id, "0");
    // The second argument is the number of reports found, not the number listed. 10 listed of 14
    // gives "10 newest of 14 reports"; where the two are equal, as in the last check, the header
    // gives just the one count.
    const QString ten = summaryText(chosen, 14, facts, QTimeZone::utc());
    EXPECT_TRUE(ten.startsWith("FACTS\n10 newest of 14 reports from the last 30 days\n\nCrash \u00b7")) << ten.toStdString();
    EXPECT_EQ(ten.count(QStringLiteral("Crash \u00b7")), 10);
    EXPECT_TRUE(ten.endsWith("\n"));
    EXPECT_TRUE(summaryText(chosen.mid(0, 1), 1, facts, QTimeZone::utc())
                    .startsWith("FACTS\n1 report from the last 30 days\n\n"));
}

TEST(ReportTexts, Bodies) {
    // The composer body says what is attached, while the mailto body points to the file manager
    // instead. With no copies both leave their line out, and the two texts are the same.
    EXPECT_EQ(composerBody("S\n", 0), "What happened:\n\n\n---\nS\n");
    EXPECT_EQ(composerBody("S\n", 2), "What happened:\n\n\n---\nAttached: " + attachedPhrase(2) + ".\nS\n");
    EXPECT_EQ(mailtoBody("S\n", 0), "What happened:\n\n\n---\nS\n");
    EXPECT_EQ(mailtoBody("S\n", 1), "What happened:\n\n\n---\n" + *finderHint(1, false) + "\nS\n");
    EXPECT_EQ(shortBody("S\n", 0, true), "What happened:\n\n\n---\n" + *finderHint(0, true) + "\nS\n");
}

// Members are initialised in the order they are declared, so temp has to stay above the two paths
// made from it.
class ReportFilesFixture : public ::testing::Test {
protected:
    const QString bundle = QStringLiteral("org.example.sonark");
    test::TempDir temp;
    QString crashes = temp.file("Crashes");
    QString reportFolder = temp.file("Sonark report");

    // Gives a record that names a report file and, unless write is false, puts a real converted
    // report there. The report is made with the fixture's bundle, because copies are given only
    // for reports of that bundle, and its executable path contains a user name that a copy must
    // not show.
    CrashSummary withFile(const QString& id, const QString& file, bool write = true) {
        CrashSummary s = test::crashRecord(id, test::someDate);
        s.reportFile = file;
        if (write) {
            RawCrash raw;
            raw.pid = 7;
            raw.signal = 11;
            raw.executable = "/home/alice/Sonark/bin/sonark";
            QDir().mkpath(crashes);
            QFile f(crashes + u'/' + file);
            // The ASSERT macros return without a value, so they cannot be used in a method that
            // returns a record.
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(crashConversion::report(raw, bundle));
        }
        return s;
    }
};

TEST_F(ReportFilesFixture, AtMostFiveCopiesInAnEmptiedFolder) {
    QDir().mkpath(reportFolder);
    // A full report left from an earlier run, which must be gone once the new copies are written.
    QFile old(reportFolder + "/Sonark report.txt");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    QList<CrashSummary> chosen;
    // Three of the ten chosen give no copy: two name files that were not written, and one has no
    // report file. They stand first to show that they do not use up any of the five places, which
    // go to Sonark-0 to Sonark-4.
    chosen << withFile("gone", "missing.report", false);
    chosen << test::crashRecord("exit", test::someDate, std::nullopt, std::nullopt, CrashSummary::Kind::unexpectedExit);
    chosen << withFile("escape", "../outside.report", false);
    for (int i = 0; i < 7; ++i) chosen << withFile(QString::number(i), QStringLiteral("Sonark-%1.report").arg(i));
    const QStringList written = copyReportFiles(chosen, crashes, reportFolder, bundle);
    ASSERT_EQ(written.size(), 5);
    EXPECT_EQ(written.first(), reportFolder + "/Sonark-0.report");
    EXPECT_EQ(QDir(reportFolder).entryList(QDir::Files).size(), 5) << "the old full report is gone";
    QFile copy(written.first());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_FALSE(copy.readAll().contains("alice"));
}

TEST_F(ReportFilesFixture, ALinkInPlaceOfTheFolderGoesAsALink) {
    const QString elsewhere = temp.file("elsewhere");
    QDir().mkpath(elsewhere);
    QFile keep(elsewhere + "/keep.txt");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    // The report folder's path is now a link to a folder with a file in it. Emptying the folder
    // through the link would delete keep.txt; the link itself has to go, and a real folder takes
    // its place.
    ASSERT_TRUE(QFile::link(elsewhere, reportFolder));
    const QStringList written = copyReportFiles({withFile("1", "Sonark-1.report")}, crashes, reportFolder, bundle);
    EXPECT_EQ(written.size(), 1);
    EXPECT_TRUE(QFile::exists(elsewhere + "/keep.txt"));
    EXPECT_FALSE(QFileInfo(reportFolder).isSymLink());
}

TEST_F(ReportFilesFixture, MailtoRoadShortAndLong) {
    const QStringList copied{reportFolder + "/Sonark-1.report"};
    // A small summary fits in the link whole, so no full report is written and only the copies are
    // shown.
    const MailtoRoad shortRoad = mailtoRoad("FACTS\nsmall\n", copied, address, reportFolder);
    EXPECT_EQ(shortRoad.channel, channelMailto);
    EXPECT_EQ(shortRoad.shown, copied);
    EXPECT_FALSE(shortRoad.fullReportWritten);
    ASSERT_TRUE(shortRoad.link);
    EXPECT_TRUE(shortRoad.link->contains(percentEncoded(*finderHint(1, false))));

    QString summary = "FACTS\n";
    // Each line grows by 14 to 16 bytes or so when its spaces, plus sign and line feed are
    // escaped. The 80 lines come to about 2,850 bytes, too many for one link.
    for (int i = 0; i < 80; ++i) summary += QStringLiteral("  %1  Sonark +0x%2\n").arg(i).arg(i * 4096, 0, 16);
    const MailtoRoad longRoad = mailtoRoad(summary, copied, address, reportFolder);
    EXPECT_EQ(longRoad.channel, channelShort);
    EXPECT_TRUE(longRoad.fullReportWritten);
    // The full report comes before the copies in the list of files to show.
    EXPECT_EQ(longRoad.shown, (QStringList{reportFolder + "/Sonark report.txt", copied.first()}));
    ASSERT_TRUE(longRoad.link);
    EXPECT_LE(longRoad.link->toUtf8().size(), linkLimit);
    // Even on the short road the summary is part of the body and may be cut, so the file read
    // below has to hold all of it.
    EXPECT_TRUE(longRoad.link->endsWith(shortenedNote));
    QFile full(reportFolder + "/Sonark report.txt");
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(full.readAll()), summary);
}

}  // namespace reportmailtest
}  // namespace sonark
