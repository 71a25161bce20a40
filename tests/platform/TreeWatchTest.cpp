/*
 * Runs a TreeWatch over real temporary folders and checks what it hands to its callbacks. Reports
 * arrive on the watch's thread and gather in Seen under its lock. The tests change files, call
 * sync(), then drain Seen, so a later check does not meet earlier reports. Alarms follow a
 * FakeClock that the tests advance by hand. Real time serves only as a limit on waiting.
 */
#include "platform/TreeWatch.h"

#include "foundation/concurrency/FakeClock.h"
#include "support/JournalRecorder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

using namespace sonark;

namespace {

using Kind = TreeWatch::Change::Kind;

// The iterator's own descriptor appears in the listing too. It is counted in both the earlier and
// the later call, so it cancels out when the two results are compared.
std::size_t openDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// The file is closed when the function returns, so both the making and the closing are over before
// the caller's next sync(). A failed ASSERT leaves only this helper, and the calling test goes on.
void write(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("data");
}

// What the watch reported, from its thread.
struct Seen {
    // Guards `changes` and `alarms`, which the watch's thread writes while the test reads.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<TreeWatch::Change> changes;
    int alarms = 0;

    void add(const std::vector<TreeWatch::Change>& batch) {
        std::lock_guard guard(lock);
        changes.insert(changes.end(), batch.begin(), batch.end());
        changed.notify_all();
    }
    void alarm() {
        std::lock_guard guard(lock);
        ++alarms;
        changed.notify_all();
    }
    // The count runs over the whole test, so n is a total and not a number of new alarms. The
    // condition is tested before sleeping, so an alarm that ran before this call is not missed.
    bool waitForAlarms(int n) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return alarms >= n; });
    }
    int alarmCount() {
        std::lock_guard guard(lock);
        return alarms;
    }
    // The paths of the item changes since the last call, each once (a file
    // written is made, then closed).
    QStringList takeItems() {
        // The whole list is cleared, so changes of other kinds are lost here. A test that looks
        // for rootGone must call take() instead.
        std::lock_guard guard(lock);
        QStringList paths;
        for (const auto& c : changes)
            if (c.kind == Kind::item) paths << c.path;
        changes.clear();
        paths.removeDuplicates();
        return paths;
    }
    std::vector<TreeWatch::Change> take() {
        std::lock_guard guard(lock);
        return std::exchange(changes, {});
    }
};

struct Fixture {
    // Declared before `useClock`, which is built from it. A watch made in a test is a later local
    // than the fixture, so it is destroyed before `seen`, which its callbacks use.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    Clock::Override useClock{clock};
    test::TempDir dir;
    Seen seen;

    // With a negative `alarm`, a batch is recorded and no alarm is set.
    std::unique_ptr<TreeWatch> watch(QStringList roots, double alarm = -1) {
        TreeWatch::Options options;
        options.roots = std::move(roots);
        options.enters = [](const QString& folder, const QString&) { return !QFileInfo(folder).fileName().startsWith(u'.'); };
        // The callback needs a watch that does not exist yet, so it shares a cell that is filled
        // once the watch is built. This is why start() is left to the caller.
        auto self = std::make_shared<TreeWatch*>(nullptr);
        options.onChanges = [this, alarm, self](const std::vector<TreeWatch::Change>& batch) {
            seen.add(batch);
            if (alarm >= 0) (*self)->setAlarm(alarm);
        };
        options.onAlarm = [this] { seen.alarm(); };
        auto made = std::make_unique<TreeWatch>(std::move(options));
        *self = made.get();
        return made;
    }
};

}  // namespace

TEST(TreeWatch, AlarmRunsOnTheClockOnceAfterTheLastChangeAndStopLeavesNothing) {
    Fixture f;
    // Taken once the temporary folder exists but before the watch does, so any difference at the
    // end comes from the watch.
    const std::size_t descriptors = openDescriptors();
    std::unique_ptr<TreeWatch> watch;
    {
        TreeWatch::Options options;
        options.roots = {f.dir.path()};
        options.onChanges = [&](const std::vector<TreeWatch::Change>& batch) {
            f.seen.add(batch);
            // Sets the alarm anew for each batch, 3 s from the latest one. `watch` is already
            // assigned by then, because start() comes later.
            watch->setAlarm(3.0);
        };
        options.onAlarm = [&] { f.seen.alarm(); };
        watch = std::make_unique<TreeWatch>(std::move(options));
    }
    watch->start();
    watch->sync();
    write(f.dir.file(QStringLiteral("a.mov")));
    watch->sync();
    EXPECT_TRUE(f.seen.takeItems().contains(f.dir.file(QStringLiteral("a.mov"))));

    // A change 2 s later pushes the alarm back. The alarm is reckoned from the
    // clock when its thread goes to sleep, so each step waits for that.
    ASSERT_TRUE(f.clock->waitForSleepers(1));
    f.clock->advance(2.0);
    write(f.dir.file(QStringLiteral("b.mov")));
    watch->sync();
    ASSERT_TRUE(f.clock->waitForSleepers(1));
    // The clock now reads 4.9 s. The first alarm would have been due at 3 s, but b.mov at 2 s
    // moved it to 5 s, so the count must still be 0 until the last 0.1 s.
    f.clock->advance(2.9);
    ASSERT_TRUE(f.clock->waitForSleepers(1));
    EXPECT_EQ(f.seen.alarmCount(), 0);
    f.clock->advance(0.1);
    ASSERT_TRUE(f.seen.waitForAlarms(1));

    // Stopped with an alarm pending: it never runs, every descriptor is back.
    write(f.dir.file(QStringLiteral("c.mov")));
    watch->sync();
    watch->stop();
    // Goes well past the 3 s that c.mov had set, so an alarm that outlived stop() would show in
    // the count.
    f.clock->advance(10.0);
    EXPECT_EQ(f.seen.alarmCount(), 1);
    EXPECT_EQ(f.clock->sleepers(), 0u);
    watch.reset();
    EXPECT_EQ(openDescriptors(), descriptors);
}

