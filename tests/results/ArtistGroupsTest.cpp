/*
 * Tests the grouping of finds into artists and songs and the summary counted from it. Finds first
 * get their keys from clipKeys, then rowView gathers them into rows, and artistGroups filters and
 * sorts these into the list. The first tests check that path and its counts. The KeptGrouping
 * tests then redo a grouping and its summary for a few changed finds and demand the same result as
 * a full run, using keys made from the finds before the change.
 */
#include "results/ArtistGroups.h"

#include "catalog/IcuLocale.h"
#include "results/TrackRows.h"
#include "support/QtPrint.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

using namespace sonark;
using namespace sonark::Grouping;
using sonark::testing::trackRow;

namespace {

// Three windows put a find in the strong band and one window in the maybe band, so the default is
// a strong, open find.
Clip heard(const char* video, const char* track, const char* artist, const char* title, qint64 windows = 3,
           ClipState state = ClipState::open) {
    Clip c;
    c.videoID = u8(video);
    c.trackID = u8(track);
    c.artist = u8(artist);
    c.title = u8(title);
    c.windows = windows;
    c.state = state;
    c.sourceKind = SourceRow::Kind::photos;  // keyed by video id
    return c;
}

// Keeps the finds, the catalog and the keys together with the list made from them.
struct Grouped {
    QList<Clip> clips;
    Catalog catalog;
    ClipKeys keys;
    ArtistList list;
};

Grouped group(const QList<Clip>& clips, const Catalog& catalog = Catalog(), const ClipFilter& filter = ClipFilter(),
              const QHash<QString, QString>& releaseOfTrack = {}) {
    Grouped g{clips, catalog, clipKeys(clips, catalog, releaseOfTrack), {}};
    // The list is made from the copies held in g, not from the arguments, which are often
    // temporaries that end with the calling statement.
    g.list = artistGroups(g.clips, g.catalog, filter, g.keys, rowView(g.clips, g.keys));
    return g;
}

QStringList namesOf(const QList<ArtistGroup>& artists) {
    QStringList names;
    for (const ArtistGroup& a : artists) names.append(a.name);
    return names;
}

}  // namespace

TEST(ArtistGroups, FilteredRowsCountOnceAndFoundInCountsAll) {
    QList<Clip> clips = {heard("v1", "t1", "Ann Vale", "Kite"), heard("v2", "t1", "Ann Vale", "Kite"),
                         heard("v3", "t1", "Ann Vale", "Kite")};
    // Two of three videos are confirmed, so the filter for open finds below leaves one row to
    // show.
    clips[1].state = clips[2].state = ClipState::confirmed;
    ClipFilter toReview;
    toReview.answer = ClipFilter::Answer::open;
    const Grouped g = group(clips, Catalog(), toReview);
    ASSERT_EQ(g.list.artists.size(), 1);
    const ArtistGroup& artist = g.list.artists[0];
    ASSERT_EQ(artist.songs.size(), 1);
    const SongGroup& song = artist.songs[0];
    EXPECT_EQ(song.clips.size(), 1);
    EXPECT_EQ(song.strong, 1);
    EXPECT_EQ(song.confirmed, 0);
    // The filter narrows the clips shown but not this count, which still covers the three videos.
    EXPECT_EQ(song.foundIn, 3);
    EXPECT_EQ(artist.clipCount, 1);
    EXPECT_EQ(artist.foundIn, 3);
    // Rows are given by number; the open find v1 is row 0.
    EXPECT_EQ(g.list.shownRows, (QList<qint64>{0}));
}

TEST(ArtistGroups, ARowIsShownByItsRepresentativeFind) {
    // Not it with 1,500 windows (score 500) beats open with 1: the row is hidden.
    const Clip rejected = heard("v1", "t1", "Ann Vale", "Kite", 1500, ClipState::rejected);
    // Same video and same song in another version, so both finds share one row.
    const Clip open = heard("v1", "t2", "Ann Vale", "Kite (Radio Edit)", 1);
    EXPECT_TRUE(group({rejected, open}).list.artists.isEmpty());

    // The search finds the row through its other find and shows the representative.
    const Clip strong = heard("v1", "t1", "Ann Vale", "Kite", 9);
    const Clip remix = heard("v1", "t2", "Ann Vale", "Kite (Remix)", 2);
    ClipFilter search;
    // The word is in the title of the find with 2 windows, while the one with 9 windows represents
    // the row.
    search.search = "remix";
    const Grouped g = group({strong, remix}, Catalog(), search);
    ASSERT_EQ(g.list.artists.size(), 1);
    ASSERT_EQ(g.list.artists[0].songs[0].clips.size(), 1);
    EXPECT_EQ(g.list.artists[0].songs[0].clips[0].trackID, QStringLiteral("t1"));
    // The song lists the tracks of the shown rows' finds when it has no versions.
    EXPECT_EQ(g.list.artists[0].songs[0].trackIDs, (QStringList{"t1", "t2"}));
}

