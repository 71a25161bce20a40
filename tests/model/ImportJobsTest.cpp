/*
 * Tests the work AppModel does on tracks and the index: imports, adding left-out files,
 * re-matches, the byte order repair, removing a folder and the engine upgrade. The first tests
 * check worker counts and wording without running a job. The rest share a fixture in which the
 * model works on the test library's own index, so a test can queue a job, let the runner finish
 * and then look at the index, the notice and the journal. Several hold the runner to inspect the
 * queue before anything starts, and refused writes are staged with SQLite triggers.
 */
#include "catalog/import/LeftOutLists.h"
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "support/LibraryFixture.h"
#include "model/FieldWrites.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::waitUntil;

// The table fits half the processors, rounded down and kept between 2 and 8: 15 gives 7, 5 gives
// the floor of 2, and 24 would give 12 but stops at 8.
TEST(ImportWorkers, FollowTheProcessorCount) {
    const std::vector<std::pair<int, int>> table{{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {8, 4}, {15, 7}, {16, 8}, {24, 8}};
    for (const auto& [processors, workers] : table) EXPECT_EQ(AppModel::importWorkers(processors), workers) << processors;
}

TEST(ImportSummary, SaysAddedSetsLeftOutAndFailuresAndIsAProblemOnlyWhenNothingWasAdded) {
    CatalogImporter::Result result;
    result.added = 12;
    result.excludedAsSets = 2;
    result.failed = {{"a.wav", "x"}, {"b.wav", "x"}, {"c.wav", "x"}};
    test::ModelKit kit;
    const AppModel model{kit.services};
    Notice notice = model.importSummary(result, std::nullopt, std::nullopt);
    // Each part stands between middle dots, and a part whose count is zero is left out, as the
    // next notice shows for the sets. Failures alone do not make a problem as long as something
    // was added.
    EXPECT_EQ(notice.text, QStringLiteral("Added 12 tracks \u00B7 2 over 10 min switched off as sets \u00B7 3 could not be read."));
    EXPECT_FALSE(notice.isProblem);
    EXPECT_FALSE(notice.action);

    result.added = 0;
    result.excludedAsSets = 0;
    notice = model.importSummary(result, std::nullopt, std::nullopt);
    EXPECT_EQ(notice.text, QStringLiteral("Added 0 tracks \u00B7 3 could not be read."));
    EXPECT_TRUE(notice.isProblem);

    result.failed.clear();
    result.added = 1;
    SourceRow folder;
    folder.id = QStringLiteral("t-1");
    // A left-out file gives the notice an action that carries the folder's id, which is why this
    // call passes the folder while the earlier ones pass none.
    result.leftOut = {CatalogImporter::LeftOut{QStringLiteral("x/Vocals.wav"), CatalogImporter::Why::stem, {}, 1, 1}};
    notice = model.importSummary(result, std::nullopt, folder);
    EXPECT_TRUE(notice.text.startsWith(QStringLiteral("Added 1 track \u00B7 "))) << notice.text.toStdString();
    EXPECT_EQ(notice.action, NoticeAction{NoticeAction::LeftOut{QStringLiteral("t-1")}});
}

TEST(JobTexts, RematchHealResumeAndStop) {
    EXPECT_EQ(AppModel::rematchDoneText(1, 0.42), QStringLiteral("Matched 1 video from saved fingerprints in 0.4 s. Nothing was read again."));
    // The second number is the videos left for the next scan. At 0 its sentence is dropped, and at
    // 2 it is added after the tracks.
    EXPECT_EQ(AppModel::healDoneText(3, 0), QStringLiteral("Read again with the fix for AIFF and big-endian sound: 3 tracks."));
    EXPECT_EQ(AppModel::healDoneText(1, 2),
              QStringLiteral("Read again with the fix for AIFF and big-endian sound: 1 track. 2 videos at the next scan."));

    struct Resume {
        qint64 count;
        QStringList folders;
        bool cut;
        QString text;
    };
    // With cut set, the text speaks of tracks left over and names no folder. Without it, a single
    // folder is named, while two or more names become "Your track folders". The count alone
    // chooses between singular and plural.
    const std::vector<Resume> resumes{
        {1, {"Masters"}, true, "Adding the 1 track left from last time."},
        {1234, {"Masters", "Stems"}, true, "Adding the 1,234 tracks left from last time."},
        {1, {"Masters"}, false, "Masters has 1 file that isn\u2019t in the catalog yet. Adding it now."},
        {5, {"Masters", "Stems"}, false, "Your track folders have 5 files that aren\u2019t in the catalog yet. Adding them now."},
    };
    // The comma in 1,234 depends on the default locale, so the locale is fixed before any text
    // with a grouped number is compared, here and in the stop questions below.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const Resume& r : resumes) EXPECT_EQ(AppModel::resumeNoticeText(r.count, r.folders, r.cut), r.text);

    using Kind = WorkUnderWay::Kind;
    EXPECT_EQ(AppModel::stopTracksQuestion(WorkUnderWay{Kind::tracks, 1})->title, QStringLiteral("Stop adding tracks? 1 is left."));
    EXPECT_EQ(AppModel::stopTracksQuestion(WorkUnderWay{Kind::tracks, 1234})->title,
              QStringLiteral("Stop adding tracks? 1,234 are left."));
    // Only exactly 1 takes the singular, so 0 reads "are left" like the larger numbers.
    EXPECT_EQ(AppModel::stopTracksQuestion(WorkUnderWay{Kind::tracks, 0})->title, QStringLiteral("Stop adding tracks? 0 are left."));
    // Work of another kind, or no work at all, gives no question, so callers must test the result
    // before reading its title.
    EXPECT_FALSE(AppModel::stopTracksQuestion(WorkUnderWay{Kind::scan, 3}));
    EXPECT_FALSE(AppModel::stopTracksQuestion(std::nullopt));
}

// Runs the model's import job, then notes "importActive".
QCoro::Task<void> importNotingMeta(AppModel* model, TaskGuard guard, std::shared_ptr<const ImportRequest> request,
                                   std::shared_ptr<Index> index, std::vector<std::optional<QString>>* seen) {
    // The guard, request and index are taken by value so that they live in the coroutine's frame
    // while it is suspended. The model and the list are plain pointers and must outlive the job.
    // The meta value is read only after the job has ended, so it shows what each import leaves
    // behind.
    QCoro::Task<void> running = model->runImportJob(std::move(guard), std::move(request));
    co_await std::move(running);
    // The test's own look at the index, not the model's work.
    seen->push_back(test::direct([&] { return index->meta(QString::fromLatin1("importActive")); }));
}

class ModelJobs : public test::LibraryTest {
protected:
    // Runs after the members are built, so the model exists by now. From here the model and the
    // test's own SQL work on the same index.
    ModelJobs() { writeField(model.index).set(index); }

    // Each poll moves the kit's scheduler on by one, so that work waiting on it comes due. The end
    // is reached when there is no runner and no job is queued. With the runner held and a job
    // waiting that can't happen, so release it and call startRunner first.
    void runToEnd() {
        ASSERT_TRUE(waitUntil([&] {
            kit.scheduler->advance(1);
            return !model.runner() && model.jobs().isEmpty();
        }));
    }
    qint64 journaled(const QString& event) const { return test::journaledCount(kit, event); }
    const QVariantMap& lastJournal(const QString& event) const { return test::lastJournaled(kit, event); }
    // Adds the source row only when it is missing, because a test may call this twice with the
    // same id. The request lists no files, so the import runs its full course and adds nothing.
    std::shared_ptr<const ImportRequest> emptyImport() {
        if (count("SELECT COUNT(*) FROM sources WHERE id='t-1'") == 0) addSource(QStringLiteral("t-1"), QStringLiteral("tracks"));
        auto request = std::make_shared<ImportRequest>();
        request->source.id = QStringLiteral("t-1");
        request->source.kind = SourceRow::Kind::trackFolder;
        return request;
    }

    // Must stay above the model: members are built in the order they are declared, and the model
    // is made from the kit's services.
    test::ModelKit kit;
    AppModel model{kit.services};
};

TEST_F(ModelJobs, TwoImportsBackToBackLeaveImportActiveOneThenZero) {
    // Both imports have to be in the queue before the first one runs. Otherwise the first would
    // find nothing behind it and the "1" could not be seen.
    model.runnerHeld = true;
    model.enqueue(Job::importTracks(emptyImport()));
    model.enqueue(Job::importTracks(emptyImport()));
    std::vector<std::optional<QString>> seen;
    // Wraps the real job body, so the import still runs as usual and its mark is noted after each
    // run. It has to be in place before the runner starts.
    model.jobBodies.importTracks = [&](TaskGuard guard, std::shared_ptr<const ImportRequest> request) {
        return importNotingMeta(&model, std::move(guard), std::move(request), index, &seen);
    };
    model.runnerHeld = false;
    model.startRunner();
    runToEnd();
    ASSERT_EQ(seen.size(), 2u);
    // The first import ends with another one waiting, so the mark stays at 1. The last one sets it
    // to 0.
    EXPECT_EQ(seen[0], QStringLiteral("1"));
    EXPECT_EQ(seen[1], QStringLiteral("0"));
    EXPECT_FALSE(model.importProgress());
    EXPECT_FALSE(model.importCancel());
    ASSERT_TRUE(model.notice());
    EXPECT_EQ(model.notice()->text, QStringLiteral("Added 0 tracks."));
    EXPECT_FALSE(model.notice()->isProblem);
}

TEST_F(ModelJobs, AddAnywayPassesOverCopiesAndRefusedStoreSaysWhy) {
    addSource(QStringLiteral("t-1"), QStringLiteral("tracks"), 1, true, dir.path());
    SourceRow row;
    row.id = QStringLiteral("t-1");
    row.kind = SourceRow::Kind::trackFolder;
    row.path = dir.path();
    writeField(model.sources).set({row});
    // Keeps the accepted file's job in the queue, where its request can be examined.
    model.runnerHeld = true;
    using CatalogImporter::LeftOut;
    using CatalogImporter::Why;
    // A copy and a file that is not here are both passed over. With nothing left to add there is
    // no task to wait for, no job and no notice.
    EXPECT_FALSE(model.addAnyway({LeftOut{QStringLiteral("a/Song.wav"), Why::copy, {}, 1, 1},
                                  LeftOut{QStringLiteral("b.wav"), Why::notHere, {}, 1, 1}},
                                 row.id));
    const auto addAnyway = [&](const QList<LeftOut>& files) {
        const std::optional<TaskHandle> adding = model.addAnyway(files, row.id);
        ASSERT_TRUE(adding);
        ASSERT_TRUE(test::waitUntil([&] { return adding->isFinished(); }));
    };
    EXPECT_TRUE(model.jobs().isEmpty());
    EXPECT_FALSE(model.notice());

    // Every insert into meta now fails, so the choice to add the file can't be saved. The import
    // must then not be queued, and the notice names the file without its folder: a/Song.wav
    // becomes Song.wav.
    db().run("CREATE TRIGGER refuse BEFORE INSERT ON meta BEGIN SELECT RAISE(ABORT, 'refused'); END");
    addAnyway({LeftOut{QStringLiteral("a/Song.wav"), Why::stem, {}, 1, 1}});
    ASSERT_TRUE(model.notice());
    EXPECT_TRUE(model.notice()->text.startsWith(QStringLiteral("Couldn\u2019t add Song.wav: Sonark couldn\u2019t save to its index. ")))
        << model.notice()->text.toStdString();
    EXPECT_TRUE(model.notice()->isProblem);
    EXPECT_TRUE(model.jobs().isEmpty());

    db().run("DROP TRIGGER refuse");
    addAnyway({LeftOut{QStringLiteral("a/Song.wav"), Why::stem, {}, 1, 1}});
    ASSERT_EQ(model.jobs().size(), 1);
    const auto& request = std::get<Job::ImportTracks>(model.jobs().first().what).request;
    ASSERT_EQ(request->plan.files.size(), 1);
    // The file was left out as a stem. This flag travels with the request to mark it as added at
    // the user's wish.
    EXPECT_TRUE(request->plan.files.first().anyway);
    // The choice is also kept in the index, by folder id and by the path inside the folder rather
    // than the bare file name.
    EXPECT_EQ(CatalogImporter::addAnywayPaths(row.id, *index), QSet<QString>{QStringLiteral("a/Song.wav")});
    // One entry after two tries: the refused one was not journaled.
    EXPECT_EQ(journaled(QStringLiteral("catalog.addAnyway")), 1);
}

TEST_F(ModelJobs, RematchWithNothingBehindShowsNothingAndHealOfACleanLibraryWritesItsMark) {
    // With false the re-match takes only videos that are behind. The library has none, so it ends
    // without a notice.
    model.enqueue(Job::rematch(false));
    runToEnd();
    EXPECT_FALSE(model.notice());
    EXPECT_FALSE(model.rematchProgress());

    model.enqueue(Job::heal());
    runToEnd();
    // The mark is the current build, and it is written even when there was nothing to repair, so
    // its presence means the repair ran to its end.
    EXPECT_EQ(index->meta(QStringLiteral("heal.byteOrder")), Index::currentBuild());
    EXPECT_EQ(lastJournal(QStringLiteral("heal.byteOrder")).value(QStringLiteral("rematched")).toLongLong(), 0);
    EXPECT_FALSE(model.notice());
    EXPECT_FALSE(model.rematchCancel());
}

// A re-match that fails says so, with the failure, and leaves no progress.
TEST_F(ModelJobs, AFailedRematchSaysRematchStoppedWithWhy) {
    addSource(QStringLiteral("s1"), QStringLiteral("videos"));
    // With true the re-match takes every read video, so one is needed here to cause the update
    // that the trigger refuses.
    addVideo({.id = QStringLiteral("v1"), .status = 1});
    db().run("CREATE TRIGGER refuse BEFORE UPDATE ON videos BEGIN SELECT RAISE(ABORT, 'refused'); END");
    model.enqueue(Job::rematch(true));
    runToEnd();
    ASSERT_TRUE(model.notice());
    EXPECT_TRUE(model.notice()->isProblem);
    EXPECT_TRUE(model.notice()->text.startsWith(QStringLiteral("Re-match stopped: "))) << model.notice()->text.toStdString();
    // Being longer than the prefix shows that the failure's own text follows, without tying the
    // test to its wording.
    EXPECT_GT(model.notice()->text.size(), QStringLiteral("Re-match stopped: ").size());
    EXPECT_FALSE(model.rematchProgress());
    EXPECT_FALSE(model.rematchCancel());
}

// A repair stopped under way journals that it stopped and leaves the mark
// unwritten, so the next start queues it again.
TEST_F(ModelJobs, AStoppedRepairJournalsStoppedAndWritesNoMark) {
    // Stop is pressed as soon as the repair shows its stop.
    QObject::connect(&model, &AppModel::changed, &model, [&](AppModel::Field field) {
        // The field also changes when the job clears its stop at the end, so the value is tested
        // before it is used.
        if (field == AppModel::Field::rematchCancel && model.rematchCancel()) model.rematchCancel()->set();
    });
    model.enqueue(Job::heal());
    runToEnd();
    EXPECT_FALSE(index->meta(QStringLiteral("heal.byteOrder")));
    // A stopped repair is journaled under the same event as a finished one. Only the stopped value
    // tells them apart.
    EXPECT_EQ(journaled(QStringLiteral("heal.byteOrder")), 1);
    EXPECT_TRUE(lastJournal(QStringLiteral("heal.byteOrder")).value(QStringLiteral("stopped")).toBool());
    EXPECT_FALSE(model.notice());
    EXPECT_FALSE(model.rematchCancel());
}

TEST_F(ModelJobs, RemovingATracksFolderDeletesOnlyTheCatalogsCopiesAndDropsItsImports) {
    model.dataFolder = dir.path();
    QDir().mkpath(dir.file(QStringLiteral("Tracks")));
    QDir().mkpath(dir.file(QStringLiteral("masters")));
    // The catalog's copy, named as the store names its copies.
    const QString copy = dir.file(QStringLiteral("Tracks/0A1B2C3D-0000-4000-8000-000000000001.wav"));
    const QString master = dir.file(QStringLiteral("masters/one.wav"));
    // Both files get the same content, so only their place can decide which one is deleted.
    for (const QString& path : {copy, master}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
    }
    addSource(QStringLiteral("t-1"), QStringLiteral("tracks"), 1, true, dir.file(QStringLiteral("masters")));
    addTrack(QStringLiteral("one"), QStringLiteral("t-1"), QStringLiteral("0A1B2C3D-0000-4000-8000-000000000001.wav"));
    SourceRow row;
    row.id = QStringLiteral("t-1");
    row.name = QStringLiteral("Masters");
    row.kind = SourceRow::Kind::trackFolder;
    TrackRow track;
    track.id = QStringLiteral("one");
    track.folderID = row.id;
    writeField(model.tracks).set({track});
    // The import for this folder has to wait in the queue, so that its removal along with the
    // folder can be seen.
    model.runnerHeld = true;
    auto request = std::make_shared<ImportRequest>();
    request->source = row;
    model.enqueue(Job::importTracks(request));

    // The index refuses to let go of the source. The copy on disk must then survive, and so must
    // the track's row: deleting the file first would leave a track in the catalog without its
    // sound.
    db().run("CREATE TRIGGER refuse BEFORE DELETE ON sources BEGIN SELECT RAISE(ABORT, 'no'); END");
    // The capture is evaluated once, when the lambda is made, so removal starts a single time and
    // each poll only asks whether it has finished.
    ASSERT_TRUE(waitUntil([task = model.removeSource(row)] { return task.isFinished(); }));
    ASSERT_TRUE(model.notice());
    EXPECT_TRUE(model.notice()->isProblem);
    EXPECT_EQ(lastJournal(QStringLiteral("index.writeFailed")).value(QStringLiteral("what")), QStringLiteral("remove"));
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 1);

    db().run("DROP TRIGGER refuse");
    ASSERT_TRUE(waitUntil([task = model.removeSource(row)] { return task.isFinished(); }));
    EXPECT_EQ(model.notice()->text,
              QStringLiteral("Removed Masters and its 1 track from the catalog. The masters were not touched."));
    EXPECT_FALSE(model.notice()->isProblem);
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_TRUE(QFile::exists(master));
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 0);
    // The waiting import went with its folder. Left in the queue, it would bring tracks into a
    // source that no longer exists.
    EXPECT_TRUE(model.jobs().isEmpty());

    SourceRow footage;
    footage.name = QStringLiteral("Shoots");
    footage.kind = SourceRow::Kind::videoFolder;
    // A footage folder has no tracks in the catalog, so its text gives no count and speaks of
    // files instead of masters.
    EXPECT_EQ(AppModel::removedText(footage, 0), QStringLiteral("Removed Shoots. Its files were not touched."));
}

