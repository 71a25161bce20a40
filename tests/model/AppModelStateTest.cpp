#include "ModelTestKit.h"

#include "model/IndexUse.h"
#include "support/JournalRecorder.h"
#include "support/TempDir.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace sonark {
namespace {

using F = AppField;

class ModelState : public ::testing::Test {
protected:
    // How many times each field was announced.
    int told(F field) const {
        int n = 0;
        for (const auto& call : *spy)
            if (call.at(0).value<AppField>() == field) ++n;
        return n;
    }

    test::ModelKit kit;
    std::unique_ptr<AppModel> model = std::make_unique<AppModel>(kit.services);
    std::unique_ptr<QSignalSpy> spy = std::make_unique<QSignalSpy>(model.get(), &AppModel::changed);
};

TEST_F(ModelState, EqualWritesAreSilentAndDifferentOnesTellOnce) {
    SourceRow folder;
    folder.id = "v-1";
    folder.name = "Shoots";
    model->sources.set({folder});
    model->sources.set({folder});
    EXPECT_EQ(told(F::sources), 1);

    model->searchText.set("rain");
    model->searchText.set("rain");
    model->askingRestore.set(false);  // false over false
    EXPECT_EQ(told(F::searchText), 1);
    EXPECT_EQ(told(F::askingRestore), 0);

    // Absent to the empty text is a change; absent to absent is not.
    model->loadError.set(std::nullopt);
    EXPECT_EQ(told(F::loadError), 0);
    model->loadError.set(QString());
    EXPECT_EQ(told(F::loadError), 1);
    EXPECT_EQ(spy->size(), 3);
}

TEST_F(ModelState, FieldsWithoutEqualityTellOnEveryWrite) {
    test::TempDir dir;
    std::shared_ptr<Index> index = kit.services.completed().openIndex(dir.file("index.sqlite"));
    ASSERT_TRUE(index);
    model->index.set(index);
    model->index.set(index);
    EXPECT_EQ(told(F::index), 2);

    auto flag = std::make_shared<Flag>();
    model->rematchCancel.set(flag);
    model->rematchCancel.set(flag);
    model->rematchProgress.set(std::pair<qint64, qint64>{1, 2});
    model->rematchProgress.set(std::pair<qint64, qint64>{1, 2});
    EXPECT_EQ(told(F::rematchCancel), 2);
    EXPECT_EQ(told(F::rematchProgress), 2);
}

TEST_F(ModelState, EveryStoreOfClipsCountsTheDataGeneration) {
    Clip clip;
    clip.videoID = "v";
    clip.trackID = "t";
    model->clips.set({clip});
    model->clips.set({clip});
    EXPECT_EQ(told(F::clips), 1);
    EXPECT_EQ(model->dataGen, 2);
    model->clips.modify([](QList<Clip>& clips) { clips.clear(); });
    EXPECT_EQ(told(F::clips), 2);
    EXPECT_EQ(model->dataGen, 3);
}

TEST_F(ModelState, InPlaceChangesAlwaysTell) {
    model->stops.modify([](qint64& n) { ++n; });
    model->engineUpgrade.set(EngineUpgradeState{"1", false, 0, 10});
    model->engineUpgrade.set(EngineUpgradeState{"1", false, 0, 10});
    model->engineUpgrade.modify([](auto& state) { state->done = 3; });
    EXPECT_EQ(told(F::stops), 1);
    EXPECT_EQ(told(F::engineUpgrade), 2);
    EXPECT_EQ(model->engineUpgrade.get()->done, 3);
}

TEST_F(ModelState, TaskHandlesCompareByTheTask) {
    QObject owner;
    const TaskHandle task = spawnMain(&owner, [](TaskGuard) -> QCoro::Task<void> { co_return; });
    model->runner.set(task);
    model->runner.set(task);
    model->runner.set(spawnMain(&owner, [](TaskGuard) -> QCoro::Task<void> { co_return; }));
    EXPECT_EQ(told(F::runner), 2);
    FakeScheduler::drain();
}

TEST_F(ModelState, ANewModelOpensNothingAndJournalsNothing) {
    test::JournalRecorder recorder;
    kit.settings->set("home.pathDone", true);
    AppModel fresh(kit.services);
    FakeScheduler::drain();
    EXPECT_TRUE(recorder.all().empty());
    EXPECT_TRUE(kit.journaled.empty());
    EXPECT_EQ(fresh.index.get(), nullptr);
    EXPECT_TRUE(fresh.homePathDone.get());
    EXPECT_FALSE(model->homePathDone.get());  // made while the key was absent
    EXPECT_EQ(fresh.photosStatus.get(), PhotosStatus::denied);
    EXPECT_EQ(fresh.groupsGen, -1);
    EXPECT_FALSE(fresh.notice.get());
    EXPECT_EQ(kit.scheduler->pending(), 0u);
    EXPECT_TRUE(AppModel::current().isNull());
}

TEST_F(ModelState, TheBroadQuestionAnswersNoUntilStartUpInstallsOne) {
    std::optional<bool> answer;
    const QStringList folders{"/home"};
    const QString name = "home";
    spawnMain(model.get(), [&](TaskGuard) -> QCoro::Task<void> {
        answer = co_await model->confirmBroad(folders, name, FolderWalker::Kind::video);
    });
    FakeScheduler::drain();
    EXPECT_EQ(answer, false);
}

}  // namespace
}  // namespace sonark
