/*
 * Checks which finds each export or report scope picks, how scopes are titled, and what an export
 * run hands to its writer. ExportScopes fills a model by hand with five finds on three tracks.
 * ClipExports copies that data into a second model, built once the fake exporter is in the
 * services, and run blocks until its export ends. The tests then compare the recorded request and
 * the result with the folder, the report file and the journal. Finds are compared by keys such as
 * v1#t1, the video followed by the track.
 */
#include "exports/ExportNames.h"
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "support/JournalRecorder.h"
#include "support/LibraryFixture.h"
#include "support/QtPrint.h"
#include "support/TempDir.h"
#include "model/FieldWrites.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <mutex>

namespace sonark {
namespace {

Clip find(QString video, QString track, QString artist, QString title, ClipState state) {
    Clip c = test::find(std::move(video), std::move(track), std::move(artist), std::move(title));
    c.state = state;
    // Reads the ID from c because video has been moved from by now. The name, such as v1.mov, ends
    // up in the paths the fake exporter returns.
    c.fileName = c.videoID + QStringLiteral(".mov");
    return c;
}

ReleaseGroup release(QString id, QString name, QStringList tracks) {
    ReleaseGroup r;
    r.id = std::move(id);
    r.name = std::move(name);
    r.trackIDs = std::move(tracks);
    return r;
}

// Flattens the groups and sorts the keys, so comparisons do not depend on song order. Duplicates
// stay, so a find listed in two groups would show up twice.
QStringList keysOf(const QList<SongGroup>& songs) {
    QStringList keys;
    for (const SongGroup& song : songs)
        for (const Clip& clip : song.clips) keys << clip.id();
    keys.sort();
    return keys;
}

// Ana's "Harbour" (one confirmed, one open find) on the release "Harbour
// Songs"; Bo's "Tide" (open and rejected) on no release; Ana's "Lanterns"
// (rejected only) on the release too.
class ExportScopes : public ::testing::Test {
protected:
    ExportScopes() {
        // The release's track list and the releaseOfTrack map are filled separately, so a change
        // to one needs the same change in the other.
        writeField(model.releases).set({release("r1", "Harbour Songs", {"t1", "t2"})});
        model.releaseOfTrack = {{"t1", "r1"}, {"t2", "r1"}};
        writeField(model.clips).set({find("v1", "t1", "Ana", "Harbour", ClipState::confirmed),
                         find("v2", "t1", "Ana", "Harbour", ClipState::open),
                         find("v3", "t2", "Ana", "Lanterns", ClipState::rejected),
                         find("v4", "t3", "Bo", "Tide", ClipState::open),
                         find("v5", "t3", "Bo", "Tide", ClipState::rejected)});
    }

