/*
 * Drives a live ClipNotesBar with synthetic keys and clicks, then checks the outcome in two
 * places: the bar's own widgets and state, and the rows in the video_tags and clip_notes tables.
 * Saves and reloads may finish after the key press, so the tests poll with waitUntil for a row or
 * chip, and drain the queues before asserting that something did not happen. ClipNotesBarKeys
 * starts its tests with a shown bar on the find of p:1. The picture fixture at the end builds a
 * new bar for each look over one library, so what the light pass stores is still there in the dark
 * one.
 */
#include "ui/ScreenKit.h"

#include "app/MainWindow.h"

#include "model/AnswerLibrary.h"
#include "model/FieldWrites.h"
#include "screens/finds/ClipNotesBar.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

namespace sonark {
namespace clip_notes_bar_test {

using test::waitUntil;
using Kind = IndexTags::TagKind;

// Keeps the bar's chip order, so comparing with a list checks the order as well as the content.
QStringList chipValues(const ClipNotesBar& bar) {
    QStringList values;
    for (TagChip* chip : bar.chips()) values.append(chip->tag().value);
    return values;
}

// Keeps the bar's order, so first() is the value offered first.
QStringList pillTexts(const ClipNotesBar& bar) {
    QStringList texts;
    for (QAbstractButton* pill : bar.earlierPills()) texts.append(pill->text());
    return texts;
}

// Two finds of Ann's Alpha in two photo-library videos, and earlier city
// tags on other videos of the library.
class ClipNotesBarKeys : public test::AnswerLibrary {
protected:
    ClipNotesBarKeys() {
        // Set before the bar exists, so that texts shaped by the locale do not follow the machine
        // running the test.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        addSource("photos", "photos", 1, true, "");
        track("A", "Ann", "Alpha");
        for (const char* v : {"p:1", "p:2", "p:8", "p:9"}) {
            video(v, "photos");
            match(v, "A", 0, 100);
        }
        // Berlin is on two videos, Bonn and Paris on one each, which makes Berlin the most used.
        // None of them is on p:1, so all three can be offered there.
        for (const auto& [video, value] : std::vector<std::pair<QString, QString>>{
                 {"p:8", "Berlin"}, {"p:9", "Berlin"}, {"p:8", "Bonn"}, {"p:9", "Paris"}})
            db().run("INSERT INTO video_tags(video_id, kind, value, added_at) VALUES(?, 'city', ?, 5)", {video, value});
        // The rows went straight into the database, so the model has to reload before clip can
        // look up the finds; both results are dereferenced and must exist by then.
        reloadNow();
        model.setScreen(Screen::found());
        first = *clip("p:1", "A");
        second = *clip("p:2", "A");
        bar = std::make_unique<ClipNotesBar>(model);
        bar->resize(600, 160);
        bar->show();
        // Qt reports a focus widget only for the active window, and the tests below ask for it.
        bar->activateWindow();
        bar->setClip(first);
        drain();
    }
    ~ClipNotesBarKeys() override {
        // Destroyed here rather than with the members, so that the drain can still run what the
        // bar's end has queued while the base fixture and its model stand.
        bar.reset();
        drain();
    }
    void drain() {
        // An event may queue scheduler work and that work may post events again, so one pass of
        // each could leave the rest of a chain pending. Twenty rounds is a fixed bound, not a wait
        // for idle.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            FakeScheduler::drain();
        }
    }
    QStringList tagsOn(const QString& video) {
        // Oldest first. Tags that share one added_at come back in no promised order, so a test
        // comparing several needs distinct times.
        const std::vector<QString> rows = db().query("SELECT value FROM video_tags WHERE video_id=? ORDER BY added_at",
                                                     {video}, [](const SQLiteDB::Row& r) { return r.text(0); });
        return QStringList(rows.begin(), rows.end());
    }
    QString noteOn(const QString& video) {
        const std::vector<QString> rows = db().query("SELECT note FROM clip_notes WHERE video_id=?", {video},
                                                     [](const SQLiteDB::Row& r) { return r.text(0); });
        // A find without a note row and one with an empty note read the same here.
        return rows.empty() ? QString() : rows.front();
    }
    void typeInto(QWidget* field, const QString& text) {
        field->setFocus();
        // Keys land at the cursor, so a note already loaded is extended instead of getting the new
        // text in front.
        if (auto* note = qobject_cast<QPlainTextEdit*>(field)) note->moveCursor(QTextCursor::End);
        QTest::keyClicks(field, text);
    }
    Clip first;
    Clip second;
    std::unique_ptr<ClipNotesBar> bar;
};

TEST_F(ClipNotesBarKeys, ABareFindIsCompactUntilSomethingIsOpen) {
    EXPECT_TRUE(bar->compact());
    EXPECT_TRUE(bar->compactLine()->isVisible());
    QTest::mouseClick(bar->addButton(), Qt::LeftButton);
    drain();
    EXPECT_FALSE(bar->compact());
    // The click opens the field on the who kind and gives it the focus, so typing can start
    // without a second click.
    EXPECT_EQ(bar->state().adding, Kind::who);
    EXPECT_EQ(QApplication::focusWidget(), bar->addField());
    EXPECT_EQ(bar->addField()->placeholderText(), QStringLiteral("Who played"));
    typeInto(bar->noteField(), QStringLiteral("x"));
    QTest::keyClick(bar->noteField(), Qt::Key_Backspace);
    drain();
    EXPECT_FALSE(bar->compact()) << "a focused note keeps the bar full even when emptied";
}

TEST_F(ClipNotesBarKeys, ReturnAddsTheTidiedValueAndKeepsTheFieldOpen) {
    bar->openAdding(Kind::who);
    // Outer spaces go and the inner run shrinks to one: the nine typed characters become "a b".
    typeInto(bar->addField(), QStringLiteral("  a  b  "));
    QTest::keyClick(bar->addField(), Qt::Key_Return);
    // The tags are read without a further wait, so the edit has to be in the table by the time it
    // is journaled.
    ASSERT_TRUE(waitUntil([&] { return journaled("notes.edit") == 1; }));
    // The entry carries the kind and the length of the stored value, not the value itself: "a b"
    // counts 3.
    EXPECT_EQ(test::lastJournaled(kit, QStringLiteral("notes.edit")),
              (QVariantMap{{"kind", "who"}, {"len", 3}, {"op", "add"}}));
    EXPECT_EQ(tagsOn("p:1"), QStringList{"a b"});
    drain();
    EXPECT_EQ(bar->state().adding, Kind::who);
    EXPECT_TRUE(bar->addField()->isVisible());
    EXPECT_EQ(bar->addField()->text(), QString());
    EXPECT_EQ(QApplication::focusWidget(), bar->addField());
    ASSERT_TRUE(waitUntil([&] { return chipValues(*bar) == QStringList{"a b"}; }));

    typeInto(bar->addField(), QStringLiteral("   "));
    QTest::keyClick(bar->addField(), Qt::Key_Return);
    EXPECT_FALSE(bar->state().adding) << "spaces only close the field";
    bar->openAdding(Kind::event);
    typeInto(bar->addField(), QStringLiteral("Fest"));
    QTest::keyClick(bar->addField(), Qt::Key_Escape);
    EXPECT_FALSE(bar->state().adding);
    // Gives a write queued by mistake the chance to show up. The count stays at the 1 from "a b",
    // so neither the spaces nor the abandoned Fest was journaled.
    drain();
    EXPECT_EQ(journaled("notes.edit"), 1);
}

TEST_F(ClipNotesBarKeys, EarlierValuesArePickedByTheirBeginning) {
    bar->openAdding(Kind::city);
    ASSERT_TRUE(waitUntil([&] { return !pillTexts(*bar).isEmpty(); }));
    EXPECT_EQ(pillTexts(*bar).first(), QStringLiteral("Berlin")) << "most used first";
    EXPECT_LE(pillTexts(*bar).size(), 6);
    // The fixture stores three different cities, so five presses run past the end, and the pick
    // has to stop there instead of wrapping to the top.
    for (int i = 0; i < 5; ++i) QTest::keyClick(bar->addField(), Qt::Key_Down);
    EXPECT_EQ(bar->state().picked, pillTexts(*bar).size() - 1) << "Down on the last keeps it";
    EXPECT_EQ(bar->addField()->text(), QString()) << "the arrows are consumed";
    // Typing moves the pick from the last pill back to 0. The lower-case "ber" matches Berlin, and
    // Return stores the picked value, not the three typed letters.
    typeInto(bar->addField(), QStringLiteral("ber"));
    EXPECT_EQ(bar->state().picked, 0);
    QTest::keyClick(bar->addField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return tagsOn("p:1") == QStringList{"Berlin"}; }));
    // Berlin is on the find now: never offered again.
    ASSERT_TRUE(waitUntil([&] { return chipValues(*bar) == QStringList{"Berlin"}; }));
    drain();
    EXPECT_FALSE(pillTexts(*bar).contains(QStringLiteral("Berlin")));
}

