/*
 * Drives the sheet that moves finds to a different track and checks its rows, highlight, focus,
 * form and journaled result. In the first fixture open() raises the request through the model,
 * copies it into a new sheet and waits until the songs are loaded. A choice clears the model's
 * request at once, while the journal entry follows later through the event loop. That gap is why
 * checks on closing come straight after the key or click, and checks on the journal wait. The
 * second fixture writes a catalog straight into the model and takes pictures of the sheet.
 */
#include "ui/ScreenKit.h"

#include "model/AnswerLibrary.h"
#include "model/FieldWrites.h"
#include "model/review/RetrackCalls.h"
#include "screens/finds/DifferentTrackSheet.h"
#include "screens/kit/Components.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QTest>

namespace sonark {
namespace different_track_sheet_test {

using test::waitUntil;
using Kind = DifferentTrack::Row::Kind;

// The prefix of an id tells the kind of row: "a:" with video#track for a song also heard in the
// recording, "r:" for a recent one, "t:" for the other songs, and plain "type" for the row that
// opens the form.
QStringList rowIDs(const DifferentTrackSheet& sheet) {
    QStringList ids;
    for (const DifferentTrack::Row& row : sheet.state().rows) ids.append(row.id());
    return ids;
}

// sendEvent delivers to the target at once, whether or not it has focus, and runs no event loop,
// so a caller can look at the state between a key and the work it queues. The events carry no
// text; repeat marks both halves as auto-repeat, as a held key would.
void pressKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false) {
    QKeyEvent down(QEvent::KeyPress, key, mods, QString(), repeat);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, QString(), repeat);
    QApplication::sendEvent(target, &up);
}

// Ann's Alpha heard in one recording (p:1, p:2) together with Bob's Beta,
// and Cy's Gamma elsewhere; the sheet opens for the Alpha find of p:1.
class DifferentTrackSheetKeys : public test::AnswerLibrary {
protected:
    DifferentTrackSheetKeys() {
        // The default locale holds for the whole process. Pinning it keeps texts made with the
        // default QLocale the same on each machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        addSource("photos", "photos", 1, true, "");
        track("A", "Ann", "Alpha");
        track("B", "Bob", "Beta");
        track("C", "Cy", "Gamma");
        video("p:1", "photos", {}, "rec");
        video("p:2", "photos", {}, "rec");
        video("p:3", "photos");
        // The last number is where the find starts, in seconds: 75 is 60 + 15, which the subtitle
        // shows as 1:15.
        match("p:1", "A", 0, 100, 75);
        match("p:2", "B", 0, 110);
        match("p:3", "C", 0, 120);
        reloadNow();
        model.setScreen(Screen::found());
    }
    // The sheet works on the inherited model, so it goes first; the drain then runs what it left
    // queued while the model still exists.
    ~DifferentTrackSheetKeys() override {
        sheet.reset();
        drain();
    }
    // The event loop and the fake scheduler can each queue work for the other, so one pass of both
    // may not be enough. Twenty rounds bound the loop. It waits for no other thread; for that the
    // tests use waitUntil.
    void drain() {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            FakeScheduler::drain();
        }
    }
    // Raises the request the way the screen does, so that model.retrack() is set and its clearing
    // can be checked. It returns void because gtest's ASSERT macros need that; a sheet under test
    // is left in the sheet member.
    void open(const QList<Clip>& clips, const QString& query = {}, bool typing = false) {
        model.askDifferentTrack(clips);
        ASSERT_TRUE(model.retrack());
        // A copy: query and typing change for the sheet alone, and the request in the model stays
        // as it was asked.
        RetrackRequest request = *model.retrack();
        request.query = query;
        request.typing = typing;
        sheet = std::make_unique<DifferentTrackSheet>(model, request, nullptr);
        sheet->show();
        // QApplication::focusWidget() answers for the active window, so the focus checks need this
        // one activated.
        sheet->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return sheet->loaded(); }));
        drain();
    }
    // setText replaces the whole text in one step and emits textChanged but not textEdited, unlike
    // real keystrokes.
    void type(const QString& text) {
        sheet->searchField()->setFocus();
        sheet->searchField()->setText(text);
    }
    std::unique_ptr<DifferentTrackSheet> sheet;
};

