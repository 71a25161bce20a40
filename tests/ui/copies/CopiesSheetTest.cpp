/*
 * Checks how near-copy groups are decided and shown, with two fixtures that differ in where the
 * state comes from. CopiesSheetKeys builds groups in a library, loads them into the model, sends
 * keys to the sheet and then reads the result back from the index and the journal. CopiesScreens
 * writes the model's fields directly and checks texts, cards, pictures and visibility, with no
 * decision made. In the first fixture the order matters: copyGroup, load, open, press, then drain
 * before anything stored is checked.
 */
#include "ui/ScreenKit.h"

#include "index/IndexCopies.h"
#include "model/AnswerLibrary.h"
#include "model/FieldWrites.h"
#include "screens/commands/RootSheets.h"
#include "screens/copies/CopiesSheet.h"
#include "screens/copies/CopyCard.h"
#include "screens/copies/FoldedCopiesLine.h"
#include "screens/footage/CopiesSection.h"
#include "screens/kit/KeyedCards.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

namespace sonark {
namespace copies_sheet_test {

using test::waitUntil;
using Kind = NearCopies::Kind;
using State = IndexCopies::CopyGroupState;

// Each ticket is delivered with no picture before it is returned, so nothing in these tests waits
// for a thumbnail or depends on one.
ThumbnailSource noPictures() {
    return [](const Clip&) {
        auto state = std::make_shared<PictureTicket::State>();
        PictureTicket::deliver(state, std::nullopt);
        return PictureTicket(state);
    };
}

// A free function rather than a coroutine lambda: its parameters are kept in the coroutine's own
// frame, while a lambda's captures would be gone if the lambda were destroyed during a wait. The
// model is held by pointer and must outlive the task.
QCoro::Task<void> copiesSheetLoad(TaskGuard guard, AppModel* model) {
    QCoro::Task<void> loading = model->loadCopies();
    co_await guard(std::move(loading));
}

// Near-copy groups in a real library, the copies state loaded from it, and
// the sheet over them.
class CopiesSheetKeys : public test::AnswerLibrary {
protected:
    CopiesSheetKeys() {
        // The locale is pinned so that formatted numbers and dates do not vary with the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        addSource("photos", "photos", 1, true, "");
        track("A", "Ann", "Alpha");
    }
    // Groups must be in the library before this runs, since it reads them from there. It fails at
    // once if none arrive, so that a later check does not fail for a less obvious reason.
    void load() {
        reloadNow();
        const TaskHandle task = spawnMain(&model, [m = &model](TaskGuard guard) { return copiesSheetLoad(std::move(guard), m); });
        ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
        ASSERT_FALSE(model.copies.groups().empty());
    }
    // The model is marked as showing before the sheet is made, as when the app opens it. Calling
    // this again after a close gives a new sheet over the same model, which shows what the model
    // still remembers.
    std::unique_ptr<CopiesSheet> open() {
        model.copies.show();
        auto sheet = std::make_unique<CopiesSheet>(model, nullptr, noPictures());
        sheet->show();
        sheet->activateWindow();
        sheet->setFocus();
        QCoreApplication::processEvents();
        return sheet;
    }
    // The event goes straight to the sheet, whatever has the focus. With repeat set it is marked
    // as auto-repeat, the way a held key arrives, and no release is sent.
    void press(QWidget& sheet, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false) {
        QKeyEvent down(QEvent::KeyPress, key, mods, QString(), repeat);
        QApplication::sendEvent(&sheet, &down);
    }
    // Lets posted decisions run to their end.
    void drain() {
        // Qt events and the scheduler's work can each post more of the other, so one pass over
        // both may not be enough. The wait after the rounds covers decisions still in flight.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            FakeScheduler::drain();
        }
        waitUntil([&] { return model.copyDecisionsInFlight.empty(); });
    }
    // Reads the group from the index and not from the model, so a test sees what was stored and
    // not what the sheet believes. An unknown id gives nullopt, which callers rule out before they
    // look at the state.
    std::optional<IndexCopies::CopyGroup> stored(const QString& id) {
        for (const IndexCopies::CopyGroup& g : test::direct([&] { return index->copies().copyGroups(); }))
            if (g.id == id) return g;
        return std::nullopt;
    }
    // Counts journal entries, so a decision made twice shows up even when the stored group looks
    // the same.
    qint64 decisions() const { return journaled(QStringLiteral("copies.decision")); }
};

TEST_F(CopiesSheetKeys, RightThenReturnKeepsTheSecondCardAndAHeldReturnDecidesOnce) {
    const QString id = copyGroup("a", 3);
    load();
    auto sheet = open();
    ASSERT_EQ(sheet->view().groupID, id);
    ASSERT_EQ(sheet->view().cardIDs, (QStringList{"a1", "a2", "a3"}));
    // Moving to a2 before Return lets the stored keeper show that the choice was used, and not
    // simply the first card.
    press(*sheet, Qt::Key_Right);
    EXPECT_EQ(sheet->view().chosenID, "a2");
    EXPECT_TRUE(sheet->view().hint.startsWith("Keep This One keeps " + sheet->view().cards[1].name + " and folds"));
    press(*sheet, Qt::Key_Return);
    // The repeats are sent before anything is drained, so they arrive when the first decision may
    // still be under way.
    press(*sheet, Qt::Key_Return, Qt::NoModifier, true);
    press(*sheet, Qt::Key_Return, Qt::NoModifier, true);
    drain();
    ASSERT_TRUE(waitUntil([&] { return stored(id) && stored(id)->state == State::kept; }));
    EXPECT_EQ(stored(id)->keeperID, "a2");
    EXPECT_EQ(decisions(), 1) << "a held Return decides once";
}

TEST_F(CopiesSheetKeys, ShiftDeleteIsNotCopiesAndCommandKeysDoNothing) {
    const QString id = copyGroup("a", 2);
    load();
    auto sheet = open();
    press(*sheet, Qt::Key_Backspace, Qt::ControlModifier);
    press(*sheet, Qt::Key_Delete, Qt::AltModifier);
    press(*sheet, Qt::Key_Return, Qt::MetaModifier);
    // Draining before the count matters: a decision posted by one of the three keys would
    // otherwise be missed, and the 0 would prove nothing.
    drain();
    EXPECT_EQ(decisions(), 0);
    press(*sheet, Qt::Key_Delete, Qt::ShiftModifier);
    drain();
    ASSERT_TRUE(waitUntil([&] { return stored(id) && stored(id)->state == State::notCopies; }));
    EXPECT_EQ(decisions(), 1);
}

TEST_F(CopiesSheetKeys, TheLastDecisionLeavesTheEmptyStateOverTheUndoBarAndEscapeForgetsTheUndo) {
    const QString id = copyGroup("a", 2);
    load();
    auto sheet = open();
    QPushButton* keep = sheet->findChild<QPushButton*>("keepThisOne");
    keep->click();
    drain();
    // The library holds one group, so deciding it empties the list while the undo is still on
    // offer. Both are awaited together, since the sheet's empty state is checked next.
    ASSERT_TRUE(waitUntil([&] { return model.copies.undo().has_value() && model.copies.groups().empty(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(sheet->view().groupID);
    EXPECT_TRUE(sheet->view().undo.has_value());
    EXPECT_TRUE(sheet->isVisible()) << "the sheet stays open on its empty state";

    press(*sheet, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.copies.showing());
    EXPECT_FALSE(model.copies.undo()) << "closed: the undo bar never comes back";
    // A second sheet over the same model shows that the undo was dropped from the model and not
    // just hidden with the first sheet.
    auto again = open();
    EXPECT_FALSE(again->view().undo);
    (void)id;
}

// ---- pictures of the sheet and the section, state arranged directly ----------

class CopiesScreens : public test::ScreenTest {
protected:
    CopiesScreens() {
        // Adds one video under its id and gives its clip the same id. The size and creation time
        // are the same for all, so the cards differ by name, dimensions and camera.
        auto member = [&](const QString& id, const QString& name, qint64 w, qint64 h, const QString& make,
                          const QString& camera) {
            NearCopies::Video video;
            video.id = id;
            video.name = name;
            video.size = 48'200'000;
            video.created = 1.7e9;
            video.facts.width = w;
            video.facts.height = h;
            video.facts.make = make;
            video.facts.model = camera;
            video.clip.videoID = id;
            video.clip.trackID = QStringLiteral("t");
            videos[id] = video;
        };
        // The three videos cover different cards: one with a camera, one without, and one whose
        // name is too long to fit.
        member("k", "IMG_4032.MOV", 3840, 2160, "Apple", "iPhone 15 Pro");
        member("w", "WhatsApp Video 2024-03-05 at 18.22.41.mp4", 848, 478, "", "");
        member("s", "Screen Recording 2024-03-06 at 09.12.00 with a name long enough to be cut.mov", 1920, 1080, "", "");
        CopiesState::Group g;
        g.id = QStringLiteral("g1");
        g.keeperID = QStringLiteral("k");
        g.members = {{"k", Kind::original}, {"w", Kind::whatsApp}, {"s", Kind::screen}};
        CopiesState::Group later = g;
        later.id = QStringLiteral("g2");
        later.state = State::later;
        CopiesState::Group third = g;
        third.id = QStringLiteral("g3");
        // The order counts: g1, g3, g2, with the group left for later at the end. The sheet's next
        // group after g1 is therefore g3, and groups[2] is the later one that the section test
        // picks.
        groups = {g, third, later};
    }
    std::map<QString, NearCopies::Video> videos;
    std::vector<CopiesState::Group> groups;
};

TEST_F(CopiesScreens, GroupAndEmptySheets) {
    for (Look look : {Look::light, Look::dark}) {
        setLook(look);
        // The fields are written again for each look, because the end of the loop body empties the
        // groups.
        writeField(model->copies.videos).set(videos);
        writeField(model->copies.groups).set(groups);
        model->copies.show();
        auto sheet = std::make_unique<CopiesSheet>(*model, nullptr, noPictures());
        sheet->show();
        settle();
        // All 3 groups count towards the position, but only g1 and g3 are open, since g2 is left
        // for later: hence "Group 1 of 3" and "2 open".
        expectTexts(*sheet, {"COPIES OF THE SAME FOOTAGE", "3 clips, one piece of footage",
                             "Group 1 of 3 · 2 open · Same sound and picture at the same moment · Nothing is deleted",
                             "Not Copies", "Later", "Keep This One", "Done"});
        EXPECT_EQ(sheet->view().cardIDs, (QStringList{"k", "w", "s"}));
        EXPECT_EQ(sheet->card("k")->card().camera, "Apple iPhone 15 Pro");
        // Every fact shows whole, over two lines where one is too short.
        for (const char* id : {"k", "w", "s"}) {
            const CopyCard* card = sheet->card(QString::fromLatin1(id));
            // Joining the lines with the separator has to give back the full text, so a fact that
            // was cut or dropped by the wrapping fails here.
            EXPECT_EQ(card->factsLines().join(QString::fromUtf8(" \u00B7 ")), card->card().facts) << id;
            EXPECT_LE(card->height(), CopyCard::mostHeight()) << "the row has room for the whole card";
        }
        EXPECT_EQ(sheet->card("k")->factsLines().size(), 2);
        checkPlainText(*sheet);
        shot(*sheet, "footage", "copies", "group");
        // Choosing s first gives the later check its meaning: when g3 opens on k, the choice was
        // reset and not carried over from g1.
        QTest::mouseClick(sheet->card("s"), Qt::LeftButton);
        EXPECT_EQ(sheet->view().chosenID, "s") << "a click chooses";
        QTest::mouseClick(sheet->findChild<QPushButton*>("nextGroup"), Qt::LeftButton);
        settle();
        EXPECT_EQ(sheet->view().groupID, "g3");
        EXPECT_EQ(sheet->view().chosenID, "k") << "a new group starts on its keeper";

        CopiesUndo undo;
        undo.text = QStringLiteral("2 copies folded into the one you kept.");
        // The groups are emptied under the open sheet, which has to follow the model to its empty
        // state without being opened again.
        writeField(model->copies.groups).set({});
        writeField(model->copies.undo).set(undo);
        settle();
        expectTexts(*sheet, {"Nothing waits", CopiesSheetView::emptyTitle(), CopiesSheetView::emptyLine(),
                             "2 copies folded into the one you kept.", "Undo"});
        shot(*sheet, "footage", "copies", "empty");
        // Closing the sheet is what clears the undo here; the next look then starts without one.
        sheet->reject();
        settle();
        EXPECT_FALSE(model->copies.undo());
    }
}

TEST_F(CopiesScreens, SectionReviewCardAndKeptRows) {
    QWidget holder;
    holder.resize(900, 400);
    // The holder owns the section as its parent and deletes it, so the reference is valid as long
    // as the holder lives.
    auto& section = *new CopiesSection(*model, noPictures(), &holder);
    section.resize(900, 400);
    holder.show();
    settle();
    EXPECT_FALSE(section.isVisible()) << "nothing without groups";
    writeField(model->copies.videos).set(videos);
    CopiesState::Group kept = groups[0];
    kept.state = State::kept;
    CopiesState::Group unknown = kept;
    unknown.id = QStringLiteral("gx");
    // No video has this id, so the group's keeper cannot be looked up.
    unknown.keeperID = QStringLiteral("nobody");
    writeField(model->copies.kept).set({kept, unknown});
    writeField(model->copies.groups).set({groups[2]});
    settle();
    // The group has three members and the keeper k is not counted, which leaves 2 folded: the
    // WhatsApp copy and the screen recording.
    expectTexts(section, {"COPIES", "1 group left for later", "Review…", "IMG_4032.MOV", "Put Back",
                          "2 copies folded: WhatsApp copy · screen recording"});
    EXPECT_EQ(section.keptRows()->keys(), QStringList{"g1"}) << "a kept group without its keeper has no row";
    QTest::mouseClick(section.findChild<QPushButton*>("reviewCopies"), Qt::LeftButton);
    EXPECT_TRUE(model->copies.showing());
}

TEST_F(CopiesScreens, RootSheetsOpenTheSheetWhileShowing) {
    QWidget window;
    window.resize(1000, 700);
    window.show();
    // Declared after the window, so it is destroyed first, while the window it points to still
    // exists.
    RootSheets sheets(*model, &window);
    writeField(model->copies.videos).set(videos);
    writeField(model->copies.groups).set(groups);
    model->copies.show();
    settle();
    ASSERT_EQ(sheets.currentName(), "copies");
    // Rejecting the sheet has to reach the model too: were it still showing, the sheet would have
    // reason to open again.
    sheets.current()->reject();
    settle();
    EXPECT_FALSE(model->copies.showing());
    EXPECT_FALSE(sheets.current());
}

TEST_F(CopiesScreens, FoldedLineShowsOnlyWhatWasFoldedIntoTheRecording) {
    QWidget holder;
    auto& line = *new FoldedCopiesLine(*model, &holder);
    Clip clip;
    clip.recording = QStringLiteral("r1");
    line.setClip(clip);
    holder.show();
    settle();
    EXPECT_FALSE(line.isVisible());
    // Folded copies are looked up by the clip's recording, so the key r1 matches the clip set
    // above. The line puts Copy first although the list starts with screen, so the text does not
    // follow the list's order.
    writeField(model->copies.folded).set({{"r1", QList<Kind>{Kind::screen, Kind::copy}}});
    settle();
    EXPECT_TRUE(line.isVisible());
    EXPECT_EQ(line.text(), "2 copies folded: Copy · screen recording");
    QTest::mouseClick(line.findChild<QPushButton*>("showFolded"), Qt::LeftButton);
    EXPECT_EQ(model->screen().kind, Screen::Kind::footage);
    // The entry for r1 is still in the model, so it is the clip's empty recording that hides the
    // line. There is no settle: setClip has to hide it at once.
    Clip noRecording;
    line.setClip(noRecording);
    EXPECT_FALSE(line.isVisible()) << "a find without a recording key never shows the line";
}

}  // namespace copies_sheet_test
}  // namespace sonark
