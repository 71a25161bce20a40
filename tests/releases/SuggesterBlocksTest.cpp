/*
 * Tests the small building blocks that grouping rests on: hashing a set of keys, splitting artist
 * credits, recognizing an artist's tracks, reading album and catalog tags, ordering a group and
 * collecting keys. They are called directly on hand-built tracks, and most checks turn on how text
 * is folded, split or matched as whole words. The hash is recomputed here by hand, so its format
 * cannot drift unnoticed.
 */
#include "releases/SuggesterBlocks.h"

#include "Facts.h"

#include "core/Regex.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

using namespace sonark;
using namespace sonark::testing;
namespace RS = sonark::ReleaseSuggester;

TEST(SetHash, SameKeysAnyOrder) {
    const QString ab = RS::setHash({u8("a"), u8("b")});
    EXPECT_EQ(ab, RS::setHash({u8("b"), u8("a")}));
    EXPECT_TRUE(ab.startsWith(u8("s-")));
    // Two characters of prefix and 20 hex digits for the first 10 bytes of the digest.
    EXPECT_EQ(ab.size(), 22);
    EXPECT_NE(ab, RS::setHash({u8("a")}));
    // The keys are sorted and joined by a line feed before hashing, which is what makes the order
    // of the argument irrelevant.
    const QByteArray digest = QCryptographicHash::hash("a\nb", QCryptographicHash::Sha256);
    EXPECT_EQ(ab, QStringLiteral("s-") + QString::fromLatin1(digest.left(10).toHex()));
    // Sorted by scalar value: U+FF21 (one UTF-16 unit) comes before U+1F600
    // (a surrogate pair, whose first unit is smaller).
    const QByteArray scalars = QCryptographicHash::hash(u8("Ａ\n😀").toUtf8(), QCryptographicHash::Sha256);
    EXPECT_EQ(RS::setHash({u8("😀"), u8("Ａ")}), QStringLiteral("s-") + QString::fromLatin1(scalars.left(10).toHex()));
}

TEST(ArtistNames, Table) {
    struct Row {
        const char* credit;
        QStringList names;
    };
    // The whole folded credit comes first, then the names it splits into. A credit that does not
    // split is listed once, and a blank one gives no names at all. Folding lowers the case, joins
    // repeated spaces and turns "and" into "&". Repeated names are kept, so "A & A" ends with two
    // entries a.
    const QList<Row> rows = {
        {"Ana  Bell and Cody feat. Dee", {"ana bell & cody feat. dee", "ana bell", "cody", "dee"}},
        {"", {}},
        {"   ", {}},
        {"Solo", {"solo"}},
        {"A & A", {"a & a", "a", "a"}},
        {"Cody x Dee, Eve + Fay", {"cody x dee, eve + fay", "cody", "dee", "eve", "fay"}},
        {"Gus vs Hal ft. Ivy", {"gus vs hal ft. ivy", "gus", "hal", "ivy"}},
    };
    for (const Row& r : rows) EXPECT_EQ(RS::artistNames(u8(r.credit)), r.names) << r.credit;
}

TEST(IsByArtist, Table) {
    struct Row {
        ReleaseFacts track;
        const char* artist;
        bool by;
    };
    // A match can come from the whole credit, from one name within it or from the remixer named in
    // the title. Deacon is not Dee, and an Extended Mix names nobody.
    const QList<Row> rows = {
        {facts("1").by("Dee and Friends", "Lowtide"), "dee & friends", true},
        {facts("2").by("Kestrel", "Lowtide (Dee Sound Remix)"), "Dee", true},
        {facts("3").by("Cody x Dee", "Lowtide"), "Dee", true},
        {facts("4").by("Deacon", "Lowtide"), "Dee", false},
        {facts("5").by("Kestrel", "Lowtide (Extended Mix)"), "Dee", false},
    };
    for (const Row& r : rows) EXPECT_EQ(RS::isByArtist(r.track, u8(r.artist)), r.by) << r.track.id.toStdString();
    // An empty group counts as being by any artist, so a caller for whom that matters has to check
    // for emptiness itself.
    EXPECT_TRUE(RS::allByArtist({}, u8("Dee")));
    EXPECT_FALSE(RS::allByArtist({rows[0].track, rows[3].track}, u8("Dee")));
}