TEST_F(DifferentTrackSheetKeys, ArrowsSkipTheFindsOwnSongWithoutWrapping) {
    open({*clip("p:1", "A")});
    // p:1 and p:2 share the recording "rec", so Beta comes first as also heard and gets no "t:"
    // row as well. The finds' own song sits at index 1, between two rows that can be picked.
    ASSERT_EQ(rowIDs(*sheet), (QStringList{"a:p:2#B", "t:A", "t:C", "type"}));
    EXPECT_EQ(sheet->state().picked, 0);
    QLineEdit* field = sheet->searchField();
    pressKey(field, Qt::Key_Down);
    EXPECT_EQ(sheet->state().picked, 2) << "the finds' own song is skipped";
    pressKey(field, Qt::Key_Down);
    pressKey(field, Qt::Key_Down);
    EXPECT_EQ(sheet->state().picked, 3) << "no wrapping at the end";
    // From 3 the three presses go to 2, then over the own song to 0, and the last one stays at 0.
    pressKey(field, Qt::Key_Up);
    pressKey(field, Qt::Key_Up);
    pressKey(field, Qt::Key_Up);
    EXPECT_EQ(sheet->state().picked, 0) << "no wrapping at the start";
    EXPECT_EQ(field->text(), QString()) << "the arrows are consumed";

    // visualRect is in viewport coordinates, which is why the clicks go to viewport() and not to
    // the list itself.
    const QRect own = sheet->list()->visualRect(sheet->list()->model()->index(1, 0));
    QTest::mouseClick(sheet->list()->viewport(), Qt::LeftButton, {}, own.center());
    EXPECT_EQ(sheet->state().picked, 0) << "a click on the own song does nothing";
    const QRect other = sheet->list()->visualRect(sheet->list()->model()->index(2, 0));
    QTest::mouseClick(sheet->list()->viewport(), Qt::LeftButton, {}, other.center());
    EXPECT_EQ(sheet->state().picked, 2) << "a click highlights a pickable row";
    EXPECT_TRUE(sheet->useButton()->isEnabled());
}

