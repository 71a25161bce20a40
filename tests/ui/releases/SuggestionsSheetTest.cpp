// The release suggestions sheet: its texts for a plan, its cards' modes, the
// unfiled list, and its keys on a real library.
#include "ui/ScreenKit.h"

#include "index/Index.h"
#include "model/FieldWrites.h"
#include "screens/kit/Components.h"
#include "screens/kit/TickTable.h"
#include "screens/kit/ViewBinding.h"
#include "screens/releases/FolderSplitCard.h"
#include "screens/releases/SuggestionCard.h"
#include "screens/releases/SuggestionColumn.h"
#include "screens/releases/SuggestionsSheet.h"
#include "screens/releases/UnfiledList.h"
#include "support/Eventually.h"
#include "support/LibraryFixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace sonark {
namespace suggestions_sheet_test {

using test::waitUntil;

// The row is only built here. It has to go into the track index under the same id before a card or
// the unfiled list can show its title. The file name matters too, because the card reads the track
// number from its start.
TrackRow sheetTrack(const QString& id, const QString& title, const QString& file, double duration = 200) {
    TrackRow t;
    t.id = id;
    t.title = title;
    t.artist = "Lumen Vale";
    t.fileName = file;
    t.duration = duration;
    return t;
}

class SuggestionsSheetTest : public test::ScreenTest {
protected:
    // The default locale belongs to the whole process, so it is set before a sheet exists. The
    // tests compare exact texts such as "4 Feb 2026", and those must not change with the machine's
    // language.
    SuggestionsSheetTest() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // 3 sure and 9 likely suggestions of 3 to 8 tracks, one a join, one with
    // a note; 250 unfiled tracks; a folder split without suggestions.
    void fillPlan() {
        // The plan and the index are filled as locals and handed to the model at the end, so the
        // model never holds a half-built plan.
        ReleasePlan plan;
        QHash<QString, TrackRow> index;
        for (int i = 0; i < 12; ++i) {
            ReleaseSuggestion s;
            s.id = QStringLiteral("s%1").arg(i);
            s.name = i == 0 ? QStringLiteral("Night Drive") : QStringLiteral("Release %1").arg(i);
            s.artist = "Lumen Vale";
            // i below 3 gives s0 to s2, sure and in folder f1. s3 to s11 are likely and in f2. The
            // header's "3 sure · 9 likely" and the one-folder test's 3 suggestions both come from
            // this split.
            s.confidence = i < 3 ? ReleaseSuggestion::Confidence::sure : ReleaseSuggestion::Confidence::likely;
            s.folderKey = i < 3 ? QStringLiteral("f1") : QStringLiteral("f2");
            s.folderName = i < 3 ? QStringLiteral("LP012 Night Drive") : QStringLiteral("Loose");
            s.reasons = {"album tag", "one cover"};
            if (i == 0) {
                s.catNo = "LP012";
                // Noon in local time keeps the shown day at 4 February in whatever zone the test
                // runs, since the same zone is used to build the moment and to read it back.
                s.date = double(QDateTime(QDate(2026, 2, 4), QTime(12, 0)).toSecsSinceEpoch());
            }
            if (i == 3) s.notes = {"Two tracks share one ISRC"};
            if (i == 4) {
                // The join points at r1, which has to be among the model's releases for the card
                // to read "Add to Paper Harbours". The test that empties the releases relies on
                // this link.
                s.kind = ReleaseSuggestion::Join{"r1"};
                s.name = "Paper Harbours";
            }
            // Track counts run 3 to 8 and then repeat: s0 has 3, s4 has 3 + 4 = 7, s5 has 8 and s6
            // has 3 again. Cards of different heights make the column's placement worth checking.
            for (int t = 0; t < 3 + i % 6; ++t) {
                const QString id = QStringLiteral("%1-t%2").arg(s.id).arg(t);
                s.trackIDs << id;
                // The second track's name starts with "B2", a vinyl side and position, while the
                // others start with a zero and one digit, "01" to "08". arg() fills both %1 places
                // with the same number.
                const QString file = t == 1 ? QStringLiteral("B2 Lowtide (Extended Mix) final master.wav")
                                            : QStringLiteral("0%1 - Track %1.wav").arg(t + 1);
                // The third title carries markup on purpose: the card must show the tags as typed
                // characters and not as bold text.
                index.insert(id, sheetTrack(id, t == 2 ? QStringLiteral("<b>Lowtide</b>") : QStringLiteral("Track %1").arg(t + 1), file));
            }
            plan.suggestions << s;
        }
        // e1 and e2 are in no suggestion and not unfiled. They exist in the index so that the
        // alias line under s0-t0 can name them by title.
        index.insert("e1", sheetTrack("e1", "Night Shift (Edit)", "e1.wav"));
        index.insert("e2", sheetTrack("e2", "Night Shift (Dub)", "e2.wav"));
        plan.aliases["s0-t0"] = {"e1", "e2"};
        // 250 is more than the 200 rows the unfiled list shows, so the cap is exercised. Row n
        // holds track un, which the later tick test counts on.
        for (int i = 0; i < 250; ++i) {
            const QString id = QStringLiteral("u%1").arg(i);
            plan.unfiled << id;
            index.insert(id, sheetTrack(id, QStringLiteral("Unfiled take %1").arg(i), "u.wav", 60 + i));
            if (i % 3 == 0) plan.unfiledWhy[id] = "no album tag, no other version";
        }
        // No suggestion has the folder key f3 and this split names none, so it appears in the full
        // list as a compact card. The f1 split below does name suggestions and appears when that
        // folder alone is shown.
        FolderSplit loose;
        loose.folderKey = "f3";
        loose.name = "Loose Ends";
        loose.tracks = 14;
        loose.artists = 5;
        loose.why = {"5 artists", "no album tag"};
        loose.unfiled = {"u1", "u2"};
        plan.splits << loose;
        FolderSplit night;
        night.folderKey = "f1";
        night.name = "LP012 Night Drive";
        night.tracks = 12;
        night.artists = 1;
        night.why = {"three album tags"};
        // These ids must stay the same as the suggestions given folderKey f1 above. "Looks like 3
        // releases" and "Accept All 3" are checked against them.
        night.suggestionIDs = {"s0", "s1", "s2"};
        // Two tracks here against 250 in the whole plan let a test tell the folder's own unfiled
        // list from the overall count.
        night.unfiled = {"u3", "u4"};
        night.kinds = "an album and two singles";
        plan.splits << night;
        // The index is assigned directly and before the fields are written, so whatever the
        // published plan refreshes can already look up its track ids.
        model->trackIndex = index;
        ReleaseGroup r1;
        r1.id = "r1";
        r1.name = "Paper Harbours";
        r1.catNo = "004";
        // These twelve ids have no rows in the index. The join card's subtitle needs their number
        // alone, "it has 12 tracks".
        r1.trackIDs = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
        writeField(model->releases).set({r1});
        writeField(model->releasePlan).set(plan);
    }

