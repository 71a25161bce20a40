/*
 * Runs a FolderWatcher over real folders and checks which sources it reports, and when. The usual
 * path is Watching: start() sets up the watcher on a fake clock, the test changes files, and
 * step() lets the settle time run out and returns the sources of the report that follows. Reports
 * carries the results from the watcher's thread to the test under a mutex. Tests call sync() after
 * their changes and wait for a sleeper on the clock before advancing it, because the alarm is set
 * from the moment that thread goes to sleep. Two tests skip themselves where the kernel's queue
 * size or the rights to mount do not allow them.
 */
#include "footage/FolderWatcher.h"

#include "FootageTestTree.h"
#include "foundation/concurrency/FakeClock.h"
#include "support/JournalRecorder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

using namespace sonark;

namespace {

using Places = FolderWalker::Places;
using Skip = FolderWalker::Skip;

// In seconds of the fake clock, so no test really waits this long.
constexpr double settle = 3.0;

// The iterator has a descriptor open on this folder while it counts, which is in the number too.
// Compare two results with each other; a single one is one too high.
std::size_t openDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

QSet<QString> set(std::initializer_list<const char*> ids) {
    QSet<QString> out;
    for (const char* id : ids) out.insert(QString::fromUtf8(id));
    return out;
}

// The reports of one watcher, from its thread.
class Reports {
public:
    FolderWatcher::OnChange callback() {
        return [this](const QSet<QString>& sources) {
            std::lock_guard guard(lock_);
            got_.push_back(sources);
            changed_.notify_all();
        };
    }
    // Waits (in real time, bounded) for the n-th report and returns it.
    QSet<QString> wait(std::size_t n) {
        std::unique_lock guard(lock_);
        if (!changed_.wait_for(guard, std::chrono::seconds(10), [&] { return got_.size() >= n; })) {
            ADD_FAILURE() << "no report " << n;
            return {};
        }
        return got_[n - 1];
    }
    std::size_t count() {
        std::lock_guard guard(lock_);
        return got_.size();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<QSet<QString>> got_;
};

// Real folders, the settle time on a fake clock. A second root, the probe,
// makes every step end in a report, so that a change that is not reported
// shows as a report without its source instead of as a wait for nothing.
struct Watching {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // Member order matters. The clock is replaced before a watcher can be made, and destruction
    // runs backwards, so the watcher goes first, while the reports its callback writes to and the
    // clock it sleeps on are still there.
    Clock::Override useClock{clock};
    test::Tree tree;
    Reports reports;
    std::unique_ptr<FolderWatcher> watcher;
    int probes = 0;

    QString probe() const { return tree.path(QStringLiteral("probe")); }

    // The probe folder has to exist before the watcher is built with it as a root. After the
    // closing sync(), what a test changes counts as a change and not as part of the starting
    // state.
    void start(std::map<QString, QString> roots, FolderWatcher::Options options = {}) {
        tree.folder(QStringLiteral("probe"));
        roots[probe()] = QStringLiteral("probe");
        watcher = std::make_unique<FolderWatcher>(std::move(roots), settle, reports.callback(), std::move(options));
        watcher->start();
        watcher->sync();
    }

