/*
 * Checks the functions that turn a user's action on releases into an optional Decision, and the
 * lists shown while a release is edited. Tests build a World by hand, pass its in() to a function
 * and read the returned rows, choices, counts and notice; an action that cannot be carried out
 * gives no value. Nothing applies a Decision to the World, so calls that share one see the same
 * tracks and releases unless the test itself changes them, while its id counter goes on.
 */
#include "releases/ReleaseDecisions.h"
#include "releases/ReleaseEditLists.h"

#include "support/QtPrint.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

using namespace sonark;
namespace RD = sonark::ReleaseDecisions;

namespace {

constexpr double now = 1'700'000'000;

// A small published state: tracks t1..t4 (t4 shown under t1 as the same
// recording), release "rel" holding t3, and ids "r-1", "r-2", ... in order.
struct World {
    QList<TrackRow> tracks;
    QHash<QString, TrackRow> index;
    ReleasePlan plan;
    QList<ReleaseGroup> releases;
    QHash<QString, QString> releaseOf;
    ReleaseState state;
    int made = 0;

    World() {
        // t1 and t2 carry the same artist in different capitals, which lets the tests show that
        // artists are compared without regard to case. t3 has no content key, so its decisions go
        // under "track:t3" instead.
        add("t1", "Kestrel", "Kestrel - Lowtide (Radio Edit)", "A2 Lowtide.wav", "ck1");
        add("t2", "KESTREL", "Nightfall", "A1 Nightfall.wav", "ck2");
        add("t3", "Vanta", "Intro", "Intro.wav", "");
        add("t4", "Kestrel", "Lowtide", "copy.wav", "ck4");
        plan.aliases[u8("t1")] = {u8("t4")};
        ReleaseGroup rel;
        rel.id = u8("rel");
        rel.name = u8("Night Drive");
        rel.trackIDs = {u8("t3")};
        releases = {rel};
        releaseOf.insert(u8("t3"), u8("rel"));
        ReleaseRow row;
        row.id = u8("rel");
        row.name = u8("Night Drive");
        row.artist = u8("Vanta");
        row.how = ReleaseHow::folder;
        row.folder = u8("x|Night Drive");
        state.rows[row.id] = row;
        state.decisions[u8("track:t3")] = {u8("rel"), ReleaseHow::folder, 100};
    }
    // Puts one copy in the list and another in the index, so a later change to an entry of tracks
    // is not seen through index.
    void add(const char* id, const char* artist, const char* title, const char* file, const char* key) {
        TrackRow t;
        t.id = u8(id);
        t.artist = u8(artist);
        t.title = u8(title);
        t.fileName = u8(file);
        t.contentKey = u8(key);
        tracks.append(t);
        index.insert(t.id, t);
    }
    DecisionInputs in() {
        // The id maker captures this World by pointer, so the inputs must not be used after the
        // World is gone.
        return DecisionInputs{tracks, index, plan, releases, releaseOf, state, now,
                              [this] { return QStringLiteral("r-%1").arg(++made); }};
    }
};

ReleaseSuggestion suggestion(const char* id, QStringList trackIDs, QStringList keys) {
    ReleaseSuggestion s;
    s.id = u8(id);
    s.name = u8("Lowtide EP");
    s.artist = u8("Kestrel");
    s.catNo = u8("KST001");
    s.date = 1'600'000'000;
    s.folderKey = u8("x|Lowtide EP");
    s.trackIDs = std::move(trackIDs);
    s.keys = std::move(keys);
    return s;
}

// The choice a user's action records for a key. An empty release id stands for the decision to
// leave the track on no release.
IndexReleases::ReleaseChoice user(const char* release) { return {u8(release), ReleaseHow::user}; }

TEST(ReleaseDecisions, AcceptEditsAndFallbacks) {
    struct Case {
        const char* what;
        ReleaseSuggestion::Shape shape;
        const char* artist;
        // No name and a name of blanks both fall back to the suggestion's "Lowtide EP". The
        // catalog number differs: a blank text clears it, and no value keeps "KST001".
        std::optional<QString> name;
        std::optional<QString> catNo;
        // Three outcomes: left empty it keeps the suggestion's 1'600'000'000, built in place with
        // nothing inside it clears the date, and 5.0 sets it.
        GivenDate date;
        const char* wantName;
        // "Various artists" in exactly that spelling becomes an empty artist; "Various Artists" is
        // kept as a name.
        const char* wantArtist;
        const char* wantCatNo;
        std::optional<double> wantDate;
        // The folder key is carried over for the wholeFolder shape. The tags, single and remix
        // cases expect an empty one although the suggestion has a key.
        const char* wantFolder;
    };
    const Case cases[] = {
        {"as it stands", ReleaseSuggestion::Shape::wholeFolder, "Kestrel", {}, {}, {}, "Lowtide EP", "Kestrel", "KST001",
         1'600'000'000, "x|Lowtide EP"},
        {"name of spaces", ReleaseSuggestion::Shape::tags, "Kestrel", u8("  \n "), {}, {}, "Lowtide EP", "Kestrel",
         "KST001", 1'600'000'000, ""},
        {"edited, trimmed", ReleaseSuggestion::Shape::single, "Kestrel", u8(" Deep \n"), u8("\t "), GivenDate(std::in_place),
         "Deep", "Kestrel", "", std::nullopt, ""},
        {"date given", ReleaseSuggestion::Shape::wholeFolder, "Various artists", {}, u8(" K2 "), GivenDate{5.0},
         "Lowtide EP", "", "K2", 5.0, "x|Lowtide EP"},
        {"other capitals kept", ReleaseSuggestion::Shape::remix, "Various Artists", {}, {}, {}, "Lowtide EP",
         "Various Artists", "KST001", 1'600'000'000, ""},
    };
    for (const Case& c : cases) {
        World w;
        // "ck1" appears twice and "ck4" belongs to t1's alias t4. Four keys therefore become three
        // decisions, while the track count stays at the two ids given.
        ReleaseSuggestion s = suggestion("s1", {u8("t1"), u8("t2")}, {u8("ck1"), u8("ck4"), u8("ck2"), u8("ck1")});
        s.shape = c.shape;
        s.artist = u8(c.artist);
        const std::optional<Decision> d = RD::acceptSuggestion(w.in(), s, c.name, c.catNo, c.date);
        ASSERT_TRUE(d) << c.what;
        ASSERT_EQ(d->rows.size(), 1u) << c.what;
        const ReleaseRow& row = d->rows.front();
        EXPECT_EQ(row.id, u8("r-1")) << c.what;
        EXPECT_EQ(row.name, u8(c.wantName)) << c.what;
        EXPECT_EQ(row.artist, u8(c.wantArtist)) << c.what;
        EXPECT_EQ(row.catNo, u8(c.wantCatNo)) << c.what;
        EXPECT_EQ(row.date, c.wantDate) << c.what;
        EXPECT_EQ(row.folder, u8(c.wantFolder)) << c.what;
        EXPECT_EQ(row.how, ReleaseHow::user) << c.what;
        EXPECT_EQ(row.updatedAt, now) << c.what;
        EXPECT_EQ(d->decisions.size(), 3u) << c.what;
        EXPECT_EQ(d->decisions.at(u8("ck4")), user("r-1")) << c.what;
        EXPECT_EQ(d->notice, QStringLiteral("Accepted ") + row.name + QStringLiteral(": 2 tracks.")) << c.what;
        EXPECT_EQ(d->kind, u8("accept"));
        EXPECT_EQ(d->tracks, 2);
        EXPECT_EQ(d->releases, 1);
    }
}

TEST(ReleaseDecisions, AcceptJoinNeedsAPublishedRelease) {
    World w;
    ReleaseSuggestion s = suggestion("s1", {u8("t1")}, {u8("ck1")});
    s.kind = ReleaseSuggestion::Join{u8("rel")};
    const std::optional<Decision> d = RD::acceptSuggestion(w.in(), s, u8("ignored"));
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->rows.empty());
    EXPECT_EQ(d->decisions.at(u8("ck1")), user("rel"));
    EXPECT_EQ(d->notice, u8("Added 1 track to Night Drive."));
    EXPECT_EQ(d->kind, u8("join"));
    EXPECT_EQ(d->releases, 0);
    s.kind = ReleaseSuggestion::Join{u8("gone")};
    EXPECT_FALSE(RD::acceptSuggestion(w.in(), s));
}

// Accepting several suggestions merges them into one Decision, taken in list order. Ids are made
// in that order too, so a gets "r-1" and b gets "r-2".
TEST(ReleaseDecisions, AcceptAllLetsTheLaterSuggestionWinAKey) {
    World w;
    ReleaseSuggestion a = suggestion("a", {u8("t1")}, {u8("ck1"), u8("shared")});
    ReleaseSuggestion b = suggestion("b", {u8("t2"), u8("t4")}, {u8("ck2"), u8("shared")});
    ReleaseSuggestion join = suggestion("j", {u8("t3")}, {u8("track:t3")});
    // The batch takes a join's target as given: "gone-but-taken" is not published, which would
    // refuse the same suggestion on its own, yet its key is still filed there.
    join.kind = ReleaseSuggestion::Join{u8("gone-but-taken")};
    const std::optional<Decision> d = RD::acceptSuggestions(w.in(), {a, b, join});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->notice, u8("Accepted 3 releases."));
    EXPECT_EQ(d->kind, u8("acceptAll"));
    EXPECT_EQ(d->tracks, 4);
    EXPECT_EQ(d->releases, 2);
    // "shared" belongs to no track of the World, so the keys must come from the suggestions
    // themselves. b comes after a and overwrites its choice.
    EXPECT_EQ(d->decisions.at(u8("shared")), user("r-2"));
    EXPECT_EQ(d->decisions.at(u8("ck1")), user("r-1"));
    EXPECT_EQ(d->decisions.at(u8("track:t3")), user("gone-but-taken"));
    EXPECT_EQ(d->claims, (QStringList{u8("a"), u8("b"), u8("j")}));
    EXPECT_FALSE(RD::acceptSuggestions(w.in(), {}));
}

TEST(ReleaseDecisions, SplitSuggestion) {
    const ReleaseSuggestion s =
        suggestion("s", {u8("t1"), u8("t2"), u8("t3")}, {u8("ck1"), u8("ck4"), u8("ck2"), u8("track:t3")});
    struct Case {
        const char* what;
        // Ids outside the suggestion do not count as ticked, so {t9} behaves like an empty set and
        // gives a plain accept, even with own on.
        QSet<QString> ticked;
        bool own;
        const char* kind;
        const char* notice;
        qint64 releases;
    };
    // The number of new releases is one if a track is left unticked, plus one if own is on and
    // something is ticked: {t2, t3} with own gives 2, all three without own gives 0.
    const Case cases[] = {
        {"nothing ticked", {}, false, "accept", "Accepted Lowtide EP: 3 tracks.", 1},
        {"not of the suggestion", {u8("t9")}, true, "accept", "Accepted Lowtide EP: 3 tracks.", 1},
        {"all, own off", {u8("t1"), u8("t2"), u8("t3")}, false, "split", "3 tracks on no release.", 0},
        {"all, own on", {u8("t1"), u8("t2"), u8("t3")}, true, "split", "Made 3 tracks a release of their own.", 1},
        {"one, own off", {u8("t2")}, false, "split", "Accepted Lowtide EP without 1 track, which stay unfiled.", 1},
        {"two, own on", {u8("t2"), u8("t3")}, true, "split",
         "Accepted Lowtide EP without 2 tracks, which are a release of their own.", 2},
    };
    for (const Case& c : cases) {
        World w;
        const std::optional<Decision> d = RD::splitSuggestion(w.in(), s, c.ticked, c.own);
        ASSERT_TRUE(d) << c.what;
        EXPECT_EQ(d->kind, u8(c.kind)) << c.what;
        EXPECT_EQ(d->notice, u8(c.notice)) << c.what;
        EXPECT_EQ(d->releases, c.releases) << c.what;
        EXPECT_EQ(qint64(d->rows.size()), c.releases) << c.what;
        EXPECT_EQ(d->tracks, 3) << c.what;
    }
    {
        World w;
        // The ticks arrive in an unordered set, so "first" has to mean first in the suggestion's
        // order, which is t1. Its title "Kestrel - Lowtide (Radio Edit)" loses the artist in front
        // and the version behind, and no artist is put back because t3 has another one.
        const std::optional<Decision> d = RD::splitSuggestion(w.in(), s, {u8("t1"), u8("t2"), u8("t3")}, true);
        ASSERT_TRUE(d);
        // Named after the first track, with the artist its tracks do not share.
        EXPECT_EQ(d->rows.front().name, u8("Lowtide"));
        EXPECT_EQ(d->rows.front().folder, QString());
    }
}

// Filing t1 also files its alias t4, so "ck4" is reached twice here with opposite answers. The
// tick on t4 must win, or the user's choice for it would be lost.
TEST(ReleaseDecisions, SplitGivesATickedAliasTheChosenDecision) {
    World w;
    // t4 is an alias of t1 but also a track of the suggestion, and ticked.
    const ReleaseSuggestion s = suggestion("s", {u8("t1"), u8("t4")}, {u8("ck1"), u8("ck4")});
    const std::optional<Decision> d = RD::splitSuggestion(w.in(), s, {u8("t4")}, false);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->decisions.at(u8("ck1")), user("r-1"));
    EXPECT_EQ(d->decisions.at(u8("ck4")), user(""));
    EXPECT_EQ(d->rows.front().folder, QString());  // never the folder on a split
}

TEST(ReleaseDecisions, RefusalsDismissOnly) {
    World w;
    const ReleaseSuggestion s = suggestion("s", {u8("t1")}, {u8("ck1")});
    const std::optional<Decision> d = RD::dismissSuggestion(w.in(), s);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->decisions.empty());
    EXPECT_EQ(d->dismissed, QStringList{u8("s")});
    EXPECT_EQ(d->notice, u8("Lowtide EP isn't a release. Its tracks stay unfiled."));
    FolderSplit split;
    split.folderKey = u8("x|Mixed");
    split.name = u8("Mixed");
    split.tracks = 7;
    split.setHash = u8("h");
    split.suggestionIDs = {u8("a"), u8("b")};
    const std::optional<Decision> left = RD::leaveFolderUnfiled(w.in(), split);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->dismissed, (QStringList{u8("h"), u8("a"), u8("b")}));
    EXPECT_EQ(left->notice, u8("Mixed: its tracks stay unfiled."));
    EXPECT_EQ(left->tracks, 7);
}