    std::unique_ptr<SuggestionsSheet> open() {
        // The parent is made on the first call and kept by the fixture. The returned pointer owns
        // the sheet although the sheet is also the parent's child, so it has to go before the
        // fixture does. A local in the test body does that.
        if (!parent) {
            parent = std::make_unique<QWidget>();
            parent->resize(1100, 800);
            parent->show();
        }
        auto sheet = std::make_unique<SuggestionsSheet>(*model, parent.get());
        sheet->show();
        // EXPECT is needed here, as gtest's ASSERT macros return without a value and this function
        // returns the sheet.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        settle();
        return sheet;
    }
    // Each look needs a settle before its picture, so that the restyled widgets are laid out. The
    // look goes back to light at the end, and the checks after a shot run in the same state as
    // those before it.
    void shotBoth(SuggestionsSheet& sheet, const char* state) {
        for (Look look : {Look::light, Look::dark}) {
            setLook(look);
            settle();
            shot(sheet, "releases", "suggestions", state);
        }
        setLook(Look::light);
    }
    std::unique_ptr<QWidget> parent;
};

TEST_F(SuggestionsSheetTest, EverySuggestionWithTheSplitsAndTheUnfiled) {
    fillPlan();
    auto sheet = open();
    EXPECT_EQ(sheet->size(), SuggestionsSheet::fixedSize);
    expectTexts(*sheet, {"SUGGESTED RELEASES", "12 suggestions",
                         "3 sure · 9 likely · 250 tracks unfiled · ↩ accepts, ⌫ isn't a release, ↓ next",
                         "Accept All Sure (3)", "Done", "LOOSE ENDS · 14 TRACKS · 5 ARTISTS", "Not one release",
                         "UNFILED 250"});
    // Show All has nothing to undo while no folder narrows the list.
    EXPECT_FALSE(sheet->showAllButton()->isVisible());
    // Only the split without suggestions, compact: no buttons.
    FolderSplitCard* loose = sheet->splitCard("f3");
    ASSERT_TRUE(loose);
    // f1's suggestions are already in the list as cards of their own, so its split gets no card
    // here.
    EXPECT_FALSE(sheet->splitCard("f1"));
    EXPECT_FALSE(loose->acceptAllButton());
    // The first card is chosen; its texts.
    EXPECT_EQ(sheet->chosen(), QStringLiteral("s0"));
    SuggestionCard* first = sheet->card("s0");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->chosen());
    // The card keeps the eyebrow in its own case, so the test raises it before comparing.
    EXPECT_EQ(first->text().eyebrow.toUpper(), "SURE · LP012 · 4 FEB 2026");
    EXPECT_EQ(first->text().tracks[0].alsoFiled, "also filed as “Night Shift (Edit)” and “Night Shift (Dub)”");
    // The number comes from the file name and not from the place in the list: "B2 Lowtide
    // (Extended Mix) final master.wav" gives "B2", and "01 - Track 1.wav" gives "01" with its
    // zero.
    EXPECT_EQ(first->text().tracks[1].number, "B2");
    EXPECT_EQ(first->text().tracks[0].number, "01");
    EXPECT_EQ(first->text().tracks[2].title, "<b>Lowtide</b>");
    EXPECT_EQ(sheet->card("s4")->text().title, "Add to Paper Harbours");
    // s4 has 3 + 4 % 6 = 7 tracks, and r1 has twelve. A join shows these two counts in place of
    // the artist.
    EXPECT_EQ(sheet->card("s4")->text().subtitle, "7 tracks to add · it has 12 tracks");
    // The card speaks as one element with its two decisions.
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(first);
    ASSERT_TRUE(spoken);
    // The spoken name joins title, reasons and track count, so a screen reader hears the whole
    // card without walking its labels.
    EXPECT_EQ(spoken->text(QAccessible::Name), "Night Drive. album tag · one cover. 3 tracks.");
    ASSERT_TRUE(spoken->actionInterface());
    EXPECT_EQ(spoken->actionInterface()->actionNames(), (QStringList{"Accept", "Not a release"}));
    // The unfiled list: 200 rows of 250.
    EXPECT_EQ(sheet->unfiled()->table()->model()->rowCount(), 200);
    checkPlainText(*sheet);
    shotBoth(*sheet, "all");

