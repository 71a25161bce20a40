// The test report's texts and its writer: how journal fields are typed, which
// journal lines become event lines and how their values read, the library and
// settings lines, the file's name, and the file written (private, atomic,
// replaced within one minute, a folder that cannot be made).

#include "diagnostics/TestReport.h"

#include "core/Failure.h"
#include "diagnostics/DiagnosticsFiles.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace sonark::testReport {
namespace testreporttest {

using usage::BridgedEvent;
using usage::Value;

// 2026-03-04T09:15:30Z
constexpr double kNow = 1772615730;

QString stampAt(double seconds) { return diagnosticsFiles::dateText(seconds); }

// A file that can't be opened gives an empty text instead of a failure here; the check on the text
// is then what fails.
QString readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Takes bytes, not text, so that a test can write a journal that is no valid UTF-8. ASSERT_TRUE
// leaves just this function: the calling test goes on, marked as failed.
void writeText(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

TEST(TestReportTexts, JournalFieldsAreTypedByTheFirstRuleThatFits) {
    struct Case {
        const char* text;
        QVariant expected;
    };
    // A text that fits a qint64 becomes one, other numbers become doubles, yes and no become
    // bools, and the rest stays text. So 4 and 4.0 differ in type, the first number past the
    // signed 64-bit range turns into a double, and neither a decimal comma nor a capital Yes is
    // understood.
    const Case cases[] = {
        {"4", qint64(4)},
        {"+4", qint64(4)},
        {"-17", qint64(-17)},
        {"9223372036854775807", qint64(9223372036854775807LL)},
        {"9223372036854775808", 9223372036854775808.0},  // past 64 bits: a real
        {"4.0", 4.0},
        {"2.5", 2.5},
        {"-0.25", -0.25},
        {"1e3", 1000.0},
        {".5", 0.5},
        {"yes", true},
        {"no", false},
        {"watcher", QStringLiteral("watcher")},
        {"1,5", QStringLiteral("1,5")},
        {"4s", QStringLiteral("4s")},
        {"+", QStringLiteral("+")},
        {"", QString()},
        {"Yes", QStringLiteral("Yes")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QVariant got = journalFieldValue(QString::fromUtf8(c.text));
        // The type is compared on its own because QVariant's == converts between number types:
        // qint64 4 and double 4.0 would pass as equal.
        EXPECT_EQ(got.typeId(), c.expected.typeId());
        EXPECT_EQ(got, c.expected);
    }
}

TEST(TestReportTexts, EventValuesReadAsTheUsageNumbersWouldSayThem) {
    struct Case {
        Value value;
        const char* expected;
    };
    // A decimal without a fraction drops its two places while it is below 1e9: 999999999 reads
    // bare, 1000000000 gets .00. A half is rounded away from zero, so -0.125, which a double holds
    // exactly, reads -0.13.
    const Case cases[] = {
        {Value::integer(4), "4"},
        {Value::integer(-3), "-3"},
        {Value::decimal(4), "4"},
        {Value::decimal(2.5), "2.50"},
        {Value::decimal(-0.125), "-0.13"},
        {Value::decimal(999'999'999), "999999999"},
        {Value::decimal(1e9), "1000000000.00"},
        {Value::yesNo(true), "yes"},
        {Value::yesNo(false), "no"},
        {Value::token("watcher"), "watcher"},
    };
    for (const Case& c : cases) EXPECT_EQ(eventValueText(c.value), QString::fromUtf8(c.expected)) << c.expected;

    const BridgedEvent event{"scan.finish", {{"seconds", Value::decimal(2.5)}, {"found", Value::integer(3)}, {"stopped", Value::yesNo(false)}}};
    EXPECT_EQ(eventLine("2026-03-04T09:00:00Z", event), "2026-03-04T09:00:00Z scan.finish found=3 seconds=2.50 stopped=no");
    EXPECT_EQ(eventLine("2026-03-04T09:00:00Z", BridgedEvent{"app.quit", {}}), "2026-03-04T09:00:00Z app.quit");
}

TEST(TestReportTexts, ALineIsRoutedAsTheLiveBridgeRoutesIt) {
    // Both carry state from call to call, so the order of the lines below matters: the tally must
    // be empty at the first scan.end, and a regroup line is judged by the one let through before
    // it.
    usage::Tally tally;
    usage::Paced paced;
    EXPECT_EQ(routeJournalLine("2026-03-04T09:00:00Z", tally, paced, kNow), std::nullopt) << "one word";
    EXPECT_EQ(routeJournalLine("", tally, paced, kNow), std::nullopt);
    EXPECT_EQ(routeJournalLine("2026-03-04T09:00:00Z tags.read file=Low_Tide.flac", tally, paced, kNow), std::nullopt)
        << "not routed";

    // Runs of spaces, words without "=", a real 4, a real 2.5 and a word.
    const std::optional<RoutedLine> scan =
        routeJournalLine("2026-03-04T09:00:00Z   scan.end  read=4 seconds=2.5 setupMs=4.0 stray found=yes", tally, paced, kNow);
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->stamp, "2026-03-04T09:00:00Z");
    ASSERT_EQ(scan->events.size(), 1);
    EXPECT_EQ(scan->events[0].name, "scan.finish");
    // The word stray has no = and is dropped. setupMs=4.0 stays a decimal here, not an integer,
    // although it reads 4 in the line made from it.
    EXPECT_EQ(scan->events[0].props,
              (usage::Props{{"read", Value::integer(4)}, {"seconds", Value::decimal(2.5)}, {"setupMs", Value::decimal(4)},
                            {"found", Value::yesNo(true)}}));
    EXPECT_EQ(eventLine(scan->stamp, scan->events[0]), "2026-03-04T09:00:00Z scan.finish found=yes read=4 seconds=2.50 setupMs=4");

    // Reads and failed files are summed into the tally until the scan ends,
    // and a stopped scan is a "scan.stop".
    EXPECT_EQ(routeJournalLine("2026-03-04T09:01:00Z dropbox.read bytes=3000000 kind=sliver", tally, paced, kNow), std::nullopt);
    EXPECT_EQ(routeJournalLine("2026-03-04T09:01:00Z scan.fileFailed why=notFormat permanent=yes", tally, paced, kNow), std::nullopt);
    const std::optional<RoutedLine> stop = routeJournalLine("2026-03-04T09:02:00Z scan.end stopped=yes", tally, paced, kNow);
    ASSERT_TRUE(stop);
    QStringList names;
    for (const BridgedEvent& e : stop->events) names << e.name;
    EXPECT_EQ(names, (QStringList{"scan.stop", "dropbox.read", "scan.fileFailed"}));
    EXPECT_EQ(stop->events[1].props.value("slivers"), Value::integer(1));
    EXPECT_EQ(stop->events[2].props.value("why"), Value::token("notFormat"));

    // The pace reads the line's own time; an unreadable one counts as now.
    EXPECT_TRUE(routeJournalLine("2026-03-04T09:03:00Z ui.regroup ms=500", tally, paced, kNow));
    EXPECT_FALSE(routeJournalLine("2026-03-04T09:03:30Z ui.regroup ms=500", tally, paced, kNow)) << "within the minute";
    // The word later is no date, so the line is timed at kNow, 09:15:30. That is twelve and a half
    // minutes after the regroup let through at 09:03:00, so it passes. The stamp itself is handed
    // on as it was written.
    const std::optional<RoutedLine> late = routeJournalLine("later ui.regroup ms=500", tally, paced, kNow);
    ASSERT_TRUE(late) << "an unreadable stamp counts as now, past the minute";
    EXPECT_EQ(late->stamp, "later");
}

TEST(TestReportTexts, EventsKeepTheLastFourteenDaysAndTheNewestSixHundred) {
    // The border belongs to the window: a line exactly that old stays, one a second older goes.
    const QString exactly = stampAt(kNow - window) + " catalog.import added=2";
    const QString older = stampAt(kNow - window - 1) + " catalog.import added=1";
    // Besides the line that is too old, five are left out: the empty one, the one without a date,
    // the bare stamp, the event without a route and the stamp with a fraction of a second. An
    // unreadable stamp doesn't count as now here, as it does in routeJournalLine. Spaces before a
    // stamp do no harm.
    const QString journal = older + "\n" + exactly + "\n\n" + "not-a-date scan.end read=1\n" + "2026-03-04T09:00:00Z\n" +
                            "2026-03-04T09:00:00Z tags.read\n" + "2026-03-04T09:00:00.500Z scan.end read=9\n" +
                            "2026-03-04T09:05:00Z scan.end read=2 seconds=2.5\n" + "  2026-03-04T09:06:00Z  scan.end  read=3\n";
    EXPECT_EQ(testReportEvents(journal, kNow),
              (QStringList{exactly.section(' ', 0, 0) + " track.import added=2",
                           "2026-03-04T09:05:00Z scan.finish read=2 seconds=2.50", "2026-03-04T09:06:00Z scan.finish read=3"}));
    EXPECT_TRUE(testReportEvents({}, kNow).isEmpty());

    QString many;
    // 700 lines one second apart, all inside the window, each carrying its index. The cap of 600
    // drops the oldest 100, so the first one left is added=100.
    for (int i = 0; i < 700; ++i) many += stampAt(kNow - 700 + i) + " catalog.import added=" + QString::number(i) + "\n";
    const QStringList lines = testReportEvents(many, kNow);
    ASSERT_EQ(lines.size(), 600);
    EXPECT_TRUE(lines.first().endsWith(" track.import added=100")) << lines.first().toStdString();
    EXPECT_TRUE(lines.last().endsWith(" track.import added=699"));
    const QString text = withEvents(composeTestReport({}), lines);
    EXPECT_TRUE(text.contains("\nEVENTS, LAST 14 DAYS (600)\n" + lines.first() + "\n"));
    EXPECT_TRUE(text.endsWith(lines.last() + "\n"));
}

TEST(TestReportTexts, TheReportRoutesWithATallyAndAPaceOfItsOwn) {
    // Ten years ahead lies more than a minute past what other tests are likely to have given the
    // shared pace. A refusal at far + 5 then points to the report having used that pace at far.
    const double far = kNow + 10 * 365 * 86400.0;
    // Empties what earlier tests in the same process may have left in the shared tally, or the
    // check below could fail because of their reads.
    usage::sharedTally().takeReads();
    const QString journal = stampAt(far) + " dropbox.read bytes=5000000 kind=whole\n" + stampAt(far) + " ui.regroup ms=900\n" +
                            stampAt(far + 1) + " scan.end read=1\n";
    const QStringList lines = testReportEvents(journal, far + 2);
    EXPECT_EQ(lines, (QStringList{stampAt(far) + " ui.slow ms=900", stampAt(far + 1) + " scan.finish read=1",
                                  stampAt(far + 1) + " dropbox.read count=1 failed=0 readMB=5 slivers=0"}));
    EXPECT_TRUE(usage::sharedTally().takeReads().isEmpty()) << "the live bridge's tally was fed";
    EXPECT_TRUE(usage::sharedPaced().allow(far + 5)) << "the live bridge's pace was used";

    // Each report starts from nothing: the second run says the same.
    EXPECT_EQ(testReportEvents(journal, far + 2), lines);
}

TEST(TestReportTexts, LibraryAndSettingsLinesKeepNumbersYesNoAndTokensInKeyOrder) {
    // Integers of several widths, bools and a short word pass; a path, a file name and a list are
    // dropped together with their keys. A double keeps two places here even when it is whole, as
    // in scanLanes=4.00, unlike in an event line, where it would read 4.
    const QVariantMap props{
        {"videos", qint64(12)},
        {"lanes", 4},
        {"scanLanes", 4.0},
        {"ratio", 2.5},
        {"dropbox", false},
        {"autoScanNewFiles", true},
        {"photos", QStringLiteral("limited")},
        {"folder", QStringLiteral("/home/ana/Masters")},
        {"title", QStringLiteral("Low Tide.flac")},
        {"list", QVariantList{1, 2}},
        {"count", quint64(7)},
    };
    EXPECT_EQ(testReportLines(props), (QStringList{"autoScanNewFiles=yes", "count=7", "dropbox=no", "lanes=4",
                                                   "photos=limited", "ratio=2.50", "scanLanes=4.00", "videos=12"}));
    EXPECT_EQ(testReportValue("scanLanes", props), "scanLanes=4.00");
    EXPECT_EQ(testReportValue("lanes", props), "lanes=4");
    EXPECT_EQ(testReportValue("folder", props), std::nullopt);
    EXPECT_EQ(testReportValue("missing", props), std::nullopt);
    EXPECT_TRUE(testReportLines({}).isEmpty());
}

TEST(TestReportTexts, TheFileNameIsTheLocalMinuteInLatinDigits) {
    // Keeps the default locale, which is global to the process, to put it back at the end. The
    // checks between are EXPECTs, which don't return early; a failing ASSERT there would leave the
    // Arabic locale to the tests that follow.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    EXPECT_EQ(testReportFileName(kNow, QTimeZone::utc()), "Sonark test report 2026-03-04 0915.txt");
    EXPECT_EQ(testReportFileName(kNow, QTimeZone(3600 * 5 + 1800)), "Sonark test report 2026-03-04 1445.txt");
    // kNow stands at second 30, so 29 more reach second 59 and stay in the minute.
    EXPECT_EQ(testReportFileName(kNow + 29, QTimeZone::utc()), testReportFileName(kNow, QTimeZone::utc()))
        << "the same minute, the same file";
    QLocale::setDefault(before);
}

TEST(TestReportTexts, TheTextSaysWhatItHoldsInItsOrder) {
    Contents c;
    c.made = kNow;
    c.address = "help@example.com";
    c.factsLine = "Sonark 0.1.0 (57) \u00b7 Debian GNU/Linux 12 \u00b7 PC";
    c.library = {{"tracks", 8}, {"dropbox", false}};
    const QString text = composeTestReport(c);
    // Empty settings and a missing install code are said in words instead of being left blank. The
    // library was given as tracks, then dropbox, and comes out sorted by key.
    EXPECT_EQ(text,
              "Sonark test report\n"
              "Made 2026-03-04T09:15:30Z on this computer. Nothing was sent: attach this file to an email to help@example.com.\n"
              "It holds only counts, timings, yes/no and short codes, the same as Sonark's anonymous numbers: no track, "
              "file, folder or Dropbox name, no path, no video or audio. Recognition runs on this computer. Sonark never "
              "uploads your videos or your music.\n\n"
              "Sonark 0.1.0 (57) \u00b7 Debian GNU/Linux 12 \u00b7 PC\n"
              "Install code: none (this build sends no numbers)\n"
              "Anonymous numbers switched off\n\n"
              "LIBRARY\ndropbox=no\ntracks=8\n\n"
              "SETTINGS\nall at their defaults\n\n"
              "EVENTS, LAST 14 DAYS (0)\n\n");
    EXPECT_EQ(withEvents(text, {}), text) << "no events: the header counts 0 and an empty line follows";

    c.installCode = "3f2a9c";
    c.numbersOn = true;
    c.settings = {{"scanLanes", qint64(4)}};
    // composeTestReport ends its text with a count of 0 and an empty line. withEvents turns the 0
    // into the real number and puts the event lines where the empty line was, so it builds on that
    // exact ending.
    const QString open = withEvents(composeTestReport(c), {"2026-03-04T09:00:00Z app.quit"});
    EXPECT_TRUE(open.contains("\nInstall code: 3f2a9c\nAnonymous numbers switched on\n\n"));
    EXPECT_TRUE(open.contains("\nSETTINGS\nscanLanes=4\n\n"));
    EXPECT_TRUE(open.endsWith("\nEVENTS, LAST 14 DAYS (1)\n2026-03-04T09:00:00Z app.quit\n"));

    EXPECT_EQ(testReportHelp(),
              "Writes the anonymous numbers of the last 14 days to a file and shows it in the file manager: counts, "
              "timings and yes/no, never a name or a path. Nothing is sent: attach it to an email if you are testing "
              "Sonark for us.");
    // Compares addresses: both functions must return a reference to the same string, so the two
    // texts can't drift apart.
    EXPECT_EQ(&testReportHelp(), &testReportBlurb());
}

// GoogleTest builds this object anew for each test, so the temporary folder, the journal's path
// and the count of flushes start fresh. A test sets up the journal and writing first and then
// calls write, which composes the text and hands it to writeTestReport.
class TestReportWriting : public ::testing::Test {
protected:
    TestReportWriting() {
        writing.journalPath = temp.file("journal.log");
        writing.flushJournal = [this] { ++flushes; };
        writing.now = kNow;
    }
    // Two levels deep, and the fixture makes neither: writeTestReport has to create both.
    QString folder() const { return temp.file("data/Diagnostics"); }
    Written write(const QString& text, const QString& name = "r.txt") {
        return writeTestReport(composeTestReport(contents(text)), folder(), name, writing);
    }
    static Contents contents(const QString& facts) {
        Contents c;
        c.made = kNow;
        c.factsLine = facts;
        return c;
    }

    test::TempDir temp;
    Writing writing;
    int flushes = 0;
};

TEST_F(TestReportWriting, WritesAPrivateFileInAPrivateFolderWithTheJournalsEvents) {
    writeText(writing.journalPath, (stampAt(kNow - 60) + " catalog.import added=3 folder=Masters\n" + stampAt(kNow - 30) +
                                    " scan.end read=5 seconds=12.25\n")
                                       .toUtf8());
    const Written written = write("facts");
    EXPECT_EQ(flushes, 1) << "the journal's queued lines first";
    EXPECT_EQ(written.path, folder() + "/r.txt");
    const QString text = readAll(written.path);
    EXPECT_TRUE(text.endsWith("EVENTS, LAST 14 DAYS (2)\n" + stampAt(kNow - 60) + " track.import added=3\n" +
                              stampAt(kNow - 30) + " scan.finish read=5 seconds=12.25\n"))
        << text.toStdString();
    int nonEmpty = 0;
    for (const QString& line : text.split('\n'))
        if (!line.isEmpty()) ++nonEmpty;
    EXPECT_EQ(written.lines, nonEmpty);
    // The mask covers the bits of owner, user, group and others, so the equality also says that
    // group and others have none. Qt reports the owner's rights a second time as the User flags,
    // since the test runs as the owner.
    EXPECT_EQ(QFileInfo(written.path).permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                   QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_EQ(QFileInfo(folder()).permissions() & 0x0077, 0) << "no one but the owner into Diagnostics";
    // Hidden files are listed as well, or a leftover whose name starts with a dot would be missed.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"r.txt"}) << "no temporary file left";
}

TEST_F(TestReportWriting, ASecondReportOfTheSameMinuteReplacesTheFirst) {
    const QString name = testReportFileName(kNow, QTimeZone::utc());
    write("first", name);
    writing.now = kNow + 20;
    write("second", name);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    const QString text = readAll(folder() + "/" + name);
    EXPECT_TRUE(text.contains("\nsecond\n"));
    EXPECT_FALSE(text.contains("\nfirst\n"));
}

TEST_F(TestReportWriting, AnUnreadableJournalGivesNoEvents) {
    // The round without a journal has to come first, since the other one puts a folder at its
    // path. In both, the report is still written, with a count of 0.
    for (const bool asFolder : {false, true}) {
        SCOPED_TRACE(asFolder ? "a folder in the journal's place" : "no journal");
        if (asFolder) QDir().mkpath(writing.journalPath);
        const QString text = readAll(write("facts").path);
        EXPECT_TRUE(text.endsWith("\n\nEVENTS, LAST 14 DAYS (0)\n\n")) << text.toStdString();
    }
}

TEST_F(TestReportWriting, BytesThatAreNoUtf8SpoilOnlyTheirOwnLine) {
    // The journal was cut back in the middle of a character.
    writeText(writing.journalPath, "\x9c\xa9" + (stampAt(kNow - 9) + " catalog.import added=1\n").toUtf8() +
                                       (stampAt(kNow - 5) + " catalog.import added=2\n").toUtf8());
    const QString text = readAll(write("facts").path);
    // The two stray bytes stand right before the first stamp, which then reads as no date, so
    // added=1 is lost. The line break ends the damage.
    EXPECT_TRUE(text.endsWith("EVENTS, LAST 14 DAYS (1)\n" + stampAt(kNow - 5) + " track.import added=2\n")) << text.toStdString();
}

TEST_F(TestReportWriting, AFolderThatCannotBeMadeThrowsAndWritesNothing) {
    QDir().mkpath(temp.file("data"));
    writeText(folder(), "not a folder");
    try {
        write("facts");
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(QString::fromStdString(failure.userText()),
                  "The folder \u201cDiagnostics\u201d couldn\u2019t be made: a file of that name is in its place.");
    }
    EXPECT_EQ(readAll(folder()), "not a folder");
    EXPECT_EQ(QDir(temp.file("data")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"Diagnostics"});
}

TEST_F(TestReportWriting, EachFailedStepIsToldInItsOwnWordsAndLeavesNothing) {
    struct Case {
        const char* what;
        std::function<void(test::TempDir&)> arrange;
        const char* prefix;
        const char* code;
    };
    // The first case stops the making of the folder. In the second the folder is there, but a
    // folder named r.txt holds the file's place, so the saving fails. The codes folder and write
    // tell a caller which step it was.
    const Case cases[] = {
        {"a file where the folder's parent goes",
         [](test::TempDir& t) { writeText(t.file("data"), "not a folder"); },
         "The folder \u201cDiagnostics\u201d couldn\u2019t be made: ", "folder"},
        {"a folder where the file goes",
         [](test::TempDir& t) { QDir().mkpath(t.file("data/Diagnostics/r.txt")); },
         "The file \u201cr.txt\u201d couldn\u2019t be saved: ", "write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir place;
        writing.journalPath = place.file("journal.log");
        c.arrange(place);
        // Taken after arrange, so the obstacle counts as part of what was there.
        const QStringList before = QDir(place.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        try {
            writeTestReport(composeTestReport(contents("facts")), place.file("data/Diagnostics"), "r.txt", writing);
            // ADD_FAILURE notes the failure and goes on, so the remaining cases still run; FAIL
            // would return from the test.
            ADD_FAILURE() << "no failure";
        } catch (const Failure& failure) {
            const QString text = QString::fromStdString(failure.userText());
            EXPECT_TRUE(text.startsWith(c.prefix)) << text.toStdString();
            // The system's reason follows, then a full stop.
            EXPECT_GT(text.size(), QString(c.prefix).size() + 1) << text.toStdString();
            EXPECT_TRUE(text.endsWith(u'.')) << text.toStdString();
            EXPECT_EQ(failure.code(), c.code);
        }
        EXPECT_EQ(QDir(place.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
        // The listing above sees just the top level. In the first case there is no such folder to
        // look into; in the second, r.txt is itself a folder and QDir::Files leaves it out, so the
        // list must be empty.
        if (QFileInfo(place.file("data/Diagnostics")).isDir()) {
            EXPECT_EQ(QDir(place.file("data/Diagnostics")).entryList(QDir::Files | QDir::Hidden), QStringList{})
                << "no temporary file left";
        }
    }
}

}  // namespace testreporttest
}  // namespace sonark::testReport
