/*
 * Checks the logic behind the tracks screen without any widgets: building and sorting the table's
 * rows, the header, plan and cell texts, the row menu and the rename sheet. Small builder
 * functions supply tracks, releases and suggestions with usable defaults, so a test spells out
 * only what it is about. Two world structs hold the inputs for rows and for menus and compute the
 * result again on each call, so a test can change a field and build once more. The fixture fixes
 * the locale that the expected number texts rely on.
 */
#include "screens/tracks/logic/CatalogRows.h"
#include "screens/tracks/logic/RenameFields.h"
#include "screens/tracks/logic/TrackMenu.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <functional>

namespace sonark::tracks {
namespace trackslogic_test {

// The calls below pass no locale but expect texts such as "1,200", so the default one is set
// before each test. Without it the results would depend on the machine's own locale.
class TracksLogicTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// The id also names the file, so track "c" has the master /masters/c.wav and the file name c.wav,
// which the menu tests expect. The default 200 seconds is the "3:20" of the cell texts.
TrackRow track(const QString& id, const QString& artist = QStringLiteral("Ana"), const QString& title = QStringLiteral("Song"),
               double duration = 200) {
    TrackRow row;
    row.id = id;
    row.artist = artist;
    row.title = title;
    row.duration = duration;
    row.sourcePath = QStringLiteral("/masters/") + id + QStringLiteral(".wav");
    row.fileName = id + QStringLiteral(".wav");
    return row;
}

ReleaseGroup release(const QString& id, const QString& name) {
    ReleaseGroup group;
    group.id = id;
    group.name = name;
    return group;
}

// The order of the reasons matters: a row's explanation joins them in this order with a middle dot
// between them.
ReleaseSuggestion suggestion(const QString& id, const QString& name, QStringList reasons = {}) {
    ReleaseSuggestion s;
    s.id = id;
    s.name = name;
    s.reasons = std::move(reasons);
    return s;
}

// The four facts behind the rows, kept together so a case changes one of them.
struct CatalogWorld {
    QList<TrackRow> tracks;
    QList<ReleaseGroup> releases;
    ReleasePlan plan;
    QHash<QString, QString> releaseOfTrack;
    std::map<QString, QList<float>> waveforms;

    // Nothing is cached, so changes to the fields show up in the next call. The inner braces fill
    // the input by position and have to keep this order.
    std::vector<CatalogRow> rows(bool unfiledOnly = false) const {
        return CatalogRows::build({tracks, releases, plan, releaseOfTrack, waveforms}, unfiledOnly);
    }
};

// Keeps the order of the rows, so comparing the result checks both which rows are there and how
// they are sorted.
QStringList idsOf(const std::vector<CatalogRow>& rows) {
    QStringList ids;
    for (const CatalogRow& row : rows) ids << row.id();
    return ids;
}

TEST_F(TracksLogicTest, FilingRuleTakesAReleaseThenASuggestionThenTheReason) {
    CatalogWorld world;
    world.tracks = {track("held"), track("gone-release"), track("suggested"), track("gone-suggestion"), track("why"), track("plain")};
    world.releases = {release("r1", "Night Drive EP")};
    // "r9" matches no release in the world, so this entry alone can't file its track.
    world.releaseOfTrack = {{"held", "r1"}, {"gone-release", "r9"}};
    world.plan.suggestions = {suggestion("s1", "Harbour", {"Same folder", "Same artist"})};
    // "gone-release" is listed here too, so that its dead release id has a suggestion to fall back
    // on. "gone-suggestion" points at the unknown "s9" and has no reason of its own, so it ends at
    // the general "No release.".
    world.plan.suggestionOf = {{"suggested", "s1"}, {"gone-suggestion", "s9"}, {"gone-release", "s1"}};
    world.plan.unfiledWhy = {{"why", "Its folder holds one track."}};

    struct Case {
        const char* id;
        CatalogRow::Filed filed;
        const char* release;
        const char* why;
    };
    const Case cases[] = {
        {"held", CatalogRow::Filed::accepted, "Night Drive EP", ""},
        // a release id that names no release falls through to the suggestion
        {"gone-release", CatalogRow::Filed::suggested, "Harbour", "Same folder \u00B7 Same artist"},
        {"suggested", CatalogRow::Filed::suggested, "Harbour", "Same folder \u00B7 Same artist"},
        {"gone-suggestion", CatalogRow::Filed::unfiled, "", "No release."},
        {"why", CatalogRow::Filed::unfiled, "", "Its folder holds one track."},
        {"plain", CatalogRow::Filed::unfiled, "", "No release."},
    };
    const std::vector<CatalogRow> rows = world.rows();
    // This has to stop the test on a mismatch, because the loop uses the row index to read the
    // fixed array of cases.
    ASSERT_EQ(rows.size(), std::size(cases));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].id);
        EXPECT_EQ(rows[i].id(), QString::fromUtf8(cases[i].id));  // catalog order
        EXPECT_EQ(rows[i].filed, cases[i].filed);
        EXPECT_EQ(rows[i].release, QString::fromUtf8(cases[i].release));
        EXPECT_EQ(rows[i].why, QString::fromUtf8(cases[i].why));
    }
    // "Unfiled only" hides the accepted rows and nothing else.
    EXPECT_EQ(idsOf(world.rows(true)),
              QStringList({"gone-release", "suggested", "gone-suggestion", "why", "plain"}));
}