    // The scroll stops 20 pixels above the list, so its heading and note are in view for the
    // picture.
    sheet->scroller()->verticalScrollBar()->setValue(sheet->unfiled()->y() - 20);
    expectTexts(*sheet, {"No release found for these. They show under their artist everywhere and export under “No release”."});
    shotBoth(*sheet, "unfiled-250");
}

// The folder is set before the sheet opens, so the sheet has to read the filter when it is built
// and not just react to a later change.
TEST_F(SuggestionsSheetTest, OneFolderShowsItsSplitInFull) {
    fillPlan();
    writeField(model->suggestionsFolder).set(QStringLiteral("f1"));
    auto sheet = open();
    // The header counts the folder's 3 sure suggestions but keeps the plan's 250 unfiled tracks,
    // while the list below counts the 2 tracks of the f1 split. The likely part drops out because
    // the folder has none.
    expectTexts(*sheet, {"SUGGESTED RELEASES · ONE FOLDER", "3 suggestions", "Show All",
                         "3 sure · 250 tracks unfiled · ↩ accepts, ⌫ isn't a release, ↓ next",
                         "Looks like 3 releases, not one", "Accept All 3", "Leave Them Unfiled", "UNFILED 2"});
    shotBoth(*sheet, "folder");
    sheet->showAllButton()->click();
    settle();
    // The button clears the model's field instead of hiding the filter in the sheet, so other
    // readers of that field see the whole plan as well.
    EXPECT_EQ(model->suggestionsFolder(), std::nullopt);
    expectTexts(*sheet, {"12 suggestions"});
    EXPECT_EQ(sheet->chosen(), QStringLiteral("s0"));  // kept: still shown
}

