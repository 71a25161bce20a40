/*
 * Checks how the tracks of a release are put in order and how their shared names are chosen. Track
 * order goes by number and then title, version order by a rank taken from known words and then by
 * the version text. Artist names are normalized first so that different spellings compare equal.
 * The version line and the group song name are built from a list of facts, of which each test
 * fills only the fields it needs.
 */
#include "core/ReleaseOrder.h"

#include "support/QtPrint.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QList>

using namespace sonark;
namespace RS = sonark::ReleaseSuggester;

namespace {

ReleaseFacts fact(const char* id, const char* title = "", const char* version = "", const char* song = "") {
    ReleaseFacts f;
    f.id = u8(id);
    f.title = u8(title);
    f.version = u8(version);
    f.song = u8(song);
    return f;
}

QStringList ids(const QList<ReleaseFacts>& facts) {
    QStringList out;
    for (const ReleaseFacts& f : facts) out.append(f.id);
    return out;
}

}  // namespace

TEST(NormalizedArtist, Table) {
    struct Row {
        const char* in;
        const char* out;
    };
    // "and" becomes "&" only as a whole word, so "Andy Anderson" is untouched. Any run of white
    // space, tabs and line breaks included, becomes one space.
    const QList<Row> rows = {
        {"Ana Bell  and Cody", "ana bell & cody"},
        {"  Dee\tand\nFriends ", "dee & friends"},
        {"Andy Anderson", "andy anderson"},
        {"Night  Drive", "night drive"},
        {"V.A.", "v.a."},
        {"", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(normalizedArtist(u8(r.in)), u8(r.out)) << r.in;
    EXPECT_TRUE(RS::isVariousArtists(normalizedArtist(u8("Various  Artists"))));
    EXPECT_TRUE(RS::isVariousArtists(u8("v/a")));
    EXPECT_FALSE(RS::isVariousArtists(u8("various artist")));
}

TEST(VersionRank, Table) {
    struct Row {
        const char* version;
        int rank;
    };
    // With several known words the lowest rank wins: "Extended Club Mix" is 1 although "Club"
    // alone is 3. "Original" counts only at the start, so "Not Original" gets 7, like a text with
    // no known word.
    const QList<Row> rows = {
        {"Original Mix", 0}, {"ORIGINAL", 0},        {"Extended Club Mix", 1}, {"Club Mix", 3},
        {"Radio Dub", 2},    {"Instrumental", 4},   {"Dub", 5},               {"VIP", 6},
        {"Remix", 7},        {"", 7},               {"Not Original", 7},
    };
    for (const Row& r : rows) EXPECT_EQ(RS::versionRank(u8(r.version)), r.rank) << r.version;
}

TEST(TrackOrder, FileNumbersThenTagsThenTitles) {
    ReleaseFacts two = fact("two", "b");
    two.number = 2;
    ReleaseFacts ten = fact("ten", "a");
    ten.number = 10;
    ReleaseFacts tagged = fact("tagged", "a");
    tagged.tags.trackNo = 1;
    ReleaseFacts none = fact("none", "a");
    // The list starts in exactly the reverse of the expected order, so a sort that does nothing
    // would fail.
    QList<ReleaseFacts> tracks = {none, tagged, ten, two};
    RS::sortInTrackOrder(tracks);
    EXPECT_EQ(ids(tracks), QStringList({"two", "ten", "tagged", "none"}));
    // A number from the tags is raised by 10000, which puts it after the numbers read from file
    // names: 10000 + 1.
    EXPECT_EQ(RS::trackOrderNumber(tagged), 10001);

    // Equal numbers: titles in the file manager's order (digits by value,
    // case ignored); equal titles keep their order.
    QList<ReleaseFacts> titled = {fact("x", "Track 10"), fact("y", "track 2"), fact("z", "Track 10")};
    RS::sortInTrackOrder(titled);
    EXPECT_EQ(ids(titled), QStringList({"y", "x", "z"}));
}

TEST(VersionOrder, RankThenVersionIgnoringCase) {
    // "A Remix" and "a remix" tie when case is ignored, so they must stay in their given order.
    QList<ReleaseFacts> tracks = {fact("radio", "", "Radio Edit"), fact("orig", "", "Original Mix"),
                                  fact("b", "", "b Remix"), fact("A", "", "A Remix"), fact("a", "", "a remix")};
    RS::sortInVersionOrder(tracks);
    EXPECT_EQ(ids(tracks), QStringList({"orig", "radio", "A", "a", "b"}));
}

TEST(VersionsLine, EachVersionOnceInVersionOrder) {
    // «main mix» is the same version as «Main Mix», which stands as written;
    // a radio edit ranks before a version with no known word.
    EXPECT_EQ(RS::versionsLine({fact("1", "", "Main Mix"), fact("2", "", "main mix"), fact("3", "", "Radio Edit")}),
              u8("Radio Edit, Main Mix"));
    EXPECT_EQ(RS::versionsLine({fact("1", "", "Radio Edit"), fact("2", "", "Original Mix")}),
              u8("Original Mix, Radio Edit"));
    EXPECT_EQ(RS::versionsLine({}), QString());
}

TEST(SongNames, BracketsGoUnlessNothingIsLeft) {
    // Both kinds of brackets are dropped, but "(Intro)" stays because the name would otherwise be
    // empty.
    EXPECT_EQ(RS::songName(fact("1", "", "", "Blue (Extended Mix) [Live]")), u8("Blue"));
    EXPECT_EQ(RS::songName(fact("1", "", "", "(Intro)")), u8("(Intro)"));
    // The shortest name is chosen, which rules out "Blue Moon". Of the two equally long ones the
    // capitalized spelling is returned, although it comes later.
    EXPECT_EQ(RS::groupSongName({fact("1", "", "", "Blue Moon"), fact("2", "", "", "blue"), fact("3", "", "", "Blue")}),
              u8("Blue"));
    // Characters, not code units: «é» written with a combining accent is one.
    EXPECT_EQ(RS::groupSongName({fact("1", "", "", "Bleu"), fact("2", "", "", "Ble\u0301")}), u8("Ble\u0301"));
}