TEST(ReleaseDecisions, KeysNamesAndArtists) {
    World w;
    const DecisionInputs in = w.in();
    // t1 gives its own key and then that of its alias t4, t3 falls back to its id for want of a
    // content key, and the unknown "nope" is skipped.
    EXPECT_EQ(RD::decisionKeys(in, {u8("t1"), u8("t3"), u8("nope")}),
              (QStringList{u8("ck1"), u8("ck4"), u8("track:t3")}));
    // Kestrel and KESTREL count as one artist, and the spelling of the first track is used. One
    // differing artist, as with t3, leaves no common one.
    EXPECT_EQ(RD::commonArtist(in, {u8("t1"), u8("t2")}), u8("Kestrel"));
    EXPECT_EQ(RD::commonArtist(in, {u8("t1"), u8("t3")}), QString());
    // A shared artist goes in front of the first track's title, which has dropped "(Radio Edit)".
    // Without one the bare title is proposed, and ids that find no track end in a fixed name.
    EXPECT_EQ(RD::proposedReleaseName(in, {u8("t1"), u8("t2")}), u8("Kestrel - Lowtide"));
    EXPECT_EQ(RD::proposedReleaseName(in, {u8("t1"), u8("t3")}), u8("Lowtide"));
    EXPECT_EQ(RD::proposedReleaseName(in, {u8("zz")}), u8("New release"));
}

