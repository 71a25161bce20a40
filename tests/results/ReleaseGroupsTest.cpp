/*
 * Checks how tracks are gathered into releases and how each release is described and ordered. A
 * ReleaseState holds the release rows and, for each track, a decision naming the release it is
 * filed under; releaseGroups joins the two and returns the groups together with lookups by track
 * ID. Separate facts about the tracks supply the line that lists a release's songs. Sorting and
 * text can depend on the default locale, so tests that need a certain one hold a ReleaseLocale
 * while they run.
 */
#include "results/ReleaseGroups.h"

#include "catalog/IcuLocale.h"
#include "core/Text.h"
#include "releases/Facts.h"
#include "results/TrackRows.h"
#include "results/DisplayTexts.h"
#include "support/QtPrint.h"
#include "support/Utf8.h"

#include <QDateTime>
#include <QLocale>
#include <gtest/gtest.h>

#include <limits>

using namespace sonark;
using sonark::testing::facts;

namespace {

// The content key is derived from the ID, so two tracks with different IDs never share a decision.
TrackRow filedTrack(const char* id, const char* artist, const char* title = "Song") {
    TrackRow t = sonark::testing::trackRow(id, artist, title);
    t.contentKey = QStringLiteral("ck-") + t.id;
    return t;
}

ReleaseRow release(const char* id, const char* artist, const char* name = "Harbour Songs") {
    ReleaseRow r;
    r.id = u8(id);
    r.artist = u8(artist);
    r.name = u8(name);
    return r;
}

// Files a track under the key releaseGroups looks for: the content key or, when that is empty,
// "track:" and the ID. Filing the same track again replaces the release ID.
void file(ReleaseState& state, const TrackRow& t, const char* releaseID) {
    state.decisions[t.contentKey.isEmpty() ? QStringLiteral("track:") + t.id : t.contentKey].releaseID = u8(releaseID);
}

// Noon lies well away from both midnights, so the text made from the seconds shows the intended
// day in the local time zone.
double localNoon(int y, int m, int d) { return double(QDateTime(QDate(y, m, d), QTime(12, 0), Qt::LocalTime).toSecsSinceEpoch()); }

// Sets Qt's and ICU's default locales for a test's life.
struct ReleaseLocale {
    ReleaseLocale(const char* name) : icu(name) { QLocale::setDefault(QLocale(QString::fromLatin1(name))); }
    // Puts back the system locale, not the default that was set before, so one ReleaseLocale
    // should not be nested in another.
    ~ReleaseLocale() { QLocale::setDefault(QLocale::system()); }
    sonark::test::IcuLocale icu;
};

}  // namespace

TEST(ReleaseGroups, FilesTracksByTheDecisionOfTheirContentKey) {
    ReleaseState state;
    state.rows["r1"] = release("r1", "Ann Vale");
    TrackRow filed = filedTrack("t1", "Ann Vale");
    TrackRow noKey = filedTrack("t2", "Ann Vale");
    noKey.contentKey.clear();  // decided under "track:" and its id
    TrackRow missingRow = filedTrack("t3", "Ann Vale");
    TrackRow emptyRelease = filedTrack("t4", "Ann Vale");
    TrackRow undecided = filedTrack("t5", "Ann Vale");
    file(state, filed, "r1");
    file(state, noKey, "r1");
    // This track, the next one and the undecided t5 must all stay out of the result: one names a
    // release without a row, one an empty release ID, and one has no decision.
    file(state, missingRow, "gone");
    file(state, emptyRelease, "");

    const ReleaseGroups out = releaseGroups({filed, noKey, missingRow, emptyRelease, undecided}, state, {}, {});
    ASSERT_EQ(out.groups.size(), 1);
    EXPECT_EQ(out.groups[0].trackIDs, (QStringList{"t1", "t2"}));
    EXPECT_EQ(out.releaseOfTrack, (QHash<QString, QString>{{"t1", "r1"}, {"t2", "r1"}}));
    EXPECT_EQ(out.releaseName, (QHash<QString, QString>{{"t1", "Harbour Songs"}, {"t2", "Harbour Songs"}}));
    EXPECT_EQ(out.creditOfTrack, (QHash<QString, QString>{{"t1", "Ann Vale"}, {"t2", "Ann Vale"}}));
    EXPECT_EQ(out.groups[0].songsLine, QString());  // no facts: typed by hand
    EXPECT_EQ(out.groups[0].toReview, 0);
    EXPECT_EQ(out.groups[0].videos, 0);
}

