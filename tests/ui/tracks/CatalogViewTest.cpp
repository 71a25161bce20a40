/*
 * Drives the track catalog's view against a model whose fields are written directly, then compares
 * the cells, texts, menus and dialogs it shows. Writing a field announces the change, settle()
 * lets the view catch up, and large catalogs need waitUntil() because their rows are built on a
 * worker. Tests that edit or remove tracks also put a real library index behind the model and keep
 * its rows and the published ones alike. Those edits end in a reload that reads the library, so
 * such a test waits for the reload before its local library is destroyed.
 */
#include "ui/ScreenKit.h"

#include "model/FieldWrites.h"
#include "screens/kit/Components.h"
#include "screens/kit/ViewBinding.h"
#include "screens/tracks/CatalogTableModel.h"
#include "screens/tracks/CatalogView.h"
#include "screens/tracks/RenameSheet.h"
#include "screens/window/Panels.h"
#include "support/HoldWrites.h"
#include "support/LibraryFixture.h"

#include "screens/kit/logic/Texts.h"

#include <QAbstractButton>
#include <algorithm>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace sonark {
namespace catalogview_test {

using test::waitUntil;

// Records what the view's buttons ask of the open panels.
class RecordingPanels final : public Panels {
public:
    void chooseTrackFolders() override { ++folders; }
    void chooseTrackFiles() override { ++files; }
    int folders = 0;
    int files = 0;
};

// The file name and path follow from the id: "a" gives a.wav under /masters/. Callers change the
// flags they need afterwards, so a typed or switched-off row still carries a duration, a variant
// count and a file name that the view has to leave out.
TrackRow trackRow(const QString& id, const QString& artist, const QString& title, double duration = 215) {
    TrackRow row;
    row.id = id;
    row.artist = artist;
    row.title = title;
    row.duration = duration;
    row.variantCount = 8;
    row.fileName = id + QStringLiteral(".wav");
    row.sourcePath = QStringLiteral("/masters/") + row.fileName;
    return row;
}

class CatalogViewTest : public test::ScreenTest {
protected:
    // The index is filled first because it announces nothing itself. The write to tracks is what
    // sets off the refresh, and by then both must hold the same rows.
    void publish(const QList<TrackRow>& tracks) {
        model->trackIndex.clear();
        for (const TrackRow& track : tracks) model->trackIndex.insert(track.id, track);
        writeField(model->tracks).set(tracks);
    }
    // This map is a plain member and not written through writeField, so the change has to be
    // announced by hand or the view would keep its old release column.
    void fileUnder(const QHash<QString, QString>& releaseOfTrack) {
        model->releaseOfTrack = releaseOfTrack;
        emit model->changed(AppField::releaseOfTrack);
    }
    // The fixed size keeps the pictures comparable. After settle() a small catalog has its rows;
    // one of thousands may still be building. The caller owns the view, which goes at the end of
    // the test, before the fixture's model.
    std::unique_ptr<CatalogView> view() {
        auto shown = std::make_unique<CatalogView>(*model, panels);
        shown->resize(1180, 640);
        shown->show();
        settle();
        return shown;
    }
    // A catalog with one of everything the table shows: a release, a
    // suggestion, an unfiled track, a typed one, two switched off, an import.
    void fullCatalog() {
        TrackRow typed = trackRow(QStringLiteral("typed"), QStringLiteral("Mara Lind"), QStringLiteral("Harbour Lights"));
        typed.isTyped = true;
        // An hour long, so past the ten minutes named in the switched-off text. The other
        // switched-off track, at 140 seconds, shows a plain "Off".
        TrackRow offLong = trackRow(QStringLiteral("set"), QStringLiteral("Mara Lind"), QStringLiteral("Live Set 2019"), 3600);
        offLong.excluded = true;
        offLong.setSuggested = true;
        TrackRow off = trackRow(QStringLiteral("off"), QStringLiteral("Ove"), QStringLiteral("Old Demo"), 140);
        off.excluded = true;
        // The first title repeats its artist, and the table is expected to show just "Night Drive"
        // for it.
        publish({trackRow(QStringLiteral("a"), QStringLiteral("Mara Lind"), QStringLiteral("Mara Lind - Night Drive")),
                 trackRow(QStringLiteral("b"), QStringLiteral("Mara Lind"), QStringLiteral("Coastline")),
                 trackRow(QStringLiteral("c"), QStringLiteral("Ove"), QStringLiteral("Tides (Club Mix)")), typed, offLong, off,
                 trackRow(QStringLiteral("d"), QStringLiteral("Jun"), QStringLiteral("Lone Single"))});
        ReleaseGroup release;
        release.id = QStringLiteral("r1");
        release.name = QStringLiteral("Night Drive EP");
        writeField(model->releases).set({release});
        fileUnder({{QStringLiteral("a"), QStringLiteral("r1")}, {QStringLiteral("b"), QStringLiteral("r1")}});
        ReleasePlan plan;
        // Three suggestions for the banner to count, though a track points just to the first,
        // "Tides". Its two reasons become the help text on that track's release cell, joined by a
        // dot.
        for (int i = 0; i < 3; ++i) {
            ReleaseSuggestion s;
            s.id = QStringLiteral("s%1").arg(i);
            s.name = i == 0 ? QStringLiteral("Tides") : QStringLiteral("Other %1").arg(i);
            s.reasons = {QStringLiteral("Same folder"), QStringLiteral("Same artist")};
            plan.suggestions << s;
        }
        plan.suggestionOf = {{QStringLiteral("c"), QStringLiteral("s0")}};
        plan.unfiled = {QStringLiteral("d")};
        writeField(model->releasePlan).set(plan);
        QList<float> levels;
        // 37 and 64 share no factor, so the 64 steps visit each value from 0 to 63 once, in a
        // jagged order: 0, 37, 10, 47 and so on. Divided by 64, the levels stay from 0 up to just
        // below 1.
        for (int i = 0; i < 64; ++i) levels << float((i * 37) % 64) / 64.0f;
        writeField(model->waveforms).set({{QStringLiteral("a"), levels}, {QStringLiteral("b"), levels}, {QStringLiteral("c"), levels},
                                          {QStringLiteral("set"), levels}, {QStringLiteral("off"), levels}, {QStringLiteral("d"), levels}});
        // One count above zero and one of exactly zero, which the table shows as a dash and not as
        // a number. The other tracks have no entry at all.
        writeField(model->clipsPerTrack).set({{QStringLiteral("a"), 12}, {QStringLiteral("c"), 0}});
        writeField(model->importProgress).set(CatalogImporter::Progress{3, 40, 3, 0, QStringLiteral("Masters/Night Drive (Extended).wav")});
    }
    // A dialog that went away (closed now, deleted later).
    static bool gone(QWidget* dialog) { return !dialog || !dialog->isVisible(); }
    // Gives -1 for an id that the table does not show, such as one the filter hides.
    int rowOf(const CatalogView& shown, const QString& id) { return shown.tableModel()->rowOf(id); }
    QString cell(const CatalogView& shown, const QString& id, int column, int role = Qt::DisplayRole) {
        return shown.tableModel()->index(rowOf(shown, id), column).data(role).toString();
    }
    // The menu's items as shown (mnemonic marks taken away), dividers as "--".
    static QStringList shownItems(QMenu* menu) {
        QStringList items;
        for (QAction* action : menu->actions()) items << (action->isSeparator() ? QStringLiteral("--") : kit::shownMenuText(action->text()));
        return items;
    }
    // Looks through the top level of the menu and returns null when no item has that text. Tests
    // use the null to show that an item is absent; a submenu's items are reached through its own
    // menu.
    static QAction* item(QMenu* menu, const QString& shown) {
        for (QAction* action : menu->actions())
            if (kit::shownMenuText(action->text()) == shown) return action;
        return nullptr;
    }
    // Replaces the selection with the given ids, which must all be in the table. An empty list
    // clears it.
    void select(CatalogView& shown, const QStringList& ids) {
        QItemSelection chosen;
        for (const QString& id : ids) {
            const int row = rowOf(shown, id);
            // Each range spans the full row, because selectedRows() reports just the rows whose
            // columns are all selected.
            chosen.select(shown.tableModel()->index(row, 0), shown.tableModel()->index(row, CatalogTableModel::columnCount_ - 1));
        }
        shown.table()->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect);
        // The current cell moves to the first id with NoUpdate, so that the selection made above
        // stays as it is.
        if (!ids.isEmpty()) shown.table()->selectionModel()->setCurrentIndex(shown.tableModel()->index(rowOf(shown, ids.first()), 1),
                                                                            QItemSelectionModel::NoUpdate);
        settle();
    }
    // Opens the track menu on `ids` and lets it fill.
    QMenu* openMenu(CatalogView& shown, const QSet<QString>& ids) {
        shown.openTrackMenu(ids, shown.mapToGlobal(QPoint(200, 200)));
        settle();
        return shown.trackMenu();
    }

