// The release editor on a real library: the header's fields and their save
// rules, the tracks pane (ticks, Move to…, the split form), the add pane (a
// search over candidates built off the main thread), Merge with… and the
// not-a-release question, the sheet's own notice bar, its keys, and what
// refreshes it.
#include "ui/ScreenKit.h"

#include "index/Index.h"
#include "index/IndexReleases.h"
#include "model/FieldWrites.h"
#include "model/releases/EditorCalls.h"
#include "screens/commands/RootSheets.h"
#include "screens/kit/Components.h"
#include "screens/kit/NoticeBar.h"
#include "screens/kit/TickTable.h"
#include "screens/kit/ViewBinding.h"
#include "screens/kit/logic/Texts.h"
#include "screens/releases/ReleaseEditSheet.h"
#include "support/Eventually.h"
#include "support/LibraryFixture.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace sonark {
namespace release_edit_sheet_test {

using test::waitUntil;

// Builds a library of nine tracks in three folder releases, loads it into the model and opens the
// sheet over a window. The tests act on the sheet's widgets and read the outcome from the model
// and from the journal of decisions.
class ReleaseEditSheetTest : public test::ScreenTest {
protected:
    ReleaseEditSheetTest() {
        // Fixes how dates and numbers are written, so the texts compared do not depend on the
        // machine's locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        SQLiteDB& db = library.index->db();
        // The tracks below name this source in their folder_id.
        db.run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES('t-1','trackFolder','t-1','/music/Tracks',1,1)");
        // Three release folders, each with a catalog number and its artist:
        // the folder rule files each as a folder release.
        struct Folder {
            const char* name;
            const char* artist;
            QStringList titles;
        };
        // Four, three and two tracks. The counts expected in the tests follow from these: the
        // third release, say, leaves 9 - 2 = 7 tracks to add.
        const Folder folders[] = {
            {"101 Kestrel - Night Drive 04.02.26", "Kestrel", {"Night Drive", "Lowtide", "Harbour Lights", "Night Drive (Dub)"}},
            {"102 Marlin - Undertow 05.03.25", "Marlin", {"Undertow", "Riptide", "Deep Water"}},
            {"103 Heron - Nightfall 06.04.24", "Heron", {"Nightfall", "Dusk"}},
        };
        // Counts across all folders, while the track number starts again in each. "Undertow" is
        // therefore k05 with the file "01 Undertow.wav".
        int n = 0;
        for (const Folder& folder : folders) {
            int track = 0;
            for (const QString& title : folder.titles) {
                ++n;
                ++track;
                // Padded to two digits, k01 to k09. The content keys put "ck-" before the same
                // form, and the decisions below build them again, so the two must stay alike.
                const QString id = QStringLiteral("k%1").arg(n, 2, 10, QLatin1Char('0'));
                // The zero is written into the pattern, so it suits folders of fewer than ten
                // tracks.
                const QString file = QStringLiteral("0%1 %2.wav").arg(track).arg(title);
                db.run("INSERT INTO tracks(id, title, artist, file_name, source_path, duration, signature, added_at, "
                       "folder_id, content_key) VALUES(?,?,?,?,?,180,x'00',1,'t-1',?)",
                       {id, title, QString::fromLatin1(folder.artist), file,
                        QStringLiteral("/music/Tracks/") + QString::fromLatin1(folder.name) + u'/' + file, QStringLiteral("ck-") + id});
            }
        }
        // Three folder releases with fixed ids, as the folder rule would
        // have filed them, and its once-per-library passes marked done so
        // that nothing refiles them.
        {
            // Lasts to the end of this block and so covers each index write in it.
            const SQLiteDB::MainThreadUse setUp;
            Index& index = *library.index;
            index.setMeta(QStringLiteral("releaseRule"), QStringLiteral("2"));
            index.setMeta(QStringLiteral("namingRule"), QStringLiteral("2"));
            const char* catNos[] = {"KST001", "MRL002", "HRN003"};
            const char* names[] = {"Kestrel - Night Drive", "Marlin - Undertow", "Heron - Nightfall"};
            // The number of the folder's first track: 1, then 5, then 8.
            int first = 1;
            // One index walks the catalog numbers, the names and the folders together, so the
            // three lists have to keep the same order.
            for (int f = 0; f < 3; ++f) {
                ReleaseRow row;
                // The number is padded with zeros to 20 digits, which gives each release a fixed
                // id the same length.
                row.id = QStringLiteral("f-%1").arg(f + 1, 20, 10, QLatin1Char('0'));
                row.name = QString::fromLatin1(names[f]);
                row.artist = QString::fromLatin1(folders[f].artist);
                row.catNo = QString::fromLatin1(catNos[f]);
                row.how = ReleaseHow::folder;
                // The source's id, a colon and the folder's name, the same folder name the track
                // paths were built from.
                row.folder = QStringLiteral("t-1:") + QString::fromLatin1(folders[f].name);
                row.updatedAt = 40;
                // Keyed by content key, not by track id: the second release decides ck-k05, ck-k06
                // and ck-k07.
                std::map<QString, IndexReleases::ReleaseChoice> decisions;
                for (int t = 0; t < folders[f].titles.size(); ++t)
                    decisions[QStringLiteral("ck-k%1").arg(first + t, 2, 10, QLatin1Char('0'))] = {row.id, ReleaseHow::folder};
                first += int(folders[f].titles.size());
                // The call wants a record to fill for undoing. Nothing here undoes the setup, so
                // it is dropped.
                IndexReleases::ReleaseUndo undo{QUuid::createUuid(), {}, {}, {}, {}};
                // One transaction for each release, so its row and the decisions for its tracks
                // land together.
                index.transaction([&] { index.releases().decideReleases({row}, decisions, {}, 50, undo); });
            }
        }
        // The model gets the index only once the rows are in, and the reload below then reads the
        // finished library.
        writeField(model->index).set(library.index);
        model->runnerHeld = true;
        model->dataFolder = library.dir.path();
        reload();
    }
    ~ReleaseEditSheetTest() override {
        // The sheet is a child of the parent window and also held by a unique_ptr. Were the window
        // to go first, it would delete the sheet and the pointer would delete it again.
        sheet.reset();
        parent.reset();
    }

