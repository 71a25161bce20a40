#include "model/AppModel.h"
#include "model/IndexUse.h"
#include "model/ModelTestKit.h"
#include "support/LibraryFixture.h"

#include <gtest/gtest.h>

#include <set>

namespace sonark {
namespace {

using test::VideoSpec;
using test::waitUntil;

QCoro::Task<void> runReload(TaskGuard guard, AppModel* model, bool* done) {
    QCoro::Task<void> reload = model->reload();
    co_await guard(std::move(reload));
    *done = true;
}

// A model over a small library: two footage folders, one track, a find held
// by two videos of one recording, one skipped and one retrying video.
class Reload : public test::LibraryTest {
protected:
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
        model.index.set(index);
        QObject::connect(&model, &AppModel::changed, [this](AppField field) { notified.insert(field); });
    }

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
        bool done = false;
        spawnMain(&model, [this, &done](TaskGuard guard) { return runReload(std::move(guard), &model, &done); });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    qint64 journaled(const QString& event) const {
        return std::count_if(kit.journaled.begin(), kit.journaled.end(),
                             [&](const auto& line) { return line.first == event; });
    }

    test::ModelKit kit;
    AppModel model{kit.services};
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
    ASSERT_EQ(model.skippedVideos().size(), 2);
    EXPECT_EQ(model.notRead().kinds.at(SkipGroup::Kind::retrying), 1);
    EXPECT_EQ(model.notRead().bySource.at("home").size(), 2);
    EXPECT_FALSE(model.indexReadProblem());
    EXPECT_EQ(model.sidebarArtists().size(), 1);
    EXPECT_EQ(model.groupsGen, model.dataGen);
    EXPECT_EQ(model.clipsPerTrack().at("t1"), 1);