    // Held here as well as passed to the view, so a test can read the counts after clicking.
    std::shared_ptr<RecordingPanels> panels = std::make_shared<RecordingPanels>();
};

TEST_F(CatalogViewTest, AnEmptyCatalogOffersBothWaysIn) {
    auto shown = view();
    expectTexts(*shown, {"0 tracks", "Drop in your tracks", "Add Tracks Folder\u2026", "Add Tracks\u2026", "artists",
                         "releases", "switched off"});
    EXPECT_TRUE(shown->emptyState()->isVisible());
    EXPECT_FALSE(shown->banner()->isVisible());
    // Presses every button of the empty state. One call of each kind shows that both are connected
    // and that neither asks twice.
    for (QAbstractButton* button : shown->emptyState()->findChildren<QAbstractButton*>()) button->click();
    EXPECT_EQ(panels->folders, 1);
    EXPECT_EQ(panels->files, 1);
    checkPlainText(*shown);
    for (Look look : {Look::light, Look::dark}) {
        setLook(look);
        shot(*shown, QStringLiteral("tracks"), QStringLiteral("tracks"), QStringLiteral("empty"));
    }

    // An import of total 0 still draws its bar, and the catalog is no longer empty.
    writeField(model->importProgress).set(CatalogImporter::Progress{});
    settle();
    EXPECT_FALSE(shown->emptyState()->isVisible());
    auto* bar = shown->findChild<QProgressBar*>();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    // Qt draws a progress bar whose minimum and maximum are both 0 as a busy indicator, so a total
    // of 0 is raised to 1.
    EXPECT_EQ(bar->maximum(), 1);
    expectTexts(*shown, {"Adding 0 of 0"});
}