    // Runs the model's reload as a task and waits for it, so that callers see the newly published
    // lists when it returns.
    void reload() {
        const TaskHandle task = spawnMain(model.get(), [this](TaskGuard) { return model->reload(); });
        ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
    }
    // Counts the decisions journaled since the test began, undone ones included, so the tests can
    // tell one write from two.
    qint64 decisions() const { return test::journaledCount(kit, QStringLiteral("release.decision")); }
    QString lastKind() const { return test::lastJournaled(kit, "release.decision").value("kind").toString(); }
    // Returns a copy, which stays good when a later reload replaces the model's list. With equal
    // names the first one wins.
    std::optional<ReleaseGroup> releaseNamed(const QString& name) const {
        for (const ReleaseGroup& r : model->releases())
            if (r.name == name) return r;
        return std::nullopt;
    }
    // The title as the menus show it, which the tests compare with menu items. Empty when there is
    // no such release.
    QString titleOf(const QString& name) const {
        const auto r = releaseNamed(name);
        return r ? r->title() : QString();
    }
    // Empty when no release has the name. Tests that rename or remove a release take its id
    // beforehand, since a lookup by the old name finds nothing afterwards.
    QString idOf(const QString& name) const {
        const auto r = releaseNamed(name);
        return r ? r->id : QString();
    }

    // Opens the editor as every opener does, and the sheet over a window.
    ReleaseEditSheet* open(const QString& releaseID) {
        // Made once and kept, so a test that opens a second editor gets it over the same window.
        if (!parent) {
            parent = std::make_unique<QWidget>();
            parent->resize(1100, 800);
            parent->show();
        }
        // The shared editing state opens before the sheet is built, so the sheet finds its release
        // already being edited.
        model->releaseReview.edit.open(releaseID);
        // Replaces and destroys the sheet of an earlier call, so pointers from that call must not
        // be used again.
        sheet = std::make_unique<ReleaseEditSheet>(*model, releaseID, parent.get());
        sheet->open();
        // Keys, focus and clicks need a window that is really on screen.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        settle();
        return sheet.get();
    }
    // Closing hides the sheet but the fixture still owns it, so hidden counts as closed.
    bool sheetClosed() const { return !sheet || !sheet->isVisible(); }
    // Waits for the decision count to reach `count` and the reload after it.
    bool decided(qint64 count) {
        // The condition turns the event loop itself, since the write and the reload both need it.
        // The count covers the whole test and may be passed, so a test that needs exactly one
        // decision checks decisions() as well.
        return waitUntil([&] {
            settle();
            return decisions() >= count && model->releaseReview.inFlight.empty();
        });
    }
    void shotBoth(QWidget& w, const char* state) {
        for (Look look : {Look::light, Look::dark}) {
            setLook(look);
            settle();
            shot(w, "releases", "editor", state);
        }
        // Ends in the light look, so the steps after a screenshot do not depend on it.
        setLook(Look::light);
        settle();
    }
    // The row of the table showing `id`.
    static QPoint rowCentre(kit::TickTable& table, const QString& id) {
        // Looks the row up by its id, so sorting does not matter. The point is in the viewport's
        // coordinates, which is why the clicks go to viewport() and not to the table.
        const auto& rows = table.tickModel()->rows();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].id == id) return table.visualRect(table.model()->index(i, 2)).center();
        // Fails the test but returns a point all the same, so the caller's click still has
        // somewhere to go.
        ADD_FAILURE() << "no row " << id.toStdString();
        return {};
    }
    // The texts of a menu's items, as filled when it opens.
    static QStringList menuItems(QToolButton& button) {
        QMenu* menu = button.menu();
        // The menus are filled on this signal. Sending it by hand fills them without a popup that
        // would hold up the test.
        emit menu->aboutToShow();
        QStringList items;
        for (QAction* a : menu->actions()) items << kit::shownMenuText(a->text());
        return items;
    }
    // Fills the menu anew before looking, so an action found earlier may be gone. Use the result
    // before asking again; it is null when no item has the text.
    static QAction* menuItem(QToolButton& button, const QString& text) {
        QMenu* menu = button.menu();
        emit menu->aboutToShow();
        for (QAction* a : menu->actions())
            if (kit::shownMenuText(a->text()) == text) return a;
        return nullptr;
    }
    // Presses whatever button the model's current notice carries. False means there is no notice
    // or that it has no button.
    bool undoNotice() {
        const std::optional<Notice> notice = model->notice();
        if (!notice || !notice->action) return false;
        model->performNoticeAction(*notice->action);
        return true;
    }

    test::FreshLibrary library;
    // Declared before the sheet, which keeps the order of destruction right even without the
    // explicit resets.
    std::unique_ptr<QWidget> parent;
    std::unique_ptr<ReleaseEditSheet> sheet;
    const QString night = QStringLiteral("Kestrel - Night Drive");
    const QString undertow = QStringLiteral("Marlin - Undertow");
    const QString nightfall = QStringLiteral("Heron - Nightfall");
};