// The artist is read from what precedes " - " in the new name. Marks for a compilation, in several
// spellings, are not artists and leave the row's own "Vanta", as does a name without that
// separator.
TEST(ReleaseDecisions, SaveReleaseEditsArtists) {
    struct Case {
        const char* name;
        const char* artist;
    };
    const Case cases[] = {
        {"Kestrel - Lowtide", "Kestrel"}, {"VA - Summer", "Vanta"},   {"V/A - Summer", "Vanta"},
        {"v.a. - Summer", "Vanta"},       {"Various - Summer", "Vanta"}, {"Various  Artists - Summer", "Vanta"},
        {"Summer", "Vanta"},
    };
    for (const Case& c : cases) {
        World w;
        const std::optional<Decision> d = RD::saveReleaseEdits(w.in(), u8("rel"), u8(c.name), u8("  "), std::nullopt);
        ASSERT_TRUE(d) << c.name;
        const ReleaseRow& row = d->rows.front();
        EXPECT_EQ(row.artist, u8(c.artist)) << c.name;
        EXPECT_EQ(row.catNo, QString()) << c.name;
        EXPECT_EQ(row.how, ReleaseHow::folder) << c.name;
        EXPECT_EQ(row.folder, u8("x|Night Drive")) << c.name;
        EXPECT_EQ(d->notice, QStringLiteral("Renamed to ") + u8(c.name) + u'.') << c.name;
        EXPECT_EQ(d->tracks, 1);
    }
    World w;
    // A blank name is refused here, where accepting a suggestion would fall back to the suggested
    // name.
    EXPECT_FALSE(RD::saveReleaseEdits(w.in(), u8("rel"), u8("  \n"), QString(), std::nullopt));
    EXPECT_FALSE(RD::saveReleaseEdits(w.in(), u8("nope"), u8("X"), QString(), std::nullopt));
}