TEST_F(CatalogViewTest, TheCatalogShowsHowEachTrackIsFiled) {
    fullCatalog();
    auto shown = view();
    expectTexts(*shown, {"7 tracks", "3 suggested releases \u00B7 1 track unfiled", "Unfiled only", "Review\u2026",
                         "Adding 3 of 40", "Night Drive", "Night Drive EP", "Suggested: Tides", "Typed \u00B7 no file",
                         "Off \u00B7 over 10 min", "Off", "On"});
    // Seven tracks but three artists: Mara Lind, Ove and Jun. An artist with several tracks counts
    // once.
    EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("artistsFigure"))->text(), QStringLiteral("3"));
    // The long set and the old demo. The typed track has no file but is not switched off.
    EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("switchedOffFigure"))->text(), QStringLiteral("2"));
    EXPECT_TRUE(shown->banner()->isVisible());
    EXPECT_FALSE(shown->emptyState()->isVisible());
    // the help texts under the pointer
    EXPECT_EQ(cell(*shown, "c", CatalogTableModel::release, Qt::ToolTipRole), kit::tooltip("Same folder \u00B7 Same artist"));
    EXPECT_EQ(cell(*shown, "d", CatalogTableModel::release, Qt::ToolTipRole), kit::tooltip("No release."));
    EXPECT_EQ(cell(*shown, "d", CatalogTableModel::release), QStringLiteral("\u2014"));
    // The row holds the default 215 seconds, yet a typed track has no file to measure, so no
    // length is shown.
    EXPECT_EQ(cell(*shown, "typed", CatalogTableModel::length), QStringLiteral("\u2013"));
    EXPECT_EQ(cell(*shown, "typed", CatalogTableModel::bars, Qt::ToolTipRole), kit::tooltip("Typed by you: no file yet"));
    EXPECT_EQ(cell(*shown, "a", CatalogTableModel::found), QStringLiteral("12"));
    EXPECT_EQ(cell(*shown, "c", CatalogTableModel::found), QStringLiteral("\u2013"));
    // The row's variant count is 8, but for this switched-off track the column shows a dash.
    EXPECT_EQ(cell(*shown, "set", CatalogTableModel::copies), QStringLiteral("\u2013"));
    checkPlainText(*shown);
    for (Look look : {Look::light, Look::dark}) {
        setLook(look);
        shot(*shown, QStringLiteral("tracks"), QStringLiteral("tracks"), QStringLiteral("catalog"));
    }

    // "Unfiled only" hides the tracks a release holds.
    shown->findChild<QCheckBox*>()->click();
    settle();
    EXPECT_EQ(rowOf(*shown, "a"), -1);
    // A suggested release does not hold its track yet, so "c" stays beside the unfiled "d".
    EXPECT_GE(rowOf(*shown, "c"), 0);
    EXPECT_GE(rowOf(*shown, "d"), 0);
}