// Nothing is ticked or typed here, so this shows the sheet at rest.
TEST_F(ReleaseEditSheetTest, AFolderReleaseOpensWithItsFields) {
    // Gathered only for the failure message, to show which releases were made if there are not
    // three.
    QStringList made;
    for (const ReleaseGroup& r : model->releases()) made << r.title() + " / " + QString::number(int(r.how));
    ASSERT_EQ(model->releases().size(), 3) << "each folder is a folder release: " << made.join(", ").toStdString();
    const QString id = idOf(night);
    ASSERT_FALSE(id.isEmpty());
    ReleaseEditSheet* s = open(id);
    expectTexts(*s, {"FROM ITS FOLDER", "Your edits are final: no rescan, import or folder rule changes them.",
                     "Edit release", night, "KST001", "Tracks (4)", "Add Tracks…", "Tick tracks to remove, move or split them.",
                     "TITLE", "ARTIST", "VERSION", "FILE", "Night Drive", "Lowtide", "Merge with…", "Not a Release…", "Done"});
    // Rename waits for a change, and Remove, Move and Split wait for ticks. Merge acts on the
    // whole release and is ready at once.
    EXPECT_FALSE(s->renameButton()->isEnabled());
    EXPECT_FALSE(s->removeButton()->isEnabled());
    EXPECT_FALSE(s->moveMenuButton()->isEnabled());
    EXPECT_FALSE(s->splitButton()->isEnabled());
    EXPECT_TRUE(s->mergeMenuButton()->isEnabled());
    // With no change to save, Return means Done.
    EXPECT_EQ(s->form().returnPresses, ReleaseEditorForm::Return::done);
    checkPlainText(*s);
    shotBoth(*s, "folder");
}

// Return has two meanings in turn: with changes it saves, without it closes. Both are pressed
// here, with a held key between them.
TEST_F(ReleaseEditSheetTest, ReturnRenamesOnceThenCloses) {
    const ReleaseGroup before = *releaseNamed(night);
    // Kept whole, to compare with the rows after the undo at the end.
    const auto stateBefore = model->releaseState.rows;
    ReleaseEditSheet* s = open(before.id);
    s->nameField()->setFocus();
    // The space at the end is part of the test. The name is saved without it, the field keeps it,
    // and the form still counts as unchanged afterwards.
    s->nameField()->setText("Kestrel - Night Drive (Deluxe) ");
    s->dateField()->setText("04.02.26");
    // The typing alone has turned Return from Done into Rename.
    EXPECT_EQ(s->form().returnPresses, ReleaseEditorForm::Return::rename);
    QTest::keyClick(s->nameField(), Qt::Key_Return);
    ASSERT_TRUE(decided(1));
    // The name and the date were changed together and make one decision, not two.
    EXPECT_EQ(decisions(), 1);
    EXPECT_EQ(lastKind(), "edit");
    ASSERT_TRUE(releaseNamed("Kestrel - Night Drive (Deluxe)"));
    ASSERT_TRUE(s->noticeBar()->isVisible());
    expectTexts(*s, {"Renamed to Kestrel - Night Drive (Deluxe).", "Undo"});
    // The fields keep what was typed, and hold no change now.
    EXPECT_EQ(s->nameField()->text(), "Kestrel - Night Drive (Deluxe) ");
    EXPECT_FALSE(s->form().hasChanges);
    // A held Return does nothing more; a fresh one presses Done.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    // The event above is marked as an automatic repeat, as a key held down sends it. Were it taken
    // for a fresh press, the Return that saved would also close the sheet.
    QApplication::sendEvent(s->nameField(), &repeat);
    settle();
    EXPECT_FALSE(sheetClosed());
    QTest::keyClick(s->nameField(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(sheetClosed());
    // Closing saved nothing more.
    EXPECT_EQ(decisions(), 1);
    EXPECT_FALSE(model->releaseReview.edit.editing().has_value());
    // The notice's Undo, in the window's bar now, puts the name back.
    ASSERT_TRUE(undoNotice());
    // The name comes back only with the reload after the undo, so the wait is for the model's
    // list.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return releaseNamed(night).has_value();
    }));
    // Whole rows are compared, so the undo has to bring back the date as well as the name.
    EXPECT_EQ(model->releaseState.rows, stateBefore);
}