TEST(ReleaseDecisions, MakeMoveRemoveMergeDissolve) {
    World w;
    const std::optional<Decision> made = RD::makeRelease(w.in(), {u8("t2")}, u8("   "));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->notice, u8("Made KESTREL - Nightfall: 1 track."));
    EXPECT_EQ(made->rows.front().artist, u8("KESTREL"));
    EXPECT_FALSE(RD::makeRelease(w.in(), {}));

    const std::optional<Decision> moved = RD::fileTracks(w.in(), {u8("t1"), u8("t3")}, u8("rel"), u8("Moved "), u8("move"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->notice, u8("Moved 2 tracks to Night Drive."));
    EXPECT_EQ(moved->decisions.size(), 3u);  // t1, its alias t4, and t3 again
    EXPECT_FALSE(RD::fileTracks(w.in(), {u8("t1")}, u8("gone"), u8("Moved "), u8("move")));

    const std::optional<Decision> removed = RD::removeFromRelease(w.in(), {u8("t2")}, u8("rel"));
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->notice, u8("Removed 1 track from Night Drive: left unfiled, you can add them back."));
    EXPECT_EQ(removed->decisions.at(u8("ck2")), user(""));

    EXPECT_EQ(RD::putOnNoRelease(w.in(), {u8("t2"), u8("zz")})->notice, u8("2 tracks on no release."));

    w.releases.append(ReleaseGroup{});
    w.releases.last().id = u8("other");
    w.releases.last().name = u8("Other");
    // Merging rewrites the decisions that point at the first release. "rel" has one, under
    // "track:t3"; "other" has none, which is why the opposite direction below gives nothing.
    const std::optional<Decision> merged = RD::mergeRelease(w.in(), u8("rel"), u8("other"));
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->notice, u8("Merged Night Drive into Other: 1 track."));
    EXPECT_EQ(merged->decisions.at(u8("track:t3")), user("other"));
    EXPECT_FALSE(RD::mergeRelease(w.in(), u8("rel"), u8("rel")));
    EXPECT_FALSE(RD::mergeRelease(w.in(), u8("other"), u8("rel")));  // no decisions

    const std::optional<Decision> dissolved = RD::dissolveRelease(w.in(), u8("rel"));
    ASSERT_TRUE(dissolved);
    EXPECT_EQ(dissolved->notice, u8("Night Drive isn't a release: its 1 track are unfiled."));

    const std::optional<Decision> off = RD::splitOffRelease(w.in(), {u8("t3")}, u8("rel"));
    ASSERT_TRUE(off);
    EXPECT_EQ(off->notice, u8("Made Vanta - Intro from 1 track of Night Drive."));
}