    test::ModelKit kit;
    AppModel model{kit.services};
};

TEST_F(ExportScopes, ReleaseAndEverythingNeverTakeNotIt) {
    const ExportScope everything{ExportScope::Everything{}};
    const ExportScope harbourSongs{ExportScope::Release{"r1"}};
    // Of the five finds, the rejected v3 and v5 drop out. Lanterns has no other find, so the
    // release scope is left with Harbour alone.
    EXPECT_EQ(keysOf(model.clipsToExport(everything)), QStringList({"v1#t1", "v2#t1", "v4#t3"}));
    EXPECT_EQ(keysOf(model.clipsToExport(harbourSongs)), QStringList({"v1#t1", "v2#t1"}));
    // The screen's filter does not reach them, but does reach what it shows.
    ClipFilter everyAnswer;
    everyAnswer.answer = ClipFilter::Answer::all;
    model.setFilter(everyAnswer);
    model.setScreen(Screen::found());
    EXPECT_EQ(keysOf(model.clipsToExport(everything)), QStringList({"v1#t1", "v2#t1", "v4#t3"}));
    // Shown follows the filter, so with every answer let through the rejected v3 and v5 are
    // exported too.
    EXPECT_EQ(keysOf(model.clipsToExport(ExportScope{ExportScope::Shown{}})),
              QStringList({"v1#t1", "v2#t1", "v3#t2", "v4#t3", "v5#t3"}));
}

TEST_F(ExportScopes, YesOnlyDropsSongsWithoutAConfirmedFind) {
    // Harbour loses its open find v2 and keeps v1. Tide has no confirmed find, so its group goes
    // altogether instead of staying as an empty one.
    const QList<SongGroup> yes = model.clipsInScope(ExportScope{ExportScope::Everything{}}, true);
    ASSERT_EQ(yes.size(), 1);
    EXPECT_EQ(yes.first().title, "Harbour");
    EXPECT_EQ(keysOf(yes), QStringList{"v1#t1"});
    EXPECT_EQ(keysOf(model.songsInScope(ReportScope{ReportScope::Everything{}}, CSVReport::Include::yesOnly)),
              QStringList{"v1#t1"});
    // Unlike the Everything export scope, a report with Include::all keeps rejected finds, hence
    // all five.
    EXPECT_EQ(keysOf(model.songsInScope(ReportScope{ReportScope::Everything{}}, CSVReport::Include::all)).size(), 5);
}

TEST_F(ExportScopes, SelectedTakesTheChosenFindsTrackTakesTheSong) {
    model.setScreen(Screen::found());
    const auto harbour = std::find_if(model.songs().cbegin(), model.songs().cend(),
                                      [](const SongGroup& s) { return s.title == "Harbour"; });
    ASSERT_NE(harbour, model.songs().cend());
    model.selectSong(harbour->id);
    // Clearing the clip selection while the song stays selected separates the two scopes: Selected
    // gives nothing, Track still gives both finds of the song.
    model.selectClips({});
    EXPECT_TRUE(model.clipsToExport(ExportScope{ExportScope::Selected{}}).isEmpty());
    EXPECT_EQ(keysOf(model.clipsToExport(ExportScope{ExportScope::Track{}})), QStringList({"v1#t1", "v2#t1"}));
    model.selectClips({"v2#t1"});
    EXPECT_EQ(keysOf(model.clipsToExport(ExportScope{ExportScope::Selected{}})), QStringList{"v2#t1"});
    // Track depends on the selected song alone, so without one it is empty and does not fall back
    // to the remaining clip selection.
    writeField(model.selectedSongID).set(std::nullopt);
    EXPECT_TRUE(model.clipsToExport(ExportScope{ExportScope::Track{}}).isEmpty());
}

TEST_F(ExportScopes, TitlesTable) {
    SongGroup harbour;
    harbour.artist = "Ana";
    harbour.title = "Harbour";
    // The title comes from the scope first: an unknown release falls back to a plain word, and
    // Shown ignores the song it is given. Selected and Track use artist and title when handed one
    // song, and Selected without songs becomes Clips.
    const struct {
        ExportScope scope;
        QList<SongGroup> songs;
        QString title;
    } cases[] = {
        {ExportScope{ExportScope::Release{"r1"}}, {}, "Harbour Songs"},
        {ExportScope{ExportScope::Release{"gone"}}, {}, "Release"},
        {ExportScope{ExportScope::Selected{}}, {}, "Clips"},
        {ExportScope{ExportScope::Selected{}}, {harbour}, "Ana - Harbour"},
        {ExportScope{ExportScope::Track{}}, {harbour}, "Ana - Harbour"},
        {ExportScope{ExportScope::Shown{}}, {harbour}, "Clips"},
        {ExportScope{ExportScope::Everything{}}, {harbour}, "Everything"},
    };
    for (const auto& c : cases) EXPECT_EQ(model.scopeTitle(c.scope, c.songs), c.title);

    model.setScreen(Screen::found());
    EXPECT_EQ(model.reportTitle(ReportScope{ReportScope::Release{"r1"}}), "Harbour Songs");
    EXPECT_EQ(model.reportTitle(ReportScope{ReportScope::Release{"gone"}}), "Release");
    EXPECT_EQ(model.reportTitle(ReportScope{ReportScope::Artist{"nobody"}}), "Artist");
    EXPECT_EQ(model.reportTitle(ReportScope{ReportScope::Everything{}}), "Everything");
    // first() needs a non-empty list, so this check has to stop the test. The artist's id is read
    // from the model instead of being spelt out here.
    ASSERT_FALSE(model.sidebarArtists().isEmpty());
    const ArtistGroup& first = model.sidebarArtists().first();
    EXPECT_EQ(model.reportTitle(ReportScope{ReportScope::Artist{first.id}}), first.name);
    // An unknown artist selects no songs; it does not widen the report to everything.
    EXPECT_TRUE(model.songsInScope(ReportScope{ReportScope::Artist{"nobody"}}, CSVReport::Include::all).isEmpty());
}

TEST_F(ExportScopes, LookupsAndCounts) {
    // t2 is on both releases. The fixture's map put it on r1, so the r2 expected below comes from
    // the order of this list.
    writeField(model.releases).set({release("r1", "First", {"t1", "t2"}), release("r2", "Later", {"t2"})});
    const auto source = [](QString id, QString name, SourceRow::Kind kind = SourceRow::Kind::videoFolder) {
        SourceRow row;
        row.id = std::move(id);
        row.name = std::move(name);
        row.kind = kind;
        return row;
    };
    const SourceRow a = source("s1", "Gigs");
    const SourceRow again = source("s1", "Shadow");
    const SourceRow tracks = source("t-1", "Masters", SourceRow::Kind::trackFolder);
    writeField(model.sources).set({a, again, tracks});
    const ReleasesLookup lookup = model.releasesLookup();
    EXPECT_EQ(lookup.releaseOfTrack.value("t1").id, "r1");
    EXPECT_EQ(lookup.releaseOfTrack.value("t2").id, "r2");  // the later release wins
    EXPECT_EQ(lookup.sourceNames.value("s1"), "Gigs");      // the first source wins
    EXPECT_TRUE(lookup.third.isEmpty());
    // Both rows with id s1 count here, although the name lookup keeps only the first; the track
    // folder is left out.
    EXPECT_EQ(model.footageSources().size(), 2);

    model.releaseOfTrack = {{"t1", "r1"}, {"t2", "gone"}};
    EXPECT_EQ(model.releaseOfClip(find("v", "t1", "A", "B", ClipState::open))->name, "First");
    // The map names a release that is not in the list, and the result is empty instead of a
    // dangling entry.
    EXPECT_FALSE(model.releaseOfClip(find("v", "t2", "A", "B", ClipState::open)));
    EXPECT_EQ(model.unfiledTrackCount({find("a", "t1", "", "", ClipState::open), find("b", "t2", "", "", ClipState::open),
                                       find("c", "t3", "", "", ClipState::open), find("d", "t3", "", "", ClipState::open)}),
              2);
}

TEST_F(ExportScopes, OpenExportSetsTheScopeAndShowsTheSheet) {
    model.openExport(ExportScope{ExportScope::Everything{}});
    EXPECT_EQ(model.exportScope(), ExportScope{ExportScope::Everything{}});
    EXPECT_TRUE(model.showExport());
}

// Records what the export is asked; writes one file per find unless told to fail.
class FakeExporter final : public ClipExporter::Port {
public:
    bool available() const override { return true; }
    ClipExporter::Result exportClips(const ClipExporter::Request& request) override {
        // Held for the whole call while the record is filled. The tests read the fields without
        // it, after run has returned.
        std::lock_guard hold(lock);
        asked = request;
        for (const Clip& clip : request.finds) {
            // The request carries callables for title, release and night. Calling them here stores
            // the model's answers in the order of the finds.
            titles << request.title(clip);
            releases << request.release(clip);
            nights << request.night(clip);
        }
        ClipExporter::Result result;
        result.folder = request.folder;
        // Creating the folder is what lets the report be written beside the clips; with makeFolder
        // off, that write has nowhere to go.
        if (makeFolder) QDir().mkpath(request.folder);
        // Only path strings are listed; no clip file is created at these paths.
        for (const Clip& clip : request.finds) result.exported << request.folder + "/" + clip.fileName;
        return result;
    }
    std::mutex lock;
    ClipExporter::Request asked;
    // Each run appends to these lists, so compare them before a second run adds its own entries.
    QStringList titles, releases, nights;
    bool makeFolder = true;
};

class ClipExports : public ExportScopes {
protected:
    // The base class has already built model when this line runs, so the tests export through a
    // second model made in SetUp. exporter is set by its member initializer before this body.
    ClipExports() { kit.services.clipExporter = exporter; }
    ClipExporter::Result run(bool withCSV, bool onlyYes = false) {
        AppModel& m = *exporting;
        // Blocks until the coroutine has finished, so result, files and journal can be checked
        // right after the call.
        return QCoro::waitFor(m.exportClips(picked.path(), ExportScope{ExportScope::Everything{}}, onlyYes,
                                            ClipExporter::Mode::moment, ClipExporter::Layout::flat, withCSV));
    }
    // Copies releases, track map and clips, so the finds expected from ExportScopes hold for
    // exporting as well. Sources are not copied.
    void SetUp() override {
        exporting = std::make_unique<AppModel>(kit.services);
        writeField(exporting->releases).set(model.releases());
        exporting->releaseOfTrack = model.releaseOfTrack;
        writeField(exporting->clips).set(model.clips());
    }