// A date that cannot be read blocks saving, and each way of finishing has to leave the sheet open
// with nothing written.
TEST_F(ReleaseEditSheetTest, ModifiedReturnPassesAndUnsavableDoneStaysOpen) {
    ReleaseEditSheet* s = open(idOf(night));
    s->dateField()->setFocus();
    s->dateField()->setText("next week");
    expectTexts(*s, {"Not a date Sonark reads: try 4 Feb 2026 or 04.02.26."});
    EXPECT_FALSE(s->renameButton()->isEnabled());
    // Return with Control held is not the sheet's Return. The plain one after it is, and is
    // refused for the date.
    QTest::keyClick(s->dateField(), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(s->dateField(), Qt::Key_Return);
    s->doneButton()->click();
    settle();
    EXPECT_FALSE(sheetClosed());
    // Three tries to finish and no decision journaled.
    EXPECT_EQ(decisions(), 0);
    shotBoth(*s, "baddate");
    // Escape closes without saving.
    QTest::keyClick(s, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(sheetClosed());
    EXPECT_FALSE(model->releaseReview.edit.editing().has_value());
    EXPECT_EQ(decisions(), 0);
}

// Follows the ticks through two moves out of the release: to an existing one, then to a new one
// through the split form.
TEST_F(ReleaseEditSheetTest, TicksMoveAndSplit) {
    const QString a = idOf(night), b = idOf(undertow);
    ReleaseEditSheet* s = open(a);
    kit::TickTable* table = s->trackTable();
    // The expected contents of the first release before anything is moved.
    const QStringList ids = releaseNamed(night)->trackIDs;
    ASSERT_EQ(table->tickModel()->rows().size(), 4);
    const QString first = table->tickModel()->rows()[0].id, third = table->tickModel()->rows()[2].id;
    // The third row is ticked before the first on purpose: the list checked below comes in the
    // order of the rows, not of the clicks.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowCentre(*table, third));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowCentre(*table, first));
    settle();
    EXPECT_EQ(s->tracksPane().tickedList, QStringList({first, third}));
    expectTexts(*s, {"2 tracks ticked"});
    EXPECT_TRUE(s->removeButton()->isEnabled());
    // Two of four are ticked, so a split would leave tracks behind. With every track ticked it is
    // not offered.
    EXPECT_TRUE(s->splitButton()->isEnabled());
    EXPECT_TRUE(s->moveMenuButton()->isEnabled());
    shotBoth(*s, "ticked");

    // Move to… never lists this release; choosing one moves both.
    const QStringList moveItems = menuItems(*s->moveMenuButton());
    // Three releases less the one being edited.
    EXPECT_EQ(moveItems.size(), 2);
    EXPECT_FALSE(moveItems.contains(titleOf(night)));
    QAction* toB = menuItem(*s->moveMenuButton(), titleOf(undertow));
    ASSERT_TRUE(toB);
    toB->trigger();
    // Checked without a wait: the ticks go as soon as the item is chosen, before the write is
    // done.
    EXPECT_TRUE(model->releaseReview.edit.ticked().isEmpty());
    ASSERT_TRUE(decided(1));
    EXPECT_EQ(lastKind(), "move");
    // Three tracks and the two moved make five, and the release left behind keeps 4 - 2 = 2.
    EXPECT_EQ(releaseNamed(undertow)->trackIDs.size(), 5);
    expectTexts(*s, {"Tracks (2)"});

    // Split: the form opens on the proposed name; Escape keeps the ticks.
    const QString left = table->tickModel()->rows()[0].id;
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowCentre(*table, left));
    settle();
    s->splitButton()->click();
    settle();
    ReleaseSplitPopover* popover = s->splitPopover();
    ASSERT_TRUE(popover->isVisible());
    // The proposal is worked out from the ticked tracks, so the same call on the same track must
    // give the same name.
    EXPECT_EQ(popover->nameField()->text(), model->proposedReleaseName({left}));
    EXPECT_EQ(popover->titleLabel()->text(), "A new release of 1 track");
    shotBoth(*popover, "split");
    // Sent to the form's field, Escape closes only the form. The sheet behind it stays, though
    // Escape closes that too when it has the key.
    QTest::keyClick(popover->nameField(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(popover->isVisible());
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(model->releaseReview.edit.ticked(), QSet<QString>({left}));
    s->splitButton()->click();
    settle();
    // Typing has to replace the proposed name; without the selection it would be added to it.
    popover->nameField()->selectAll();
    QTest::keyClicks(popover->nameField(), "Kestrel - Lowtide");
    QTest::keyClick(popover->nameField(), Qt::Key_Return);
    ASSERT_TRUE(decided(2));
    EXPECT_EQ(lastKind(), "split");
    EXPECT_FALSE(popover->isVisible());
    ASSERT_TRUE(releaseNamed("Kestrel - Lowtide"));
    // The new release holds the ticked track and no other.
    EXPECT_EQ(releaseNamed("Kestrel - Lowtide")->trackIDs, QStringList({left}));
    EXPECT_TRUE(model->releaseReview.edit.ticked().isEmpty());
    EXPECT_FALSE(sheetClosed());
}

// Uses the release with two tracks, where one key press is enough to go from all ticked to some
// ticked.
TEST_F(ReleaseEditSheetTest, TickAllAndSpaceFlipTheFocusedRow) {
    ReleaseEditSheet* s = open(idOf(nightfall));
    s->tickAllBox()->click();
    settle();
    EXPECT_EQ(s->tracksPane().tickedList.size(), 2);
    // With both tracks ticked a split would leave this release empty, so only Remove is offered.
    EXPECT_FALSE(s->splitButton()->isEnabled());
    EXPECT_TRUE(s->removeButton()->isEnabled());
    kit::TickTable* table = s->trackTable();
    table->setFocus();
    // Space acts on the current row, so the second row is made current first.
    table->setCurrentIndex(table->model()->index(1, 0));
    QTest::keyClick(table, Qt::Key_Space);
    settle();
    // One row without a tick is enough to clear the box for all, and it makes the split possible
    // again.
    EXPECT_FALSE(s->tickAllBox()->isChecked());
    EXPECT_EQ(s->tracksPane().tickedList.size(), 1);
    EXPECT_TRUE(s->splitButton()->isEnabled());
    // The pane switch clears the ticks, both ways.
    s->addSegment()->click();
    settle();
    EXPECT_TRUE(model->releaseReview.edit.adding());
    EXPECT_TRUE(model->releaseReview.edit.ticked().isEmpty());
}

// Goes the whole way from the first build of the candidates to the list after an add, with the
// search text kept throughout.
TEST_F(ReleaseEditSheetTest, AddPaneSearchesAndAdds) {
    const QString a = idOf(nightfall);
    ReleaseEditSheet* s = open(a);
    s->addSegment()->click();
    // Waits for two things: a list built from the current publish, and its arrival in the table.
    // Seven is the nine tracks less the release's own two.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return EditorCalls::addCandidatesCurrent(*model) && s->candidateTable()->tickModel()->rows().size() == 7;
    }));
    QTest::keyClicks(s->searchField(), "marlin");
    settle();
    kit::TickTable* table = s->candidateTable();
    // No title holds "marlin"; the three rows match by their artist and release.
    ASSERT_EQ(table->tickModel()->rows().size(), 3);
    const QString one = table->tickModel()->rows()[0].id, two = table->tickModel()->rows()[1].id;
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowCentre(*table, one));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowCentre(*table, two));
    settle();
    // The button counts the ticks, and the rows name the release each track is on now.
    expectTexts(*s, {"Add 2 Tracks", "ON NOW", undertow});
    shotBoth(*s, "adding");
    // A search that hides a tick: nothing to add.
    QTest::keyClicks(s->searchField(), " zzz");
    settle();
    expectTexts(*s, {"Add Tracks", "No track matches."});
    // The ticks are only hidden, not lost. Setting the search back to "marlin" below shows them
    // again, and both tracks are then added.
    EXPECT_FALSE(s->addButton()->isEnabled());
    s->searchField()->setText("marlin");
    settle();
    s->addButton()->click();
    // Off right after the click, before the event loop turns, so a second click cannot add the
    // tracks twice.
    EXPECT_FALSE(s->addButton()->isEnabled());
    ASSERT_TRUE(decided(1));
    EXPECT_EQ(decisions(), 1);
    EXPECT_EQ(lastKind(), "add");
    EXPECT_TRUE(model->releaseReview.edit.ticked().isEmpty());
    EXPECT_EQ(s->searchField()->text(), "marlin");
    // The search still says "marlin", and two of its three tracks now belong to this release.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return s->candidateTable()->tickModel()->rows().size() == 1;
    }));
    expectTexts(*s, {"Added 2 tracks to " + nightfall + ".", "Tracks (4)"});
}

