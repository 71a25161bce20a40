/*
 * Checks what a model does between opening its library and queueing its first jobs, and how it
 * lets go of work at exit. A test prepares a start by writing rows and meta values, runs start()
 * to its end through startNow(), then reads the outcome from the jobs, the notice, the journal and
 * the meta values. Two meta keys matter above all: "heal.byteOrder" tells whether the repair has
 * been done, and "scanActive" marks a scan that was cut off.
 */
#include "foundation/OwnFolder.h"
#include "index/IndexSafety.h"
#include "index/SQLiteDB.h"
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "support/LibraryFixture.h"
#include "model/FieldWrites.h"
#include "signature/Signature.h"

#include <gtest/gtest.h>

#include <thread>

namespace sonark {
namespace {

using test::VideoSpec;
using test::waitUntil;

// The flag turns true only when start() has finished; an exception on the way leaves it false, and
// the wait in startNow() fails. As a plain function it keeps its arguments in the coroutine frame,
// whereas a capturing lambda would lose its captures with the lambda object before the task
// resumes.
QCoro::Task<void> runStart(TaskGuard guard, AppModel* model, bool* done) {
    QCoro::Task<void> starting = model->start();
    co_await guard(std::move(starting));
    *done = true;
}

// A model started over a library of the fixture: its data folder is the
// fixture's, the opening hands over the fixture's open index, and the runner is
// held so that the decisions of start-up wait in the queue.
class Startup : public test::LibraryTest {
protected:
    Startup() {
        // Set before the model is made, because the model receives the services in its
        // constructor. The counter lets a test tell whether a later start opened the library
        // again.
        kit.services.openIndex = [this](const QString&) {
            ++openings;
            return index;
        };
        model = std::make_unique<AppModel>(kit.services);
        model->dataFolder = dir.path();
        model->runnerHeld = true;
    }