    notified.clear();
    const qint64 generation = model.dataGen;
    reloadNow();
    for (AppField quiet : {AppField::sources, AppField::tracks, AppField::skippedVideos, AppField::leftOutTracks,
                           AppField::counts, AppField::notRead})
        EXPECT_FALSE(notified.count(quiet)) << int(quiet);
    EXPECT_GT(model.dataGen, generation);
}

TEST_F(Reload, NewTracksBringTheirWaveforms) {
    db().run("UPDATE tracks SET waveform=? WHERE id='t1'", {QByteArray(10, '\0')});
    reloadNow();
    ASSERT_TRUE(waitUntil([&] { return model.waveforms().count("t1") == 1; }));
    EXPECT_EQ(model.waveforms().at("t1").size(), 2);
}

TEST_F(Reload, AReloadWithoutAnIndexDoesNothing) {
    model.index.set(nullptr);
    reloadNow();
    EXPECT_TRUE(model.sources().isEmpty());
    EXPECT_EQ(model.dataGen, 0);
    EXPECT_EQ(kit.scheduler->pending(), 0);
}

TEST_F(Reload, AReadFailureIsOneEpisodeRetriedEveryFiveSecondsUntilItEnds) {
    db().exec("ALTER TABLE videos RENAME TO videos_away");
    reloadNow();
    EXPECT_EQ(journaled("index.readFailed"), 1);
    EXPECT_EQ(kit.journaled.back().second.value("code").toInt(), 1);
    EXPECT_EQ(model.indexReadProblem(), 1);
    EXPECT_TRUE(model.counts().readFailed);
    EXPECT_TRUE(model.sources().isEmpty());  // nothing published

    const qint64 builds = model.buildsStarted;
    for (int retry = 1; retry <= 2; ++retry) {
        ASSERT_TRUE(waitUntil([&] { return kit.scheduler->pending() == 1; }));
        kit.scheduler->advance(AppModel::readRetrySeconds);
        ASSERT_TRUE(waitUntil([&] { return model.buildsStarted == builds + retry && kit.scheduler->pending() == 1; }));
    }
    EXPECT_EQ(journaled("index.readFailed"), 1);

    db().exec("ALTER TABLE videos_away RENAME TO videos");
    kit.scheduler->advance(AppModel::readRetrySeconds);
    ASSERT_TRUE(waitUntil([&] { return !model.indexReadProblem(); }));
    EXPECT_EQ(model.sources().size(), 2);
    EXPECT_FALSE(model.counts().readFailed);
    EXPECT_EQ(model.clips().size(), 1);
}

TEST_F(Reload, AFailingFindsReadKeepsThePublishedFinds) {
    reloadNow();
    ASSERT_EQ(model.clips().size(), 1);
    db().exec("ALTER TABLE matches RENAME TO matches_away");
    reloadNow();
    EXPECT_EQ(model.clips().size(), 1);
    EXPECT_TRUE(model.indexReadProblem());
    EXPECT_FALSE(model.counts().readFailed);  // a model that shows a library keeps it
}

TEST_F(Reload, AnAnswerGivenMeanwhileShowsOverTheSnapshot) {
    model.answerSeq = 0;
    model.givenAnswers.insert("R\nt1", {ClipState::confirmed, 1'700'000'100, 1});
    // The reload captured answerSeq 0: the answer counts as given meanwhile.
    reloadNow();
    ASSERT_EQ(model.clips().size(), 1);
    EXPECT_EQ(model.clips()[0].state, ClipState::confirmed);
    EXPECT_EQ(model.clips()[0].updatedAt, 1'700'000'100);
}

TEST_F(Reload, LastRunDateAndStatusLine) {
    index->setMeta("lastScanStartedAt", QStringLiteral(" 1700000000"));
    index->setMeta("lastScanLine", QStringLiteral("4 videos · ready to match when you add tracks"));
    reloadNow();
    EXPECT_FALSE(model.newSince());
    EXPECT_EQ(model.lastScanLine(), QStringLiteral("4 videos"));
    index->setMeta("lastScanStartedAt", QStringLiteral("1700000000"));
    reloadNow();
    EXPECT_EQ(model.newSince(), 1'700'000'000.0);
}

TEST_F(Reload, ARunThatFoundOneFindAnnouncesItInTheSingular) {
    reloadNow();
    index->setMeta("runStartedAt", QStringLiteral("0.5"));
    model.runStart.set(0.5);  // the find was made at 1
    model.publishLastRun();
    ASSERT_TRUE(model.notice());
    EXPECT_EQ(model.notice()->text, "Found 1 new clip with your tracks.");
    EXPECT_FALSE(model.notice()->isProblem);
    EXPECT_EQ(model.notice()->action, (NoticeAction{NoticeAction::ShowNew{1}}));
    EXPECT_FALSE(model.notice()->second);
    EXPECT_EQ(model.newSince(), 0.5);
    EXPECT_FALSE(model.runStart());
    ASSERT_TRUE(waitUntil([&] { return index->meta("lastScanStartedAt") == QStringLiteral("0.5"); }));
    EXPECT_FALSE(index->meta("runStartedAt"));
}

TEST_F(Reload, ARunThatFoundNothingOnlyForgetsItsStart) {
    reloadNow();
    index->setMeta("runStartedAt", QStringLiteral("100"));
    index->setMeta("lastScanStartedAt", QStringLiteral("5"));
    model.runStart.set(100);
    model.publishLastRun();
    EXPECT_FALSE(model.notice());
    EXPECT_FALSE(model.newSince());
    ASSERT_TRUE(waitUntil([&] { return !index->meta("runStartedAt"); }));
    EXPECT_EQ(index->meta("lastScanStartedAt"), QStringLiteral("5"));
}

TEST_F(Reload, TheSoundBackfillIsAskedForOnce) {
    model.scheduleSoundBackfill(5);
    model.scheduleSoundBackfill(5);
    ASSERT_TRUE(waitUntil([&] { return kit.scheduler->pending() == 1; }));
    kit.scheduler->advance(5);
    EXPECT_FALSE(model.soundBackfillTask);
    model.publishLastRun();  // no run: the backfill only
    ASSERT_TRUE(waitUntil([&] { return kit.scheduler->pending() == 1; }));
    EXPECT_FALSE(model.notice());
}

}  // namespace
}  // namespace sonark
