/*
 * Checks the CSV report from single cells up to the file on disk. The small builders make finds,
 * songs and releases in memory; a test gathers them in the inputs and compares the text made from
 * them, so no footage is needed. Releases are looked up by track ID, notes by video and track ID
 * together. Where a time becomes a local date, the time zone is set first. The write tests also
 * watch the journal, which may name a report only once it is written.
 */
#include "exports/CSVReport.h"

#include "exports/LocalZone.h"
#include "support/JournalRecorder.h"
#include "support/LibraryFixture.h"
#include "support/QtPrint.h"
#include "support/TempDir.h"
#include "support/Utf8.h"

#include <QDateTime>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

using namespace sonark;

namespace {

// The 22 columns in order. Tests pick cells by their place counted from 0: 11 is where the track
// comes in, 12 the track position, 15 the tempo, 16 the note, 18 the file, 20 the windows, 21 the
// copies. A column added or moved shifts these numbers.
const QString kHeaderLine = QStringLiteral(
    "Release,Cat. no.,Artist,Track,Typed,Version,Original artist,Answer,Confidence,Night,Filmed,Comes in at,"
    "Track position,Also heard at,Clip length,Tempo,Note,Tags,File,Path,Windows,Copies\r\n");

Clip find(const QString& video, const QString& track) {
    Clip c;
    c.videoID = video;
    c.trackID = track;
    c.windows = 3;
    c.sourceID = QStringLiteral("s1");
    c.sourcePath = QStringLiteral("/footage/Gigs");
    c.relPath = video + QStringLiteral(".mov");
    c.fileName = c.relPath;
    return c;
}

SongGroup song(const QString& artist, const QString& title, QList<Clip> clips) {
    SongGroup s;
    s.id = artist.toLower() + u'|' + title.toLower();
    s.artist = artist;
    s.title = title;
    s.clips = ClipSlice(clips);
    return s;
}

ReleaseGroup release(const QString& id, const QString& name, std::optional<QString> catNo) {
    ReleaseGroup r;
    r.id = id;
    r.name = name;
    r.catNo = std::move(catNo);
    return r;
}

// The cells of a line that has no quoted field.
QStringList cells(const QString& line) { return line.split(u','); }

// Splitting on CR LF keeps a quoted note with a bare line feed in one piece. The report must have
// a header and end in CR LF, since the first and last pieces are dropped unseen.
QStringList rowLines(const QString& report) {
    QStringList lines = report.split(QStringLiteral("\r\n"));
    lines.removeFirst();  // the header
    lines.removeLast();   // after the last CR LF
    return lines;
}

// A comma, semicolon, quote or line break, or a space at either end, makes a field quoted, with
// inner quotes doubled. A leading =, +, -, @ or tab also gets an apostrophe in front, because a
// spreadsheet could take the field for a formula. Further in, these signs do no harm: mid-dash=ok
// stays bare.
TEST(CSVReport, EscapeTable) {
    const struct {
        QString field;
        QString written;
    } cases[] = {
        {u8("Low Tide 2"), u8("Low Tide 2")},
        {u8(""), u8("")},
        {u8("a,b"), u8("\"a,b\"")},
        {u8("Intro; Part 2"), u8("\"Intro; Part 2\"")},
        {u8("say \"hi\""), u8("\"say \"\"hi\"\"\"")},
        {u8("two\nlines"), u8("\"two\nlines\"")},
        {u8("cr\rhere"), u8("\"cr\rhere\"")},
        {u8(" lead"), u8("\" lead\"")},
        {u8("trail "), u8("\"trail \"")},
        {u8("=1+1"), u8("\"'=1+1\"")},
        {u8("-3"), u8("\"'-3\"")},
        {u8("+3"), u8("\"'+3\"")},
        {u8("@x"), u8("\"'@x\"")},
        {u8("\tx"), u8("\"'\tx\"")},
        {u8("=HYPERLINK(\"a\")"), u8("\"'=HYPERLINK(\"\"a\"\")\"")},
        {u8("mid-dash=ok"), u8("mid-dash=ok")},
    };
    for (const auto& c : cases) EXPECT_EQ(CSVReport::escape(c.field), c.written) << c.field.toStdString();
    for (const QString& header : CSVReport::headers()) EXPECT_EQ(CSVReport::escape(header), header);
    EXPECT_EQ(CSVReport::headers().size(), 22);
}

// In A/B: C? the slash, colon and question mark go and no double or trailing space is left. A
// scope with nothing usable in it becomes Untitled, like an empty one. Without an include choice,
// that part is dropped together with its dash.
TEST(CSVReport, FileNameTable) {
    LocalZone zone("Europe/Berlin");
    const double may3 = QDateTime(QDate(2024, 5, 3), QTime(12, 0)).toSecsSinceEpoch();
    const struct {
        QString scope;
        std::optional<CSVReport::Include> include;
        QString name;
    } cases[] = {
        {u8("Live 2024"), CSVReport::Include::found, u8("Sonark - Live 2024 - Found - 2024-05-03.csv")},
        {u8("Live 2024"), std::nullopt, u8("Sonark - Live 2024 - 2024-05-03.csv")},
        {u8(""), CSVReport::Include::yesOnly, u8("Sonark - Untitled - Yes only - 2024-05-03.csv")},
        {u8("A/B: C?"), CSVReport::Include::all, u8("Sonark - A B C - All answers - 2024-05-03.csv")},
        {u8(" ..?.. "), std::nullopt, u8("Sonark - Untitled - 2024-05-03.csv")},
    };
    for (const auto& c : cases) EXPECT_EQ(CSVReport::fileName(c.scope, c.include, may3), c.name);
}

TEST(CSVReport, IncludeChoices) {
    EXPECT_EQ(CSVReport::filter(CSVReport::Include::yesOnly).answer, ClipFilter::Answer::confirmed);
    EXPECT_EQ(CSVReport::filter(CSVReport::Include::found).answer, ClipFilter::Answer::notRejected);
    EXPECT_EQ(CSVReport::filter(CSVReport::Include::all).answer, ClipFilter::Answer::all);
    EXPECT_EQ(CSVReport::filter(CSVReport::Include::all).search, QString());
    for (CSVReport::Include include : CSVReport::allIncludes())
        EXPECT_EQ(CSVReport::includeFromLabel(CSVReport::label(include)), include);
    // File names say Found, but the choice's label is worded differently, so this is not read
    // back.
    EXPECT_EQ(CSVReport::includeFromLabel(u8("Found")), std::nullopt);
}

// The night is the source's name plus the first folder of the relative path: cam1 is left out, and
// a file directly in the source gives the name alone. The place joins both paths with one slash
// even if they bring their own, but keeps a double slash further in. For Photos both texts name
// the library, and a shared link shows just the last part of its source path.
TEST(CSVReport, NightAndPlaceTable) {
    const QHash<QString, QString> names{{u8("s1"), u8("Gigs")}};
    const struct {
        SourceRow::Kind kind;
        QString sourceID;
        QString sourcePath;
        QString relPath;
        QString night;
        QString place;
    } cases[] = {
        {SourceRow::Kind::videoFolder, u8("s1"), u8("/footage/Gigs"), u8("2024-05-03 Club/cam1/IMG_0012.mov"),
         u8("Gigs / 2024-05-03 Club"), u8("/footage/Gigs/2024-05-03 Club/cam1/IMG_0012.mov")},
        {SourceRow::Kind::videoFolder, u8("s1"), u8("/footage/Gigs/"), u8("IMG_1.mov"), u8("Gigs"),
         u8("/footage/Gigs/IMG_1.mov")},
        // No name known: the source folder's own name.
        {SourceRow::Kind::videoFolder, u8("gone"), u8("/footage/Old Gigs/"), u8("/a//b.mov"), u8("Old Gigs / a"),
         u8("/footage/Old Gigs/a//b.mov")},
        {SourceRow::Kind::photos, u8("photos"), u8(""), u8("ABC-123"), u8("Photos library"), u8("Photos library")},
        {SourceRow::Kind::dropbox, u8("s1"), u8("/Camera Uploads"), u8("2024/v.mp4"), u8("Gigs / 2024"),
         u8("Dropbox: /Camera Uploads/2024/v.mp4")},
        {SourceRow::Kind::dropboxLink, u8("s1"), u8("/links/Shared Night"), u8("v.mp4"), u8("Gigs"),
         u8("Dropbox link: Shared Night/v.mp4")},
    };
    for (const auto& c : cases) {
        Clip clip = find(u8("v"), u8("t"));
        clip.sourceKind = c.kind;
        clip.sourceID = c.sourceID;
        clip.sourcePath = c.sourcePath;
        clip.relPath = c.relPath;
        EXPECT_EQ(CSVReport::nightText(clip, names), c.night) << c.relPath.toStdString();
        EXPECT_EQ(CSVReport::placeText(clip), c.place) << c.relPath.toStdString();
    }
}

TEST(CSVReport, AlsoHeardAndTempoTable) {
    Clip clip = find(u8("v"), u8("t"));
    EXPECT_EQ(CSVReport::alsoHeardText(clip), QString());
    clip.alsoHeard = {Moment{3725.4}, Moment{59.5}, Moment{-1}};
    // Times are rounded to whole seconds: 3725.4 gives 1:02:05, and 59.5 rounds up to 60, so it
    // reads 1:00. A negative time is shown as 0:00.
    EXPECT_EQ(CSVReport::alsoHeardText(clip), u8("1:02:05; 1:00; 0:00"));

    // A rate of 0 reads as released, or as Looped for a looped clip, and then the held windows are
    // not told. Being 0.4% off still counts as released, 1.0% does not. Key lock is told only with
    // a changed tempo: on for pitch 0.01 at 1.042, off for pitch 0 at 0.99.
    const struct {
        double rate;
        double pitch;
        qint64 held;
        bool looped;
        QString tempo;
    } cases[] = {
        {1.004, 0, 0, false, u8("As released")},
        {0, 0, 0, false, u8("As released")},
        {1.042, 0.01, 0, false, u8("4.2% faster \u00B7 key lock on")},
        {0.99, 0, 3, false, u8("1.0% slower \u00B7 key lock off \u00B7 held 3 more")},
        {0, 0, 2, true, u8("Looped")},
        {1.0, 0, 1, true, u8("As released \u00B7 held 1 more")},
    };
    for (const auto& c : cases) {
        clip.playedRate = c.rate;
        clip.playedPitch = c.pitch;
        clip.heldWindows = c.held;
        clip.looped = c.looped;
        EXPECT_EQ(CSVReport::tempoText(clip), c.tempo) << c.rate;
    }
}

TEST(CSVReport, RowsSortByCatalogNumberThenNamesThenFilmingThenPlace) {
    LocalZone zone("UTC");
    CSVReport::Inputs inputs;
    // 12 comes out before 7, so catalogue numbers are not in rising numeric order. MR-3 sorts with
    // the finds that have no number. The track tnone is missing here on purpose: its find has no
    // release at all.
    inputs.releaseOfTrack = {{u8("t12"), release(u8("r12"), u8("Twelve"), u8("12"))},
                             {u8("t7"), release(u8("r7"), u8("Seven"), u8("7"))},
                             {u8("tmr"), release(u8("rmr"), u8("B Side"), u8("MR-3"))}};
    Clip later = find(u8("later"), u8("t7"));
    later.filmed = 2000;
    Clip earlier = find(u8("earlier"), u8("t7"));
    earlier.filmed = 1000;
    Clip sameTimeB = find(u8("b"), u8("t12"));
    Clip sameTimeA = find(u8("a"), u8("t12"));
    inputs.groups = {
        song(u8("Zed"), u8("None"), {find(u8("none"), u8("tnone"))}),
        song(u8("Ann"), u8("Mr"), {find(u8("mr"), u8("tmr"))}),
        song(u8("Ann"), u8("Seven"), {later, earlier}),
        song(u8("Ann"), u8("Twelve"), {sameTimeB, sameTimeA}),
    };
    QStringList order;
    for (const QString& line : rowLines(CSVReport::text(inputs))) order.append(cells(line)[18]);
    // 12, then 7 (earlier filmed first), then the two without a number by
    // release name: "" (no release) before "b side".
    EXPECT_EQ(order, QStringList({u8("a.mov"), u8("b.mov"), u8("earlier.mov"), u8("later.mov"), u8("none.mov"),
                                  u8("mr.mov")}));
}

TEST(CSVReport, RowCellsOfOneFind) {
    LocalZone zone("America/New_York");
    CSVReport::Inputs inputs;
    ReleaseGroup live = release(u8("r1"), u8("Ridi Virav - Live Sets"), u8("MR-3"));
    live.artist = u8("Ridi Virav");
    inputs.releaseOfTrack = {{u8("t1"), live}};
    inputs.sourceNames = {{u8("s1"), u8("Gigs")}};
    Clip clip = find(u8("v1"), u8("t1"));
    clip.relPath = u8("2024-05-03 Club/IMG_1.mov");
    clip.fileName = u8("IMG_1.mov");
    // The version cell drops the artist in front and tidies the spaces: Low Tide (Live).
    clip.title = u8("Ridi Virav - Low Tide  (Live )");
    clip.artist = u8("Ridi Virav");
    clip.state = ClipState::confirmed;
    clip.filmed = QDateTime(QDate(2024, 5, 3), QTime(3, 30), Qt::UTC).toSecsSinceEpoch();  // 23:30 the day before
    clip.clipStart = 3725.4;
    clip.trackOffset = 59.5;
    clip.duration = 90;
    // Five, against the builder's three windows, shows that the windows cell takes the family
    // count.
    clip.familyWindows = 5;
    clip.copies = {ClipCopy{}, ClipCopy{}, ClipCopy{}};
    // The key is the video ID and track ID with # between. The comma and line feed force quotes
    // around this cell, so the row is compared as one text instead of being split.
    inputs.findNotes = {{u8("v1#t1"), FindNotes{u8("great, loud\nnight"), {u8("Anna"), u8("Club")}}}};
    SongGroup low = song(u8("Ridi Virav"), u8("Low Tide"), {clip});
    low.originalArtist = u8("Old Band");
    inputs.groups = {low};

    const QString report = CSVReport::text(inputs);
    EXPECT_TRUE(report.startsWith(kHeaderLine));
    EXPECT_EQ(report.mid(kHeaderLine.size()),
              u8("Live Sets,MR-3,Ridi Virav,Low Tide,No,Low Tide (Live),Old Band,Yes,Confirmed,Gigs / 2024-05-03 Club,"
                     "2024-05-02 23:30,1:02:05,1:00,,1:30,As released,\"great, loud\nnight\",\"Anna; Club\",IMG_1.mov,"
                     "/footage/Gigs/2024-05-03 Club/IMG_1.mov,5,3\r\n"));

    // A person's find that no window heard: no track position, no tempo.
    Clip byHand = clip;
    byHand.byPerson = true;
    byHand.windows = 0;
    byHand.familyWindows = 0;
    // A negative start is shown as 0:00, and the track position stays empty although the offset of
    // 59.5 is still set.
    byHand.clipStart = -1;
    byHand.copies.clear();
    inputs.groups = {song(u8("Ridi Virav"), u8("Low Tide"), {byHand})};
    // With the note gone no field is quoted, so the row can be split at its commas.
    inputs.findNotes.clear();
    const QStringList row = cells(rowLines(CSVReport::text(inputs)).first());
    EXPECT_EQ(row[11], u8("0:00"));
    EXPECT_EQ(row[12], QString());
    EXPECT_EQ(row[15], QString());
    EXPECT_EQ(row[16], QString());
    EXPECT_EQ(row[20], u8("0"));
    EXPECT_EQ(row[21], u8("1"));
}

class CSVReportWrite : public ::testing::Test {
protected:
    test::JournalRecorder journal;
    test::TempDir dir;
};

TEST_F(CSVReportWrite, AnEmptyReportIsTheMarkTheHeaderAndOneLineEnd) {
    const QString path = dir.file(QStringLiteral("empty.csv"));
    CSVReport::write({}, path);
    // The file begins with the UTF-8 byte order mark, which the text made in memory does not have.
    EXPECT_EQ(test::fileBytes(path), QByteArray("\xEF\xBB\xBF") + kHeaderLine.toUtf8());
    const auto lines = journal.named(QStringLiteral("export.csv"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front().value(QStringLiteral("rows")).toLongLong(), 0);
}

TEST_F(CSVReportWrite, AFailedWriteKeepsTheOldFileAndJournalsNothing) {
    const QString path = dir.file(QStringLiteral("report.csv"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old report");
    }
    // 400 rows of more than 50 characters come to over 20,000 bytes, far past the limit of 4096
    // set below.
    CSVReport::Inputs big;
    QList<Clip> clips;
    for (int i = 0; i < 400; ++i) clips.append(find(QStringLiteral("video-%1").arg(i), u8("t")));
    big.groups = {song(u8("A"), u8("B"), clips)};

    // The system refuses to let the new file grow past a few kilobytes.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Once it is ignored, the
    // write fails with EFBIG instead, so this must come before the limit drops.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Only the soft limit is lowered; a lowered hard limit could not be raised again without
    // privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcome is kept in a flag so that limit and signal, which hold for the whole process,
    // are restored before anything is checked.
    bool threw = false;
    try {
        CSVReport::write(big, path);
    } catch (const Failure&) {
        threw = true;
    }
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(threw);
    EXPECT_EQ(test::fileBytes(path), QByteArray("old report"));
    EXPECT_TRUE(journal.named(QStringLiteral("export.csv")).empty());
    EXPECT_THROW(CSVReport::write({}, dir.file(QStringLiteral("no such folder/r.csv"))), Failure);
    EXPECT_TRUE(journal.named(QStringLiteral("export.csv")).empty());
}

}  // namespace