    // What the changes made since the last step gave, without the probe.
    QSet<QString> step() {
        // A new name each time (p1.mov, p2.mov, ...) makes every step create a file, so the probe
        // has something to report even when the test's own change is dropped.
        tree.file(QStringLiteral("probe/p%1.mov").arg(++probes));
        watcher->sync();
        // Fake time stands still until the advance below, so the report of this step cannot come
        // before the count is taken. With 2 reports so far, the step waits for the third.
        const std::size_t before = reports.count();
        // The settle alarm is reckoned from the clock when its thread goes to
        // sleep: advancing earlier would leave it a settle time further on.
        EXPECT_TRUE(clock->waitForSleepers(1));
        clock->advance(settle);
        QSet<QString> got = reports.wait(before + 1);
        // A report without the probe would be left over from something else, so its absence fails
        // the step.
        EXPECT_TRUE(got.remove(QStringLiteral("probe")));
        return got;
    }
};

bool rename(const QString& from, const QString& to) { return QDir().rename(from, to); }

}  // namespace

TEST(FolderWatcher, ReportsACopyOnceASettleTimeAfterItsLastFile) {
    Watching w;
    const QString root = w.tree.folder(QStringLiteral("footage"));
    w.start({{root, QStringLiteral("f")}});
    for (int i = 0; i < 50; ++i) w.tree.file(QStringLiteral("footage/clip%1.mov").arg(i));
    w.watcher->sync();
    ASSERT_TRUE(w.clock->waitForSleepers(1));
    // The first 50 files, made at 0 s, set the alarm for 3.0 s. The next 50, made at 2.0 s, must
    // move it to 5.0 s. The advance of 2.9 s then reaches 4.9 s, well past the first alarm, with
    // no report allowed, and the last 0.1 s brings the only one.
    w.clock->advance(2.0);
    for (int i = 50; i < 100; ++i) w.tree.file(QStringLiteral("footage/clip%1.mov").arg(i));
    w.watcher->sync();
    ASSERT_TRUE(w.clock->waitForSleepers(1));

    w.clock->advance(settle - 0.1);
    ASSERT_TRUE(w.clock->waitForSleepers(1));  // the settle timer, not yet run out
    EXPECT_EQ(w.reports.count(), 0u);
    w.clock->advance(0.1);
    EXPECT_EQ(w.reports.wait(1), set({"f"}));
    w.watcher->sync();
    EXPECT_EQ(w.reports.count(), 1u);
}

TEST(FolderWatcher, ReportsWhatCanMatterAndDropsTheRest) {
    Watching w;
    const QString root = w.tree.folder(QStringLiteral("w"));
    for (const char* folder : {"clips", "proj/.git", "proj2/node_modules", "DerivedData", "Build/Products",
                               "x.xcarchive", "Place"})
        w.tree.folder(QStringLiteral("w/") + QString::fromUtf8(folder));
    FolderWatcher::Options options;
    // Places are keyed by absolute path, so just this one folder is app data, not others called
    // Place.
    options.places[root + QStringLiteral("/Place")] = Skip::appData;
    w.start({{root, QStringLiteral("w")}}, options);

    const struct {
        const char* made;  // a path ending in "/" is a folder
        bool reported;
    } cases[] = {
        {"clips/.sonark-skip", true},        {"clips/new.mkv", true},           {"clips/song.wav", true},
        {"clips/sub/", true},                {"clips/.hidden.mov", false},      {"proj/.git/x.mov", false},
        {"proj2/node_modules/a.mov", false}, {"DerivedData/a.mov", false},      {"Build/Products/a.mov", false},
        {"x.xcarchive/a.mov", false},        {"Place/a.mov", false},            {"clips/notes.txt", false},
    };
    // The folders were made before start(), so each case is judged by its one new entry. A dropped
    // entry still gives a report, holding the probe alone, which step() returns as an empty set.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.made);
        const QString rel = QStringLiteral("w/") + QString::fromUtf8(c.made);
        if (rel.endsWith(u'/'))
            w.tree.folder(rel);
        else
            w.tree.file(rel);
        EXPECT_EQ(w.step(), c.reported ? set({"w"}) : QSet<QString>());
    }
}

// Calls the rule directly on path strings. None of these folders has to exist, so roots such as
// "/" can be tried as well.
TEST(FolderWatcher, IgnoresByTheRulesOfTheWalk) {
    const Places places = {{QStringLiteral("/r/Place"), Skip::appData}, {QStringLiteral("/Place"), Skip::appData}};
    const struct {
        const char* path;
        const char* root;
        bool isFile;
        bool ignored;
    } cases[] = {
        {"/r", "/r", false, false},                       // the root itself
        {"/elsewhere/a.txt", "/r", true, false},          // not below the root: not for this rule to drop
        {"/r/.hidden/.sonark-skip", "/r", true, true},    // a marker counts only outside hidden folders
        {"/r/proj/.git", "/r", false, false},             // a code project appearing
        {"/r/Build/a.mov", "/r", true, false},            // Build alone is not build output
        {"/r/Build/Products", "/r", false, true},
        {"/r/A.XCARCHIVE/a.mov", "/r", true, true},
        {"/r/Place/sub/a.mov", "/r", true, true},
        {"/Place/a.mov", "/", true, true},                // places below the root "/"
        {"/r/Place/a.mov", "/r/Place", true, false},      // a place chosen as the root itself is watched
        {"/r/clip.MOV", "/r", true, false},
        {"/r/README", "/r", true, true},
        {"/r/folder.txt", "/r", false, false},            // folders have no kind
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FolderWatcher::ignores(QString::fromUtf8(c.path), QString::fromUtf8(c.root), c.isFile, places),
                  c.ignored);
    }
}

