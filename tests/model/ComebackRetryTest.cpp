/*
 * Checks when failed or left videos are scanned again, by a timed comeback or by an explicit
 * retry. A test places videos with a chosen last try, has the model schedule or retry, and reads
 * the outcome from journal lines, the comeback state and the database. Time is virtual: nothing
 * comes due until a test advances the scheduler. Journal lines pile up, so a test with several
 * rounds clears them before each one.
 */
#include "index/IndexSources.h"
#include "index/SQLiteDB.h"
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "support/LibraryFixture.h"
#include "model/FieldWrites.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::VideoSpec;
using test::waitUntil;
using Comeback = SkipGroup::Comeback;

// A model over the fixture's library, its runner held so that asked scans
// wait in the queue, in virtual time.
class ModelOverLibrary : public test::LibraryTest {
protected:
    ModelOverLibrary() {
        model = std::make_unique<AppModel>(kit.services);
        writeField(model->index).set(index);
        model->runnerHeld = true;
        addSource("s1", "videos");
    }

    // Returns copies, in the order journaled, so a result stays valid after the journal is
    // cleared.
    std::vector<QVariantMap> lines(const char* event) const {
        std::vector<QVariantMap> found;
        for (const auto& [name, fields] : kit.journaled)
            if (name == QLatin1String(event)) found.push_back(fields);
        return found;
    }
    QStringList asked() const {
        QStringList whys;
        for (const QVariantMap& fields : lines("scan.asked")) whys << fields.value("why").toString();
        return whys;
    }
    // A pending video last tried `ago` seconds back.
    void tried(const QString& id, qint64 retries, double ago) {
        // The due time follows from this: tried 590 s ago with a 600 s wait, a video is due in 10
        // s.
        addVideo(VideoSpec{.id = id, .retries = retries, .scannedAt = clock.now - ago});
    }
    // Schedules and waits until the task has armed its wait or ended.
    void schedule(bool useDelays, double minimumWait) {
        model->scheduleComeback(false, useDelays, minimumWait);
        // Either outcome ends the wait: a backoff line means the task is armed, no task means it
        // had nothing to wait for. An older backoff line would satisfy this at once, so the
        // journal must hold none on entry.
        ASSERT_TRUE(waitUntil([&] { return !lines("scan.backoff").empty() || !model->backoffTask; }));
    }

    test::ModelKit kit;
    std::unique_ptr<AppModel> model;
};

using Comebacks = ModelOverLibrary;