TEST_F(TracksLogicTest, RowsCarryTheirBarsAndShownTitle) {
    CatalogWorld world;
    // Three things get tidied in this title: the artist repeated in front with a dash, the runs of
    // spaces, and the spaces just inside the brackets.
    world.tracks = {track("a", "Ana", "Ana -  Night   Drive ( Dub )"), track("b")};
    QList<float> levels;
    // The levels rise steadily, so the highest, 63/64, comes last. A last bar that averaged
    // several levels would come out lower and fail the check below.
    for (int i = 0; i < 64; ++i) levels << float(i) / 64.0f;
    world.waveforms = {{"a", levels}};
    const std::vector<CatalogRow> rows = world.rows();
    EXPECT_EQ(rows[0].bars.size(), CatalogRows::barCount);
    EXPECT_FLOAT_EQ(rows[0].bars.last(), 63.0f / 64.0f);  // a peak survives the cut
    EXPECT_TRUE(rows[1].bars.isEmpty());                 // a missing waveform: empty bars
    EXPECT_EQ(rows[0].shownTitle, QStringLiteral("Night Drive (Dub)"));
}

// Case counts when comparing: "E" sorts before "a", and "Zed" before "zed". In the first case
// track 3 therefore precedes track 4, although both are on the same release and the title "b"
// comes after "a"; the artist has already decided.
TEST_F(TracksLogicTest, SortPutsTheClickedKeyFirstAndKeepsComposedAndDecomposedTogether) {
    const QString composed = QStringLiteral("\u00E9cho");    // é as one code point
    const QString decomposed = QStringLiteral("e\u0301cho"); // e + combining acute
    CatalogWorld world;
    world.tracks = {track("1", "Zed", composed, 300), track("2", "Ana", "f", 100), track("3", "Zed", "b", 200),
                    track("4", "zed", "a", 50), track("5", "Zed", decomposed, 10), track("6", "Ana", "E", 400)};
    world.releases = {release("r", "B-Sides")};
    world.releaseOfTrack = {{"3", "r"}, {"4", "r"}};

    struct Case {
        const char* what;
        QList<SortOrder> order;
        QStringList ids;
    };
    const Case cases[] = {
        // unfiled rows have an empty release and come first; é sorts after every ASCII letter,
        // and its two forms stay side by side in catalog order (stable)
        {"artist, release, title", defaultOrder(), {"6", "2", "1", "5", "3", "4"}},
        {"title", {{SortKey::title, true}}, {"6", "4", "3", "2", "1", "5"}},
        {"title descending", {{SortKey::title, false}}, {"1", "5", "2", "3", "4", "6"}},
        {"release then length", {{SortKey::release, true}, {SortKey::length, true}}, {"5", "2", "1", "6", "4", "3"}},
        {"length", {{SortKey::length, true}}, {"5", "4", "2", "3", "1", "6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sorting works in place and leaves ties as it found them, so each case starts from
        // freshly built rows. Reusing the previous case's order would change where equal rows
        // land.
        std::vector<CatalogRow> rows = world.rows();
        CatalogRows::sort(rows, c.order);
        EXPECT_EQ(idsOf(rows), c.ids);
    }
    // The clicked key moves from third place to the front with the new direction and isn't listed
    // twice. The other keys keep their order and directions behind it, so they still break ties.
    EXPECT_EQ(CatalogRows::clicked(defaultOrder(), SortKey::title, false),
              QList<SortOrder>({{SortKey::title, false}, {SortKey::artist, true}, {SortKey::release, true}}));
}

// The summary joins up to three parts in a fixed order: split folder, suggestions, unfiled tracks.
// Banner and review each ignore one of them: the banner needs a suggestion or an unfiled track,
// the review a suggestion or a split. So unfiled tracks alone show a banner with nothing to
// review, and a split alone does the opposite.
TEST_F(TracksLogicTest, PlanSummaryBannerAndReview) {
    // The name goes into the summary text, while the key is what the review folder returns.
    FolderSplit split;
    split.folderKey = QStringLiteral("/masters/mixed");
    split.name = QStringLiteral("Mixed");
    struct Case {
        const char* what;
        int suggestions;
        int unfiled;
        bool withSplit;
        const char* summary;
        bool banner;
        bool review;
    };
    const Case cases[] = {
        {"three and one", 3, 1, false, "3 suggested releases \u00B7 1 track unfiled", true, true},
        {"one suggestion", 1, 0, false, "1 suggested release", true, true},
        {"only unfiled", 0, 1200, false, "1,200 tracks unfiled", true, false},
        {"only a split: no banner", 0, 0, true, "Mixed isn't one release", false, true},
        {"all three", 2, 2, true, "Mixed isn't one release \u00B7 2 suggested releases \u00B7 2 tracks unfiled", true, true},
        {"nothing", 0, 0, false, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReleasePlan plan;
        for (int i = 0; i < c.suggestions; ++i) plan.suggestions << suggestion(QString::number(i), "S");
        for (int i = 0; i < c.unfiled; ++i) plan.unfiled << QString::number(i);
        if (c.withSplit) plan.splits << split;
        EXPECT_EQ(planSummary(plan), QString::fromUtf8(c.summary));
        EXPECT_EQ(bannerShown(plan), c.banner);
        EXPECT_EQ(reviewEnabled(plan), c.review);
        // Suggestions alone enable the review but give no folder to review; only a split supplies
        // one.
        EXPECT_EQ(reviewFolder(plan), c.withSplit ? std::optional<QString>(split.folderKey) : std::nullopt);
    }
}

TEST_F(TracksLogicTest, HeaderFigures) {
    // The switched-off track still belongs to the total, so the header says 4 tracks with 1 of
    // them switched off, not 3. Its artist "ana" differs from "Ana" only in case.
    TrackRow off = track("c", "ana");
    off.excluded = true;
    const QList<TrackRow> tracks = {track("a", "Ana"), track("b", ""), off, track("d", "Bo")};
    const HeaderFigures figures = headerFigures(tracks, 2, std::nullopt);
    EXPECT_EQ(figures.count, QStringLiteral("4 tracks"));
    EXPECT_EQ(figures.artists, QStringLiteral("3"));  // "Ana" and "ana" are one; "" counts
    EXPECT_EQ(figures.releases, QStringLiteral("2"));
    EXPECT_EQ(figures.switchedOff, QStringLiteral("1"));
    EXPECT_FALSE(figures.import);

    EXPECT_EQ(headerFigures({track("a")}, 0, std::nullopt).count, QStringLiteral("1 tracks"));  // one word whatever the count
    // A progress with nothing in it is not the same as no progress: the first means an import is
    // under way, the second that there is none. That is why the empty state is hidden for one and
    // shown for the other, though both have no tracks.
    CatalogImporter::Progress empty;
    const HeaderFigures importing = headerFigures({}, 0, empty);
    ASSERT_TRUE(importing.import);
    EXPECT_EQ(importing.import->line, QStringLiteral("Adding 0 of 0"));
    // The text and the bar part ways here: the line still says "0 of 0", while the bar's total is
    // raised to 1.
    EXPECT_EQ(importing.import->total, 1);  // an import of total 0 still draws its bar
    EXPECT_FALSE(showsEmptyState({}, empty));
    EXPECT_TRUE(showsEmptyState({}, std::nullopt));
    // The first two numbers are those done and the total, and only they reach the line; the file
    // name doesn't appear in it.
    CatalogImporter::Progress big{1234, 5000, 0, 0, QStringLiteral("a.wav")};
    EXPECT_EQ(headerFigures({}, 0, big).import->line, QStringLiteral("Adding 1,234 of 5,000"));
}

TEST_F(TracksLogicTest, CellTexts) {
    TrackRow typed = track("t");
    typed.isTyped = true;
    TrackRow offLong = track("o");
    offLong.excluded = true;
    // This flag produces the "over 10 min" text, not the duration: the track is only 200 seconds
    // long and still shows it.
    offLong.setSuggested = true;
    // Both switched-off rows have 8 copies, which shows that being off hides the count: their cell
    // holds a dash instead of "8 speed + key".
    offLong.variantCount = 8;
    TrackRow offShort = offLong;
    offShort.setSuggested = false;
    // 65 seconds come out as "1:05", so the seconds are padded to two digits.
    TrackRow copies = track("c", "Ana", "Song", 65);
    copies.variantCount = 8;
    TrackRow none = track("n");
    struct Case {
        const char* what;
        TrackRow row;
        const char* length;
        const char* copies;
        const char* status;
        cell::StatusTone tone;
    };
    const Case cases[] = {
        {"typed", typed, "\u2013", "\u2013", "Typed \u00B7 no file", cell::StatusTone::muted},
        {"off over 10 min", offLong, "3:20", "\u2013", "Off \u00B7 over 10 min", cell::StatusTone::attention},
        {"off", offShort, "3:20", "\u2013", "Off", cell::StatusTone::attention},
        {"with copies", copies, "1:05", "8 speed + key", "On", cell::StatusTone::good},
        {"no copies", none, "3:20", "none", "On", cell::StatusTone::good},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cell::length(c.row), QString::fromUtf8(c.length));
        EXPECT_EQ(cell::copies(c.row), QString::fromUtf8(c.copies));
        EXPECT_EQ(cell::status(c.row).text, QString::fromUtf8(c.status));
        EXPECT_EQ(cell::status(c.row).tone, c.tone);
    }
    const std::map<QString, qint64> found = {{"a", 1200}, {"z", 0}};
    // A count of 0 and an id without an entry give the same empty result, so the caller can't tell
    // them apart.
    EXPECT_EQ(cell::found(found, "a"), QStringLiteral("1,200"));
    EXPECT_FALSE(cell::found(found, "z"));  // a count of 0 shows "–"
    EXPECT_FALSE(cell::found(found, "b"));

    // One row is reused with its old values left in, so the filing state alone has to decide what
    // shows. Accepted drops the reason "Same folder" that is still set, and unfiled shows a dash
    // although the release is still "X".
    CatalogRow row;
    row.release = QStringLiteral("X");
    row.why = QStringLiteral("Same folder");
    row.filed = CatalogRow::Filed::suggested;
    EXPECT_EQ(cell::release(row), (cell::Release{"Suggested: X", "Same folder"}));
    row.filed = CatalogRow::Filed::accepted;
    EXPECT_EQ(cell::release(row), (cell::Release{"X", ""}));
    row.filed = CatalogRow::Filed::unfiled;
    row.why = CatalogRows::noRelease;
    EXPECT_EQ(cell::release(row), (cell::Release{"\u2014", "No release."}));
}

// The menu's world: a catalog, its releases and its aliases.
struct MenuWorld {
    QList<TrackRow> tracks;
    QList<ReleaseGroup> releases;
    std::map<QString, QString> aliases;
    QList<TrackMenuItem> build(const QSet<QString>& ids) const { return TrackMenu::build(ids, {tracks, releases, aliases}); }
};

// The pointer leads into the list passed in, so it is valid only as long as that list. Calls on a
// freshly built menu therefore use it within the same statement. Submenus aren't searched, and the
// first match wins.
const TrackMenuItem* itemTitled(const QList<TrackMenuItem>& items, const QString& title) {
    for (const TrackMenuItem& item : items)
        if (item.title == title) return &item;
    return nullptr;
}

// Dividers become "--", so their positions are compared along with the titles. Entries of submenus
// are left out and need a call of their own.
QStringList titles(const QList<TrackMenuItem>& items) {
    QStringList out;
    for (const TrackMenuItem& item : items) out << (item.divider() ? QStringLiteral("--") : item.title);
    return out;
}

TEST_F(TracksLogicTest, TrackMenuItemsFollowWhatIsChosen) {
    MenuWorld world;
    TrackRow typed = track("typed", "Ana", "Ana - Night Drive (Radio Edit)");
    typed.isTyped = true;
    TrackRow typed2 = track("typed2", "Bo", "Other");
    typed2.isTyped = true;
    // Seen from "a", the tracks "b" and "typed" share its artist when case is ignored, while "c"
    // and "typed2" are by someone else. This decides who appears under "Same Recording as…".
    world.tracks = {track("a"), track("b", "ANA", "  Second   Song "), typed, track("c", "Bo"), typed2};
    world.releases = {release("r1", "Drum & Bass"), release("r2", "Night")};

    EXPECT_TRUE(world.build({}).isEmpty());  // empty space: no items

    const QList<TrackMenuItem> one = world.build({"a"});
    EXPECT_EQ(titles(one), QStringList({"Switch On", "Switch Off", "--", "Set Artist and Release\u2026",
                                        "Merge into Release\u2026", "Split into Own Release", "Same Recording as\u2026",
                                        "Not a Release", "Send to iPhone\u2026", "Show Master in the File Manager", "--",
                                        "Remove from Catalog\u2026"}));
    const TrackMenuItem* merge = itemTitled(one, TrackMenu::mergeTitle);
    ASSERT_TRUE(merge);
    EXPECT_TRUE(merge->enabled);
    ASSERT_EQ(merge->items.size(), 2);
    EXPECT_EQ(merge->items[0].title, QStringLiteral("Drum & Bass"));  // plain: the widget doubles the "&"
    EXPECT_EQ(merge->items[0].target, QStringLiteral("r1"));
    // same artist, case ignored; the label's spaces tidied; the typed one too
    const TrackMenuItem* same = itemTitled(one, TrackMenu::sameRecordingTitle);
    ASSERT_TRUE(same);
    // These labels only have their spaces tidied, so the artist in front and "(Radio Edit)" stay.
    // The entry for using a file, checked further down, shortens the same title to "Night Drive".
    EXPECT_EQ(titles(same->items), QStringList({"Second Song", "Ana - Night Drive (Radio Edit)"}));
    EXPECT_EQ(same->items[0].target, QStringLiteral("b"));
    EXPECT_EQ(itemTitled(one, QStringLiteral("Send to iPhone\u2026"))->help, QStringLiteral("Sonark on the phone listens for them"));

    struct Case {
        const char* what;
        QSet<QString> ids;
        bool sameRecording;
        const char* use;  // "" for none
    };
    // "Same Recording as…" needs exactly one chosen track that is in the catalog. Using a file
    // needs exactly two, one typed and one ordinary; a third track or a second typed one removes
    // the entry.
    const Case cases[] = {
        {"several rows", {"a", "c"}, false, ""},
        {"typed and ordinary", {"typed", "c"}, false, "Use c.wav for Night Drive"},
        {"two typed", {"typed", "typed2"}, false, ""},
        {"three with one typed", {"typed", "a", "c"}, false, ""},
        {"one typed alone", {"typed"}, true, ""},
        {"an id not in the catalog", {"gone"}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<TrackMenuItem> items = world.build(c.ids);
        EXPECT_EQ(itemTitled(items, TrackMenu::sameRecordingTitle) != nullptr, c.sameRecording);
        bool hasUse = false;
        // The entry's title contains names that vary, so it is recognised by its call. The
        // ordinary track that has the file is in the ids, and the typed track that receives it is
        // the target.
        for (const TrackMenuItem& item : items)
            if (item.call == TrackMenuItem::Call::useFile) {
                hasUse = true;
                EXPECT_EQ(item.title, QString::fromUtf8(c.use));
                EXPECT_EQ(item.ids, QStringList({"c"}));
                EXPECT_EQ(item.target, QStringLiteral("typed"));
            }
        // An empty expected text means the entry must be absent, so its first character is tested.
        EXPECT_EQ(hasUse, *c.use != 0);
    }

    world.releases.clear();
    // Without releases there is nothing to merge into, but the entry stays in the menu and is only
    // disabled.
    EXPECT_FALSE(itemTitled(world.build({"a"}), TrackMenu::mergeTitle)->enabled);
}

TEST_F(TracksLogicTest, TrackMenuCallsTakeTheirIdsInCatalogOrder) {
    MenuWorld world;
    TrackRow typed = track("t");
    typed.isTyped = true;
    // The catalog isn't in alphabetical order, so the two orders can be told apart. Of the chosen
    // ids, catalog order gives z, t, a, while sorting them gives a, gone, t, z. The unknown "gone"
    // survives only in the second.
    world.tracks = {track("z"), typed, track("m"), track("a")};
    world.aliases = {{"z", "m"}};
    const QList<TrackMenuItem> items = world.build({"a", "z", "t", "gone"});
    // switching and removing work on the ids as given, the rest on the catalog's in its order
    EXPECT_EQ(itemTitled(items, "Switch On")->ids, QStringList({"a", "gone", "t", "z"}));
    EXPECT_EQ(itemTitled(items, "Split into Own Release")->ids, QStringList({"z", "t", "a"}));
    EXPECT_EQ(itemTitled(items, "Not a Release")->ids, QStringList({"z", "t", "a"}));
    const TrackMenuItem* reveal = itemTitled(items, TrackMenu::revealTitle);
    EXPECT_EQ(reveal->paths, QStringList({"/masters/z.wav", "/masters/a.wav"}));  // typed tracks have no master

    // an alias gets a divider and its way back; a lone track without one, an empty submenu
    const QList<TrackMenuItem> lone = world.build({"z"});
    const TrackMenuItem* same = itemTitled(lone, TrackMenu::sameRecordingTitle);
    // The other three tracks have the same artist and title, so their labels are identical and
    // only the target tells them apart: the second entry is "m", third in the catalog.
    EXPECT_EQ(titles(same->items), QStringList({"Song", "Song", "Song", "--", "Not the Same Recording"}));
    EXPECT_EQ(same->items[1].target, QStringLiteral("m"));
    // The way back names no other track, so its target is empty, unlike the entries above the
    // divider.
    EXPECT_TRUE(same->items.last().target.isEmpty());
    world.tracks = {track("solo", "Solo")};
    // The entry itself is still there when no other track shares the artist; only its submenu is
    // empty. The same holds below for showing masters: the entry remains, with no paths.
    EXPECT_TRUE(itemTitled(world.build({"solo"}), TrackMenu::sameRecordingTitle)->items.isEmpty());
    TrackRow onlyTyped = typed;
    world.tracks = {onlyTyped};
    EXPECT_TRUE(itemTitled(world.build({"t"}), TrackMenu::revealTitle)->paths.isEmpty());
}

// A field is prefilled only when the chosen tracks agree on it, and otherwise left empty. "a" and
// "d" share the artist, but the release of "d" can't be found, so only "Ana" is filled in. Ids
// outside the catalog don't count as disagreement.
TEST_F(TracksLogicTest, RenameSheetPrefillAndArguments) {
    const QList<TrackRow> tracks = {track("a", "Ana"), track("b", "Ana"), track("c", "Bo"), track("d", "Ana")};
    const QHash<QString, QString> releaseOfTrack = {{"a", "r1"}, {"b", "r1"}, {"c", "r2"}, {"d", "gone"}};
    const std::function<std::optional<ReleaseGroup>(const QString&)> lookUp = [](const QString& id) -> std::optional<ReleaseGroup> {
        if (id == "r1") return release("r1", "Night Drive");
        if (id == "r2") return release("r2", "Harbour");
        return std::nullopt;
    };
    struct Case {
        const char* what;
        QSet<QString> ids;
        const char* artist;
        const char* release;
    };
    const Case cases[] = {
        {"one artist, one release", {"a", "b"}, "Ana", "Night Drive"},
        {"two artists, two releases", {"a", "c"}, "", ""},
        {"one artist, on a release and on a gone one", {"a", "d"}, "Ana", ""},
        {"an id not in the catalog is passed over", {"c", "zzz"}, "Bo", "Harbour"},
        {"nothing chosen", {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RenameSheet::prefill(c.ids, tracks, releaseOfTrack, lookUp),
                  (RenameSheet::Fields{QString::fromUtf8(c.artist), QString::fromUtf8(c.release)}));
    }

    struct ArgCase {
        const char* artist;
        const char* release;
        std::optional<QString> wantArtist;
        std::optional<QString> wantRelease;
    };
    // No value means leave it as it is, so the empty field of a mixed selection doesn't overwrite
    // anything. Other texts are trimmed at both ends but keep their case.
    const ArgCase args[] = {
        {"", "", std::nullopt, std::nullopt},
        {"   ", "\t", std::nullopt, std::nullopt},  // blanks change nothing
        {"  Ana ", "", QStringLiteral("Ana"), std::nullopt},
        {"", " night drive ", std::nullopt, QStringLiteral("night drive")},
    };
    for (const ArgCase& a : args) {
        SCOPED_TRACE(a.artist);
        EXPECT_EQ(RenameSheet::arguments({QString::fromUtf8(a.artist), QString::fromUtf8(a.release)}),
                  (RenameSheet::Arguments{a.wantArtist, a.wantRelease}));
    }
    // Here 1 takes the singular and 0 the plural, unlike the header, which says "1 tracks".
    EXPECT_EQ(RenameSheet::forLine(1), QStringLiteral("For 1 track. Leave a field empty to keep it as it is."));
    EXPECT_EQ(RenameSheet::forLine(1200), QStringLiteral("For 1,200 tracks. Leave a field empty to keep it as it is."));
    EXPECT_EQ(RenameSheet::forLine(0), QStringLiteral("For 0 tracks. Leave a field empty to keep it as it is."));
}

}  // namespace trackslogic_test
}  // namespace sonark::tracks