class EngineUpgrade : public ModelJobs {
protected:
    // Gives all the videos the same number of windows and a matched_through of 5, which means they
    // are not behind. A reset shows up as 0, the value behind() counts.
    void addReadVideos(int n, int windows) {
        addSource(QStringLiteral("s1"), QStringLiteral("videos"));
        for (int i = 0; i < n; ++i) addVideo({.id = QStringLiteral("v-%1").arg(i), .status = 1});
        db().run("UPDATE videos SET windows=?, matched_through=5", {windows});
    }
    // Holds the runner so that a queued re-match stays visible, and waits for the check itself to
    // end. A test that wants the re-match to run must release the runner afterwards.
    void check() {
        model.runnerHeld = true;
        QCoro::Task<void> checking = model.checkEngineUpgrade();
        ASSERT_TRUE(waitUntil([&] { return checking.isReady(); }));
    }
    qint64 behind() { return count("SELECT COUNT(*) FROM videos WHERE matched_through=0"); }
};

// Coming from version 3, only videos heard in one window are set back. Since all 12 are now
// behind, the queued re-match is the kind that takes just those.
TEST_F(EngineUpgrade, FromThreeResetsOneWindowVideosAndFinishesWithItsNotice) {
    index->setMeta(QStringLiteral("engineVersion"), QStringLiteral("3"));
    addReadVideos(12, 1);
    check();
    ASSERT_TRUE(model.engineUpgrade());
    EXPECT_EQ(model.engineUpgrade()->total, 12);
    EXPECT_EQ(behind(), 12);
    // Written when the upgrade begins and cleared when it is done. In between, engineVersion keeps
    // its old value, so an interrupted upgrade can be told from a finished one.
    EXPECT_EQ(index->meta(QStringLiteral("engineUpgradeStarted")), QString::number(matcherEngineVersion));
    EXPECT_EQ(model.jobs(), QList<Job>{Job::rematch(false)});
    EXPECT_TRUE(lastJournal(QStringLiteral("engine.upgrade")).value(QStringLiteral("oneWindow")).toBool());

    model.runnerHeld = false;
    model.startRunner();
    runToEnd();
    EXPECT_FALSE(model.engineUpgrade());
    EXPECT_EQ(index->meta(QStringLiteral("engineVersion")), QString::number(matcherEngineVersion));
    EXPECT_FALSE(index->meta(QStringLiteral("engineUpgradeStarted")));
    ASSERT_TRUE(model.notice());
    EXPECT_EQ(model.notice()->text, QStringLiteral("Your finds are updated with the new recognition: 12 videos matched "
                                                   "again from their saved fingerprints. Your answers are kept."));
}