// The clips are passed in unsorted. Three are strong and go first; of these va and vb were filmed
// at 20 and are ordered by id, v2 at 10 follows, and the maybe v1 is last.
TEST(ArtistGroups, ClipsByBandThenFilmedThenIdDatedByTheirRow) {
    Clip maybe = heard("v1", "t1", "Ann Vale", "Kite", 1);
    Clip strongOld = heard("v2", "t1", "Ann Vale", "Kite");
    strongOld.filmed = 10;
    Clip strongNewB = heard("vb", "t1", "Ann Vale", "Kite");
    strongNewB.filmed = 20;
    Clip strongNewA = heard("va", "t1", "Ann Vale", "Kite");
    strongNewA.filmed = 20;
    strongNewA.createdAt = 500;
    // A second find in the same video, weaker but created earlier. It joins the row of va instead
    // of making one of its own.
    Clip earlierMoment = strongNewA;
    earlierMoment.windows = 1;
    earlierMoment.createdAt = 100;
    const Grouped g = group({maybe, strongOld, strongNewB, strongNewA, earlierMoment});
    const SongGroup& song = g.list.artists[0].songs[0];
    QStringList order;
    for (const Clip& c : song.clips) order.append(c.videoID);
    EXPECT_EQ(order, (QStringList{"va", "vb", "v2", "v1"}));
    // The row is represented by the find created at 500 but carries the earliest date among its
    // finds.
    EXPECT_EQ(song.clips[0].createdAt, 100);
    EXPECT_EQ(song.strong, 3);
    // Bands are counted by row. The one-window find in va disappears behind its strong neighbour,
    // so v1 is the one maybe.
    EXPECT_EQ(song.maybe, 1);
    EXPECT_EQ(song.newest, 20);
}

TEST(ArtistGroups, TitleReleasesAndTrackIDsFromVersions) {
    const Catalog catalog({trackRow("t1", "Ann Vale", "Song Two", "Harbour Songs"), trackRow("t2", "Ann Vale", "Song Two (Dub)", "B Sides")},
                          {}, {}, {});
    // Track t3 is not in the catalog; the find reaches the song through artist and title.
    Clip found = heard("v1", "t3", "Ann Vale", "Song Two");
    found.release = "Harbour Songs";
    const Grouped g = group({found}, catalog);
    const SongGroup& song = g.list.artists[0].songs[0];
    EXPECT_EQ(song.title, QStringLiteral("Song Two"));
    // Both versions' releases are listed in sorted order, including B Sides, which the find itself
    // does not name.
    EXPECT_EQ(song.releases, (QStringList{"B Sides", "Harbour Songs"}));
    EXPECT_EQ(song.trackIDs, (QStringList{"t1", "t2"}));  // versions, even those not found

    // Shortest title wins; on equal lengths the first in plain order.
    struct Case {
        const char* first;
        const char* second;
        const char* title;
    };
    // The catalog's last argument links t2 to t1, so titles as unlike as Song Two and Song still
    // meet in one song. In the second case the lengths are equal and Alpha wins, because capitals
    // come before small letters in plain order.
    for (const Case& c : {Case{"Song Two", "Song", "Song"}, Case{"alpha", "Alpha", "Alpha"}}) {
        const Grouped two = group({heard("v1", "t1", "Ann Vale", c.first), heard("v2", "t2", "ann vale", c.second)},
                                  Catalog({trackRow("t1", "Ann Vale", c.first), trackRow("t2", "ann vale", c.second)}, {},
                                          {}, {{"t2", "t1"}}));
        ASSERT_EQ(two.list.artists.size(), 1);
        EXPECT_EQ(two.list.artists[0].songs[0].title, u8(c.title));
    }
}

