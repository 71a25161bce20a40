// The export sheet on a library of finds with a fake clip writer, a fake
// folder panel and fake marker readers: its options, runs, stops, outcomes,
// notes and keys, and its pictures.
#include "ui/ScreenKit.h"

#include "exports/ClipExporter.h"
#include "exports/ExportNames.h"
#include "model/FieldWrites.h"
#include "model/exports/ExportSheetCalls.h"
#include "screens/exports/ExportSheet.h"
#include "screens/kit/Components.h"
#include "support/QtPrint.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sonark {
namespace export_sheet_test {

using test::waitUntil;
using Mode = ClipExporter::Mode;
using Layout = ClipExporter::Layout;

// A gate a worker waits at until the test opens it (or 10 s pass).
struct ExportGate {
    // Guards `open`, which the waiter's condition reads and release() writes. `waiting` stays
    // outside it, so a test can poll the count without taking the lock.
    std::mutex lock;
    // The `_any` kind is needed because its waits can take a stop token; a plain
    // std::condition_variable has no such overload.
    std::condition_variable_any opened;
    bool open = false;
    // Counts arrivals and never goes down again. A value of 1 therefore means that the first
    // worker has reached the gate, not that one is still standing there.
    std::atomic<int> waiting{0};
    // The default token can't be stopped, so a caller that passes none leaves when the gate opens
    // or the time is up.
    void pass(const std::stop_token& stop = {}) {
        // The lock is held from before the count goes up until the wait begins. A test that sees
        // the count and calls release() at once blocks on the lock until the worker is really
        // waiting.
        std::unique_lock held(lock);
        ++waiting;
        // Ends on an open gate, a requested stop or after 10 s, and doesn't tell the caller which.
        // A caller that cares about a stop has to ask its token afterwards, as exportClips does.
        opened.wait_for(held, stop, std::chrono::seconds(10), [&] { return open; });
    }
    // Opens the gate for good: `open` is not set back, so later calls of pass() go straight
    // through.
    void release() {
        {
            // Set under the lock, so the change can't fall between a waiter's look at `open` and
            // its sleep, where the notify would be lost. The lock is dropped before the notify so
            // that a woken waiter can take it.
            std::lock_guard held(lock);
            open = true;
        }
        opened.notify_all();
    }
};

// The clip writer: a file per find, failures for the finds named in
// `failing`, a wait at the find numbered `holdAt` while the gate is shut.
class FakeClipWriter final : public ClipExporter::Port {
public:
    bool available() const override { return true; }
    // Goes through the finds in order: a report, the gate if this is the held find, then a failure
    // or an exported path. A stop ends the loop early but still returns what was done so far.
    ClipExporter::Result exportClips(const ClipExporter::Request& request) override {
        ClipExporter::Result result;
        result.folder = request.folder;
        QDir().mkpath(request.folder);
        const qint64 total = request.finds.size();
        for (qint64 i = 0; i < total; ++i) {
            if (request.stop.stop_requested()) break;
            // Sent before the find is handled, so `i` is the number already done. With holdAt 2
            // and seven finds the last report before the wait is 2 of 7.
            if (request.progress) request.progress(i, total);
            // The initial -1 matches no index, so a test that leaves holdAt alone runs straight
            // through.
            if (holdAt == i) gate.pass(request.stop);
            // Asked a second time because a stop also ends the wait at the gate. Without this
            // check the held find would still be counted: three exported instead of two with
            // holdAt 2.
            if (request.stop.stop_requested()) break;
            const Clip& find = request.finds[i];
            // Failures are looked up by video id but reported under the file name. An exported
            // path is just named and no file is written, so a test that needs the files on disk
            // makes them itself.
            if (failing.contains(find.videoID)) result.failed << ClipExporter::Failed{find.fileName, QStringLiteral("The file can't be read")};
            else result.exported << request.folder + QStringLiteral("/") + find.videoID + QStringLiteral(".mov");
        }
        // Sent after a stop too, so the sheet can get a report of 7 of 7 from a run that was cut
        // short.
        if (request.progress) request.progress(total, total);
        // Set after the loop. Once a test sees true, the writer has left the gate and takes no
        // further find.
        stopped = request.stop.stop_requested();
        return result;
    }
    // Like `failing`, a plain value that the writer reads without a lock, so tests set it before
    // they start the export.
    qint64 holdAt = -1;
    QSet<QString> failing;
    ExportGate gate;
    std::atomic<bool> stopped{false};
};

// Without a folder the find keeps the source that test::find gave it. With one it becomes a file
// lying directly in that video folder, so its relative path is just its file name.
Clip sheetFind(const QString& video, const QString& track, const QString& title, ClipState state,
               const QString& folder = QString()) {
    Clip c = test::find(video, track, QStringLiteral("Lumen Vale"), title);
    c.state = state;
    c.fileName = video + QStringLiteral(".mov");
    if (!folder.isEmpty()) {
        c.sourceKind = SourceRow::Kind::videoFolder;
        c.sourcePath = folder;
        c.relPath = c.fileName;
        // Four bytes, the length of the "moov" that markerLibrary() writes into its files.
        c.size = 4;
    }
    return c;
}

class ExportSheetTest : public test::ScreenTest {
protected:
    ExportSheetTest() {
        // The expected texts are English with English number forms, so the machine's own locale
        // must not decide them.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        kit.services.clipExporter = writer;
        // Made here, after the fake writer is put into the services, so that the model is built
        // with it. The members' initial values are set before this body runs, so `writer` already
        // exists.
        model = std::make_unique<AppModel>(kit.services);
        QDir().mkpath(target.path());
    }

