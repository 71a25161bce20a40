/*
 * Checks the texts and choices around the list of finds: which pane shows, what a song row and its
 * badges say, the release header, and the menu for moving songs between releases. Small builders
 * make songs, tracks, clips and releases whose title or name is simply their id. A song's counts
 * and its clips are set separately and feed different parts of the row. Most tests walk a table of
 * cases and name the failing one.
 */
#include "screens/finds/logic/FindsContent.h"
#include "screens/finds/logic/ReleaseHeaderTexts.h"
#include "screens/finds/logic/ReleaseMenu.h"
#include "screens/finds/logic/SongRows.h"

#include <QLocale>

#include <tuple>
#include <gtest/gtest.h>

namespace sonark {
namespace finds_texts_test {

// Sets the locale for the grouped count in the section headers, "1,204 videos". The song rows
// print the same number without a comma.
class FindsTexts : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

Clip clipOf(QString video, QString track, bool typed = false) {
    Clip c;
    c.videoID = std::move(video);
    c.trackID = std::move(track);
    c.typed = typed;
    return c;
}

// The title equals the id, and confirmed, strong, likely and maybe keep their defaults whatever
// clips are given. A test that wants badges has to set those counts itself.
SongGroup songOf(QString id, QStringList tracks, QList<Clip> clips = {}) {
    SongGroup song;
    song.id = id;
    song.title = id;
    song.trackIDs = std::move(tracks);
    song.clips = clips;
    return song;
}

TrackRow trackOf(QString id, bool typed) {
    TrackRow track;
    track.id = std::move(id);
    track.isTyped = typed;
    return track;
}

// The name equals the id, which is why a menu target can read "CAT-9 r3". The artist is Ann for
// every release, and the header test relies on that when it cuts the name.
ReleaseGroup releaseOf(QString id, QStringList tracks, qint64 videos = 1) {
    ReleaseGroup release;
    release.id = id;
    release.name = id;
    release.artist = QStringLiteral("Ann");
    release.trackIDs = std::move(tracks);
    release.videos = videos;
    return release;
}

// An empty first count wins whatever the second is, so (0, 40) still shows the empty catalog. Only
// when both are above zero do the panes appear.
TEST_F(FindsTexts, TheScreenTeachesFirstStepsThenShowsThePanes) {
    EXPECT_EQ(FindsContent::main(0, 0), FindsContent::Main::emptyCatalog);
    EXPECT_EQ(FindsContent::main(0, 40), FindsContent::Main::emptyCatalog);
    EXPECT_EQ(FindsContent::main(3, 0), FindsContent::Main::noFootage);
    EXPECT_EQ(FindsContent::main(3, 1), FindsContent::Main::panes);

    const QList<SongGroup> songs = {songOf("a", {"t1"}), songOf("b", {"t2"})};
    struct Case {
        const char* what;
        QList<SongGroup> songs;
        std::optional<QString> selected;
        FindsContent::Pane pane;
    };
    // A selected id is looked up in the list, so one that is gone counts as no selection. An empty
    // list decides the pane before the selection is considered.
    const std::vector<Case> cases = {
        {"a listed song", songs, QStringLiteral("b"), FindsContent::Pane::song},
        {"a stale id is no selection", songs, QStringLiteral("gone"), FindsContent::Pane::pickATrack},
        {"nothing selected", songs, std::nullopt, FindsContent::Pane::pickATrack},
        {"nothing listed", {}, QStringLiteral("a"), FindsContent::Pane::nothingListed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FindsContent::pane(c.songs, c.selected), c.pane);
    }
    // The result is a pointer into the list that was passed, not a copy, so it is valid only while
    // that list lives unchanged.
    EXPECT_EQ(FindsContent::selectedSong(songs, QStringLiteral("b")), &songs[1]);

    // A search from where the song was last found finds it wherever it now
    // is, and moves the hint there; a stale id leaves the hint alone.
    QList<SongGroup> many;
    for (int i = 0; i < 9; ++i) many << songOf(QStringLiteral("s%1").arg(i), {QStringLiteral("t%1").arg(i)});
    struct HintCase {
        const char* id;
        qsizetype hint;
        const SongGroup* found;
        qsizetype hintAfter;
    };
    // The expected results are addresses inside many, so the list must not change from here on.
    // The hints cover an exact hit, the neighbours on both sides, the far ends, and values outside
    // the list: 40 and -3 must still lead to the song.
    const std::vector<HintCase> hinted = {
        {"s4", 4, &many[4], 4},  {"s5", 4, &many[5], 5},  {"s3", 4, &many[3], 3},
        {"s0", 8, &many[0], 0},  {"s8", 0, &many[8], 8},  {"s2", 40, &many[2], 2},
        {"s6", -3, &many[6], 6}, {"gone", 4, nullptr, 4},
    };
    for (const HintCase& c : hinted) {
        SCOPED_TRACE(std::string(c.id) + " from " + std::to_string(c.hint));
        qsizetype hint = c.hint;
        EXPECT_EQ(FindsContent::selectedSong(many, QString::fromLatin1(c.id), &hint), c.found);
        EXPECT_EQ(hint, c.hintAfter);
    }
    // Position 3 doesn't exist in an empty list, so the hint must not be used as an index
    // unchecked.
    qsizetype hint = 3;
    EXPECT_EQ(FindsContent::selectedSong({}, QStringLiteral("s1"), &hint), nullptr);

    const QList<ReleaseGroup> releases = {releaseOf("r1", {"t1"}), releaseOf("r2", {"t2"})};
    // A header needs a release screen whose id is in the list; an unknown id and the other screens
    // give none.
    EXPECT_EQ(FindsContent::headerRelease(Screen::release("r2"), releases)->id, "r2");
    EXPECT_FALSE(FindsContent::headerRelease(Screen::release("gone"), releases));
    EXPECT_FALSE(FindsContent::headerRelease(Screen::found(), releases));
    EXPECT_FALSE(FindsContent::headerRelease(Screen(Screen::Kind::toReview), releases));
}

// The detail joins the parts that apply with middle dots: the typed note, one release, then the
// number of versions. With nothing to say it is a single space, not an empty string.
TEST_F(FindsTexts, SongRowsSayWhatASongIsAndHowItsFindsStand) {
    SongGroup typedNight = songOf("s1", {"typed1", "typed2"}, {clipOf("v1", "typed1", true)});
    // Only the first of the two releases appears in the detail.
    typedNight.releases = QStringList{"Night Drive EP", "Other"};
    SongGroup plain = songOf("s2", {"t1"});
    SongGroup versions = songOf("s3", {"t1", "t2"});
    versions.releases = QStringList{"Night Drive EP"};
    SongGroup covered = songOf("s4", {"t1"});
    covered.title = QStringLiteral("Night Drive");
    covered.originalArtist = QStringLiteral("Bea");
    const QHash<QString, TrackRow> tracks = {{"t1", trackOf("t1", false)}, {"t2", trackOf("t2", false)},
                                             {"typed1", trackOf("typed1", true)}, {"typed2", trackOf("typed2", true)}};
    struct Case {
        const char* what;
        SongGroup song;
        QString title;
        QString detail;
    };
    const std::vector<Case> cases = {
        {"typed, a release and versions", typedNight, "s1", "typed \u00B7 no audio yet \u00B7 Night Drive EP \u00B7 2 versions"},
        {"nothing applies: a single space", plain, "s2", " "},
        {"a release and versions", versions, "s3", "Night Drive EP \u00B7 2 versions"},
        {"an original artist before the title", covered, "Bea \u2013 Night Drive", " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The typed state is worked out first and handed in, because the row itself gets no track
        // table. The last argument is the waveform, empty here.
        const SongRow row = SongRow::of(c.song, SongRow::isTyped(c.song, tracks), {});
        EXPECT_EQ(row.title, c.title);
        EXPECT_EQ(row.detail, c.detail);
    }
}

// A song is typed if it has clips and all are typed, or if all its tracks are. An ordinary clip
// doesn't matter when both tracks are typed, and an unknown track counts as ordinary. A song with
// neither clips nor tracks passes the track rule, since nothing speaks against it; without clips
// but with an ordinary track it fails both.
TEST_F(FindsTexts, TheTypedRuleTakesEveryClipOrEveryTrack) {
    const QHash<QString, TrackRow> tracks = {{"t", trackOf("t", false)}, {"y", trackOf("y", true)}, {"z", trackOf("z", true)}};
    struct Case {
        const char* what;
        SongGroup song;
        bool typed;
    };
    const std::vector<Case> cases = {
        {"every clip typed", songOf("a", {"t"}, {clipOf("v1", "t", true), clipOf("v2", "t", true)}), true},
        {"one typed and one ordinary clip, ordinary track",
         songOf("b", {"t"}, {clipOf("v1", "t", true), clipOf("v2", "t", false)}), false},
        {"every track typed", songOf("c", {"y", "z"}, {clipOf("v1", "y", false)}), true},
        {"one track ordinary", songOf("d", {"y", "t"}), false},
        {"a track the catalog does not know", songOf("e", {"y", "gone"}), false},
        {"no clips and no tracks counts as typed", songOf("f", {}), true},
        {"no clips, ordinary track", songOf("g", {"t"}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SongRow::isTyped(c.song, tracks), c.typed);
    }
}

TEST_F(FindsTexts, BadgesReviewCountAndClipCount) {
    SongGroup song = songOf("s", {"t"});
    // Confirmed and strong share one badge: 1 and 2 give "3".
    song.confirmed = 1;
    song.strong = 2;
    QList<Clip> clips;
    // Each clip has its own video id, so the number of clips and the number of videos agree.
    for (int i = 0; i < 1204; ++i) clips << clipOf(QString::number(i), "t");
    song.clips = clips;
    SongRow row = SongRow::of(song, false, {});
    ASSERT_EQ(row.badges.size(), 1);
    EXPECT_EQ(row.badges[0].tone, SongRow::Tone::strong);
    EXPECT_EQ(row.badges[0].text, "3");
    EXPECT_EQ(row.badges[0].help, "3 Strong or confirmed");
    EXPECT_EQ(row.clips, "1204");
    EXPECT_EQ(row.clipsRead, "1204 videos");

    SongGroup maybe = songOf("m", {"t"});
    maybe.maybe = 4;
    row = SongRow::of(maybe, false, {});
    ASSERT_EQ(row.badges.size(), 1);
    EXPECT_EQ(row.badges[0].tone, SongRow::Tone::maybe);
    EXPECT_EQ(row.badges[0].help, "4 Maybe");
    // Four maybes in the counts give a badge but nothing to review, as the song has no open clip
    // at Likely or above.
    EXPECT_TRUE(row.review.isEmpty());

    // Two open likely finds wait for an answer; one maybe does not count.
    SongGroup open = songOf("o", {"t"});
    // These counts feed the badges, while the review text is worked out from the clips below: v1
    // is likely and v2 strong, which makes 2, and v3 is only maybe. The two need not agree, and
    // here they don't.
    open.likely = 2;
    open.maybe = 1;
    QList<Clip> openClips;
    // Windows heard: 1 is maybe, 1 with agreeing halves likely, 3 strong.
    for (const auto& [video, windows, agree] : {std::tuple{"v1", 1, true}, std::tuple{"v2", 3, false},
                                                std::tuple{"v3", 1, false}}) {
        Clip c = clipOf(video, "t");
        c.windows = windows;
        c.halvesAgree = agree;
        openClips << c;
    }
    open.clips = openClips;
    row = SongRow::of(open, false, {});
    ASSERT_EQ(row.badges.size(), 2);
    EXPECT_EQ(row.badges[0].tone, SongRow::Tone::likely);
    EXPECT_EQ(row.badges[1].tone, SongRow::Tone::maybe);
    EXPECT_EQ(row.review, "2 to review");
}

// Track t1 has an entry with no samples, which counts as having no waveform, so t2 is used. Track
// t3 has one too but comes later. If no track has samples, known or not, the result is empty.
TEST_F(FindsTexts, TheWaveformIsTheFirstTrackThatHasOne) {
    const SongGroup song = songOf("s", {"t1", "t2", "t3"});
    QList<float> long20;
    // The samples rise steadily from 0 to 0.95, so the last one is the loudest of whatever stretch
    // ends the waveform.
    for (int i = 0; i < 20; ++i) long20 << float(i) / 20;
    const std::map<QString, QList<float>> waveforms = {{"t1", {}}, {"t2", long20}, {"t3", {0.9f}}};
    EXPECT_EQ(SongRow::waveformOf(song, waveforms), long20);
    EXPECT_TRUE(SongRow::waveformOf(songOf("n", {"t1", "t9"}), waveforms).isEmpty());

    const SongRow row = SongRow::of(song, false, long20);
    EXPECT_EQ(row.bars.size(), SongRow::barCount);
    EXPECT_FLOAT_EQ(row.bars.last(), long20.last());  // the loudest of the last stretch
    // No waveform gives no bars at all rather than a row of empty ones.
    EXPECT_TRUE(SongRow::of(song, false, {}).bars.isEmpty());
}

TEST_F(FindsTexts, SectionHeadersCountVideosWithGrouping) {
    EXPECT_EQ(SongSections::countText(1), "1 video");
    // Zero takes the plural; only 1 takes the singular.
    EXPECT_EQ(SongSections::countText(0), "0 videos");
    EXPECT_EQ(SongSections::countText(1204), "1,204 videos");
}

TEST_F(FindsTexts, ReleaseHeaderTexts) {
    ReleaseGroup release = releaseOf("r", {"t1"});
    // The release's own artist at the start is cut from the name, as the summary already gives it:
    // "Ann - Night Drive EP" becomes "Night Drive EP".
    release.name = QStringLiteral("Ann - Night Drive EP");
    release.catNo = QStringLiteral("CAT-012");
    // Noon keeps the date at 5 March in time zones less than twelve hours away from UTC.
    release.date = 1709640000;  // 5 Mar 2024, noon UTC
    release.how = ReleaseHow::folder;
    ReleaseHeaderTexts texts = ReleaseHeaderTexts::of(release);
    EXPECT_EQ(texts.eyebrow, "CAT-012 \u00B7 Released 5 Mar 2024 \u00B7 From its folder");
    EXPECT_EQ(texts.name, "Night Drive EP");
    EXPECT_EQ(texts.summary, "Ann \u00B7 1 track \u00B7 found in 1 video");
    EXPECT_TRUE(texts.songsLine.isEmpty());
    EXPECT_TRUE(texts.exportsEnabled);

    struct Case {
        ReleaseHow how;
        QString eyebrow;
    };
    // Without a catalog number and date the eyebrow starts with the word Release, followed by how
    // the release was put together.
    for (const Case& c : {Case{ReleaseHow::folder, "Release \u00B7 From its folder"}, Case{ReleaseHow::tags, "Release \u00B7 By its tags"},
                          Case{ReleaseHow::user, "Release \u00B7 Decided"}}) {
        // No videos turns the exports off, while the release above with one video has them on.
        ReleaseGroup bare = releaseOf("b", {"t1", "t2"}, 0);
        bare.how = c.how;
        bare.name = QStringLiteral("Bea - Night Drive EP");  // another artist's part stays
        texts = ReleaseHeaderTexts::of(bare);
        EXPECT_EQ(texts.eyebrow, c.eyebrow);
        EXPECT_EQ(texts.name, "Bea - Night Drive EP");
        EXPECT_EQ(texts.summary, "Ann \u00B7 2 tracks \u00B7 found in 0 videos");
        EXPECT_FALSE(texts.exportsEnabled);
    }
}

// The menu gathers the tracks of the chosen songs that belong to the release on screen. Song a has
// t1, t2 and t3, but t2 is on r2, so only t1 and t3 are acted on. Without such tracks the menu
// still opens with its actions disabled.
TEST_F(FindsTexts, ReleaseMenuActsOnTheChosenSongsTracksOnTheShownRelease) {
    ReleaseGroup shown = releaseOf("r1", {"t1", "t3"});
    ReleaseGroup other = releaseOf("r2", {"t2"});
    other.name = QStringLiteral("Rock & Roll");
    ReleaseGroup third = releaseOf("r3", {"t4"});
    third.catNo = QStringLiteral("CAT-9");
    const QList<SongGroup> songs = {songOf("a", {"t1", "t2", "t3"}), songOf("b", {"t2"}), songOf("c", {"t3"})};
    const QList<ReleaseGroup> releases = {shown, other, third};

    struct Case {
        const char* what;
        Screen screen;
        QStringList menuSongs;
        QList<ReleaseGroup> releases;
        bool menu;
        QStringList tracks;
        bool split, move, none;
    };
    // In the second case the order comes from the song list, not from the selection: a gives t1
    // and t3, then c gives t3 again, and the repeat is kept. Moving also needs another release to
    // move to, so with r1 alone only splitting and removing remain.
    const std::vector<Case> cases = {
        {"a song with two tracks on the release", Screen::release("r1"), {"a"}, releases, true, {"t1", "t3"}, true, true, true},
        {"tracks in list order, songs not listed dropped", Screen::release("r1"), {"c", "a", "gone"}, releases, true,
         {"t1", "t3", "t3"}, true, true, true},
        {"a song with none of its tracks on the release", Screen::release("r1"), {"b"}, releases, true, {}, false, false, false},
        {"empty space", Screen::release("r1"), {}, releases, true, {}, false, false, false},
        {"one release: no move", Screen::release("r1"), {"a"}, {shown}, true, {"t1", "t3"}, true, false, true},
        {"an unknown release: no menu", Screen::release("gone"), {"a"}, releases, false, {}, false, false, false},
        {"found: no menu", Screen::found(), {"a"}, releases, false, {}, false, false, false},
        {"new: no menu", Screen(Screen::Kind::newFinds), {"a"}, releases, false, {}, false, false, false},
        {"to review: no menu", Screen(Screen::Kind::toReview), {"a"}, releases, false, {}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<ReleaseMenu> menu = releaseMenu(c.screen, songs, c.menuSongs, c.releases);
        // Stops the test when a menu is there or missing against expectation, so what follows only
        // has to skip the cases that rightly have none.
        ASSERT_EQ(menu.has_value(), c.menu);
        if (!menu) continue;
        EXPECT_EQ(menu->tracks, c.tracks);
        EXPECT_EQ(menu->splitEnabled, c.split);
        EXPECT_EQ(menu->moveEnabled, c.move);
        EXPECT_EQ(menu->noneEnabled, c.none);
        // The release on screen must not be offered as its own target.
        for (const ReleaseMenu::Target& target : menu->moveTargets) EXPECT_NE(target.id, "r1");
    }
    const std::optional<ReleaseMenu> menu = releaseMenu(Screen::release("r1"), songs, {"a"}, releases);
    ASSERT_TRUE(menu);
    // The label is the catalog number and the name, or the name alone when there is no number. The
    // ampersand stays single here.
    EXPECT_EQ(menu->moveTargets, (QList<ReleaseMenu::Target>{{"r2", "Rock & Roll"}, {"r3", "CAT-9 r3"}}));
}

}  // namespace finds_texts_test
}  // namespace sonark