// Without fillPlan the model has an empty plan. The sheet must then open with no choice, no bulk
// button and no unfiled list.
TEST_F(SuggestionsSheetTest, NothingWaits) {
    auto sheet = open();
    expectTexts(*sheet, {"Nothing waits", "↩ accepts, ⌫ isn't a release, ↓ next", "Nothing to decide"});
    EXPECT_FALSE(sheet->acceptAllSureButton()->isVisible());
    EXPECT_FALSE(sheet->unfiled()->isVisible());
    // The keys have nothing to act on.
    QTest::keyClick(sheet.get(), Qt::Key_Down);
    EXPECT_EQ(sheet->chosen(), std::nullopt);
    shotBoth(*sheet, "empty");
}

// A card has three states: normal, renaming and splitting. The sheet holds the id of the card in
// each mode, and the card makes its fields or ticks when it enters the mode and drops the fields
// on leaving.
TEST_F(SuggestionsSheetTest, RenameAndSplitModes) {
    fillPlan();
    auto sheet = open();
    SuggestionCard* card = sheet->card("s0");
    ASSERT_TRUE(card);
    EXPECT_FALSE(card->nameField());
    EXPECT_TRUE(card->ticks().isEmpty());

    card->renameButton()->click();
    settle();
    EXPECT_EQ(sheet->editing(), QStringLiteral("s0"));
    ASSERT_TRUE(card->nameField());
    EXPECT_EQ(card->nameField()->text(), "Night Drive");
    EXPECT_EQ(card->catNoField()->text(), "LP012");
    EXPECT_EQ(card->dateField()->text(), "4 Feb 2026");
    EXPECT_FALSE(card->acceptButton()->isVisible());
    expectTexts(*sheet, {"Accept with This Name", "Cancel"});
    shotBoth(*sheet, "rename");
    // A name of spaces disables the button.
    card->nameField()->selectAll();
    // The name was selected first, so the spaces replace it. Typed after it they would leave
    // "Night Drive" in place and the button enabled.
    QTest::keyClicks(card->nameField(), "   ");
    EXPECT_FALSE(card->acceptTypedButton()->isEnabled());

    // Split on another card ends nothing of this one's typing but takes its own mode.
    SuggestionCard* other = sheet->card("s1");
    ASSERT_TRUE(other);
    // Back to normal first, as the only way in is the action row.
    for (auto* b : card->findChildren<kit::KitButton*>())
        if (b->title() == "Cancel" && b->isVisible()) b->click();
    settle();
    EXPECT_EQ(sheet->editing(), std::nullopt);
    EXPECT_FALSE(card->nameField());

    other->splitButton()->click();
    settle();
    EXPECT_EQ(sheet->splitting(), QStringLiteral("s1"));
    // ASSERT, because the lines below index the ticks. s1 has 3 + 1 = 4 tracks and must have one
    // tick for each.
    ASSERT_EQ(other->ticks().size(), other->text().tracks.size());
    expectTexts(*sheet, {"Tick the tracks to take out."});
    // With nothing ticked there is no track to make a release of.
    EXPECT_FALSE(other->ownReleaseButton()->isEnabled());
    other->ticks()[0]->click();
    other->ticks()[1]->click();
    settle();
    EXPECT_EQ(other->text().splitLine, "2 tracks out:");
    EXPECT_TRUE(other->ownReleaseButton()->isEnabled());
    EXPECT_EQ(other->restButton()->title(), "Accept the Rest, Leave Them Unfiled");
    sheet->scroller()->ensureWidgetVisible(other, 0, 0);
    shotBoth(*sheet, "split");
    // The other two of the four are ticked, so nothing is left to accept and the title loses its
    // first half. Clearing one tick brings it back. No settle comes between, so the title has to
    // change within the click itself.
    for (QCheckBox* tick : other->ticks())
        if (!tick->isChecked()) tick->click();
    EXPECT_EQ(other->restButton()->title(), "Leave Them Unfiled");
    other->ticks()[0]->click();
    EXPECT_EQ(other->restButton()->title(), "Accept the Rest, Leave Them Unfiled");

    // ↓ still moves while a card splits; Return does nothing.
    sheet->setFocus();
    // The choice was still on s0, since click() on a button sends no mouse press to the card. One
    // step down lands on s1, the card that is splitting, which makes the following Return a real
    // test: it must not accept a half-made split.
    QTest::keyClick(sheet.get(), Qt::Key_Down);
    EXPECT_EQ(sheet->chosen(), QStringLiteral("s1"));
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    settle();
    EXPECT_EQ(sheet->chosen(), QStringLiteral("s1"));
    EXPECT_TRUE(sheet->card("s1"));
}