    // Seven finds over three songs, two answered Yes, one rejected (never
    // exported with everything); "Harbour" is on the release "Night Drive".
    void library(int finds = 7) {
        // Deals the finds out in turn. With seven, "Harbour" (t1) gets v1, v4 and v7, "Lowtide"
        // (t2) v2 and v5, "Paper" (t3) v3 and v6; the Yes finds are v1 and v2, on two different
        // songs.
        ReleaseGroup night;
        night.id = QStringLiteral("r1");
        night.name = QStringLiteral("Night Drive");
        night.trackIDs = {QStringLiteral("t1")};
        writeField(model->releases).set({night});
        // The same link as trackIDs, seen from the track. Both are written by hand here and have
        // to agree.
        model->releaseOfTrack = {{QStringLiteral("t1"), QStringLiteral("r1")}};
        QList<Clip> clips;
        for (int i = 0; i < finds; ++i) {
            const QString track = QStringLiteral("t%1").arg(i % 3 + 1);
            const QString title = i % 3 == 0 ? QStringLiteral("Harbour") : i % 3 == 1 ? QStringLiteral("Lowtide") : QStringLiteral("Paper");
            clips << sheetFind(QStringLiteral("v%1").arg(i + 1), track, title, i < 2 ? ClipState::confirmed : ClipState::open);
        }
        // Comes on top of `finds`, so the default makes eight clips of which seven count. It
        // shares t1 with "Harbour", so that song holds a Yes find, open finds and a rejected one.
        clips << sheetFind(QStringLiteral("v99"), QStringLiteral("t1"), QStringLiteral("Harbour"), ClipState::rejected);
        writeField(model->clips).set(clips);
        model->setScreen(Screen::found());
    }

    // Puts the ask into the model first, then builds the sheet on it, as the sheet takes its scope
    // from there. With std::nullopt the scope follows the selected song, so those tests select one
    // beforehand.
    std::unique_ptr<ExportSheet> open(std::optional<ExportScope> scope = ExportScope{ExportScope::Everything{}}) {
        model->openExport(std::move(scope));
        // Made once and kept, so a test that opens a second sheet uses the same parent.
        if (!parent) {
            parent = std::make_unique<QWidget>();
            parent->resize(1100, 800);
            parent->show();
        }
        // The sheet has two owners on paper, the returned pointer and its Qt parent. The pointer
        // is a local of the test and goes before the fixture's parent does; a deleted child leaves
        // its parent's list, so it is not deleted twice.
        auto sheet = std::make_unique<ExportSheet>(*model, [this](QWidget*, const FolderPanels::OpenAsk& ask) {
            // Stands in for the folder panel: it notes the button text and answers at once with
            // `picked`, so no dialog blocks the test. `picked` is read at the time of the ask.
            asks << ask.prompt;
            return picked;
        }, parent.get());
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        settle();
        return sheet;
    }

    void shotBoth(QWidget& w, const char* name, const char* state) {
        for (Look look : {Look::light, Look::dark}) {
            setLook(look);
            settle();
            shot(w, QStringLiteral("exports"), QString::fromLatin1(name), QString::fromLatin1(state));
        }
        // Leaves the light look on, so that what follows in the test doesn't depend on whether
        // pictures were taken.
        setLook(Look::light);
    }

