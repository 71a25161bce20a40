/*
 * Exercises the model's folder watching over a library in a temporary folder. Some tests write
 * real files and wait for the watcher to notice them; the others hand the changed source ids
 * straight to the model. From there a change leads to a footage listing or a queued track import,
 * and a listing may end in a request for a scan. Settle times run on a fake clock and end only
 * when a test advances the scheduler, while listings run as real background tasks that have to be
 * awaited before anything is checked.
 */
#include "footage/FolderFootage.h"
#include "footage/FolderWatcher.h"
#include "foundation/concurrency/FakeClock.h"
#include "index/IndexSources.h"
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "support/LibraryFixture.h"
#include "model/FieldWrites.h"

#include <gtest/gtest.h>

#include <QDir>

#include <condition_variable>
#include <mutex>

namespace sonark {
namespace {

using test::waitUntil;

// A footage source that counts its listings per source and can hold the
// first one until the test lets it go; it lists through the real folder
// source, or gives `fixed` when the test set rows for the source.
class WatchedFootage {
public:
    // Holds a plain reference to its owner, so the WatchedFootage must outlive the sources its
    // maker handed out. Counts are kept in the owner under the row's id, so they add up even when
    // the model makes a new source for the same row.
    struct Source final : FootageSource {
        Source(WatchedFootage& owner, SourceRow row, std::unique_ptr<FootageSource> inner)
            : owner(owner), row(std::move(row)), inner(std::move(inner)) {}
        FootageListing list(std::stop_token stop) override {
            owner.entered(row.id);
            // What counts is that the id has an entry, not that the entry has rows: an id with an
            // empty vector gives an empty listing, and only an id without an entry reads the real
            // folder.
            if (const auto fixed = owner.fixed.find(row.id); fixed != owner.fixed.end()) {
                FootageListing listing;
                listing.found = fixed->second;
                return listing;
            }
            return inner->list(stop);
        }
        OpenedVideo open(const ScanJob& job, bool allowNetwork, std::stop_token stop,
                         const FetchContext* fetch = nullptr) override {
            return inner->open(job, allowNetwork, stop, fetch);
        }
        WatchedFootage& owner;
        SourceRow row;
        std::unique_ptr<FootageSource> inner;
    };

    std::function<std::shared_ptr<FootageSource>(const SourceRow&, const std::vector<SourceRow>&, bool)> maker() {
        return [this](const SourceRow& row, const std::vector<SourceRow>& others, bool wait) {
            return std::make_shared<Source>(*this, row, FootageSource::make(row, others, wait, FootageServices{}));
        };
    }

    void entered(const QString& id) {
        std::unique_lock lock(mutex_);
        // Counts before it blocks, so a test can wait for started() to reach 1 and know that the
        // listing is under way but has no result yet. The wait gives up the mutex, which lets
        // release() and the counters be called meanwhile. A listing that enters while holding_ is
        // set blocks here, and goes straight through otherwise.
        ++listings_[id];
        ++started_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !holding_; });
    }
    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }
    qint64 listings(const QString& id) {
        std::lock_guard lock(mutex_);
        // The subscript adds a zero for an id not seen before, so a source that was not listed
        // reads as 0.
        return listings_[id];
    }
    qint64 started() {
        std::lock_guard lock(mutex_);
        return started_;
    }

    // list() reads this without the mutex, so changing it while a listing runs would be a data
    // race.
    std::map<QString, std::vector<IndexWalk::Found>> fixed;  // set before the listings start

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<QString, qint64> listings_;
    qint64 started_ = 0;
    bool holding_ = false;
};


// A model over a library in a temporary folder with a footage folder "f" and
// a tracks folder "t" on disk, its time and the watcher's settle time on one
// fake clock, and a watcher factory that keeps what it made.
class Watching : public test::LibraryTest {
protected:
    Watching() {
        kit.services.folderWatchers = [this](std::map<QString, QString> roots, double settle,
                                             std::function<void(const QSet<QString>&)> onChange) {
            // Recorded before the move below, which may leave roots empty.
            made.push_back(roots);
            return std::make_shared<FolderWatcher>(std::move(roots), settle, std::move(onChange));
        };
        model = std::make_unique<AppModel>(kit.services);
        writeField(model->index).set(index);
        model->runnerHeld = true;
        model->makeFootage = footage.maker();
        footagePath = dir.file(QStringLiteral("footage"));
        tracksPath = dir.file(QStringLiteral("tracks"));
        QDir().mkpath(footagePath);
        QDir().mkpath(tracksPath);
        addSource(QStringLiteral("f"), QStringLiteral("videos"), 1, true, footagePath);
        addSource(QStringLiteral("t"), QStringLiteral("tracks"), 1, true, tracksPath);
        publishSources();
    }