TEST(ArtistGroups, CreditedAndOriginalArtist) {
    struct Case {
        const char* name;
        const char* trackArtist;
        QHash<QString, QString> credits;
        const char* artist;
        // The artist of the track when the song is listed under another name, and empty when the
        // two agree.
        std::optional<QString> original;
    };
    // The release is named "The Band - Single", and the part before the dash supplies the artist
    // unless the song has a credit of its own. A credit outranks the release: with Silver Lake
    // credited, The Band is not used.
    const Case cases[] = {
        {"release names the artist", "DJ K", {}, "The Band", "DJ K"},
        {"the song's credit wins", "DJ K", {{"t1", "Silver Lake"}}, "Silver Lake", "DJ K"},
        {"the release's own artist", "The Band", {}, "The Band", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clip found = heard("v1", "t1", c.trackArtist, "Kite");
        found.release = "The Band - Single";
        // The find's track is not in the catalog unless credited.
        const Catalog catalog = c.credits.isEmpty()
                                    ? Catalog()
                                    : Catalog({trackRow("t1", c.trackArtist, "Kite", "The Band - Single")}, {}, c.credits, {});
        const Grouped g = group({found}, catalog);
        ASSERT_EQ(g.list.artists.size(), 1);
        EXPECT_EQ(g.list.artists[0].songs[0].artist, u8(c.artist));
        EXPECT_EQ(g.list.artists[0].songs[0].originalArtist, c.original);
    }
}

TEST(ArtistGroups, ArtistsGatherSongsAndSort) {
    const test::IcuLocale english("en_US");
    const Grouped g = group({heard("v1", "t1", "Birch", "One"), heard("v2", "t2", "alder", "Two"),
                             heard("v3", "t3", "Silver Lake", "Kite"), heard("v4", "t4", "SILVER LAKE", "Lowtide"),
                             heard("v5", "t4", "SILVER LAKE", "Lowtide")});
    // Silver Lake leads with three videos. The other two have one each and go by name, alder
    // before Birch although plain order would put the capital first.
    EXPECT_EQ(namesOf(g.list.artists), (QStringList{"SILVER LAKE", "alder", "Birch"}));
    const ArtistGroup& lake = g.list.artists[0];
    // The id is the folded name, which is how the two spellings end up as one artist.
    EXPECT_EQ(lake.id, QStringLiteral("silver lake"));
    ASSERT_EQ(lake.songs.size(), 2);
    EXPECT_EQ(lake.songs[0].title, QStringLiteral("Lowtide"));  // found in more videos
    EXPECT_EQ(lake.foundIn, 3);
    EXPECT_EQ(lake.clipCount, 3);
}

TEST(ArtistGroups, Summary) {
    QList<Clip> clips;
    for (int i = 0; i < 13; ++i) {
        // The number is padded to two digits, so the ids run from v00 to v12 and sort as text in
        // the same order as the numbers.
        Clip c = heard(QStringLiteral("v%1").arg(i, 2, 10, QChar(u'0')).toUtf8().constData(), "t1", "Ann Vale", "Kite");
        c.createdAt = i < 3 ? 1 : 100 + i;  // three oldest tie
        clips.append(c);
    }
    clips[12].state = ClipState::confirmed;
    clips[11].windows = 1;  // maybe: not to review
    Clip onlyRejected = heard("w1", "t2", "Silver Lake", "Lowtide", 3, ClipState::rejected);
    clips.append(onlyRejected);
    // Track t2 has a release although its one find is rejected; the counts for r2 below depend on
    // that.
    const QHash<QString, QString> releaseOfTrack = {{"t1", "r1"}, {"t2", "r2"}};
    const Catalog catalog;
    const ClipKeys keys = clipKeys(clips, catalog, releaseOfTrack);
    // The last argument limits the latest finds to 12, one fewer than the 13 that qualify.
    const Summary s = summary(clips, catalog, keys, 12);
    EXPECT_EQ(s.sidebar.size(), 1);
    // The rejected find does not count as a recording, nor does its artist appear in the sidebar.
    EXPECT_EQ(s.sidebarRecordings, 13);
    // Of 13 finds the confirmed v12 and the maybe v11 drop out, which leaves 11.
    EXPECT_EQ(s.toReview, 11);
    ASSERT_EQ(s.latestFinds.size(), 12);
    EXPECT_EQ(s.latestFinds.first().videoID, QStringLiteral("v12"));
    // The ten finds v12 down to v03 fill places 0 to 9. The three that tie for oldest then go by
    // ascending id, and two of them still fit.
    EXPECT_EQ(s.latestFinds[10].videoID, QStringLiteral("v00"));
    EXPECT_EQ(s.latestFinds.last().videoID, QStringLiteral("v01"));  // v02, the largest oldest id, is left out
    // First the finds to review, then the finds in total.
    EXPECT_EQ(s.releaseCounts.value("r1"), (ReleaseCount{11, 13}));
    // value would give zeros for an absent key as well, so this line alone does not prove that r2
    // has an entry.
    EXPECT_EQ(s.releaseCounts.value("r2"), (ReleaseCount{0, 0}));
    EXPECT_FALSE(s.releaseCounts.contains("r3"));
    // Track t2 has no entry at all, since its one find was rejected.
    EXPECT_EQ(s.clipsPerTrack, (QHash<QString, qint64>{{"t1", 13}}));

    const Summary empty = summary({}, catalog, clipKeys({}, catalog, {}), 12);
    // No finds must give exactly a default Summary, with no leftover zero entries.
    EXPECT_EQ(empty, Summary());
}

TEST(ArtistGroups, ToReviewCountsOpenFindsAboveMaybe) {
    SongGroup song;
    song.clips = {heard("v1", "t1", "A", "K", 3), heard("v2", "t1", "A", "K", 1),
                  heard("v3", "t1", "A", "K", 3, ClipState::confirmed)};
    // Of the three clips v2 is a maybe and v3 is already confirmed, so v1 alone is left.
    EXPECT_EQ(song.toReviewCount(), 1);
    SongGroup same = song;
    // Equal groups must hash alike, or a hashed container would lose them.
    EXPECT_EQ(qHash(same), qHash(song));
    same.clips[0].clipStart = 1;
    // A change in the start of a single clip is enough to make two groups differ.
    EXPECT_NE(same, song);
}

namespace {

// Three artists over seven videos: a song heard in two versions in one
// video, one found only as a maybe, one whose second find is on a release
// of another artist (the song is named by its first shown row's find).
QList<Clip> keptFixture() {
    QList<Clip> clips = {heard("v1", "t1", "Ann Vale", "Kite", 3),        heard("v1", "t2", "Ann Vale", "Kite (Radio Edit)", 2),
                         heard("v2", "t1", "Ann Vale", "Kite", 9),        heard("v3", "t3", "Bo Reed", "Tide", 1),
                         heard("v4", "t3", "Bo Reed", "Tide", 5),         heard("v5", "t4", "Cy", "Reef", 3),
                         heard("v5", "t5", "Ann Vale", "Harbour", 4),     heard("v6", "t5", "Ann Vale", "Harbour", 2),
                         heard("v7", "t4", "Cy", "Reef", 2, ClipState::confirmed)};
    // This is the second find of Harbour, in v6. Its release would put the song under Dee Kay, but
    // the find in v5 comes first and keeps it with Ann Vale.
    clips[7].release = u8("Dee Kay - Covers");
    for (qsizetype i = 0; i < clips.size(); ++i) {
        // Creation dates repeat after four finds and filming dates after three, so ties occur and
        // the order has to fall back on its later rules.
        clips[i].createdAt = 100 + double(i % 4);
        clips[i].filmed = 50 + double(i % 3);
    }
    return clips;
}

}  // namespace

// Made again for a few changed finds, a kept list is what the whole grouping
// of the changed finds gives (with the keys of the finds before, as the app
// model keeps them across answers), and so is the summary made from it.
TEST(KeptGrouping, MadeAgainForChangedFindsIsTheWholeGrouping) {
    struct Change {
        // Index into keptFixture, counted from 0; reordering the fixture changes what the cases
        // below mean.
        qsizetype position;
        ClipState state;
        qint64 windows;  // -1: kept
    };
    struct Case {
        const char* what;
        QList<Change> changes;
        bool artistsChange;  // in the list of all finds
    };
    // Bo Reed has finds 3 and 4 alone, so rejecting both removes the artist. Rejecting find 0
    // leaves find 1 in the same video, so Kite keeps its row. Rejecting find 6 leaves Harbour to
    // find 7, whose release moves the song to Dee Kay; these are the two cases where the artists'
    // names change.
    const QList<Case> cases = {
        {"nothing changed", {}, false},
        {"a find confirmed", {{0, ClipState::confirmed, -1}}, false},
        {"Not it hands the row to the other version", {{0, ClipState::rejected, -1}}, false},
        {"every find of an artist Not it", {{3, ClipState::rejected, -1}, {4, ClipState::rejected, -1}}, true},
        {"a maybe raised to strong", {{3, ClipState::open, 12}}, false},
        {"a confirmed find cleared", {{8, ClipState::open, -1}}, false},
        {"Not it on the find that named the song moves it to its release's artist", {{6, ClipState::rejected, -1}}, true},
        {"the song named by its other find", {{7, ClipState::confirmed, -1}}, false},
        {"finds of two artists at once", {{2, ClipState::rejected, -1}, {5, ClipState::confirmed, 1}}, false},
    };
    ClipFilter toReview;
    toReview.answer = ClipFilter::Answer::open;
    // Rank 1 lets maybes through and rank 2 in the next filter needs strong finds, so raising a
    // find from one window to twelve can bring a row into view.
    toReview.minRank = 1;
    ClipFilter strong;
    strong.minRank = 2;
    ClipFilter everything;
    everything.answer = ClipFilter::Answer::all;
    const Catalog catalog;
    const FindList before = keptFixture();
    // Made once from the finds before and used again after each change. That holds because the
    // cases alter state and windows, not the track a find belongs to.
    const ClipKeys keys = clipKeys(before, catalog, {{"t1", "r1"}, {"t4", "r2"}});
    const RowView viewBefore = rowView(before, keys);
    for (const ClipFilter& filter : {ClipFilter(), toReview, strong, everything}) {
        // Each case starts again from this same grouping, so changes do not add up from case to
        // case.
        const KeptGrouping kept = keptGrouping(before, catalog, filter, keys, viewBefore);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Starts as a copy, so before keeps its finds and the two can be compared.
            FindList after = before;
            for (const Change& change : c.changes)
                after.modify(change.position, [&](Clip& clip) {
                    clip.state = change.state;
                    if (change.windows >= 0) clip.windows = change.windows;
                });
            const std::optional<QList<qint32>> changed = changedFinds(before, after);
            // The result is empty when the lists cannot be matched by position, and reading it
            // below would then be undefined.
            ASSERT_TRUE(changed);
            EXPECT_EQ(changed->size(), c.changes.size());
            // The changed positions are turned into song numbers, which tell the steps below what
            // has to be made again.
            const QList<qint32> songs = songsOf(keys, *changed);

            // Takes the view from before and renews the rows of these songs. The next line
            // compares it with a view built from nothing.
            const RowView view = rowView(viewBefore, after, keys, songs);
            EXPECT_EQ(view, rowView(after, keys));
            // No filter is passed here: the kept grouping has to carry the one it was made with.
            // Finds, view and songs must belong to the same change, or old rows would stay in the
            // result.
            const KeptGrouping again = keptGrouping(kept, after, catalog, keys, view, songs);
            const KeptGrouping whole = keptGrouping(after, catalog, filter, keys, view);
            EXPECT_EQ(again, whole);
            EXPECT_EQ(again.list, artistGroups(after, catalog, filter, keys, view));
            // Every answer of the table changes the list of all finds.
            if (filter == ClipFilter()) {
                EXPECT_EQ(again.list == kept.list, c.changes.isEmpty());
                // The order of the names counts too, so artists that merely changed places would
                // be noticed.
                EXPECT_EQ(namesOf(again.list.artists) != namesOf(kept.list.artists), c.artistsChange);
            }
            // Each artist's to-review count is its songs', the artists
            // carried over unchanged as well as those made again.
            for (const ArtistGroup& artist : again.list.artists) {
                qint64 open = 0;
                for (const SongGroup& song : artist.songs) open += song.toReviewCount();
                EXPECT_EQ(artist.toReview, open) << qPrintable(artist.name);
            }
            // The songs reused read the new list: the old one is let go.
            for (const ArtistGroup& artist : again.list.artists)
                for (const SongGroup& song : artist.songs)
                    for (qsizetype i = 0; i < song.clips.size(); ++i) {
                        // The address of the find is taken, not a copy of it, because the check is
                        // about where the song reads from.
                        const Clip* read = &song.clips.undated(i);
                        // The check relies on the nine finds of the fixture lying together in the
                        // first chunk. A clip that still read a detached chunk of the old list
                        // would fall outside these bounds.
                        const FindList::Chunk& chunk = *after.chunk(0);
                        EXPECT_TRUE(read >= chunk.data() && read < chunk.data() + chunk.size());
                    }
            // The summary counts over the list of all finds, so it is checked for the default
            // filter alone.
            if (filter == ClipFilter()) {
                // From here on the name whole means the full summary and hides the grouping of
                // that name above.
                const Summary whole = summary(after, catalog, keys, 3);
                EXPECT_EQ(summary(again, after, keys, view, 3), whole);
                // Made again from the summary before: only the changed
                // songs and release rows counted again.
                const Summary was = summary(kept, before, keys, viewBefore, 3);
                // Bundles the grouping, finds and view from before with the counts reached then,
                // so the next call can adjust those counts instead of starting over.
                const SummaryBefore from{kept, before, viewBefore, was.toReview, was.clipsPerTrack, was.tally};
                const std::optional<Summary> made = summary(from, again, after, keys, view, *changed, songs, 3);
                // An empty result would mean the shortcut was refused; in these cases the finds
                // stay on their tracks, so it has to succeed.
                ASSERT_TRUE(made);
                EXPECT_EQ(*made, whole);
            }
        }
    }
}