    std::shared_ptr<FakeClipWriter> writer = std::make_shared<FakeClipWriter>();
    test::TempDir target;
    // Has to stay below `target`: members are initialised in the order they are declared, and this
    // one reads the folder's path.
    QString picked = target.path();
    QStringList asks;
    std::unique_ptr<QWidget> parent;
};

// MARK: clips side

TEST_F(ExportSheetTest, OpensOnEverythingWithItsOptions) {
    library();
    auto sheet = open();
    EXPECT_EQ(sheet->kind(), ExportKind::clips);
    EXPECT_EQ(sheet->scope(), ExportScope{ExportScope::Everything{}});
    EXPECT_TRUE(sheet->onlyYes()) << "the scope has Yes finds";
    const QStringList labels = sheet->optionLabels();
    ASSERT_GE(labels.size(), 2);
    // Eight clips are in the library; the rejected v99 is the one not counted.
    EXPECT_EQ(labels.front(), QStringLiteral("Everything found but Not it (7)"));
    EXPECT_TRUE(labels.back().startsWith(QStringLiteral("Everything shown ("))) << labels.back().toStdString();
    // The Yes switch starts on, so the title and the button count v1 and v2, while the switch
    // itself names both numbers, 2 of 7.
    expectTexts(*sheet, {QStringLiteral("Export 2 clips"), QStringLiteral("Only clips marked Yes (2 of 7)"),
                         QStringLiteral("Export 2 Clips…"), QStringLiteral("Clip files"), QStringLiteral("Markers for an editor"),
                         QStringLiteral("The moment: 30 s, from 5 s before the track comes in"),
                         QStringLiteral("Add a CSV report of these clips")});
    checkPlainText(*sheet);
    shotBoth(*sheet, "sheet", "clips-options");

    // Switching Yes-only off counts every find.
    sheet->flipYes(false);
    settle();
    expectTexts(*sheet, {QStringLiteral("Export 7 clips"), QStringLiteral("Export 7 Clips…")});
}

TEST_F(ExportSheetTest, ARunShowsItsProgressAndStopShowsWhatItDid) {
    library();
    // v1 and v2 go through, then the writer waits at v3 with the report 2 of 7 already sent.
    writer->holdAt = 2;
    auto sheet = open();
    sheet->flipYes(false);
    settle();
    sheet->startExport();
    EXPECT_EQ(asks, QStringList{QStringLiteral("Export Here")});
    // Waits for both sides: the writer has reached the gate, and its report has arrived in the
    // sheet. The texts below need the second, the stop needs the first.
    ASSERT_TRUE(waitUntil([&] { return writer->gate.waiting.load() == 1 && sheet->progress() == ExportSheet::Pair(2, 7); }));
    settle();
    expectTexts(*sheet, {QStringLiteral("2 of 7"), QStringLiteral("Stop")});
    EXPECT_TRUE(sheet->running());
    EXPECT_EQ(sheet->defaultAction(), nullptr) << "Return does nothing while it runs";
    shotBoth(*sheet, "sheet", "clips-running");

    // The gate stays shut in this test. It is the stop, passed on through the request's token,
    // that ends the writer's wait.
    sheet->stop();
    ASSERT_TRUE(waitUntil([&] { return sheet->result().has_value(); }));
    settle();
    EXPECT_TRUE(writer->stopped);
    // v1 and v2; the held v3 is in neither list.
    EXPECT_EQ(sheet->result()->exported.size(), 2);
    expectTexts(*sheet, {QStringLiteral("2 clips exported"), QStringLiteral("Show in the File Manager"), QStringLiteral("Done")});
    // A late report changes nothing once the result shows.
    sheet->clipProgress(1, 5, 7);
    EXPECT_FALSE(sheet->progress().has_value());

    // The files themselves are shown.
    QDir().mkpath(target.path());
    // The fake writer named these paths without making the files, so they are put there before the
    // reveal.
    for (const QString& file : sheet->result()->exported) test::writeFile(file);
    sheet->reveal();
    ASSERT_TRUE(waitUntil([&] { return !kit.desktop->reveals.isEmpty(); }));
    // Both files are expected in one reveal, not one reveal for each file.
    EXPECT_EQ(kit.desktop->reveals.front(), sheet->result()->exported);
}

TEST_F(ExportSheetTest, FiveFailuresAreListedAndTheSixthIsCounted) {
    library(8);
    auto sheet = open(ExportScope{ExportScope::Shown{}});
    // Needed for the numbers below: with Yes-only on, just v1 and v2 would be exported and the
    // list would never pass five.
    sheet->flipYes(false);
    settle();
    // v1 to v6 fail, which leaves v7 and v8 exported. The sheet lists five failures by name and
    // sums up the sixth as "And 1 more".
    for (int i = 1; i <= 6; ++i) writer->failing.insert(QStringLiteral("v%1").arg(i));
    sheet->startExport();
    ASSERT_TRUE(waitUntil([&] { return sheet->result().has_value(); }));
    settle();
    ASSERT_EQ(sheet->result()->failed.size(), 6);
    const QStringList shown = visibleTexts(*sheet);
    // Counts the lines by their ending, since each begins with a different file name.
    EXPECT_EQ(std::count_if(shown.cbegin(), shown.cend(), [](const QString& t) { return t.endsWith(QStringLiteral(": The file can't be read")); }), 5);
    expectTexts(*sheet, {ExportSheetLogic::exportedText(sheet->result()->exported.size()), QStringLiteral("And 1 more clip not exported.")});
    shotBoth(*sheet, "sheet", "clips-failures");
}

TEST_F(ExportSheetTest, ClosingWhileItRunsStopsItAndLetsTheScopeGo) {
    library();
    // Holds the writer before its first find, so the run is sure to be still going when the sheet
    // is closed.
    writer->holdAt = 0;
    auto sheet = open();
    sheet->startExport();
    ASSERT_TRUE(waitUntil([&] { return writer->gate.waiting.load() == 1; }));
    sheet->reject();
    // The model's fields are checked with no wait, as closing clears them at once. The writer ends
    // on its own thread, so that is waited for below.
    EXPECT_FALSE(model->exportScope().has_value());
    EXPECT_FALSE(model->showExport());
    ASSERT_TRUE(waitUntil([&] { return writer->stopped.load(); }));
}

TEST_F(ExportSheetTest, TheLayoutIsKeptAndAnUnknownOneReadsAsReleaseTrack) {
    library();
    // The setting holds the layout's label as text, with the "›" in it, so a changed label would
    // make saved settings read as unknown.
    kit.settings->set(QStringLiteral("exportLayout"), QStringLiteral("Night › Track"));
    {
        auto sheet = open();
        EXPECT_EQ(sheet->layout(), Layout::nightTrack);
        sheet->chooseLayout(Layout::flat);
        sheet->reject();
    }
    // Saved although the sheet was closed without an export: choosing a layout is enough.
    EXPECT_EQ(kit.settings->value(QStringLiteral("exportLayout")), SettingValue(QStringLiteral("All in one folder")));
    kit.settings->set(QStringLiteral("exportLayout"), QStringLiteral("By moon phase"));
    auto sheet = open();
    EXPECT_EQ(sheet->layout(), Layout::releaseTrack);
}

TEST_F(ExportSheetTest, TheSampleNamesTheFindsSourceByItsFirstName) {
    // The same source id twice: the first row's name is the source's.
    SourceRow stage;
    stage.id = QStringLiteral("S1");
    stage.name = QStringLiteral("Stage Cam");
    SourceRow again = stage;
    again.name = QStringLiteral("Backup Cam");
    // Two rows with one id and different names. If a later row replaced an earlier one in a
    // lookup, the sample below would say "Backup Cam".
    writeField(model->sources).set({stage, again});
    Clip find = sheetFind(QStringLiteral("v1"), QStringLiteral("t1"), QStringLiteral("Harbour"), ClipState::open);
    find.sourceKind = SourceRow::Kind::videoFolder;
    find.sourceID = QStringLiteral("S1");
    find.sourcePath = QStringLiteral("/media/stage");
    // The subfolder is part of the expected sample: "Stage Cam" and "Night 1" make "Stage Cam -
    // Night 1", followed by the song "Harbour".
    find.relPath = QStringLiteral("Night 1/v1.mov");
    writeField(model->clips).set(QList<Clip>{find});
    model->setScreen(Screen::found());
    ASSERT_FALSE(model->songs().isEmpty());
    model->selectSong(model->songs().front().id);
    auto sheet = open(std::nullopt);
    sheet->chooseLayout(Layout::nightTrack);
    settle();
    const QStringList shown = visibleTexts(*sheet);
    EXPECT_TRUE(std::any_of(shown.cbegin(), shown.cend(),
                            [](const QString& t) { return t.startsWith(QStringLiteral("Stage Cam - Night 1 › Harbour › ")); }))
        << shown.join(QStringLiteral(" | ")).toStdString();
}

TEST_F(ExportSheetTest, OutsideNamesStayLiteral) {
    // Used as song title and as file name. A label that read it as rich text would lose the tags
    // and show a bold x, so finding the whole string proves it is shown as plain text.
    const QString marked = QStringLiteral("<b>x</b> & y.mov");
    QList<Clip> clips = {sheetFind(QStringLiteral("v1"), QStringLiteral("t9"), marked, ClipState::open)};
    clips.front().fileName = marked;
    writeField(model->clips).set(clips);
    model->setScreen(Screen::found());
    ASSERT_FALSE(model->songs().isEmpty());
    model->selectSong(model->songs().front().id);
    writer->failing.insert(QStringLiteral("v1"));
    auto sheet = open(std::nullopt);
    EXPECT_EQ(sheet->scope(), ExportScope{ExportScope::Track{}});
    EXPECT_TRUE(sheet->optionLabels().contains(marked + QStringLiteral(" (1)")));
    const QStringList shown = visibleTexts(*sheet);
    EXPECT_TRUE(shown.contains(marked + QStringLiteral(" (1)")));
    // The folder is named as the disk allows; the line shows that name as it is.
    const QString folder = QStringLiteral("No release › ") + ClipExporter::safeName(marked, QStringLiteral("Untitled"), 80) + QStringLiteral(" › ");
    // The expected folder goes through the exporter's own safeName with the same fallback and
    // length, so the test doesn't fix which characters get replaced. t9 belongs to no release,
    // which gives the "No release" part.
    EXPECT_TRUE(std::any_of(shown.cbegin(), shown.cend(), [&](const QString& t) { return t.startsWith(folder); }))
        << shown.join(QStringLiteral(" | ")).toStdString();
    checkPlainText(*sheet);
    sheet->startExport();
    ASSERT_TRUE(waitUntil([&] { return sheet->result().has_value(); }));
    settle();
    expectTexts(*sheet, {marked + QStringLiteral(": The file can't be read")});
    checkPlainText(*sheet);
}

// MARK: notes

TEST_F(ExportSheetTest, WholeNoteFollowsTheFindsItWasWorkedOutFor) {
    // Two finds only in Dropbox and one on a drive that is not plugged in,
    // all three answered Yes; one more open find on the missing drive.
    QList<Clip> clips;
    for (const char* id : {"d1", "d2"}) {
        Clip c = sheetFind(QString::fromLatin1(id), QStringLiteral("t1"), QStringLiteral("Harbour"), ClipState::confirmed);
        c.sourceKind = SourceRow::Kind::dropbox;
        c.sourceID = QStringLiteral("S1");
        // A Dropbox find's id is built from "d:", the source id and the path, here
        // "d:S1:/clips/d1.mov". It replaces the plain id that sheetFind set.
        c.videoID = QStringLiteral("d:S1:/clips/") + QString::fromLatin1(id) + QStringLiteral(".mov");
        clips << c;
    }
    // The folder is one that doesn't exist on the machine, which is how a drive that is not
    // plugged in looks to the sheet.
    clips << sheetFind(QStringLiteral("u1"), QStringLiteral("t2"), QStringLiteral("Lowtide"), ClipState::confirmed,
                       QStringLiteral("/media/nobody/Unplugged"));
    clips << sheetFind(QStringLiteral("u2"), QStringLiteral("t2"), QStringLiteral("Lowtide"), ClipState::open,
                       QStringLiteral("/media/nobody/Unplugged"));
    writeField(model->clips).set(clips);
    model->setScreen(Screen::found());
    auto sheet = open();
    EXPECT_EQ(sheet->noteRuns(), 0) << "the moment mode needs no note";
    sheet->chooseMode(Mode::whole);
    // The note is counted in the background, so it is waited for and not read right after the mode
    // changes.
    ASSERT_TRUE(waitUntil([&] { return sheet->shownLeftOutNote().has_value(); }));
    settle();
    const QString dropbox = QStringLiteral(
        "2 of these clips are only in Dropbox, and Sonark never downloads whole videos: left out. The moment exports "
        "them, fetching only its own bytes.");
    // d1 and d2 make the Dropbox sentence, u1 the second one. The open u2 is left out of the count
    // while Yes-only is on.
    EXPECT_EQ(*sheet->shownLeftOutNote(),
              dropbox + QStringLiteral(" 1 clip isn't on this computer right now (online only, or on a drive that isn't "
                                       "plugged in): left out."));
    expectTexts(*sheet, {*sheet->shownLeftOutNote(), QStringLiteral("The original file, byte for byte.")});
    shotBoth(*sheet, "sheet", "clips-whole-note");

    // Yes-only off: the note counted for the Yes finds never shows again; the
    // note comes back counted anew. (A count that ends before its run is
    // followed is taken at once, so the new note may already show.)
    const QString countedAnew = QStringLiteral(
        "2 clips aren't on this computer right now (online only, or on a drive that isn't plugged in): left out.");
    // Now u2 counts as well, so the second sentence goes from "1 clip isn't" to "2 clips aren't".
    // That change of number tells a new note from the old one.
    sheet->flipYes(false);
    if (const auto shown = sheet->shownLeftOutNote()) {
        EXPECT_TRUE(shown->endsWith(countedAnew)) << shown->toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return sheet->shownLeftOutNote().has_value(); }));
    EXPECT_TRUE(sheet->shownLeftOutNote()->endsWith(countedAnew));
    // A run that was overtaken never writes the note.
    const auto before = sheet->leftOut();
    // Plays the late end of an earlier count by hand. leftOut() is compared with its value from
    // just before, so "stale" would show up if it were taken.
    sheet->noteEnded(0, {}, QStringLiteral("stale"));
    EXPECT_EQ(sheet->leftOut(), before);
}