TEST(FolderWatcher, WatchesNewAndRenamedFoldersAndDropsHiddenOnes) {
    Watching w;
    const QString root = w.tree.folder(QStringLiteral("w"));
    w.tree.file(QStringLiteral("w/node_modules/a.mov"));
    w.start({{root, QStringLiteral("w")}});

    // inotify watches single folders, not trees. Here deep and a.mov may be there before new has a
    // watch, so the watcher must also look inside a folder that appears. The second file, b.mov,
    // shows that deep got a watch of its own.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/new/deep")));
    w.tree.file(QStringLiteral("w/new/deep/a.mov"));
    EXPECT_EQ(w.step(), set({"w"}));
    w.tree.file(QStringLiteral("w/new/deep/b.mov"));
    EXPECT_EQ(w.step(), set({"w"}));

    w.tree.file(QStringLiteral("w/node_modules/b.mov"));
    EXPECT_EQ(w.step(), QSet<QString>());
    // The new name is no longer one to ignore, so the folder needs a watch it did not have before.
    // c.mov proves that it was set.
    ASSERT_TRUE(rename(root + QStringLiteral("/node_modules"), root + QStringLiteral("/clips")));
    EXPECT_EQ(w.step(), set({"w"}));
    w.tree.file(QStringLiteral("w/clips/c.mov"));
    EXPECT_EQ(w.step(), set({"w"}));

    ASSERT_TRUE(rename(root + QStringLiteral("/clips"), root + QStringLiteral("/.old")));
    EXPECT_EQ(w.step(), set({"w"}));  // clips went away
    // An inotify watch follows the folder and not its name, so the one set on clips would go on
    // giving events under .old unless it is removed.
    w.tree.file(QStringLiteral("w/.old/d.mov"));
    EXPECT_EQ(w.step(), QSet<QString>());
}

TEST(FolderWatcher, AnOverflowReportsEverySourceAndWatchesWhatWasMadeMeanwhile) {
    QFile limitFile(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    ASSERT_TRUE(limitFile.open(QIODevice::ReadOnly));
    const int limit = limitFile.readAll().trimmed().toInt();
    // An unreadable number turns into 0 and skips the test, as does a limit that would need too
    // many files.
    if (limit <= 0 || limit > 200000) GTEST_SKIP() << "max_queued_events is " << limit;

    Watching w;
    const QString a = w.tree.folder(QStringLiteral("a"));
    const QString b = w.tree.folder(QStringLiteral("b"));
    w.tree.folder(QStringLiteral("a/burst"));
    w.start({{a, QStringLiteral("a")}, {b, QStringLiteral("b")}});

    // While reads are held the kernel's queue fills up with nobody emptying it, which is what
    // makes it overflow.
    w.watcher->holdReads(true);
    w.watcher->sync();
    // Each file gives three events (made, closed, removed): well past the queue.
    const QByteArray burst = QFile::encodeName(a + QStringLiteral("/burst/"));
    // With a limit of 16384 this makes 8292 files and 24876 events.
    for (int i = 0; i < limit / 2 + 100; ++i) {
        const QByteArray name = burst + QByteArray::number(i);
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ::unlink(name.constData());
    }
    w.tree.folder(QStringLiteral("a/late"));  // its event is lost with the rest
    w.watcher->holdReads(false);
    w.watcher->sync();
    ASSERT_TRUE(w.clock->waitForSleepers(1));
    w.clock->advance(settle);
    // An overflow event names no folder, so the watcher cannot tell which source lost changes.
    // Source b is therefore reported too, although nothing changed in it. Waiting directly instead
    // of through step() keeps the probe in the set.
    EXPECT_EQ(w.reports.wait(1), set({"a", "b", "probe"}));
    w.watcher->sync();
    EXPECT_EQ(w.reports.count(), 1u);

    // The event for late was lost, so this report can come only if the folders were gone through
    // again and late was given a watch.
    w.tree.file(QStringLiteral("a/late/x.mov"));
    EXPECT_EQ(w.step(), set({"a"}));
}

TEST(FolderWatcher, LinkedAndNestedRootsReportUnderTheirOwnSource) {
    Watching w;
    const QString real = w.tree.folder(QStringLiteral("real"));
    const QString link = w.tree.path(QStringLiteral("link"));
    ASSERT_EQ(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(link).constData()), 0);
    const QString outer = w.tree.folder(QStringLiteral("A"));
    const QString inner = w.tree.folder(QStringLiteral("A/B/"));
    w.start({{link, QStringLiteral("linked")}, {outer, QStringLiteral("A")}, {inner, QStringLiteral("B")}});

    // Written through the real path while the root was given as the link: the watch has to sit on
    // the folder the link leads to.
    w.tree.file(QStringLiteral("real/a.mov"));
    EXPECT_EQ(w.step(), set({"linked"}));
    // B lies inside A, yet the change belongs to the innermost root alone and A stays out of the
    // report.
    w.tree.file(QStringLiteral("A/B/x.mov"));
    EXPECT_EQ(w.step(), set({"B"}));
    w.tree.file(QStringLiteral("A/y.mov"));
    EXPECT_EQ(w.step(), set({"A"}));
}

