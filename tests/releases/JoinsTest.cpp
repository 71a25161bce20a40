/*
 * Checks RS::joins, which matches new tracks to releases that already hold tracks. Library sets up
 * filed tracks on R and S and a third release, Empty, that holds none; joinsOf adds one track to a
 * copy of those facts and asks about it alone. The table goes through the grounds for a join, from
 * the same recording to the same cover, and the other tests cover ambiguous albums, decided tracks
 * and the order of results. Decisions are keyed by "ck-" plus the track id, which has to agree
 * with the content keys in the facts.
 */
#include "releases/ReleaseSuggester.h"

#include "Facts.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

using namespace sonark;
using namespace sonark::testing;
namespace RS = sonark::ReleaseSuggester;

namespace {

// Releases R (tracks r1, r2) and S (track s1), each holding its tracks.
struct Library {
    // The order matters: one test changes s1 as facts[2].
    QList<ReleaseFacts> facts;
    ReleaseState state;

    Library() {
        // r1 carries the ISRC, catalog number and cover for R, while r2 shares just the album with
        // it. A test that matches on anything but the album therefore goes through r1.
        facts = {facts_("r1", "Night", "Vanta", "ABC1", "cover-r").isrc("GBABC2400001", 200, 1),
                 facts_("r2", "Night", "Vanta", "", ""), facts_("s1", "Day", "", "XYZ9", "cover-s")};
        file("r1", "R");
        file("r2", "R");
        file("s1", "S");
        for (const char* id : {"R", "S", "Empty"}) {
            ReleaseRow row;
            row.id = u8(id);
            row.name = u8(id);
            state.rows[row.id] = row;
        }
        // S has its own catalog number besides the XYZ9 of its track. The lower case and double
        // space check folding: a track tagged "CAT 7" has to match "cat  7".
        state.rows[u8("S")].catNo = u8("cat  7");
        // No decision files a track on Empty, so its number must not attract the track tagged
        // "empty1".
        state.rows[u8("Empty")].catNo = u8("EMPTY1");
    }
    // The member named facts hides the function of that name inside this struct, hence the full
    // qualification in the body.
    static FactsMaker facts_(const char* id, const char* album, const char* albumArtist, const char* catNo,
                             const char* cover) {
        return std::move(sonark::testing::facts(id).by("Vanta", id).album(album, albumArtist).with([&](ReleaseFacts& f) {
            f.tags.catNo = u8(catNo);
            f.tags.artHash = u8(cover);
        }));
    }
    void file(const char* id, const char* release) {
        state.decisions[u8("ck-") + u8(id)] = ReleaseDecision{u8(release), ReleaseHow::user, 1};
    }
    // Works on a copy, so the library's own facts stay as they were and the new track comes last.
    QList<RS::Join> joinsOf(const ReleaseFacts& track) {
        QList<ReleaseFacts> all = facts;
        all.append(track);
        return RS::joins(all, {track.id}, state);
    }
};

}  // namespace

TEST(Joins, Table) {
    struct Row {
        const char* what;
        ReleaseFacts track;
        std::optional<QString> releaseID;
        QString why;
    };
    // The first row shares r1's ISRC but has the album of S, and R wins: the recording outranks
    // the tags. "NIGHT " without an album artist matches R's "Night" by "Vanta", while a differing
    // album artist, "Other", prevents the match.
    const std::vector<Row> rows = {
        {"a copy of a recording on R, tags matching S",
         facts("n").by("Vanta", "n").isrc("GBABC2400001", 200.5, 9).album("Day"), u8("R"), u8("the same recording")},
        {"album folded alike", facts("n").by("Vanta", "n").album("NIGHT "), u8("R"), u8("same album tag")},
        {"album artists that differ", facts("n").by("Vanta", "n").album("night", "Other"), std::nullopt, QString()},
        {"catalog number of a track",
         facts("n").by("Vanta", "n").with([](ReleaseFacts& f) { f.tags.catNo = u8("abc1"); }), u8("R"),
         u8("same catalog number")},
        {"catalog number of a release holding tracks",
         facts("n").by("Vanta", "n").with([](ReleaseFacts& f) { f.tags.catNo = u8("CAT 7"); }), u8("S"),
         u8("same catalog number")},
        {"catalog number of a release without tracks",
         facts("n").by("Vanta", "n").with([](ReleaseFacts& f) { f.tags.catNo = u8("empty1"); }), std::nullopt, QString()},
        {"cover", facts("n").by("Vanta", "n").with([](ReleaseFacts& f) { f.tags.artHash = u8("cover-s"); }), u8("S"),
         u8("same cover")},
        {"nothing matches", facts("n").by("Vanta", "n"), std::nullopt, QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new library for each row keeps the rows independent of each other.
        Library library;
        const QList<RS::Join> joins = library.joinsOf(row.track);
        if (!row.releaseID) {
            EXPECT_TRUE(joins.isEmpty());
            continue;
        }
        EXPECT_EQ(joins, (QList<RS::Join>{{u8("n"), u8("ck-n"), *row.releaseID, row.why}}));
    }
}

TEST(Joins, AlbumOnTwoReleasesFallsThroughToTheCover) {
    Library library;
    // "Night" is now on R through r1 and r2 and on S through s1, so the album no longer points to
    // one release. The cover is found on s1 alone and settles it.
    library.facts[2].tags.album = u8("Night");
    const ReleaseFacts track =
        facts("n").by("Vanta", "n").album("Night").with([](ReleaseFacts& f) { f.tags.artHash = u8("cover-s"); });
    EXPECT_EQ(library.joinsOf(track), (QList<RS::Join>{{u8("n"), u8("ck-n"), u8("S"), u8("same cover")}}));
}

TEST(Joins, DecidedOrNoReleasesGiveNone) {
    Library library;
    const ReleaseFacts track = facts("n").by("Vanta", "n").album("Night");
    // An empty release id is still a decision: the user put the track on no release, so its
    // matching album must not bring it back.
    library.state.decisions[u8("ck-n")] = ReleaseDecision{QString(), ReleaseHow::user, 1};
    EXPECT_TRUE(library.joinsOf(track).isEmpty());

    Library none;
    // The release rows and the matching album remain, but without decisions no release holds a
    // track.
    none.state.decisions.clear();
    EXPECT_TRUE(none.joinsOf(facts("n").by("Vanta", "n").album("Night")).isEmpty());
}

TEST(Joins, TwoNewTracksInCatalogOrder) {
    Library library;
    QList<ReleaseFacts> all = library.facts;
    all.append(facts("n2").by("Vanta", "n2").album("Day"));
    all.append(facts("n1").by("Vanta", "n1").album("Night"));
    // n2 was appended before n1 and comes first in the result, although the ids are passed the
    // other way round.
    EXPECT_EQ(RS::joins(all, {u8("n1"), u8("n2")}, library.state),
              (QList<RS::Join>{{u8("n2"), u8("ck-n2"), u8("S"), u8("same album tag")},
                               {u8("n1"), u8("ck-n1"), u8("R"), u8("same album tag")}}));
}