// Calls the functions behind the add pane directly, without a sheet, to pin down when a list is
// built and which one is shown.
TEST_F(ReleaseEditSheetTest, CandidatesAreBuiltOffTheMainThreadAndTheOldListServesMeanwhile) {
    const QString a = idOf(nightfall);
    // Nothing built yet: nothing shown, and the build is under way, not done here.
    EXPECT_TRUE(EditorCalls::shownAddCandidates(*model, a, "").isEmpty());
    const TaskHandle first = EditorCalls::loadAddCandidates(*model);
    EXPECT_FALSE(first.isFinished());
    // Asking again while a build runs gives back the same task, so repeated calls start no second
    // one.
    EXPECT_EQ(EditorCalls::loadAddCandidates(*model), first) << "one build per publish";
    ASSERT_TRUE(waitUntil([&] { return first.isFinished(); }));
    ASSERT_TRUE(EditorCalls::addCandidatesCurrent(*model));
    // The list carries the number of the build it was made from, which lets a later publish be
    // told apart from it.
    EXPECT_EQ(model->releaseReview.candidates->first, model->publishedBuild);
    EXPECT_EQ(EditorCalls::shownAddCandidates(*model, a, "marlin").size(), 3);
    // With a current list there is nothing to build, and the task that comes back has already
    // ended.
    EXPECT_TRUE(EditorCalls::loadAddCandidates(*model).isFinished());
    // A new publish: the list of the one before filters the keystrokes until
    // the new one arrives.
    reload();
    ASSERT_FALSE(EditorCalls::addCandidatesCurrent(*model));
    const TaskHandle second = EditorCalls::loadAddCandidates(*model);
    // The event loop has not turned since the new build was started, so this match comes from the
    // old list.
    EXPECT_EQ(EditorCalls::shownAddCandidates(*model, a, "riptide").size(), 1);
    ASSERT_TRUE(waitUntil([&] { return second.isFinished(); }));
    EXPECT_TRUE(EditorCalls::addCandidatesCurrent(*model));
}

