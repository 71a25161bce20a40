/*
 * Checks how a catalog built from track rows, source places, credits and aliases decides which
 * tracks are versions of one song and which artist that song is credited to. A song is named by a
 * key of the form "artist|family", in lower case, and the catalog's maps are looked up by that key
 * or by track ID. The key functions take the catalog's maps as arguments, so a key agrees with
 * versionsBySong and creditBySong only when the maps come from the same catalog. The later tests
 * cover choosing a song after the list changes and moving finds back to the date they were first
 * heard.
 */
#include "results/GroupingCatalog.h"

#include "core/FamilyKey.h"
#include "results/SongGroup.h"
#include "results/TrackRows.h"
#include "support/QtPrint.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

using namespace sonark;
using namespace sonark::Grouping;
using sonark::testing::trackRow;

namespace {

QStringList idsOf(const QList<TrackRow>& tracks) {
    QStringList ids;
    for (const TrackRow& t : tracks) ids.append(t.id);
    return ids;
}

// Artist and title are copied along with the track ID because a find whose track is not in the
// catalog gets its song key from them.
Clip findOf(const TrackRow& t) {
    Clip c;
    c.videoID = "v";
    c.trackID = t.id;
    c.artist = t.artist;
    c.title = t.title;
    return c;
}

QString keyOf(const Catalog& catalog, const TrackRow& t) {
    return trackSongKey(t, catalog.trackByID, catalog.folds, catalog.aliasOf);
}

}  // namespace

TEST(GroupingCatalog, EmptyCatalogHasEmptyMaps) {
    const Catalog empty;
    EXPECT_TRUE(empty.trackByID.isEmpty() && empty.folds.isEmpty() && empty.versionsBySong.isEmpty()
                && empty.spelled.isEmpty() && empty.creditBySong.isEmpty() && empty.aliasOf.isEmpty());
    EXPECT_EQ(Catalog({}, {}, {}, {}), empty);
}

TEST(GroupingCatalog, VersionsShareOneSongKey) {
    // Three rows reach one key by different routes: two titles that differ only in the version in
    // brackets, and a row whose title is unrelated but whose stored familyKey names the song. The
    // stored key is used ahead of the title, and the artist is compared without regard to case.
    const TrackRow radio = trackRow("r", "Silver Lake", "Paper Boats (Radio Edit)");
    const TrackRow extended = trackRow("x", "Silver Lake", "Paper Boats (Extended)");
    TrackRow shouted = trackRow("s", "SILVER LAKE", "Whatever", "");
    shouted.familyKey = "paper boats";
    const TrackRow other = trackRow("o", "Ann Vale", "Paper Boats");
    const Catalog catalog({radio, extended, shouted, other}, {}, {}, {});

    const QString key = QStringLiteral("silver lake|paper boats");
    for (const TrackRow& t : {radio, extended, shouted}) EXPECT_EQ(keyOf(catalog, t), key) << t.id.toStdString();
    EXPECT_EQ(keyOf(catalog, other), QStringLiteral("ann vale|paper boats"));
    // The versions stand in the order the tracks were given to the catalog, not in order of ID or
    // title.
    EXPECT_EQ(idsOf(catalog.versionsBySong.value(key)), (QStringList{"r", "x", "s"}));
    EXPECT_EQ(songKey(findOf(extended), catalog.trackByID, catalog.folds, catalog.aliasOf), key);
}

TEST(GroupingCatalog, FamilyKeysOfOneArtistAreFolded) {
    // «paper boats» and «paper boats part two» fold together for one artist only.
    TrackRow a = trackRow("a", "Silver Lake", "Paper Boats");
    TrackRow b = trackRow("b", "silver lake", "x");
    b.familyKey = "paper boats part two";
    TrackRow c = trackRow("c", "Ann Vale", "x");
    c.familyKey = "paper boats part two";
    const Catalog catalog({a, b, c}, {}, {}, {});
    // folds is nested: first the artist's key, then the family key, giving the key it folds into.
    // The outer level is what keeps Ann Vale's identical family key from being folded.
    const QString folded = catalog.folds.value("silver lake").value("paper boats part two");
    EXPECT_EQ(keyOf(catalog, b), keyOf(catalog, a));
    EXPECT_EQ(foldFamilyKeys({"paper boats", "paper boats part two"}).value("paper boats part two"), folded);
    EXPECT_EQ(keyOf(catalog, c), QStringLiteral("ann vale|paper boats part two"));
}