// A typed release name is trimmed and looked up among the published releases. A match moves the
// tracks there and the notice shows the published spelling; otherwise a release of that name is
// made.
TEST(ReleaseDecisions, RefileFindsTheReleaseIgnoringCase) {
    World w;
    const std::optional<Decision> moved = RD::refileUnderReleaseName(w.in(), {u8("t2")}, u8(" night drive "));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->notice, u8("Moved 1 track to Night Drive."));
    const std::optional<Decision> made = RD::refileUnderReleaseName(w.in(), {u8("t2")}, u8(" Morning "));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->notice, u8("Made Morning: 1 track."));
    EXPECT_FALSE(RD::refileUnderReleaseName(w.in(), {u8("zz")}, u8("Morning")));
}

TEST(ReleaseDecisions, DroppedSongsOnAShownRelease) {
    World w;
    SongGroup song;
    song.id = u8("song");
    song.trackIDs = {u8("t1"), u8("t3")};
    // Shown release "rel" holds t3 only; the target is another release.
    EXPECT_EQ(RD::droppedTracks(w.in(), {u8("song"), u8("t3")}, u8("other"), {song}, {}, u8("rel")),
              QStringList{u8("t3")});
    EXPECT_EQ(RD::droppedTracks(w.in(), {u8("song")}, u8("other"), {song}, {}, std::nullopt),
              (QStringList{u8("t1"), u8("t3")}));
    EXPECT_TRUE(RD::droppedTracks(w.in(), {u8("t3")}, u8("rel"), {}, {}, std::nullopt).isEmpty());
}