TEST_F(CatalogViewTest, ReviewOpensTheSuggestionsOnTheFirstSplitsFolder) {
    publish({trackRow("a", "Ana", "One")});
    ReleasePlan plan;
    plan.unfiled = {QStringLiteral("a")};
    writeField(model->releasePlan).set(plan);
    auto shown = view();
    auto* review = shown->banner()->findChild<QPushButton*>();
    ASSERT_TRUE(review);
    EXPECT_TRUE(shown->banner()->isVisible());
    // The banner shows for the unfiled track, while its button waits for a suggestion or a split.
    EXPECT_FALSE(review->isEnabled());  // only unfiled tracks: nothing to review

    FolderSplit split;
    split.folderKey = QStringLiteral("/masters/mixed");
    split.name = QStringLiteral("Mixed");
    plan.splits = {split};
    // The plan still has its unfiled track, so the banner names both the split and the count.
    writeField(model->releasePlan).set(plan);
    settle();
    expectTexts(*shown, {"Mixed isn't one release \u00B7 1 track unfiled"});
    ASSERT_TRUE(review->isEnabled());
    review->click();
    EXPECT_TRUE(model->suggestionsShown());
    // The split's folder key is passed along, not its display name, so the suggestions open on
    // that folder.
    EXPECT_EQ(model->suggestionsFolder(), std::optional<QString>(split.folderKey));

    // A plan with only a split shows no banner.
    plan.unfiled.clear();
    writeField(model->releasePlan).set(plan);
    settle();
    EXPECT_FALSE(shown->banner()->isVisible());
}

TEST_F(CatalogViewTest, SortingAndSelectionFollowTheIdsThroughAReload) {
    // The three orders differ: by artist the ids run 2, 3, 1, by title 3, 1, 2, and by title
    // descending 2, 1, 3. The first row alone therefore tells most of the changes below apart.
    publish({trackRow("1", "Zed", "b"), trackRow("2", "Ana", "c"), trackRow("3", "Bo", "a")});
    auto shown = view();
    EXPECT_EQ(rowOf(*shown, "2"), 0);  // artist first
    // Emits the header's own signal, so the click needs no mouse position.
    shown->table()->horizontalHeader()->sectionClicked(CatalogTableModel::title);
    settle();
    EXPECT_EQ(rowOf(*shown, "3"), 0);
    shown->table()->horizontalHeader()->sectionClicked(CatalogTableModel::title);
    settle();
    EXPECT_EQ(rowOf(*shown, "2"), 0);  // the same header again: descending
    shown->table()->horizontalHeader()->sectionClicked(CatalogTableModel::copies);  // does not sort
    settle();
    EXPECT_EQ(rowOf(*shown, "2"), 0);

    select(*shown, {"1", "3"});
    EXPECT_EQ(model->selectedTrackIDs(), (QStringList{"1", "3"}));  // catalog order
    // A reload with a new track and one gone keeps the chosen ones that are left.
    publish({trackRow("0", "Al", "d"), trackRow("1", "Zed", "b"), trackRow("2", "Ana", "c")});
    settle();
    // The view remembers the chosen ids, including "3", which has left the catalog. The model's
    // list is narrowed to ids that still exist, so an action never gets a track that is gone.
    EXPECT_EQ(shown->selection(), (QSet<QString>{"1", "3"}));
    EXPECT_EQ(model->selectedTrackIDs(), (QStringList{"1"}));
    // The table's own selection has to be put back by id. By title descending, "1" stood in row 1
    // and now stands in row 2, below the new "d" and the old "c"; a selection kept by row number
    // would mark "2".
    const QModelIndexList rows = shown->table()->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().row(), rowOf(*shown, "1"));
}