TEST_F(DifferentTrackSheetKeys, ANoMatchLeavesTheTypeItRowAndReturnOpensTheForm) {
    open({*clip("p:1", "A")});
    type(QStringLiteral("zzz"));
    // No song matches "zzz", yet the "type" row stays, and as the one row left it takes the
    // highlight. Return therefore opens the form here instead of moving the find.
    ASSERT_EQ(rowIDs(*sheet), QStringList{"type"});
    EXPECT_EQ(sheet->state().picked, 0);
    EXPECT_EQ(sheet->list()->model()->index(0, 0).data().toString(), QStringLiteral("Type it: “zzz”"));
    pressKey(sheet->searchField(), Qt::Key_Return);
    drain();
    EXPECT_TRUE(sheet->state().typing);
    // Without a dash there is nothing to split: the whole search becomes the title and the artist
    // stays empty.
    EXPECT_EQ(sheet->artistField()->text(), QString());
    EXPECT_EQ(sheet->titleField()->text(), QStringLiteral("zzz"));
    EXPECT_EQ(QApplication::focusWidget(), sheet->artistField()) << "no artist: focus in Artist";
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(DifferentTrackSheetKeys, TypingSplitsTheSearchAndKeepsTheFormsTexts) {
    open({*clip("p:1", "A")});
    type(QStringLiteral("Ann – Night"));
    QTest::keyClick(sheet.get(), Qt::Key_T, Qt::ControlModifier);
    drain();
    ASSERT_TRUE(sheet->state().typing);
    // The en dash with its spaces divides the search into "Ann" and "Night". With the artist
    // filled, focus goes to Title.
    EXPECT_EQ(sheet->artistField()->text(), QStringLiteral("Ann"));
    EXPECT_EQ(sheet->titleField()->text(), QStringLiteral("Night"));
    EXPECT_EQ(QApplication::focusWidget(), sheet->titleField());
    sheet->releaseField()->setText(QStringLiteral("EP"));

    QTest::mouseClick(sheet->backButton(), Qt::LeftButton);
    drain();
    EXPECT_FALSE(sheet->state().typing);
    EXPECT_EQ(QApplication::focusWidget(), sheet->searchField());
    EXPECT_EQ(sheet->searchField()->text(), QStringLiteral("Ann – Night"));
    // This would split into "Other" and "Thing". The form already holds Ann, Night and EP, and
    // opening it again must not overwrite them.
    type(QStringLiteral("Other – Thing"));
    QTest::keyClick(sheet.get(), Qt::Key_T, Qt::ControlModifier);
    drain();
    EXPECT_EQ(sheet->artistField()->text(), QStringLiteral("Ann")) << "the form keeps what was typed";
    EXPECT_EQ(sheet->titleField()->text(), QStringLiteral("Night"));
    EXPECT_EQ(sheet->releaseField()->text(), QStringLiteral("EP"));
}

TEST_F(DifferentTrackSheetKeys, ARequestOpenedTypingShowsTheFormAtOnce) {
    // With typing set in the request the form is there without a key press, and the query is
    // divided by the same rule: no dash, so all of it is title.
    open({*clip("p:1", "A")}, QStringLiteral("Night"), true);
    EXPECT_TRUE(sheet->state().typing);
    EXPECT_EQ(sheet->artistField()->text(), QString());
    EXPECT_EQ(sheet->titleField()->text(), QStringLiteral("Night"));
    EXPECT_EQ(QApplication::focusWidget(), sheet->artistField());
}

TEST_F(DifferentTrackSheetKeys, ADoubleClickClosesFirstThenMovesTheFind) {
    open({*clip("p:1", "A")});
    // One step down goes from 0 to 2, past the own song. The double click below is on row 0, so
    // highlight and clicked row differ on purpose.
    sheet->moveHighlight(1);
    ASSERT_EQ(sheet->state().picked, 2);
    emit sheet->list()->doubleClicked(sheet->list()->model()->index(0, 0));
    // Nothing between the signal and these checks runs the event loop, so they see the state the
    // click itself left: request cleared, sheet hidden, nothing journaled yet. A wait put in here
    // would hide a wrong order.
    EXPECT_FALSE(model.retrack()) << "the sheet is gone before the model works";
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(journaled("find.retrack"), 0);
    ASSERT_TRUE(waitUntil([&] { return journaled("find.retrack") == 1; }));
    const QVariantMap fields = test::lastJournaled(kit, QStringLiteral("find.retrack"));
    EXPECT_EQ(fields.value("source"), QStringLiteral("collection"));
    // "alsoHeard" is the kind of row 0, the one clicked; the highlighted row 2 is not of that
    // kind. The clicked row decides.
    EXPECT_EQ(fields.value("from"), QStringLiteral("alsoHeard"));
}

TEST_F(DifferentTrackSheetKeys, AHeldReturnChoosesOnce) {
    open({*clip("p:1", "A")});
    QLineEdit* field = sheet->searchField();
    pressKey(field, Qt::Key_Return);
    // Three auto-repeats reach the field and two fresh presses the sheet, all before the event
    // loop runs. The fixture still owns the closed sheet, so both pointers stay valid and the keys
    // really arrive.
    for (int i = 0; i < 3; ++i) pressKey(field, Qt::Key_Return, Qt::NoModifier, true);
    for (int i = 0; i < 2; ++i) pressKey(sheet.get(), Qt::Key_Return);
    EXPECT_FALSE(model.retrack());
    // The wait accepts one or more, and the drain gives a second entry the chance to appear before
    // the exact count is checked.
    ASSERT_TRUE(waitUntil([&] { return journaled("find.retrack") >= 1; }));
    drain();
    EXPECT_EQ(journaled("find.retrack"), 1);
}

TEST_F(DifferentTrackSheetKeys, TheFormSavesOnlyATitleWithALetter) {
    open({*clip("p:1", "A")});
    QTest::keyClick(sheet.get(), Qt::Key_T, Qt::ControlModifier);
    drain();
    // Digits alone and blanks alone both lack a letter. Return must then do nothing from either
    // field, so the sheet and the model's request both stay.
    for (const QString& title : {QStringLiteral("1999"), QStringLiteral("   ")}) {
        sheet->titleField()->setText(title);
        EXPECT_FALSE(sheet->saveButton()->isEnabled()) << title.toStdString();
        pressKey(sheet->titleField(), Qt::Key_Return);
        pressKey(sheet->releaseField(), Qt::Key_Return);
        EXPECT_TRUE(sheet->isVisible()) << title.toStdString();
        EXPECT_TRUE(model.retrack());
    }
    // One letter is enough, and it need not be a Latin one.
    sheet->titleField()->setText(QStringLiteral("Ω"));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    pressKey(sheet->titleField(), Qt::Key_Return);
    EXPECT_FALSE(model.retrack()) << "closed first";
    // The notice is absent at closing and comes once the save has been journaled, so it cannot be
    // checked in the same step.
    EXPECT_FALSE(model.notice());
    ASSERT_TRUE(waitUntil([&] { return journaled("track.typed") == 1; }));
    ASSERT_TRUE(waitUntil([&] { return model.notice().has_value(); }));
}

TEST_F(DifferentTrackSheetKeys, EscapeOnTheFormClosesTheWholeSheet) {
    open({*clip("p:1", "A")});
    QTest::keyClick(sheet.get(), Qt::Key_T, Qt::ControlModifier);
    drain();
    ASSERT_TRUE(sheet->state().typing);
    // Unlike the Back button, Escape does not return to the list: it closes the sheet and drops
    // the request, and the drain shows that nothing was moved.
    QTest::keyClick(sheet->titleField(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(model.retrack());
    drain();
    EXPECT_EQ(journaled("find.retrack"), 0);
}

TEST_F(DifferentTrackSheetKeys, SubtitlesTellTheFinds) {
    const Clip one = *clip("p:1", "A");
    open({one});
    EXPECT_EQ(sheet->subtitleLabel()->text(), one.fileName + QStringLiteral(" · heard from 1:15 as Ann – Alpha"));
    // Without this, the assignment in open() would destroy the first sheet only after the second
    // was built.
    sheet.reset();
    open({one, *clip("p:2", "B")});
    EXPECT_EQ(sheet->subtitleLabel()->text(), QStringLiteral("2 clips"));
}

TEST_F(DifferentTrackSheetKeys, SongsAreBuiltOncePerPublishAndTheRecentListReadAtEachOpening) {
    // The counter may already stand above zero, so the checks compare with its value here.
    const qint64 before = RetrackCalls::candidateBuilds(model);
    open({*clip("p:1", "A")});
    EXPECT_EQ(RetrackCalls::candidateBuilds(model), before + 1);
    EXPECT_EQ(rowIDs(*sheet), (QStringList{"a:p:2#B", "t:A", "t:C", "type"}));
    sheet.reset();
    drain();

    // Cy's Gamma chosen elsewhere: the list changes without a publish.
    db().run("INSERT OR REPLACE INTO meta(key, value) VALUES('retrack.recent', 'C')");
    open({*clip("p:1", "A")});
    EXPECT_EQ(RetrackCalls::candidateBuilds(model), before + 1) << "the songs of this publish are kept";
    // Gamma moves from "t:C" to "r:C" and is not listed twice. The build count stands still, so
    // the recent list is read apart from the songs.
    ASSERT_EQ(rowIDs(*sheet), (QStringList{"a:p:2#B", "r:C", "t:A", "type"}));
    EXPECT_EQ(DifferentTrack::sectionTitle(sheet->state().rows, 1), QStringLiteral("Recent"));
    ASSERT_TRUE(sheet->state().rows[1].entry);
    // Recency is the place in the recent list, counted from 0; a song that is not in it has none.
    EXPECT_EQ(sheet->state().rows[1].entry->recency, 0) << "the songs' recency follows the list read";
    ASSERT_TRUE(sheet->state().rows[2].entry);
    EXPECT_EQ(sheet->state().rows[2].entry->recency, std::nullopt);
    type(QStringLiteral("gam"));
    EXPECT_EQ(rowIDs(*sheet), (QStringList{"r:C", "type"}));
    sheet.reset();
    drain();

    // A reload publishes: the next opening builds the songs again.
    track("D", "Di", "Delta");
    reloadNow();
    open({*clip("p:1", "A")});
    // The two openings before the reload shared one build, and this one adds the second.
    EXPECT_EQ(RetrackCalls::candidateBuilds(model), before + 2);
    EXPECT_EQ(rowIDs(*sheet), (QStringList{"a:p:2#B", "r:C", "t:A", "t:D", "type"}));
}

TEST_F(DifferentTrackSheetKeys, OpeningsDuringOneBuildShareIt) {
    const qint64 before = RetrackCalls::candidateBuilds(model);
    RetrackRequest request;
    request.clips = {*clip("p:1", "A")};
    // Both sheets are made before the event loop runs again, so the second asks while the first
    // one's build is still open. They are never shown, and the request is made by hand without
    // going through the model.
    DifferentTrackSheet first(model, request, nullptr);
    DifferentTrackSheet second(model, request, nullptr);
    ASSERT_TRUE(waitUntil([&] { return first.loaded() && second.loaded(); }));
    EXPECT_EQ(RetrackCalls::candidateBuilds(model), before + 1);
    EXPECT_EQ(rowIDs(first), rowIDs(second));
    EXPECT_EQ(first.state().rows[1].entry, second.state().rows[1].entry) << "one list of songs, shared";
}

// The pictures, on a catalog set straight into the model.
class DifferentTrackScreens : public test::ScreenTest {
protected:
    DifferentTrackScreens() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    TrackRow trackOf(QString id, QString artist, QString title, bool typed = false) {
        TrackRow t;
        t.id = std::move(id);
        t.artist = std::move(artist);
        t.title = std::move(title);
        // Reads t.title, not the parameter, which was moved from two lines above.
        t.fileName = t.title + QStringLiteral(".wav");
        t.isTyped = typed;
        return t;
    }
    // Needs the track in trackIndex first, so catalog() fills the index before it calls this. For
    // an id not there, operator[] would insert an empty row and the find would get empty names.
    Clip findOf(QString video, QString track, qint64 windows) {
        Clip c;
        c.videoID = std::move(video);
        c.trackID = std::move(track);
        // As the reload publishes a find: with its track's names.
        const TrackRow& t = model->trackIndex[c.trackID];
        c.artist = t.artist;
        c.title = t.title;
        c.windows = windows;
        c.recording = QStringLiteral("rec");
        c.fileName = QStringLiteral("IMG_0412.MOV");
        c.clipStart = 75;
        c.sourceKind = SourceRow::Kind::photos;
        return c;
    }
    // Runs once for each look and writes the same values again. Both finds get the recording "rec"
    // from findOf(), which makes track b one that was also heard next to the sheet's own find.
    void catalog() {
        const QList<TrackRow> tracks = {trackOf("a", "Ann Vale", "Night Drive"), trackOf("a2", "Ann Vale", "Night Drive (Live)"),
                                        trackOf("b", "Bob Reed", "Harbour Lights"), trackOf("c", "Cy Moor", "Lowtide"),
                                        trackOf("d", "Di Shore", "Paper Moon", true), trackOf("e", "Eli Stone", "Glass")};
        writeField(model->tracks).set(tracks);
        for (const TrackRow& t : tracks) model->trackIndex.insert(t.id, t);
        model->catalog = Grouping::Catalog(tracks, {}, {}, {});
        writeField(model->clipsPerTrack).set({{"b", 1200}, {"c", 4}});
        ReleaseGroup ep;
        ep.id = "r1";
        ep.name = "Night Drive EP";
        writeField(model->releases).set({ep});
        model->releaseOfTrack = {{"a", "r1"}};
        writeField(model->waveforms).set({{"b", {0.2f, 0.5f, 0.9f, 0.7f, 0.4f, 0.6f, 0.8f, 0.3f, 0.5f, 0.7f, 0.2f, 0.4f}},
                                          {"c", {0.6f, 0.3f, 0.8f}}});
        mine = findOf("v1", "a", 60);
        Clip heard = findOf("v2", "b", 1200);
        writeField(model->clips).set(FindList({mine, heard}));
    }
    // The request is built by hand, so model->retrack() stays untouched. The wait uses EXPECT
    // because gtest's ASSERT macros cannot stand in a function that returns a value.
    std::unique_ptr<DifferentTrackSheet> open(const QString& query = {}) {
        RetrackRequest request;
        request.clips = {mine};
        request.query = query;
        auto sheet = std::make_unique<DifferentTrackSheet>(*model, request, nullptr);
        sheet->show();
        EXPECT_TRUE(test::waitUntil([&] { return sheet->loaded(); }));
        settle();
        return sheet;
    }
    Clip mine;
};

TEST_F(DifferentTrackScreens, Pictures) {
    for (Look look : {Look::light, Look::dark}) {
        setLook(look);
        catalog();
        auto sheet = open();
        expectTexts(*sheet, {"Different track", "IMG_0412.MOV · heard from 1:15 as Ann Vale – Night Drive", "Type It…",
                             "Cancel", "Use Track"});
        EXPECT_EQ(sheet->state().rows.first().kind, Kind::alsoHeard);
        // "a2" has no row of its own: it differs from "a" just by "(Live)" in the title and goes
        // with that song. "b" appears once, as also heard.
        EXPECT_EQ(rowIDs(*sheet), (QStringList{"a:v2#b", "t:a", "t:c", "t:d", "t:e", "type"}));
        shot(*sheet, "finds", "different-track", "sections");
        // The dark look takes the picture of the sections; the empty search and the form are
        // pictured in light alone.
        if (look == Look::dark) continue;
        sheet->searchField()->setText(QStringLiteral("zzz"));
        settle();
        shot(*sheet, "finds", "different-track", "no-match");
        sheet->startTyping();
        settle();
        expectTexts(*sheet, {"Artist", "Title", "Release", "optional", "Back", "Save Track"});
        shot(*sheet, "finds", "different-track", "typed-form");
    }
}

}  // namespace different_track_sheet_test
}  // namespace sonark