TEST_F(ClipNotesBarKeys, ATypedNoteIsSavedOnTheFindItWasTypedOn) {
    bar->openAdding(Kind::who);
    typeInto(bar->noteField(), QStringLiteral("Great solo"));
    // The find changes while the text is still unsaved. The note belongs to p:1, which the bar
    // showed during the typing, not to the find it shows when the write runs.
    bar->setClip(second);
    ASSERT_TRUE(waitUntil([&] { return noteOn("p:1") == QStringLiteral("Great solo"); }));
    drain();
    EXPECT_EQ(noteOn("p:2"), QString());
    EXPECT_EQ(bar->noteField()->toPlainText(), QString()) << "the previous find's text does not stand on the next";

    // Hidden (a screen change, the window closing): saved.
    typeInto(bar->noteField(), QStringLiteral("Encore"));
    bar->hide();
    ASSERT_TRUE(waitUntil([&] { return noteOn("p:2") == QStringLiteral("Encore"); }));

    // Return saves once; Shift+Return breaks the line.
    bar->show();
    bar->setClip(first);
    // The next keys extend the stored note, so it has to be back in the field before they are
    // sent.
    ASSERT_TRUE(waitUntil([&] { return bar->noteField()->toPlainText() == QStringLiteral("Great solo"); }));
    typeInto(bar->noteField(), QStringLiteral(" and more"));
    QTest::keyClick(bar->noteField(), Qt::Key_Return, Qt::ShiftModifier);
    // Without Shift this key types a lower-case b, which becomes the second line.
    QTest::keyClick(bar->noteField(), Qt::Key_B);
    QTest::keyClick(bar->noteField(), Qt::Key_Return);
    // The old note has no line break, so one appearing marks the new save. Had the plain Return
    // broken the line as well, the exact comparison below would fail.
    ASSERT_TRUE(waitUntil([&] { return noteOn("p:1").contains(u'\n'); }));
    EXPECT_EQ(noteOn("p:1"), QStringLiteral("Great solo and more\nb"));

    // Gone with the bar: saved too.
    typeInto(bar->noteField(), QStringLiteral("!"));
    // Nothing is drained between the key and the destruction, so the save has to outlive the
    // widget it came from.
    bar.reset();
    ASSERT_TRUE(waitUntil([&] { return noteOn("p:1").endsWith(u'!'); }));
}

