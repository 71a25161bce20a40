/*
 * Drives the model's reload over a small library and checks what it publishes. A reload reads the
 * index in a build, then publishes on the main thread; the tests step between the two with a gate,
 * rename tables to make reads fail, and move a scheduler's time to bring on retries. Generation
 * numbers tell whether the groups belong to the finds on show. Since builds and meta writes end on
 * their own time, a test waits for a condition before it checks or moves on; moving time before a
 * retry is scheduled would pass it by.
 */
#include "model/AppModel.h"
#include "model/IndexUse.h"
#include "model/ModelTestKit.h"
#include "support/Eventually.h"
#include "support/LibraryFixture.h"
#include "model/FieldWrites.h"

#include <gtest/gtest.h>

#include <set>

namespace sonark {
namespace {

using test::BuildGate;
using test::VideoSpec;
using test::waitUntil;

// Raises the flag after the guarded await returns. Model and flag are borrowed pointers and must
// outlive the coroutine.
QCoro::Task<void> runReload(TaskGuard guard, AppModel* model, bool* done) {
    QCoro::Task<void> reload = model->reload();
    co_await guard(std::move(reload));
    *done = true;
}

// A model over a small library: two footage folders, one track, a find held
// by two videos of one recording, one skipped and one retrying video.
class Reload : public test::LibraryTest {
protected:
    // Videos a and b share the recording R, so their two matches with t1 make one find with two
    // copies, and the four videos count as three. The signal is connected last, so setting the
    // index does not show up in the notified fields.
    Reload() {
        addSource("home", "videos", 1, true, "/home/u/v");
        addSource("drive", "videos", 2, true, "/media/d");
        addTrack("t1");
        video("a", "home", qint64(VideoStatus::indexed), "R");
        video("b", "drive", qint64(VideoStatus::indexed), "R");
        video("c", "home", qint64(VideoStatus::skipped), {}, QStringLiteral("Could not read the sound"));
        VideoSpec retry;
        retry.id = "d";
        retry.source = "home";
        retry.retries = 1;
        addVideo(retry);
        addMatch("a", "t1");
        addMatch("b", "t1");
        writeField(model.index).set(index);
        QObject::connect(&model, &AppModel::changed, [this](AppField field) { notified.insert(field); });
    }

    // Without a recording a video stands alone; two videos given the same one are copies of each
    // other.
    void video(const QString& id, const QString& source, qint64 status, const QString& recording = {},
               const QString& reason = {}) {
        VideoSpec v;
        v.id = id;
        v.source = source;
        v.status = status;
        v.recording = recording;
        v.reason = reason;
        addVideo(v);
    }