TEST_F(ExportSheetTest, NoReleaseNoteAndTheWayToTheSuggestions) {
    library();
    auto sheet = open();
    // With Yes-only on, just v1 and v2 would count, and "Lowtide" would be the one track without a
    // release. Off, "Paper" joins it.
    sheet->flipYes(false);
    settle();
    // "Lowtide" and "Paper" have no release.
    expectTexts(*sheet, {QStringLiteral("2 of these tracks have no release yet: they export under “No release”.")});
    const QStringList shown = visibleTexts(*sheet);
    EXPECT_FALSE(shown.contains(QStringLiteral("Review Suggestions…"))) << "no suggestions, no button";
    sheet->reject();

    ReleasePlan plan;
    ReleaseSuggestion suggestion;
    suggestion.id = QStringLiteral("s1");
    suggestion.name = QStringLiteral("Lowtide EP");
    plan.suggestions << suggestion;
    writeField(model->releasePlan).set(plan);
    // Set to something on purpose, so that the last check can tell a cleared folder from one that
    // was empty all along.
    writeField(model->suggestionsFolder).set(QStringLiteral("folder-1"));
    auto again = open();
    again->chooseScope(ExportScope{ExportScope::Everything{}});
    // The switch has to be turned off again: a new sheet starts with it on when its scope has Yes
    // finds.
    again->flipYes(false);
    settle();
    expectTexts(*again, {QStringLiteral("Review Suggestions…")});
    shotBoth(*again, "sheet", "clips-no-release");
    again->reviewSuggestions();
    settle();
    EXPECT_FALSE(again->isVisible());
    EXPECT_FALSE(model->showExport());
    // Two steps on the test's clock, 0.35 s and then 0.45 s in all, so the 0.4 s delay is checked
    // from both sides without really waiting.
    advance(0.35);
    EXPECT_FALSE(model->suggestionsShown()) << "not before 0.4 s";
    advance(0.1);
    EXPECT_TRUE(model->suggestionsShown());
    EXPECT_EQ(model->suggestionsFolder(), std::nullopt);
}