TEST(TreeWatch, FollowsFoldersMadeRenamedAndMovedAway) {
    Fixture f;
    const QString root = f.dir.file(QStringLiteral("root"));
    QDir().mkpath(root);
    const QString away = f.dir.file(QStringLiteral("away"));
    QDir().mkpath(away);
    auto watch = f.watch({root});
    watch->start();
    watch->sync();
    EXPECT_EQ(watch->watched(), 1u);

    // Made at once with a file in it, before any watch of theirs could exist.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/new/deep")));
    write(root + QStringLiteral("/new/deep/a.mov"));
    watch->sync();
    // Asks for the file among the items rather than as the sole one, since the new folders may be
    // reported with it.
    EXPECT_TRUE(f.seen.takeItems().contains(root + QStringLiteral("/new/deep/a.mov")));
    // The root, `new` and `deep`: one watch for each folder.
    EXPECT_EQ(watch->watched(), 3u);
    write(root + QStringLiteral("/new/deep/b.mov"));
    watch->sync();
    EXPECT_EQ(f.seen.takeItems(), QStringList{root + QStringLiteral("/new/deep/b.mov")});

    // Renamed inside the tree: watched under the new name.
    ASSERT_TRUE(QDir().rename(root + QStringLiteral("/new"), root + QStringLiteral("/renamed")));
    watch->sync();
    // Throws away what the rename reported, so that the exact comparison below sees c.mov alone.
    f.seen.takeItems();
    write(root + QStringLiteral("/renamed/deep/c.mov"));
    watch->sync();
    EXPECT_EQ(f.seen.takeItems(), QStringList{root + QStringLiteral("/renamed/deep/c.mov")});

    // Moved away: no longer watched.
    ASSERT_TRUE(QDir().rename(root + QStringLiteral("/renamed"), away + QStringLiteral("/gone")));
    watch->sync();
    // A folder that leaves the tree is reported under the path it had inside it.
    EXPECT_EQ(f.seen.takeItems(), QStringList{root + QStringLiteral("/renamed")});
    write(away + QStringLiteral("/gone/deep/d.mov"));
    watch->sync();
    EXPECT_TRUE(f.seen.takeItems().isEmpty());
    // `away` is no root, so the moved folder and its `deep` are both dropped and the root alone
    // remains.
    EXPECT_EQ(watch->watched(), 1u);
}

TEST(TreeWatch, SaysOnceThatARootWentAway) {
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved" : "deleted");
        Fixture f;
        const QString root = f.dir.file(QStringLiteral("root"));
        write(root + QStringLiteral("/sub/a.mov"));
        auto watch = f.watch({root});
        watch->start();
        watch->sync();
        if (moved)
            ASSERT_TRUE(QDir().rename(root, f.dir.file(QStringLiteral("elsewhere"))));
        else
            ASSERT_TRUE(QDir(root).removeRecursively());
        watch->sync();
        int gone = 0;
        // Uses take(), because takeItems() would discard the rootGone entries counted here.
        for (const auto& c : f.seen.take()) {
            if (c.kind != Kind::rootGone) continue;
            ++gone;
            EXPECT_EQ(c.root, root);
        }
        EXPECT_EQ(gone, 1);
        // The watch on `sub` has to go along with the root's own.
        EXPECT_EQ(watch->watched(), 0u);
        // What happens to the folder where it went is not reported under the old place.
        if (moved) {
            write(f.dir.file(QStringLiteral("elsewhere/sub/b.mov")));
            watch->sync();
            EXPECT_TRUE(f.seen.take().empty());
        }
    }
}

TEST(TreeWatch, ARootThatCannotBeWatchedIsJournaledAndSkipped) {
    test::JournalRecorder journal;
    Fixture f;
    const QString missing = f.dir.file(QStringLiteral("unplugged/footage"));
    const QString there = f.dir.file(QStringLiteral("there"));
    QDir().mkpath(there);
    // The missing root comes first, so the test also shows that it does not keep the next one from
    // being watched.
    auto watch = f.watch({missing, there});
    watch->start();
    watch->sync();
    const auto lines = journal.named(QStringLiteral("watch.rootSkipped"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value(QStringLiteral("root")).toString(), missing);
    write(there + QStringLiteral("/a.mov"));
    watch->sync();
    const auto changes = f.seen.take();
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.front().root, there);
}