// The choice is kept by id while its card is shown. When the card goes, the choice falls to
// whatever takes its position, or to the new last card if that position is past the end.
TEST_F(SuggestionsSheetTest, TheChoiceFollowsTheList) {
    fillPlan();
    auto sheet = open();
    QTest::keyClick(sheet.get(), Qt::Key_Down);
    QTest::keyClick(sheet.get(), Qt::Key_Down);
    EXPECT_EQ(sheet->chosen(), QStringLiteral("s2"));
    QTest::keyClick(sheet.get(), Qt::Key_Up);
    EXPECT_EQ(sheet->chosen(), QStringLiteral("s1"));
    // s1 decided elsewhere: the card that moved up is chosen.
    writeField(model->releasePlan).modify([](ReleasePlan& p) { p.suggestions.removeAt(1); });
    settle();
    EXPECT_EQ(sheet->chosen(), QStringLiteral("s2"));
    EXPECT_FALSE(sheet->card("s1"));
    // The last one went: the new last.
    for (int i = 0; i < 20; ++i) QTest::keyClick(sheet.get(), Qt::Key_Down);
    EXPECT_EQ(sheet->chosen(), QStringLiteral("s11"));
    writeField(model->releasePlan).modify([](ReleasePlan& p) { p.suggestions.removeLast(); });
    settle();
    EXPECT_EQ(sheet->chosen(), QStringLiteral("s10"));
    // A click on a card chooses it.
    SuggestionCard* third = sheet->card("s3");
    QTest::mouseClick(third, Qt::LeftButton, {}, QPoint(30, 8));
    EXPECT_EQ(sheet->chosen(), QStringLiteral("s3"));
    EXPECT_TRUE(third->chosen());
    // Escape closes.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
}

// The action buttons appear with the first ticks. An action clears the ticks whether or not it
// changed anything, so old ticks can't leak into the next action.
TEST_F(SuggestionsSheetTest, UnfiledTicksShowTheButtonsAndGoAfterAnAction) {
    fillPlan();
    auto sheet = open();
    UnfiledList* list = sheet->unfiled();
    kit::TickTable* table = list->table();
    EXPECT_FALSE(list->makeButton()->isVisible());
    // visualRect gives positions relative to what is scrolled into view, so row 0 is brought there
    // before the clicks are aimed.
    table->scrollTo(table->model()->index(0, 0));
    // Item views take mouse events on their viewport, not on the table widget. The click lands in
    // column 1 of rows 0 and 2, and each click must flip its row's tick.
    for (int row : {0, 2}) QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(row, 1)).center());
    EXPECT_TRUE(list->makeButton()->isVisible());
    EXPECT_EQ(list->makeButton()->title(), "Make a Release of 2");
    EXPECT_TRUE(list->notReleaseButton()->isVisible());
    // Without a library the model writes nothing: the ticks go all the same, the rows stay.
    list->notReleaseButton()->click();
    settle();
    EXPECT_TRUE(table->tickModel()->ticked().isEmpty());
    EXPECT_FALSE(list->makeButton()->isVisible());
    EXPECT_EQ(table->model()->rowCount(), 200);
    // Space flips the current row.
    table->setFocus();
    // Rows follow the plan's order, so row 3 is track u3. Space goes to the current row, which is
    // why it is set first.
    table->setCurrentIndex(table->model()->index(3, 1));
    QTest::keyClick(table, Qt::Key_Space);
    EXPECT_EQ(table->tickModel()->ticked(), (QSet<QString>{"u3"}));
}

// The binding counts its refreshes. A missing dependency would leave stale texts, and an extra one
// would redo the list for changes it doesn't show, so both directions are checked.
TEST_F(SuggestionsSheetTest, OnlyTheFieldsItShowsRefreshIt) {
    fillPlan();
    auto sheet = open();
    kit::ViewBinding* binding = sheet->binding();
    struct Case {
        const char* what;
        std::function<void()> change;
        int refreshes;
    };
    // The cases run in order on one sheet and their changes add up. Each is measured against a
    // count taken just before it, so earlier cases don't disturb the number.
    const std::vector<Case> cases = {
        {"the plan", [&] { writeField(model->releasePlan).modify([](ReleasePlan& p) { p.unfiled.removeLast(); }); }, 1},
        {"the folder", [&] { writeField(model->suggestionsFolder).set(QStringLiteral("f2")); }, 1},
        {"the releases", [&] { writeField(model->releases).set({}); }, 1},
        {"the search text", [&] { writeField(model->searchText).set(QStringLiteral("x")); }, 0},
        {"the filter of new finds", [&] { writeField(model->newCount).set(3); }, 0},
    };
    for (const Case& c : cases) {
        const int before = binding->refreshes();
        c.change();
        settle();
        EXPECT_EQ(binding->refreshes() - before, c.refreshes) << c.what;
    }
}