// The merge goes one way: the release being edited takes the tracks and keeps its name, and the
// chosen one disappears.
TEST_F(ReleaseEditSheetTest, MergeWithBringsTheOtherReleasesTracks) {
    const QString a = idOf(night), b = idOf(undertow);
    ReleaseEditSheet* s = open(a);
    const QStringList items = menuItems(*s->mergeMenuButton());
    // The two other releases, each with its number of tracks. The one being edited cannot be
    // merged with itself.
    EXPECT_EQ(items.size(), 2);
    EXPECT_TRUE(items.contains(titleOf(nightfall) + " (2 tracks)")) << items.join(" | ").toStdString();
    EXPECT_FALSE(items.contains(titleOf(night) + " (4 tracks)"));
    QAction* merge = menuItem(*s->mergeMenuButton(), titleOf(undertow) + " (3 tracks)");
    ASSERT_TRUE(merge);
    merge->trigger();
    ASSERT_TRUE(decided(1));
    EXPECT_EQ(lastKind(), "mergeRelease");
    EXPECT_FALSE(releaseNamed(undertow));
    // Its own four tracks and the three brought in.
    EXPECT_EQ(releaseNamed(night)->trackIDs.size(), 7);
    expectTexts(*s, {"Tracks (7)"});
    // Both menus are filled afresh, and neither may offer the release that is gone.
    for (QToolButton* menu : {s->mergeMenuButton(), s->moveMenuButton()})
        for (const QString& item : menuItems(*menu)) EXPECT_FALSE(item.contains(undertow)) << item.toStdString();
}

// Asks twice: Cancel must change nothing, and only the confirming button dissolves the release.
TEST_F(ReleaseEditSheetTest, NotAReleaseAsksThenDissolves) {
    const QString a = idOf(nightfall);
    ReleaseEditSheet* s = open(a);
    s->notReleaseButton()->click();
    settle();
    auto* box = qobject_cast<QMessageBox*>(s->dissolveQuestion());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), nightfall + " isn't a release?");
    EXPECT_EQ(box->informativeText(), "Its 2 tracks stay in the catalog, unfiled. Undo puts it back.");
    checkPlainText(*box);
    shotBoth(*box, "dissolve");
    // Cancel is pressed as a button, so its own handling runs and not merely the closing of a
    // window.
    box->button(QMessageBox::Cancel)->click();
    settle();
    EXPECT_EQ(decisions(), 0);
    EXPECT_TRUE(s->isVisible());
    EXPECT_TRUE(releaseNamed(nightfall));

    s->notReleaseButton()->click();
    settle();
    // Fetched again, since the second click asks a new question and the earlier pointer is not to
    // be relied on.
    box = qobject_cast<QMessageBox*>(s->dissolveQuestion());
    ASSERT_TRUE(box);
    // This button has no standard code to look it up by, so it is found by its shown text.
    QAbstractButton* confirm = nullptr;
    for (QAbstractButton* b : box->buttons())
        if (kit::shownMenuText(b->text()) == "Not a Release") confirm = b;
    ASSERT_TRUE(confirm);
    EXPECT_EQ(box->buttonRole(confirm), QMessageBox::DestructiveRole);
    confirm->click();
    ASSERT_TRUE(decided(1));
    EXPECT_EQ(lastKind(), "dissolve");
    // Nothing is left to edit, so the sheet closes and the shared editing state is cleared with
    // it.
    EXPECT_TRUE(sheetClosed());
    EXPECT_FALSE(model->releaseReview.edit.editing().has_value());
    // The notice stays in the window; its Undo brings the release back.
    ASSERT_TRUE(undoNotice());
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return releaseNamed(nightfall).has_value();
    }));
    // The undo has to bring back the tracks too, not just the name.
    EXPECT_EQ(releaseNamed(nightfall)->trackIDs.size(), 2);
}