TEST_F(ClipNotesBarKeys, ANoteTypedJustBeforeTheWindowClosesIsWrittenBeforeTheCloseReturns) {
    // The fixture's own bar goes first, so that only the bar inside the window can have written
    // the note.
    bar.reset();
    drain();
    auto window = std::make_unique<MainWindow>(model);
    // Where the moment panel puts it: somewhere inside the window.
    auto* inWindow = new ClipNotesBar(model, window->centralWidget());
    window->show();
    inWindow->show();
    inWindow->setClip(first);
    drain();
    typeInto(inWindow->noteField(), QStringLiteral("Last words"));
    window->close();
    // Nothing ran since the close but what the close itself waited for: the
    // quit that may follow at once ends the program with the note written.
    EXPECT_EQ(noteOn("p:1"), QStringLiteral("Last words"));
    // The model's exit steps and the window's destruction follow by hand; the second read shows
    // that they leave the written note as it was.
    model.exitSteps();
    window.reset();
    drain();
    EXPECT_EQ(noteOn("p:1"), QStringLiteral("Last words"));
}

TEST_F(ClipNotesBarKeys, ChipsFilterAndTakeTheirTagOff) {
    db().run("INSERT INTO video_tags(video_id, kind, value, added_at) VALUES('p:1', 'where', 'Club', 7)");
    db().run("INSERT INTO video_tags(video_id, kind, value, added_at) VALUES('p:1', 'tag', 'rain', 8)");
    // The tags were inserted behind the bar's back, so it is taken off the find and put on it
    // again to read them.
    bar->setClip(std::nullopt);
    bar->setClip(first);
    ASSERT_TRUE(waitUntil([&] { return chipValues(*bar) == (QStringList{"Club", "rain"}); }));
    TagChip* club = bar->chips().first();
    EXPECT_EQ(club->toolTip(), QStringLiteral("Show every clip with Club"));
    EXPECT_FALSE(club->removeButton()->isVisible()) << "× only while hovered";
    // Enter and leave are sent directly, so the hover does not depend on where the real pointer
    // is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(club, &enter);
    EXPECT_TRUE(club->removeButton()->isVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(club, &leave);
    EXPECT_FALSE(club->removeButton()->isVisible());

    QTest::mouseClick(club, Qt::LeftButton);
    // The click searches for the bare value, without its kind.
    EXPECT_EQ(model.filter().search, QStringLiteral("Club"));

    TagChip* rain = bar->chips().last();
    rain->setFocus();
    // Delete on a focused chip works without the × being shown. The row goes from the table first,
    // and the chips are waited for separately.
    QTest::keyClick(rain, Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([&] { return tagsOn("p:1") == QStringList{"Club"}; }));
    ASSERT_TRUE(waitUntil([&] { return chipValues(*bar) == QStringList{"Club"}; }));
}

TEST_F(ClipNotesBarKeys, TheUndoLineShowsAfterAnEditForThirtySeconds) {
    EXPECT_FALSE(bar->undoLine()->isVisible());
    bar->openAdding(Kind::tag);
    typeInto(bar->addField(), QStringLiteral("rain"));
    QTest::keyClick(bar->addField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return bar->undoLine()->isVisible(); }));
    // Under another bar too, whichever find the edit was on.
    ClipNotesBar other(model);
    other.setClip(second);
    other.show();
    drain();
    EXPECT_TRUE(other.undoLine()->isVisible());
    // Together with the 1.5 below this checks the line at 29 and at 30.5 seconds, once on each
    // side of the limit.
    kit.scheduler->advance(29);
    drain();
    EXPECT_TRUE(bar->undoLine()->isVisible());
    kit.scheduler->advance(1.5);
    drain();
    EXPECT_FALSE(bar->undoLine()->isVisible());
    EXPECT_FALSE(other.undoLine()->isVisible());
}

