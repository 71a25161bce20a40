/*
 * Checks which folders become releases on their own and what those releases contain. The table
 * runs `folderRule` on one folder's tracks at a time and expects a yes or no. The
 * `AutoRelease::make` tests pass tracks of one or more folders with a `ReleaseState` and a time,
 * and get back release rows paired with the keys of the tracks to file. Decisions and rows in that
 * state change the result: decided tracks still count when the folder is judged but are not filed
 * again, and an existing folder row is reused.
 */
#include "releases/AutoRelease.h"

#include "Facts.h"

#include "releases/SuggesterBlocks.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace sonark;
using namespace sonark::testing;
namespace RS = sonark::ReleaseSuggester;

namespace {

// A folder of tracks by one artist, one song each unless `songs` is smaller.
QList<ReleaseFacts> folder(const char* key, const char* name, const char* artist, int tracks, bool inMasters,
                           int songs = 0) {
    QList<ReleaseFacts> out;
    for (int i = 0; i < tracks; ++i) {
        // The index makes ids unique within one call only. `facts` puts "ck-" in front for the
        // key, so track 1 of "s|045" has the key "ck-s|045#1", which the decision tests spell out.
        const QByteArray id = QByteArray(key) + '#' + QByteArray::number(i);
        // With `songs` at 0 every track gets its own title. Otherwise titles wrap round: 9 tracks
        // with 8 songs end in a second "Song 0".
        const QByteArray title = "Song " + QByteArray::number(songs ? i % songs : i);
        out.append(facts(id.constData()).by(artist, title.constData()).in(key, name, inMasters));
    }
    return out;
}

}  // namespace

TEST(FolderRule, Table) {
    struct Row {
        const char* what;
        QList<ReleaseFacts> tracks;
        bool release;
    };
    QList<ReleaseFacts> oneOther = folder("s|045", "045 Vanta Mode - Lowtide", "Vanta Mode", 4, false);
    // Replacing a track instead of adding one keeps the count at four and the folder the same, so
    // the artist is the one thing that can turn the answer to no.
    oneOther[2] = facts("other").by("Kestrel", "Other").in("s|045", "045 Vanta Mode - Lowtide");
    QList<ReleaseFacts> threeArtists;
    // Each call makes a single track, so the three share the id "s|045#0" and the title "Song 0"
    // and differ by artist.
    for (const char* artist : {"Ana", "Bo", "Cy"}) threeArtists.append(folder("s|045", "045 Summer Tapes", artist, 1, true));
    // The list is taken by value, so `threeArtists` stays unchanged for the other rows.
    auto renamed = [](QList<ReleaseFacts> tracks, const char* name) {
        for (ReleaseFacts& f : tracks) f.folderName = u8(name);
        return tracks;
    };
    auto tagged = [](QList<ReleaseFacts> tracks, const char* album) {
        for (ReleaseFacts& f : tracks) f.tags.album = u8(album);
        return tracks;
    };
    QList<ReleaseFacts> twoArtists = threeArtists.mid(0, 2);
    QList<ReleaseFacts> partlyTagged = tagged(threeArtists, "Summer");
    // Two tracks keep the tag "Summer" and one has none, which is enough to lose the one-album
    // exception.
    partlyTagged[0].tags.album.clear();
    // Album artists stand for the artists unless they mean various artists.
    QList<ReleaseFacts> oneAlbumArtist = threeArtists;
    for (ReleaseFacts& f : oneAlbumArtist) f.tags.albumArtist = u8("Label Crew");
    // Here the album artist says nothing, so the three track artists count again and the folder
    // fails, unlike `oneAlbumArtist`.
    QList<ReleaseFacts> vaAlbumArtist = threeArtists;
    for (ReleaseFacts& f : vaAlbumArtist) f.tags.albumArtist = u8("Various Artists");
    // A folder key with nothing after the bar marks loose tracks. They pass only while both are in
    // Masters, so moving one out flips the answer.
    QList<ReleaseFacts> looseMixed = folder("s|", "045 Vanta Mode - Lowtide", "Vanta Mode", 2, true);
    looseMixed[1].inMasters = false;

    // Rows come in near pairs that differ in one condition. Outside Masters the name needs a
    // number or date as well as the artist, and a year such as 2019 doesn't count as a number; in
    // Masters the same names pass without one. The limit is eight distinct songs, not eight
    // tracks.
    const QList<Row> rows = {
        {"no tracks", {}, false},
        {"a name that reads as no release", folder("s|Lowtide", "Lowtide", "Vanta Mode", 3, true), false},
        {"number, artist, all the artist's", folder("s|045", "045 Vanta Mode - Lowtide", "Vanta Mode", 4, false), true},
        {"one track by another artist", oneOther, false},
        {"nine songs", folder("s|045", "045 Vanta Mode - Lowtide", "Vanta Mode", 9, false), false},
        {"eight songs", folder("s|045", "045 Vanta Mode - Lowtide", "Vanta Mode", 8, false), true},
        {"nine tracks of eight songs", folder("s|045", "045 Vanta Mode - Lowtide", "Vanta Mode", 9, false, 8), true},
        {"no number or date", folder("s|VM", "Vanta Mode - Lowtide", "Vanta Mode", 3, false), false},
        {"no number, in Masters", folder("s|VM", "Vanta Mode - Lowtide", "Vanta Mode", 3, true), true},
        {"various artists is no folder artist", folder("s|045", "045 VA - Summer Tapes", "Vanta Mode", 3, false), false},
        {"a date and an artist", folder("s|d", "Vanta Mode - Lowtide 03.11.21", "Vanta Mode", 3, false), true},
        {"three artists in Masters", threeArtists, false},
        {"three artists, a compilation name", renamed(threeArtists, "045 Summer Compilation"), true},
        {"three artists, one album tag", tagged(threeArtists, "Summer"), true},
        {"three artists, one album tag missing", partlyTagged, false},
        {"two artists in Masters", twoArtists, true},
        {"one album artist", oneAlbumArtist, true},
        {"various-artists album artists", vaAlbumArtist, false},
        {"a year is no number", folder("s|2019", "2019 Vanta Mode - Summer Tapes", "Vanta Mode", 3, false), false},
        {"a year, in Masters", folder("s|2019", "2019 Vanta Mode - Summer Tapes", "Vanta Mode", 3, true), true},
        {"loose, all in Masters", folder("s|", "045 Vanta Mode - Lowtide", "Vanta Mode", 2, true), true},
        {"loose, one outside Masters", looseMixed, false},
        {"outside the root", folder("s|~/045 Vanta Mode - Lowtide", "045 Vanta Mode - Lowtide", "Vanta Mode", 2, false),
         false},
    };
    for (const Row& r : rows) EXPECT_EQ(RS::folderRule(r.tracks), r.release) << r.what;
}