// A label's whole catalog is built off the main thread: the refresh returns
// with the rows shown so far, the new ones land in one step, the selection
// follows its ids, and a view closed mid-build is left alone.
TEST_F(CatalogViewTest, ALargeCatalogsRowsAreBuiltOnAWorkerAndLandInOneStep) {
    // The artists repeat every 40 tracks, so sorting has ties to settle by title. Just "t5" takes
    // the given title, which makes it possible to see that a later build brought new contents and
    // not merely one more row.
    const auto catalog = [](int count, const QString& renamed) {
        QList<TrackRow> tracks;
        for (int i = 0; i < count; ++i)
            tracks << trackRow(QStringLiteral("t%1").arg(i), QStringLiteral("Artist %1").arg(i % 40),
                               i == 5 ? renamed : QStringLiteral("Song %1").arg(i));
        return tracks;
    };
    publish(catalog(6000, QStringLiteral("Song 5")));
    auto shown = view();
    // The rows come from the worker, so the test waits for the full count before it selects
    // anything.
    ASSERT_TRUE(waitUntil([&] { return shown->tableModel()->rowCount() == 6000; }));
    select(*shown, {"t5", "t7"});

    publish(catalog(6001, QStringLiteral("Night Drive")));
    // Runs the refresh at once and returns without turning the event loop. The next two checks
    // therefore see the table before the worker's rows can land.
    shown->binding()->refreshNow();
    EXPECT_EQ(shown->tableModel()->rowCount(), 6000);  // nothing changed under the main thread yet
    EXPECT_EQ(shown->selection(), (QSet<QString>{"t5", "t7"}));
    ASSERT_TRUE(waitUntil([&] { return shown->tableModel()->rowCount() == 6001; }));
    EXPECT_EQ(cell(*shown, "t5", CatalogTableModel::title), QStringLiteral("Night Drive"));
    // "Artist 0" sorts before the other artists, and "Song 0" comes first among that artist's
    // titles.
    EXPECT_EQ(rowOf(*shown, "t0"), 0);  // sorted: artist, then title
    const QModelIndexList chosen = shown->table()->selectionModel()->selectedRows();
    // The selection was made on the old rows. After the exchange both ids have to be selected
    // again, wherever the new order puts them.
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(model->selectedTrackIDs(), (QStringList{"t5", "t7"}));

    // Two builds in a row: the later one is what stays.
    publish(catalog(6003, QStringLiteral("Song 5")));
    shown->binding()->refreshNow();
    // Published before the loop has turned, so the build for 6003 rows is overtaken while its
    // result is still due.
    publish(catalog(6002, QStringLiteral("Song 5")));
    shown->binding()->refreshNow();
    ASSERT_TRUE(waitUntil([&] { return shown->tableModel()->rowCount() == 6002; }));
    // Gives the overtaken build time to report. If its rows were taken on arrival, the count would
    // go from 6002 to 6003 here.
    for (int turn = 0; turn < 20; ++turn) settle();
    EXPECT_EQ(shown->tableModel()->rowCount(), 6002);

    // A catalog shrunk below the worker's size is shown at once.
    publish(catalog(3, QStringLiteral("Song 5")));
    shown->binding()->refreshNow();
    // No wait stands between the refresh and this check: three rows are built in place.
    EXPECT_EQ(shown->tableModel()->rowCount(), 3);

    // Closed while its rows are built: the build's end touches nothing.
    publish(catalog(6000, QStringLiteral("Song 5")));
    shown->binding()->refreshNow();
    shown.reset();
    QElapsedTimer waited;
    // Keeps the loop turning for over 400 ms so that the build's end can be delivered. If it still
    // reached for the destroyed view, it would do so during this wait.
    waited.start();
    EXPECT_TRUE(waitUntil([&] { return waited.elapsed() > 400; }));
}

TEST_F(CatalogViewTest, TheTrackMenuFillsAsItOpensAndOnTheMenuKey) {
    fullCatalog();
    ReleaseGroup dnb;
    // Qt menus read a single "&" as a mnemonic mark, so this name has to be escaped on its way
    // into the submenu or it would lose the character.
    dnb.id = QStringLiteral("r2");
    dnb.name = QStringLiteral("Drum & Bass");
    writeField(model->releases).set({model->releases().first(), dnb});
    auto shown = view();
    EXPECT_TRUE(shown->trackMenu()->actions().isEmpty());  // nothing until it opens

    QMenu* menu = openMenu(*shown, {"a"});
    ASSERT_TRUE(menu->isVisible());
    // The whole menu for one ordinary track that has a file and is filed under a release, in
    // order, dividers included.
    EXPECT_EQ(shownItems(menu), QStringList({"Switch On", "Switch Off", "--", "Set Artist and Release\u2026",
                                             "Merge into Release\u2026", "Split into Own Release", "Same Recording as\u2026",
                                             "Not a Release", "Send to iPhone\u2026", "Show Master in the File Manager",
                                             "--", "Remove from Catalog\u2026"}));
    // Merging is a submenu with one item per release, in the order of the model's list.
    QMenu* merge = item(menu, "Merge into Release\u2026")->menu();
    ASSERT_TRUE(merge);
    EXPECT_EQ(shownItems(merge), QStringList({"Night Drive EP", "Drum & Bass"}));  // the "&" kept
    menu->hide();

    // Several rows: no "Same Recording as…"; one typed with one ordinary: the typed pair's item.
    menu = openMenu(*shown, {"typed", "c"});
    EXPECT_FALSE(item(menu, "Same Recording as\u2026"));
    // The text takes the file name from the ordinary track and the title from the typed one,
    // whichever way round the set holds them.
    EXPECT_TRUE(item(menu, "Use c.wav for Harbour Lights"));
    menu->hide();

    // The menu key opens it on the selection.
    select(*shown, {"a", "b"});
    // The key goes to the table, which has to turn it into the same menu that the pointer opens,
    // on both selected rows.
    shown->table()->setFocus();
    QTest::keyClick(shown->table(), Qt::Key_Menu);
    settle();
    ASSERT_TRUE(shown->trackMenu()->isVisible());
    EXPECT_FALSE(item(shown->trackMenu(), "Same Recording as\u2026"));
    item(shown->trackMenu(), "Set Artist and Release\u2026")->trigger();
    settle();
    ASSERT_TRUE(shown->renameSheet());
    // Both selected tracks are by Mara Lind, so the field starts with that name.
    EXPECT_EQ(shown->renameSheet()->artistField()->text(), QStringLiteral("Mara Lind"));
    shown->renameSheet()->reject();
    settle();
}