// The pictures: a find with tags and a note, and a bare one.
class ClipNotesScreens : public test::ScreenTest {
protected:
    ClipNotesScreens() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The model gets this library's index, so rows inserted through library.index are the ones
        // the bar reads.
        writeField(model->index).set(library.index);
        find.videoID = QStringLiteral("v1");
        find.trackID = QStringLiteral("t1");
        // Seconds since 1970: 14 November 2023, 22:13:20 UTC, shown by the compact line as "14 Nov
        // 2023".
        find.filmed = 1'700'000'000;
        find.sourceKind = SourceRow::Kind::photos;
    }
    test::FreshLibrary library;
    Clip find;
};

TEST_F(ClipNotesScreens, Pictures) {
    for (Look look : {Look::light, Look::dark}) {
        setLook(look);
        ClipNotesBar bar(*model);
        bar.resize(640, 40);
        bar.setClip(find);
        bar.show();
        settle();
        // Only the light pass starts with a bare find; in the dark pass the library already holds
        // the tags and the note stored below.
        if (look == Look::light) {
            ASSERT_TRUE(test::waitUntil([&] { return bar.compact(); }));
            expectTexts(bar, {"Add who, where, a note", "14 Nov 2023"});
            shot(bar, "finds", "notes", "compact");
        }
        // The loop over the looks comes here twice with the same library, so OR IGNORE passes over
        // the rows the first round stored.
        for (const auto& [kind, value] : std::vector<std::pair<QString, QString>>{
                 {"who", "Ann Vale"}, {"where", "Harbour Club"}, {"city", "Berlin"}, {"event", "Summer Fest"}, {"tag", "encore"}})
            library.index->db().run("INSERT OR IGNORE INTO video_tags(video_id, kind, value, added_at) VALUES('v1', ?, ?, 1)",
                                    {kind, value});
        // Bonn is on another video and can be offered as an earlier city, while Berlin is already
        // on v1 itself.
        library.index->db().run("INSERT OR IGNORE INTO video_tags(video_id, kind, value, added_at) VALUES('v9', 'city', 'Bonn', 1)");
        library.index->db().run("INSERT OR IGNORE INTO clip_notes(video_id, track_id, note, updated_at) "
                                "VALUES('v1', 't1', 'Great solo at the end', 1)");
        bar.setClip(std::nullopt);
        bar.setClip(find);
        ASSERT_TRUE(test::waitUntil([&] { return bar.chips().size() == 5; }));
        // The chips change the height the bar asks for, so it is resized only once all five are
        // there.
        bar.resize(640, bar.sizeHint().height());
        settle();
        expectTexts(bar, {"Ann Vale", "Harbour Club", "Berlin", "Summer Fest", "encore"});
        shot(bar, "finds", "notes", "full");
        // The adding state is pictured in the light look only.
        if (look == Look::dark) continue;
        bar.openAdding(IndexTags::TagKind::city);
        ASSERT_TRUE(test::waitUntil([&] { return !pillTexts(bar).isEmpty(); }));
        bar.resize(640, bar.sizeHint().height());
        settle();
        expectTexts(bar, {"Earlier:", "Bonn"});
        shot(bar, "finds", "notes", "adding-with-earlier");
    }
}

}  // namespace clip_notes_bar_test
}  // namespace sonark