    void startNow() {
        bool done = false;
        spawnMain(model.get(), [this, &done](TaskGuard guard) { return runStart(std::move(guard), model.get(), &done); });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    // Gives the reasons of the journaled scan requests in their order. The journal grows over the
    // life of the kit, so a test that starts several models clears it between them.
    QStringList asked() const {
        QStringList whys;
        for (const auto& [event, fields] : kit.journaled)
            if (event == u"scan.asked") whys << fields.value(QStringLiteral("why")).toString();
        return whys;
    }

    void pendingVideo(const QString& id) {
        VideoSpec v;
        v.id = id;
        addVideo(v);
    }
    // A read video matched before the newest track: a re-match is due.
    void rematchDue() {
        // Matched by today's engine: no engine upgrade comes in between.
        index->setMeta(QStringLiteral("engineVersion"), QString::number(matcherEngineVersion));
        addTrack("t1");
        // The track's epoch of 2 lies above the video's matched_through of 1 set below, and this
        // gap is what makes the re-match due.
        db().run("UPDATE tracks SET epoch=2");
        VideoSpec v;
        v.id = "read";
        v.status = qint64(VideoStatus::indexed);
        addVideo(v);
        db().run("UPDATE videos SET windows=4, matched_through=1 WHERE id='read'");
    }

    test::ModelKit kit;
    std::unique_ptr<AppModel> model;
    int openings = 0;
};

TEST_F(Startup, WithoutTheByteOrderMarkTheRepairComesBeforeAnyScanOrRematch) {
    addSource("s1", "videos");
    rematchDue();
    startNow();
    // The repair is queued because this library lacks the "heal.byteOrder" mark. It must stand
    // before the re-match, and the source alone brings no scan.
    ASSERT_EQ(model->jobs().size(), 2);
    EXPECT_EQ(model->jobs()[0], Job::heal());
    EXPECT_EQ(model->jobs()[1], Job::rematch(false));
    EXPECT_EQ(model->index(), index);
    EXPECT_TRUE(model->instanceLock);
}

// A library without tracks has nothing to repair: it takes the repair's mark
// at start-up and shows no job; a library with tracks still gets the repair.
// A track signed by an older signature format matches nothing until it is
// read again, and the repair is what reads it: a library that took the
// repair's mark long ago gets the repair again.
TEST_F(Startup, ATrackOfAnOlderSignatureFormatBringsTheRepairBack) {
    // On its own this mark would keep the repair away; the older signature has to outweigh it.
    index->setMeta(QStringLiteral("heal.byteOrder"), QStringLiteral("done"));
    addTrack("t1");
    // The version byte is computed from the current format, so the signature stays one version
    // behind when the format moves on. The zeros after it are only filler.
    QByteArray older = QByteArray("SNKS") + char(Signature::formatVersion - 1) + QByteArray(200, '\0');
    db().run("UPDATE tracks SET signature=? WHERE id='t1'", {older});
    startNow();
    ASSERT_FALSE(model->jobs().isEmpty());
    EXPECT_EQ(model->jobs()[0], Job::heal());
}

TEST_F(Startup, AnEmptyLibraryTakesTheRepairsMarkAndQueuesNoRepair) {
    startNow();
    EXPECT_TRUE(model->jobs().isEmpty());
    // Start-up writes the current build as the mark, while other tests here set "done"; either
    // keeps the repair from being queued.
    EXPECT_EQ(index->meta(QStringLiteral("heal.byteOrder")), Index::currentBuild());
}

TEST_F(Startup, ResumesAnInterruptedScanOnlyForExactlyOneAndPendingVideos) {
    addSource("s1", "videos");
    index->setMeta(QStringLiteral("heal.byteOrder"), QStringLiteral("done"));
    // Gives every case a re-match that is due, so a start that does not resume has one job to
    // show, and a start that resumes shows that it skipped the check.
    rematchDue();
    struct Case {
        std::optional<QString> scanActive;
        int pending;
        bool resumes;
    };
    // Resuming needs both the exact text "1" and at least one pending video; "true" does not
    // count, nor does "1" with nothing left to read.
    const std::vector<Case> cases{{QStringLiteral("1"), 1, true},
                                  {QStringLiteral("1"), 0, false},
                                  {QStringLiteral("true"), 1, false},
                                  {std::nullopt, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scanActive.value_or("absent").toStdString() + " pending " + std::to_string(c.pending));
        // Removes the pending videos of the previous case, so the number left is exactly
        // c.pending. The video "read" has another status and stays.
        db().run("DELETE FROM videos WHERE status=0");
        for (int i = 0; i < c.pending; ++i) pendingVideo(QStringLiteral("p%1").arg(i));
        index->setMeta(QStringLiteral("scanActive"), c.scanActive);
        kit.journaled.clear();
        // Each case needs a new model, because a second start() on one model does not open the
        // library again. The folder and the held runner have to be set anew, since the fixture's
        // constructor did so only for the first model.
        model = std::make_unique<AppModel>(kit.services);
        model->dataFolder = dir.path();
        model->runnerHeld = true;
        startNow();
        if (c.resumes) {
            ASSERT_TRUE(model->notice());
            EXPECT_EQ(model->notice()->text, "Picking up the last scan: 1 video left.");
            EXPECT_FALSE(model->notice()->isProblem);
            EXPECT_EQ(asked(), QStringList{"launch"});
            // No re-match check at a start that resumes.
            EXPECT_EQ(model->jobs(), QList<Job>{Job::scan()});
        } else {
            EXPECT_FALSE(model->notice());
            EXPECT_TRUE(asked().isEmpty());
            EXPECT_EQ(model->jobs(), QList<Job>{Job::rematch(false)});
        }
    }
}

TEST_F(Startup, ALibraryThatWillNotOpenIsAProblemWithItsJournalLineAndNothingQueued) {
    struct Case {
        std::function<void()> fail;
        int code;
        bool newer;
    };
    // A schema that is too new has no SQLite code and is journaled as -1, while a database failure
    // carries its own code through to the journal.
    const std::vector<Case> cases{{[] { throw IndexSafety::NewerSchema(12, 11); }, -1, true},
                                  {[] { throw SQLiteDB::Failure(266, QStringLiteral("disk I/O error")); }, 266, false}};
    for (const Case& c : cases) {
        // A kit for each case, so that its journal holds the lines of this start alone.
        test::ModelKit failing;
        failing.services.openIndex = [&](const QString&) -> std::shared_ptr<Index> {
            // Throws in both cases; the return after it only serves the declared return type.
            c.fail();
            return nullptr;
        };
        model = std::make_unique<AppModel>(failing.services);
        model->dataFolder = dir.path();
        startNow();
        EXPECT_FALSE(model->index());
        ASSERT_TRUE(model->loadError());
        EXPECT_TRUE(model->loadError()->startsWith("Sonark can't open its index: "));
        ASSERT_TRUE(model->loadProblem());
        EXPECT_EQ(std::holds_alternative<LoadProblem::Newer>(model->loadProblem()->kind), c.newer);
        EXPECT_TRUE(model->jobs().isEmpty());
        ASSERT_EQ(failing.journaled.size(), 1u);
        EXPECT_EQ(failing.journaled[0].first, "index.openFailed");
        EXPECT_EQ(failing.journaled[0].second.value("code").toInt(), c.code);
        EXPECT_EQ(failing.journaled[0].second.value("newer").toBool(), c.newer);
        EXPECT_FALSE(failing.journaled[0].second.value("backup").toBool());
    }
}

TEST_F(Startup, ASecondStartChangesOnlyTheWeakReferenceAndTheFolderQuestion) {
    index->setMeta(QStringLiteral("heal.byteOrder"), QStringLiteral("done"));
    startNow();
    ASSERT_EQ(openings, 1);
    const auto jobsBefore = model->jobs();
    // Both values are wiped by hand to give the second start something to put back. All else has
    // to stay as the first start left it, with no change told to listeners.
    AppModel::current() = nullptr;
    model->confirmBroad = nullptr;
    std::set<AppField> notified;
    QObject::connect(model.get(), &AppModel::changed, [&](AppField f) { notified.insert(f); });
    startNow();
    EXPECT_EQ(openings, 1);
    EXPECT_EQ(AppModel::current(), model.get());
    EXPECT_TRUE(model->confirmBroad);
    EXPECT_TRUE(notified.empty());
    EXPECT_EQ(model->jobs(), jobsBefore);
}

TEST_F(Startup, AWorkingFolderLeftAloneIsNamedInOneNoticeOnceARun) {
    index->setMeta(QStringLiteral("heal.byteOrder"), QStringLiteral("done"));
    startNow();
    // Cleared before the listener is attached, so this write is not part of the count.
    writeField(model->notice).set(std::nullopt);
    int notices = 0;
    // Counts each change of the notice, clearing included: Thumbnails makes 1, the clearing 2,
    // Dropbox Sound 3, the failure 4 and Exports 5.
    QObject::connect(model.get(), &AppModel::changed, [&](AppField f) { notices += f == AppField::notice; });
    // Folders of the user's by the names of our working folders, met by
    // clean-ups on threads of their own.
    const auto leaveAlone = [&](const QString& name) {
        const QString folder = test::writeFile(dir.path() + u'/' + name + QStringLiteral("/cover.jpg"), "the user's");
        // The folder holds a file of the user's, so the claim is refused. The thread is joined
        // before the test goes on; what can still be outstanding is the notice posted to the main
        // thread, and the tests wait for that separately.
        std::thread cleanup([folder = QFileInfo(folder).path()] { OwnFolder::claim(folder, nullptr); });
        cleanup.join();
        return QFileInfo(folder).path();
    };

    const QString thumbnails = leaveAlone(QStringLiteral("Thumbnails"));
    ASSERT_TRUE(waitUntil([&] { return model->notice().has_value(); }));
    EXPECT_EQ(model->notice()->text, refusedFolderNotice(thumbnails));
    EXPECT_TRUE(model->notice()->text.contains(thumbnails));
    EXPECT_EQ(notices, 1);

    // The same folder met again in this run: no second notice.
    writeField(model->notice).set(std::nullopt);
    std::thread again([&] { OwnFolder::claim(thumbnails, nullptr); });
    again.join();
    // Another folder's notice comes after anything the first could have posted.
    const QString sound = leaveAlone(QStringLiteral("Dropbox Sound"));
    ASSERT_TRUE(waitUntil([&] { return model->notice().has_value(); }));
    EXPECT_EQ(model->notice()->text, refusedFolderNotice(sound));
    EXPECT_EQ(notices, 3);

    // A failure that already names the folder (staging refused) stays as it is.
    const QString staging = dir.path() + QStringLiteral("/Send to iPhone");
    // The text already contains the refusal for this folder, so a separate notice about the same
    // folder would replace the failure and tell the user less.
    const Notice failure = Notice::problem(QStringLiteral("Couldn\u2019t send the tracks: ") + refusedFolderNotice(staging));
    writeField(model->notice).set(failure);
    leaveAlone(QStringLiteral("Send to iPhone"));
    // A last folder marks the end of the wait: once its notice is there, one for "Send to iPhone"
    // would already have been counted.
    const QString later = leaveAlone(QStringLiteral("Exports"));
    ASSERT_TRUE(waitUntil([&] { return model->notice()->text == refusedFolderNotice(later); }));
    EXPECT_EQ(notices, 5);  // the failure, then the later folder's notice only
}

TEST_F(Startup, ComebackOffersItsDelaysAsLeftComebacksGrow) {
    // Indexed by the number of comebacks already left: 0 offers 600, 1 offers 3600, and 2 offers
    // no further delay.
    const std::vector<std::optional<double>> offered{600.0, 3600.0, std::nullopt};
    // This test never calls start(), so the index is put in place by hand.
    writeField(model->index).set(index);
    for (int left = 0; left < 3; ++left) {
        model->leftComebacks = left;
        model->scheduleComeback(false, true, 0);
        EXPECT_EQ(model->lastComebackWait, offered[std::size_t(left)]) << left;
        // Expected in all three rounds, including the last, which offers no delay.
        EXPECT_TRUE(model->backoffTask);
    }
    model->scheduleComeback(false, false, 0);
    EXPECT_EQ(model->lastComebackWait, std::nullopt);
    // With the first argument true the outcome is Stopped, and the backoff task left by the
    // earlier calls is dropped.
    model->scheduleComeback(true, true, 0);
    EXPECT_EQ(model->comeback(), SkipGroup::Comeback{SkipGroup::Comeback::Stopped{}});
    EXPECT_FALSE(model->backoffTask);
    // The next call takes the same arguments as those in the loop, so this setting alone turns the
    // outcome into AutoScanOff.
    kit.settings->set(QStringLiteral("autoScanNewFiles"), false);
    model->scheduleComeback(false, true, 0);
    EXPECT_EQ(model->comeback(), SkipGroup::Comeback{SkipGroup::Comeback::AutoScanOff{}});
}

TEST_F(Startup, TheSafetyCopyLineShowsWhileACopyIsMade) {
    model->noteSafetyCopy(true);
    EXPECT_EQ(model->openingLine(), AppModel::safetyCopyLine);
    model->noteSafetyCopy(false);
    EXPECT_FALSE(model->openingLine());
}

TEST_F(Startup, WorkUnderWayAndTheAttemptsGivenBackAtExit) {
    // A scan engine whose lanes hold two videos.
    class Engine final : public ScanEnginePort {
    public:
        void pause(bool) override {}
        void stop() override { ++stops; }
        bool add(const std::vector<ScanJob>&) override { return false; }
        QStringList inFlightIDs() const override { return {"a", "b"}; }
        qint64 total() const override { return 120; }
        // More than the total of 120, which would leave -30 videos; the work under way must report
        // 0 instead.
        qint64 done() const override { return 150; }
        int stops = 0;
    };
    addSource("s1", "videos");
    VideoSpec a;
    a.id = "a";
    a.attempts = 2;
    addVideo(a);
    VideoSpec b;
    b.id = "b";
    b.attempts = 0;
    addVideo(b);
    writeField(model->index).set(index);
    EXPECT_FALSE(model->workUnderWay());
    // Even an empty handle counts as a runner. Without an engine the kind of work is known but the
    // number left is not, hence the empty second value.
    writeField(model->runner).set(TaskHandle());
    EXPECT_EQ(model->workUnderWay(), (WorkUnderWay{WorkUnderWay::Kind::scan, std::nullopt}));
    auto engine = std::make_shared<Engine>();
    model->engine = engine;
    EXPECT_EQ(model->workUnderWay(), (WorkUnderWay{WorkUnderWay::Kind::scan, 0}));
    // One attempt is given back for each video in the engine's lanes, but never below zero: "a"
    // goes from 2 to 1 and "b" stays at 0.
    model->giveBackAttempts();
    EXPECT_EQ(count("SELECT attempts FROM videos WHERE id='a'"), 1);
    EXPECT_EQ(count("SELECT attempts FROM videos WHERE id='b'"), 0);

    // A signal stops as Stop does but keeps the resume.
    index->setMeta(QStringLiteral("scanActive"), QStringLiteral("1"));
    writeField(model->rematchCancel).set(std::make_shared<Flag>());
    // Stops the engine, sets the re-match's cancel flag and holds the runner, yet leaves
    // "scanActive" at "1", the one value on which the next start resumes.
    model->stopKeepingResume();
    EXPECT_EQ(engine->stops, 1);
    EXPECT_TRUE(model->rematchCancel()->isSet());
    EXPECT_TRUE(model->runnerHeld);
    EXPECT_EQ(index->meta(QStringLiteral("scanActive")), QStringLiteral("1"));
    // An ordinary stop ends the scan for good: the mark becomes "0", so the next start does not
    // pick it up.
    model->stopWork();
    // Written off the main thread, on the model's write lane.
    EXPECT_TRUE(test::waitUntil([&] { return index->meta(QStringLiteral("scanActive")) == QStringLiteral("0"); }));
    // Of the two stopping calls above, only one is counted here.
    EXPECT_EQ(model->stops(), 1);
}

}  // namespace
}  // namespace sonark