TEST_F(SuggestionsSheetTest, CardsFollowTheReleasesAndTracksTheyRead) {
    fillPlan();
    auto sheet = open();
    SuggestionCard* join = sheet->card("s4");
    ASSERT_TRUE(join);
    EXPECT_TRUE(join->mergeButton()->isEnabled());
    // The release it joins is gone, and with it the only one to merge into.
    writeField(model->releases).set({});
    settle();
    EXPECT_FALSE(join->mergeButton()->isEnabled());
    // Without its target the join can't say how many tracks the release has, so the subtitle falls
    // back to the artist and its own 3 + 4 = 7 tracks.
    EXPECT_EQ(join->text().subtitle, "Lumen Vale · 7 tracks");
    // A track renamed in the catalog.
    model->trackIndex["s4-t0"].title = "Renamed";
    writeField(model->tracks).set({sheetTrack("s4-t0", "Renamed", "x.wav")});
    settle();
    EXPECT_EQ(join->text().tracks[0].title, "Renamed");
}

// Every made card sits where the column measures it, and the cards tile
// top to bottom with the column's spacing.
void expectCardsPlaced(const SuggestionColumn& column) {
    const QStringList ids = column.ids();
    // QRect::bottom() is top + height - 1, hence the added 1 before the 14 pixels of spacing. A
    // card at 0 that is 100 high has its bottom at 99, and the next one starts at 114.
    for (qsizetype i = 1; i < ids.size(); ++i)
        EXPECT_EQ(column.cardRect(ids[i]).top(), column.cardRect(ids[i - 1]).bottom() + 1 + 14) << ids[i].toStdString();
    for (SuggestionCard* c : column.madeCards())
        EXPECT_EQ(c->geometry(), column.cardRect(c->suggestion().id)) << c->suggestion().id.toStdString();
    // The column ends at the last card's edge with no spacing after it. An empty column is
    // skipped, since constLast() needs at least one id.
    if (!ids.isEmpty()) {
        EXPECT_EQ(column.heightForWidth(column.width()), column.cardRect(ids.constLast()).bottom() + 1);
    }
}

// The column knows a rectangle for each suggestion but builds widgets as they are needed.
// madeCard() looks without making, while the sheet's card() makes the one asked for, so the two
// must not be swapped in these checks.
TEST_F(SuggestionsSheetTest, CardsAreMadeAsTheyComeIntoView) {
    fillPlan();
    auto sheet = open();
    SuggestionColumn* column = sheet->column();
    ASSERT_EQ(column->count(), 12);
    // The first cards are made with their buttons; the rest only measured.
    ASSERT_TRUE(column->madeCard("s0"));
    EXPECT_TRUE(column->madeCard("s0")->acceptButton()->isVisible());
    EXPECT_LT(column->madeCards().size(), 12);
    EXPECT_FALSE(column->madeCard("s11"));
    expectCardsPlaced(*column);

    // Scrolled to the last card: made before anything paints.
    QScrollBar* bar = sheet->scroller()->verticalScrollBar();
    // cardRect is in the column's coordinates and the scroll bar counts in those of the scrolled
    // content, so the point is mapped first. The bar clamps the value, which may leave s11 below
    // the top edge with s10 in view above it.
    bar->setValue(column->mapTo(sheet->scroller()->widget(), column->cardRect("s11").topLeft()).y());
    EXPECT_TRUE(column->madeCard("s11"));
    EXPECT_TRUE(column->madeCard("s10"));
    settle();
    expectCardsPlaced(*column);

    // A card asked for by id is made where it belongs.
    EXPECT_FALSE(column->madeCard("s5"));
    SuggestionCard* asked = sheet->card("s5");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->geometry(), column->cardRect("s5"));
    EXPECT_FALSE(sheet->card("nope"));
}

