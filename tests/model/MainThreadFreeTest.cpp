// The model never waits on the index or the disk on the main thread: while
// another thread holds the library's connection (a scan's lane in the middle
// of a write) or a path lookup hangs (a dead network share), a 1 ms timer on
// the main thread keeps ticking, and the operation finishes once the hold
// ends.

#include "catalog/import/LeftOutLists.h"
#include "foundation/AppPaths.h"
#include "index/IndexSources.h"
#include "index/MainThreadUses.h"
#include "index/SQLiteDB.h"
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "support/LibraryFixture.h"
#include "model/FieldWrites.h"

#include <QDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace sonark {
namespace {

using test::waitUntil;

// Holds the connection's lock from another thread (an open immediate
// transaction) until released, at most 20 s so that a stuck main thread ends
// the test instead of hanging it.
class ConnectionHold {
public:
    // Returns only once the other thread has its transaction open, so whatever the test starts
    // next is sure to meet a held connection.
    explicit ConnectionHold(SQLiteDB& db)
        : thread_([this, &db] {
              // Declared before the mutex lock, so on the way out the mutex is let go first and
              // the transaction ends last.
              SQLiteDB::Transaction holding(db);
              std::unique_lock lock(mutex_);
              held_ = true;
              changed_.notify_all();
              // Waiting gives up the mutex, which lets the constructor and release() in. The flag
              // is checked before sleeping, so a release that comes early is not lost.
              changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
          }) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    // Releases before joining, or the join would last until the 20 s limit. Once this returns the
    // transaction has ended.
    ~ConnectionHold() {
        release();
        thread_.join();
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
    // Declared last because members are initialised in this order and the thread uses the mutex,
    // the condition and both flags as soon as it starts.
    std::thread thread_;
};

// Counts the ticks of a 1 ms timer on the main thread.
struct Ticker {
    Ticker() {
        QObject::connect(&timer, &QTimer::timeout, [this] { ++ticks; });
        timer.start(1);
    }
    // The main loop ran the timer several times from now on.
    bool keepsTicking() {
        // Counts from the present value: at 40 ticks it waits for 45, so ticks from before the
        // hold prove nothing.
        const qint64 from = ticks;
        return waitUntil([&] { return ticks >= from + 5; });
    }
    QTimer timer;
    qint64 ticks = 0;
};

class MainThreadFree : public test::LibraryTest {
protected:
    MainThreadFree() {
        writeField(model.index).set(index);
        // Keeps queued jobs from running until a case lets the runner go.
        model.runnerHeld = true;
        addSource(QStringLiteral("t-1"), QStringLiteral("tracks"), 1, true, dir.file(QStringLiteral("Tracks")));
        addSource(QStringLiteral("v-1"), QStringLiteral("videos"), 1, true, dir.file(QStringLiteral("Videos")));
        addVideo(test::VideoSpec{.id = QStringLiteral("skipped"), .source = QStringLiteral("v-1"), .status = 2});
        addTrack(QStringLiteral("a"), QStringLiteral("t-1"));
        QDir().mkpath(dir.file(QStringLiteral("Tracks")));
        QDir().mkpath(dir.file(QStringLiteral("New")));
        test::writeFile(dir.file(QStringLiteral("Loose/one.wav")));
        SourceRow tracks;
        tracks.id = QStringLiteral("t-1");
        tracks.kind = SourceRow::Kind::trackFolder;
        tracks.path = dir.file(QStringLiteral("Tracks"));
        // The model's list holds the tracks folder alone, though the index has both sources; the
        // import case takes the first entry and needs a track folder there.
        writeField(model.sources).set({tracks});
    }

    std::optional<QString> meta(const QString& key) {
        // The test reads the index on the main thread itself, which the model must not do, so the
        // read goes through test::direct.
        return test::direct([&] { return index->meta(key); });
    }