TEST(AutoReleaseMake, NewFolderReleasesAreTheSameEveryTime) {
    // The folders are given out of key order, and the third has a name that reads as no release,
    // so two of the three are expected.
    const QList<ReleaseFacts> all = folder("s|2019", "2019 Vanta Mode - Summer Tapes 03.11.21", "Vanta Mode", 3, true) +
                                    folder("s|045", "045 Vanta Mode - Lowtide", "Vanta Mode", 2, false) +
                                    folder("s|Lowtide", "Lowtide", "Vanta Mode", 2, false);
    const QList<AutoRelease> made = AutoRelease::make(all, ReleaseState(), 1000);
    ASSERT_EQ(made.size(), 2);
    // In ascending order of folder key.
    EXPECT_EQ(made[0].row.folder, u8("s|045"));
    EXPECT_EQ(made[1].row.folder, u8("s|2019"));
    const ReleaseRow& row = made[1].row;
    // The id depends on the folder key alone: "f-" replaces the first two characters of the hash
    // of a set holding just that key. A changed hash or prefix would give known folders new ids.
    EXPECT_EQ(row.id, QStringLiteral("f-") + RS::setHash({u8("s|2019")}).mid(2));
    EXPECT_EQ(row.id.size(), 22);
    EXPECT_EQ(row.name, u8("Vanta Mode - Summer Tapes"));
    EXPECT_EQ(row.artist, u8("Vanta Mode"));
    EXPECT_EQ(row.catNo, QString());  // 2019 is a year
    ASSERT_TRUE(row.date);
    // The date is held as seconds since the epoch and read back in local time. "03.11.21" is taken
    // day first, giving 3 November 2021.
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(qint64(*row.date)).date(), QDate(2021, 11, 3));
    EXPECT_EQ(row.how, ReleaseHow::folder);
    EXPECT_EQ(row.updatedAt, 1000);
    EXPECT_EQ(made[1].keys, QStringList({"ck-s|2019#0", "ck-s|2019#1", "ck-s|2019#2"}));
    EXPECT_EQ(made[0].row.catNo, u8("045"));
    EXPECT_FALSE(made[0].row.date);

    // A second run on equal input must match in every compared field, ids and key order included.
    EXPECT_EQ(AutoRelease::make(all, ReleaseState(), 1000), made);
}