TEST_F(CatalogViewTest, TheSheetTrimsItsFieldsAndKeysDoWhatTheySay) {
    {
        QSet<QString> many;
        // The model knows none of these ids. The heading depends on how many there are, and 1200
        // is shown with its thousands separated.
        for (int i = 0; i < 1200; ++i) many.insert(QString::number(i));
        RenameSheet sheet(*model, many, nullptr);
        sheet.show();
        settle();
        expectTexts(sheet, {"For 1,200 tracks. Leave a field empty to keep it as it is."});
    }
    test::FreshLibrary library;
    writeField(model->index).set(library.index);
    model->runnerHeld = true;
    model->dataFolder = library.dir.path();
    // The edit writes to these stored rows, while the view shows the ones published below. Both
    // have to describe the same two tracks for the sheet's starting values to fit what is stored.
    for (const char* id : {"a", "b"})
        library.index->db().run("INSERT INTO tracks(id, title, artist, release, file_name, duration, signature, added_at) "
                                "VALUES(?,?,?,?,?,180,x'00',1)",
                                {QString::fromLatin1(id), QString::fromLatin1(id), QStringLiteral("Ana"), QStringLiteral("Old"),
                                 QString::fromLatin1(id) + QStringLiteral(".wav")});
    publish({trackRow("a", "Ana", "a"), trackRow("b", "Ana", "b")});
    // Reads the stored values as "artist|release" in id order, so the checks do not depend on what
    // the view or the model shows.
    const auto names = [&] {
        return test::texts(library.index->db(), "SELECT artist || '|' || release FROM tracks ORDER BY id");
    };
    auto shown = view();
    // Goes through the menu each time and returns the sheet opened now. The pointer from an
    // earlier call must not be used after its sheet has closed, since that one is deleted later.
    const auto openSheet = [&] {
        shown->openTrackMenu({"a", "b"}, shown->mapToGlobal(QPoint(100, 100)));
        settle();
        item(shown->trackMenu(), "Set Artist and Release\u2026")->trigger();
        settle();
        shown->trackMenu()->hide();
        EXPECT_TRUE(shown->renameSheet());
        return shown->renameSheet();
    };

    RenameSheet* sheet = openSheet();
    EXPECT_EQ(sheet->artistField()->text(), QStringLiteral("Ana"));  // the artist both share
    sheet->artistField()->setText(QStringLiteral("Bo"));
    // Escape drops the typed "Bo": the library keeps its old values.
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(gone(shown->renameSheet()));
    EXPECT_EQ(names(), (std::vector<QString>{"Ana|Old", "Ana|Old"}));

    sheet = openSheet();
    // Spaces alone count as an empty field, and an empty field leaves the stored value as it is.
    sheet->artistField()->setText(QStringLiteral("   "));
    sheet->releaseField()->setText(QString());
    for (Look look : {Look::light, Look::dark}) {
        setLook(look);
        shot(*sheet, QStringLiteral("tracks"), QStringLiteral("tracks"), QStringLiteral("rename"));
    }
    sheet->releaseField()->setFocus();
    // Return inside a field saves the sheet, just as its button does.
    QTest::keyClick(sheet->releaseField(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return gone(shown->renameSheet()); }));
    ASSERT_TRUE(waitUntil([&] { return model->reloads > 0 || names() == std::vector<QString>{"Ana|Old", "Ana|Old"}; }));
    EXPECT_EQ(names(), (std::vector<QString>{"Ana|Old", "Ana|Old"}));  // spaces change nothing

    sheet = openSheet();
    // The outer spaces go and "Bo" is stored. The release was not touched, so it stays "Old".
    sheet->artistField()->setText(QStringLiteral("  Bo "));
    QTest::keyClick(sheet->artistField(), Qt::Key_Return);
    // The write ends after the sheet has closed, so the test waits for the stored rows to change.
    EXPECT_TRUE(waitUntil([&] { return names() == std::vector<QString>{"Bo|Old", "Bo|Old"}; }));
    // The reload after the edit reads the library: it ends before the library goes.
    EXPECT_TRUE(waitUntil([&] {
        return !model->tracks().isEmpty() && std::all_of(model->tracks().cbegin(), model->tracks().cend(),
                                                         [](const TrackRow& t) { return t.artist == QStringLiteral("Bo"); });
    }));
}