TEST_F(SuggestionsSheetTest, ANewPlanMovesOnlyTheCardsBelowAChange) {
    fillPlan();
    auto sheet = open();
    SuggestionColumn* column = sheet->column();
    SuggestionCard* first = sheet->card("s0");
    // s10 is outside the first view; asking by id makes it, so there is an object to follow
    // through the change.
    SuggestionCard* below = sheet->card("s10");
    ASSERT_TRUE(first && below);
    const QRect firstBefore = first->geometry(), belowBefore = below->geometry();
    // Measured before the removal, because s9 has no rectangle afterwards. Cards below must move
    // up by its height and the one 14 pixel gap that goes with it.
    const int gone = column->cardRect("s9").height() + 14;

    writeField(model->releasePlan).modify([](ReleasePlan& p) { p.suggestions.removeAt(9); });
    settle();
    EXPECT_FALSE(column->madeCard("s9"));
    EXPECT_EQ(column->count(), 11);
    // The same card objects: above untouched, below moved up by the one gone.
    EXPECT_EQ(column->madeCard("s0"), first);
    EXPECT_EQ(column->madeCard("s10"), below);
    EXPECT_EQ(first->geometry(), firstBefore);
    EXPECT_EQ(below->geometry(), belowBefore.translated(0, -gone));
    expectCardsPlaced(*column);

    // A card growing (its rename fields) pushes those below it down.
    SuggestionCard* second = sheet->card("s1");
    // s1 is renamed, and its new height must shift the rectangles below it. expectCardsPlaced then
    // compares both the measured rectangles and the made widgets.
    const int before = second->height();
    second->renameButton()->click();
    settle();
    EXPECT_NE(second->height(), before);
    expectCardsPlaced(*column);

    // A card whose suggestion changed is the same card with the new text.
    writeField(model->releasePlan).modify([](ReleasePlan& p) { p.suggestions[0].name = "Night Drive (Deluxe)"; });
    settle();
    EXPECT_EQ(column->madeCard("s0"), first);
    EXPECT_EQ(first->text().title, "Night Drive (Deluxe)");
    expectCardsPlaced(*column);
}

// MARK: keys on a real library

class SuggestionsSheetKeysTest : public SuggestionsSheetTest {
protected:
    // The rows go in before the index is given to the model, and the reload comes last, as it
    // builds the plan from them. Tests on this fixture start with a plan made by the model itself,
    // not by fillPlan.
    SuggestionsSheetKeysTest() {
        SQLiteDB& db = library.index->db();
        db.run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES('t-1','trackFolder','t-1','/music/Tracks',1,1)");
        // Three release folders of three tracks by three artists.
        int n = 0;
        for (const char* folder : {"Kestrel - Lowtide EP (2021)", "Marlin - Undertow EP (2022)", "Heron - Nightfall EP (2023)"}) {
            // section() takes the first word of the folder name: "Kestrel - Lowtide EP (2021)"
            // gives "Kestrel".
            const QString artist = QString::fromLatin1(folder).section(u' ', 0, 0);
            for (const char* title : {"Alpha", "Beta", "Gamma"}) {
                // n runs on across the folders, giving k1 to k9 and file names 01 to 09. Ids and
                // content keys are therefore unique, and the artist in each title keeps the three
                // "Alpha" tracks apart.
                ++n;
                const QString id = QStringLiteral("k%1").arg(n);
                db.run("INSERT INTO tracks(id, title, artist, file_name, source_path, duration, signature, added_at, "
                       "folder_id, content_key) VALUES(?,?,?,?,?,180,x'00',1,'t-1',?)",
                       {id, artist + u' ' + QString::fromLatin1(title), artist,
                        QStringLiteral("0%1 %2.wav").arg(n).arg(QString::fromLatin1(title)),
                        QString::fromLatin1(folder) + u'/' + QString::fromLatin1(title) + ".wav", QStringLiteral("ck-") + id});
            }
        }
        writeField(model->index).set(library.index);
        model->runnerHeld = true;
        model->dataFolder = library.dir.path();
        reload();
    }
    // An ASSERT leaves just this function, so the constructor carries on after a failed reload.
    // gtest still skips the test body when a fatal failure happened during construction.
    void reload() {
        const TaskHandle task = spawnMain(model.get(), [this](TaskGuard) { return model->reload(); });
        ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
    }
    // Decisions are counted in the journal and not by what the sheet shows, so a decision written
    // twice is caught even when the list looks right.
    qint64 decisions() const { return test::journaledCount(kit, QStringLiteral("release.decision")); }
    test::FreshLibrary library;
};