TEST(ReleaseGroups, ArtistOfARelease) {
    struct Case {
        const char* releaseArtist;
        const char* firstArtist;
        const char* secondArtist;
        const char* shown;
        // True when the release's own artist is passed on to its tracks in creditOfTrack. Names
        // that stand for various artists, and an artist worked out from the tracks, are shown on
        // the group but credit nobody.
        bool credited;
    };
    const Case cases[] = {
        {"Various Artists", "Ann Vale", "Ann Vale", "Various artists", false},
        {"V/A", "Ann Vale", "Ann Vale", "Various artists", false},
        {"va", "Ann Vale", "Ann Vale", "Various artists", false},
        {"Various  and  Friends", "Ann Vale", "Silver Lake", "Various  and  Friends", true},
        {"Silver Lake", "Ann Vale", "Ann Vale", "Silver Lake", true},
        {"", "Ann Vale", "ANN VALE", "Ann Vale", false},
        {"", "Ann Vale", "Silver Lake", "Various artists", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.releaseArtist);
        ReleaseState state;
        state.rows["r"] = release("r", c.releaseArtist);
        const TrackRow a = filedTrack("a", c.firstArtist), b = filedTrack("b", c.secondArtist);
        file(state, a, "r");
        file(state, b, "r");
        const ReleaseGroups out = releaseGroups({a, b}, state, {}, {});
        ASSERT_EQ(out.groups.size(), 1);
        EXPECT_EQ(out.groups[0].artist, u8(c.shown));
        EXPECT_EQ(out.creditOfTrack.size(), c.credited ? 2 : 0);
        if (c.credited) {
            EXPECT_EQ(out.creditOfTrack.value("b"), u8(c.releaseArtist));
        }
    }
}

TEST(ReleaseGroups, ListOrderByNumberThenDateThenName) {
    const ReleaseLocale english("en_US");
    const auto group = [](const char* name, std::optional<QString> catNo, std::optional<double> date) {
        ReleaseGroup g;
        g.id = g.name = u8(name);
        g.catNo = catNo;
        g.date = date;
        return g;
    };
    // Higher numbers come first, and the two 3s are ordered by name without regard to case.
    // "CAT012" is not a whole number, so it ranks with the group that has none, and those two go
    // by date, newest first. "-5" does count as a number and sorts below them, although its date
    // is the newest of all.
    QList<ReleaseGroup> groups = {
        group("minus five", "-5", localNoon(2025, 1, 1)), group("none old", std::nullopt, localNoon(2020, 1, 1)),
        group("seven", "7", std::nullopt),             group("lettered new", "CAT012", localNoon(2024, 1, 1)),
        group("Beta", "3", std::nullopt),               group("twelve", "12", std::nullopt),
        group("alpha", "3", std::nullopt),
    };
    std::stable_sort(groups.begin(), groups.end(), releaseGroupOrder);
    QStringList names;
    for (const ReleaseGroup& g : groups) names.append(g.name);
    EXPECT_EQ(names, (QStringList{"twelve", "seven", "alpha", "Beta", "lettered new", "none old", "minus five"}));
}

