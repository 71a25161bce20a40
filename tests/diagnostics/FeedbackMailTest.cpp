// The feedback mail's texts: which journal lines are chosen from the last
// MiB, the summary of the library, the subject, and the link that carries as
// many of the newest lines as fit.

#include "diagnostics/FeedbackMail.h"
#include "diagnostics/ReportMail.h"

#include "support/TempDir.h"

#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

namespace sonark {
namespace feedbackmailtest {

using namespace feedbackMail;

// The file is closed when f goes out of scope, which flushes the bytes before the code under test
// opens the same path. A failed open returns from this helper only, not from the calling test.
void writeJournal(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The event is the second word of a line; T stands in for the time. The area before the dot is not
// enough to decide: scan.result is chosen while scan.probe and scan.fetchRetry are not, and
// uploadGaveUp is chosen even under an area called "anything". A word without a dot, or a line
// with one word only, is never chosen in these cases.
TEST(FeedbackJournal, ChoiceByEvent) {
    const struct {
        const char* line;
        bool chosen;
    } cases[] = {
        {"T dropbox.listed folders=2", true},
        {"T dropbox.playRange bytes=4", false},
        {"T dropbox.readFailed code=5", true},
        {"T anything.uploadGaveUp tries=3", true},
        {"T scan.probe video=1", false},
        {"T scan.fetchRetry n=1", false},
        {"T scan.result videos=12", true},
        {"T   link.added", true},  // runs of spaces between words
        {"T player.open", false},
        {"T scan", false},
        {"lonely", false},
    };
    for (const auto& c : cases) EXPECT_EQ(choosesLine(c.line), c.chosen) << c.line;
}

TEST(FeedbackJournal, NewestChosenLinesScrubbedOldestFirst) {
    test::TempDir temp;
    const QString path = temp.file("journal.log");
    writeJournal(path, "2025-03-01T09:00:00Z scan.start root=/home/alice/Movies\n"
                       "2025-03-01T09:00:01Z scan.probe video=1\n"
                       "\n"
                       "2025-03-01T09:00:02Z scan.result videos=12 why=watcher\n"
                       "2025-03-01T09:00:03Z index.writeFailed code=5\n");
    // The limit of 60 is not reached, so what is missing was filtered out: the probe line and the
    // blank one. The root path is replaced by an ellipsis, while plain values such as why=watcher
    // stay.
    EXPECT_EQ(feedbackJournalLines(path, 60),
              (QStringList{"2025-03-01T09:00:00Z scan.start root=\u2026",
                           "2025-03-01T09:00:02Z scan.result videos=12 why=watcher",
                           "2025-03-01T09:00:03Z index.writeFailed code=5"}));
    // The limit counts from the end of the file, so a limit of 1 keeps the newest line.
    EXPECT_EQ(feedbackJournalLines(path, 1), QStringList{"2025-03-01T09:00:03Z index.writeFailed code=5"});
    EXPECT_TRUE(feedbackJournalLines(temp.file("none.log"), 60).isEmpty());
}

TEST(FeedbackJournal, OverOneMiBLosesTheCutFirstLine) {
    test::TempDir temp;
    const QString path = temp.file("journal.log");
    const QByteArray line = "2025-03-01T09:00:00Z scan.result videos=1\n";  // 42 bytes
    QByteArray bytes = "2025-03-01T08:00:00Z scan.start first=yes\n";
    while (bytes.size() < tailBytes + 20) bytes += line;
    // The tail starts inside a line: that line is dropped, so the count is
    // exactly the whole lines in the last MiB.
    writeJournal(path, bytes);
    // Both kinds of line are 42 bytes long. With a tail of 1,048,576 bytes the loop stops at
    // 24,967 lines, or 1,048,614 bytes, so the tail starts 38 bytes into the first line. Dropping
    // that remnant leaves 24,966 lines, which is also the whole-number quotient here. The limit
    // passed below is far higher, so it cuts nothing.
    const qsizetype whole = tailBytes / line.size();
    const QStringList got = feedbackJournalLines(path, 1'000'000);
    EXPECT_EQ(got.size(), whole);
    EXPECT_FALSE(got.first().contains("first"));
}

// The numbers mix 0, 1 and more, so that singular and plural forms both appear in the summary.
// Fields not set here keep their defaults, which the first expected list relies on.
feedbackMail::Facts someFacts() {
    feedbackMail::Facts f;
    f.tracks = 1234;
    f.releases = 1;
    f.videos = 20;
    f.indexed = 18;
    f.withMatch = 5;
    f.pending = 2;
    f.skipped = 0;
    f.yes = 3;
    f.toReview = 4;
    f.footageFolders = 2;
    f.trackFolders = 1;
    f.lanes = 4;
    return f;
}

TEST(FeedbackSummary, Lines) {
    feedbackMail::Facts f = someFacts();
    QStringList want{
        "1,234 tracks \u00b7 1 release \u00b7 20 videos: 18 read, 5 with a track, 2 waiting, 0 not read",
        "Answers: 3 yes, 4 to review",
        "Sources: 2 footage folders \u00b7 no Photos \u00b7 0 Dropbox folders \u00b7 1 track folder",
        "Dropbox not connected \u00b7 Photos not asked \u00b7 4 reading lanes",
        "No crash or hang reports on this computer",
    };
    EXPECT_EQ(feedbackSummary(f), want);

    // A Dropbox link only adds a part to the sources line, but a last-scan text adds a whole line
    // before the reports, moving that one from index 4 to 5. The size is asserted first because
    // the checks after it index into the list.
    f.photosSources = 1;
    f.links = 1;
    f.dropboxConnected = true;
    f.photos = feedbackMail::Facts::Photos::limited;
    f.lastScanLine = "Last scan today";
    f.reports = 1;
    const QStringList lines = feedbackSummary(f);
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[2], "Sources: 2 footage folders \u00b7 Photos library \u00b7 0 Dropbox folders \u00b7 1 track folder "
                        "\u00b7 1 Dropbox link");
    EXPECT_EQ(lines[3], "Dropbox connected \u00b7 Photos limited \u00b7 4 reading lanes");
    EXPECT_EQ(lines[4], "Last scan: Last scan today");
    EXPECT_EQ(lines[5], "1 crash or hang report on this computer (Help \u2192 Send a Report\u2026 sends them)");
}

// An empty code leaves out the separator too. The install code is the first six characters of the
// id in lower case, and it is empty when the second argument is true.
TEST(FeedbackSubject, WithAndWithoutCode) {
    EXPECT_EQ(feedbackSubject(""), "Sonark feedback");
    EXPECT_EQ(feedbackSubject("ab12cd"), "Sonark feedback \u00b7 ab12cd");
    EXPECT_EQ(installCode("AB12CD34-0000", false), "ab12cd");
    EXPECT_EQ(installCode("AB12CD34-0000", true), "");
}

TEST(FeedbackText, Parts) {
    // An empty install code is replaced by a sentence saying so, not by an empty field. The hint
    // stands between the summary and the journal.
    const QString text = feedbackText("FACTS", "", {"S1", "S2"}, {"L1"}, fileHint());
    EXPECT_EQ(text, "What happened:\n\n\n---\nFACTS\nNo install code: this build sends no anonymous numbers\nS1\nS2\n" +
                        fileHint() +
                        "\n\nThe last 1 lines of Sonark's journal about what it did (events and numbers, no file or "
                        "track names):\nL1\n");
    // With no journal lines and no hint, both parts vanish together with the journal's heading.
    EXPECT_EQ(feedbackText("FACTS", "ab12cd", {"S"}, {}), "What happened:\n\n\n---\nFACTS\nInstall code: ab12cd\nS\n");
}

TEST(FeedbackLink, CarriesTheNewestLinesThatFit) {
    const QStringList summary = feedbackSummary(someFacts());
    QStringList lines;
    // Every line gets its own second and video number, so a search in the decoded body can match
    // just one of them.
    for (int i = 0; i < 60; ++i)
        lines << QStringLiteral("2025-03-01T09:00:%1Z scan.result videos=%2 took=3.25 why=watcher").arg(i % 60, 2, 10, QChar(u'0')).arg(i);
    const std::optional<QString> link =
        feedbackLink("help@example.com", "FACTS", "ab12cd", summary, lines, fileHint());
    ASSERT_TRUE(link);
    // The limit applies to the finished link in its percent-encoded form, which is longer than the
    // readable text.
    EXPECT_LE(link->toUtf8().size(), reportMail::linkLimit);
    const QString body = QUrl::fromPercentEncoding(link->section("&body=", 1).toUtf8());
    EXPECT_TRUE(body.contains(lines.last())) << "the newest line goes first into the link";
    // The fifteen newest of 60 lines are indexes 45 to 59, so index 44 is the first that must be
    // missing.
    EXPECT_FALSE(body.contains(lines[44])) << "at most 15 lines";
    EXPECT_TRUE(body.contains(fileHint()));
    EXPECT_FALSE(body.contains("(shortened)"));

    // Few lines: all of them, no cut.
    const std::optional<QString> small = feedbackLink("help@example.com", "FACTS", "", summary, lines.mid(0, 3), {});
    ASSERT_TRUE(small);
    EXPECT_TRUE(QUrl::fromPercentEncoding(small->toUtf8()).contains("The last 3 lines"));
    // Spaces must be written as %20, since mail programs may show a plus sign literally. With an
    // empty code the subject ends right before the body parameter.
    EXPECT_TRUE(small->contains("subject=Sonark%20feedback&body="));
}

}  // namespace feedbackmailtest
}  // namespace sonark
