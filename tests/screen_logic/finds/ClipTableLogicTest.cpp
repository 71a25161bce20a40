/*
 * Pins down the pure logic behind the table of finds: its context menu, header sorting, row
 * centring, detail texts, player layers and load decisions. Tests build small finds through shared
 * helpers, call the logic functions directly and compare exact texts, states or numbers, so no
 * widget is involved. The fixture fixes the default locale before each test, because some expected
 * strings depend on it. Tables of named cases carry most of the variants. The load test is
 * stateful: its calls share one object and have to run in the order written.
 */
#include "screens/finds/logic/ClipMenu.h"
#include "screens/finds/logic/ClipRows.h"
#include "screens/finds/logic/CopiesTexts.h"
#include "screens/finds/logic/FindDetailsTexts.h"
#include "screens/finds/logic/MomentLayers.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace sonark {
namespace clip_table_logic_test {

// The track is fixed, so the video alone tells finds apart: findOf("a") has the id "a#t1", the
// form the selection sets below use. The default of 3 windows keeps a find above the never heard
// value of 0.
Clip findOf(QString video, ClipState state = ClipState::open, qint64 windows = 3) {
    Clip c;
    c.videoID = std::move(video);
    c.trackID = QStringLiteral("t1");
    c.state = state;
    c.windows = windows;
    return c;
}

// The file name is the last segment of the relative path: "x.mov" stays "x.mov", and "day/x.mov"
// would give "x.mov". It is read from p.relPath, because rel has already been moved from by then.
ClipCopy placeOf(SourceRow::Kind kind, QString path, QString rel) {
    ClipCopy p;
    p.videoID = QStringLiteral("v");
    p.sourceKind = kind;
    p.sourcePath = std::move(path);
    p.relPath = std::move(rel);
    p.fileName = p.relPath.section(u'/', -1);
    return p;
}

class ClipTableLogic : public ::testing::Test {
protected:
    // Counts are grouped by the default locale, so "1,234 videos" would read differently under a
    // machine's own settings. The default is process wide and is set again before each test of
    // this fixture.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// Dividers become "-", so one string list checks the titles, their order and where the groups
// split.
QStringList titles(const QList<ClipMenu::Item>& items) {
    QStringList out;
    for (const ClipMenu::Item& i : items) out << (i.action == ClipMenu::Action::divider ? QStringLiteral("-") : i.title);
    return out;
}

TEST_F(ClipTableLogic, TheMenuActsOnTheChosenRowsOnlyWhenTheClickFallsOnOne) {
    const QSet<QString> chosen{"a#t1", "b#t1", "c#t1"};
    // A click inside the selection acts on all of it, while a click on an unselected row acts on
    // that row alone and leaves the others out. A click on no row gives an empty set even though
    // three rows are chosen.
    EXPECT_EQ(ClipMenu::actedOn(chosen, QStringLiteral("b#t1")), chosen);
    EXPECT_EQ(ClipMenu::actedOn(chosen, QStringLiteral("d#t1")), QSet<QString>{"d#t1"});
    EXPECT_TRUE(ClipMenu::actedOn(chosen, std::nullopt).isEmpty());
    EXPECT_TRUE(ClipMenu::items({}).isEmpty());  // empty space: no menu

    const QList<Clip> rows{findOf("c"), findOf("a"), findOf("d"), findOf("b")};
    // The set has no order of its own, so the result follows rows: d is not chosen and drops out,
    // leaving c, a, b.
    const QList<Clip> picked = ClipMenu::picked(rows, chosen);
    ASSERT_EQ(picked.size(), 3);
    EXPECT_EQ(picked[0].videoID, "c");  // the order shown
}

TEST_F(ClipTableLogic, MenuItemsByWhatIsPicked) {
    Clip photos = findOf("p");
    photos.sourceKind = SourceRow::Kind::photos;
    Clip copied = findOf("c", ClipState::confirmed);
    // Three copies, one of them in Photos with no folder path. The menu title counts all three,
    // not just the two in folders.
    copied.copies = {placeOf(SourceRow::Kind::videoFolder, "/a", "x.mov"), placeOf(SourceRow::Kind::videoFolder, "/b", "x.mov"),
                     placeOf(SourceRow::Kind::photos, "", "x.mov")};
    struct Case {
        const char* name;
        QList<Clip> picked;
        QStringList titles;
        QStringList disabled;
    };
    // Clear Answer needs at least one answered find: one rejected among three is enough. Different
    // Track goes off when all picked finds are rejected. A first find from Photos turns off
    // showing and opening, even with a find of the default source after it. From two finds on, the
    // titles turn plural and the export item carries the number.
    const QList<Case> cases{
        {"one open",
         {findOf("a")},
         {"Yes, this track", "Not it", "Different Track…", "Clear Answer", "-", "Show in the File Manager", "Open", "-",
          "Export Clip…", "Export Markers…"},
         {"Clear Answer"}},
        {"three chosen",
         {findOf("a"), findOf("b", ClipState::rejected), findOf("c")},
         {"Yes, this track", "Not it", "These Are a Different Track…", "Clear Answer", "-", "Show in the File Manager",
          "Open", "-", "Export 3 Clips…", "Export Markers…"},
         {}},
        {"all rejected",
         {findOf("a", ClipState::rejected), findOf("b", ClipState::rejected)},
         {"Yes, this track", "Not it", "These Are a Different Track…", "Clear Answer", "-", "Show in the File Manager",
          "Open", "-", "Export 2 Clips…", "Export Markers…"},
         {"These Are a Different Track…"}},
        {"photos first",
         {photos, findOf("b")},
         {"Yes, this track", "Not it", "These Are a Different Track…", "Clear Answer", "-", "Show in the File Manager",
          "Open", "-", "Export 2 Clips…", "Export Markers…"},
         {"Clear Answer", "Show in the File Manager", "Open"}},
        {"three copies",
         {copied},
         {"Yes, this track", "Not it", "Different Track…", "Clear Answer", "-", "Show in the File Manager",
          "Show All 3 Copies in the File Manager", "Open", "-", "Export Clip…", "Export Markers…"},
         {}},
    };
    for (const Case& c : cases) {
        const QList<ClipMenu::Item> items = ClipMenu::items(c.picked);
        EXPECT_EQ(titles(items), c.titles) << c.name;
        // Collected in menu order, so the disabled lists in the cases must follow that order too.
        QStringList off;
        for (const ClipMenu::Item& i : items)
            if (!i.enabled) off << i.title;
        EXPECT_EQ(off, c.disabled) << c.name;
    }
    // Not it on finds all rejected stays on and answers none of them.
    const QList<Clip> rejected{findOf("a", ClipState::rejected), findOf("b", ClipState::rejected)};
    // The answered list holds just the finds whose state would change, so rejecting rejected finds
    // yields nothing.
    EXPECT_TRUE(ClipMenu::answered(rejected, ClipMenu::stateOf(ClipMenu::Action::notIt)).isEmpty());
    // The find b is confirmed already, so only a is left to answer.
    EXPECT_EQ(ClipMenu::answered({findOf("a"), findOf("b", ClipState::confirmed)}, ClipState::confirmed).size(), 1);
}

TEST_F(ClipTableLogic, AHeaderClickPutsItsFieldFirstAndASecondReversesIt) {
    const ClipSort start;  // filmed, latest first
    // The flag in a key is true for ascending. A first click picks the field's own starting
    // direction: windows start with the largest, file names with A. The former first key moves to
    // second place and still breaks ties.
    const ClipSort byConfidence = ClipRows::clickedSort(start, ClipSort::Field::windows);
    ASSERT_EQ(byConfidence.keys.size(), 2);
    EXPECT_EQ(byConfidence.keys[0], (ClipSort::Key{ClipSort::Field::windows, false}));
    EXPECT_EQ(byConfidence.keys[1], (ClipSort::Key{ClipSort::Field::filmed, false}));
    // Clicking the leading field flips its direction from false to true instead of adding a second
    // key for it.
    const ClipSort again = ClipRows::clickedSort(byConfidence, ClipSort::Field::windows);
    EXPECT_EQ(again.keys[0], (ClipSort::Key{ClipSort::Field::windows, true}));
    EXPECT_EQ(ClipRows::clickedSort(start, ClipSort::Field::fileName).keys[0],
              (ClipSort::Key{ClipSort::Field::fileName, true}));

    // Confidence orders by the larger of the find's and its family's windows;
    // a find the user made, never heard, sorts as 0.
    Clip family = findOf("family", ClipState::open, 1);
    // One window of its own but 9 in the family, so this find counts as 9 and passes the one with
    // 5. The order is 9, 5, 0.
    family.familyWindows = 9;
    Clip made = findOf("made", ClipState::open, 0);
    made.byPerson = true;
    QList<Clip> rows{findOf("five", ClipState::open, 5), made, family};
    byConfidence.sort(rows);
    EXPECT_EQ(rows[0].videoID, "family");
    EXPECT_EQ(rows[2].videoID, "made");
    // No value is not the same as zero: a find made by the user gets no pill at all, although it
    // sorts as 0.
    EXPECT_FALSE(ClipRows::pillWindows(made).has_value());
    EXPECT_EQ(ClipRows::pillWindows(family), 9);
}

TEST_F(ClipTableLogic, ARowIsCentredOnlyWhenNotFullyVisible) {
    // The header covers the top of the visible area, so rows start to show at 100 + 28 = 128. The
    // lower edge is 100 + 400 = 500: a row at 460 ends exactly there and counts as visible, and
    // one at 460.6 overshoots by more than half a pixel.
    const double header = 28;
    const QRectF visible(0, 100, 600, 400);  // rows from 128 to 500 show
    struct Case {
        QRectF row;
        bool fully;
    };
    const QList<Case> cases{
        {QRectF(0, 128, 600, 40), true},      {QRectF(0, 127.6, 600, 40), true},  // within the half pixel
        {QRectF(0, 127, 600, 40), false},     {QRectF(0, 460, 600, 40), true},
        {QRectF(0, 460.6, 600, 40), false},   {QRectF(0, 2000, 600, 40), false},
    };
    for (const Case& c : cases) EXPECT_EQ(ClipRows::rowFullyVisible(visible, c.row, header), c.fully) << c.row.top();

    // Middle of the area below the header; never above -h; never past H - C.
    EXPECT_DOUBLE_EQ(ClipRows::centredScroll(QRectF(0, 4000, 600, 40), header, 8000, 428), 4020 - 28 - 200);
    // The first row's middle is 20, and 20 - 28 - 200 = -208 would scroll past the start, so the
    // result stops at minus the header height.
    EXPECT_DOUBLE_EQ(ClipRows::centredScroll(QRectF(0, 0, 600, 40), header, 8000, 428), -28);
    // Unclamped this would be 7980 - 228 = 7752, beyond the last position of 8000 - 428 = 7572.
    EXPECT_DOUBLE_EQ(ClipRows::centredScroll(QRectF(0, 7960, 600, 40), header, 8000, 428), 8000 - 428);
}

TEST_F(ClipTableLogic, TheLineOfOtherMomentsByHowManyThereAre) {
    // The third number drives the stated length: 1 reads as about 12 s and 2 as about 18 s.
    // Lengths appear for one or two moments only; from three on, just the times are given.
    const QList<Moment> all{{40, 0, 1}, {90, 0, 2}, {130, 0, 0}, {300, 0, 0}, {465, 0, 0}};
    struct Case {
        qsizetype count;
        QString line;
        QList<double> seeks;
    };
    const QList<Case> cases{
        {1, "Also heard at 0:40 for about 12 s", {40}},
        {2, "Also heard at 0:40 (about 12 s) and 1:30 (about 18 s)", {40, 90}},
        {3, "Also heard at 0:40, 1:30 and 2:10", {40, 90, 130}},
        {5, "Also heard at 0:40, 1:30 and 3 more places", {40, 90}},
    };
    for (const Case& c : cases) {
        // With five moments, two are named and the other 5 - 2 = 3 are counted. The counted ones
        // get no seek target, which is why that case expects two seeks.
        const QList<FindDetailsTexts::Piece> pieces = FindDetailsTexts::alsoHeardPieces(all.mid(0, c.count));
        EXPECT_EQ(FindDetailsTexts::alsoHeardText(pieces), c.line);
        QList<double> seeks;
        for (const auto& p : pieces)
            if (p.seek) seeks << *p.seek;
        EXPECT_EQ(seeks, c.seeks) << c.count;
    }
    // 3725 s is 3600 + 2 * 60 + 5, so hours appear and the minutes are padded to two digits. The
    // time is the second piece, after the lead-in words.
    const auto late = FindDetailsTexts::alsoHeardPieces({{3725, 0, 1}});
    EXPECT_EQ(late[1].text, "1:02:05");
    EXPECT_EQ(late[1].help, "Play from 1:02:05");
    EXPECT_TRUE(FindDetailsTexts::alsoHeardPieces({}).isEmpty());
}

TEST_F(ClipTableLogic, TheHeaderCountsVideosAndReadsThePosition) {
    SongGroup song;
    song.title = QStringLiteral("Night Drive");
    song.artist = QStringLiteral("Ann");
    struct Case {
        qsizetype clips;
        QStringList releases;
        QString count;
    };
    const QList<Case> cases{{1, {}, "1 video"}, {1234, {}, "1,234 videos"}, {2, {"A", "B"}, "2 videos · A, B"}};
    for (const Case& c : cases) {
        // Makes that many default clips; countText needs their number, not their contents.
        song.clips = QList<Clip>(c.clips);
        song.releases = c.releases;
        EXPECT_EQ(FindDetailsTexts::countText(song), c.count);
    }
    // The last argument says whether a find is chosen: with it "3 of 12" is read out as "Clip 3 of
    // 12", without it the text passes through as it is.
    const auto chosen = FindDetailsTexts::headerOf(song, QStringLiteral("3 of 12"), true);
    EXPECT_EQ(chosen.positionRead, "Clip 3 of 12");
    EXPECT_EQ(FindDetailsTexts::headerOf(song, QStringLiteral("12 clips"), false).positionRead, "12 clips");
    // An original artist goes in front of the title, while the artist line keeps the song's own
    // artist.
    song.originalArtist = QStringLiteral("Bea");
    EXPECT_EQ(FindDetailsTexts::headerOf(song, {}, false).title, "Bea – Night Drive");
    EXPECT_EQ(FindDetailsTexts::headerOf(song, {}, false).artist, "Ann");
}

TEST_F(ClipTableLogic, AnswerButtonsToggleAndTheRowFoldsWhenNarrow) {
    // Pressing the button of the current answer takes the answer back to open; pressing it on an
    // open find sets it.
    EXPECT_EQ(FindDetailsTexts::toggled(findOf("a", ClipState::confirmed), ClipState::confirmed), ClipState::open);
    EXPECT_EQ(FindDetailsTexts::toggled(findOf("a"), ClipState::confirmed), ClipState::confirmed);
    EXPECT_EQ(FindDetailsTexts::toggled(findOf("a", ClipState::rejected), ClipState::rejected), ClipState::open);
    // A status group of 330 and buttons of 450.
    EXPECT_TRUE(FindDetailsTexts::answerRowWide(900 - 36, 330, 450));
    // The two groups need at least 330 + 450 = 780. A width of 864 holds them side by side, 484
    // does not.
    EXPECT_FALSE(FindDetailsTexts::answerRowWide(520 - 36, 330, 450));
}

TEST_F(ClipTableLogic, PlayerLayersShowTogetherAndTheProblemClimbsOverTheSoundBar) {
    using MomentLayers::layersOf;
    // A spinner and a problem can show at the same time; neither hides the other.
    const auto both = layersOf(false, false, true, QStringLiteral("Slow"), false, true);
    EXPECT_TRUE(both.spinner);
    EXPECT_EQ(both.problem, "Slow");
    EXPECT_FALSE(both.problemOnTop);
    EXPECT_TRUE(layersOf(false, true, false, QStringLiteral("Slow"), false, true).problemOnTop);
    // These two calls differ in the last flag alone, so fetching more takes a focused find as well
    // as the flag before it.
    EXPECT_FALSE(layersOf(false, false, false, std::nullopt, true, false).fetchMore);  // no focused find
    EXPECT_TRUE(layersOf(false, false, false, std::nullopt, true, true).fetchMore);
    EXPECT_TRUE(layersOf(true, false, false, std::nullopt, false, true).poster);
}

TEST_F(ClipTableLogic, TheHandoutLineByTheBoardsState) {
    using MomentLayers::Line;
    // No state and a ready file both give no line, so a finished fetch looks the same as one never
    // begun.
    const Line none = MomentLayers::lineOf(std::nullopt);
    EXPECT_EQ(none.kind, Line::Kind::none);
    EXPECT_EQ(MomentLayers::lineOf(HandoutBoard::State(HandoutBoard::Ready{"/x.mov"})).kind, Line::Kind::none);
    // The text rounds 0.4 % down to 0 %, but the arc keeps a minimum of 0.03 so that the ring is
    // visible from the start.
    const Line start = MomentLayers::lineOf(HandoutBoard::State(HandoutBoard::Fetching{0.004}));
    EXPECT_EQ(start.text, "Fetching for the drop · 0 %");
    EXPECT_DOUBLE_EQ(start.arc, 0.03);
    EXPECT_DOUBLE_EQ(MomentLayers::lineOf(HandoutBoard::State(HandoutBoard::Fetching{1})).arc, 1);
    // Progress above 1 is capped, so the ring can't go past a full turn.
    EXPECT_DOUBLE_EQ(MomentLayers::ringArc(1.4), 1);
    const Line failed = MomentLayers::lineOf(HandoutBoard::State(HandoutBoard::Failed{"Dropbox isn't connected"}));
    EXPECT_EQ(failed.kind, Line::Kind::failed);
    EXPECT_EQ(failed.text, "Couldn't fetch this clip: Dropbox isn't connected");
    EXPECT_EQ(MomentLayers::optionTitle(ClipHandout::Mode::moment), "The moment (30 s)");
    EXPECT_EQ(MomentLayers::optionTitle(ClipHandout::Mode::whole), "The whole file");
    // The flag decides whether iCloud is mentioned; without it the paragraph must name neither
    // Photos nor iCloud.
    EXPECT_FALSE(MomentLayers::settingParagraph(false).contains(QStringLiteral("Photos")));
    EXPECT_FALSE(MomentLayers::settingParagraph(false).contains(QStringLiteral("iCloud")));
    EXPECT_TRUE(MomentLayers::settingParagraph(true).contains(QStringLiteral("iCloud")));
}

TEST_F(ClipTableLogic, OneLoadPerSettledFocusPlayedOnlyWhenPicked) {
    MomentLayers::Loads loads;
    using Load = MomentLayers::Loads::Load;
    // The first find shown is loaded but not played. It also becomes the remembered focus, which
    // is why settling on a next loads nothing.
    EXPECT_EQ(loads.shown(QStringLiteral("a")), (Load{"a", false}));
    EXPECT_FALSE(loads.settled(QStringLiteral("a"), true));  // no move
    EXPECT_EQ(loads.settled(QStringLiteral("b"), true), (Load{"b", true}));
    EXPECT_EQ(loads.settled(QStringLiteral("c"), false), (Load{"c", false}));
    EXPECT_FALSE(loads.settled(std::nullopt, true));  // the player keeps what it holds
    // Losing the focus clears the remembered find, so coming back to c loads it again. Had c been
    // kept, this would count as no move, as with a above.
    EXPECT_EQ(loads.settled(QStringLiteral("c"), false), (Load{"c", false}));
    MomentLayers::Loads fresh;
    EXPECT_FALSE(fresh.shown(std::nullopt));
}

TEST_F(ClipTableLogic, TheLinkBadgeIsUpperCasedWithTypographicQuotes) {
    // Only the badge text is upper-cased. The tooltip and the accessible text keep the name as
    // typed, and the accessible one leaves out the quotes.
    const CopiesTexts::Badge b = CopiesTexts::viaLink(QStringLiteral("Summer shoot"));
    EXPECT_EQ(b.text, "VIA LINK · SUMMER SHOOT");
    EXPECT_EQ(b.tooltip, "Found in the Dropbox link “Summer shoot”");
    EXPECT_EQ(b.accessible, "Found via the link Summer shoot");
}

}  // namespace clip_table_logic_test
}  // namespace sonark
