/*
 * Checks the window's title and subtitle for the screens of the app. The small builders at the top
 * make clips, songs and title inputs with only the fields that count, and the two tests then run
 * tables of inputs through windowTitle and windowSubtitle. Titles depend on the screen and on a
 * name looked up beforehand, while subtitles count tracks, videos, links or folders and give way
 * to a chosen clip. Much of the subtitle table is about when two clips are the same video.
 */
#include "screens/window/logic/WindowTexts.h"

#include "results/DisplayTexts.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace sonark {
namespace window_texts_test {

class WindowTextsTest : public ::testing::Test {
protected:
    // Subtitles group thousands, as in "1,204 videos", so the separator must not follow the
    // machine's own locale.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// The defaults describe a photo library clip with no recording and no path, which leaves the video
// id as the only given value that tells two clips apart.
Clip clipOf(const QString& video, const QString& recording = {}, SourceRow::Kind kind = SourceRow::Kind::photos,
            const QString& path = {}, const QString& rel = {}) {
    Clip clip;
    clip.videoID = video;
    clip.recording = recording;
    clip.sourceKind = kind;
    clip.sourcePath = path;
    clip.relPath = rel;
    return clip;
}

// The original artist is optional because it changes the text for a chosen clip: "Ann – Rain" with
// one, just "Rain" without.
SongGroup songOf(const QString& id, const QString& title, QList<Clip> clips,
                 std::optional<QString> originalArtist = std::nullopt) {
    SongGroup song;
    song.id = id;
    song.title = title;
    song.clips = ClipSlice(clips);
    song.originalArtist = std::move(originalArtist);
    return song;
}

// Callers may pass a bare Screen::Kind, which converts to a Screen. The two names default to
// unset, as for a screen whose artist or release is not known.
TitleInputs titleOf(Screen screen, std::optional<QString> artist = std::nullopt,
                    std::optional<QString> release = std::nullopt) {
    return TitleInputs{std::move(screen), std::move(artist), std::move(release)};
}

TEST_F(WindowTextsTest, TitlesFollowTheScreen) {
    using K = Screen::Kind;
    struct Case {
        TitleInputs in;
        const char* title;
    };
    // An id without a name falls back to the general title: artist "nobody" gives "Finds" and
    // release "gone" gives "Release". The raw id must never reach the title bar.
    const Case cases[] = {
        {titleOf(K::home), "Home"},
        {titleOf(Screen::found()), "Finds"},
        {titleOf(Screen::found("ann"), QStringLiteral("Ann")), "Ann"},
        {titleOf(Screen::found("nobody")), "Finds"},
        {titleOf(Screen::release("r1"), std::nullopt, QStringLiteral("Harbour Songs")), "Harbour Songs"},
        {titleOf(Screen::release("gone")), "Release"},
        {titleOf(K::newFinds), "New from last scan"},
        {titleOf(K::toReview), "To review"},
        {titleOf(K::folders), "Folders on this computer"},
        {titleOf(K::links), "Dropbox links"},
        {titleOf(K::skipped), "Not read"},
        {titleOf(K::catalog), "Tracks"},
    };
    for (const Case& c : cases) EXPECT_EQ(windowTitle(c.in), QString::fromUtf8(c.title)) << c.title;
}

TEST_F(WindowTextsTest, SubtitlesCountWhatTheScreenShows) {
    using K = Screen::Kind;
    using P = ScanProgress::Phase;
    // Sets the screen first and then lets the case fill in the rest, so the remaining inputs are
    // defaults, such as no songs and no chosen clip.
    auto with = [](K kind, auto fill) {
        SubtitleInputs in;
        in.screen = Screen(kind);
        fill(in);
        return in;
    };
    // Used both as input and, through dateTimeText, in the expected text, so the written form of
    // the date is not fixed here.
    const double since = 1'700'000'000;
    // a and b differ in video id and count as two videos. The other two also have different ids
    // but share "rec-1", and the shared recording makes them one.
    const Clip a = clipOf("v1"), b = clipOf("v2"), copyOfA = clipOf("v3", "rec-1"), sameRecording = clipOf("v4", "rec-1");
    // These two differ in video id and in the slash that ends the source path. Joined with the
    // relative path, both lead to /footage/day1/a.mp4, so they must count once, even across two
    // songs.
    const Clip fileA = clipOf("v5", {}, SourceRow::Kind::videoFolder, "/footage", "day1/a.mp4");
    const Clip fileAAgain = clipOf("v6", {}, SourceRow::Kind::videoFolder, "/footage/", "day1/a.mp4");
    struct Case {
        const char* what;
        SubtitleInputs in;
        QString subtitle;
    };
    // An empty expected text means no subtitle, and screens differ in when they want one: no
    // releases still reads "0 releases", but no links reads nothing. The scan count shows while
    // scanning and not while paused. Artists are counted without regard to case, so "Ann" and
    // "ann" give "2 tracks · 1 artist".
    const Case cases[] = {
        {"home has none", with(K::home, [](auto&) {}), {}},
        {"no releases", with(K::releases, [](auto&) {}), "0 releases"},
        {"one track, one artist",
         with(K::catalog, [](auto& in) { in.trackArtists = {"Ann"}; }), "1 track · 1 artist"},
        {"artists differing in case count once",
         with(K::catalog, [](auto& in) { in.trackArtists = {"Ann", "ann"}; }), "2 tracks · 1 artist"},
        {"footage grouped",
         with(K::footage, [](auto& in) { in.counts.footage = 1204; in.counts.indexed = 1200; }),
         "1,204 videos · 1,200 read"},
        {"no links: no subtitle", with(K::links, [](auto&) {}), {}},
        {"two links", with(K::links, [](auto& in) { in.linkSources = 2; }), "2 links"},
        {"one folder", with(K::folders, [](auto& in) { in.videoFolders = 1; }), "1 folder"},
        {"scan count while scanning",
         with(K::scan, [](auto& in) { in.phase = P::scanning; in.scanDone = 3; in.scanTotal = 1500; }), "3 of 1,500"},
        {"no scan count while paused",
         with(K::scan, [](auto& in) { in.phase = P::paused; in.scanDone = 3; in.scanTotal = 40; }), {}},
        {"dropbox signed out with folders",
         with(K::dropbox, [](auto& in) { in.dropbox.dropboxSources = 2; }), "Signed out · folders kept"},
        {"dropbox locked, stuck",
         with(K::dropbox, [](auto& in) { in.dropbox = {true, true, true, std::nullopt, 0}; }),
         "Connected · sign in again"},
        {"dropbox connected without a name",
         with(K::dropbox, [](auto& in) { in.dropbox.connected = true; }), "Connected as your Dropbox"},
        {"no songs", with(K::found, [](auto&) {}), {}},
        {"two clips of one recording are one video",
         with(K::found, [&](auto& in) { in.songs = {songOf("s1", "Rain", {copyOfA, sameRecording})}; }),
         "1 track in 1 video"},
        {"two clips of one file count once through the joined path",
         with(K::toReview, [&](auto& in) { in.songs = {songOf("s1", "Rain", {fileA}), songOf("s2", "Sun", {fileAAgain})}; }),
         "2 tracks in 1 video"},
        {"distinct videos",
         with(K::release, [&](auto& in) { in.songs = {songOf("s1", "Rain", {a, b})}; }), "1 track in 2 videos"},
        {"a chosen clip names the song and its place",
         with(K::found, [&](auto& in) {
             // With a song and clip chosen, the subtitle drops the counts and names the song. The
             // place is the clipPosition text as given: no clip here is built with "k", yet "2 of
             // 2" is expected.
             in.songs = {songOf("s1", "Rain", {a, b}, QStringLiteral("Ann"))};
             in.selectedSongID = "s1";
             in.selectedClipID = "k";
             in.clipPosition = "2 of 2";
         }),
         "Ann – Rain · 2 of 2"},
        {"new with a chosen clip has no Since",
         with(K::newFinds, [&](auto& in) {
             // newSince is set as well, to show that the chosen clip wins over the date. Without
             // the selection the same screen reads "Since", the date and then the counts, and with
             // no songs it ends after the date.
             in.songs = {songOf("s1", "Rain", {a})};
             in.selectedSongID = "s1";
             in.selectedClipID = "k";
             in.clipPosition = "1 of 1";
             in.newSince = since;
         }),
         "Rain · 1 of 1"},
        {"new with a date",
         with(K::newFinds, [&](auto& in) { in.songs = {songOf("s1", "Rain", {a})}; in.newSince = since; }),
         "Since " + dateTimeText(since) + " · 1 track in 1 video"},
        {"new with a date and nothing found", with(K::newFinds, [&](auto& in) { in.newSince = since; }),
         "Since " + dateTimeText(since)},
        {"new without a date", with(K::newFinds, [&](auto& in) { in.songs = {songOf("s1", "Rain", {a})}; }),
         "1 track in 1 video"},
    };
    // The label is printed on failure, since several cases expect the same text, such as "1 track
    // in 1 video".
    for (const Case& c : cases) EXPECT_EQ(windowSubtitle(c.in), c.subtitle) << c.what;
}

}  // namespace window_texts_test
}  // namespace sonark