// The summary made again for changed finds counts by the keys of the finds
// before: a find that moved to another track is not where the keys say, so
// it is not made again (the whole summary is made).
TEST(KeptGrouping, ASummaryIsNotMadeAgainForAFindOnAnotherTrack) {
    const Catalog catalog;
    const FindList before = keptFixture();
    const ClipKeys keys = clipKeys(before, catalog, {{"t1", "r1"}});
    const RowView view = rowView(before, keys);
    const KeptGrouping kept = keptGrouping(before, catalog, ClipFilter(), keys, view);
    const Summary was = summary(kept, before, keys, view, 3);
    const SummaryBefore from{kept, before, view, was.toReview, was.clipsPerTrack, was.tally};
    FindList after = before;
    // Find 0 moves from t1 to t9, while the keys still place it under t1. Adjusting the counts by
    // those keys would book it to the wrong track.
    after.modify(0, [](Clip& clip) { clip.trackID = QStringLiteral("t9"); });
    const QList<qint32> songs = songsOf(keys, {0});
    // The refusal is an empty optional, which leaves it to the caller to make the whole summary.
    EXPECT_EQ(summary(from, kept, after, keys, view, {0}, songs, 3), std::nullopt);
    // Nothing changed: the summary before, as it was.
    EXPECT_EQ(summary(from, kept, before, keys, view, {}, {}, 3), std::optional(was));
}

TEST(KeptGrouping, ChangedFindsAreTheDifferingPositions) {
    const QList<Clip> clips = keptFixture();
    // Equal lists give an empty list of positions, which is not the same as no answer.
    EXPECT_EQ(changedFinds(clips, clips), QList<qint32>());
    QList<Clip> changed = clips;
    // The time of the last update is part of the comparison, so a find differs even when nothing
    // visible has changed.
    changed[4].updatedAt = 7;
    changed[1].state = ClipState::confirmed;
    // Positions come in ascending order, although 4 was altered first.
    EXPECT_EQ(changedFinds(clips, changed), (QList<qint32>{1, 4}));
    // One find fewer means that positions no longer match up, so there is no answer instead of a
    // long list of differences.
    EXPECT_EQ(changedFinds(clips, clips.mid(1)), std::nullopt);
    const ClipKeys keys = clipKeys(clips, Catalog(), {});
    // Both versions of Kite are one song; Tide another.
    EXPECT_EQ(songsOf(keys, {1, 0, 2, 4}).size(), 2);
}