TEST(GroupingCatalog, AliasesGiveTheCanonicalTracksKey) {
    const TrackRow canonical = trackRow("c", "Ann Vale", "Harbour Lights");
    const TrackRow alias = trackRow("a", "Somebody", "Other Title");
    const TrackRow dangling = trackRow("d", "Silver Lake", "Kite");
    // The last argument maps an alias's track ID to its canonical track's ID. "d" points to an ID
    // that no track has, so it must behave as if it had no alias.
    const Catalog catalog({canonical, alias, dangling}, {}, {}, {{"a", "c"}, {"d", "missing"}});

    EXPECT_EQ(catalog.canonicalTrack(alias).id, QStringLiteral("c"));
    EXPECT_EQ(catalog.canonicalTrack(dangling).id, QStringLiteral("d"));
    EXPECT_EQ(keyOf(catalog, alias), QStringLiteral("ann vale|harbour lights"));
    EXPECT_EQ(keyOf(catalog, dangling), QStringLiteral("silver lake|kite"));
    // The alias is listed under the canonical track's song although its own artist and title would
    // give "somebody|other title".
    EXPECT_EQ(idsOf(catalog.versionsBySong.value("ann vale|harbour lights")), (QStringList{"c", "a"}));
    EXPECT_EQ(songKey(findOf(alias), catalog.trackByID, catalog.folds, catalog.aliasOf),
              QStringLiteral("ann vale|harbour lights"));
    EXPECT_EQ(catalog.aliasOf.value("d"), QStringLiteral("missing"));  // kept as given
}

// Without a track row the key is built from the find itself: "Silver LAKE" becomes "silver lake",
// and the title goes through makeFamilyKey.
TEST(GroupingCatalog, SongKeyOfAFindWhoseTrackIsGone) {
    const Catalog catalog({trackRow("a", "Silver Lake", "Paper Boats")}, {}, {}, {});
    Clip gone;
    gone.trackID = "gone";
    gone.artist = "Silver LAKE";
    gone.title = "Paper Boats (Radio Edit)";
    EXPECT_EQ(songKey(gone, catalog.trackByID, catalog.folds, catalog.aliasOf),
              QStringLiteral("silver lake|") + makeFamilyKey(gone.title));
}