// MARK: markers side

class MarkerSheetTest : public ExportSheetTest {
protected:
    // Three videos: two files here, one only in Dropbox.
    void markerLibrary() {
        QDir().mkpath(footage.path());
        QList<Clip> clips;
        for (const char* id : {"m1", "m2"}) {
            // The files must really exist for these two videos to count as here. Their four bytes
            // are no playable video, so openMarkers() puts in a reader that doesn't open them.
            test::writeFile(footage.file(QString::fromLatin1(id) + QStringLiteral(".mov")), "moov");
            Clip c = sheetFind(QString::fromLatin1(id), QStringLiteral("t1"), QStringLiteral("Harbour"), ClipState::open, footage.path());
            c.clipStart = 30;
            c.duration = 600;
            clips << c;
        }
        Clip remote = sheetFind(QStringLiteral("m3"), QStringLiteral("t2"), QStringLiteral("Lowtide"), ClipState::open);
        remote.sourceKind = SourceRow::Kind::dropbox;
        remote.sourceID = QStringLiteral("S1");
        remote.videoID = QStringLiteral("d:S1:/clips/m3.mov");
        remote.clipStart = 12;
        remote.duration = 300;
        clips << remote;
        writeField(model->clips).set(clips);
        model->setScreen(Screen::found());
        // The kind is asked for before the sheet is built; the sheet takes it over when it opens
        // and clears it in the model.
        model->askExportKind(ExportKind::markers);
    }
    std::unique_ptr<ExportSheet> openMarkers() {
        auto sheet = open();
        // Replaced after the sheet is open but before a test starts the export, so a run never
        // meets the real reader.
        sheet->factsReader = [this](const QString& path) -> std::optional<MarkerExport::Facts> {
            // Passes no stop token, so a stop alone doesn't free a held reader. The test has to
            // release the gate, or the reader stands there for 10 s.
            if (holdReader) readerGate.pass();
            readPaths << path;
            return MarkerExport::Facts{{100, 2500}, 0, false, 1920, 1080, 600, true, true};
        };
        return sheet;
    }
    test::TempDir footage;
    bool holdReader = false;
    ExportGate readerGate;
    QStringList readPaths;
};