TEST(GroupBlocks, AlbumKeyCatalogNumberAndCompilationWords) {
    // The key is album and album artist with a bar between. The bar stays when there is no album
    // artist, so the key cannot equal one that has an artist.
    EXPECT_EQ(RS::albumKey(facts("1").album("Night  Drive")), u8("night drive|"));
    EXPECT_EQ(RS::albumKey(facts("1").album("Night Drive", "Ana  and Bo")), u8("night drive|ana & bo"));

    auto catNo = [](const char* value) {
        ReleaseFacts f = facts("x");
        f.tags.catNo = u8(value);
        return f;
    };
    // Tracks without a number are passed over and do not spoil the agreement of the others,
    // whereas two different numbers give none.
    EXPECT_EQ(RS::tagCatalogNumber({catNo("ABC-1"), catNo("ABC-1"), catNo("")}), u8("ABC-1"));
    EXPECT_EQ(RS::tagCatalogNumber({catNo("ABC-1"), catNo("ABC-2")}), std::nullopt);
    EXPECT_EQ(RS::tagCatalogNumber({catNo("")}), std::nullopt);

    for (const char* name : {"Summer Compilation", "Hits Vol. 2", "VA Hits", "The EP"})
        EXPECT_TRUE(RS::compilationPattern().contains(u8(name))) << name;
    // Volumes and Epic begin with the letters of Vol and EP, so they show that the pattern wants
    // whole words.
    for (const char* name : {"Lowtide", "Volumes", "Epic"})
        EXPECT_FALSE(RS::compilationPattern().contains(u8(name))) << name;
}

TEST(GroupOrder, VersionsOfOneSongThenTrackOrder) {
    // Neither track has a number, so the version decides: the original goes ahead of the radio
    // edit even though it is listed second.
    QList<ReleaseFacts> song = {facts("radio").by("Ana", "Blue - Radio Edit"),
                                facts("orig").by("Ana", "Blue (Original Mix)")};
    RS::sortGroup(song);
    EXPECT_EQ(idsOf(song), QStringList({"orig", "radio"}));

    ReleaseFacts two = facts("two").by("Ana", "Blue - Radio Edit");
    two.number = 2;
    ReleaseFacts one = facts("one").by("Ana", "Red");
    one.number = 1;
    // These are different songs, so the track numbers decide and the list is turned round.
    QList<ReleaseFacts> songs = {two, one};
    RS::sortGroup(songs);
    EXPECT_EQ(idsOf(songs), QStringList({"one", "two"}));
}

TEST(KnownVersions, OnlyWithinTheGroup) {
    const QList<ReleaseFacts> group = {facts("a"), facts("b")};
    // The link to b counts although a also has a version outside the group.
    EXPECT_TRUE(RS::hasKnownVersions(group, {{u8("a"), {u8("x"), u8("b")}}}));
    // Both ends of a link must be in the group: a leads to x outside it, and y, which leads to b,
    // is itself outside.
    EXPECT_FALSE(RS::hasKnownVersions(group, {{u8("a"), {u8("x")}}, {u8("y"), {u8("b")}}}));
    EXPECT_FALSE(RS::hasKnownVersions(group, {}));
}

TEST(FolderWorkKeys, AliasKeysFollowTheirTrack) {
    RS::FolderWork work;
    for (const char* id : {"a", "b", "c", "d"}) work.byID.insert(u8(id), facts(id));
    // Both c and d stand for a. The alias "gone" has no entry in byID and so must add no key after
    // b.
    work.aliasOf = {{u8("d"), u8("a")}, {u8("c"), u8("a")}, {u8("gone"), u8("b")}};
    // A track's own key comes first, followed at once by those of its aliases, c before d although
    // d is written first above.
    EXPECT_EQ(work.keys({facts("a"), facts("b")}), QStringList({"ck-a", "ck-c", "ck-d", "ck-b"}));
    EXPECT_EQ(work.keys({}), QStringList());
}
