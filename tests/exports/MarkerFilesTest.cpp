/*
 * Checks the marker files as a user gets them: the CSV is parsed by Python's csv module, the
 * readme is compared as text, and write is run against a real folder with its files, numbers and
 * journal entry examined. The builders make sources by hand, without going through collect. A
 * source from here has a path and no reason for being missing, so it goes into the editor files,
 * while one from inDropbox has a reason and appears only in the CSV.
 */
#include "exports/MarkerExport.h"
#include "exports/MarkerTestValues.h"

#include "core/Failure.h"
#include "exports/LocalZone.h"
#include "support/JournalRecorder.h"
#include "support/QtPrint.h"
#include "support/TempDir.h"
#include "support/Utf8.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QProcess>
#include <gtest/gtest.h>

namespace sonark {
namespace {

using MarkerExport::FrameRate;
using MarkerExport::Marker;
using MarkerExport::Source;
using namespace markertest;

// utf-8-sig strips the byte order mark, which would otherwise stick to the first heading, and
// newline="" keeps the line breaks inside quoted fields as they are.
const char* const kReadCSV = R"py(
import csv, json, sys
with open(sys.argv[1], encoding="utf-8-sig", newline="") as f:
    print(json.dumps(list(csv.reader(f))))
)py";

// Needs python3 on the path. If it cannot be run, the checks here fail and the result is an empty
// array, which the caller's row count then catches.
QJsonArray readCSV(const QString& path) {
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(kReadCSV), path});
    EXPECT_TRUE(python.waitForFinished(60'000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

QStringList strings(const QJsonValue& row) {
    QStringList out;
    for (const QJsonValue& v : row.toArray()) out << v.toString();
    return out;
}

// The name is split at its first " - ", so "Mira - Low Tide" gives artist and track. The range is
// always 30 seconds long and is not cut to the length of a source.
Marker marker(const QString& name, double seconds) {
    Marker m;
    m.name = name;
    m.artist = name.section(QStringLiteral(" - "), 0, 0);
    m.track = name.section(QStringLiteral(" - "), 1);
    m.version = m.track;
    m.confidence = QStringLiteral("Likely");
    m.seconds = seconds;
    m.rangeStart = std::max(seconds - 5, 0.0);
    m.rangeLength = 30;
    return m;
}

Source here(const QString& name, FrameRate rate = {100, 2500}) {
    Source s;
    s.name = name;
    s.path = QStringLiteral("/footage/Gigs/") + name;
    s.place = s.path;
    s.duration = 100;
    s.rate = rate;
    return s;
}

Source inDropbox(const QString& name) {
    Source s;
    s.name = name;
    s.place = u8("Dropbox: /Gigs/") + name;
    s.duration = 100;
    s.missing = MarkerExport::missingDropbox();
    return s;
}

TEST(MarkerFiles, CsvReadsBackInPython) {
    test::TempDir dir;
    Source a = here(u8("a.mov"));
    // 900,000 frames at 25 fps are 36,000 seconds, so the file starts at 10:00:00:00. The marker
    // at 50 becomes 10:00:50:00 and its range 10:00:45:00 to 10:01:15:00.
    a.tcStart = 900000;
    Marker first = marker(u8("Mira - Low Tide"), 50);
    // A spreadsheet would take a leading "=" for a formula, so the CSV is expected to put an
    // apostrophe in front of it.
    first.notes = FindNotes{u8("=x"), {u8("Crowd"), u8("Stage")}};
    Marker again = marker(u8("Mira - Low Tide"), 75);
    again.alsoHeard = true;
    // A line break inside a note must survive within one quoted field and not start a new row.
    again.notes = FindNotes{u8("loud, then\r\nquiet"), {}};
    a.markers = {first, again};
    Source b = inDropbox(u8("b.mov"));
    // 3725 seconds is 1 hour, 2 minutes and 5 seconds, written 1:02:05.
    b.markers = {marker(u8("Ada - Glass"), 3725)};

    const QString path = dir.file(u8("markers.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // csv returns text without the byte order mark, so it is added here, as write does for the
    // real file.
    file.write(QByteArray("\xEF\xBB\xBF") + MarkerExport::csv({a, b}).toUtf8());
    file.close();

    const QJsonArray rows = readCSV(path);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(strings(rows[0]),
              (QStringList{u8("File"), u8("Path"), u8("Frame rate"), u8("Comes in at"), u8("Marker TC"), u8("In"),
                           u8("Out"), u8("Artist"), u8("Track"), u8("Version"), u8("Release"), u8("Confidence"),
                           u8("Heard again"), u8("Note"), u8("Tags"), u8("In the editor files")}));
    EXPECT_EQ(strings(rows[1]),
              (QStringList{u8("a.mov"), u8("/footage/Gigs/a.mov"), u8("25"), u8("0:50"), u8("10:00:50:00"),
                           u8("10:00:45:00"), u8("10:01:15:00"), u8("Mira"), u8("Low Tide"), u8("Low Tide"), u8(""),
                           u8("Likely"), u8("No"), u8("'=x"), u8("Crowd; Stage"), u8("Yes")}));
    EXPECT_EQ(strings(rows[2])[12], u8("Yes"));
    EXPECT_EQ(strings(rows[2])[13], u8("loud, then\r\nquiet"));
    // A video without a file here has no rate or timecodes, so those columns stay empty, and the
    // last one gives the reason.
    EXPECT_EQ(strings(rows[3]),
              (QStringList{u8("b.mov"), u8("Dropbox: /Gigs/b.mov"), u8(""), u8("1:02:05"), u8(""), u8(""), u8(""),
                           u8("Ada"), u8("Glass"), u8("Glass"), u8(""), u8("Likely"), u8("No"), u8(""), u8(""),
                           u8("No: Only in Dropbox: download it first")}));
    // Rows end with CR LF, the last one too.
    EXPECT_TRUE(MarkerExport::csv({}).endsWith(u8("In the editor files\r\n")));
}

TEST(MarkerFiles, ReadmeSaysWhatIsLeftOut) {
    const QLocale saved;
    // The counts in the first line are grouped by the default locale, so it is fixed here to get
    // "1,234" on any machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The export time is a little after six in the morning in UTC. A zone seven or more hours
    // behind would print the day before.
    LocalZone zone("UTC");
    const double day = 1718000000;  // 2024-06-10
    Source one = here(u8("a.mov"));
    one.markers = {marker(u8("Mira - Low Tide"), 10)};
    const QString single = MarkerExport::readme(kEvent, {one}, day);
    EXPECT_EQ(single,
              u8("Sonark markers: Sonark - Everything. 1 find in 1 video, exported 2024-06-10.\n"
                 "\n"
                 "Sonark - Everything.fcpxml: Final Cut Pro. File > Import > XML. Each video is a clip in the event "
                 "\"Sonark - Everything\", with a marker where the track comes in and a keyword over its 30 seconds.\n"
                 "Sonark - Everything.premiere.xml: Premiere Pro (File > Import) or DaVinci Resolve (File > Import > "
                 "Timeline). A sequence of the videos, each with its markers.\n"
                 "Sonark - Everything.edl: DaVinci Resolve markers. Import the XML first, then on that timeline: "
                 "Timeline > Import > Timeline Markers from EDL. The timeline must be 25 fps and start at 01:00:00:00, "
                 "as the XML's does.\n"
                 "Sonark - Everything.csv: Numbers or Excel. Every marker with its timecode in its own video.\n"
                 "\n"
                 "Times count from the start of each video file (its own timecode, when it has one), never from a "
                 "timeline.\n"));

    // Nothing on this computer: no editor lines of their own, both notes.
    Source far = inDropbox(u8("b.mov"));
    for (int i = 0; i < 1234; ++i) far.markers.append(marker(u8("Mira - Low Tide"), i));
    QList<Source> many;
    for (int i = 0; i < 1234; ++i) many << inDropbox(QString::number(i) + u8(".mov"));
    // All 1,234 finds are put on one video and the rest have none, so finds and videos are counted
    // separately even though the numbers match.
    many[0].markers = far.markers;
    const QStringList lines = MarkerExport::readme(kEvent, many, day).split(u'\n');
    EXPECT_TRUE(lines[0].contains(u8(". 1,234 finds in 1,234 videos, exported")));
    // Both kinds of file are made per rate of the videos on this computer. With none of those, the
    // readme must not mention them.
    EXPECT_FALSE(lines.join(u'\n').contains(u8(".premiere.xml")));
    EXPECT_FALSE(lines.join(u'\n').contains(u8(".edl")));
    ASSERT_EQ(lines.size(), 9);
    // Unlike the first line, this note writes the number without a separator.
    EXPECT_EQ(lines[6], u8("1234 videos weren't on this computer as a file when this was exported: in the CSV only, "
                           "marked, not in the editor files."));
    EXPECT_EQ(lines[7], u8("No video was on this computer as a file: the editor files are empty."));
    // Splitting after the final line break leaves one empty piece, which is the ninth line.
    EXPECT_EQ(lines[8], u8(""));
    QLocale::setDefault(saved);
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(MarkerFiles, WriteMakesANewFolderEachTime) {
    test::TempDir dir;
    test::JournalRecorder journal;
    Source a = here(u8("a.mov"));
    a.markers = {marker(u8("Mira - Low Tide"), 10), marker(u8("Mira - Low Tide"), 60)};
    // A repeat is a marker but no new find, so the totals below are 3 finds and 4 markers.
    a.markers[1].alsoHeard = true;
    // A second rate makes the Premiere and EDL files come in pairs, with the rate in their names.
    Source b = here(u8("b.mov"), FrameRate{1001, 30000});
    b.markers = {marker(u8("Ada - Glass"), 10)};
    Source c = inDropbox(u8("c.mov"));
    c.markers = {marker(u8("Ada - Glass"), 10)};
    const QList<Source> sources{a, b, c};

    const MarkerExport::Written written = MarkerExport::write(kEvent, sources, dir.path(), 1718000000);
    EXPECT_EQ(written.folder, dir.file(u8("Sonark - Everything - Markers")));
    const QString base = written.folder + u8("/Sonark - Everything");
    EXPECT_EQ(written.files,
              (QStringList{base + u8(".fcpxml"), base + u8(" 25 fps.premiere.xml"), base + u8(" 29.97 fps.premiere.xml"),
                           base + u8(" 25 fps.edl"), base + u8(" 29.97 fps.edl"), base + u8(".csv"),
                           written.folder + u8("/README.txt")}));
    EXPECT_EQ(written.finds, 3);
    EXPECT_EQ(written.videos, 3);
    EXPECT_EQ(written.left, 1);
    const QByteArray mark = readAll(written.folder + u8("/.sonark-export"));
    EXPECT_EQ(mark, QByteArray("Sonark exports. Folders with this file are never scanned as footage.\n"));
    // Pins the exact length, so any change to the text of the marker file is noticed here.
    EXPECT_EQ(mark.size(), 69);
    EXPECT_TRUE(readAll(base + u8(".csv")).startsWith("\xEF\xBB\xBF" "File,"));
    EXPECT_TRUE(readAll(base + u8(".fcpxml")).startsWith("<?xml"));
    // The seven listed files and the hidden .sonark-export, which written.files does not contain.
    EXPECT_EQ(QDir(written.folder).entryList(QDir::Files | QDir::Hidden).size(), 8);  // nothing written aside is left

    const auto lines = journal.named(u8("markers.export"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value(u8("finds")).toLongLong(), 3);
    EXPECT_EQ(lines[0].value(u8("markers")).toLongLong(), 4);
    // The journal's "files" counts the videos that are on this computer, 3 less the 1 left out,
    // and not the files written.
    EXPECT_EQ(lines[0].value(u8("files")).toLongLong(), 2);
    EXPECT_EQ(lines[0].value(u8("left")).toLongLong(), 1);
    EXPECT_EQ(lines[0].value(u8("rates")).toLongLong(), 2);
    EXPECT_EQ(lines[0].value(u8("formats")).toLongLong(), 4);

    const auto again = MarkerExport::write(kEvent, sources, dir.path(), 1718000000);
    EXPECT_EQ(again.folder, dir.file(u8("Sonark - Everything - Markers 2")));

    // A folder of that name made by someone else, even one never written
    // by an export, is left as it is: the export takes the next number.
    const QString strangers = dir.file(u8("Sonark - Everything - Markers 3"));
    ASSERT_TRUE(QDir().mkpath(strangers));
    {
        QFile theirs(strangers + u8("/notes.txt"));
        ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
        theirs.write("theirs");
    }
    const auto third = MarkerExport::write(kEvent, sources, dir.path(), 1718000000);
    // Number 2 is taken by the second export and 3 by the folder just made, so the first free
    // number is 4.
    EXPECT_EQ(third.folder, dir.file(u8("Sonark - Everything - Markers 4")));
    EXPECT_EQ(QDir(strangers).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u8("notes.txt")});
    EXPECT_EQ(readAll(strangers + u8("/notes.txt")), QByteArray("theirs"));

    // Nothing on this computer, and a name with nothing usable.
    const auto empty = MarkerExport::write(u8("///"), {c}, dir.path(), 1718000000);
    // With nothing usable in the name, the folder and the files each get their own fallback:
    // "Sonark - Markers" and "Sonark markers".
    EXPECT_EQ(empty.folder, dir.file(u8("Sonark - Markers")));
    EXPECT_EQ(empty.files, (QStringList{empty.folder + u8("/Sonark markers.fcpxml"),
                                        empty.folder + u8("/Sonark markers.csv"), empty.folder + u8("/README.txt")}));
    // This stays 4 although only the fcpxml and CSV formats were written, so it does not count the
    // formats that had content.
    EXPECT_EQ(journal.named(u8("markers.export")).back().value(u8("formats")).toLongLong(), 4);
}

TEST(MarkerFiles, AFailedWriteThrowsAndJournalsNothing) {
    test::TempDir dir;
    test::JournalRecorder journal;
    // A plain file stands where the target folder should be, so no export folder can be made
    // inside it.
    QFile plain(dir.file(u8("file")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_THROW(MarkerExport::write(kEvent, {here(u8("a.mov"))}, plain.fileName(), 0), Failure);
    // The target folder itself must already exist: write fails here instead of creating the
    // missing parents.
    EXPECT_THROW(MarkerExport::write(kEvent, {}, dir.file(u8("no/such")), 0), Failure);
    // The journal entry stands for a finished export, so neither failure may leave one.
    EXPECT_TRUE(journal.named(u8("markers.export")).empty());
}

}  // namespace
}  // namespace sonark
