/*
 * Derives release, artist and track names from folder names, file names and tags. A folder name is
 * split into catalog number, date and remaining name, while a file stem is cleaned of numbering
 * and copy marks before its artist part is read. Track naming combines these steps: the file name,
 * the tags and the release each fill in what another source lacks. Most tests are tables of input
 * and expected output, where neighbouring rows often differ in one detail that marks the edge of a
 * rule.
 */
#include "core/Naming.h"

#include "core/Regex.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QList>
#include <QTime>

using namespace sonark;

namespace {

// A typed empty optional, so that table rows and comparisons can use it wherever an optional
// string is expected.
const std::optional<QString> none;

std::optional<QString> some(const char* s) { return QString::fromUtf8(s); }

}  // namespace

TEST(NamingReleaseInfo, CatalogNumberDateAndName) {
    // The day comes first, so 03.11.21 is 3 November, and a two-digit year is counted from 2000.
    // The time is set to noon, local time. Number, date and the separators next to them all leave
    // the name.
    const auto info = Naming::releaseInfo(QStringLiteral("012 - Vanta Mode - Lowtide 03.11.21"));
    EXPECT_EQ(info.catNo, some("012"));
    ASSERT_TRUE(info.date);
    EXPECT_EQ(info.date->date(), QDate(2021, 11, 3));
    EXPECT_EQ(info.date->time(), QTime(12, 0));
    EXPECT_EQ(info.date->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(info.name, QStringLiteral("Vanta Mode - Lowtide"));

    // Four digits still make a catalog number here, even when they look like a year.
    // ReleaseFacts::catalogNumber is stricter and refuses 2019.
    const auto year = Naming::releaseInfo(QStringLiteral("2019 Summer Tapes"));
    EXPECT_EQ(year.catNo, some("2019"));
    EXPECT_EQ(year.name, QStringLiteral("Summer Tapes"));

    // Each name misses one condition: five digits are too many, letters stand before the digits,
    // no separator follows them, or no text comes after the space.
    for (const char* name : {"12345 Tapes", "MRV045 Tides", "045Tides", "045 "}) {
        const auto noNumber = Naming::releaseInfo(QString::fromUtf8(name));
        EXPECT_EQ(noNumber.catNo, none) << name;
    }
    EXPECT_EQ(Naming::releaseInfo(QStringLiteral("12345 Tapes")).name, QStringLiteral("12345 Tapes"));
    EXPECT_EQ(Naming::releaseInfo(QStringLiteral("MRV045 Tides")).name, QStringLiteral("MRV045 Tides"));
    EXPECT_EQ(Naming::releaseInfo(QStringLiteral("045 ")).name, QStringLiteral("045"));
    EXPECT_EQ(Naming::releaseInfo(QStringLiteral("07. Tides")).catNo, some("07"));

    // 31 cannot be a month, so the date is read month first. Removing it leaves a space behind,
    // which is why the brackets end up as "( )".
    const auto monthFirst = Naming::releaseInfo(QStringLiteral("Vanta Mode - Lowtide (12/31/2021)"));
    ASSERT_TRUE(monthFirst.date);
    EXPECT_EQ(monthFirst.date->date(), QDate(2021, 12, 31));
    EXPECT_EQ(monthFirst.name, QStringLiteral("Vanta Mode - Lowtide ( )"));

    // A date glued to other digits or dots is no date.
    EXPECT_FALSE(Naming::releaseInfo(QStringLiteral("Tides 1.03.11.21")).date);
    EXPECT_FALSE(Naming::releaseInfo(QStringLiteral("Tides 03.11.2021.")).date);
}

TEST(NamingReadDay, Dates) {
    struct Row {
        const char* text;
        QDate day;  // null: no date
    };
    // Day-month order is tried before month-day, and 13.13.2020 fails both ways. Years 1899 and
    // 2201 lie outside the accepted range, and 99 means 2099, not 1999. A sign is accepted, so
    // "+5" reads as 5, but spaces inside the date are not. A year too long for an integer gives no
    // date instead of a wrapped number.
    const QList<Row> rows = {
        {"03.11.21", QDate(2021, 11, 3)},
        {"12/31/2021", QDate(2021, 12, 31)},
        {"5.6.99", QDate(2099, 6, 5)},
        {"29.02.2024", QDate(2024, 2, 29)},
        {"31.02.2020", QDate()},
        {"13.13.2020", QDate()},
        {"12. 3. 2020", QDate()},
        {"1.2", QDate()},
        {"1.2.3.4", QDate()},
        {"0.5.2020", QDate()},
        {"5.6.1899", QDate()},
        {"5.6.2201", QDate()},
        {"+5./6/2020", QDate(2020, 6, 5)},
        {"5.x.6.2020", QDate(2020, 6, 5)},  // pieces that are no numbers are passed over
        {"5.6.99999999999999999999", QDate()},
        {"", QDate()},
    };
    for (const Row& r : rows) {
        const auto day = Naming::readDay(QString::fromUtf8(r.text));
        // The two cases need separate checks: an empty optional never equals an optional or plain
        // value holding a null QDate, so a single comparison would fail on the rows without a
        // date.
        if (r.day.isNull())
            EXPECT_FALSE(day) << r.text;
        else
            EXPECT_EQ(day, r.day) << r.text;
    }
    const auto noon = Naming::readDate(QStringLiteral("5.6.99"));
    ASSERT_TRUE(noon);
    EXPECT_EQ(noon->time(), QTime(12, 0));
}

TEST(NamingReleaseName, Cleaning) {
    struct Row {
        const char* folder;
        const char* name;
    };
    // "045 " keeps its digits because nothing follows them, so they are the name and not a number.
    // Stray "+", "_" and "-" are trimmed from the ends, and a date taken out of the middle leaves
    // a single space, not two.
    const QList<Row> rows = {
        {"012 - Vanta Mode - Lowtide 03.11.21", "Vanta Mode - Lowtide"},
        {"045 ", "045"},
        {"  ", ""},
        {"07. Tides +", "Tides"},
        {"_Tides_ -", "Tides"},
        {"Tides 1/2/21 Remasters", "Tides Remasters"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Naming::releaseName(QString::fromUtf8(r.folder)), QString::fromUtf8(r.name)) << r.folder;
}

TEST(NamingArtistPart, Separators) {
    // Sixty characters is the longest artist part accepted. The table holds a name of exactly
    // sixty and one of sixty-one.
    const QString sixty(60, u'a');
    struct Row {
        QString name;
        std::optional<QString> artist;
    };
    // A hyphen needs a space only before it, so "Vanta Mode -Lowtide" splits while "Vanta-Mode"
    // does not. A left side that is empty or made of digits only is no artist. The last row has 60
    // characters in 120 UTF-16 units, so a limit counted in units would refuse it.
    const QList<Row> rows = {
        {QStringLiteral("Vanta Mode - Lowtide"), some("Vanta Mode")},
        {QStringLiteral("Vanta Mode -Lowtide"), some("Vanta Mode")},
        {QStringLiteral("Vanta Mode– Lowtide"), none},  // an en dash needs space on both sides
        {QStringLiteral("Vanta Mode — Lowtide"), some("Vanta Mode")},
        {QStringLiteral("Vanta-Mode"), none},
        {QStringLiteral(" - Lowtide"), none},
        {QStringLiteral("123 - Lowtide"), none},
        {sixty + QStringLiteral(" - x"), sixty},
        {sixty + QStringLiteral("a - x"), none},
        // Sixty characters, though more UTF-16 units.
        {QString(60, u'e').replace(u'e', QStringLiteral("e\u0301")) + QStringLiteral(" - x"),
         QString(60, u'e').replace(u'e', QStringLiteral("e\u0301"))},
    };
    for (const Row& r : rows) EXPECT_EQ(Naming::artistPart(r.name), r.artist) << r.name.toStdString();
}

TEST(NamingBareTitle, StripsOnlyTheGivenArtist) {
    struct Row {
        const char* title;
        const char* artist;
        const char* bare;
    };
    // The artist is compared without regard to case, accented letters included. Only the first
    // separator splits, so "Lowtide - Dub" stays whole. The title is returned unchanged when the
    // artist differs or is empty, or when nothing would remain after the dash.
    const QList<Row> rows = {
        {"Vanta Mode - Lowtide", "vanta mode", "Lowtide"},
        {"Vanta Mode - Lowtide", "Kestrel", "Vanta Mode - Lowtide"},
        {"Vanta Mode - ", "Vanta Mode", "Vanta Mode - "},
        {"Vanta Mode - Lowtide", "", "Vanta Mode - Lowtide"},
        {"Lowtide", "Vanta Mode", "Lowtide"},
        {"Vanta Mode - Lowtide - Dub", "Vanta Mode", "Lowtide - Dub"},
        {"BEYONCÉ - Halo", "Beyoncé", "Halo"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Naming::bareTitle(QString::fromUtf8(r.title), QString::fromUtf8(r.artist)), QString::fromUtf8(r.bare))
            << r.title << " / " << r.artist;
}

TEST(NamingCleanStem, NumbersSidesAndCopies) {
    struct Row {
        const char* stem;
        bool numbered;
        const char* clean;
    };
    // In the first row the part up to "__", the side mark "B2" and the copy mark "(1)" all go. A
    // side mark or bare number is dropped only if "Artist - Title" follows: "A1 Lowtide" and "07
    // Lowtide" keep theirs. A lone digit is more doubtful, so "7 Vanta Mode - Lowtide" loses its 7
    // only when the caller passes numbered as true. A dot or dash after the number settles it
    // without the flag.
    const QList<Row> rows = {
        {"a1b2c3__B2 Vanta Mode - Lowtide (1)", false, "Vanta Mode - Lowtide"},
        {"A1 Lowtide", false, "A1 Lowtide"},
        {"12. Lowtide", false, "Lowtide"},
        {"7 Vanta Mode - Lowtide", false, "7 Vanta Mode - Lowtide"},
        {"7 Vanta Mode - Lowtide", true, "Vanta Mode - Lowtide"},
        {"07 Vanta Mode - Lowtide", false, "Vanta Mode - Lowtide"},
        {"07 Lowtide", false, "07 Lowtide"},
        {"__-_ 03 - Lowtide", false, "Lowtide"},
        {"Lowtide  (2)", false, "Lowtide"},
        {"Low   tide", false, "Low tide"},
        {"2024", false, "2024"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Naming::cleanStem(QString::fromUtf8(r.stem), r.numbered), QString::fromUtf8(r.clean))
            << r.stem << (r.numbered ? " (numbered)" : "");
}

TEST(NamingNumberedFolders, TwoDifferentNumbersMakeAFolderNumbered) {
    // A has the two numbers 1 and 2, while B repeats 1. C is left out because its numbers end in a
    // dot, a form that cleanStem removes even without the numbered flag.
    const QStringList paths = {"A/01 x.wav", "A/02 y.wav", "B/01 x.wav", "B/01 y.wav", "C/1. x.wav", "C/2. y.wav"};
    EXPECT_EQ(Naming::numberedFolders(paths), QSet<QString>{"A"});
    // Files without a folder share the empty key. In "R/S" the 1 and 01 count once, and it is the
    // 3 that makes the second number.
    EXPECT_EQ(Naming::numberedFolders({"01 a.wav", "2 b.wav", "R/S/1 a.wav", "R/S/01 b.wav", "R/S/3 c.wav"}),
              (QSet<QString>{"", "R/S"}));
    EXPECT_TRUE(Naming::numberedFolders({}).isEmpty());
    // Numbers, not their spelling: 1 and 01 are one number; other scripts' digits count.
    EXPECT_EQ(Naming::numberedFolders({"T/1 a.wav", "T/01 b.wav", "U/١ a.wav", "U/٢ b.wav"}),
              QSet<QString>{"U"});
    // The doubled slash collapses, so two spellings of one folder give the same key.
    EXPECT_EQ(Naming::folderKey(QStringLiteral("A//B/01 x.wav")), QStringLiteral("A/B"));
}

TEST(NamingTrack, TitleArtistAndRelease) {
    struct Row {
        const char* path;
        const char* folder;
        std::optional<QString> titleTag, artistTag, albumTag;
        bool numbered;
        Naming::TrackNames names;
    };
    // The nearest usable folder in the path names the release, and the folder argument steps in
    // when there is none or only a Masters folder. Title and artist tags are joined as "Vanta Mode
    // - Lowtide" when the file name holds no artist. The tag still decides the artist in the
    // "Kestrel - Dawn" row, where only the title comes from the file name, and the album tag is
    // trimmed. "1 Dawn" keeps its digit even with numbered set, as no "Artist - Title" follows it.
    const QList<Row> rows = {
        {"Lowtide EP/03 Vanta Mode - Lowtide.wav", "Label", none, none, none, false,
         {"Vanta Mode - Lowtide", "Vanta Mode", "Lowtide EP"}},
        {"Masters/Lowtide.wav", "MRV045 Tides", none, none, none, false, {"Lowtide", "Unknown artist", "MRV045 Tides"}},
        {"Lowtide.wav", "Tides", some("Lowtide"), some("Vanta Mode"), none, false,
         {"Vanta Mode - Lowtide", "Vanta Mode", "Tides"}},
        {"Lowtide.wav", "Tides", some("Lowtide"), none, none, false, {"Lowtide", "Unknown artist", "Tides"}},
        // A file name that reads «Artist - Title» wins over the tags.
        {"Kestrel - Dawn.wav", "Tides", some("Other"), some("Vanta Mode"), some(" Album "), false,
         {"Kestrel - Dawn", "Vanta Mode", "Album"}},
        // Without an artist anywhere else, the release's artist part.
        {"012 Kestrel - Skies/1 Dawn.flac", "Label", none, none, none, true, {"1 Dawn", "Kestrel", "Kestrel - Skies"}},
        {"Skies/7 Kestrel - Dawn.flac", "Label", none, none, none, true, {"Kestrel - Dawn", "Kestrel", "Skies"}},
    };
    for (const Row& r : rows) {
        const auto got = Naming::track(QString::fromUtf8(r.path), QString::fromUtf8(r.folder), r.titleTag, r.artistTag,
                                       r.albumTag, r.numbered);
        EXPECT_EQ(got.title, r.names.title) << r.path;
        EXPECT_EQ(got.artist, r.names.artist) << r.path;
        EXPECT_EQ(got.release, r.names.release) << r.path;
    }
}

TEST(NamingReleaseFolder, WithAndWithoutRoot) {
    // Without a root, Masters folders are passed over and the nearest other folder is taken,
    // unless one further up reads as a release. "Tides 03.11.21" therefore wins over the nearer
    // "Lowtide".
    EXPECT_EQ(Naming::releaseFolder(QStringLiteral("/Vol/Label/045 Lowtide/Masters/a.wav")), some("045 Lowtide"));
    EXPECT_EQ(Naming::releaseFolder(QStringLiteral("/Vol/Label/Lowtide/Masters/a.wav")), some("Lowtide"));
    EXPECT_EQ(Naming::releaseFolder(QStringLiteral("/Masters/master/a.wav")), none);
    EXPECT_EQ(Naming::releaseFolder(QStringLiteral("a.wav")), none);
    EXPECT_EQ(Naming::releaseFolder(QStringLiteral("/Vol/Tides 03.11.21/Lowtide/a.wav")), some("Tides 03.11.21"));

    const auto root = some("/Vol/Label");
    // A file lying directly in the root takes the given name, or else the root's last component. A
    // trailing slash on the root makes no difference.
    EXPECT_EQ(Naming::releaseFolder(QStringLiteral("/Vol/Label/a.wav"), root, some("My Label")), some("My Label"));
    EXPECT_EQ(Naming::releaseFolder(QStringLiteral("/Vol/Label/a.wav"), root), some("Label"));
    EXPECT_EQ(Naming::releaseFolder(QStringLiteral("/Vol/Label/a.wav"), some("/Vol/Label/")), some("Label"));
    EXPECT_EQ(Naming::releaseFolder(QStringLiteral("/Vol/Label/Lowtide/Masters/a.wav"), root), some("Lowtide"));
    // A Masters folder directly below the root stands for the root itself, so the deeper "Lowtide"
    // is not used.
    EXPECT_EQ(Naming::releaseFolder(QStringLiteral("/Vol/Label/Masters/Lowtide/a.wav"), root, some("L")), some("L"));
    // Not under the root (a sibling whose name only begins like it).
    EXPECT_EQ(Naming::releaseFolder(QStringLiteral("/Vol/Label2/Lowtide/a.wav"), root), some("Lowtide"));
}

TEST(NamingSpellings, MostFrequentThenFewestCapitals) {
    // The key is the lowercased name. "Vanta Mode" occurs twice and the other spellings once each,
    // so count decides here, while the next case is a tie settled by capitals.
    const auto four = Naming::spellings({"Vanta Mode", "VANTA MODE", "vanta mode", "Vanta Mode"});
    EXPECT_EQ(four, (QHash<QString, QString>{{"vanta mode", "Vanta Mode"}}));
    const auto two = Naming::spellings({"VANTA MODE", "vanta mode"});
    EXPECT_EQ(two, (QHash<QString, QString>{{"vanta mode", "vanta mode"}}));
    // Lowercasing the dotted capital İ gives "i" plus a combining dot, so both spellings of that
    // name meet under one key. The spelling without a capital then wins.
    const auto mixed = Naming::spellings({"KESTREL", "Kestrel", "İz", "i\u0307z"});
    EXPECT_EQ(mixed.value(QStringLiteral("kestrel")), QStringLiteral("Kestrel"));
    EXPECT_EQ(mixed.value(QStringLiteral("i\u0307z")), QStringLiteral("i\u0307z"));
    EXPECT_TRUE(Naming::spellings({}).isEmpty());
}

TEST(NamingPatterns, MastersAndDash) {
    for (const char* name : {"Masters", "master", "MASTERS", "  Master "})
        EXPECT_TRUE(Naming::isMastersFolder(QString::fromUtf8(name))) << name;
    // The whole name has to match, so a longer word or an extra word in front is refused.
    for (const char* name : {"Mastered", "The Masters", "masterss"})
        EXPECT_FALSE(Naming::isMastersFolder(QString::fromUtf8(name))) << name;
    EXPECT_FALSE(Naming::dashSeparator().contains(QStringLiteral("Vanta-Mode")));
}
