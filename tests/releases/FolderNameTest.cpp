/*
 * Checks how a whole folder is given a release name and artist, and when a name merely repeats one
 * of its tracks. `wholeFolderName` weighs album tags, the folder name, the track artists and the
 * reasons passed in; `namesATrack` compares one name with the forms of each track's title. The
 * table's fixtures are shared, and the two helpers return altered copies of them.
 */
#include "releases/FolderName.h"

#include "Facts.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

using namespace sonark;
using namespace sonark::testing;
namespace RS = sonark::ReleaseSuggester;

namespace {

QList<ReleaseFacts> withFolder(QList<ReleaseFacts> tracks, const char* name) {
    for (ReleaseFacts& f : tracks) f.folderName = u8(name);
    return tracks;
}

QList<ReleaseFacts> withAlbum(QList<ReleaseFacts> tracks, const char* album, const char* albumArtist = "") {
    for (ReleaseFacts& f : tracks) {
        f.tags.album = u8(album);
        f.tags.albumArtist = u8(albumArtist);
    }
    return tracks;
}

// Shared by several rows, so changes go through the helpers, which take their list by value.
const QList<ReleaseFacts> threeSongs = {facts("1").by("Ana Bell", "Blue"), facts("2").by("Ana Bell", "Red"),
                                        facts("3").by("Ana Bell", "Green")};
// One song in two versions, one written in brackets and one after a dash, so both spellings must
// reduce to "Blue".
const QList<ReleaseFacts> twoVersions = {facts("1").by("Ana Bell", "Blue (Extended Mix)"),
                                         facts("2").by("Ana Bell", "Blue - Radio Edit")};

}  // namespace

TEST(WholeFolderName, Table) {
    struct Row {
        const char* what;
        QList<ReleaseFacts> tracks;
        // The reasons affect the name: with "versions of one track: x" the folder "007 Blue"
        // becomes "Ana Bell - Blue", while "007 Sky" with "same cover" stays "Sky".
        QStringList reasons;
        const char* name;
        const char* artist;
    };
    const QList<ReleaseFacts> twoArtists = {facts("1").by("Ana Bell", "Blue"), facts("2").by("Cody", "Red"),
                                            facts("3").by("Cody", "Green")};
    // The fourth title equals the album tag used with it below, which rules that album out as the
    // release name.
    QList<ReleaseFacts> fourSongs = threeSongs + QList<ReleaseFacts>{facts("4").by("Ana Bell", "Night Drive")};
    // The rows show an order of fallback. A shared album comes first, with the artist in front
    // unless it already begins with it or the artist is various. An album named after a track
    // gives way to the folder name without its number, "045 Tapes" to "Tapes". If that names a
    // track too, as "045 Red" does, the artist alone is left.
    const QList<Row> rows = {
        {"album and album artist", withFolder(withAlbum(threeSongs, "Night Drive", "Ana Bell"), "045 Tapes"), {},
         "Ana Bell - Night Drive", "Ana Bell"},
        {"an album that begins with the artist", withFolder(withAlbum(threeSongs, "Ana Bell Live", "Ana Bell"), "045 Tapes"),
         {}, "Ana Bell Live", "Ana Bell"},
        {"various-artists album artist", withFolder(withAlbum(twoArtists, "Night Drive", "Various Artists"), "12 - Summer Sampler"),
         {}, "Night Drive", "Various artists"},
        {"an album named after a track", withFolder(withAlbum(fourSongs, "Night Drive"), "045 Tapes"), {}, "Tapes", "Ana Bell"},
        {"album and folder named after tracks", withFolder(withAlbum(fourSongs, "Night Drive"), "045 Red"), {}, "Ana Bell",
         "Ana Bell"},
        {"versions, an artist in the name", withFolder(twoVersions, "007 Ana Bell - Blue"), {u8("versions of one track: x")},
         "Ana Bell - Blue", "Ana Bell"},
        {"versions, no artist in the name", withFolder(twoVersions, "007 Blue"), {u8("versions of one track: x")},
         "Ana Bell - Blue", "Ana Bell"},
        {"versions, no such reason", withFolder(twoVersions, "007 Sky"), {u8("same cover")}, "Sky", "Ana Bell"},
        {"a various-artists name", withFolder(twoArtists, "VA - Summer Hits"), {}, "Summer Hits", "Various artists"},
        {"two spellings of an album", withFolder([] {
             QList<ReleaseFacts> t = withAlbum(threeSongs, "Night Drive");
             // One trailing space makes this a second spelling, so the tracks no longer agree on
             // an album and the folder name is used.
             t[1].tags.album = u8("Night Drive ");
             return t;
         }(), "045 Tapes"),
         {}, "Tapes", "Ana Bell"},
        {"several artists, plain name", withFolder(twoArtists, "Summer"), {}, "Summer", "Various artists"},
    };
    for (const Row& r : rows) {
        const RS::FolderName got = RS::wholeFolderName(r.tracks, r.reasons);
        EXPECT_EQ(got.name, u8(r.name)) << r.what;
        EXPECT_EQ(got.artist, u8(r.artist)) << r.what;
    }
}

TEST(NamesATrack, AnyNameFormOfAnyTrack) {
    EXPECT_TRUE(RS::namesATrack(u8("045 Blue"), twoVersions));              // the song, after the release name
    EXPECT_TRUE(RS::namesATrack(u8("ana bell -  blue"), twoVersions));     // artist and song, folded
    EXPECT_TRUE(RS::namesATrack(u8("Blue (Extended Mix)"), twoVersions));  // the title
    EXPECT_FALSE(RS::namesATrack(u8("Green"), twoVersions));
    // With no tracks there is nothing to match, so the answer is no.
    EXPECT_FALSE(RS::namesATrack(u8("Blue"), {}));
}