TEST_F(MarkerSheetTest, OptionsSayWhatIsMadeAndWhere) {
    markerLibrary();
    auto sheet = openMarkers();
    EXPECT_EQ(sheet->kind(), ExportKind::markers);
    EXPECT_FALSE(model->pendingKind().has_value()) << "the sheet took the asked kind";
    expectTexts(*sheet, {QStringLiteral("Markers for 3 finds"), QStringLiteral("Finds"), QStringLiteral(".fcpxml"),
                         QStringLiteral("Final Cut Pro"), QStringLiteral(".premiere.xml"), QStringLiteral("Premiere Pro, DaVinci Resolve"),
                         QStringLiteral(".edl"), QStringLiteral("DaVinci Resolve markers"), QStringLiteral(".csv"),
                         QStringLiteral("Numbers, Excel"),
                         QStringLiteral("Sonark - Everything - Markers › README.txt says which file opens where."),
                         QStringLiteral("Export Markers…")});
    shotBoth(*sheet, "sheet", "markers-options");
}

TEST_F(MarkerSheetTest, TheFolderIsNamedForTheSongItsYesFindsCome) {
    // "Harbour" has one Yes find among open and rejected ones: the Yes-only
    // switch starts on and the folder is named for the song it keeps.
    library();
    model->askExportKind(ExportKind::markers);
    const auto& songs = model->songs();
    // Looked up by title so the test doesn't depend on the order of the songs. The check below
    // must come before `harbour` is used.
    const auto harbour = std::find_if(songs.cbegin(), songs.cend(), [](const SongGroup& s) { return s.title == QStringLiteral("Harbour"); });
    ASSERT_NE(harbour, songs.cend());
    model->selectSong(harbour->id);
    auto sheet = open(std::nullopt);
    EXPECT_EQ(sheet->scope(), ExportScope{ExportScope::Track{}});
    // Of v1, v4, v7 and the rejected v99, just v1 is a Yes, hence 1 find. The artist in the folder
    // name is the one sheetFind gives to its clips.
    expectTexts(*sheet, {QStringLiteral("Markers for 1 find"),
                         QStringLiteral("Sonark - Lumen Vale - Harbour - Markers › README.txt says which file opens where.")});
}