// A release name typed in the sheet files the tracks: under the release whose
// name matches ignoring case, else under a new one of that name.
TEST_F(CatalogViewTest, ATypedReleaseNameFilesUnderTheReleaseOfThatNameWhateverItsCase) {
    test::FreshLibrary library;
    writeField(model->index).set(library.index);
    model->runnerHeld = true;
    model->dataFolder = library.dir.path();
    // Stored without a release, so that any filing seen below comes from the sheet.
    for (const char* id : {"a", "b"})
        library.index->db().run("INSERT INTO tracks(id, title, artist, file_name, duration, signature, added_at) "
                                "VALUES(?,?,'Ana',?,180,x'00',1)",
                                {QString::fromLatin1(id), QString::fromLatin1(id), QString::fromLatin1(id) + QStringLiteral(".wav")});
    publish({trackRow("a", "Ana", "a"), trackRow("b", "Ana", "b")});
    auto shown = view();
    // Returns once the sheet has closed, which can be before the tracks are filed. Each caller
    // waits for the result it expects.
    const auto save = [&](const QSet<QString>& ids, const QString& release) {
        shown->openTrackMenu(ids, shown->mapToGlobal(QPoint(100, 100)));
        settle();
        item(shown->trackMenu(), "Set Artist and Release\u2026")->trigger();
        settle();
        shown->trackMenu()->hide();
        RenameSheet* sheet = shown->renameSheet();
        ASSERT_TRUE(sheet);
        sheet->releaseField()->setText(release);
        QTest::keyClick(sheet->releaseField(), Qt::Key_Return);
        EXPECT_TRUE(waitUntil([&] { return gone(shown->renameSheet()); }));
    };
    const auto filedUnder = [&](const QString& track) { return model->releaseOfTrack.value(track); };

    save({"a"}, QStringLiteral("Night Drive"));
    // Waits for the release and for the track's place in it, since the checks below read both.
    ASSERT_TRUE(waitUntil([&] { return model->releases().size() == 1 && !filedUnder("a").isEmpty(); }));
    const QString nightDrive = model->releases().first().id;
    EXPECT_EQ(model->releases().first().name, QStringLiteral("Night Drive"));
    EXPECT_EQ(filedUnder("a"), nightDrive);

    // Differs from the existing name just in case, so the track joins that release instead of
    // starting another.
    save({"b"}, QStringLiteral("night drive"));
    ASSERT_TRUE(waitUntil([&] { return filedUnder("b") == nightDrive; })) << filedUnder("b").toStdString();
    ASSERT_EQ(model->releases().size(), 1);  // no second release for the other case
    EXPECT_EQ(model->releases().first().name, QStringLiteral("Night Drive"));
    EXPECT_EQ(filedUnder("a"), nightDrive);
    // The cell shows the release's own spelling, not the one typed for this track.
    EXPECT_EQ(cell(*shown, "b", CatalogTableModel::columnOf(tracks::SortKey::release)), QStringLiteral("Night Drive"));

    // No release has this name, so a second one is made and "b" moves to it. "a" stays where it
    // was.
    save({"b"}, QStringLiteral("Morning"));
    ASSERT_TRUE(waitUntil([&] { return model->releases().size() == 2; }));
    EXPECT_NE(filedUnder("b"), nightDrive);
    EXPECT_EQ(filedUnder("a"), nightDrive);
}