// The release is dissolved behind the sheet's back, and the sheet has to notice from the reload
// alone.
TEST_F(ReleaseEditSheetTest, AGoneReleaseSaysSoAndCloses) {
    ReleaseEditSheet* s = open(idOf(nightfall));
    // What the sheet shows as it lets go of the release.
    QStringList shownAtClose;
    // The texts are taken inside the signal, at the moment the editing state is cleared. Once the
    // sheet is hidden there would be nothing visible to read.
    QObject::connect(&model->releaseReview.edit, &ReleaseEditUI::changed, s, [&](ReleaseEditField field) {
        if (field == ReleaseEditField::editing) shownAtClose = visibleTexts(*s);
    });
    // Goes through the model and not through the sheet's button, as a change made elsewhere would.
    ASSERT_TRUE(model->dissolveRelease(idOf(nightfall)));
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return sheetClosed();
    }));
    // An exact list, not a search: the fields and panes must be hidden by then, with this one line
    // in their place.
    EXPECT_EQ(shownAtClose, QStringList({"This release is gone."}));
    EXPECT_FALSE(model->releaseReview.edit.editing().has_value());
}

// Makes the database itself refuse, so the failure takes the same path as a real one from the
// write to the notice.
TEST_F(ReleaseEditSheetTest, ARefusedWriteShowsInTheSheetAndKeepsTheFields) {
    ReleaseEditSheet* s = open(idOf(night));
    // One trigger for updates and one for inserts, so the save is refused whichever way it writes
    // the row.
    test::direct([&] {
        library.index->db().run(
            "CREATE TRIGGER refuse_release_rows BEFORE UPDATE ON releases BEGIN SELECT RAISE(ABORT, 'releases are read-only'); END");
        library.index->db().run(
            "CREATE TRIGGER refuse_new_release_rows BEFORE INSERT ON releases BEGIN SELECT RAISE(ABORT, 'releases are read-only'); END");
    });
    s->nameField()->setText("Kestrel - Night Drive (Remastered)");
    s->renameButton()->click();
    // The notice comes with the refused write; the button is given back once
    // the save's task has ended, which may be a turn of the event loop later.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return model->notice() && model->notice()->text.startsWith("Couldn't save that: ") &&
               s->renameButton()->isEnabled();
    }));
    settle();
    // 19 is SQLite's code for a broken constraint, which is what RAISE(ABORT) in a trigger
    // reports.
    EXPECT_TRUE(model->notice()->text.startsWith("Couldn't save that: SQLite 19: ")) << model->notice()->text.toStdString();
    expectTexts(*s, {model->notice()->text});
    // The typed name stays for another try, while the model still has the old one.
    EXPECT_EQ(s->nameField()->text(), "Kestrel - Night Drive (Remastered)");
    EXPECT_TRUE(releaseNamed(night));
    EXPECT_TRUE(s->renameButton()->isEnabled());
    shotBoth(*s, "failed");
}

// Qt can read such a name as rich text in labels and take the ampersand for a shortcut mark in
// menus, so each place that shows a release name is looked at.
TEST_F(ReleaseEditSheetTest, NamesShowAsTheyAre) {
    const QString b = idOf(undertow);
    // Saved through the model, before any sheet is open, so the odd name is there from the start.
    ASSERT_TRUE(model->saveReleaseEdits(b, "<b>Low</b> & Co", "", std::nullopt));
    ASSERT_TRUE(decided(1));
    ASSERT_TRUE(releaseNamed("<b>Low</b> & Co"));
    ReleaseEditSheet* s = open(idOf(night));
    s->tickAllBox()->click();
    settle();
    EXPECT_TRUE(menuItems(*s->mergeMenuButton()).contains("<b>Low</b> & Co (3 tracks)"));
    EXPECT_TRUE(menuItems(*s->moveMenuButton()).contains("<b>Low</b> & Co"));
    s->addSegment()->click();
    // The candidates come from a build in the background, and their rows name the release each
    // track is on.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return !s->candidateTable()->tickModel()->rows().isEmpty();
    }));
    expectTexts(*s, {"<b>Low</b> & Co"});
    checkPlainText(*s);
    // The first sheet is closed before the next is opened. That open() destroys it, so it is not
    // touched afterwards.
    s->reject();
    settle();
    ReleaseEditSheet* low = open(b);
    expectTexts(*low, {"<b>Low</b> & Co"});
    low->notReleaseButton()->click();
    settle();
    auto* box = qobject_cast<QMessageBox*>(low->dissolveQuestion());
    ASSERT_TRUE(box);
    // The question puts the name into a sentence of its own, one more place where it could be read
    // as markup.
    EXPECT_EQ(box->text(), "<b>Low</b> & Co isn't a release?");
    checkPlainText(*box);
    box->button(QMessageBox::Cancel)->click();
}