    test::ModelKit kit;
    AppModel model{kit.services};
};

// Each case starts its operation under a hold, checks that the timer ticks and that a task is
// still unfinished, then ends the hold and waits for the operation to finish.
TEST_F(MainThreadFree, EachOperationWaitsOffTheMainThreadWhileTheConnectionIsHeld) {
    using CatalogImporter::LeftOut;
    // What an operation started: its task, or how to see that it is done
    // (looked at only once the hold has ended).
    struct Started {
        std::optional<TaskHandle> task;
        // Some of these read the index, so calling one during the hold would block the main thread
        // that is being tested.
        std::function<bool()> done;
    };
    struct Case {
        const char* name;
        // Writes through the same connection, so under the hold it would itself wait.
        std::function<void()> prepare;  // before the hold
        std::function<Started(AppModel&)> start;
    };
    const auto task = [](const std::optional<TaskHandle>& handle) { return Started{handle, {}}; };
    // The runner can be absent while jobs still wait, so both conditions are needed to call the
    // work done.
    const auto runnerEnds = [](AppModel& m) { return Started{std::nullopt, [&m] { return !m.runner() && m.jobs().isEmpty(); }}; };
    const std::vector<Case> table{
        {"addFootageFolders", {}, [&](AppModel& m) { return task(m.addFootageFolders({dir.file(QStringLiteral("New"))}).queued); }},
        {"addTrackFolders", {}, [&](AppModel& m) { return task(m.addTrackFolders({dir.file(QStringLiteral("Tracks"))}, true).queued); }},
        {"addTrackFiles", {}, [&](AppModel& m) { return task(m.addTrackFiles({dir.file(QStringLiteral("Loose/one.wav"))}).queued); }},
        {"addAnyway", {},
         [&](AppModel& m) {
             return task(m.addAnyway({LeftOut{QStringLiteral("b.wav"), CatalogImporter::Why::stem, {}, 1, 1}}, QStringLiteral("t-1")));
         }},
        {"switchTracks", {}, [&](AppModel& m) { return task(m.switchTracks({QStringLiteral("a")}, false)); }},
        {"retryFailedVideos", {}, [&](AppModel& m) { return task(m.retryFailedVideos({QStringLiteral("skipped")})); }},
        {"restoreRunStart", {},
         [&](AppModel& m) {
             writeField(m.runStart).set(std::nullopt);
             return task(spawnMain(&m, [&m](TaskGuard) { return m.restoreRunStart(); }));
         }},
        {"stopWork", {},
         [&](AppModel& m) {
             // Gives back no task, so the value it writes to the index is the sign that it has
             // finished.
             m.stopWork();
             return Started{std::nullopt, [this] { return meta(QStringLiteral("scanActive")) == QStringLiteral("0"); }};
         }},
        {"noteRunStart", {},
         [&](AppModel& m) {
             // The number is stored as text, so 42 is looked for as "42".
             m.noteRunStart(42);
             return Started{std::nullopt, [this] { return meta(QStringLiteral("runStartedAt")) == QStringLiteral("42"); }};
         }},
        {"resumeTrackImports", [&] { test::direct([&] { index->setMeta(QStringLiteral("importActive"), QStringLiteral("1")); }); },
         [&](AppModel& m) {
             // The task is left in a field of the model instead of being returned.
             m.resumeTrackImport();
             return task(m.resumeImportTask);
         }},
        {"heal job", {},
         [&](AppModel& m) {
             // Only the two job cases let the runner go; the loop holds it again after each case.
             m.runnerHeld = false;
             m.enqueue(Job::heal());
             return runnerEnds(m);
         }},
        {"import job", {},
         [&](AppModel& m) {
             auto request = std::make_shared<ImportRequest>();
             request->source = m.sources().first();
             m.runnerHeld = false;
             m.enqueue(Job::importTracks(std::move(request)));
             return runnerEnds(m);
         }},
    };
    Ticker ticker;
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        if (c.prepare) c.prepare();
        Started started;
        {
            // Lives for this block only: the closing brace releases the connection and joins the
            // thread, and the waits for completion come after it.
            ConnectionHold hold(index->db());
            started = c.start(model);
            EXPECT_TRUE(ticker.keepsTicking());
            // Shows that the operation really needs the connection; one that had finished already
            // would prove nothing about waiting.
            if (started.task) { EXPECT_FALSE(started.task->isFinished()); }
        }
        if (started.task) { EXPECT_TRUE(waitUntil([&] { return started.task->isFinished(); })); }
        if (started.done) { EXPECT_TRUE(waitUntil(started.done)); }
        // Held again first, so that no further job starts while the current runner ends. The list
        // is then emptied, so the next case does not inherit jobs.
        model.runnerHeld = true;
        ASSERT_TRUE(waitUntil([&] { return !model.runner(); }));
        writeField(model.jobs).set({});
    }
}

TEST_F(MainThreadFree, AHungPathLookupLeavesTheMainLoopRunning) {
    std::mutex mutex;
    std::condition_variable changed;
    bool hung = false;
    bool released = false;
    // Stands in for a lookup on a dead share: it says that it was entered, then blocks until
    // released or for 20 s. It then returns the real path, so the add can complete. The locals it
    // refers to stay alive because the test waits for the task.
    model.resolvePath = [&](const QString& path) {
        std::unique_lock lock(mutex);
        hung = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
        return AppPaths::canonicalPath(path);
    };
    Ticker ticker;
    const AppModel::AddStarted started = model.addFootageFolders({dir.file(QStringLiteral("New"))});
    ASSERT_TRUE(started.queued);
    // Waits until the lookup has begun; otherwise the ticks could be counted before anything
    // hangs.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return hung;
    }));
    EXPECT_TRUE(ticker.keepsTicking());
    EXPECT_FALSE(started.queued->isFinished());
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    ASSERT_TRUE(waitUntil([&] { return started.queued->isFinished(); }));
    // Looked at only after the task has finished, when the added sources are known. The index then
    // has two video sources: the fixture's v-1 and the new folder.
    ASSERT_EQ(started.sources->size(), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources WHERE kind='videos'"), 2);
}

using MainThreadCheckDeathTest = MainThreadFree;

// GoogleTest runs suites whose names end in DeathTest before the others, which is what the alias
// is for.
TEST_F(MainThreadCheckDeathTest, AnIndexReadOnTheMainThreadStopsNamingTheStatement) {
#ifdef NDEBUG
    GTEST_SKIP() << "release builds check nothing";
#else
    // The fixture has threads running, so the child process starts the test program afresh instead
    // of continuing from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Comes before EXPECT_DEATH, so the child, which runs the test again up to that statement, has
    // the check on as well.
    SQLiteDB::checkMainThread(true);
    // As the model's own code does, not as the test's direct reads.
    EXPECT_DEATH(
        {
            const MainThreadUsesSetAside asTheModel;
            model.index()->sources().all();
        },
        "the index statement \"SELECT .*FROM sources");
#endif
}

}  // namespace
}  // namespace sonark