// Tracks are sorted by the side and number in front of the file name, so A1 and A2 come before B1,
// and one without a position comes last. An id missing from the index is left out.
TEST(ReleaseEditLists, RowsInVinylOrder) {
    World w;
    w.add("b1", "X", "Song B1", "B1 Song.wav", "");
    w.add("a2", "X", "X - Song A2 (Dub)", "A2 Song.wav", "");
    w.add("a1", "X", "Song A1", "A1 Song.wav", "");
    w.add("in", "X", "Intro", "Intro.wav", "");
    ReleaseGroup rel;
    rel.id = u8("v");
    rel.trackIDs = {u8("b1"), u8("a2"), u8("in"), u8("a1"), u8("zz")};
    const QList<ReleaseEditRow> rows = releaseEditRows({rel}, w.index, u8("v"));
    QStringList ids;
    for (const ReleaseEditRow& row : rows) ids << row.id;
    EXPECT_EQ(ids, (QStringList{u8("a1"), u8("a2"), u8("b1"), u8("in")}));
    EXPECT_EQ(rows[1].title, u8("Song A2"));
    EXPECT_EQ(rows[1].version, u8("Dub"));
    EXPECT_TRUE(releaseEditRows({rel}, w.index, u8("nope")).isEmpty());
}

TEST(ReleaseEditLists, AddCandidatesSearchAndOrder) {
    World w;
    w.add("u2", "Zed", "Café Nights", "n.wav", "");
    w.add("typed", "Zed", "Typed", "", "");
    w.tracks.last().isTyped = true;
    ReleaseGroup other;
    other.id = u8("o");
    other.name = u8("Alpha");
    w.releases.append(other);
    // Puts t2 on "o" through the lookup. The group's own trackIDs stay empty, so a candidate's
    // place must come from releaseOf.
    w.releaseOf.insert(u8("t2"), u8("o"));
    const AddCandidates all(w.tracks, w.releaseOf, w.releases, w.plan);
    auto ids = [](const QList<AddCandidate>& list) {
        QStringList out;
        for (const AddCandidate& c : list) out << c.id;
        return out;
    };
    // Unfiled first by title (t4 hidden as t1's alias, t3 on "rel", typed left out).
    EXPECT_EQ(ids(all.list(u8("rel"), QString())), (QStringList{u8("u2"), u8("t1"), u8("t2")}));
    // For a release that holds none of them, t3 becomes a candidate too. It comes after t2
    // although "Intro" sorts before "Nightfall", so filed tracks are not ordered by title alone.
    EXPECT_EQ(ids(all.list(u8("x"), QString())), (QStringList{u8("u2"), u8("t1"), u8("t2"), u8("t3")}));
    // Search words may come in another order than in the title, and capitals and accents are
    // ignored.
    EXPECT_EQ(ids(all.list(u8("rel"), u8("nights CAFE"))), QStringList{u8("u2")});
    EXPECT_EQ(ids(all.list(u8("rel"), u8("unfiled"))), (QStringList{u8("u2"), u8("t1")}));
    const QList<AddCandidate> shown = all.list(u8("rel"), u8("alpha"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].whereNow, u8("Alpha"));
    EXPECT_EQ(shown[0].onRelease, u8("o"));
}

}  // namespace