    void publishSources() {
        // The model works from its own field, not from the table, so a test that changes a source
        // by SQL has to call this before the model can see it.
        const std::vector<SourceRow> rows = index->sources().all();
        writeField(model->sources).set(QList<SourceRow>(rows.begin(), rows.end()));
    }
    // Starts watching and waits until the watcher is set up.
    void watch() {
        model->watchFolders();
        // The watcher is installed some time after watchFolders() returns. A failed ASSERT leaves
        // only this helper, which is enough to keep sync() from being called through a null
        // pointer.
        ASSERT_TRUE(waitUntil([&] { return model->watcher != nullptr; }));
        model->watcher->sync();
    }
    // Lets the settle time of the change just made run out: the change taken
    // in, and the watcher's settle timer asleep before the clock moves, or it
    // would start its sleep from the later time and never wake.
    void runOutSettle() {
        model->watcher->sync();
        ASSERT_TRUE(kit.clock->waitForSleepers(1));
        kit.scheduler->advance(AppModel::watchSettleSeconds);
    }
    // The folder changes, as the watcher would report them.
    void changed(QSet<QString> ids) { model->foldersChanged(ids); }
    // Waits until the newest batch's footage task has ended.
    void settle() {
        // No task at all counts as finished, so this must come after the change has reached the
        // model. changed() sees to that itself; with the real watcher a test first waits for an
        // effect, such as the scan request. The handle is read again on each poll, so a task that
        // has replaced an earlier one is the one looked at.
        ASSERT_TRUE(waitUntil([&] { return !model->folderTask || model->folderTask->isFinished(); }));
    }
    qint64 watcherAsks() const {
        return std::count_if(kit.journaled.begin(), kit.journaled.end(), [](const auto& line) {
            return line.first == u"scan.asked" && line.second.value(QStringLiteral("why")).toString() == u"watcher";
        });
    }
    qint64 asks() const { return test::journaledCount(kit, QStringLiteral("scan.asked")); }
    qint64 videos() { return count("SELECT COUNT(*) FROM videos"); }

    // Members are destroyed from the bottom up, so the model goes first, while the footage source,
    // the list of roots and the kit that its callbacks refer to still exist.
    test::ModelKit kit;
    Clock::Override useClock{kit.clock};
    WatchedFootage footage;
    std::vector<std::map<QString, QString>> made;
    std::unique_ptr<AppModel> model;
    QString footagePath;
    QString tracksPath;
};

// MARK: real inotify

TEST_F(Watching, AVideoCopiedIntoAFootageFolderIsListedStoredAndAsksOneScan) {
    watch();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0], (std::map<QString, QString>{{QDir::cleanPath(footagePath), QStringLiteral("f")},
                                                    {QDir::cleanPath(tracksPath), QStringLiteral("t")}}));
    // Setting up may already have started builds, so only the difference is compared.
    const qint64 buildsBefore = model->buildsStarted;

    test::writeFile(footagePath + QStringLiteral("/clip.mov"), QByteArray(2048, 'x'));
    runOutSettle();
    ASSERT_TRUE(waitUntil([&] { return watcherAsks() == 1; }));
    settle();

    // Creating and writing one file can raise several inotify events; a single listing shows that
    // they were gathered into one batch.
    EXPECT_EQ(footage.listings(QStringLiteral("f")), 1);
    EXPECT_EQ(videos(), 1);
    EXPECT_EQ(model->buildsStarted - buildsBefore, 1);  // reloaded once
    EXPECT_EQ(model->footageChanges(), (AppModel::ById<qint64>{{QStringLiteral("f"), 1}}));
    EXPECT_EQ(watcherAsks(), 1);
    EXPECT_EQ(model->jobs().size(), 1);
}

