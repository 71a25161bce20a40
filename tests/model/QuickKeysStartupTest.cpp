#include "core/SignatureBlob.h"
#include "index/QuickKey.h"
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "support/LibraryFixture.h"
#include "model/FieldWrites.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::waitUntil;

QCoro::Task<void> startModel(TaskGuard guard, AppModel* model, bool* done) {
    QCoro::Task<void> starting = model->start();
    co_await guard(std::move(starting));
    *done = true;
}

// Two byte-identical files of one folder source, both read with the same
// windows; whether the first already has its quick key is up to each test.
class QuickKeysStartup : public test::LibraryTest {
protected:
    QuickKeysStartup() {
        addSource("s1", "videos", 1, true, dir.path());
        const QByteArray bytes(4096, 'x');
        for (const char* name : {"a.mov", "b.mov"}) {
            test::writeFile(dir.file(name), bytes);
            addVideo({.id = name, .status = 1, .size = bytes.size(), .scannedAt = 1,
                      .sigs = encodeSignatures({"w0", "w1"}, 12, 6)});
        }
        kit.services.openIndex = [this](const QString&) { return index; };
        model = std::make_unique<AppModel>(kit.services);
        model->dataFolder = dir.path();
        model->runnerHeld = true;
    }

    void keyed(const QString& id) {
        db().run("UPDATE videos SET quick_key=? WHERE id=?", {*quickKeyOfFile(dir.file(id)), id});
    }
    QString column(const char* name, const QString& id) {
        return test::texts(db(), std::string("SELECT ") + name + " FROM videos WHERE id=?", {id}).front();
    }
    // Runs the start-up task alone; the number of snapshot builds it asked for.
    qint64 fillAndCountBuilds() {
        writeField(model->index).set(index);
        const qint64 before = model->buildsStarted;
        model->fillMissingQuickKeys();
        EXPECT_TRUE(model->quickKeysTask);
        EXPECT_TRUE(waitUntil([&] { return model->quickKeysTask->isFinished(); }));
        return model->buildsStarted - before;
    }

    test::ModelKit kit;
    std::unique_ptr<AppModel> model;
};

TEST_F(QuickKeysStartup, OneMissingKeyIsComputedAndTheModelReloadsOnce) {
    keyed("a.mov");
    EXPECT_EQ(fillAndCountBuilds(), 1);
    EXPECT_EQ(column("quick_key", "b.mov"), column("quick_key", "a.mov"));
    // Identical files with identical windows: one recording, both exact.
    EXPECT_TRUE(column("recording", "a.mov").startsWith("r-"));
    EXPECT_EQ(column("recording", "b.mov"), column("recording", "a.mov"));
    EXPECT_EQ(column("copy_how", "b.mov"), "exact");
}

TEST_F(QuickKeysStartup, NoMissingKeyNoReload) {
    keyed("a.mov");
    keyed("b.mov");
    // Recordings are still settled, but nothing computed means no reload.
    EXPECT_EQ(fillAndCountBuilds(), 0);
    EXPECT_EQ(column("recording", "b.mov"), column("recording", "a.mov"));
}

TEST_F(QuickKeysStartup, StartUpRunsTheTaskOffTheMainThread) {
    bool done = false;
    spawnMain(model.get(), [this, &done](TaskGuard guard) { return startModel(std::move(guard), model.get(), &done); });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(model->quickKeysTask);
    ASSERT_TRUE(waitUntil([&] { return model->quickKeysTask->isFinished(); }));
    EXPECT_FALSE(column("quick_key", "a.mov").isEmpty());
    EXPECT_FALSE(column("quick_key", "b.mov").isEmpty());
}

}  // namespace
}  // namespace sonark