    std::shared_ptr<FakeExporter> exporter = std::make_shared<FakeExporter>();
    test::TempDir picked;
    std::unique_ptr<AppModel> exporting;
    test::JournalRecorder journal;
};

TEST_F(ClipExports, AnExportGetsADatedFolderItsLookupsAndTheReportBeside) {
    const ClipExporter::Result first = run(true);
    const QString day = ClipExporter::dayString(QDateTime::currentSecsSinceEpoch());
    EXPECT_EQ(first.folder, picked.file("Sonark Export " + day));
    EXPECT_TRUE(first.failed.isEmpty());
    EXPECT_EQ(first.exported.size(), 3);
    EXPECT_FALSE(exporter->asked.allowNetwork);
    // The three finds are v1, v2 and v4. Tide is on no release, so its release answer below is an
    // empty string, not a missing entry.
    EXPECT_EQ(exporter->titles, QStringList({"Harbour", "Harbour", "Tide"}));
    EXPECT_EQ(exporter->releases, QStringList({"Harbour Songs", "Harbour Songs", ""}));
    EXPECT_EQ(exporter->nights, QStringList({"Photos library", "Photos library", "Photos library"}));
    // The title lookup also takes a find that was not exported. With artist Cy, "Cy - Song (Radio
    // Edit)" loses the artist prefix and the bracketed ending, which leaves "Song".
    EXPECT_EQ(exporter->asked.title(find("x", "t9", "Cy", "Cy - Song (Radio Edit)", ClipState::open)), "Song");
    EXPECT_TRUE(QFile::exists(*first.folder + "/Sonark - Everything - " + day + ".csv"));
    EXPECT_EQ(exporting->exportHold, 0);
    EXPECT_EQ(journal.named("export.csv").size(), 1u);

    // Changed between two runs of the same model, so the setting must be read per export and not
    // kept from construction.
    kit.settings->set("allowICloudDownloads", true);
    const ClipExporter::Result second = run(false, true);
    // The first run's folder is on disk, so the same day's second export takes the suffix 2
    // instead of mixing with it.
    EXPECT_EQ(second.folder, picked.file("Sonark Export " + day + " 2"));
    EXPECT_TRUE(exporter->asked.allowNetwork);
    EXPECT_EQ(second.exported.size(), 1);
    // Still one entry: the second run asked for no report.
    EXPECT_EQ(journal.named("export.csv").size(), 1u);
}

TEST_F(ClipExports, AReportThatCouldNotBeWrittenIsOneFailureOfTheRun) {
    exporter->makeFolder = false;  // nothing to write the report into
    const ClipExporter::Result result = run(true, true);
    const QString day = ClipExporter::dayString(QDateTime::currentSecsSinceEpoch());
    // The fake reports no failures of its own, so this one is the report. Its name carries "Yes
    // only" because the run was limited to confirmed finds.
    ASSERT_EQ(result.failed.size(), 1);
    EXPECT_EQ(result.failed.first().name, "Sonark - Everything - Yes only - " + day + ".csv");
    EXPECT_FALSE(result.failed.first().reason.isEmpty());
    // The hold must also return to 0 when the report fails.
    EXPECT_EQ(exporting->exportHold, 0);
}

TEST_F(ClipExports, WithoutAWriterEveryFindFailsAndNothingIsWritten) {
    kit.services.clipExporter = std::make_shared<ClipExporter::Unavailable>();
    // SetUp has already built exporting with the fake, so it is rebuilt after the swap and given
    // its clips again.
    exporting = std::make_unique<AppModel>(kit.services.completed());
    writeField(exporting->clips).set(model.clips());
    const ClipExporter::Result result = run(false);
    EXPECT_TRUE(result.exported.isEmpty());
    ASSERT_EQ(result.failed.size(), 3);
    for (const ClipExporter::Failed& failed : result.failed) EXPECT_EQ(failed.reason, "Exporting clips isn't available yet.");
    // The listing includes directories, so not even the dated export folder may be left behind.
    EXPECT_TRUE(QDir(picked.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(ClipExports, SavingAReportTellsWhatWasSavedOrWhyNot) {
    // Include::found leaves out the two rejected finds, which gives the 3 clips named in the
    // notice.
    const QList<SongGroup> songs = exporting->songsInScope(ReportScope{ReportScope::Everything{}}, CSVReport::Include::found);
    EXPECT_TRUE(QCoro::waitFor(exporting->saveReport(songs, "Everything", CSVReport::Include::found, picked.file("r.csv"))));
    ASSERT_TRUE(exporting->notice());
    EXPECT_EQ(exporting->notice()->text, "Saved 3 clips for Everything (Found). Search and filters were not applied.");
    EXPECT_FALSE(exporting->notice()->isProblem);

    // One confirmed find gives the singular "1 clip". "Ana" is just the title passed in, and the
    // save replaces the r.csv written above.
    const QList<SongGroup> one = exporting->songsInScope(ReportScope{ReportScope::Everything{}}, CSVReport::Include::yesOnly);
    EXPECT_TRUE(QCoro::waitFor(exporting->saveReport(one, "Ana", CSVReport::Include::yesOnly, picked.file("r.csv"))));
    EXPECT_EQ(exporting->notice()->text, "Saved 1 clip for Ana (Yes only). Search and filters were not applied.");

    // The folder "none" does not exist and saving does not create it, so the call returns false
    // and the notice turns into a problem.
    EXPECT_FALSE(QCoro::waitFor(exporting->saveReport(one, "Ana", CSVReport::Include::yesOnly, picked.file("none/r.csv"))));
    EXPECT_TRUE(exporting->notice()->isProblem);
    EXPECT_TRUE(exporting->notice()->text.startsWith("Couldn't save the report: ")) << exporting->notice()->text.toStdString();
}

}  // namespace
}  // namespace sonark