// Each change to something the sheet shows must refresh it exactly once, and a change to anything
// else not at all.
TEST_F(ReleaseEditSheetTest, OnlyTheFieldsItShowsRefreshIt) {
    ReleaseEditSheet* s = open(idOf(night));
    // The add pane's list of this publish, built before: showing the pane
    // starts no build whose arrival would refresh again.
    const TaskHandle building = EditorCalls::loadAddCandidates(*model);
    ASSERT_TRUE(waitUntil([&] { return building.isFinished(); }));
    // Settles before counting, so refreshes still due from an earlier step are not charged to this
    // one, and again after the change so that its own have happened.
    auto refreshesAfter = [&](const std::function<void()>& change) {
        settle();
        const int before = s->binding()->refreshes();
        change();
        settle();
        return s->binding()->refreshes() - before;
    };
    // Repeats the first release at the end of the list, only to make the value differ from the one
    // before.
    EXPECT_EQ(refreshesAfter([&] { writeField(model->releases).set(model->releases() + model->releases().mid(0, 1)); }), 1);
    EXPECT_EQ(refreshesAfter([&] {
        ReleasePlan plan = model->releasePlan();
        // No track has this id. It only makes the plan differ.
        plan.unfiled << QStringLiteral("k99");
        writeField(model->releasePlan).set(plan);
    }), 1);
    EXPECT_EQ(refreshesAfter([&] { writeField(model->tracks).set(model->tracks().mid(1)); }), 1);
    EXPECT_EQ(refreshesAfter([&] { writeField(model->notice).set(Notice::info("Something")); }), 1);
    EXPECT_EQ(refreshesAfter([&] { EditorCalls::setTick(*model, "k01", true); }), 1);
    // Two things change here, the pane and the tick on k01, which the switch clears. They must
    // still come to one refresh.
    EXPECT_EQ(refreshesAfter([&] { EditorCalls::showAdding(*model, true); }), 1);
    EXPECT_EQ(refreshesAfter([&] { EditorCalls::showAdding(*model, true); }), 0) << "no change, no refresh";
    // The sheet does not show the main search text, so changing it leaves the count where it was.
    EXPECT_EQ(refreshesAfter([&] { writeField(model->searchText).set(QStringLiteral("night")); }), 0);
}

// No test code builds a sheet here. The registered opener has to follow the shared editing state
// by itself.
TEST_F(ReleaseEditSheetTest, TheWindowShowsTheEditorWhileAReleaseIsEdited) {
    auto window = std::make_unique<QWidget>();
    window->resize(1100, 800);
    window->show();
    auto* sheets = new RootSheets(*model, window.get());
    registerReleaseEditor(*sheets, *model);
    settle();
    // Registering while nothing is edited shows nothing.
    EXPECT_FALSE(sheets->current());
    model->releaseReview.edit.open(idOf(night));
    settle();
    auto* first = qobject_cast<ReleaseEditSheet*>(sheets->current());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->releaseID(), idOf(night));
    // Modal to its own window only, so other windows stay usable.
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);
    // Another release's editor replaces it.
    model->releaseReview.edit.open(idOf(undertow));
    // The old sheet has to go before the new one stands, which may take several turns. In between
    // there may be no current sheet, hence the null check.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        auto* now = qobject_cast<ReleaseEditSheet*>(sheets->current());
        return now && now->releaseID() == idOf(undertow);
    }));
    EXPECT_EQ(model->releaseReview.edit.editing(), idOf(undertow));
    // Escape closes it and the editor with it.
    QTest::keyClick(sheets->current(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(sheets->current());
    // The shared state has to be cleared as well as the sheet closed, as it is what calls the
    // sheet up.
    EXPECT_FALSE(model->releaseReview.edit.editing().has_value());
}

// Works on the shared editing state alone, with no sheet, and records which fields are announced.
TEST_F(ReleaseEditSheetTest, TheEditorsCallsChangeTheSharedState) {
    ReleaseEditUI& edit = model->releaseReview.edit;
    std::vector<ReleaseEditField> told;
    QObject::connect(&edit, &ReleaseEditUI::changed, [&](ReleaseEditField f) { told.push_back(f); });
    EditorCalls::closeEditor(*model);
    EXPECT_TRUE(told.empty()) << "closing a closed editor tells nobody";
    edit.open("r1");
    EditorCalls::setTick(*model, "a", true);
    // Ticking the same track again leaves it ticked; it does not flip the tick.
    EditorCalls::setTick(*model, "a", true);
    EditorCalls::setTicks(*model, {"a", "b"});
    EXPECT_EQ(edit.ticked(), QSet<QString>({"a", "b"}));
    EditorCalls::setTick(*model, "a", false);
    EXPECT_EQ(edit.ticked(), QSet<QString>({"b"}));
    // Forgets the signals so far, so that the next check sees only those of one call.
    told.clear();
    EditorCalls::showAdding(*model, false);  // the same pane: only the ticks change
    // The pane was already the tracks pane, so its field is not announced. The tick on "b" is
    // cleared all the same, and that is.
    EXPECT_EQ(told, std::vector<ReleaseEditField>({ReleaseEditField::ticked}));
    EXPECT_TRUE(edit.ticked().isEmpty());
    EditorCalls::setTick(*model, "c", true);
    // A real switch of pane clears the ticks too, so "c" does not carry over into the other list.
    EditorCalls::showAdding(*model, true);
    EXPECT_TRUE(edit.adding());
    EXPECT_TRUE(edit.ticked().isEmpty());
    EditorCalls::closeEditor(*model);
    EXPECT_FALSE(edit.editing().has_value());
    EXPECT_TRUE(edit.adding()) << "the next opener resets the pane";
}

}  // namespace release_edit_sheet_test
}  // namespace sonark