TEST_F(SuggestionsSheetKeysTest, ReturnAcceptsAndTheChoiceMoves) {
    const qsizetype planned = model->releasePlan().suggestions.size();
    ASSERT_GE(planned, 3) << "three release folders give three suggestions";
    auto sheet = open();
    // The ids are copied before any decision, so ids[0] to ids[2] go on naming the same
    // suggestions while the list shrinks.
    const QStringList ids = sheet->shownModel().shownIDs();
    // The middle one: the card that moved up is chosen next.
    QTest::keyClick(sheet.get(), Qt::Key_Down);
    EXPECT_EQ(sheet->chosen(), ids[1]);
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    // Accepting ends in a reload, which takes several turns of the event loop. The sheet stops
    // giving a card for the id once the new plan is shown, and that is the sign to go on.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return !sheet->card(ids[1]);
    }));
    EXPECT_EQ(decisions(), 1);
    EXPECT_EQ(model->releases().size(), 1);
    EXPECT_EQ(sheet->chosen(), ids[2]);
    // Shift+Backspace dismisses the last one: the new last is chosen.
    QTest::keyClick(sheet.get(), Qt::Key_Backspace, Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return !sheet->card(ids[2]);
    }));
    EXPECT_EQ(decisions(), 2);
    EXPECT_EQ(test::lastJournaled(kit, "release.decision").value("kind"), "dismiss");
    // ids[1] was accepted and ids[2] dismissed, so of the three suggestions the first is left, and
    // the choice moves back to it.
    EXPECT_EQ(sheet->chosen(), ids[0]);
    // Ctrl+Backspace is passed on: nothing is decided.
    QTest::keyClick(sheet.get(), Qt::Key_Backspace, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(sheet->card(ids[0]));
    EXPECT_EQ(decisions(), 2);
}

TEST_F(SuggestionsSheetKeysTest, AHeldReturnOrADoubleClickDecidesOnce) {
    auto sheet = open();
    const QStringList ids = sheet->shownModel().shownIDs();
    ASSERT_GE(ids.size(), 2);
    // A held Return: the press, then its repeats before the reload publishes.
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    for (int i = 0; i < 5; ++i) {
        // The last argument marks the event as an auto-repeat, which is how a held key arrives.
        // sendEvent delivers it at once, so all five reach the sheet before the event loop can
        // bring the reload's result.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
        QApplication::sendEvent(sheet.get(), &repeat);
    }
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return !sheet->card(ids[0]);
    }));
    // One more settle gives a wrongly started second decision time to reach the journal before the
    // count is read.
    settle();
    EXPECT_EQ(decisions(), 1);
    EXPECT_EQ(model->releases().size(), 1);

    // A double click on Accept.
    SuggestionCard* next = sheet->card(ids[1]);
    ASSERT_TRUE(next);
    // The double click and the extra click follow each other without a settle, so the later
    // presses hit the button while the first decision is still on its way.
    QTest::mouseDClick(next->acceptButton(), Qt::LeftButton);
    QTest::mouseClick(next->acceptButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return !sheet->card(ids[1]);
    }));
    settle();
    EXPECT_EQ(decisions(), 2);
    EXPECT_EQ(model->releases().size(), 2);
}

TEST_F(SuggestionsSheetKeysTest, ReturnInTheNameFieldAcceptsThroughIt) {
    auto sheet = open();
    const QStringList ids = sheet->shownModel().shownIDs();
    SuggestionCard* card = sheet->card(ids[0]);
    card->renameButton()->click();
    settle();
    ASSERT_TRUE(card->nameField());
    card->nameField()->setFocus();
    card->nameField()->selectAll();
    QTest::keyClicks(card->nameField(), "  ");  // spaces only: the model falls back to the suggested name
    // The empty date field is an answer too: the accepted release must end up with no date at all.
    card->dateField()->setText(QString());
    QTest::keyClick(card->nameField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return !sheet->card(ids[0]);
    }));
    settle();
    EXPECT_EQ(decisions(), 1);
    ASSERT_EQ(model->releases().size(), 1);
    EXPECT_FALSE(model->releases().constFirst().date.has_value());
    // Only that card: the next one stays.
    EXPECT_TRUE(sheet->card(ids[1]));
}

}  // namespace suggestions_sheet_test
}  // namespace sonark
