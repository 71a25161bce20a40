// The read-only texts and lists of the review: track labels, answer targets,
// place and correction lines, the drag-out progress, the clip position and
// the song list's groups.

#include "AnswerLibrary.h"

#include "model/review/FindTexts.h"
#include "model/FieldWrites.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace sonark {
namespace {

using test::waitUntil;

// The default locale belongs to the whole process, so the constructor sets US English and the
// destructor puts the C locale back. Without the first, expected numbers would depend on the
// machine; without the second, the setting would leak into tests that run later.
class ReviewTexts : public test::AnswerLibrary {
protected:
    ReviewTexts() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~ReviewTexts() override { QLocale::setDefault(QLocale::c()); }

    // Fills the three fields that a label needs; the rest of the row keeps its defaults.
    static TrackRow row(const QString& id, const QString& artist, const QString& title) {
        TrackRow t;
        t.id = id;
        t.artist = artist;
        t.title = title;
        return t;
    }
};

// The title of t1 already begins with its artist and holds a double space: "Ann - Night  Drive"
// must become "Ann – Night Drive", not "Ann – Ann - Night Drive". With an empty artist the label
// is the tidied title alone, with no dash. An id that is missing from trackIndex gives a fixed
// text instead of an empty label.
TEST_F(ReviewTexts, TrackLabelLeadsWithTheArtistOnce) {
    model.trackIndex.insert("t1", row("t1", "Ann", "Ann - Night  Drive"));
    model.trackIndex.insert("t2", row("t2", "", "  Night   Drive "));
    const struct {
        const char* id;
        const char* label;
    } cases[] = {
        {"t1", "Ann – Night Drive"},
        {"t2", "Night Drive"},
        {"gone", "a track no longer in the catalog"},
    };
    for (const auto& c : cases) EXPECT_EQ(model.trackLabel(c.id), c.label) << c.id;
}

// The line joins the source's name with the folder part of relPath, so "Tour/Day 2/clip.mov" in
// Shows gives "Shows / Tour/Day 2". A source that is no longer listed leaves its name empty but
// keeps the folder, and a file at the root then leaves nothing at all. Links and the Photos
// library have their own wording, and for Photos the path is ignored.
TEST_F(ReviewTexts, PlaceLinesNameTheSourceAndFolder) {
    SourceRow shows;
    shows.id = "s1";
    shows.name = "Shows";
    SourceRow festival;
    festival.id = "l1";
    festival.kind = SourceRow::Kind::dropboxLink;
    festival.name = "Festival";
    // The two sources are written straight into the model's field. The id "gone" used below is in
    // neither row, which makes it the case of a removed source.
    writeField(model.sources).set({shows, festival});
    const auto place = [](const char* source, SourceRow::Kind kind, const char* rel) {
        ClipCopy c;
        c.sourceID = source;
        c.sourceKind = kind;
        c.relPath = rel;
        return c;
    };
    const struct {
        ClipCopy place;
        const char* line;
    } cases[] = {
        {place("s1", SourceRow::Kind::videoFolder, "Tour/Day 2/clip.mov"), "Shows / Tour/Day 2"},
        {place("gone", SourceRow::Kind::videoFolder, "Tour/Day 2/clip.mov"), " / Tour/Day 2"},
        {place("gone", SourceRow::Kind::videoFolder, "clip.mov"), ""},
        {place("l1", SourceRow::Kind::dropboxLink, "clip.mov"), "via link · Festival"},
        {place("s1", SourceRow::Kind::photos, "Tour/clip.mov"), "Photos library"},
    };
    for (const auto& c : cases) EXPECT_EQ(placeLine(c.place, model), c.line) << c.place.relPath.toStdString();

    // Only the first place decides whether a find came through a link.
    Clip clip;
    clip.videoID = "v";
    // The second copy did come through a link, yet the answer is empty because the folder copy
    // stands first. Swapping the two below turns the answer into the link's name.
    clip.copies = {place("s1", SourceRow::Kind::videoFolder, "a.mov"), place("l1", SourceRow::Kind::dropboxLink, "b.mov")};
    EXPECT_EQ(viaLinkName(clip, model), std::nullopt);
    std::swap(clip.copies[0], clip.copies[1]);
    EXPECT_EQ(viaLinkName(clip, model), "Festival");
    // The copy is still of the link kind but its source can't be looked up, so a general wording
    // takes the place of the name.
    clip.copies[0].sourceID = "gone";
    EXPECT_EQ(viaLinkName(clip, model), "a link");
}

// A find with audio windows reads "Confirmed by you", and one with none reads "Matched by you".
// The earlier track is shown for confirmed and rejected finds alike, while movedTo counts only
// once the find is rejected: the same find left open has no line. Without either track id there is
// no line at all.
TEST_F(ReviewTexts, CorrectionLineHasThreeForms) {
    model.trackIndex.insert("A", row("A", "Ann", "Alpha"));
    // Sets just the five fields that the cases vary, so a difference between two lines comes from
    // one of them.
    const auto find = [](qint64 windows, bool typed, const char* from, const char* to, ClipState state) {
        Clip c;
        c.windows = windows;
        c.typed = typed;
        c.correctedFrom = from;
        c.movedTo = to;
        c.state = state;
        return c;
    };
    const struct {
        const char* name;
        Clip clip;
        std::optional<QString> line;
    } cases[] = {
        {"heard", find(4, false, "A", "", ClipState::confirmed), "Confirmed by you · was Ann – Alpha"},
        {"typed", find(0, true, "A", "", ClipState::confirmed), "Matched by you · typed, no audio yet · was Ann – Alpha"},
        {"earlier track gone", find(0, false, "gone", "", ClipState::rejected),
         "Matched by you · was a track no longer in the catalog"},
        {"moved away", find(4, false, "", "A", ClipState::rejected), "Not it · moved to Ann – Alpha"},
        {"moved but open", find(4, false, "", "A", ClipState::open), std::nullopt},
        {"never corrected", find(4, false, "", "", ClipState::rejected), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(correctionLine(c.clip, model), c.line) << c.name;
}

// Halves round up: 0.995 is 99.5 and shows 100, 0.005 is 0.5 and shows 1. Values outside the range
// are held at its ends. NaN needs a case of its own because every ordering comparison with it is
// false, so an ordinary clamp would let it through.
TEST(HandoutProgress, ThePercentStaysWithinZeroAndAHundred) {
    const struct {
        double fraction;
        const char* text;
    } cases[] = {
        {0.424, "Fetching for the drop · 42 %"},
        {0.995, "Fetching for the drop · 100 %"},
        {1.7, "Fetching for the drop · 100 %"},
        {-0.2, "Fetching for the drop · 0 %"},
        {std::numeric_limits<double>::quiet_NaN(), "Fetching for the drop · 0 %"},
        {0.005, "Fetching for the drop · 1 %"},
    };
    for (const auto& c : cases) EXPECT_EQ(handoutProgressText(c.fraction), c.text) << c.fraction;
}

// This test has no fixture, so it sets the locale itself and puts it back on its last line. The
// grouped "1,204" depends on that setting.
TEST(ClipPosition, TheFirstChosenIdElseTheCount) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The ids run from "0" to "11", so "2" is the third entry. The chosen ids are an unordered
    // set; the list's order makes "2" come before "7" and gives "3 of 12". An id that is not in
    // the list, such as "x", counts as no choice.
    QStringList twelve;
    for (int i = 0; i < 12; ++i) twelve.append(QString::number(i));
    QStringList many;
    for (int i = 0; i < 1204; ++i) many.append(QString::number(i));
    const struct {
        QStringList ids;
        QSet<QString> chosen;
        const char* label;
    } cases[] = {
        {twelve, {"2", "7"}, "3 of 12"},
        {many, {}, "1,204 clips"},
        {many, {"x"}, "1,204 clips"},
        {{"a"}, {}, "1 clip"},
        {{}, {}, "0 clips"},
    };
    for (const auto& c : cases) EXPECT_EQ(clipPositionLabel(c.ids, c.chosen), c.label);
    QLocale::setDefault(QLocale::c());
}

// One song (Ann's Alpha) found in three videos, and Bob's Beta in a fourth.
class Targets : public ReviewTexts {
protected:
    // The rows go into the library first and reloadNow() then brings them into the model, so
    // songs() would not show them if it were read earlier. The last argument of match() is the
    // creation time, which the sort test further down relies on.
    Targets() {
        addSource("photos", "photos", 1, true, "");
        track("A", "Ann", "Alpha");
        track("B", "Bob", "Beta");
        for (const char* v : {"p:1", "p:2", "p:3", "p:4"}) video(v, "photos");
        match("p:1", "A", 0, 100);
        match("p:2", "A", 0, 300);
        match("p:3", "A", 0, 200);
        match("p:4", "B", 0, 400);
        reloadNow();
        model.setScreen(Screen::found());
        // The song is recognised by its three clips, since Bob's Beta has one.
        for (const SongGroup& s : model.songs())
            if (s.clips.size() == 3) alpha = s;
        sorted = alpha.clips.toList();
        // Uses the model's own sort, so that expected lists are in the order in which the model
        // hands out its targets.
        model.clipSort().sort(sorted);
    }
    // Reduces clips to their ids, which have the form "p:2#A", video then track. Comparing these
    // checks both membership and order without comparing whole clips.
    QStringList keys(const QList<Clip>& clips) const {
        QStringList k;
        for (const Clip& c : clips) k.append(c.id());
        return k;
    }
    SongGroup alpha;
    // Ordered by the sort in force at construction. A test that changes the model's sort must sort
    // this list again if it relies on the new order.
    QList<Clip> sorted;
};

// Shows which state wins when several apply. Search focus, the export sheet and the different
// track sheet each empty the targets although three clips are still chosen.
TEST_F(Targets, TheRulesDecideInTheirOrder) {
    ASSERT_EQ(sorted.size(), 3);
    const QStringList all = keys(sorted);
    const QSet<QString> three(all.cbegin(), all.cend());
    const Clip beta = *clip("p:4", "B");
    // The arrange step runs after the common reset in the loop, so each case states only how it
    // departs from the song screen with Alpha selected.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QStringList targets;
    };
    // A chosen key that no longer exists ("gone#A") doesn't leave the targets empty: the first
    // clip of the list steps in. A find in flight is taken out of the middle and the other two
    // keep their order. On the home screen homeSelection decides, so Beta can be the target
    // although Alpha's song was selected.
    const std::vector<Case> cases = {
        {"three chosen come in clip order", [&] { model.selectClips(three); }, all},
        {"search focus", [&] { model.selectClips(three); writeField(model.searchFieldFocused).set(true); }, {}},
        {"export sheet", [&] { model.selectClips(three); writeField(model.showExport).set(true); }, {}},
        {"different track sheet", [&] { model.selectClips(three); writeField(model.retrack).set(RetrackRequest{}); }, {}},
        {"stale keys fall back on the focused find", [&] { model.selectClips({"gone#A"}); }, {all.first()}},
        {"a find in flight is left out",
         [&] { model.selectClips(three); model.findsInFlight.insert(all.at(1)); }, {all.at(0), all.at(2)}},
        {"home without a chosen find", [&] { model.setScreen(Screen::Kind::home); writeField(model.homeSelection).set(std::nullopt); }, {}},
        {"home with a chosen find", [&] { model.setScreen(Screen::Kind::home); writeField(model.homeSelection).set(beta.id()); }, {beta.id()}},
        {"catalog screen", [&] { model.selectClips(three); model.setScreen(Screen::Kind::catalog); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one model, so everything an earlier case may have set is undone here. A
        // search focus left on, for instance, would empty the targets of the next case and hide
        // what it checks.
        model.setScreen(Screen::found());
        model.selectSong(alpha.id);
        writeField(model.searchFieldFocused).set(false);
        writeField(model.showExport).set(false);
        writeField(model.retrack).set(std::nullopt);
        model.findsInFlight.clear();
        c.arrange();
        EXPECT_EQ(keys(model.answerTargets()), c.targets);
    }
}

// A clip that is among the current targets brings all of them along; any other clip stands alone,
// as Beta does here. Search focus empties the targets, so even a chosen clip then comes back by
// itself.
TEST_F(Targets, NoSongChosenGivesNothingAndTargetsIncludingFallsBackOnTheFind) {
    model.selectSong(alpha.id);
    const QStringList all = keys(sorted);
    model.selectClips(QSet<QString>(all.cbegin(), all.cend()));
    EXPECT_EQ(keys(model.targetsIncluding(sorted.at(1))), all);
    const Clip beta = *clip("p:4", "B");
    EXPECT_EQ(keys(model.targetsIncluding(beta)), QStringList{beta.id()});
    writeField(model.searchFieldFocused).set(true);
    EXPECT_EQ(keys(model.targetsIncluding(sorted.at(1))), QStringList{sorted.at(1).id()});
    writeField(model.searchFieldFocused).set(false);

    // Only the song is taken away here; the search focus has just been switched off, so it can't
    // be the cause of the empty answer.
    writeField(model.selectedSongID).set(std::nullopt);
    EXPECT_TRUE(model.answerTargets().isEmpty());
}

TEST_F(Targets, ClipPositionFollowsTheSortOrder) {
    // Newest find first: p:2 (300), p:3 (200), p:1 (100).
    writeField(model.clipSort).set(ClipSort{{ClipSort::Key{ClipSort::Field::createdAt, false}}});
    model.clipSort().sort(sorted);
    ASSERT_EQ(keys(sorted), (QStringList{"p:2#A", "p:3#A", "p:1#A"}));
    model.selectSong(alpha.id);
    model.selectClips({sorted.at(1).id()});
    EXPECT_EQ(model.clipPositionText(sorted), "2 of 3");
    EXPECT_EQ(model.selectedClipID(), sorted.at(1).id());
    EXPECT_EQ(model.selectedClipRow(sorted), 1);

    ClipSort reversed = model.clipSort();
    // Flipping each key's direction turns the order into p:1, p:3, p:2. The list passed in is not
    // sorted again, so the position must come from the model's sort and not from the index in the
    // argument.
    for (ClipSort::Key& key : reversed.keys) key.ascending = !key.ascending;
    writeField(model.clipSort).set(reversed);
    EXPECT_EQ(model.clipPositionText(sorted), "2 of 3");  // the middle stays the middle
    // The first entry of the unsorted argument is p:2, which the reversed order puts last, hence
    // "3 of 3" and row 2. Rows count from zero, positions from one.
    model.selectClips({sorted.at(0).id()});
    EXPECT_EQ(model.clipPositionText(sorted), "3 of 3");
    EXPECT_EQ(model.selectedClipRow(sorted), 2);

    // A chosen find outside the list: the count, and no row.
    const Clip beta = *clip("p:4", "B");
    // The choice is still p:2 of the other song. It isn't in the one-clip list, so the text falls
    // back on the count and the row is empty rather than 0.
    EXPECT_EQ(model.clipPositionText({beta}), "1 clip");
    EXPECT_EQ(model.selectedClipRow({beta}), std::nullopt);
    writeField(model.selectedClipIDs).set({});
    EXPECT_EQ(model.selectedClipID(), std::nullopt);
}

// The found screen lists every artist, or the one whose id it carries; an unknown id gives an
// empty list and not the full one. The review screen takes its groups from screenGroups(), and the
// catalog has none.
TEST_F(Targets, SongListGroupsFollowTheScreen) {
    const QList<ArtistGroup> artists = model.artists();
    ASSERT_EQ(artists.size(), 2);
    model.setScreen(Screen::found());
    EXPECT_EQ(model.songListGroups(), artists);
    model.setScreen(Screen::found(artists.at(1).id));
    EXPECT_EQ(model.songListGroups(), QList<ArtistGroup>{artists.at(1)});
    model.setScreen(Screen::found(QString("nobody")));
    EXPECT_TRUE(model.songListGroups().isEmpty());
    model.setScreen(Screen::Kind::toReview);
    EXPECT_EQ(model.songListGroups(), model.screenGroups());
    model.setScreen(Screen::Kind::catalog);
    EXPECT_TRUE(model.songListGroups().isEmpty());
}

TEST_F(Targets, AskingKeepsTheFindsNotRejectedAndReplacesTheRequest) {
    QList<Clip> given = sorted;
    // Only the copy in the argument is marked rejected, not the row in the library. The clip is
    // left out all the same, so the state is read from the clips handed in.
    given[1].state = ClipState::rejected;
    model.askDifferentTrack(given);
    ASSERT_TRUE(model.retrack());
    EXPECT_EQ(keys(model.retrack()->clips), (QStringList{sorted.at(0).id(), sorted.at(2).id()}));
    EXPECT_TRUE(model.retrack()->query.isEmpty());
    EXPECT_FALSE(model.retrack()->typing);
    const QUuid first = model.retrack()->id;
    // A second request replaces the first entirely and gets a fresh id, which is how the two can
    // be told apart.
    model.askDifferentTrack({sorted.at(0)});
    EXPECT_NE(model.retrack()->id, first);
    EXPECT_EQ(model.retrack()->clips.size(), 1);

    // Cleared first, so that a request left over from above can't be taken for a new one. With
    // nothing but rejected clips no request is made.
    writeField(model.retrack).set(std::nullopt);
    model.askDifferentTrack({given.at(1)});
    EXPECT_FALSE(model.retrack());
    // Without an index even clips that are open for an answer bring no request.
    writeField(model.index).set(nullptr);
    model.askDifferentTrack(sorted);
    EXPECT_FALSE(model.retrack());
}

}  // namespace
}  // namespace sonark