TEST_F(Watching, AChangeUnderATracksFolderQueuesOneImportOfIt) {
    watch();
    test::writeFile(tracksPath + QStringLiteral("/song.wav"));
    runOutSettle();
    ASSERT_TRUE(waitUntil([&] { return !test::queuedImports(*model).isEmpty(); }));
    settle();

    const auto imports = test::queuedImports(*model);
    ASSERT_EQ(imports.size(), 1);
    EXPECT_EQ(imports[0]->source.id, QStringLiteral("t"));
    // A tracks folder takes a different road from a footage folder: no footage listing starts, and
    // no scan is asked for under any reason.
    EXPECT_EQ(footage.started(), 0);
    EXPECT_EQ(asks(), 0);
}

TEST_F(Watching, OfTwoRestartsAskedInARowOnlyTheLaterInstalls) {
    model->watchFolders();
    // The footage folder is switched off before the second restart.
    db().run("UPDATE sources SET enabled=0 WHERE id='f'");
    publishSources();
    model->watchFolders();
    ASSERT_TRUE(waitUntil([&] { return model->watcher != nullptr; }));
    settle();

    // One entry means the factory ran only for the later restart: the earlier one was dropped
    // before it made a watcher, not replaced afterwards. Its roots would have held both folders.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0], (std::map<QString, QString>{{QDir::cleanPath(tracksPath), QStringLiteral("t")}}));
    EXPECT_EQ(model->watcher->roots(), made[0]);
}

// MARK: what a batch asks for

