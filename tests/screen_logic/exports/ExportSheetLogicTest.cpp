// The export and send sheets' pure half: options, the Yes-only rule, the
// texts of both sides, the sample line and the counts kept between updates.
#include "screens/exports/logic/ExportSheetLogic.h"
#include "screens/exports/logic/SendSheetLogic.h"

#include "exports/ClipNames.h"
#include "support/QtPrint.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace sonark {
namespace export_sheet_logic_test {

using namespace ExportSheetLogic;
using Layout = ClipExporter::Layout;
using Mode = ClipExporter::Mode;

// Button, title and count texts group digits by locale, as in "1,234", so these tests need the
// pinned default.
class ExportSheetTexts : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// Of the scopes used here only a release carries an id, so it needs a function while the others
// below can be constants.
ExportScope releaseScope(const char* id) { return ExportScope{ExportScope::Release{QString::fromLatin1(id)}}; }
const ExportScope everything{ExportScope::Everything{}};
const ExportScope selected{ExportScope::Selected{}};
const ExportScope track{ExportScope::Track{}};
const ExportScope shown{ExportScope::Shown{}};

// Id and artist are fixed and only the title and the original artist vary, because those two
// decide the label of a track scope.
SongGroup exportSong(const QString& title, std::optional<QString> originalArtist = std::nullopt) {
    SongGroup song;
    song.id = QStringLiteral("song-1");
    song.artist = QStringLiteral("Lumen Vale");
    song.title = title;
    song.originalArtist = std::move(originalArtist);
    return song;
}

TEST_F(ExportSheetTexts, ScopeOptionsInOrder) {
    const SongGroup song = exportSong(QStringLiteral("Lowtide"));
    // The inputs are, in order, the scope the sheet was opened with, whether finds are chosen, the
    // song, the screen's release and the song's releases. Options follow one order: everything,
    // selected, track, releases, shown. With screen release r2 and song releases r1, r2, r1 the
    // result has r2 and then r1, each once. An opened release that the song lacks, r9, goes before
    // the song's own.
    const struct {
        const char* what;
        OptionInputs inputs;
        QList<ExportScope> options;
    } cases[] = {
        {"nothing selected, opened with nothing", {}, {shown}},
        {"opened with everything", {everything, false, std::nullopt, std::nullopt, {}}, {everything, shown}},
        {"a song without chosen finds", {std::nullopt, false, song, std::nullopt, {}}, {track, shown}},
        {"chosen finds of a song missing from the list", {std::nullopt, true, std::nullopt, std::nullopt, {}}, {shown}},
        {"the screen's release, then the song's, each once",
         {std::nullopt, true, song, QStringLiteral("r2"), {QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r1")}},
         {selected, track, releaseScope("r2"), releaseScope("r1"), shown}},
        {"opened with a release not listed: first",
         {releaseScope("r9"), false, song, std::nullopt, {QStringLiteral("r1")}},
         {track, releaseScope("r9"), releaseScope("r1"), shown}},
        {"opened with a release the song has: in the song's place",
         {releaseScope("r1"), false, song, std::nullopt, {QStringLiteral("r0"), QStringLiteral("r1")}},
         {track, releaseScope("r0"), releaseScope("r1"), shown}},
        {"everything is offered only when opened with it",
         {shown, true, song, std::nullopt, {}}, {selected, track, shown}},
    };
    for (const auto& c : cases) EXPECT_EQ(scopeOptions(c.inputs), c.options) << c.what;
}

TEST_F(ExportSheetTexts, FirstScope) {
    // The opening scope wins even with five finds chosen. Otherwise it takes at least two chosen
    // finds to start on the selection; a single one counts as merely standing on a find, so the
    // selected song goes first and, without a song, what is shown.
    EXPECT_EQ(firstScope(releaseScope("r1"), 5, true), releaseScope("r1"));
    EXPECT_EQ(firstScope(std::nullopt, 2, true), selected);
    EXPECT_EQ(firstScope(std::nullopt, 1, true), track) << "one chosen find and a selected song";
    EXPECT_EQ(firstScope(std::nullopt, 1, false), shown);
    EXPECT_EQ(firstScope(std::nullopt, 0, false), shown);
}

TEST_F(ExportSheetTexts, ScopeLabels) {
    // With an original artist the label reads "Marla Quell – Lowtide" and leaves out the song's
    // own artist. Without one, only the title is used.
    const SongGroup cover = exportSong(QStringLiteral("Lowtide"), QStringLiteral("Marla Quell"));
    const SongGroup own = exportSong(QStringLiteral("<b>x</b> & y.mov"));
    // When the song or the release name is missing, the label falls back to "This track" or "this
    // release", so a release that has gone still gets a readable line.
    const struct {
        ExportScope scope;
        qint64 finds;
        std::optional<SongGroup> song;
        std::optional<QString> release;
        QString label;
    } cases[] = {
        {everything, 1234, std::nullopt, std::nullopt, QStringLiteral("Everything found but Not it (1,234)")},
        {selected, 3, cover, std::nullopt, QStringLiteral("Selected clips (3)")},
        {track, 12, cover, std::nullopt, QStringLiteral("Marla Quell – Lowtide (12)")},
        {track, 1, own, std::nullopt, QStringLiteral("<b>x</b> & y.mov (1)")},
        {track, 0, std::nullopt, std::nullopt, QStringLiteral("This track (0)")},
        {shown, 40, std::nullopt, std::nullopt, QStringLiteral("Everything shown (40)")},
        {releaseScope("r1"), 7, std::nullopt, QStringLiteral("Night Drive"), QStringLiteral("Everything from Night Drive (7)")},
        {releaseScope("gone"), 0, std::nullopt, std::nullopt, QStringLiteral("Everything from this release (0)")},
    };
    for (const auto& c : cases) EXPECT_EQ(scopeLabel(c.scope, c.finds, c.song, c.release), c.label);
}

TEST_F(ExportSheetTexts, YesOnlyRule) {
    // The first flag is the switch itself, the second tells whether the user has flipped it.
    // Opening with 3 Yes finds gives on and untouched; moving to a scope with none then turns it
    // off, still untouched.
    EXPECT_EQ(yesAtOpen(0), (YesChoice{false, false})) << "no Yes find: off";
    EXPECT_EQ(yesAtOpen(3), (YesChoice{true, false}));
    // Untouched, the switch follows each scope.
    EXPECT_EQ(yesAfterScope(yesAtOpen(3), 0), (YesChoice{false, false}));
    EXPECT_EQ(yesAfterScope(yesAtOpen(0), 2), (YesChoice{true, false}));
    // Switched off by the user, a scope with Yes finds leaves it off.
    const YesChoice off = yesFlipped(false);
    EXPECT_EQ(yesAfterScope(off, 5), off);
    // A switch turned on by hand stays on even in a scope with no Yes finds, which then exports
    // nothing until the user changes something.
    EXPECT_EQ(yesAfterScope(yesFlipped(true), 0), (YesChoice{true, true}));

    // The kind of export picks the noun, clips or finds. The zero case must still give a full
    // text, with no special wording.
    EXPECT_EQ(yesSwitchText(ExportKind::clips, 3, 1234), QStringLiteral("Only clips marked Yes (3 of 1,234)"));
    EXPECT_EQ(yesSwitchText(ExportKind::markers, 0, 0), QStringLiteral("Only finds marked Yes (0 of 0)"));
}

TEST_F(ExportSheetTexts, TitlesButtonsAndProgress) {
    // Only a count of exactly 1 takes the singular; 0 is plural. Counts from a thousand on are
    // grouped by the locale.
    const struct {
        ExportKind kind;
        qint64 count;
        QString title;
    } titles[] = {
        {ExportKind::clips, 0, QStringLiteral("Export 0 clips")},
        {ExportKind::clips, 1, QStringLiteral("Export 1 clip")},
        {ExportKind::clips, 1234, QStringLiteral("Export 1,234 clips")},
        {ExportKind::markers, 1, QStringLiteral("Markers for 1 find")},
        {ExportKind::markers, 1234, QStringLiteral("Markers for 1,234 finds")},
    };
    for (const auto& c : titles) EXPECT_EQ(titleText(c.kind, c.count), c.title);
    EXPECT_EQ(exportClipsButton(0), QStringLiteral("Export 0 Clips…"));
    EXPECT_EQ(exportClipsButton(1), QStringLiteral("Export 1 Clip…"));
    EXPECT_EQ(exportClipsButton(1234), QStringLiteral("Export 1,234 Clips…"));

    EXPECT_EQ(clipProgressText(2, 7), QStringLiteral("2 of 7"));
    EXPECT_EQ(clipProgressText(0, 0), QStringLiteral("0 of 0"));
    EXPECT_EQ(clipProgressText(1200, 1500), QStringLiteral("1200 of 1500")) << "plain integers";
    // The number shown is the video being read, done + 1, held to the total and never below 1. So
    // 1 of 1 done still says "1 of 1", and 0 of 0 says "1 of 0". Only the total is grouped, as in
    // "1234 of 1,234".
    const struct {
        qint64 done, total;
        QString text;
    } markers[] = {
        {0, 1, QStringLiteral("Reading the frame rate of 1 of 1 video")},
        {1, 1, QStringLiteral("Reading the frame rate of 1 of 1 video")},
        {0, 0, QStringLiteral("Reading the frame rate of 1 of 0 videos")},
        {0, 3, QStringLiteral("Reading the frame rate of 1 of 3 videos")},
        {1233, 1234, QStringLiteral("Reading the frame rate of 1234 of 1,234 videos")},
    };
    for (const auto& c : markers) EXPECT_EQ(markerProgressText(c.done, c.total), c.text);
    // A Qt progress bar whose minimum and maximum are both 0 shows a busy animation, so an empty
    // job gets a maximum of 1.
    EXPECT_EQ(barMaximum(0), 1);
    EXPECT_EQ(barMaximum(7), 7);
}

TEST_F(ExportSheetTexts, ResultLinesAndFailures) {
    EXPECT_EQ(exportedText(1), QStringLiteral("1 clip exported"));
    EXPECT_EQ(exportedText(1234), QStringLiteral("1,234 clips exported"));
    QList<ClipExporter::Failed> failed;
    // Seven failures are two more than the sheet lists, enough to test both sides of the limit by
    // taking the first few.
    for (int i = 0; i < 7; ++i) failed << ClipExporter::Failed{QStringLiteral("C%1.mov").arg(i), QStringLiteral("Unreadable")};
    failed[0].name = QStringLiteral("<b>x</b> & y.mov");
    // Five lines at most, and the rest is summed up: 6 failures leave 1 more, 7 leave 2. At
    // exactly five there is no summary line, and the missing value tells the sheet to show none.
    const struct {
        qsizetype failures;
        qsizetype lines;
        std::optional<QString> more;
    } cases[] = {
        {0, 0, std::nullopt},
        {5, 5, std::nullopt},
        {6, 5, QStringLiteral("And 1 more clip not exported.")},
        {7, 5, QStringLiteral("And 2 more clips not exported.")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureLines(failed.mid(0, c.failures)).size(), c.lines) << c.failures;
        EXPECT_EQ(moreFailuresText(c.failures), c.more) << c.failures;
    }
    // The first failure stays first, and its markup characters are passed on as plain text.
    EXPECT_EQ(failureLines(failed).front(), QStringLiteral("<b>x</b> & y.mov: Unreadable"));
    EXPECT_EQ(markerFailureText(QStringLiteral("Not a directory")), QStringLiteral("Couldn't write the markers: Not a directory"));
}

TEST_F(ExportSheetTexts, NoReleaseNote) {
    // No value, as opposed to an empty text, means that there is no note to show. For 1 the verb
    // and the pronoun change as well as the number: "has" and "it exports" against "have" and
    // "they export".
    EXPECT_EQ(noReleaseNote(0), std::nullopt);
    EXPECT_EQ(noReleaseNote(1), QStringLiteral("1 of these tracks has no release yet: it exports under “No release”."));
    EXPECT_EQ(noReleaseNote(2), QStringLiteral("2 of these tracks have no release yet: they export under “No release”."));
    EXPECT_EQ(noReleaseNote(1234),
              QStringLiteral("1,234 of these tracks have no release yet: they export under “No release”."));
}

TEST_F(ExportSheetTexts, SampleLine) {
    Clip find;
    find.artist = QStringLiteral("Lumen Vale");
    find.title = QStringLiteral("Lowtide");
    find.fileName = QStringLiteral("C0012.MP4");
    find.filmed = 1770206400;  // 2026-02-04 12:00 UTC
    // The expected file names come from the exporter itself, so this test pins how folders and
    // name are joined and leaves the naming pattern to ClipExporter.
    const QString moment = ClipExporter::clipBaseName(find, QStringLiteral("Lowtide")) + QStringLiteral(".mov");
    const QString whole = ClipExporter::clipFileName(find, QStringLiteral("Lowtide"), QStringLiteral("MP4"));
    // The extension is passed as MP4 but must come out in lower case. If that changed, the
    // whole-file case below would compare against a wrong name, so the test stops here.
    ASSERT_TRUE(whole.endsWith(QStringLiteral(".mp4")));
    // After the find come the track title, the release and the footage folder. Each layout uses
    // only some of them: flat uses no folder at all, releaseTrack the release and the title,
    // nightTrack the folder and the title.
    const SampleInputs filed{find, QStringLiteral("Lowtide"), QStringLiteral("Night Drive"), QStringLiteral("Gigs / 2026-02-04 Club")};
    // Empty names stand for missing ones and bring out the fallback folders: "No release",
    // "Footage" and "Untitled".
    const SampleInputs bare{find, QString(), QString(), QString()};
    // A moment is a new .mov, while a whole file keeps its own extension. In the night folder the
    // spaced slash becomes a dash, so "Gigs / 2026-02-04 Club" reads "Gigs - 2026-02-04 Club" and
    // stays one folder instead of two.
    const struct {
        const char* what;
        Layout layout;
        Mode mode;
        SampleInputs sample;
        QString line;
    } cases[] = {
        {"flat moment", Layout::flat, Mode::moment, filed, moment},
        {"release and track", Layout::releaseTrack, Mode::moment, filed, QStringLiteral("Night Drive › Lowtide › ") + moment},
        {"night and track, whole", Layout::nightTrack, Mode::whole, filed,
         QStringLiteral("Gigs - 2026-02-04 Club › Lowtide › ") + whole},
        {"no release, no title", Layout::releaseTrack, Mode::moment, bare,
         QStringLiteral("No release › Untitled › ") + ClipExporter::clipBaseName(find, QString()) + QStringLiteral(".mov")},
        {"no night", Layout::nightTrack, Mode::moment, bare,
         QStringLiteral("Footage › Untitled › ") + ClipExporter::clipBaseName(find, QString()) + QStringLiteral(".mov")},
    };
    for (const auto& c : cases) EXPECT_EQ(sampleLine(c.layout, c.mode, c.sample), c.line) << c.what;
    // Folder parts are named as the disk allows: the slash and the marks become spaces.
    const SampleInputs marked{find, QStringLiteral("<b>x</b> & y.mov"), QStringLiteral("A/B"), QString()};
    EXPECT_TRUE(sampleLine(Layout::releaseTrack, Mode::moment, marked).startsWith(QStringLiteral("A B › b x b & y.mov › ")))
        << sampleLine(Layout::releaseTrack, Mode::moment, marked).toStdString();
}

TEST_F(ExportSheetTexts, MarkersSide) {
    EXPECT_EQ(markerFolderLine(QStringLiteral("Everything")),
              QStringLiteral("Sonark - Everything - Markers › README.txt says which file opens where."));
    // The slash and the colon both become spaces, and the two spaces after B shrink to one, so
    // "A/B: C" gives "A B C".
    EXPECT_EQ(markerFolderName(QStringLiteral("A/B: C")), QStringLiteral("Sonark - A B C - Markers"));
    const QList<FileRow> rows = markerFiles();
    // Stops the test on a wrong size, because the next check reads a row by index.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[1], (FileRow{QStringLiteral(".premiere.xml"), QStringLiteral("Premiere Pro, DaVinci Resolve")}));
    EXPECT_EQ(MarkerExport::markerNoteText(1),
              QStringLiteral("1 video isn't on this computer as a file (Photos, Dropbox, or a drive that isn't plugged in): "
                             "it is in the CSV only, marked."));
}

TEST_F(ExportSheetTexts, CountsAreKeptPerStamp) {
    CountCache cache;
    // Counts how often the cache really runs the work, which the returned numbers cannot show
    // since they are the same each time.
    int works = 0;
    auto work = [&] {
        ++works;
        return ScopeCounts{7, 2};
    };
    // The stamp describes what the counts were taken from: the state of the data, the song and the
    // chosen finds. A change in any part tested below makes old counts useless.
    const Stamp first{1, 1, QStringLiteral("song-1"), {QStringLiteral("a")}};
    EXPECT_EQ(cache.counts(first, everything, work), (ScopeCounts{7, 2}));
    EXPECT_EQ(cache.counts(first, everything, work), (ScopeCounts{7, 2}));
    EXPECT_EQ(cache.counts(first, shown, work), (ScopeCounts{7, 2}));
    // Three calls but two runs: the second call for everything is answered from the cache, while
    // shown is a different scope and needs its own count.
    EXPECT_EQ(works, 2) << "each option once";
    Stamp chosenMore = first;
    chosenMore.chosen << QStringLiteral("b");
    cache.counts(chosenMore, everything, work);
    EXPECT_EQ(works, 3) << "a new selection counts again";
    Stamp newFinds = chosenMore;
    newFinds.dataGen = 2;
    cache.counts(newFinds, everything, work);
    EXPECT_EQ(works, 4) << "new finds count again";
    // Counts of an older stamp are dropped when a new one arrives. Four runs have been made, yet
    // only the last entry is left, so the cache cannot grow with each selection.
    EXPECT_EQ(cache.size(), 1);
}

TEST_F(ExportSheetTexts, SendSheet) {
    SendRequest request;
    request.trackIDs = {QStringLiteral("t1")};
    EXPECT_EQ(SendSheetLogic::heading(request), QStringLiteral("How should 1 track go?"));
    // Adds t2 to t1234 to the one track already there, which makes 1,234 in all and brings the
    // digit grouping into the heading.
    for (int i = 2; i <= 1234; ++i) request.trackIDs << QStringLiteral("t%1").arg(i);
    EXPECT_EQ(SendSheetLogic::heading(request), QStringLiteral("How should 1,234 tracks go?"));
    // The two counts are set apart from the track list: each track has a fingerprint and none has
    // audio. This makes one way possible and the other not.
    request.fingerprintTracks = 1234;
    request.audioTracks = 0;
    request.startsOn = SendRequest::How::fingerprints;
    const QList<SendSheetLogic::Way> ways = SendSheetLogic::ways(request);
    // Both ways are listed even though audio cannot be sent; being unavailable shows in canSend
    // and not in a shorter list.
    ASSERT_EQ(ways.size(), 2);
    EXPECT_EQ(ways[0].title, QStringLiteral("Fingerprints only (fast, tiny)"));
    EXPECT_EQ(ways[1].title, QStringLiteral("Audio files"));
    // Compares with the request's own summary text, so the wording is kept in one place and this
    // checks only that the right counts are passed.
    EXPECT_EQ(ways[1].summary, SendRequest::summary(SendRequest::How::audio, 0, 0, 1234));
    // The sheet opens on the way the request asks for in startsOn.
    EXPECT_EQ(SendSheetLogic::firstWay(request), SendRequest::How::fingerprints);
    EXPECT_TRUE(SendSheetLogic::canSend(request, SendRequest::How::fingerprints));
    EXPECT_FALSE(SendSheetLogic::canSend(request, SendRequest::How::audio)) << "no audio track: Send… off";
}

}  // namespace export_sheet_logic_test
}  // namespace sonark