TEST_F(MarkerSheetTest, ProgressThenStopBeforeTheWriteMakesNothing) {
    markerLibrary();
    holdReader = true;
    auto sheet = openMarkers();
    sheet->startExport();
    // The total is 2 and not 3, since the Dropbox video has no file to read. None is done yet, and
    // the text below names the one being read, so 0 of 2 shows as "1 of 2".
    ASSERT_TRUE(waitUntil([&] { return readerGate.waiting.load() == 1 && sheet->markerProgress() == ExportSheet::Pair(0, 2); }));
    settle();
    expectTexts(*sheet, {QStringLiteral("Reading the frame rate of 1 of 2 videos"), QStringLiteral("Stop")});
    // The stop has to come before the release. The other way round, the reader could finish and
    // the write begin before the stop was seen.
    sheet->stop();
    readerGate.release();
    ASSERT_TRUE(waitUntil([&] { return !sheet->running(); }));
    settle();
    EXPECT_FALSE(sheet->markerResult().has_value());
    EXPECT_FALSE(sheet->markerProgress().has_value());
    EXPECT_TRUE(QDir(target.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "no folder made";
    expectTexts(*sheet, {QStringLiteral("Export Markers…"), QStringLiteral("Clip files")});
    // The hold must be given back on every way out of a run; the tests for a finished and a failed
    // export check the same.
    EXPECT_EQ(model->exportHold, 0);
}

TEST_F(MarkerSheetTest, AVideoNotHereIsCountedApartAndTheFolderIsShown) {
    markerLibrary();
    auto sheet = openMarkers();
    Qt::HANDLE writerThread = nullptr;
    // Calls the real write and just notes its thread, so the folder checked below is truly made on
    // disk. The id is read after the result has arrived, when the write is over.
    sheet->markerWriter = [&writerThread](const QString& event, const QList<MarkerExport::Source>& sources,
                                          const QString& destination, double date) {
        writerThread = QThread::currentThreadId();
        return MarkerExport::write(event, sources, destination, date);
    };
    sheet->startExport();
    ASSERT_TRUE(waitUntil([&] { return sheet->markerResult().has_value(); }));
    settle();
    // The result holds either what was written or a QString with the reason it failed. get_if
    // gives null for the other kind, so the pointer is checked before use.
    const auto* written = std::get_if<MarkerExport::Written>(&*sheet->markerResult());
    ASSERT_NE(written, nullptr);
    EXPECT_NE(writerThread, QThread::currentThreadId()) << "the write runs off the main thread";
    EXPECT_EQ(model->exportHold, 0);
    EXPECT_TRUE(QFileInfo(written->folder).isDir());
    // All three finds count as marked, though m3 is in the CSV alone; the number of videos covers
    // just the two that are here as files.
    expectTexts(*sheet, {QStringLiteral("3 finds marked in 2 videos"),
                         QStringLiteral("1 video isn't on this computer as a file (Photos, Dropbox, or a drive that isn't "
                                        "plugged in): it is in the CSV only, marked."),
                         QStringLiteral("Sonark - Everything - Markers"), QStringLiteral("Show in the File Manager")});
    shotBoth(*sheet, "sheet", "markers-done");
    sheet->reveal();
    ASSERT_TRUE(waitUntil([&] { return !kit.desktop->reveals.isEmpty(); }));
    // The markers' reveal shows the folder, where the clips' reveal shows the files themselves.
    EXPECT_EQ(kit.desktop->reveals.front(), QStringList{written->folder});
}

TEST_F(MarkerSheetTest, AFileAsTargetIsAProblemWithoutReveal) {
    markerLibrary();
    // A plain file where the panel should have given a folder: no folder can be made beneath it,
    // so the write fails on any system.
    picked = target.file(QStringLiteral("plain.txt"));
    test::writeFile(picked, "not a folder");
    auto sheet = openMarkers();
    sheet->startExport();
    ASSERT_TRUE(waitUntil([&] { return sheet->markerResult().has_value(); }));
    settle();
    const auto* reason = std::get_if<QString>(&*sheet->markerResult());
    ASSERT_NE(reason, nullptr);
    expectTexts(*sheet, {QStringLiteral("Couldn't write the markers: ") + *reason, QStringLiteral("Done")});
    EXPECT_FALSE(visibleTexts(*sheet).contains(QStringLiteral("Show in the File Manager")));
    EXPECT_EQ(model->exportHold, 0);
    shotBoth(*sheet, "sheet", "markers-failed");
}

// MARK: keys

TEST_F(ExportSheetTest, EscapeClosesAndAHeldReturnPressesOnce) {
    library();
    // Keeps the run going while the keys are sent, so the repeated Return meets a sheet that is
    // still exporting.
    writer->holdAt = 0;
    auto sheet = open();
    QTest::keyClick(sheet.get(), Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(asks.size(), 1) << "Return exports";
    ASSERT_TRUE(waitUntil([&] { return writer->gate.waiting.load() == 1; }));
    // Built by hand because keyClick sends a fresh press; the last argument marks this one as the
    // repeat of a held key. sendEvent delivers it before returning, so the count can be checked at
    // once.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(sheet.get(), &repeat);
    EXPECT_EQ(asks.size(), 1) << "the repeats do nothing";
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(model->showExport());
    // Makes sure no writer is left standing at the gate for up to 10 s after the test.
    writer->gate.release();
}

}  // namespace export_sheet_test
}  // namespace sonark