TEST_F(Watching, ABatchAsksForAScanOnlyWhenSomethingNewIsDue) {
    const double now = clock.now;
    struct Case {
        const char* name;
        bool autoScan;
        bool newVideo;            // the folder's listing brings a video never tried
        std::optional<double> triedAgo;  // a video elsewhere, tried without a failure this long ago
        qint64 failedRetries;     // with retries, tried 4,000 s ago (past both waits)
        qint64 asks;
    };
    // The third and fourth rows both have a video tried 4,000 s ago, yet only the failed one asks.
    // Age alone therefore does not make a video due again.
    const std::vector<Case> cases{
        {"a new video", true, true, std::nullopt, 0, 1},
        {"a new video, automatic scans off", false, true, std::nullopt, 0, 0},
        {"only a video tried without a failure", true, false, 4'000, 0, 0},
        {"a failed video whose wait has passed", true, false, std::nullopt, 1, 1},
        {"nothing waiting", true, false, std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One model serves all the rows, so what the last row left behind is cleared first; an old
        // journal line or job would otherwise be counted for this row.
        db().run("DELETE FROM videos");
        kit.journaled.clear();
        writeField(model->jobs).set({});
        kit.settings->set(QStringLiteral("autoScanNewFiles"), c.autoScan);
        footage.fixed.clear();
        if (c.newVideo)
            footage.fixed[QStringLiteral("f")] = {
                {.id = QStringLiteral("f:f:new.mov"), .relPath = QStringLiteral("new.mov"), .name = QStringLiteral("new.mov"), .size = 2048, .mtime = 10}};
        else
            footage.fixed[QStringLiteral("f")] = {};
        // These videos belong to "t", so they stay out of the count of rows for "f" at the end of
        // the loop.
        if (c.triedAgo) addVideo({.id = QStringLiteral("tried"), .source = QStringLiteral("t"), .scannedAt = now - *c.triedAgo});
        if (c.failedRetries > 0)
            addVideo({.id = QStringLiteral("failed"), .source = QStringLiteral("t"), .retries = c.failedRetries, .scannedAt = now - 4'000});

        changed({QStringLiteral("f")});
        settle();
        EXPECT_EQ(watcherAsks(), c.asks);
        EXPECT_EQ(model->jobs().size(), c.asks);
        // Storing does not depend on the setting: with automatic scans off, the new video gives 0
        // requests but still 1 row.
        EXPECT_EQ(count("SELECT COUNT(*) FROM videos WHERE source_id='f'"), c.newVideo ? 1 : 0);
    }
}

TEST_F(Watching, DuringAScanTheNewVideoGoesToTheRunningEngine) {
    footage.fixed[QStringLiteral("f")] = {
        {.id = QStringLiteral("f:f:new.mov"), .relPath = QStringLiteral("new.mov"), .name = QStringLiteral("new.mov"), .size = 2048, .mtime = 10}};
    for (const bool takes : {true, false}) {
        SCOPED_TRACE(takes ? "the engine takes it" : "the scan is ending");
        kit.journaled.clear();
        writeField(model->jobs).set({});
        // A fresh engine starts with nothing offered. The videos table is not cleared between the
        // rounds, so in the second one the video is already stored and is still offered, because
        // it has not been tried.
        auto engine = std::make_shared<test::TakingEngine>(takes);
        model->engine = engine;
        changed({QStringLiteral("f")});
        settle();
        EXPECT_EQ(engine->offered, QStringList{QStringLiteral("f:f:new.mov")});
        // Refused, the ask waits for the scan after this one.
        EXPECT_EQ(watcherAsks(), takes ? 0 : 1);
    }
    model->engine.reset();
}

// MARK: the export hold, in virtual time

TEST_F(Watching, ChangesDuringAnExportAreHandledOnce4sAfterTheLastRelease) {
    model->takeExportHold();
    changed({QStringLiteral("f")});
    changed({QStringLiteral("f")});
    settle();
    EXPECT_EQ(footage.started(), 0);
    // Held changes are a set of source ids, so two reports of the same folder leave one entry and
    // later cause one listing.
    EXPECT_EQ(model->heldChanges, QSet<QString>{QStringLiteral("f")});

    model->endExportHold();
    EXPECT_TRUE(model->exportSettling);
    // Together with the 0.2 s below this makes 4.1 s, so the two checks lie just before and just
    // after the 4 s limit and do not depend on hitting it exactly.
    kit.scheduler->advance(3.9);
    settle();
    EXPECT_EQ(footage.started(), 0);

    kit.scheduler->advance(0.2);
    settle();
    EXPECT_EQ(footage.listings(QStringLiteral("f")), 1);
    EXPECT_FALSE(model->exportSettling);
    EXPECT_TRUE(model->heldChanges.isEmpty());
}

TEST_F(Watching, ANewHoldWithinTheSettleKeepsTheChangesUntilTheNextRelease) {
    model->takeExportHold();
    changed({QStringLiteral("f")});
    model->endExportHold();
    kit.scheduler->advance(1);
    model->takeExportHold();
    kit.scheduler->advance(1);
    model->endExportHold();
    // A settle still counting from the first release would have ended at 4 s, within this step;
    // the new hold must have cancelled it.
    kit.scheduler->advance(2.5);  // 4.5 s after the first release, 2.5 s after the second
    settle();
    EXPECT_EQ(footage.started(), 0);
    EXPECT_EQ(model->heldChanges, QSet<QString>{QStringLiteral("f")});

    // 2.5 s and 1.6 s make 4.1 s since the second release.
    kit.scheduler->advance(1.6);
    settle();
    EXPECT_EQ(footage.listings(QStringLiteral("f")), 1);
}

TEST_F(Watching, AReleaseWithoutAHoldStartsNoSettle) {
    model->endExportHold();
    // The hold count stops at zero. If it went to -1, the next real hold would only bring it back
    // to 0. The change below is handled without moving the clock.
    EXPECT_EQ(model->exportHold, 0);
    EXPECT_FALSE(model->exportSettling);
    changed({QStringLiteral("f")});
    settle();
    EXPECT_EQ(footage.listings(QStringLiteral("f")), 1);
}

TEST_F(Watching, AFolderChangingWhileItIsListedIsListedOnceMore) {
    footage.hold();
    changed({QStringLiteral("f")});
    // Without this wait the next two changes could arrive before the listing began and would not
    // test a change during it.
    ASSERT_TRUE(waitUntil([&] { return footage.started() == 1; }));
    changed({QStringLiteral("f")});
    changed({QStringLiteral("f")});
    footage.release();
    settle();

    EXPECT_EQ(footage.listings(QStringLiteral("f")), 2);
    // All three reports are counted, but the two that came during the listing share one further
    // listing, which makes 2 listings for 3 changes.
    EXPECT_EQ(model->footageChanges(), (AppModel::ById<qint64>{{QStringLiteral("f"), 3}}));
    EXPECT_TRUE(model->relistFolders.isEmpty());
}

TEST(WatcherFactory, TheToolsMakesNoWatcher) {
    const AppServices services = AppServices{}.completed();
    // The completed services do hold a callable factory, but it gives null, so code that calls it
    // has to accept having no watcher.
    EXPECT_EQ(services.folderWatchers({{QStringLiteral("/tmp"), QStringLiteral("s")}}, 3.0, {}), nullptr);
}

}  // namespace
}  // namespace sonark