TEST_F(EngineUpgrade, NoKeyMeansEveryReadVideoAndANewerLibraryIsLeftAlone) {
    addReadVideos(3, 4);
    IndexTotals totals;
    totals.indexed = 500;
    writeField(model.counts).set(totals);
    check();
    ASSERT_TRUE(model.engineUpgrade());
    // The total comes from the model's indexed count, 500 here, and not from the three rows in the
    // table.
    EXPECT_EQ(model.engineUpgrade()->total, 500);
    EXPECT_EQ(model.jobs(), QList<Job>{Job::rematch(true)});
    EXPECT_FALSE(lastJournal(QStringLiteral("engine.upgrade")).value(QStringLiteral("resumed")).toBool());

    // Started before: resumed, and the re-match goes on from where it was.
    writeField(model.engineUpgrade).set(std::nullopt);
    // Clears the model's memory but leaves the started mark in the index, as after a restart. That
    // mark turns the second check into a resumed one, which queues only the videos still behind
    // instead of all of them again.
    writeField(model.jobs).set({});
    check();
    EXPECT_TRUE(lastJournal(QStringLiteral("engine.upgrade")).value(QStringLiteral("resumed")).toBool());
    EXPECT_EQ(model.jobs(), QList<Job>{Job::rematch(false)});

    model.pauseEngineUpgrade();
    EXPECT_TRUE(model.engineUpgrade()->paused);
    EXPECT_TRUE(lastJournal(QStringLiteral("engine.upgradePaused")).contains(QStringLiteral("done")));

    writeField(model.engineUpgrade).set(std::nullopt);
    writeField(model.jobs).set({});
    // One above this program's version, as if a newer one had written the library. Nothing is
    // upgraded or queued.
    index->setMeta(QStringLiteral("engineVersion"), QString::number(matcherEngineVersion + 1));
    check();
    EXPECT_FALSE(model.engineUpgrade());
    EXPECT_TRUE(model.jobs().isEmpty());
}

