/*
 * Tests the value rules behind the tag readers, without any files: parsing number pairs, hashing
 * and choosing cover art, and the record's own cleaning, merging, equality and hash. Parsing and
 * cleaning are separate steps: numberPair may return 0, and cleaned() is what drops it. Most tests
 * run a table of inputs with the exact result expected for each.
 */
#include "TagBytes.h"

#include "catalog/tags/TagReader.h"
#include "core/TrackTags.h"

#include <QSet>
#include <gtest/gtest.h>

namespace sonark {
namespace {

using Number = std::optional<qint64>;

// The text is UTF-16 so that a case can hold digits outside ASCII. It is read up to its first
// zero.
struct PairCase {
    const char16_t* text;
    Number number;
    Number total;
};

TEST(NumberPair, ReadsNumberAndTotal) {
    // A leading slash does not turn the value into a total: "/12" gives the number 12. Trailing
    // letters are ignored, as in "2a/3b", but a leading one spoils the number. Twenty nines exceed
    // the 64-bit range and give none rather than a wrapped value.
    const PairCase cases[] = {
        {u"03/12", 3, 12},        {u"7", 7, std::nullopt},      {u"A1", std::nullopt, std::nullopt},
        {u"/12", 12, std::nullopt}, {u" 4 / 9 ", 4, 9},          {u"5/", 5, std::nullopt},
        {u"0/12", 0, 12},         {u"2a/3b", 2, 3},             {u"", std::nullopt, std::nullopt},
        {u"\t6\t", 6, std::nullopt},
        // A run of numbers that are not ASCII digits cannot be read as an integer.
        {u"\u0663", std::nullopt, std::nullopt},
        {u"99999999999999999999", std::nullopt, std::nullopt},
        {u"1//2", 1, std::nullopt},
    };
    for (const PairCase& c : cases) {
        const TagReader::NumberPair pair = TagReader::numberPair(QString::fromUtf16(c.text));
        EXPECT_EQ(pair.number, c.number) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(pair.total, c.total) << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(ArtHash, IsTheFirstTwelveBytesOfSha256InLowerHex) {
    // SHA-256("abc") = ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad
    EXPECT_EQ(TagReader::artHash("abc"), QStringLiteral("ba7816bf8f01cfea414140de"));
}

TEST(CoverHash, PrefersTheFrontCoverElseTheFirst) {
    // Picture type 3 is the front cover in both ID3 and FLAC. It wins over an earlier picture of
    // another type, and among several front covers the first wins.
    EXPECT_EQ(TagReader::coverHash({{4, "back"}, {3, "front"}, {3, "second front"}}), "front");
    EXPECT_EQ(TagReader::coverHash({{4, "back"}, {0, "other"}}), "back");
    EXPECT_EQ(TagReader::coverHash({}), QString());
}

TEST(TrackTagsCleaned, TrimsAndSingleSpacesTexts) {
    TrackTags tags;
    // The explicit length of 16 takes in the two trailing zeros, which cleaning must remove;
    // without it the text would end before them.
    tags.title = QString::fromUtf16(u"  Night  Drive\0\0", 16);
    // A run of white space becomes one space whatever it was made of, while white space at either
    // end goes entirely.
    tags.artist = QStringLiteral("\tThe\n\nBand\r\n");
    tags.album = QStringLiteral("One\tTab");
    const TrackTags out = tags.cleaned();
    EXPECT_EQ(out.title, "Night Drive");
    EXPECT_EQ(out.artist, "The Band");
    EXPECT_EQ(out.album, "One\tTab");  // a single white-space character stays as it is
}

TEST(TrackTagsCleaned, KeepsOnlyAWellFormedIsrc) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"us-abc-19-12345", "USABC1912345"},
        {"GB XYZ 05 00001", "GBXYZ0500001"},
        {"unknown", ""},
        {"USABC191234", ""},     // one digit short
        {"U1ABC1912345", ""},    // a digit among the two letters
        {"USABC19123456", ""},   // too long
    };
    // Separators are removed and letters raised before the pattern is tested: "us-abc-19-12345"
    // becomes "USABC1912345", which fits. Anything that still does not fit is emptied, not kept as
    // it was.
    for (const auto& c : cases) {
        TrackTags tags;
        tags.isrc = c.in;
        EXPECT_EQ(tags.cleaned().isrc, c.out) << c.in;
    }
}

// The whole comment must look like letters, an optional separator and digits. Five digits pass and
// six do not, nine letters are too many, and the single letter and digit of "a-1" are too few.
// Words around a number, as in "see cat 1", rule it out.
TEST(TrackTagsCleaned, TakesACatalogNumberFromAShortComment) {
    const struct {
        const char* comment;
        const char* catNo;
    } cases[] = {
        {"abc-123", "ABC-123"},
        {"ab 12345", "AB 12345"},
        {" \tMRV042\t ", "MRV042"},
        {"see cat 1", ""},
        {"a-1", ""},
        {"abcdefghi 1", ""},
        {"ab 123456", ""},
        {"Recorded live in 2019", ""},
    };
    for (const auto& c : cases) {
        TrackTags tags;
        tags.comment = c.comment;
        const TrackTags out = tags.cleaned();
        EXPECT_EQ(out.catNo, c.catNo) << c.comment;
        EXPECT_EQ(out.comment, QString::fromUtf8(c.comment).trimmed());  // the comment itself is kept
    }
    // A catalog number that is already there wins over one the comment could supply.
    TrackTags tagged;
    tagged.comment = "abc-123";
    tagged.catNo = "MRV 1";
    EXPECT_EQ(tagged.cleaned().catNo, "MRV 1");
}

TEST(TrackTagsCleaned, DropsNumbersBelowOneAndLeavesHashAndDate) {
    TrackTags tags;
    // Each number is judged alone, so dropping two of them leaves the disc number untouched.
    tags.trackNo = 0;
    tags.trackCount = -3;
    tags.discNo = 1;
    tags.artHash = " a ";
    tags.fileDate = 12.5;
    const TrackTags out = tags.cleaned();
    EXPECT_EQ(out.trackNo, std::nullopt);
    EXPECT_EQ(out.trackCount, std::nullopt);
    EXPECT_EQ(out.discNo, 1);
    EXPECT_EQ(out.artHash, " a ");
    EXPECT_EQ(out.fileDate, 12.5);
}

TEST(TrackTagsFillEmpty, KeepsWhatItHasAndLeavesTheDate) {
    TrackTags mine;
    mine.title = "Mine";
    mine.trackNo = 2;
    TrackTags theirs;
    theirs.title = "Theirs";
    theirs.artist = "Artist";
    theirs.trackNo = 5;
    theirs.trackCount = 9;
    theirs.artHash = "hash";
    theirs.fileDate = 1.0;
    // Merging goes field by field, so one record can end up with its own track number 2 and the
    // other's total 9. The file date is not taken over even though it is empty here.
    mine.fillEmpty(theirs);
    EXPECT_EQ(mine.title, "Mine");
    EXPECT_EQ(mine.artist, "Artist");
    EXPECT_EQ(mine.trackNo, 2);
    EXPECT_EQ(mine.trackCount, 9);
    EXPECT_EQ(mine.artHash, "hash");
    EXPECT_EQ(mine.fileDate, std::nullopt);
}

TEST(TrackTags, EqualRecordsHashAlike) {
    TrackTags a;
    a.title = "T";
    a.trackNo = 1;
    TrackTags b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.trackNo = std::nullopt;
    EXPECT_NE(a, b);
    // The set relies on equal records having equal hashes: the repeated `a` is dropped, while `b`,
    // which differs only in its missing track number, stays.
    EXPECT_EQ(QSet<TrackTags>({a, b, a}).size(), 2);
}

}  // namespace
}  // namespace sonark
