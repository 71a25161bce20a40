/*
 * Checks the wording the releases screens show: rows, the suggested card, the suggestions sheet,
 * its cards, folder splits and unfiled tracks. Small builders fill plain structs, a static
 * function such as of() turns them into a text model, and the tests compare its strings, flags and
 * order with literals. Many tests walk a table of cases whose label is printed when a case fails.
 * The expected strings hold English month names and grouped thousands, so the tests share a
 * fixture that sets the locale and holds a time zone.
 */
#include "screens/releases/logic/FolderSplitCardText.h"
#include "screens/releases/logic/ReleaseRowText.h"
#include "screens/releases/logic/SuggestedCardModel.h"
#include "screens/releases/logic/SuggestionCardText.h"
#include "screens/releases/logic/SuggestionsSheetModel.h"
#include "screens/releases/logic/UnfiledRows.h"

#include "exports/LocalZone.h"
#include "releases/ParseReleaseDate.h"

#include <QDateTime>
#include <QLocale>
#include <gtest/gtest.h>

namespace sonark {
namespace releases_texts_test {

// gtest builds a new fixture for each test, so the zone member is constructed before SetUp runs
// and destroyed after the test body. The default locale is process-wide state: US English is what
// turns 1204 into "1,204", and SetUp sets it again before each test rather than relying on what
// ran earlier.
class ReleasesTexts : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    LocalZone zone{"Europe/London"};
};

// Noon local time on 4 February 2026, in seconds since the epoch. Midday leaves twelve hours on
// either side, so a small shift in offset would not turn the expected "4 Feb 2026" into a
// neighbouring day.
double feb4() { return double(QDateTime(QDate(2026, 2, 4), QTime(12, 0), Qt::LocalTime).toSecsSinceEpoch()); }

// Track ids are generated as t0, t1 and so on, so a release can have thousands of tracks without a
// catalog behind it; 0 leaves the list empty. The catalogue number is optional, which lets a
// caller tell "none" from "present but empty". Fields not set here keep their defaults, and tests
// overwrite the ones they need.
ReleaseGroup releaseOf(QString id, QString name, std::optional<QString> catNo, qsizetype tracks, qint64 videos) {
    ReleaseGroup r;
    r.id = std::move(id);
    r.name = std::move(name);
    r.catNo = std::move(catNo);
    for (qsizetype i = 0; i < tracks; ++i) r.trackIDs << QStringLiteral("t%1").arg(i);
    r.videos = videos;
    return r;
}

TEST_F(ReleasesTexts, ReleaseRowSaysEveryPart) {
    ReleaseGroup night = releaseOf("r1", "Night Drive", QStringLiteral("CAT-012"), 12, 3);
    night.toReview = 2;
    night.artist = "Lumen Vale";
    night.songsLine = "Night Drive, Lowtide";
    const ReleaseRowText row = ReleaseRowText::of(night);
    EXPECT_EQ(row.number, "CAT-012");
    EXPECT_EQ(row.name, "Night Drive");
    // The builder never sets how, so this also fixes the wording for a release left at its
    // default.
    EXPECT_EQ(row.origin, "DECIDED");
    EXPECT_FALSE(row.originFaint);
    EXPECT_EQ(row.detail, "Lumen Vale · Night Drive, Lowtide");
    EXPECT_EQ(row.counts, "12 tracks · found in 3 videos");
    EXPECT_EQ(row.toReview, "2 to review");
    // The spoken text is made of number, name, counts and review count; the artist, the songs and
    // the origin are not in it.
    EXPECT_EQ(row.accessible, "Release CAT-012, Night Drive. 12 tracks · found in 3 videos, 2 to review");
}

TEST_F(ReleasesTexts, ReleaseRowCases) {
    struct Case {
        const char* what;
        ReleaseGroup release;
        QString number, origin, detail, counts, toReview, accessible;
        bool faint;
    };
    // With no number the row shows a dash, but the spoken text drops the "Release …," part and
    // starts at the name. One track and one video check both singular nouns, and the folder rule
    // is the one case here with a faint origin.
    ReleaseGroup bare = releaseOf("r", "Lowtide", std::nullopt, 1, 1);
    bare.how = ReleaseHow::folder;
    // Counts above 999 show where digits are grouped: 2000 becomes "2,000" on screen and in
    // speech, while the 1234 to review is "1,234" on screen and "1234" when spoken.
    ReleaseGroup dated = releaseOf("r", "Paper Harbours", QStringLiteral("004"), 2000, 1500);
    dated.date = feb4();
    dated.artist = "Lumen Vale";  // the date stands instead
    dated.how = ReleaseHow::tags;
    dated.toReview = 1234;
    // The optional holds a value here, an empty QString, so a test for has_value() alone would
    // print a blank number. The expected row is the same as for nullopt: a dash, and no number in
    // the spoken text.
    ReleaseGroup emptyNumber = releaseOf("r", "Tape", QString(), 0, 0);
    emptyNumber.songsLine = "Tape Song";
    const std::vector<Case> cases = {
        {"no number, folder rule, singular nouns", bare, "—", "FROM ITS FOLDER", "", "1 track · found in 1 video", "",
         "Lowtide. 1 track · found in 1 video", true},
        {"a date instead of the artist, grouped counts, plain spoken count", dated, "004", "BY ITS TAGS",
         "Released 4 Feb 2026", "2,000 tracks · found in 1,500 videos", "1,234 to review",
         "Release 004, Paper Harbours. 2,000 tracks · found in 1,500 videos, 1234 to review", false},
        {"an empty number counts as none; songs alone", emptyNumber, "—", "DECIDED", "Tape Song",
         "0 tracks · found in 0 videos", "", "Tape. 0 tracks · found in 0 videos", false},
    };
    for (const Case& c : cases) {
        const ReleaseRowText row = ReleaseRowText::of(c.release);
        EXPECT_EQ(row.number, c.number) << c.what;
        EXPECT_EQ(row.origin, c.origin) << c.what;
        EXPECT_EQ(row.originFaint, c.faint) << c.what;
        EXPECT_EQ(row.detail, c.detail) << c.what;
        EXPECT_EQ(row.counts, c.counts) << c.what;
        EXPECT_EQ(row.toReview, c.toReview) << c.what;
        EXPECT_EQ(row.accessible, c.accessible) << c.what;
    }
    // One is the singular case; zero takes the plural, and thousands are grouped.
    EXPECT_EQ(releasesHeadline(0), "0 releases");
    EXPECT_EQ(releasesHeadline(1), "1 release");
    EXPECT_EQ(releasesHeadline(1204), "1,204 releases");
}

// The name is built from the id, so later tests can expect "Release s" for id "s". The id is
// copied because it is used twice, while tracks and folder are moved. Kind, number, date, reasons
// and notes stay at their defaults; the two default tracks matter to tests that count or split
// them.
ReleaseSuggestion suggestionOf(QString id, ReleaseSuggestion::Confidence confidence, QStringList tracks = {"a", "b"},
                               QString folder = "f1") {
    ReleaseSuggestion s;
    s.id = id;
    s.name = "Release " + id;
    s.artist = "Lumen Vale";
    s.confidence = confidence;
    s.trackIDs = std::move(tracks);
    s.folderKey = std::move(folder);
    s.folderName = "Masters";
    return s;
}

constexpr auto sure = ReleaseSuggestion::Confidence::sure;
constexpr auto likely = ReleaseSuggestion::Confidence::likely;

TEST_F(ReleasesTexts, SuggestedCardFollowsTheHomeLines) {
    ReleasePlan plan;
    plan.suggestions = {suggestionOf("s1", sure), suggestionOf("s2", sure), suggestionOf("s3", likely)};
    HomeCards::Line line;
    line.id = "suggested";
    line.text = "3 suggested releases";

    // Suggestions without a release line: no card.
    EXPECT_FALSE(SuggestedCardModel::of({}, plan).shown);
    // The line decides whether the card appears, and the plan supplies the sure count: s1 and s2
    // are sure and s3 is likely, hence "2 of them sure".
    const SuggestedCardModel card = SuggestedCardModel::of({line}, plan);
    EXPECT_TRUE(card.shown);
    EXPECT_EQ(card.eyebrow, "Suggested (3)");
    EXPECT_EQ(card.lines.size(), 1);
    EXPECT_EQ(card.sureSentence, "2 of them sure: one click accepts them all.");
    // With no sure suggestion left there is nothing to accept in one click, so the sentence is
    // absent rather than saying "0 of them".
    plan.suggestions = {suggestionOf("s3", likely)};
    EXPECT_EQ(SuggestedCardModel::of({line}, plan).sureSentence, std::nullopt);
}

TEST_F(ReleasesTexts, SheetHeaderAndListsForAFolderOrAll) {
    ReleasePlan plan;
    // Builds a plan with known totals: s0 to s2 are sure and in folder f1, s3 to s11 are likely
    // and in f2, which gives 3 + 9 = 12 suggestions.
    for (int i = 0; i < 3; ++i) plan.suggestions << suggestionOf(QStringLiteral("s%1").arg(i), sure);
    for (int i = 3; i < 12; ++i) plan.suggestions << suggestionOf(QStringLiteral("s%1").arg(i), likely, {"a"}, "f2");
    for (int i = 0; i < 250; ++i) plan.unfiled << QStringLiteral("u%1").arg(i);
    for (int i = 0; i < 5; ++i) {
        FolderSplit split;
        split.folderKey = QStringLiteral("split%1").arg(i);
        split.name = split.folderKey;
        plan.splits << split;
    }
    FolderSplit f1;
    f1.folderKey = "f1";
    f1.suggestionIDs = {"s0", "s1", "s2"};
    f1.unfiled = {"u1", "u2"};
    // Placed second on purpose: the order becomes split0, f1, split1, split2 and so on. Since f1
    // has suggestions, the sheet for all folders must skip it before taking three; cutting first
    // would leave split0 and split1 only.
    plan.splits.insert(1, f1);

    // No folder key means the whole plan, and the third argument is the list of suggestions to
    // show. The headline counts that list.
    const auto all = SuggestionsSheetModel::of(plan, std::nullopt, plan.suggestions);
    EXPECT_EQ(all.eyebrow, "Suggested releases");
    EXPECT_EQ(all.headline, "12 suggestions");
    EXPECT_EQ(all.summary, "3 sure · 9 likely · 250 tracks unfiled · ↩ accepts, ⌫ isn't a release, ↓ next");
    EXPECT_EQ(all.acceptAllSure, "Accept All Sure (3)");
    EXPECT_FALSE(all.showAll);
    EXPECT_EQ(all.emptyTitle, std::nullopt);
    // Only splits without suggestions, at most three, compact.
    ASSERT_EQ(all.splits.size(), 3);
    EXPECT_EQ(all.splits[0].folderKey, "split0");
    EXPECT_EQ(all.splits[2].folderKey, "split2");
    EXPECT_TRUE(all.compactSplits);
    // The model hands over all 250 ids; the limit of 200 rows belongs to UnfiledRows, tested at
    // the end.
    EXPECT_EQ(all.unfiled.size(), 250);

    QList<ReleaseSuggestion> inF1(plan.suggestions.begin(), plan.suggestions.begin() + 3);
    // With a folder key the rule for splits turns round: the folder's own split is shown although
    // it has suggestions, in full size, and the other folders' splits are left out.
    const auto one = SuggestionsSheetModel::of(plan, QStringLiteral("f1"), inF1);
    EXPECT_EQ(one.eyebrow, "Suggested releases · one folder");
    EXPECT_EQ(one.headline, "3 suggestions");
    // The summary counts the whole plan's unfiled tracks, the list only the folder's.
    EXPECT_EQ(one.summary, "3 sure · 250 tracks unfiled · ↩ accepts, ⌫ isn't a release, ↓ next");
    EXPECT_EQ(one.unfiled, (QStringList{"u1", "u2"}));
    EXPECT_TRUE(one.showAll);
    ASSERT_EQ(one.splits.size(), 1);
    EXPECT_EQ(one.splits[0].folderKey, "f1");
    EXPECT_FALSE(one.compactSplits);

    // A folder whose suggestions are all decided, another folder still waiting.
    const auto decided = SuggestionsSheetModel::of(plan, QStringLiteral("gone"), {});
    EXPECT_EQ(decided.headline, "Nothing waits");
    EXPECT_EQ(decided.emptyTitle, "Nothing left to decide here");
    EXPECT_TRUE(decided.showAll);
    EXPECT_TRUE(decided.splits.isEmpty());
    EXPECT_TRUE(decided.unfiled.isEmpty());

    // Parts of the summary with a count of zero are dropped along with their separators, so an
    // empty plan leaves just the key hints. Accept All Sure is absent too, not shown as "(0)".
    const auto empty = SuggestionsSheetModel::of(ReleasePlan(), std::nullopt, {});
    EXPECT_EQ(empty.headline, "Nothing waits");
    EXPECT_EQ(empty.summary, "↩ accepts, ⌫ isn't a release, ↓ next");
    EXPECT_EQ(empty.acceptAllSure, std::nullopt);
    EXPECT_EQ(empty.emptyTitle, "Nothing to decide");

    // One likely suggestion and one unfiled track check the singular "track" and "suggestion", and
    // that the sure part vanishes when nothing is sure.
    ReleasePlan oneLikely;
    oneLikely.suggestions = {suggestionOf("x", likely)};
    oneLikely.unfiled = {"u"};
    EXPECT_EQ(SuggestionsSheetModel::of(oneLikely, std::nullopt, oneLikely.suggestions).summary,
              "1 likely · 1 track unfiled · ↩ accepts, ⌫ isn't a release, ↓ next");
    EXPECT_EQ(SuggestionsSheetModel::of(oneLikely, std::nullopt, oneLikely.suggestions).headline, "1 suggestion");
}

// Keeps the keyboard selection near its old place when the list changes. The cases fit one rule: a
// choice still shown is kept, otherwise the old position is used, limited to the new last one. For
// example "c" was at index 2; with two cards left the index becomes 1, which is "b". An empty list
// or no earlier choice gives nullopt.
TEST_F(ReleasesTexts, ChoiceAfterANewList) {
    struct Case {
        const char* what;
        QStringList before, now;
        std::optional<QString> chosen, expected;
    };
    const QStringList abc{"a", "b", "c"};
    const std::vector<Case> cases = {
        {"the middle went: the card that moved up", abc, {"a", "c"}, "b", "c"},
        {"the last went: the new last", abc, {"a", "b"}, "c", "b"},
        {"the first went", abc, {"b", "c"}, "a", "b"},
        {"still shown: kept", abc, {"c", "b"}, "b", "b"},
        {"nothing chosen stays nothing", abc, {"a"}, std::nullopt, std::nullopt},
        {"all gone", abc, {}, "a", std::nullopt},
        {"not in the list before: the first", {"x"}, {"a", "b"}, "q", "a"},
    };
    for (const Case& c : cases) EXPECT_EQ(choiceAfter(c.before, c.now, c.chosen), c.expected) << c.what;
}

// Maps a key press, the cards shown and the chosen card to an effect. An empty effect {} means the
// sheet does not use the key, so it can go on to a text field or other handler; that differs from
// Kind::handled, which uses up the key but changes nothing.
TEST_F(ReleasesTexts, SheetKeys) {
    using Key = SheetKeyPress::Key;
    using Kind = SheetKeyEffect::Kind;
    struct Case {
        const char* what;
        // Filled by position: the key, then ctrl, held down, renaming and splitting. A reordered
        // member would quietly change what these cases test, because the last four are all plain
        // flags.
        SheetKeyPress press;
        QStringList shown;
        std::optional<QString> chosen;
        SheetKeyEffect effect;
    };
    const QStringList abc{"a", "b", "c"};
    // Renaming passes both return and down, so the name field keeps its keys. Splitting passes
    // return and backspace but still lets the arrows move. Holding a key repeats it: that is
    // welcome for down, but return would decide one card after another, so a held return has no
    // id. A choice no longer in the list, such as "z", counts as no choice and falls back to the
    // first card.
    const std::vector<Case> cases = {
        {"return accepts the chosen", {Key::enter}, abc, "b", {Kind::accept, "b"}},
        {"return with nothing chosen accepts the first", {Key::enter}, abc, std::nullopt, {Kind::accept, "a"}},
        {"return on a chosen card gone accepts the first", {Key::enter}, abc, "z", {Kind::accept, "a"}},
        {"return on an empty list passes", {Key::enter}, {}, std::nullopt, {}},
        {"return while renaming passes", {Key::enter, false, false, true}, abc, "a", {}},
        {"return while splitting passes", {Key::enter, false, false, false, true}, abc, "a", {}},
        {"a held return decides once", {Key::enter, false, true}, abc, "a", {Kind::handled, std::nullopt}},
        {"backspace dismisses", {Key::erase}, abc, "c", {Kind::dismiss, "c"}},
        {"ctrl+backspace passes", {Key::erase, true}, abc, "c", {}},
        {"backspace while splitting passes", {Key::erase, false, false, false, true}, abc, "c", {}},
        {"down moves", {Key::down}, abc, "a", {Kind::choose, "b"}},
        {"down on the last stays", {Key::down}, abc, "c", {Kind::choose, "c"}},
        {"up with nothing chosen takes the first", {Key::up}, abc, std::nullopt, {Kind::choose, "a"}},
        {"down with nothing chosen takes the first", {Key::down}, abc, std::nullopt, {Kind::choose, "a"}},
        {"down while splitting still moves", {Key::down, false, false, false, true}, abc, "a", {Kind::choose, "b"}},
        {"down while renaming passes", {Key::down, false, false, true}, abc, "a", {}},
        {"down on an empty list passes", {Key::down}, {}, std::nullopt, {}},
        {"a held down keeps moving", {Key::down, false, true}, abc, "a", {Kind::choose, "b"}},
        {"other keys pass", {Key::other}, abc, "a", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(sheetKeyEffect(c.press, c.shown, c.chosen), c.effect) << c.what;
}

// Duration is in seconds, as the expected texts show: 221 reads as 3:41.
TrackRow trackOf(QString id, QString title, QString artist, QString file, double duration) {
    TrackRow t;
    t.id = std::move(id);
    t.title = std::move(title);
    t.artist = std::move(artist);
    t.fileName = std::move(file);
    t.duration = duration;
    return t;
}

// The catalog data a suggestion card is made from, owned in one place so that a test can change it
// between two calls.
struct CardWorld {
    QHash<QString, TrackRow> index;
    std::map<QString, TrackTags> tags;
    std::map<QString, QStringList> aliases;
    QList<ReleaseGroup> releases;
    // Returns the addresses of this object's own members, not copies. The CardWorld must outlive
    // the inputs, and a later edit to it is seen by the next card made from them.
    SuggestionCardText::Inputs inputs() const { return {&index, &tags, &aliases, &releases}; }
};

TEST_F(ReleasesTexts, SuggestionCardLines) {
    CardWorld world;
    // The title repeats the artist and has a double space; the card is expected to drop the first
    // and collapse the second, giving "Night Shift". No tag gives a track number, so it comes from
    // the file name, with "b2" raised to "B2".
    world.index["t1"] = trackOf("t1", "Lumen Vale - Night  Shift", "Lumen Vale", "b2 Night Shift.flac", 221);
    // The artist differs from the suggestion's in letter case alone, so the line names no artist.
    // The number "07" from the file name keeps its zero.
    world.index["t2"] = trackOf("t2", "Lowtide", "LUMEN vale", "07 - Lowtide.wav", 65);
    world.index["t3"] = trackOf("t3", "Harbour", "Guest", "Harbour.aiff", 3605);
    world.index["t5"] = trackOf("t5", "Paper", "Lumen Vale", "Paper.mp3", 1);
    world.index["e1"] = trackOf("e1", "Night Shift (Edit)", "Lumen Vale", "e.flac", 1);
    world.index["e2"] = trackOf("e2", "Night Shift (Dub)", "Lumen Vale", "d.flac", 1);
    world.index["e3"] = trackOf("e3", "Night Shift (Live)", "Lumen Vale", "l.flac", 1);
    // The tag is the one source of a number here, as "Harbour.aiff" has none. It wins over the
    // track's position, which would give 3.
    world.tags["t3"].trackNo = 9;
    world.aliases["t1"] = {"e1", "e2"};
    // The unknown id sits in the middle to check that it is left out before the names are joined:
    // three remain, written with a comma and then "and".
    world.aliases["t2"] = {"e1", "missing", "e2", "e3"};
    world.aliases["t3"] = {"missing"};  // none listed: no "also filed" line

    ReleaseSuggestion s = suggestionOf("s", sure, {"t1", "t2", "t3", "t4", "t5"});
    s.catNo = "LP012";
    s.date = feb4();
    s.reasons = {"album tag", "one cover"};
    s.notes = {"Two tracks share an ISRC"};
    const auto card = SuggestionCardText::of(s, world.inputs(), SuggestionCardText::Mode::normal);
    EXPECT_EQ(card.eyebrow, "Sure · LP012 · 4 Feb 2026");
    EXPECT_TRUE(card.sure);
    EXPECT_EQ(card.reasons, "album tag · one cover");
    EXPECT_EQ(card.title, "Release s");
    // Counts the ids in the suggestion, so it says 5 although four lines are drawn, t4 being
    // unknown to the catalog.
    EXPECT_EQ(card.subtitle, "Lumen Vale · 5 tracks");
    EXPECT_EQ(card.folderHelp, "Filed in Masters. Nothing is moved or renamed on disk.");
    EXPECT_EQ(card.accessible, "Release s. album tag · one cover. 5 tracks.");
    EXPECT_EQ(card.notes, QStringList{"Two tracks share an ISRC"});

    // An expected track line. The optional fields are nullopt when the card should leave that text
    // out altogether, which is not the same as an empty string.
    struct Line {
        QString number, title;
        std::optional<QString> also, artist;
        QString duration;
    };
    // t4 is not in the catalog: no line, yet its position counts for t5.
    const std::vector<Line> lines = {
        {"B2", "Night Shift", "also filed as “Night Shift (Edit)” and “Night Shift (Dub)”", std::nullopt, "3:41"},
        {"07", "Lowtide", "also filed as “Night Shift (Edit)”, “Night Shift (Dub)” and “Night Shift (Live)”", std::nullopt,
         "1:05"},
        {"9", "Harbour", std::nullopt, "Guest", "1:00:05"},
        {"5", "Paper", std::nullopt, std::nullopt, "0:01"},
    };
    // Must stop the test on a mismatch, because the loop below reads both lists by the same index.
    ASSERT_EQ(card.tracks.size(), qsizetype(lines.size()));
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& got = card.tracks[qsizetype(i)];
        EXPECT_EQ(got.number, lines[i].number) << i;
        EXPECT_EQ(got.title, lines[i].title) << i;
        EXPECT_EQ(got.alsoFiled, lines[i].also) << i;
        EXPECT_EQ(got.artist, lines[i].artist) << i;
        EXPECT_EQ(got.duration, lines[i].duration) << i;
    }
    // The tick label uses the tidied title, while the file name is shown exactly as stored.
    EXPECT_EQ(card.tracks[0].tickLabel, "Take Night Shift out");
    EXPECT_EQ(card.tracks[0].file, "b2 Night Shift.flac");

    // Measured only: the same lines, "also filed" where the card has it, so
    // a card measures the same before and after it is made.
    const auto shape = SuggestionCardText::measured(s, world.inputs());
    EXPECT_EQ(shape.title, card.title);
    EXPECT_EQ(shape.reasons, card.reasons);
    EXPECT_EQ(shape.notes, card.notes);
    EXPECT_EQ(shape.mode, SuggestionCardText::Mode::normal);
    ASSERT_EQ(shape.tracks.size(), card.tracks.size());
    for (qsizetype i = 0; i < card.tracks.size(); ++i) {
        EXPECT_EQ(shape.tracks[i].id, card.tracks[i].id) << i;
        // Compares whether the line is there, not its words, since presence is what changes the
        // number of lines and so the height.
        EXPECT_EQ(shape.tracks[i].alsoFiled.has_value(), card.tracks[i].alsoFiled.has_value()) << i;
    }

    // Outside text stays as it is: nothing reads it as markup.
    world.index["t1"].title = "<b>Lowtide</b>";
    EXPECT_EQ(SuggestionCardText::of(s, world.inputs(), SuggestionCardText::Mode::normal).tracks[0].title, "<b>Lowtide</b>");
}

TEST_F(ReleasesTexts, SuggestionCardActionRowByKind) {
    CardWorld world;
    world.index["a"] = trackOf("a", "A", "Lumen Vale", "a.flac", 1);
    // A single track cannot be split, and with no releases in the world there is nothing to merge
    // into, so both actions start disabled. Adding r9 below enables merging.
    const ReleaseSuggestion one = suggestionOf("one", likely, {"a"});
    auto card = SuggestionCardText::of(one, world.inputs(), SuggestionCardText::Mode::normal);
    EXPECT_EQ(card.eyebrow, "Likely");
    EXPECT_FALSE(card.splitEnabled);  // one track
    EXPECT_FALSE(card.mergeEnabled);  // no releases yet
    EXPECT_TRUE(card.renameShown);
    EXPECT_EQ(card.acceptTitle, "Accept");
    EXPECT_EQ(card.acceptHelp, "Makes this a release (↩)");

    world.releases << releaseOf("r9", "Night Drive", QStringLiteral("CAT-012"), 12, 3);
    ReleaseSuggestion join = suggestionOf("j", likely, {"a", "b", "c"});
    // A join adds its tracks to an existing release, found by id in the world's releases. That
    // release supplies "it has 12 tracks"; the 3 to add are the suggestion's own ids, counted even
    // though b and c are not in the catalog.
    join.kind = ReleaseSuggestion::Join{"r9"};
    join.name = "Night Drive";
    card = SuggestionCardText::of(join, world.inputs(), SuggestionCardText::Mode::normal);
    EXPECT_EQ(card.title, "Add to Night Drive");
    EXPECT_EQ(card.eyebrow, "Likely · a release you have");
    EXPECT_EQ(card.acceptTitle, "Add");
    EXPECT_EQ(card.acceptHelp, "Adds these to the release (↩)");
    // A join offers no renaming, as the tracks go into a release that already has its name.
    EXPECT_FALSE(card.renameShown);
    EXPECT_TRUE(card.splitEnabled);
    EXPECT_TRUE(card.mergeEnabled);
    EXPECT_EQ(card.subtitle, "3 tracks to add · it has 12 tracks");
    EXPECT_EQ(SuggestionCardText::measured(join, world.inputs()).title, "Add to Night Drive");
    // The release it joins has gone: the artist line.
    join.kind = ReleaseSuggestion::Join{"gone"};
    EXPECT_EQ(SuggestionCardText::of(join, world.inputs(), SuggestionCardText::Mode::normal).subtitle, "Lumen Vale · 3 tracks");

    EXPECT_EQ(SuggestionCardText::mergeItems(world.releases),
              (QList<SuggestionCardText::MergeItem>{{"r9", "CAT-012 Night Drive"}}));
}

// Runs with an empty catalog, so the split row has to work from the suggestion's track ids and the
// ticks alone.
TEST_F(ReleasesTexts, SuggestionCardSplitRowFollowsTheTicks) {
    CardWorld world;
    const ReleaseSuggestion s = suggestionOf("s", likely, {"a", "b", "c"});
    struct Case {
        QSet<QString> ticked;
        QString line;
        bool enabled;
        QString rest;
    };
    // Ticks are counted only if the suggestion still has the track: {a, b, gone} gives 2. No ticks
    // disables the buttons, and ticking all three leaves no rest to accept, so the button's title
    // shortens to "Leave Them Unfiled".
    const std::vector<Case> cases = {
        {{}, "Tick the tracks to take out.", false, "Accept the Rest, Leave Them Unfiled"},
        {{"a"}, "1 track out:", true, "Accept the Rest, Leave Them Unfiled"},
        {{"a", "b"}, "2 tracks out:", true, "Accept the Rest, Leave Them Unfiled"},
        {{"a", "b", "c"}, "3 tracks out:", true, "Leave Them Unfiled"},
        {{"a", "b", "gone"}, "2 tracks out:", true, "Accept the Rest, Leave Them Unfiled"},
    };
    for (const Case& c : cases) {
        const auto card = SuggestionCardText::of(s, world.inputs(), SuggestionCardText::Mode::splitting, c.ticked);
        EXPECT_EQ(card.splitLine, c.line);
        EXPECT_EQ(card.splitButtonsEnabled, c.enabled);
        EXPECT_EQ(card.splitRestTitle, c.rest);
    }
}

// The date is written into the edit field as text and parsed again on saving, so an unchanged
// field must come back as the same day.
TEST_F(ReleasesTexts, RenameFieldsReadBackToTheSameDay) {
    ReleaseSuggestion s = suggestionOf("s", sure);
    s.catNo = "LP012";
    s.date = feb4();
    const auto fields = SuggestionCardText::renameFields(s);
    EXPECT_EQ(fields, (SuggestionCardText::Fields{"Release s", "LP012", "4 Feb 2026"}));
    const auto back = parseReleaseDate(fields.date);
    ASSERT_TRUE(back);
    // Compares calendar days, not seconds: the text "4 Feb 2026" carries no time, so the noon in
    // feb4() cannot be recovered.
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(qint64(*back)).date(), QDate(2026, 2, 4));
    EXPECT_EQ(SuggestionCardText::renameFields(suggestionOf("t", likely)), (SuggestionCardText::Fields{"Release t", "", ""}));

    CardWorld world;
    // The last argument is the name as typed. Blank text, including spaces and tabs, must not
    // allow accepting, while " X " has a real character and does.
    for (const auto& [typed, enabled] : std::vector<std::pair<QString, bool>>{{"", false}, {"  \t ", false}, {" X ", true}})
        EXPECT_EQ(SuggestionCardText::of(s, world.inputs(), SuggestionCardText::Mode::editing, {}, typed).acceptWithNameEnabled,
                  enabled)
            << typed.toStdString();
}

TEST_F(ReleasesTexts, FolderSplitCardByCount) {
    struct Case {
        const char* what;
        QStringList suggestions, unfiled;
        bool compact;
        QString headline, explanation;
        std::optional<QString> acceptAll;
    };
    // The folder always holds the same kinds text, yet with no suggestions the "In it:" sentence
    // is dropped. Unfiled tracks add their own sentence, with "track stays" for one and "tracks
    // stay" for two.
    const std::vector<Case> cases = {
        {"no suggestions", {}, {}, false, "Not one release", "Nothing is moved or renamed on disk.", std::nullopt},
        {"one", {"s1"}, {"u"}, false, "Holds 1 release, not one folder's worth",
         "In it: an EP. 1 track stays unfiled: on its own, with no album tag and no other version. Nothing is moved or "
         "renamed on disk.",
         "Accept All 1"},
        {"three and two unfiled", {"s1", "s2", "s3"}, {"u", "v"}, false, "Looks like 3 releases, not one",
         "In it: an EP. 2 tracks stay unfiled: on their own, with no album tag and no other version. Nothing is moved or "
         "renamed on disk.",
         "Accept All 3"},
        {"compact: no buttons", {"s1", "s2", "s3"}, {}, true, "Looks like 3 releases, not one",
         "In it: an EP. Nothing is moved or renamed on disk.", std::nullopt},
    };
    for (const Case& c : cases) {
        FolderSplit split;
        split.name = "Masters";
        split.tracks = 1;
        split.artists = 1;
        split.why = {"two album tags", "mixed artists"};
        split.kinds = "an EP";
        split.suggestionIDs = c.suggestions;
        split.unfiled = c.unfiled;
        const auto card = FolderSplitCardText::of(split, c.compact);
        EXPECT_EQ(card.headline, c.headline) << c.what;
        EXPECT_EQ(card.explanation, c.explanation) << c.what;
        EXPECT_EQ(card.acceptAll, c.acceptAll) << c.what;
        // Compact cards lose both buttons, Accept All and Leave, even with three suggestions to
        // accept, and use the smaller headline of 18 pixels instead of 22.
        EXPECT_EQ(card.leaveShown, !c.compact) << c.what;
        EXPECT_EQ(card.headlinePx, c.compact ? 18 : 22) << c.what;
        EXPECT_EQ(card.eyebrow, "Masters · 1 track · 1 artist") << c.what;
        EXPECT_EQ(card.why, "two album tags · mixed artists") << c.what;
        // The same reasons are joined with commas for speech and with dots on screen.
        EXPECT_EQ(card.accessible, "Masters isn't one release: two album tags, mixed artists") << c.what;
    }
    FolderSplit big;
    big.name = "All";
    big.tracks = 1200;
    big.artists = 3;
    EXPECT_EQ(FolderSplitCardText::of(big, false).eyebrow, "All · 1,200 tracks · 3 artists");
    EXPECT_EQ(FolderSplitCardText::of(big, false).leaveHelp,
              "Nothing in All becomes a release, and Sonark stops asking until the folder changes");

    ReleasePlan plan;
    plan.suggestions = {suggestionOf("s1", sure), suggestionOf("s3", likely)};
    // Lists s3 before s1, the reverse of the plan, with an id the plan lacks between them. The
    // targets must follow the split's order and skip the unknown id, giving s3, s1.
    big.suggestionIDs = {"s3", "gone", "s1"};
    const auto targets = FolderSplitCardText::acceptAllTargets(big, plan);
    ASSERT_EQ(targets.size(), 2);
    EXPECT_EQ(targets[0].id, "s3");
    EXPECT_EQ(targets[1].id, "s1");
}

TEST_F(ReleasesTexts, UnfiledRowsFirst200) {
    QHash<QString, TrackRow> index;
    QStringList ids;
    for (int i = 0; i < 250; ++i) {
        const QString id = QStringLiteral("u%1").arg(i);
        ids << id;
        // Leaves u1 out of the catalog, and gives the titles a double space and spaces inside the
        // brackets, which the rows are expected to tidy.
        if (i != 1) index[id] = trackOf(id, QStringLiteral("Track  %1 ( dub )").arg(i), "A", "x.flac", 61);
    }
    std::map<QString, QString> why{{"u0", "no album tag"}};
    auto list = UnfiledRows::of(ids, index, why, {});
    EXPECT_TRUE(list.shown);
    EXPECT_EQ(list.eyebrow, "Unfiled 250");  // the missing track still counts
    // The cut comes before the lookup: ids u0 to u199 are taken, then u1 drops out. Looking up
    // first would fill the gap with u200 and give 200 rows.
    EXPECT_EQ(list.rows.size(), 199);         // the first 200, one of them not in the catalog
    EXPECT_EQ(list.rows[0].title, "Track 0 (dub)");
    EXPECT_EQ(list.rows[0].why, "no album tag");
    EXPECT_EQ(list.rows[1].id, "u2");
    EXPECT_EQ(list.rows[1].why, "");
    EXPECT_EQ(list.rows[0].duration, "1:01");
    EXPECT_EQ(list.makeTitle, std::nullopt);
    EXPECT_FALSE(list.notReleaseShown);

    // "gone" is ticked but not in the list, so two tracks count. The ticks form a set without an
    // order, which is why tickedInOrder takes its order from the ids: u0, then u3.
    list = UnfiledRows::of(ids, index, why, {"u3", "u0", "gone"});
    EXPECT_EQ(list.makeTitle, "Make a Release of 2");
    EXPECT_TRUE(list.notReleaseShown);
    EXPECT_EQ(UnfiledRows::tickedInOrder(ids, {"u3", "u0", "gone"}), (QStringList{"u0", "u3"}));

    // No unfiled ids hide the whole section, even though the catalog and the reasons still have
    // entries.
    EXPECT_FALSE(UnfiledRows::of({}, index, why, {}).shown);
}

}  // namespace releases_texts_test
}  // namespace sonark