// This program's own matcher changes can move a find in any video, not only
// in those heard in one window: every read video is matched again.
TEST_F(EngineUpgrade, FromAnEarlierMatcherOfThisProgramEveryReadVideo) {
    addReadVideos(3, 4);
    IndexTotals totals;
    totals.indexed = 3;
    writeField(model.counts).set(totals);
    for (const int from : {4, matcherEngineVersion - 1}) {
        writeField(model.engineUpgrade).set(std::nullopt);
        writeField(model.jobs).set({});
        // The mark from the round before has to go. With it the next check would count as resumed
        // and queue the smaller re-match.
        index->setMeta(QStringLiteral("engineUpgradeStarted"), std::nullopt);
        index->setMeta(QStringLiteral("engineVersion"), QString::number(from));
        check();
        ASSERT_TRUE(model.engineUpgrade()) << from;
        EXPECT_EQ(model.engineUpgrade()->total, 3) << from;
        EXPECT_EQ(model.jobs(), QList<Job>{Job::rematch(true)}) << from;
        EXPECT_FALSE(lastJournal(QStringLiteral("engine.upgrade")).value(QStringLiteral("oneWindow")).toBool()) << from;
        // No video was set back by itself: the re-match of everything does it.
        EXPECT_EQ(behind(), 0) << from;
    }
}