TEST(FolderWatcher, WatchesAFolderBindMountedInsideARoot) {
    Watching w;
    const QString root = w.tree.folder(QStringLiteral("w"));
    const QString target = w.tree.folder(QStringLiteral("w/drive"));
    const QString outside = w.tree.folder(QStringLiteral("outside"));
    w.tree.file(QStringLiteral("outside/old.mov"));
    w.start({{root, QStringLiteral("w")}});

    if (::mount(QFile::encodeName(outside).constData(), QFile::encodeName(target).constData(), nullptr, MS_BIND,
                nullptr) != 0)
        GTEST_SKIP() << "cannot mount here: " << std::strerror(errno);
    // Also unmounts when an ASSERT leaves the test early. Being declared after w, it runs before
    // the watcher and the tree are destroyed. After the plain unmount further down, this second
    // call simply fails.
    struct Unmount {
        QString target;
        ~Unmount() { ::umount2(QFile::encodeName(target).constData(), MNT_DETACH); }
    } unmount{target};

    // inotify gives no event when something is mounted on a watched folder, so the watcher has to
    // learn of mounts in another way.
    EXPECT_EQ(w.step(), set({"w"}));  // the mount itself
    w.tree.file(QStringLiteral("outside/new.mov"));  // seen through the mount
    EXPECT_EQ(w.step(), set({"w"}));
    ASSERT_EQ(::umount2(QFile::encodeName(target).constData(), 0), 0);
    EXPECT_EQ(w.step(), set({"w"}));
    // The folder outside still exists, and a watch left on it would still fire. No report means
    // the watch went away with the mount.
    w.tree.file(QStringLiteral("outside/later.mov"));
    EXPECT_EQ(w.step(), QSet<QString>());
}

TEST(FolderWatcher, AtTheWatchLimitSaysSoOnceAndKeepsWatching) {
    // Declared before w, so that it already records when the watcher starts and reaches its limit.
    test::JournalRecorder journal;
    Watching w;
    const QString root = w.tree.folder(QStringLiteral("w"));
    for (const char* folder : {"a", "b", "c", "d"}) w.tree.folder(QStringLiteral("w/") + QString::fromUtf8(folder));
    FolderWatcher::Options options;
    // Enough for the two roots, w and probe, and one of the four folders below w.
    options.watchCap = 3;
    w.start({{root, QStringLiteral("w")}}, options);
    EXPECT_EQ(w.watcher->watched(), 3u);

    w.tree.file(QStringLiteral("w/x.mov"));
    EXPECT_EQ(w.step(), set({"w"}));
    // Wants one more watch than there is room for. The root's own watch still reports the new
    // folder, and the journal must not get a second line.
    w.tree.folder(QStringLiteral("w/e"));
    EXPECT_EQ(w.step(), set({"w"}));
    const auto lines = journal.named(QStringLiteral("watch.limit"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value(QStringLiteral("watched")).toLongLong(), 3);
}

TEST(FolderWatcher, StopWithAReportPendingLeavesNoCallbackAndNoDescriptor) {
    Watching w;
    const QString root = w.tree.folder(QStringLiteral("w"));
    const std::size_t descriptors = openDescriptors();
    {
        // A watcher of its own instead of start(), so that the braces end its life before the
        // descriptors are counted again.
        FolderWatcher watcher({{root, QStringLiteral("w")}}, settle, w.reports.callback());
        watcher.start();
        watcher.sync();
        w.tree.file(QStringLiteral("w/a.mov"));
        watcher.sync();
        watcher.stop();
        // Twice the settle time: an alarm that outlived stop() would go off here.
        w.clock->advance(settle * 2);
        EXPECT_EQ(w.clock->sleepers(), 0u);
    }
    EXPECT_EQ(w.reports.count(), 0u);
    EXPECT_EQ(openDescriptors(), descriptors);
}
