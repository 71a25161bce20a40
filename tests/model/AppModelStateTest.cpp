/*
 * Drives a bare application model through its field writers and counts the announcements that a
 * signal spy collects. Writes that compare equal are checked to stay silent, while fields without
 * a comparison and in-place changes tell again. The later tests cover what a newly made model
 * leaves untouched, the answer it gives before anything is installed, and how setting changes
 * reach it from another thread. Queued work runs only when a test drains the scheduler or waits,
 * so the expectations come after that step.
 */
#include "ModelTestKit.h"

#include "model/IndexUse.h"
#include "support/JournalRecorder.h"
#include "support/TempDir.h"
#include "model/FieldWrites.h"

#include <QSignalSpy>
#include <QThread>
#include <thread>
#include <gtest/gtest.h>

namespace sonark {
namespace {

using F = AppField;

// Members are built in order and destroyed in reverse: the model needs the kit's services and the
// spy needs the model. The spy attaches once the model exists, so whatever construction announces
// is not counted.
class ModelState : public ::testing::Test {
protected:
    // How many times each field was announced.
    int told(F field) const {
        int n = 0;
        // Each spy entry is one emission's argument list, and its first argument is the field.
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
    writeField(model->sources).set({folder});
    writeField(model->sources).set({folder});
    EXPECT_EQ(told(F::sources), 1);

    writeField(model->searchText).set("rain");
    writeField(model->searchText).set("rain");
    writeField(model->askingRestore).set(false);  // false over false
    EXPECT_EQ(told(F::searchText), 1);
    EXPECT_EQ(told(F::askingRestore), 0);

    // Absent to the empty text is a change; absent to absent is not.
    writeField(model->loadError).set(std::nullopt);
    EXPECT_EQ(told(F::loadError), 0);
    writeField(model->loadError).set(QString());
    EXPECT_EQ(told(F::loadError), 1);
    // One each for sources, searchText and loadError; the total also catches an announcement of
    // some other field.
    EXPECT_EQ(spy->size(), 3);
}

TEST_F(ModelState, FieldsWithoutEqualityTellOnEveryWrite) {
    test::TempDir dir;
    std::shared_ptr<Index> index = kit.services.completed().openIndex(dir.file("index.sqlite"));
    ASSERT_TRUE(index);
    writeField(model->index).set(index);
    writeField(model->index).set(index);
    EXPECT_EQ(told(F::index), 2);

    auto flag = std::make_shared<Flag>();
    writeField(model->rematchCancel).set(flag);
    writeField(model->rematchCancel).set(flag);
    writeField(model->rematchProgress).set(std::pair<qint64, qint64>{1, 2});
    writeField(model->rematchProgress).set(std::pair<qint64, qint64>{1, 2});
    EXPECT_EQ(told(F::rematchCancel), 2);
    EXPECT_EQ(told(F::rematchProgress), 2);
}

TEST_F(ModelState, EveryStoreOfClipsCountsTheDataGeneration) {
    Clip clip;
    clip.videoID = "v";
    clip.trackID = "t";
    writeField(model->clips).set({clip});
    writeField(model->clips).set({clip});
    EXPECT_EQ(told(F::clips), 1);
    // The second, equal store is not told but still counts: two stores give generation 2 with one
    // announcement, and the modify makes it 3 and 2.
    EXPECT_EQ(model->dataGen, 2);
    writeField(model->clips).modify([](FindList& clips) { clips.clear(); });
    EXPECT_EQ(told(F::clips), 2);
    EXPECT_EQ(model->dataGen, 3);
}

TEST_F(ModelState, InPlaceChangesAlwaysTell) {
    writeField(model->stops).modify([](qint64& n) { ++n; });
    writeField(model->engineUpgrade).set(EngineUpgradeState{"1", false, 0, 10});
    writeField(model->engineUpgrade).set(EngineUpgradeState{"1", false, 0, 10});
    // The two equal sets told once; this change inside the value makes it two.
    writeField(model->engineUpgrade).modify([](auto& state) { state->done = 3; });
    EXPECT_EQ(told(F::stops), 1);
    EXPECT_EQ(told(F::engineUpgrade), 2);
    EXPECT_EQ(model->engineUpgrade.get()->done, 3);
}

TEST_F(ModelState, TaskHandlesCompareByTheTask) {
    QObject owner;
    // The handle is kept so that the same task can be written twice; the third write carries a
    // different task, hence two announcements.
    const TaskHandle task = spawnMain(&owner, [](TaskGuard) -> QCoro::Task<void> { co_return; });
    writeField(model->runner).set(task);
    writeField(model->runner).set(task);
    writeField(model->runner).set(spawnMain(&owner, [](TaskGuard) -> QCoro::Task<void> { co_return; }));
    EXPECT_EQ(told(F::runner), 2);
    FakeScheduler::drain();
}

TEST_F(ModelState, ANewModelOpensNothingAndJournalsNothing) {
    test::JournalRecorder recorder;
    // Written before the second model is built, because each model takes the value as it stands at
    // construction.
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
    // Starts empty, so the check below also fails if the coroutine never gets as far as an answer.
    std::optional<bool> answer;
    const QStringList folders{"/home"};
    const QString name = "home";
    spawnMain(model.get(), [&](TaskGuard) -> QCoro::Task<void> {
        answer = co_await model->confirmBroad(folders, name, FolderWalker::Kind::video);
    });
    FakeScheduler::drain();
    EXPECT_EQ(answer, false);
}

TEST_F(ModelState, SettingChangesAreToldOnTheMainThreadATurnLater) {
    QSignalSpy settingSpy(model.get(), &AppModel::settingChanged);
    QThread* main = QThread::currentThread();
    QList<QThread*> toldOn;
    // Connected without a receiver object, so the lambda runs on whichever thread emits and
    // records exactly that.
    QObject::connect(model.get(), &AppModel::settingChanged, [&] { toldOn << QThread::currentThread(); });

    kit.settings->set("look", QString("dark"));
    kit.settings->set("look", QString("dark"));  // no change
    EXPECT_EQ(settingSpy.size(), 0);  // not inside the writer's call
    // Joining first fixes the order: the look change is already made, and volume is written before
    // the wait begins.
    std::thread([&] { kit.settings->set("volume", qint64(4)); }).join();
    ASSERT_TRUE(test::waitUntil([&] { return settingSpy.size() == 2; }));
    EXPECT_EQ(settingSpy.at(0).at(0).toString(), "look");
    EXPECT_EQ(settingSpy.at(1).at(0).toString(), "volume");
    EXPECT_EQ(toldOn, (QList<QThread*>{main, main}));

    // A change after the model went reaches nothing.
    model.reset();
    // The kit outlives the model, so the write below still goes through with nobody left to tell.
    spy.reset();
    kit.settings->set("look", QString("light"));
    FakeScheduler::drain();
}

}  // namespace
}  // namespace sonark