TEST_F(EngineUpgrade, ARefusedResetStartsNothing) {
    index->setMeta(QStringLiteral("engineVersion"), QStringLiteral("3"));
    addReadVideos(2, 1);
    // Comes after addReadVideos because that helper sets matched_through itself and would be
    // refused too. The trigger watches this one column, so other updates to videos still pass.
    db().run("CREATE TRIGGER refuse BEFORE UPDATE OF matched_through ON videos BEGIN SELECT RAISE(ABORT, 'no'); END");
    check();
    EXPECT_FALSE(model.engineUpgrade());
    // The started mark must not outlast a failed reset. If it did, the next check would resume an
    // upgrade whose videos were never set back, and find none of them behind.
    EXPECT_FALSE(index->meta(QStringLiteral("engineUpgradeStarted")));
    EXPECT_TRUE(model.jobs().isEmpty());
    EXPECT_EQ(journaled(QStringLiteral("engine.upgrade")), 0);
}

TEST_F(EngineUpgrade, HomeResumeTakesThePauseBackAndQueuesOneRematch) {
    model.runnerHeld = true;
    // Without an upgrade there is nothing to resume, so no job is queued.
    model.resumeEngineUpgrade();
    EXPECT_TRUE(model.jobs().isEmpty());

    writeField(model.engineUpgrade).set(EngineUpgradeState{QStringLiteral("3"), true, 2, 12});
    model.resumeEngineUpgrade();
    // The second call finds the pause already lifted and the re-match waiting, and must not add
    // another. The 2 videos already done stay counted.
    model.resumeEngineUpgrade();
    ASSERT_TRUE(model.engineUpgrade());
    EXPECT_FALSE(model.engineUpgrade()->paused);
    EXPECT_EQ(model.engineUpgrade()->done, 2);
    EXPECT_EQ(model.jobs(), QList<Job>{Job::rematch(false)});
}

}  // namespace
}  // namespace sonark