TEST_F(CatalogViewTest, RemovingAsksWithCountsReadOffTheMainThread) {
    test::FreshLibrary library;
    // Videos name their source and matches name a video and a track, so the rows go in with what
    // they refer to first.
    SQLiteDB& db = library.index->db();
    db.run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES('s','folder','s','',1,1)");
    for (const char* v : {"v1", "v2", "v3"})
        db.run("INSERT INTO videos(id, source_id, rel_path, name, size, mtime, created, status) VALUES(?,'s',?,?,1,1,0,1)",
               {QString::fromLatin1(v), QString::fromLatin1(v), QString::fromLatin1(v)});
    for (const char* id : {"a", "b", "c"})
        db.run("INSERT INTO tracks(id, title, file_name, duration, signature, added_at) VALUES(?,?,?,180,x'00',1)",
               {QString::fromLatin1(id), QString::fromLatin1(id), QString::fromLatin1(id) + QStringLiteral(".wav")});
    const auto match = [&](const char* video, const char* track, int state) {
        db.run("INSERT INTO matches(video_id, track_id, windows, clip_start, track_offset, state, created_at, updated_at) "
               "VALUES(?,?,3,0,0,?,1,1)",
               {QString::fromLatin1(video), QString::fromLatin1(track), state});
    };
    // Track "a" was found in v1 and v2, and "b" in v3, which makes the three videos in the
    // question. The one match with state 1 is the "1 answer"; those with state 0 are not counted.
    // Track "c" has no match and is the one that stays.
    match("v1", "a", 1);
    match("v2", "a", 0);
    match("v3", "b", 0);
    writeField(model->index).set(library.index);
    model->runnerHeld = true;
    model->dataFolder = library.dir.path();
    publish({trackRow("a", "Ana", "a"), trackRow("b", "Ana", "b"), trackRow("c", "Ana", "c")});
    auto shown = view();

    // Does not wait for the question, because the first call has to show what happens while the
    // counts cannot be read yet. The item is looked up before the menu is hidden and triggered
    // after.
    const auto ask = [&](const QSet<QString>& ids) {
        shown->openTrackMenu(ids, shown->mapToGlobal(QPoint(100, 100)));
        settle();
        QAction* remove = item(shown->trackMenu(), "Remove from Catalog\u2026");
        shown->trackMenu()->hide();
        remove->trigger();
    };
    // While a writer holds the index the loop turns and no question shows yet.
    test::holdWritesWhile(*library.index, [&] { ask({"a", "b"}); }, [&] { return shown->removalQuestion() != nullptr; },
                          [](const std::function<bool()>& done) { return waitUntil(done); });
    QMessageBox* box = shown->removalQuestion();
    ASSERT_TRUE(box);
    expectTexts(*box, {"Remove 2 tracks from the catalog?",
                       "Sonark takes out the 2 tracks, the 3 videos they were found in and your 1 answer on them. The "
                       "masters stay where they are.",
                       "Remove", "Cancel"});
    checkPlainText(*box);
    // Return cancels.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return gone(shown->removalQuestion()); }));
    settle();
    // All three tracks are still stored after the cancelled question.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM tracks"), 3);

    ask({"a", "b"});
    // The cancelled box may still exist, closed but not deleted, so the wait is for a visible
    // question and not merely for one that is not null.
    ASSERT_TRUE(waitUntil([&] { return !gone(shown->removalQuestion()); }));
    QPushButton* remove = nullptr;
    // The button is found by its shown text, with any mnemonic mark taken away, since Return would
    // cancel.
    for (QAbstractButton* button : shown->removalQuestion()->buttons())
        if (kit::shownMenuText(button->text()) == QStringLiteral("Remove")) remove = qobject_cast<QPushButton*>(button);
    ASSERT_TRUE(remove);
    remove->click();
    // The notice comes once the removal is done, so the library can be counted after it.
    EXPECT_TRUE(waitUntil([&] { return model->notice().has_value(); }));
    EXPECT_EQ(model->notice()->text, AppModel::removedTracksText(2));
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM tracks"), 1);
    // The reload after the removal reads the library: it ends before the library goes.
    EXPECT_TRUE(waitUntil([&] { return model->tracks().size() == 1; }));
}

TEST_F(CatalogViewTest, TheViewRefreshesOnceForTheFieldsItShowsAndNeverForOthers) {
    auto shown = view();
    // Opening the view refreshes it too, so the checks compare with the count reached by now.
    const int before = shown->binding()->refreshes();
    publish({trackRow("a", "Ana", "One")});
    // Two fields are written before the loop turns, and both changes are taken up by a single
    // refresh.
    writeField(model->clipsPerTrack).set({{QStringLiteral("a"), 2}});
    settle();
    EXPECT_EQ(shown->binding()->refreshes(), before + 1);
    // The view shows neither of these two fields, so writing them must leave the count where it
    // was.
    writeField(model->searchText).set(QStringLiteral("night"));
    writeField(model->skippedVideos).set({VideoRow{}});
    settle();
    EXPECT_EQ(shown->binding()->refreshes(), before + 1);
}

}  // namespace catalogview_test
}  // namespace sonark