TEST(ReleaseGroups, CatalogNumbersReadAsCheckedWholeNumbers) {
    struct Case {
        const char* text;
        std::optional<qint64> value;
    };
    // An optional sign and ASCII digits must fill the whole text. The ends of the 64-bit range are
    // accepted, and one step beyond either gives no value instead of wrapping round.
    const Case cases[] = {
        {"12", 12},
        {"+7", 7},
        {"-5", -5},
        {"007", 7},
        {"CAT012", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {" 12", std::nullopt},
        {"12.0", std::nullopt},
        {"\xd9\xa1\xd9\xa2", std::nullopt},  // Arabic-Indic digits
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"-9223372036854775809", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(text::parseDecimal(u8(c.text)), c.value) << c.text;
}

TEST(ReleaseGroups, SongsLineLabelsVersionsAndAlsoFiledTitles) {
    const ReleaseLocale english("en_US");
    ReleaseFacts extended = facts("x").by("Silver Lake", "Night Drive (Extended Mix)");
    extended.version = "Extended Mix";
    ReleaseFacts original = facts("o").by("Silver Lake", "Night Drive");
    original.version = "Original Mix";
    // The shared song key is what joins the two facts into one entry with both versions in
    // brackets. The original is named first although it is passed second.
    original.songKey = extended.songKey;
    EXPECT_EQ(releaseSongsLine({extended, original}, {}, {}), QStringLiteral("Night Drive (Original Mix, Extended Mix)"));

    const ReleaseFacts harbour = facts("h").by("Ann Vale", "Harbour Lights");
    const ReleaseFacts copy = facts("h2").by("Ann Vale", "Harbour Lights (Radio Edit)");
    const ReleaseFacts reprise = facts("h3").by("Ann Vale", "Harbour Lights Reprise");
    QHash<QString, TrackRow> tracks;
    tracks.insert("h2", filedTrack("h2", "Ann Vale", "Harbour Lights (Radio Edit)"));
    tracks.insert("h3", filedTrack("h3", "Ann Vale", "Harbour Lights Reprise"));
    // Maps a track ID to the IDs also filed as that song. "unknown" has no track row, so it adds
    // no title, and "h2" appears without its "(Radio Edit)".
    const TrackAliases aliases = {{"h", {"h2", "h3", "unknown"}}};
    EXPECT_EQ(releaseSongsLine({harbour, copy, reprise}, aliases, tracks),
              QStringLiteral("Harbour Lights (also filed as Harbour Lights and Harbour Lights Reprise)"));
    EXPECT_EQ(releaseSongsLine({}, aliases, tracks), QString());
}

TEST(ReleaseGroups, SongsLineInTrackOrder) {
    const ReleaseLocale english("en_US");
    ReleaseFacts two = facts("2").by("A", "Two");
    two.number = 2;
    ReleaseFacts one = facts("1").by("A", "One");
    one.number = 1;
    ReleaseFacts tagged = facts("3").by("A", "Three");
    tagged.tags.trackNo = 3;
    const ReleaseFacts ten = facts("10").by("A", "Track 10");
    const ReleaseFacts track2 = facts("t2").by("A", "Track 2");
    // Numbered songs come first, whether the number is the fact's own or comes from its tags. The
    // rest follow by title with digits compared as numbers, which puts Track 2 ahead of Track 10.
    EXPECT_EQ(releaseSongsLine({ten, tagged, track2, two, one}, {}, {}),
              QStringLiteral("One · Two · Three · Track 2 · Track 10"));
}

TEST(ReleaseGroups, GroupsCarryTheirSongsLineAndRowFields) {
    const ReleaseLocale english("en_US");
    ReleaseState state;
    ReleaseRow row = release("r", "Ann Vale", "Harbour Songs");
    row.catNo = "CAT-012";
    row.how = ReleaseHow::folder;
    row.folder = "src|Harbour";
    row.date = localNoon(2024, 3, 5);
    state.rows["r"] = row;
    const TrackRow a = filedTrack("a", "Ann Vale", "Harbour Lights"), b = filedTrack("b", "Ann Vale", "Kite"),
                   typed = filedTrack("c", "Ann Vale", "Typed");
    // All three tracks are filed, but "c" gets no facts below, so it belongs to the group without
    // appearing in the songs line. The facts are passed with "b" first to show that the line does
    // not follow their order.
    for (const TrackRow& t : {a, b, typed}) file(state, t, "r");
    const ReleaseGroups out = releaseGroups({a, b, typed}, state,
                                            {facts("b").by("Ann Vale", "Kite"), facts("a").by("Ann Vale", "Harbour Lights")}, {});
    ASSERT_EQ(out.groups.size(), 1);
    const ReleaseGroup& g = out.groups[0];
    EXPECT_EQ(g.songsLine, QStringLiteral("Harbour Lights · Kite"));
    EXPECT_EQ(g.catNo, QStringLiteral("CAT-012"));
    EXPECT_EQ(g.how, ReleaseHow::folder);
    EXPECT_EQ(g.folderKey, QStringLiteral("src|Harbour"));
    EXPECT_EQ(g.title(), QStringLiteral("CAT-012 Harbour Songs"));
    EXPECT_EQ(g.detailLine(), QStringLiteral("CAT-012 · Released 5 Mar 2024"));

    ReleaseGroup changed = g;
    EXPECT_EQ(qHash(changed), qHash(g));
    // videos alone must affect both equality and the hash; a field left out of either would let a
    // changed group pass for the old one.
    changed.videos = 1;
    EXPECT_NE(changed, g);
    EXPECT_NE(qHash(changed), qHash(g));
}

TEST(ReleaseGroups, TitleAndDetailLineWithoutNumberOrDate) {
    ReleaseGroup g;
    g.name = "Harbour Songs";
    EXPECT_EQ(g.title(), QStringLiteral("Harbour Songs"));
    // "Release" stands in only when there is neither a number nor a date; as soon as a date is
    // set, the line starts with "Released".
    EXPECT_EQ(g.detailLine(), QStringLiteral("Release"));
    g.date = localNoon(2024, 3, 5);
    EXPECT_EQ(g.detailLine(), QStringLiteral("Released 5 Mar 2024"));
}

TEST(ReleaseGroups, ReleaseDateTextIsTheSameInEveryLanguage) {
    const double date = localNoon(2024, 3, 5);
    // Both default locales are switched on each round, so a month name or day order taken from
    // either would change the text.
    for (const char* name : {"en_US", "de_DE", "fr_FR", "ja_JP"}) {
        const ReleaseLocale locale(name);
        EXPECT_EQ(releaseDateText(date), QStringLiteral("5 Mar 2024")) << name;
    }
}