// How long the task waits: never less than the minimum or 0.2 s, and never
// before a held source is free again.
TEST_F(Comebacks, TheWaitFollowsTheDueTimeTheMinimumAndTheHold) {
    struct Case {
        const char* name;
        double ago;          // the failed video was tried this long ago (its wait is 600 s)
        double minimumWait;
        std::optional<double> heldFor;
        double wait;
    };
    // The longest bound wins. Due in 600 - 590 = 10 s against a minimum of 60 gives 60; 600 - 1000
    // is already past, so the floor of 0.2 applies; a hold of 300 s outlasts the 10 s and gives
    // 300.
    const Case cases[] = {
        {"due in 10 s, minimum 60", 590, 60, std::nullopt, 60},
        {"overdue", 1000, 0, std::nullopt, 0.2},
        {"held for 300 s", 590, 0, 300, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit.journaled.clear();
        db().run("DELETE FROM videos");
        tried("v", 1, c.ago);
        // An empty time lifts the hold, so no case inherits one from the case before.
        index->sources().holdSource("s1", c.heldFor ? std::optional<double>(clock.now + *c.heldFor) : std::nullopt);
        schedule(false, c.minimumWait);
        const auto armed = lines("scan.backoff");
        ASSERT_EQ(armed.size(), 1u);
        EXPECT_DOUBLE_EQ(armed[0].value("inS").toDouble(), c.wait);
        EXPECT_EQ(armed[0].value("failed").toLongLong(), 1);
        EXPECT_EQ(model->comeback(), Comeback{Comeback::At{clock.now + c.wait}});
        // Stops a tenth of a second short to show that the scan is not asked early, then covers
        // the rest.
        kit.scheduler->advance(c.wait - 0.1);
        EXPECT_TRUE(asked().isEmpty()) << "not before its time";
        kit.scheduler->advance(0.1);
        ASSERT_TRUE(waitUntil([&] { return !asked().isEmpty(); }));
        EXPECT_EQ(asked(), QStringList{"backoff"});
        EXPECT_FALSE(model->backoffTask);
        // The held runner never takes the asked scan, so the queue and its reason are emptied by
        // hand before the next case.
        writeField(model->jobs).set({});
        model->queuedScanWhy.reset();
    }
}

TEST_F(Comebacks, OnlyLeftVideosWithoutAWaitBringNothing) {
    // With no retries counted, the video is a left one rather than a failed one. Delays are off in
    // this test, so it gives nothing to wait for, however long ago it was tried.
    tried("left", 0, 5000);
    model->leftComebacks = 1;
    schedule(false, 0);
    EXPECT_EQ(model->comeback(), Comeback{Comeback::None{}});
    EXPECT_FALSE(model->backoffTask);
    EXPECT_TRUE(lines("scan.backoff").empty());
    EXPECT_EQ(model->leftComebacks, 1) << "left videos are still there";
}

TEST_F(Comebacks, LeftVideosComeBackAfterTheirWaitAndCountThePass) {
    // Tried just now and with delays on, it waits the full 600 s. The pass is counted once the
    // scan is asked.
    tried("left", 0, 0);
    schedule(true, 0);
    ASSERT_EQ(lines("scan.backoff").size(), 1u);
    EXPECT_DOUBLE_EQ(lines("scan.backoff")[0].value("inS").toDouble(), 600);
    kit.scheduler->advance(600);
    ASSERT_TRUE(waitUntil([&] { return !asked().isEmpty(); }));
    EXPECT_EQ(model->leftComebacks, 1);
}

TEST_F(Comebacks, AutoScanTurnedOffDuringTheWaitAsksNothing) {
    tried("v", 1, 590);
    schedule(false, 0);
    // Changed while the task is already waiting; the setting therefore has to be looked at again
    // when the 10 s are over.
    kit.settings->set(QStringLiteral("autoScanNewFiles"), false);
    kit.scheduler->advance(10);
    ASSERT_TRUE(waitUntil([&] { return model->comeback() == Comeback{Comeback::AutoScanOff{}}; }));
    EXPECT_TRUE(asked().isEmpty());
}

TEST_F(Comebacks, ACancelledWaitDoesNothing) {
    tried("v", 1, 590);
    schedule(false, 0);
    const Comeback armed = model->comeback();
    model->backoffTask->cancel();
    // Goes well past the 10 s at which the scan was due. The comeback state keeps the value it had
    // when armed.
    kit.scheduler->advance(20);
    FakeScheduler::drain();
    EXPECT_TRUE(asked().isEmpty());
    EXPECT_EQ(model->comeback(), armed);
}

using Retry = ModelOverLibrary;

TEST_F(Retry, TheVideosGoBackThenTheModelReloadsAndAsksForARetryScan) {
    addVideo(VideoSpec{.id = "skipped", .status = 2, .attempts = 2, .reason = "Couldn't read it"});
    // The first round names the video; the second gives an empty list after that video has already
    // gone back. Both have to end in a retry scan.
    for (const QStringList& ids : {QStringList{"skipped"}, QStringList{}}) {
        kit.journaled.clear();
        model->retryFailedVideos(ids);
        ASSERT_TRUE(waitUntil([&] { return !asked().isEmpty(); })) << ids.size();
        EXPECT_EQ(asked(), QStringList{"retry"});
        EXPECT_FALSE(model->sources().isEmpty()) << "the reload came before the scan";
        writeField(model->jobs).set({});
        model->queuedScanWhy.reset();
    }
    EXPECT_EQ(count("SELECT status FROM videos WHERE id='skipped'"), 0);
}

TEST_F(Retry, ARefusedUpdateIsOneProblemNoticeAndChangesNothing) {
    addVideo(VideoSpec{.id = "a", .status = 2, .attempts = 1, .reason = "x"});
    addVideo(VideoSpec{.id = "b", .retries = 1, .scannedAt = 5.0});
    // A TEMP trigger acts only on the connection that made it, so the refusal depends on the retry
    // writing over this same connection. It stops b only, yet a must keep status 2 as well.
    db().exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON videos WHEN OLD.id='b' BEGIN SELECT RAISE(ABORT, 'no'); END");
    const std::optional<TaskHandle> retrying = model->retryFailedVideos({"a", "b"});
    ASSERT_TRUE(retrying);
    ASSERT_TRUE(waitUntil([&] { return retrying->isFinished(); }));
    const auto failed = lines("index.writeFailed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].value("what").toString(), "retry");
    EXPECT_EQ(failed[0].value("code").toInt(), 19 /* SQLITE_CONSTRAINT */);
    ASSERT_TRUE(model->notice());
    EXPECT_TRUE(model->notice()->isProblem);
    EXPECT_TRUE(model->notice()->text.startsWith("Couldn't queue those videos"));
    EXPECT_FALSE(model->notice()->action);
    EXPECT_EQ(count("SELECT status FROM videos WHERE id='a'"), 2);
    EXPECT_EQ(count("SELECT retries FROM videos WHERE id='b'"), 1);
    // Lets any work still queued run first, so that a scan asked late would show up in the check.
    FakeScheduler::drain();
    QCoreApplication::processEvents();
    EXPECT_TRUE(asked().isEmpty());
}

}  // namespace
}  // namespace sonark
