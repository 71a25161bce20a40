/*
 * Drives the application model's background search for near copies on virtual time and checks what
 * the loader then publishes. The index is real, but the two steps of a run, storing facts and
 * comparing videos, are replaced by scripted functions that count their calls, so a test decides
 * what a run finds and how long it lasts. The watcher sleeps in the fake scheduler, and a test
 * moves the clock and waits until the watcher sleeps again before it looks at any result. The
 * loader tests skip the watcher: they write groups straight into the database, load them and read
 * the published state. The last test needs neither model nor database and checks which writes to
 * the copies state send a signal.
 */
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "support/LibraryFixture.h"
#include "model/FieldWrites.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace sonark {
namespace {

using test::waitUntil;
using Kind = NearCopies::Kind;
using GroupState = IndexCopies::CopyGroupState;

// A scan's engine that does nothing: only its presence matters here.
class IdleCopiesEngine final : public ScanEnginePort {
public:
    void pause(bool) override {}
    void stop() override {}
    bool add(const std::vector<ScanJob>&) override { return true; }
    QStringList inFlightIDs() const override { return {}; }
    qint64 total() const override { return 0; }
    qint64 done() const override { return 0; }
};

// A model over a library of read videos with one find each, in the
// application's mode, whose run steps are scripted: the facts step stores
// `stored`, the pass answers `suggested` (or, when `holdPass`, waits for its
// stop first).
class CopiesWatch : public test::LibraryTest {
protected:
    // The model is built after the source and the track are stored, and both run steps are
    // replaced before any test can start a watcher, so no run here reaches the real ones. The
    // index is published directly, and the starting count of 10 is what the first run records in
    // lastIndexed.
    CopiesWatch() {
        addSource("s1", "videos", 1, true, dir.path());
        addTrack("t1");
        kit.services.openIndex = [this](const QString&) { return index; };
        model = std::make_unique<AppModel>(kit.services);
        model->runnerHeld = true;
        model->copiesMode = AppPaths::Mode::app;
        model->copiesFacts = [this](Index&, std::stop_token) {
            ++factsRuns;
            return stored.load();
        };
        // The held pass polls its stop token every 2 ms and sleeps in between, so it must run off
        // the main thread: the tests keep turning the main loop while it waits.
        model->copiesPass = [this](Index&, std::stop_token stop) {
            ++passes;
            while (holdPass && !stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // The pass can outlive the model and so the test: once it says it
            // stopped it touches nothing of the fixture any more.
            NearCopies::Suggested answer = suggested;
            // This is the last write to the fixture. TheModelEndingStopsThePass waits for it
            // before the fixture goes, so the answer has to be copied out before this line. A pass
            // that was not stopped stores false here.
            passStopped = stop.stop_requested();
            return answer;
        };
        writeField(model->index).set(index);
        indexed(10);
    }

    // Stores a scanned video with one find of t1, which makes it a member the loader knows. Videos
    // given the same recording text count as one recording, which the folded test relies on.
    void video(const QString& id, const QString& recording = QString()) {
        addVideo({.id = id, .status = 1, .scannedAt = 1, .recording = recording});
        addMatch(id, "t1");
    }
    // The members map a video ID to its verdict text and are inserted in ID order, after the
    // group's own row. createdAt is the age the tests rank kept groups by: a larger number is a
    // newer group.
    void group(const QString& id, const QString& keeper, GroupState state, double createdAt,
               const std::map<QString, QString>& members) {
        db().run("INSERT INTO copy_groups(id, keeper_id, state, why, created_at) VALUES(?,?,?,'',?)",
                 {id, keeper, IndexCopies::copyGroupStateText(state), createdAt});
        for (const auto& [member, verdict] : members)
            db().run("INSERT INTO copy_members(group_id, video_id, verdict) VALUES(?,?,?)", {id, member, verdict});
    }
    // Replaces the whole totals, so the other counts go back to their defaults. The watcher
    // compares this count with the one its last run recorded.
    void indexed(qint64 count) {
        IndexTotals totals;
        totals.indexed = count;
        writeField(model->counts).set(totals);
    }

    // Turns the main loop until the coroutine has set the flag, so a test may read the published
    // state right after the call.
    void load() {
        bool done = false;
        spawnMain(model.get(), [this, &done](TaskGuard guard) { return loadOf(std::move(guard), model.get(), &done); });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
    void find() {
        bool done = false;
        spawnMain(model.get(), [this, &done](TaskGuard guard) { return findOf(std::move(guard), model.get(), &done); });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
    // A static coroutine that takes what it needs as parameters, because parameters are copied
    // into the coroutine's frame. The lambda given to spawnMain is no coroutine itself; were it
    // one, its captures would live in the lambda object and could be gone when the coroutine
    // resumes.
    static QCoro::Task<void> loadOf(TaskGuard guard, AppModel* model, bool* done) {
        QCoro::Task<void> loading = model->loadCopies();
        co_await guard(std::move(loading));
        *done = true;
    }
    static QCoro::Task<void> findOf(TaskGuard guard, AppModel* model, bool* done) {
        QCoro::Task<void> finding = model->findCopies();
        co_await guard(std::move(finding));
        *done = true;
    }

    // Starts the watcher and waits for it to sleep out its first wait.
    void startWatcher() {
        // Time may move only once the watcher sleeps in the scheduler. An advance before that
        // would pass with nobody waiting, and the 20 seconds would be counted from a later start.
        model->watchCopies();
        ASSERT_TRUE(model->copiesWatcher);
        ASSERT_TRUE(waitUntil([&] { return kit.scheduler->pending() == 1; }));
    }
    // Moves virtual time on, then lets a run that started end.
    void advance(double seconds) {
        // Both conditions are needed afterwards: the run has ended, and the watcher has gone back
        // to sleep, so that the next advance finds it waiting.
        kit.scheduler->advance(seconds);
        ASSERT_TRUE(waitUntil([&] { return !model->copies.running() && kit.scheduler->pending() == 1; }));
    }

    QStringList groupIDs() const {
        QStringList ids;
        for (const auto& g : model->copies.groups()) ids << g.id;
        return ids;
    }

    test::ModelKit kit;
    // Declared after the kit, so it is destroyed before the kit whose services and scheduler it
    // uses.
    std::unique_ptr<AppModel> model;
    // The step functions touch these while the test's thread reads or sets them, hence the
    // atomics.
    std::atomic<qint64> stored{0};
    std::atomic<int> factsRuns{0};
    std::atomic<int> passes{0};
    std::atomic<bool> holdPass{false};
    std::atomic<bool> passStopped{false};
    // Not atomic, unlike the values above: set it only while no pass is running.
    NearCopies::Suggested suggested;
};

// The clock stands at 19.9 s with no pass, then at 20.1 s with one. The next 45 s cover three
// check intervals with the count still at 10, so nothing starts; with the count at 11, one more
// interval of 15 s is enough for the second pass.
TEST_F(CopiesWatch, FirstRunComesAfterTwentySecondsThenOnlyWhenTheIndexedCountChanges) {
    startWatcher();
    advance(19.9);
    EXPECT_EQ(passes, 0);
    advance(0.2);
    EXPECT_EQ(factsRuns, 1);
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(model->copies.lastIndexed, 10);
    // Same count: the checks every 15 s start nothing.
    advance(45);
    EXPECT_EQ(passes, 1);
    indexed(11);
    advance(15);
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(model->copies.lastIndexed, 11);
}

// Three things hold a run back: a job, a scan's engine and a missing index. A run held back is not
// lost, since the first check after the library is idle starts it.
TEST_F(CopiesWatch, BusyLibraryStartsNoRunUntilItIsIdle) {
    struct Case {
        const char* name;
        std::function<void(AppModel&)> busy;
        std::function<void(AppModel&)> idle;
    };
    // For the job, a default handle will do: what counts is that the optional holds one, not that
    // a task runs behind it.
    const Case cases[] = {
        {"job", [](AppModel& m) { writeField(m.runner).set(TaskHandle()); }, [](AppModel& m) { writeField(m.runner).set(std::nullopt); }},
        {"scan", [](AppModel& m) { m.engine = std::make_shared<IdleCopiesEngine>(); }, [](AppModel& m) { m.engine.reset(); }},
        {"no index", [](AppModel& m) { writeField(m.index).set(nullptr); }, [this](AppModel& m) { writeField(m.index).set(index); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case's watcher ends before the next model's starts.
        if (model->copiesWatcher) model->copiesWatcher->cancel();
        // Without this wait the old watcher's sleep could satisfy startWatcher's check for one
        // pending wait, and the time would move before the new watcher sleeps.
        ASSERT_TRUE(waitUntil([&] { return kit.scheduler->pending() == 0; }));
        // Each case gets a new model, so the 20 s first wait and the last recorded count start
        // afresh.
        model = std::make_unique<AppModel>(kit.services);
        model->runnerHeld = true;
        model->copiesMode = AppPaths::Mode::app;
        model->copiesFacts = [](Index&, std::stop_token) { return qint64(0); };
        model->copiesPass = [this](Index&, std::stop_token) {
            ++passes;
            return NearCopies::Suggested{};
        };
        // No indexed count is set on this model, and the run is still expected: a model that has
        // not run yet has -1 as its last count.
        writeField(model->index).set(index);
        passes = 0;
        c.busy(*model);
        startWatcher();
        // 50 s covers the first wait and two checks after it (20 + 15 + 15), so the run was held
        // back more than once before the library turns idle.
        advance(50);
        EXPECT_EQ(passes, 0);
        c.idle(*model);
        advance(15);
        EXPECT_EQ(passes, 1);
    }
}

TEST_F(CopiesWatch, OnlyTheApplicationStartsOneWatcher) {
    for (AppPaths::Mode mode : {AppPaths::Mode::tests, AppPaths::Mode::tool}) {
        model->copiesMode = mode;
        model->watchCopies();
        EXPECT_FALSE(model->copiesWatcher) << AppPaths::toText(mode).toStdString();
    }
    model->copiesMode = AppPaths::Mode::app;
    // The start-up hook goes through the model's own port.
    model->services().nearCopies->watchCopies();
    ASSERT_TRUE(model->copiesWatcher);
    // The second call must leave the handle as it was. A single pending wait then shows that no
    // other watcher sleeps beside the first.
    const TaskHandle first = *model->copiesWatcher;
    model->watchCopies();
    EXPECT_EQ(*model->copiesWatcher, first);
    EXPECT_TRUE(waitUntil([&] { return kit.scheduler->pending() == 1; }));
}

// The two lines are independent. The facts line needs at least one stored video; the suggested
// line needs either a comparison made or a group still waiting, so a run with 0 compared and 2
// groups writes it, while a run with neither stays silent.
TEST_F(CopiesWatch, JournalLinesFollowWhatTheRunDid) {
    struct Case {
        const char* name;
        qint64 stored;
        NearCopies::Suggested suggested;
        QString factsLine;      // empty: no line
        QString suggestedLine;  // empty: no line
    };
    const Case cases[] = {
        {"nothing stored, nothing compared, no open group", 0, {}, "", ""},
        {"facts stored", 3, {}, "videos=3 s=0", ""},
        {"compared, no copies", 0, {.pairs = 12, .compared = 12}, "", "pairs=12 compared=12 copies=0 groups=0 clips=0 s=0"},
        {"nothing compared while groups wait", 0, {.groups = 2, .clips = 5}, "",
         "pairs=0 compared=0 copies=0 groups=2 clips=5 s=0"},
        {"copies found", 4, {.pairs = 3, .compared = 3, .copies = 1, .groups = 1, .clips = 2}, "videos=4 s=0",
         "pairs=3 compared=3 copies=1 groups=1 clips=2 s=0"},
    };
    // An event that was not journaled gives a null string, which Qt compares as equal to the empty
    // text in the table. The key list fixes the order of the parts, and a field outside it is left
    // out of the comparison.
    const auto line = [&](const QString& event) {
        if (test::journaledCount(kit, event) == 0) return QString();
        const QVariantMap& fields = test::lastJournaled(kit, event);
        QStringList parts;
        for (const char* key : {"videos", "pairs", "compared", "copies", "groups", "clips", "s"})
            if (fields.contains(key)) parts << QString(key) + "=" + fields.value(key).toString();
        return parts.join(' ');
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit.journaled.clear();
        stored = c.stored;
        suggested = c.suggested;
        find();
        EXPECT_EQ(line("copies.facts"), c.factsLine);
        EXPECT_EQ(line("copies.suggested"), c.suggestedLine);
        EXPECT_FALSE(model->copies.running());
    }
}

// The test raises the running flag itself and lowers it again, so the second find is turned away
// by the missing index alone. Neither attempt records a count: lastIndexed stays -1, so the
// watcher would still see the count as new.
TEST_F(CopiesWatch, ARunIsOneAtATimeAndNeedsAnIndex) {
    writeField(model->copies.running).set(true);
    find();
    writeField(model->copies.running).set(false);
    writeField(model->index).set(nullptr);
    find();
    EXPECT_EQ(factsRuns, 0);
    EXPECT_EQ(model->copies.lastIndexed, -1);
}

TEST_F(CopiesWatch, AJobStartingStopsThePass) {
    holdPass = true;
    bool done = false;
    // Spawned directly and not through find(), which would wait for the end of a pass that is held
    // until something stops it.
    spawnMain(model.get(), [this, &done](TaskGuard guard) { return findOf(std::move(guard), model.get(), &done); });
    ASSERT_TRUE(waitUntil([&] { return passes == 1; }));
    EXPECT_TRUE(model->copies.running());
    // Publishing a job is the whole trigger: the model asks the pass to stop, the run ends, and
    // the running flag is lowered.
    writeField(model->runner).set(TaskHandle());
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(passStopped);
    EXPECT_FALSE(model->copies.running());
}

TEST_F(CopiesWatch, TheModelEndingStopsThePass) {
    holdPass = true;
    bool done = false;
    spawnMain(model.get(), [this, &done](TaskGuard guard) { return findOf(std::move(guard), model.get(), &done); });
    ASSERT_TRUE(waitUntil([&] { return passes == 1; }));
    model.reset();
    // The done flag is of no use once the model is gone, so the pass itself reports its end. The
    // wait also keeps the fixture alive until the pass has finished with it.
    EXPECT_TRUE(waitUntil([&] { return passStopped.load(); }));
}

TEST_F(CopiesWatch, LoadPublishesGroupsWithTwoKnownMembersOpenBeforeLater) {
    for (const char* id : {"a", "b", "c", "d", "e"}) video(id);
    group("g-later", "a", GroupState::later, 1, {{"a", "original"}, {"b", "copy"}});
    group("g-open", "c", GroupState::open, 2, {{"c", "original"}, {"d", "whatsapp"}, {"e", "copy"}});
    // Three members, one known: "x" and "y" have no row.
    db().run("INSERT INTO videos(id, source_id, rel_path, name, size, mtime, created, status, hidden) "
             "VALUES('x','s1','x','x',1,1,0,0,0),('y','s1','y','y',1,1,0,0,0)");
    // The newest of the three groups, yet it is not published: of its members only "a" is known,
    // and one video alone has nothing to be compared with.
    group("g-thin", "a", GroupState::open, 3, {{"a", "original"}, {"x", "copy"}, {"y", "copy"}});
    load();
    EXPECT_EQ(groupIDs(), QStringList({"g-open", "g-later"}));
    // The five known videos a to e; "x" and "y" are not among them.
    EXPECT_EQ(model->copies.videos().size(), 5u);
    // Only open groups count: 3 members → 2 copies, 1 group.
    EXPECT_EQ(model->copies.pendingCounts(), (std::pair<qint64, qint64>{2, 1}));
    EXPECT_EQ(model->services().nearCopies->pendingCounts(), model->copies.pendingCounts());
    EXPECT_EQ(model->copies.openGroups().size(), 1u);
}

// B is newer, so its whatsapp verdict leads and A's screen and copy follow. The original adds no
// kind, and the three kinds are filed under the recording the videos share.
TEST_F(CopiesWatch, FoldedListsTheNewerKeptGroupsKindsFirst) {
    video("k", "r-1");
    for (const char* id : {"a1", "a2", "b1"}) video(id, "r-1");
    group("A", "k", GroupState::kept, 1, {{"k", "original"}, {"a1", "screen"}, {"a2", "copy"}});
    group("B", "k", GroupState::kept, 2, {{"k", "original"}, {"b1", "whatsapp"}});
    load();
    EXPECT_EQ(model->copies.folded().at("r-1"), QList<Kind>({Kind::whatsApp, Kind::screen, Kind::copy}));
    ASSERT_EQ(model->copies.kept().size(), 2u);
    EXPECT_EQ(model->copies.kept().front().id, "B");
    // The line is looked up by the clip's recording alone; no other field of the clip is set.
    Clip clip;
    clip.recording = "r-1";
    EXPECT_TRUE(model->copies.foldedLine(clip).has_value());
    clip.recording = "r-2";
    EXPECT_FALSE(model->copies.foldedLine(clip).has_value());
}

// Each load must repair the current group: g1 leaves the list, so g2 takes its place, and once g2
// has gone too nothing is current. Asking for the sheet with no group left does not open it.
TEST_F(CopiesWatch, CurrentMovesOffAGroupThatWent) {
    for (const char* id : {"a", "b", "c", "d"}) video(id);
    group("g1", "a", GroupState::open, 1, {{"a", "original"}, {"b", "copy"}});
    group("g2", "c", GroupState::open, 2, {{"c", "original"}, {"d", "copy"}});
    load();
    model->copies.show("g1");
    EXPECT_TRUE(model->copies.showing());
    // Kept elsewhere: the sheet moves on to the first group left.
    db().run("UPDATE copy_groups SET state='kept' WHERE id='g1'");
    load();
    EXPECT_EQ(model->copies.current(), std::optional<QString>("g2"));
    db().run("UPDATE copy_groups SET state='notCopies' WHERE id='g2'");
    load();
    EXPECT_EQ(model->copies.current(), std::nullopt);
    model->copies.show();
    EXPECT_FALSE(model->copies.showing());
}

// Each write stores the value the field already holds. Three of the five therefore stay silent,
// while videos and undo still notify, so a listener may not take their signal as proof of a
// change.
TEST(CopiesStateFields, VideosAndUndoNotifyOnEveryWriteTheOthersOnlyOnChange) {
    test::application();
    CopiesState state;
    std::vector<CopiesField> seen;
    QObject::connect(&state, &CopiesState::changed, [&](CopiesField field) { seen.push_back(field); });
    writeField(state.running).set(false);
    writeField(state.current).set(std::nullopt);
    writeField(state.groups).set({});
    writeField(state.videos).set({});
    writeField(state.undo).set(std::nullopt);
    EXPECT_EQ(seen, (std::vector<CopiesField>{CopiesField::videos, CopiesField::undo}));
}

}  // namespace
}  // namespace sonark