TEST(AutoReleaseMake, ArtistFromTheNameElseTheTracksOneArtist) {
    QList<ReleaseFacts> one = folder("s|045", "045 Summer Tapes", "Vanta Mode", 2, true);
    // Different case and a doubled space still count as the same artist, so the folder keeps one
    // artist.
    one[1].artist = u8("VANTA  MODE");
    QList<ReleaseFacts> two = folder("s|046", "046 Summer Tapes", "Vanta Mode", 1, true) +
                              folder("s|046", "046 Summer Tapes", "Kestrel", 1, true);
    const QList<AutoRelease> made = AutoRelease::make(one + two, ReleaseState(), 0);
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(made[0].row.artist, u8("Vanta Mode"));  // the first track's artist as written
    // Two artists in Masters still make a release, but neither is chosen and the artist stays
    // empty.
    EXPECT_EQ(made[1].row.artist, QString());
    EXPECT_EQ(made[0].row.name, u8("Summer Tapes"));
}

TEST(AutoReleaseMake, DecisionsAndExistingFolderReleases) {
    const QList<ReleaseFacts> all = folder("s|045", "045 Vanta Mode - Lowtide", "Vanta Mode", 3, false) +
                                    folder("s|046", "046 Vanta Mode - Neap", "Vanta Mode", 2, false);
    ReleaseState state;
    ReleaseRow kept;
    kept.id = u8("f-kept");
    kept.name = u8("Lowtide (as edited)");
    kept.catNo = u8("LT-45");
    // The folder name holds no date and its number is 045, so this date, "LT-45" and the edited
    // name would be lost if the row were built afresh from the folder.
    kept.date = 86400;
    kept.how = ReleaseHow::folder;
    kept.folder = u8("s|045");
    kept.updatedAt = 5;
    state.rows[kept.id] = kept;
    // A user release that names the folder is not a folder release.
    ReleaseRow user = kept;
    user.id = u8("r-user");
    user.how = ReleaseHow::user;
    user.folder = u8("s|046");
    state.rows[user.id] = user;
    // One track of 045 is decided (on no release at all): only the others are
    // filed, yet the rule still sees three tracks. Every track of 046 is decided.
    state.decisions[u8("ck-s|045#1")] = ReleaseDecision{QString(), ReleaseHow::user, 1};
    state.decisions[u8("ck-s|046#0")] = ReleaseDecision{u8("r-user"), ReleaseHow::user, 1};
    state.decisions[u8("ck-s|046#1")] = ReleaseDecision{u8("r-user"), ReleaseHow::user, 1};

    const QList<AutoRelease> made = AutoRelease::make(all, state, 1000);
    ASSERT_EQ(made.size(), 1);
    // The whole row is compared: `updatedAt` stays 5 although `make` was given 1000.
    EXPECT_EQ(made[0].row, kept);
    EXPECT_EQ(made[0].keys, QStringList({"ck-s|045#0", "ck-s|045#2"}));
}

TEST(AutoReleaseMake, APartlyDecidedFolderIsJudgedOnAllItsTracks) {
    // The one free track is by the folder's artist, but a decided track is
    // not: the folder is no release.
    QList<ReleaseFacts> tracks = folder("s|045", "045 Vanta Mode - Lowtide", "Vanta Mode", 2, false);
    // The id "x" gives this track the key "ck-x", which the decision below must match for the
    // track to count as decided.
    tracks[1] = facts("x").by("Kestrel", "Other").in("s|045", "045 Vanta Mode - Lowtide");
    ReleaseState state;
    state.decisions[u8("ck-x")] = ReleaseDecision{QString(), ReleaseHow::user, 1};
    EXPECT_TRUE(AutoRelease::make(tracks, state, 0).isEmpty());
}