    // Runs one reload to its end.
    void reloadNow() {
        // Waits for the end, so the published lists can be read right after. A failed wait leaves
        // this method, not the calling test.
        bool done = false;
        spawnMain(&model, [this, &done](TaskGuard guard) { return runReload(std::move(guard), &model, &done); });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    // Starts a reload whose builds pass the gate; `done` turns true at its end.
    void startReload(const std::shared_ptr<BuildGate>& gate, bool* done) {
        // The hook holds the gate by shared pointer, so the gate lives as long as the hook does.
        // The flag belongs to the caller and must last until the reload ends.
        model.testHooks.afterBuild = [gate] { gate->pass(); };
        spawnMain(&model, [this, done](TaskGuard guard) { return runReload(std::move(guard), &model, done); });
    }

    qint64 journaled(const QString& event) const {
        return std::count_if(kit.journaled.begin(), kit.journaled.end(),
                             [&](const auto& line) { return line.first == event; });
    }

    test::ModelKit kit;
    // After the kit, whose services it is built from, and so destroyed before it.
    AppModel model{kit.services};
    // A set, so it tells which fields were announced and not how often.
    std::set<AppField> notified;
};

TEST_F(Reload, PublishesTheLibraryAndAnIdenticalSecondReloadWakesNoList) {
    reloadNow();
    EXPECT_EQ(model.sources().size(), 2);
    EXPECT_EQ(model.counts().videos, 3);  // one recording counts once
    EXPECT_FALSE(model.counts().readFailed);
    ASSERT_EQ(model.clips().size(), 1);
    EXPECT_EQ(model.clips()[0].videoID, "a");
    EXPECT_EQ(model.clips()[0].copies.size(), 2);
    EXPECT_EQ(model.tracks().size(), 1);
    EXPECT_EQ(model.trackIndex.size(), 1);
    // The skipped video c and the retrying video d; both lie in the source home, which is why its
    // list below has two entries.
    ASSERT_EQ(model.skippedVideos().size(), 2);
    EXPECT_EQ(model.notRead().kinds.at(SkipGroup::Kind::retrying), 1);
    EXPECT_EQ(model.notRead().bySource.at("home").size(), 2);
    EXPECT_FALSE(model.indexReadProblem());
    EXPECT_EQ(model.sidebarArtists().size(), 1);
    // Equal numbers mean that the groups were built from the data now on show.
    EXPECT_EQ(model.groupsGen, model.dataGen);
    EXPECT_EQ(model.clipsPerTrack().at("t1"), 1);
    EXPECT_NE(model.releasePlan(), ReleasePlan{});

    // Forgets the first reload's signals, so what is checked below comes from the second alone.
    notified.clear();
    const qint64 generation = model.dataGen;
    reloadNow();
    for (AppField quiet : {AppField::sources, AppField::tracks, AppField::skippedVideos, AppField::leftOutTracks,
                           AppField::counts, AppField::notRead, AppField::releasePlan, AppField::linkNewSince,
                           AppField::releases, AppField::sidebarArtists})
        EXPECT_FALSE(notified.count(quiet)) << int(quiet);
    // The generation moves on even when the lists are equal and no list is told.
    EXPECT_GT(model.dataGen, generation);
}

TEST_F(Reload, NewTracksBringTheirWaveforms) {
    db().run("UPDATE tracks SET waveform=? WHERE id='t1'", {QByteArray(10, '\0')});
    reloadNow();
    // The waveforms may come after the reload has ended, so they are waited for.
    ASSERT_TRUE(waitUntil([&] { return model.waveforms().count("t1") == 1; }));
    EXPECT_EQ(model.waveforms().at("t1").size(), 2);
}

TEST_F(Reload, AReloadWithoutAnIndexDoesNothing) {
    writeField(model.index).set(nullptr);
    reloadNow();
    EXPECT_TRUE(model.sources().isEmpty());
    // No generation was begun, and no retry is scheduled either: a missing index is not treated as
    // a failed read.
    EXPECT_EQ(model.dataGen, 0);
    EXPECT_EQ(kit.scheduler->pending(), 0);
}

TEST_F(Reload, AReadFailureIsOneEpisodeRetriedEveryFiveSecondsUntilItEnds) {
    // The table is missing under its name, so reading the videos fails with SQLite's general
    // error, code 1. The same code is then kept as the read problem.
    db().exec("ALTER TABLE videos RENAME TO videos_away");
    reloadNow();
    EXPECT_EQ(journaled("index.readFailed"), 1);
    EXPECT_EQ(kit.journaled.back().second.value("code").toInt(), 1);
    EXPECT_EQ(model.indexReadProblem(), 1);
    EXPECT_TRUE(model.counts().readFailed);
    EXPECT_TRUE(model.sources().isEmpty());  // nothing published

    const qint64 builds = model.buildsStarted;
    for (int retry = 1; retry <= 2; ++retry) {
        // The retry must be scheduled before time moves, or the step would pass with nothing
        // waiting.
        ASSERT_TRUE(waitUntil([&] { return kit.scheduler->pending() == 1; }));
        kit.scheduler->advance(AppModel::readRetrySeconds);
        // Waits for the build and also for the next retry, so the following round starts from the
        // same position.
        ASSERT_TRUE(waitUntil([&] { return model.buildsStarted == builds + retry && kit.scheduler->pending() == 1; }));
    }
    // One line for three failed reads: the retries belong to the episode that the first failure
    // began.
    EXPECT_EQ(journaled("index.readFailed"), 1);

    db().exec("ALTER TABLE videos_away RENAME TO videos");
    kit.scheduler->advance(AppModel::readRetrySeconds);
    // The read that succeeds clears the problem, and that ends the episode.
    ASSERT_TRUE(waitUntil([&] { return !model.indexReadProblem(); }));
    EXPECT_EQ(model.sources().size(), 2);
    EXPECT_FALSE(model.counts().readFailed);
    EXPECT_EQ(model.clips().size(), 1);
}

TEST_F(Reload, AFailingFindsReadKeepsThePublishedFinds) {
    reloadNow();
    ASSERT_EQ(model.clips().size(), 1);
    // The finds cannot be read while the other tables still can.
    db().exec("ALTER TABLE matches RENAME TO matches_away");
    reloadNow();
    // Kept from the first reload. An empty list here would look as if the finds were gone.
    EXPECT_EQ(model.clips().size(), 1);
    EXPECT_TRUE(model.indexReadProblem());
    EXPECT_FALSE(model.counts().readFailed);  // a model that shows a library keeps it
}

TEST_F(Reload, AnAnswerGivenMeanwhileShowsOverTheSnapshot) {
    model.answerSeq = 0;
    // The key is the recording, a line break and the track, so the answer holds for the find and
    // not for one copy. Its number 1 is above the captured 0, which is what puts it over the value
    // read from the index.
    model.givenAnswers.insert("R\nt1", {ClipState::confirmed, 1'700'000'100, 1});
    // The reload captured answerSeq 0: the answer counts as given meanwhile.
    reloadNow();
    ASSERT_EQ(model.clips().size(), 1);
    EXPECT_EQ(model.clips()[0].state, ClipState::confirmed);
    EXPECT_EQ(model.clips()[0].updatedAt, 1'700'000'100);
}

TEST_F(Reload, LastRunDateAndStatusLine) {
    // The leading space makes the text no valid number, so there is no date instead of a wrong
    // one. The same digits without the space are read below.
    index->setMeta("lastScanStartedAt", QStringLiteral(" 1700000000"));
    index->setMeta("lastScanLine", QStringLiteral("4 videos · ready to match when you add tracks"));
    reloadNow();
    EXPECT_FALSE(model.newSince());
    // The status line is cut at the dot: what follows was a hint for its moment and is not shown
    // again.
    EXPECT_EQ(model.lastScanLine(), QStringLiteral("4 videos"));
    index->setMeta("lastScanStartedAt", QStringLiteral("1700000000"));
    reloadNow();
    EXPECT_EQ(model.newSince(), 1'700'000'000.0);
}

TEST_F(Reload, ARunThatFoundOneFindAnnouncesItInTheSingular) {
    reloadNow();
    index->setMeta("runStartedAt", QStringLiteral("0.5"));
    // The find made at 1 lies after the start at 0.5 and counts as new.
    writeField(model.runStart).set(0.5);  // the find was made at 1
    model.publishLastRun();
    ASSERT_TRUE(model.notice());
    EXPECT_EQ(model.notice()->text, "Found 1 new clip with your tracks.");
    EXPECT_FALSE(model.notice()->isProblem);
    EXPECT_EQ(model.notice()->action, (NoticeAction{NoticeAction::ShowNew{1}}));
    EXPECT_FALSE(model.notice()->second);
    EXPECT_EQ(model.newSince(), 0.5);
    EXPECT_FALSE(model.runStart());
    // The meta keys are written after publishLastRun has returned, hence the wait. The run's start
    // becomes the last scan's start, and the key of the running scan goes.
    ASSERT_TRUE(waitUntil([&] { return index->meta("lastScanStartedAt") == QStringLiteral("0.5"); }));
    EXPECT_FALSE(index->meta("runStartedAt"));
}

TEST_F(Reload, ARunThatFoundNothingOnlyForgetsItsStart) {
    reloadNow();
    index->setMeta("runStartedAt", QStringLiteral("100"));
    index->setMeta("lastScanStartedAt", QStringLiteral("5"));
    // A start at 100 lies after the find made at 1, so this run found nothing.
    writeField(model.runStart).set(100);
    model.publishLastRun();
    EXPECT_FALSE(model.notice());
    EXPECT_FALSE(model.newSince());
    ASSERT_TRUE(waitUntil([&] { return !index->meta("runStartedAt"); }));
    // The earlier scan's start stays, so a run without finds does not move the date that new finds
    // are counted from.
    EXPECT_EQ(index->meta("lastScanStartedAt"), QStringLiteral("5"));
}

TEST_F(Reload, TheSoundBackfillIsAskedForOnce) {
    model.scheduleSoundBackfill(5);
    model.scheduleSoundBackfill(5);
    // Asked for twice, yet one task waits: the second request finds the first still scheduled.
    ASSERT_TRUE(waitUntil([&] { return kit.scheduler->pending() == 1; }));
    kit.scheduler->advance(5);
    // Cleared when the task fires, which lets a later request schedule it again.
    EXPECT_FALSE(model.soundBackfillTask);
    model.publishLastRun();  // no run: the backfill only
    ASSERT_TRUE(waitUntil([&] { return kit.scheduler->pending() == 1; }));
    EXPECT_FALSE(model.notice());
}

TEST_F(Reload, ABuildHeldWhileFindsAreStoredBuildsAgain) {
    auto gate = std::make_shared<BuildGate>(1);
    bool done = false;
    startReload(gate, &done);
    // The build has read the finds and stands at the gate, so the write below comes too late for
    // it.
    ASSERT_TRUE(waitUntil([&] { return gate->entered() == 1; }));
    // Even an empty list counts as a newer write and overtakes the held build. The find seen at
    // the end can then come from the second build alone.
    writeField(model.clips).set({});  // finds stored on the main thread meanwhile
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The gate holds one build, so the second passes it without another release.
    EXPECT_EQ(model.buildsStarted, 2);
    EXPECT_EQ(model.clips().size(), 1);
    EXPECT_EQ(model.groupsGen, model.dataGen);
}

TEST_F(Reload, ThreeOvertakenBuildsPublishTheThird) {
    auto gate = std::make_shared<BuildGate>(3);
    bool done = false;
    startReload(gate, &done);
    // Each round waits for the next build to reach the gate, overtakes it and lets it go.
    for (int build = 1; build <= 3; ++build) {
        ASSERT_TRUE(waitUntil([&] { return gate->entered() == build; }));
        writeField(model.clips).set({});
        gate->release();
    }
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The third build is published although it was overtaken too, and no fourth begins. Without
    // that bound, a scan that keeps storing finds could hold the reload back for as long as it
    // runs.
    EXPECT_EQ(model.buildsStarted, 3);
    EXPECT_EQ(model.clips().size(), 1);
    EXPECT_EQ(model.sources().size(), 2);
}

TEST_F(Reload, AnAnswerWrittenAfterTheFindsWereReadShowsWithItsGroups) {
    reloadNow();
    ASSERT_EQ(model.toReviewCount(), 1);
    auto gate = std::make_shared<BuildGate>(1);
    bool done = false;
    startReload(gate, &done);
    ASSERT_TRUE(waitUntil([&] { return gate->entered() == 1; }));
    // The answer lands after the build read the finds.
    model.answerSeq = 1;
    // Numbered 1, above the 0 that stood when the reload began, so it counts as given since then
    // and goes over the find the build had read as unanswered.
    model.givenAnswers.insert("R\nt1", {ClipState::confirmed, 1'700'000'100, 1});
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(model.clips().size(), 1);
    EXPECT_EQ(model.clips()[0].state, ClipState::confirmed);
    EXPECT_EQ(model.clips()[0].updatedAt, 1'700'000'100);
    // The count comes from the groups. It falls from 1 to 0 only if they are built with the answer
    // in place, not just the list of finds.
    EXPECT_EQ(model.toReviewCount(), 0);
    EXPECT_EQ(model.groupsGen, model.dataGen);
}

TEST_F(Reload, AnOlderReloadEndingLastBringsNoRemovedSourceBack) {
    auto gate = std::make_shared<BuildGate>(1);
    bool older = false;
    startReload(gate, &older);
    ASSERT_TRUE(waitUntil([&] { return gate->entered() == 1; }));  // it read both sources
    db().run("DELETE FROM sources WHERE id='drive'");
    bool newer = false;
    // The same gate serves both reloads. It holds one build, the older one, so the newer runs
    // through.
    startReload(gate, &newer);
    ASSERT_TRUE(waitUntil([&] { return newer; }));
    ASSERT_EQ(model.sources().size(), 1);
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return older; }));
    // The older reload still carries both sources from its early read; ending last must not let it
    // publish them.
    ASSERT_EQ(model.sources().size(), 1);
    EXPECT_EQ(model.sources()[0].id, "home");
}

TEST_F(Reload, TheGroupsComeBuiltWithEveryReleaseListWarm) {
    addSource("tf", "tracks", 3, true, "/music");
    // The content key k1 joins the track to the decision below, which files it under r1. Without
    // it the release would have no tracks and no finds.
    db().run("UPDATE tracks SET folder_id='tf', source_path='/music/Vale - Harbour/01 t1.wav', artist='Vale', "
             "content_key='k1' WHERE id='t1'");
    db().run("INSERT INTO releases(id, name, updated_at) VALUES('r1', 'Harbour', 1)");
    db().run("INSERT INTO release_decisions(content_key, release_id, decided_at) VALUES('k1', 'r1', 1)");
    // The counter runs on through the whole process, so the difference matters and not its value.
    const qint64 passes = Groups::Counter::value();
    reloadNow();
    ASSERT_EQ(model.releases().size(), 1);
    EXPECT_EQ(model.releases()[0].videos, 1);
    EXPECT_EQ(model.releaseOfTrack.value("t1"), "r1");
    ASSERT_EQ(model.clips().size(), 1);
    EXPECT_EQ(model.clips()[0].release, "Harbour");
    EXPECT_EQ(model.releasePlan(), model.groups.plan);
    EXPECT_EQ(model.groups.keysEpoch, model.clipsEpoch);
    // Every release's list is cached before the groups reach the main thread.
    EXPECT_EQ(Groups::Counter::value() - passes, model.releases().size());
    for (const ReleaseGroup& release : model.releases()) {
        const qint64 before = Groups::Counter::value();
        // Asks for a list that should be cached; the unchanged counter shows that it was not
        // worked out again.
        model.groups.list(GroupScope{GroupScope::Release{release.id}}, ClipFilter{}, model.clips());
        EXPECT_EQ(Groups::Counter::value(), before);
    }
}

TEST_F(Reload, ASlowRegroupIsJournaledPastOneHundredMilliseconds) {
    reloadNow();
    struct Case {
        double seconds;
        qint64 lines;
    };
    // The limit itself is still quiet: 0.100 seconds writes no line, 0.101 writes one with ms =
    // 101.
    for (const Case& c : {Case{0.100, 0}, Case{0.101, 1}}) {
        kit.journaled.clear();
        // Moves the kit's clock in the middle of the regroup, so the time measured is exact and
        // nothing has to sleep.
        model.testHooks.duringRegroup = [&] { kit.clock->advance(c.seconds); };
        model.regroup();
        ASSERT_EQ(journaled("ui.regroup"), c.lines) << c.seconds;
        // Without a line there is no last entry to read.
        if (c.lines == 0) continue;
        EXPECT_EQ(kit.journaled.back().second.value("ms").toLongLong(), 101);
        EXPECT_EQ(kit.journaled.back().second.value("clips").toLongLong(), 1);
    }
}

// As runReload, for the shorter reload that leaves sources and tracks as they are.
QCoro::Task<void> runFindsReload(TaskGuard guard, AppModel* model, bool* done) {
    QCoro::Task<void> reload = model->reloadFinds();
    co_await guard(std::move(reload));
    *done = true;
}

TEST_F(Reload, AFindsReloadReadsFindsAndCountsOnly) {
    reloadNow();
    addSource("late", "videos", 3, true, "/home/u/w");
    video("e", "home", qint64(VideoStatus::indexed));
    addTrack("t2");
    addMatch("e", "t2");
    bool done = false;
    spawnMain(&model, [this, &done](TaskGuard guard) { return runFindsReload(std::move(guard), &model, &done); });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The find of e with t2 is there although t2 is not in the published tracks yet, so finds and
    // tracks may disagree until the next full reload.
    EXPECT_EQ(model.clips().size(), 2);
    // Three from the fixture, where a and b count once, and the new video e.
    EXPECT_EQ(model.counts().videos, 4);
    EXPECT_EQ(model.sources().size(), 2);  // sources and tracks wait for a full reload
    EXPECT_EQ(model.tracks().size(), 1);
    EXPECT_EQ(model.groupsGen, model.dataGen);
}

TEST_F(Reload, NewLinkPicksShowPerSharedLink) {
    addSource("link", "link", 3, true, "");
    // The choice was made at 10 and both picks were decided at 20 with by_hand 0, so they came
    // after it and count as new: 2 under the source's id.
    index->setMeta("linkChosen.link", QStringLiteral("10"));
    video("l:link:f1", "link", qint64(VideoStatus::pending));
    video("l:link:f2", "link", qint64(VideoStatus::pending));
    for (const QString file : {"f1", "f2"})
        db().run("INSERT INTO link_picks(source_id, file_id, picked, by_hand, size, decided_at) VALUES('link',?,1,0,1,20)",
                 {file});
    reloadNow();
    EXPECT_EQ(model.linkNewSince(), (AppModel::ById<qint64>{{"link", 2}}));
}

TEST_F(Reload, UndoingTheNamingUpgradeGivesTheOldNamesBack) {
    // Puts the track in the state the upgrade leaves, matching the new names in the record below;
    // the undo then has a row to set back to "07 Vale".
    db().run("UPDATE tracks SET artist='Vale', title='Lowtide' WHERE id='t1'");
    reloadNow();
    NamingUpgrade::Done done{1, 1, {{"t1", "Lowtide", "Vale", "lowtide", "07 Vale", "Lowtide", "lowtide"}}};
    const Notice offered = AppModel::namingUpgradeNotice(done);
    ASSERT_TRUE(offered.action);
    EXPECT_EQ(offered.action->title(), "Undo");
    EXPECT_EQ(offered.text, "1 track was filed under a track number; its artist is fixed.");

    // The record is captured by value, so the task has its own copy whenever it runs.
    spawnMain(&model, [this, done](TaskGuard) { return model.undoNamingUpgrade(done); });
    ASSERT_TRUE(waitUntil([&] { return !model.tracks().isEmpty() && model.tracks()[0].artist == "07 Vale"; }));
    ASSERT_TRUE(model.notice());
    EXPECT_EQ(model.notice()->text, "1 track has its old name back.");
    // Checks the plural wording and the comma in thousands, which the single track above cannot
    // show.
    EXPECT_EQ(AppModel::namesBackText(1200), "1,200 tracks have their old names back.");
}

TEST(ReleaseSide, WithNoTracksTheGroupsAreEmpty) {
    const Groups groups = AppModel::buildReleases({}, {}, ReleaseState{});
    EXPECT_TRUE(groups.catalog.trackByID.isEmpty());
    EXPECT_TRUE(groups.releases.isEmpty());
    EXPECT_EQ(groups.plan, ReleasePlan{});
    // Groups built on their own belong to no list of finds yet; after a reload this number equals
    // the model's clipsEpoch.
    EXPECT_EQ(groups.keysEpoch, -1);
}

TEST(ReleaseSide, ATypedTrackIsNeverSuggested) {
    QList<TrackRow> tracks;
    for (int i = 1; i <= 3; ++i) {
        TrackRow t;
        t.seq = i;
        t.id = QStringLiteral("t%1").arg(i);
        t.artist = QStringLiteral("Vale");
        t.title = QStringLiteral("Song %1").arg(i);
        t.folderID = QStringLiteral("tf");
        t.fileName = QStringLiteral("0%1 Song %1.wav").arg(i);
        t.sourcePath = QStringLiteral("/music/Vale - Harbour 2021/") + t.fileName;
        t.contentKey = QStringLiteral("k%1").arg(i);
        // Track 3 differs from the other two in this flag, apart from its running number, so its
        // absence from the plan comes from the flag.
        t.isTyped = i == 3;
        tracks.append(t);
    }
    SourceRow folder;
    folder.id = QStringLiteral("tf");
    folder.kind = SourceRow::Kind::trackFolder;
    folder.path = QStringLiteral("/music");
    folder.name = QStringLiteral("music");
    const Groups groups = AppModel::buildReleases(tracks, {folder}, ReleaseState{});
    // A track can be planned in two places, among the unfiled or within a suggestion, so both are
    // gathered before looking for it.
    QStringList planned = groups.plan.unfiled;
    for (const ReleaseSuggestion& s : groups.plan.suggestions) planned << s.trackIDs;
    EXPECT_TRUE(planned.contains("t1"));
    EXPECT_FALSE(planned.contains("t3"));
    // The typed track is left out of the plan but still stands in the catalog.
    EXPECT_EQ(groups.catalog.trackByID.size(), 3);
}

}  // namespace
}  // namespace sonark