// The credit comes from the first source that yields an artist: the release grouping's credit,
// then the release tag in the form "Artist - Name", then the release folder in the same form, and
// last the track's own artist. A tag of "Masters" is passed over, so the folder is tried next.
TEST(GroupingCatalog, CreditOfASong) {
    ReleaseSuggester::FolderRoot root{"/music/label", "Label Tracks"};
    const SourcePlaces sources = {{"src", root}};
    struct Case {
        const char* name;
        const char* release;
        const char* sourcePath;
        const char* credit;  // from the release grouping, "" for none
        const char* expected;
    };
    const Case cases[] = {
        {"release names an artist", "Ann Vale - Harbour Songs", "/music/label/x/a.wav", "", "Ann Vale"},
        {"release without artist", "Harbour Songs", "/music/label/x/a.wav", "", "DJ K"},
        {"release folder names an artist", "", "/music/label/Ann Vale - Harbour Songs/a.wav", "", "Ann Vale"},
        {"Masters is no release", "Masters", "/music/label/Ann Vale - Harbour Songs/a.wav", "", "Ann Vale"},
        {"Masters with no folder", "Masters", "/music/label/a.wav", "", "DJ K"},
        {"credit wins", "Ann Vale - Harbour Songs", "/music/label/x/a.wav", "Silver Lake", "Silver Lake"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackRow t = trackRow("t", "DJ K", "Paper Boats", c.release);
        t.sourcePath = u8(c.sourcePath);
        t.folderID = "src";
        QHash<QString, QString> credits;
        // A case without a credit leaves the track out of the map altogether, rather than storing
        // an empty credit for it.
        if (*c.credit) credits.insert("t", u8(c.credit));
        const Catalog catalog({t}, sources, credits, {});
        EXPECT_EQ(catalog.creditBySong.value("dj k|paper boats"), u8(c.expected));
    }
}

// The name is the trimmed release tag, or else the folder holding the file, with a leading number
// such as "012 - " dropped. "Masters" is skipped both as a tag and as a folder, which moves the
// search one folder up. On reaching the source's root, the source's own name is used. When the
// path offers nothing, the tag is returned even if it is "Master".
TEST(GroupingCatalog, ReleaseNameOfTrack) {
    const SourcePlaces sources = {{"src", {"/music/label", "Label Tracks"}}};
    struct Case {
        const char* release;
        const char* path;
        const char* folderID;
        const char* expected;
    };
    const Case cases[] = {
        {" Harbour Songs ", "/music/label/x/a.wav", "src", "Harbour Songs"},
        {"", "/music/label/012 - Harbour Songs/a.wav", "src", "Harbour Songs"},
        {"", "/music/label/a.wav", "src", "Label Tracks"},
        {"Masters", "/music/label/Masters/a.wav", "src", "Label Tracks"},
        {"", "/elsewhere/Kite EP/Masters/a.wav", "unknown", "Kite EP"},
        {"Master", "a.wav", "unknown", "Master"},
        {"", "a.wav", "unknown", ""},
    };
    for (const Case& c : cases) {
        TrackRow t = trackRow("t", "A", "T", c.release);
        t.sourcePath = u8(c.path);
        t.folderID = u8(c.folderID);
        EXPECT_EQ(Catalog::releaseNameOfTrack(t, sources), u8(c.expected)) << c.path;
    }
}

TEST(GroupingCatalog, CreditCountsTiesAndSpellings) {
    // Two credits of «ann vale» beat one of «Silver Lake».
    {
        // "c" has no credit of its own, so it counts for its track artist, Silver Lake. That makes
        // the vote 2 to 1 for Ann Vale over the song's three versions.
        const Catalog catalog({trackRow("a", "Silver Lake", "Kite"), trackRow("b", "Silver Lake", "Kite (Dub)"),
                               trackRow("c", "Silver Lake", "Kite (Radio)")},
                              {}, {{"a", "Ann Vale"}, {"b", "Ann Vale"}}, {});
        EXPECT_EQ(catalog.creditBySong.value("silver lake|kite"), QStringLiteral("Ann Vale"));
    }
    // One each: «ann vale» sorts first and is shown as most often spelled.
    const Catalog catalog({trackRow("a", "Silver Lake", "Kite"), trackRow("b", "Silver Lake", "Kite (Dub)"),
                           trackRow("c", "Ann Vale", "Glass Town"), trackRow("d", "Ann Vale", "Paper Boats")},
                          {}, {{"a", "ANN VALE"}, {"b", "Silver Lake"}}, {});
    // "ANN VALE" occurs once, as a credit, and "Ann Vale" twice, as the artist of "c" and "d", so
    // the second spelling is shown. Spellings are counted over the whole catalog, not within one
    // song.
    EXPECT_EQ(catalog.spelled.value("ann vale"), QStringLiteral("Ann Vale"));
    EXPECT_EQ(catalog.creditBySong.value("silver lake|kite"), QStringLiteral("Ann Vale"));
    EXPECT_EQ(catalog.creditBySong.value("ann vale|glass town"), QStringLiteral("Ann Vale"));
}

TEST(GroupingCatalog, SameSongTrackIDsHoldTheFindsOwnTrack) {
    const TrackRow radio = trackRow("r", "Silver Lake", "Paper Boats (Radio Edit)");
    const TrackRow extended = trackRow("x", "Silver Lake", "Paper Boats (Extended)");
    const Catalog catalog({radio, extended}, {}, {}, {});
    EXPECT_EQ(catalog.sameSongTrackIDs(findOf(extended)), (QStringList{"r", "x"}));
    Clip stray = findOf(trackRow("gone", "Ann Vale", "Kite"));
    // No song matches the key "ann vale|kite", yet the result still holds the find's own track ID,
    // so it is not empty here.
    EXPECT_EQ(catalog.sameSongTrackIDs(stray), (QStringList{"gone"}));
    // Filed under a song the catalog knows, but not among its versions.
    stray.artist = "Silver Lake";
    stray.title = "Paper Boats";
    EXPECT_EQ(catalog.sameSongTrackIDs(stray), (QStringList{"r", "x", "gone"}));
}

TEST(GroupingCatalog, KeptSongSelection) {
    QList<SongGroup> songs(3);
    songs[0].id = "a";
    songs[1].id = "b";
    songs[2].id = "c";
    // An ID that is still listed is kept, whatever position and first say. Otherwise first picks
    // the top song, and without it position is clamped to the list: 7 in a list of three gives
    // index 2, and -1 gives index 0. An empty list gives no selection.
    struct Case {
        std::optional<QString> selected;
        bool empty;
        qsizetype position;
        bool first;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"b", false, 0, true, "b"},            // still listed: kept even with first set
        {"b", true, 0, false, std::nullopt},   // empty list
        {"gone", false, 7, false, "c"},        // past the end: the last
        {"gone", false, -1, false, "a"},       // negative: the first
        {std::nullopt, false, 1, false, "b"},
        {"gone", false, 2, true, "a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keptSongSelection(c.selected, c.empty ? QList<SongGroup>() : songs, c.position, c.first), c.expected)
            << c.selected.value_or("none").toStdString() << ' ' << c.position;
}

TEST(GroupingCatalog, FirstHeardDates) {
    const auto clip = [](const char* recording, const char* trackID, double createdAt) {
        Clip c;
        c.recording = u8(recording);
        c.trackID = u8(trackID);
        c.createdAt = createdAt;
        return c;
    };
    const QList<Clip> clips = {clip("rec", "t", 500), clip("", "t", 500), clip("rec", "t", 50), clip("rec", "u", 500)};
    // A key is the recording, a line break and the track ID. The second entry would match the find
    // without a recording, but that find must keep its date, so an empty recording is never looked
    // up.
    const QHash<QString, double> firstHeard = {{"rec\nt", 100}, {"\nt", 1}};
    const QList<Clip> dated = firstHeardDates(clips, firstHeard);
    ASSERT_EQ(dated.size(), 4);
    // Dates only move back: 500 becomes 100 here, while the find dated 50 stays, because 100 would
    // make it later.
    EXPECT_EQ(dated[0].createdAt, 100);  // moved back to the first find
    EXPECT_EQ(dated[1].createdAt, 500);  // no recording
    EXPECT_EQ(dated[2].createdAt, 50);   // already the earliest
    EXPECT_EQ(dated[3].createdAt, 500);  // another track
    EXPECT_EQ(firstHeardDates(clips, {}), clips);
}
