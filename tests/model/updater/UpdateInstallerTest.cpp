/*
 * Drives the update installer through its phases and checks what each one leaves behind: phase,
 * sheet, files on disk, journal lines and usage events. In the scripted tests a download or a
 * check stays open until the test answers it, so a cancel or a clock step can be placed exactly
 * between two phases. Time is virtual: delays and polls run when the test advances the scheduler,
 * while awaited futures need the event loop, hence settle() and waitUntil(). State is often
 * written straight into an installer to begin a case midway. The later tests cover the quit, the
 * next start and its clean-up, and finally a signed package fetched through the real transfer and
 * check.
 */
#include "model/updater/UpdateInstaller.h"

#include "model/AnalyticsKit.h"
#include "model/FieldWrites.h"
#include "model/ModelTestKit.h"
#include "model/updater/Updates.h"
#include "support/FakeHttpsServer.h"
#include "support/JournalRecorder.h"
#include "support/TempDir.h"
#include "support/TestHttp.h"
#include "updater/PackageFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>

#include <sys/stat.h>
#include <unistd.h>

namespace sonark {
namespace {

using install::Phase;
using Failure = UpdateVerifier::Failure;
using Problem = UpdateLocation::Problem;

// Path and URL come from one constant, so the route the fake server answers is the one the release
// and the policy's package list name.
const std::string installerPackagePath = "/linux/Sonark-linux-x86_64.tar.xz";
const QString installerPackageURL = QString::fromStdString(test::TestHttp::url(installerPackagePath));

// One download or verification the installer asked for, answered by the test.
template <class T, class Ask>
struct Scripted {
    // Shared because a QPromise can be moved but not copied. The future handed to the installer
    // stays tied to it, and destroying the promise unanswered would cancel that future.
    std::shared_ptr<QPromise<T>> promise;
    Ask ask;
    // Adds the result before finishing, since a finished future takes no more results. Good for
    // one call per request. The installer's continuation does not have to have run when this
    // returns, so callers follow it with settle() or waitUntil().
    void answer(T value) {
        promise->addResult(std::move(value));
        promise->finish();
    }
};
// What the installer passed to the check, kept so a test can compare the package path and the
// release with what was downloaded.
struct VerifyAsk {
    QString package;
    Latest release;
};

// The installer over temporary folders: a version checker that knows of
// build 60 (running 50), a scripted download and verification, a fake helper
// launcher and quit.
class UpdateInstallerTest : public ::testing::Test {
protected:
    // Leaves the checker without a known release: a test that needs one calls knowRelease() or
    // fires the hook with it. The release's build 60 counts as newer because the running build is
    // 50, and its size of 5000 is what later appears as the download's total and limit.
    UpdateInstallerTest() {
        test::application();
        Updates::Setup u;
        u.current = 50;
        u.currentVersion = QStringLiteral("2.3");
        u.system = {2, 36, 0};
        u.settings = settings;
        u.scheduler = scheduler;
        u.clock = clock;
        // A check of the feed fails at once, so no release can reach the installer except the one
        // a test hands over.
        u.fetch = [](const QUrl&) -> QFuture<FeedAnswer> { throw std::runtime_error("offline"); };
        updates = std::make_unique<Updates>(u);
        release.version = QStringLiteral("2.4");
        release.build = 60;
        release.url = installerPackageURL;
        release.size = 5000;
        release.sha256 = QString(64, u'a');
        release.signature = QStringLiteral("untrusted comment: x\nRWQ\n");
        QDir().mkpath(bundle());
    }

    QString work() const { return dir.file(QStringLiteral("work")); }
    QString bundle() const { return dir.file(QStringLiteral("opt/Sonark")); }
    // Spelled out here and not asked of the installer, so the tests also hold the file name and
    // its place directly under the work folder.
    QString pendingPath() const { return work() + QStringLiteral("/pending.json"); }

    // Returned by value, so a test can alter its copy before passing it to make(). The pointers
    // and the callbacks refer to the fixture, which outlives the installers because those are
    // locals of the test bodies.
    UpdateInstaller::Setup setup() {
        UpdateInstaller::Setup s;
        s.updates = updates.get();
        s.policy.folder = work();
        s.policy.packageURLs = {QUrl(installerPackageURL)};
        s.policy.relaunchArguments = {QStringLiteral("-dataDir"), QStringLiteral("/data")};
        s.bundle = bundle();
        s.settings = settings;
        s.scheduler = scheduler;
        s.analytics = analytics.get();
        s.downloadPage = QUrl(QStringLiteral("https://sonark.example:8443/linux"));
        // Reads the field at the time of asking, not at set-up. A test may therefore change the
        // place before an installer's next step.
        s.location = [this] { return problem; };
        // Records the request and returns a future that is started but unfinished. The installer
        // stays in its downloading phase until the test calls answer() on the entry, however far
        // the virtual clock moves.
        s.download = [this](UpdateInstaller::DownloadAsk ask) {
            auto promise = std::make_shared<QPromise<UpdateDownload::Outcome>>();
            promise->start();
            downloads.push_back({promise, std::move(ask)});
            return promise->future();
        };
        s.verify = [this](QString package, Latest r) {
            auto promise = std::make_shared<QPromise<UpdateVerifier::Result>>();
            promise->start();
            verifications.push_back({promise, {std::move(package), std::move(r)}});
            return promise->future();
        };
        s.checkpoint = [this] { ++checkpoints; };
        // The quarter second has an exact binary form, so the time written to the record can later
        // be compared for equality after its trip through JSON.
        s.wallNow = [] { return 1.8e9 + 0.25; };
        return s;
    }

    // Replaces the two steps that would reach outside the test, ending the process and starting
    // the helper, with counters and a list. They are set after construction, so nothing may quit
    // or launch before this returns. helperStarts is read at each launch, which lets a test choose
    // the answer late.
    std::unique_ptr<UpdateInstaller> make(UpdateInstaller::Setup s) {
        auto installer = std::make_unique<UpdateInstaller>(std::move(s));
        installer->quit = [this] { ++quits; };
        installer->launchHelper = [this](const UpdateHelper::Job& job) {
            jobs.push_back(job);
            return helperStarts;
        };
        return installer;
    }
    std::unique_ptr<UpdateInstaller> make() { return make(setup()); }

    // installLatest() and present() work from what the checker knows, so this comes before them
    // unless the test writes the installer's target itself or wants nothing to be available.
    void knowRelease() { updates->remember(release); }
    void setAutoInstall(bool on) { settings->set(UpdateInstaller::autoInstallKey, on); }

    // Answers the last download with a package file it "wrote".
    QString finishDownload() {
        // Needs a download already asked for: back() on an empty list is undefined. The file
        // really is written at the destination the installer chose, because tests check that it is
        // deleted later. Its 7 bytes do not match the release's 5000, which matters to no one here
        // as the check is scripted too.
        const QString path = downloads.back().ask.destination;
        QDir().mkpath(QFileInfo(path).absolutePath());
        test::writeBytes(path, "package");
        downloads.back().answer({{}, false, path});
        settle();
        return path;
    }
    // Answers the last verification with a staged copy.
    QString finishVerification() {
        // The folder is created for real so that a cancelled check has something to remove. As
        // with finishDownload(), a request must be waiting.
        const QString staged = work() + QStringLiteral("/Checked/Sonark");
        QDir().mkpath(staged);
        verifications.back().answer({std::nullopt, staged});
        settle();
        return staged;
    }
    // Runs the posted events and the answers of awaited futures a few rounds.
    static void settle() {
        // One pass is not enough, since resuming one awaited future can post the next step. The
        // fixed number of rounds also suits tests that expect no change, where there is no
        // condition to wait for.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            FakeScheduler::drain();
        }
    }
    // Names in queue order. Nothing here empties the queue, so the list covers the whole test and
    // not just its last step.
    std::vector<QString> usageNames() const {
        std::vector<QString> names;
        for (const auto& e : analytics->queue()) names.push_back(e.name);
        return names;
    }

    // Declared first and so destroyed last: the folders outlast the members that may still hold
    // paths in them. Order matters below as well, as the scheduler is built from the clock and the
    // analytics from its kit.
    test::TempDir dir;
    std::shared_ptr<::sonark::FakeClock> clock = std::make_shared<::sonark::FakeClock>(1000.0, 1.8e9);
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    std::shared_ptr<MemorySettingsStore> settings = std::make_shared<MemorySettingsStore>();
    test::AnalyticsKit usageKit;
    std::unique_ptr<Analytics> analytics = usageKit.make();
    std::unique_ptr<Updates> updates;
    Latest release;
    // Empty means the program sits in a place that can be updated.
    std::optional<Problem> problem;
    // One entry for each request, in order. The size therefore doubles as proof that no second
    // transfer was started.
    std::vector<Scripted<UpdateDownload::Outcome, UpdateInstaller::DownloadAsk>> downloads;
    std::vector<Scripted<UpdateVerifier::Result, VerifyAsk>> verifications;
    std::vector<UpdateHelper::Job> jobs;
    bool helperStarts = true;
    int quits = 0;
    int checkpoints = 0;
    // Gathers lines for the whole test. Tests that loop over cases and count lines in each one
    // open a recorder of their own inside the loop.
    test::JournalRecorder journal;
};

template <class T>
bool phaseIsCase(const Phase& phase) {
    // Looks at the alternative alone and ignores its fields: Failed with status and Failed with
    // sha both match Failed. Comparing whole phases with == tells those two apart.
    return std::holds_alternative<T>(phase);
}

// Covers the fetch nobody asked for. Idle and Failed let it begin. Offer, Ready and Refused block
// it even with auto-install on and a good place, so news of a release can't disturb an offer on
// show or a copy already checked.
TEST_F(UpdateInstallerTest, NewerFoundFetchesOnlyWithAutoInstallAGoodPlaceAndNothingUnderWay) {
    const struct {
        const char* what;
        bool autoInstall;
        std::optional<Problem> place;
        Phase from;
        bool fetches;
    } cases[] = {
        {"idle", true, std::nullopt, install::Idle{}, true},
        {"failed before", true, std::nullopt, install::Failed{Failure::sha}, true},
        {"auto-install off", false, std::nullopt, install::Idle{}, false},
        {"a location problem", true, Problem::notWritable, install::Idle{}, false},
        {"offered", true, std::nullopt, install::Offer{}, false},
        {"ready", true, std::nullopt, install::Ready{}, false},
        {"refused", true, std::nullopt, install::Refused{Problem::readOnly}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the previous case's unanswered request so the count below starts from zero. The
        // installer that was waiting on it went out of scope with its iteration.
        downloads.clear();
        setAutoInstall(c.autoInstall);
        problem = c.place;
        auto installer = make();
        // Written after construction and without the transitions that normally lead there, so no
        // request or journal line comes from reaching the starting phase.
        FieldWrites::set(installer->phase, c.from);
        // The checker's hook is the installer's.
        ASSERT_TRUE(updates->onNewer);
        // Called by hand in place of a feed check. Advancing by zero then runs what is due now
        // without moving the clock.
        updates->onNewer(release);
        scheduler->advance(0);
        EXPECT_EQ(downloads.size(), c.fetches ? 1u : 0u);
        if (c.fetches) {
            // The total is known before the first byte, from the release's size. The sheet stays
            // closed because this download runs in the background.
            EXPECT_EQ(installer->phase(), Phase(install::Downloading{0, 5000}));
            EXPECT_EQ(installer->target(), release);
            EXPECT_FALSE(installer->sheetShown());
        } else {
            EXPECT_EQ(installer->phase(), c.from);
        }
    }
}

// Opening the sheet also settles what it shows: an old failure or refusal gives way to a fresh
// offer, a checked copy stays Ready, and a problem with the place overrides even Ready.
TEST_F(UpdateInstallerTest, PresentOpensTheSheetOnlyForAnAvailableRelease) {
    {
        // Has to run before knowRelease(), because the checker is shared by every installer made
        // in this test.
        SCOPED_TRACE("nothing newer known");
        auto installer = make();
        installer->present();
        EXPECT_FALSE(installer->sheetShown());
        EXPECT_EQ(installer->phase(), Phase(install::Idle{}));
    }
    knowRelease();
    const struct {
        const char* what;
        std::optional<Problem> place;
        Phase from;
        Phase to;
    } cases[] = {
        {"idle", std::nullopt, install::Idle{}, install::Offer{}},
        {"failed", std::nullopt, install::Failed{Failure::status}, install::Offer{}},
        {"refused before", std::nullopt, install::Refused{Problem::readOnly}, install::Offer{}},
        {"ready stays", std::nullopt, install::Ready{}, install::Ready{}},
        {"a problem", Problem::notApplications, install::Ready{}, install::Refused{Problem::notApplications}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        problem = c.place;
        auto installer = make();
        FieldWrites::set(installer->phase, c.from);
        installer->present();
        EXPECT_TRUE(installer->sheetShown());
        EXPECT_EQ(installer->phase(), c.to);
    }
    // The recorder spans all the cases, so a single line shows that just the last one, with its
    // problem of place, reports a refusal. Starting from Refused wrote nothing, and neither did
    // turning it into an offer.
    const auto refused = journal.named(QStringLiteral("update.install"));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].value(QStringLiteral("result")).toString(), QStringLiteral("refused"));
    EXPECT_EQ(refused[0].value(QStringLiteral("fail")).toString(), QStringLiteral("notApplications"));
    ASSERT_EQ(usageNames(), std::vector<QString>{QStringLiteral("update.install")});
    const auto props = analytics->queue().back().props;
    // The usage event carries the reason as a token with the same word as the journal line.
    EXPECT_EQ(props.value(QStringLiteral("fail")), usage::Value::token(QStringLiteral("notApplications")));
}

// Closing the sheet is also the cancel button. Ready survives because the checked copy can still
// go in at quit, and Installing because the quit is already under way. Waiting for a job falls
// back to Idle, which calls the installation off.
TEST_F(UpdateInstallerTest, DismissClosesTheSheetAndLeavesReadyAndInstallingAsTheyAre) {
    const struct {
        Phase from;
        Phase to;
    } cases[] = {
        {install::Idle{}, install::Idle{}},
        {install::Offer{}, install::Idle{}},
        {install::Failed{Failure::sha}, install::Idle{}},
        {install::Refused{Problem::readOnly}, install::Idle{}},
        {install::Ready{}, install::Ready{}},
        {install::Installing{}, install::Installing{}},
        {install::WaitingForWork{}, install::Idle{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(install::phaseName(c.from).toStdString());
        auto installer = make();
        FieldWrites::set(installer->phase, c.from);
        // Forced open so that each case, Idle included, shows the sheet being closed and not
        // merely found closed.
        FieldWrites::set(installer->sheetShown, true);
        installer->dismiss();
        EXPECT_FALSE(installer->sheetShown());
        EXPECT_EQ(installer->phase(), c.to);
    }
}

// Cancel while downloading: the transfer is told to stop, a progress report
// that comes after changes nothing, and the end of the transfer is silent.
TEST_F(UpdateInstallerTest, CancelWhileDownloadingStopsTheTransferSilently) {
    knowRelease();
    auto installer = make();
    installer->present();
    installer->installLatest(false, {});
    scheduler->advance(0);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(installer->phase(), Phase(install::Downloading{0, 5000}));
    // Stands for a report from the running transfer. settle() lets it arrive, so the same two
    // calls after the cancel show that a late report was ignored and not simply still on its way.
    installer->showProgress(1000, 5000);
    settle();
    EXPECT_EQ(installer->phase(), Phase(install::Downloading{1000, 5000}));

    // The phase returns to Idle at once, without waiting for the transfer. That one learns of the
    // cancel through the stop token in its request and answers later.
    installer->dismiss();
    EXPECT_TRUE(downloads[0].ask.stop.stop_requested());
    EXPECT_EQ(installer->phase(), Phase(install::Idle{}));
    installer->showProgress(2000, 5000);
    settle();
    EXPECT_EQ(installer->phase(), Phase(install::Idle{}));
    // No failure, and the flag for a cancelled transfer set. Such an outcome is neither a success
    // nor an error, so it writes no download line and asks for no check.
    downloads[0].answer({std::nullopt, true, {}});
    settle();
    EXPECT_EQ(installer->phase(), Phase(install::Idle{}));
    EXPECT_TRUE(journal.named(QStringLiteral("update.download")).empty());
    EXPECT_TRUE(verifications.empty());
}

// Cancel while verifying: a copy staged meanwhile is removed, and nothing is
// journaled.
TEST_F(UpdateInstallerTest, CancelWhileVerifyingRemovesTheStagedCopy) {
    // installLatest() runs without present() first: the flow does not depend on the sheet being
    // open.
    knowRelease();
    auto installer = make();
    installer->installLatest(false, {});
    scheduler->advance(0);
    const QString package = finishDownload();
    // The check is asked for from the continuation of the download, so its arrival is waited for
    // and not assumed.
    ASSERT_TRUE(test::waitUntil([&] { return !verifications.empty(); }));
    EXPECT_EQ(installer->phase(), Phase(install::Verifying{}));
    installer->dismiss();
    EXPECT_EQ(installer->phase(), Phase(install::Idle{}));
    // Answered as a success after the cancel. The installer must still pick up this result,
    // because the staged folder exists by now and would otherwise be left on disk.
    const QString staged = finishVerification();
    // Waits on the disk and not on the phase, which has been Idle since the cancel and says
    // nothing about the removal.
    ASSERT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(staged); }));
    EXPECT_FALSE(QFileInfo::exists(package));
    EXPECT_EQ(installer->phase(), Phase(install::Idle{}));
    EXPECT_FALSE(installer->staged());
    EXPECT_TRUE(journal.named(QStringLiteral("update.verify")).empty());
}

// Update and Restart: downloading, verifying, ready, then quitting 0.4 s
// later; the package is gone once checked.
TEST_F(UpdateInstallerTest, UpdateAndRestartRunsThroughThePhasesAndQuits) {
    knowRelease();
    auto installer = make();
    installer->present();
    installer->installLatest(false, {});
    scheduler->advance(0);
    ASSERT_EQ(downloads.size(), 1u);
    // A reference into the vector, valid while no further download is added. This test asks for
    // one.
    const UpdateInstaller::DownloadAsk& ask = downloads[0].ask;
    EXPECT_EQ(ask.url, installerPackageURL);
    // The file name is built from the build number. The byte limit below is the release's own
    // size, and the allowed addresses are those of the policy.
    EXPECT_EQ(ask.destination, work() + QStringLiteral("/Download/Sonark-linux-60.tar.xz"));
    EXPECT_EQ(ask.limit, 5000);
    EXPECT_EQ(ask.allowed, QList<QUrl>{QUrl(installerPackageURL)});

    // Passes between the request and its answer, and so becomes the 3 in the journal's "sec".
    scheduler->advance(3);
    const QString package = finishDownload();
    ASSERT_TRUE(test::waitUntil([&] { return !verifications.empty(); }));
    EXPECT_EQ(installer->phase(), Phase(install::Verifying{}));
    EXPECT_EQ(verifications[0].ask.package, package);
    EXPECT_EQ(verifications[0].ask.release, release);
    const QString staged = finishVerification();
    // Ready is not waited for, because with no job running the installer passes straight through
    // it to Installing.
    ASSERT_TRUE(test::waitUntil([&] { return phaseIsCase<install::Installing>(installer->phase()); }));
    EXPECT_EQ(installer->staged(), staged);
    EXPECT_FALSE(QFileInfo::exists(package));
    EXPECT_TRUE(installer->quittingToUpdate());
    EXPECT_FALSE(installer->sheetShown());

    // The quit is due 0.4 s after Installing begins: not at 0, not at 0.3, but at 0.3 + 0.1. The
    // sheet is closed in the meantime and the program still runs.
    EXPECT_EQ(quits, 0);
    scheduler->advance(0.3);
    EXPECT_EQ(quits, 0);
    scheduler->advance(0.1);
    EXPECT_EQ(quits, 1);

    const auto downloaded = journal.named(QStringLiteral("update.download"));
    ASSERT_EQ(downloaded.size(), 1u);
    EXPECT_EQ(downloaded[0].value(QStringLiteral("result")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(downloaded[0].value(QStringLiteral("build")).toLongLong(), 60);
    // Whole megabytes, so a package this small counts as 0.
    EXPECT_EQ(downloaded[0].value(QStringLiteral("mb")).toLongLong(), 0);
    EXPECT_EQ(downloaded[0].value(QStringLiteral("sec")).toLongLong(), 3);
    const auto verified = journal.named(QStringLiteral("update.verify"));
    ASSERT_EQ(verified.size(), 1u);
    EXPECT_EQ(verified[0].value(QStringLiteral("result")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(verified[0].value(QStringLiteral("from")).toLongLong(), 50);
    const auto quitting = journal.named(QStringLiteral("update.install"));
    ASSERT_EQ(quitting.size(), 1u);
    EXPECT_EQ(quitting[0].value(QStringLiteral("result")).toString(), QStringLiteral("quitting"));
    EXPECT_EQ(quitting[0].value(QStringLiteral("to")).toLongLong(), 60);
    // The good check is the one step here that reaches the usage queue. The download and the quit
    // are told to the journal alone.
    EXPECT_EQ(usageNames(), std::vector<QString>{QStringLiteral("update.verify")});
}

// Either step can end the attempt, and both end in Failed with their own reason. Failed is no dead
// end: the same installer starts over with a new download when asked again.
TEST_F(UpdateInstallerTest, FailuresOfTheDownloadAndTheCheckLeaveFailed) {
    knowRelease();
    auto installer = make();
    installer->installLatest(false, {});
    scheduler->advance(0);
    // A failure with the cancelled flag off, unlike the silent outcome of a cancel. It gets a
    // journal line, and with no package there is nothing to check.
    downloads[0].answer({Failure::status, false, {}});
    ASSERT_TRUE(test::waitUntil([&] { return phaseIsCase<install::Failed>(installer->phase()); }));
    EXPECT_EQ(installer->phase(), Phase(install::Failed{Failure::status}));
    EXPECT_TRUE(verifications.empty());

    // Again from failed: this time the check fails.
    installer->installLatest(false, {});
    scheduler->advance(0);
    ASSERT_EQ(downloads.size(), 2u);
    finishDownload();
    ASSERT_TRUE(test::waitUntil([&] { return !verifications.empty(); }));
    verifications[0].answer({Failure::signature, {}});
    ASSERT_TRUE(test::waitUntil([&] { return phaseIsCase<install::Failed>(installer->phase()); }));
    EXPECT_EQ(installer->phase(), Phase(install::Failed{Failure::signature}));
    EXPECT_FALSE(installer->staged());
    EXPECT_EQ(quits, 0);

    // Both attempts are in the list. The first carries the failure, while the second download
    // succeeded and its trouble shows up under "update.verify".
    const auto downloaded = journal.named(QStringLiteral("update.download"));
    ASSERT_EQ(downloaded.size(), 2u);
    EXPECT_EQ(downloaded[0].value(QStringLiteral("fail")).toString(), QStringLiteral("status"));
    EXPECT_EQ(downloaded[0].value(QStringLiteral("build")).toLongLong(), 60);
    const auto verified = journal.named(QStringLiteral("update.verify"));
    ASSERT_EQ(verified.size(), 1u);
    EXPECT_EQ(verified[0].value(QStringLiteral("result")).toString(), QStringLiteral("fail"));
    EXPECT_EQ(verified[0].value(QStringLiteral("fail")).toString(), QStringLiteral("signature"));
    EXPECT_EQ(verified[0].value(QStringLiteral("from")).toLongLong(), 50);
}

// Update When Done while a job runs: it waits, polling once a second, and
// quits about a second after the job ends; Cancel during the wait installs
// nothing, not even at quit.
TEST_F(UpdateInstallerTest, UpdateWhenDoneWaitsForTheRunningJob) {
    // Captured by reference and read at each poll, so it is declared before the installers and
    // outlives them.
    bool busy = true;
    auto working = [&busy] { return busy; };
    knowRelease();
    auto installer = make();
    installer->installLatest(true, working);
    scheduler->advance(0);
    finishDownload();
    ASSERT_TRUE(test::waitUntil([&] { return !verifications.empty(); }));
    finishVerification();
    ASSERT_TRUE(test::waitUntil([&] { return phaseIsCase<install::WaitingForWork>(installer->phase()); }));
    // Ten polls find the job still running and change nothing. The job then ends at 10 s, the poll
    // at 11 s sees it and the quit follows at 11.4 s.
    scheduler->advance(10);
    EXPECT_EQ(installer->phase(), Phase(install::WaitingForWork{}));
    busy = false;
    scheduler->advance(1);
    EXPECT_EQ(installer->phase(), Phase(install::Installing{}));
    EXPECT_EQ(quits, 0);
    scheduler->advance(0.4);
    EXPECT_EQ(quits, 1);

    // Ready for the available build: no second download, straight to the wait.
    busy = true;
    // A second installer over the same checker, placed where a finished download and check would
    // have left it. The target has to be the release the checker knows for the copy to be used
    // again.
    auto again = make();
    FieldWrites::set(again->phase, Phase(install::Ready{}));
    FieldWrites::set(again->target, std::optional<Latest>(release));
    FieldWrites::set(again->staged, std::optional<QString>(work() + QStringLiteral("/Checked/Sonark")));
    again->installLatest(true, working);
    scheduler->advance(0);
    // Still the one request from the first half of the test.
    EXPECT_EQ(downloads.size(), 1u);
    EXPECT_EQ(again->phase(), Phase(install::WaitingForWork{}));
    again->dismiss();
    EXPECT_EQ(again->phase(), Phase(install::Idle{}));
    // Five seconds with the job over is long enough for a forgotten poll to notice and quit. The
    // count stays at the first installer's 1.
    busy = false;
    scheduler->advance(5);
    EXPECT_EQ(quits, 1);
    // The staged path was there before the cancel, so this shows that quitting afterwards neither
    // starts the helper nor leaves a record.
    again->willTerminate();
    EXPECT_TRUE(jobs.empty());
    EXPECT_FALSE(QFileInfo::exists(pendingPath()));
}

TEST_F(UpdateInstallerTest, UpdateAndRestartWhenReadyForTheSameBuildQuitsWithoutDownloading) {
    knowRelease();
    auto installer = make();
    FieldWrites::set(installer->phase, Phase(install::Ready{}));
    FieldWrites::set(installer->target, std::optional<Latest>(release));
    FieldWrites::set(installer->staged, std::optional<QString>(work() + QStringLiteral("/Checked/Sonark")));
    installer->installLatest(false, {});
    // Half a second covers the 0.4 s before the quit in one step. No settle() is needed, as no
    // future is awaited on this path.
    scheduler->advance(0.5);
    EXPECT_TRUE(downloads.empty());
    EXPECT_EQ(installer->phase(), Phase(install::Installing{}));
    EXPECT_EQ(quits, 1);
}

// The quit's step with a staged copy: what it writes and starts, by case.
TEST_F(UpdateInstallerTest, WillTerminateWritesTheRecordAndStartsTheHelper) {
    // The path is only written into the installer. No folder is made there, since the fake
    // launcher merely notes the job.
    const QString staged = work() + QStringLiteral("/Checked/Sonark");
    enum class How { autoQuit, quittingToUpdate, helperFails, recordUnwritable, autoOff, downloading, verifying, badPlace };
    const struct {
        const char* what;
        How how;
        std::optional<QString> result;  // the "update.install" line's result; none: nothing happens
        // "quit" when an ordinary quit brings the update along, "now" when the user asked to
        // restart for it.
        QString when;
    } cases[] = {
        {"ready, auto-install, ordinary quit", How::autoQuit, QStringLiteral("started"), QStringLiteral("quit")},
        {"quitting to update", How::quittingToUpdate, QStringLiteral("started"), QStringLiteral("now")},
        {"the helper does not start", How::helperFails, QStringLiteral("fail"), QStringLiteral("quit")},
        {"the record cannot be written", How::recordUnwritable, QStringLiteral("fail"), {}},
        {"auto-install off", How::autoOff, std::nullopt, {}},
        {"still downloading", How::downloading, std::nullopt, {}},
        {"still verifying", How::verifying, std::nullopt, {}},
        {"a location problem", How::badPlace, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Records and logs of one case would change the next, so each begins with an empty work
        // folder.
        QDir(work()).removeRecursively();
        QDir().mkpath(work());
        // Planted to show that an attempt clears the old log. reportLaunch() reads its reason from
        // this file, and a leftover failure would be blamed on the new attempt.
        test::writeBytes(work() + QStringLiteral("/helper.log"), "old log\n");
        jobs.clear();
        checkpoints = 0;
        test::JournalRecorder lines;
        // Off for the restart case as well, to show that an update the user asked for goes in
        // without the setting. An ordinary quit needs it on.
        setAutoInstall(c.how != How::autoOff && c.how != How::quittingToUpdate);
        problem = c.how == How::badPlace ? std::optional<Problem>(Problem::readOnly) : std::nullopt;
        helperStarts = c.how != How::helperFails;
        if (c.how == How::recordUnwritable) {
            // A folder in the record's place: nothing can be renamed onto it.
            QDir().mkpath(pendingPath());
            // With something inside, the folder can't be removed as an empty one to make room
            // either.
            test::writeBytes(pendingPath() + QStringLiteral("/keep"), "x");
        }
        auto installer = make();
        Phase phase = install::Ready{};
        if (c.how == How::quittingToUpdate) phase = install::Installing{};
        if (c.how == How::downloading) phase = install::Downloading{10, 5000};
        if (c.how == How::verifying) phase = install::Verifying{};
        FieldWrites::set(installer->phase, phase);
        FieldWrites::set(installer->target, std::optional<Latest>(release));
        FieldWrites::set(installer->staged, std::optional<QString>(staged));
        FieldWrites::set(installer->quittingToUpdate, c.how == How::quittingToUpdate);

        // Expected to finish its work before it returns, as the program is about to end: the
        // checks below run without settle() or a clock step.
        installer->willTerminate();

        const auto installs = lines.named(QStringLiteral("update.install"));
        // Nothing at all may happen in these cases: no line, no helper, no record and no
        // checkpoint.
        if (!c.result) {
            EXPECT_TRUE(installs.empty());
            EXPECT_TRUE(jobs.empty());
            EXPECT_FALSE(QFileInfo::exists(pendingPath()));
            EXPECT_EQ(checkpoints, 0);
            continue;
        }
        ASSERT_EQ(installs.size(), 1u);
        EXPECT_EQ(installs[0].value(QStringLiteral("result")).toString(), *c.result);
        EXPECT_EQ(installs[0].value(QStringLiteral("to")).toLongLong(), 60);
        // Holds for the failing cases too, so the checkpoint does not depend on the record being
        // written or the helper starting.
        EXPECT_EQ(checkpoints, 1);
        // The last attempt's log goes before a new attempt.
        EXPECT_FALSE(QFileInfo::exists(work() + QStringLiteral("/helper.log")));
        if (c.how == How::recordUnwritable) {
            EXPECT_EQ(installs[0].value(QStringLiteral("fail")).toString(), QStringLiteral("record"));
            EXPECT_TRUE(jobs.empty());
            // The record's name belongs to a folder here, which this listing of files leaves out.
            // An empty list therefore means that the failed write left no partial or hidden file
            // behind.
            EXPECT_EQ(QDir(work()).entryList(QDir::Files | QDir::Hidden), QStringList{});
            continue;
        }
        EXPECT_EQ(installs[0].value(QStringLiteral("when")).toString(), c.when);
        EXPECT_EQ(installs[0].value(QStringLiteral("from")).toLongLong(), 50);
        ASSERT_EQ(jobs.size(), 1u);
        const UpdateHelper::Job& job = jobs[0];
        // The job names the process that is about to quit. Its target is the installed program's
        // folder and its source the checked copy.
        EXPECT_EQ(job.pid, ::getpid());
        EXPECT_EQ(job.staged, staged);
        EXPECT_EQ(job.target, bundle());
        EXPECT_EQ(job.policy.kept, work() + QStringLiteral("/Previous"));
        EXPECT_EQ(job.policy.pending, pendingPath());
        EXPECT_EQ(job.policy.helperLog, work() + QStringLiteral("/helper.log"));
        // The program is opened again only after Update and Restart. After an ordinary quit the
        // update goes in and the program stays closed.
        EXPECT_EQ(job.relaunch, c.how == How::quittingToUpdate);
        EXPECT_EQ(job.arguments, (QStringList{QStringLiteral("-dataDir"), QStringLiteral("/data")}));
        if (c.how == How::helperFails) {
            EXPECT_EQ(installs[0].value(QStringLiteral("fail")).toString(), QStringLiteral("helper"));
            // The record is taken back when the helper fails to start. Left in place, it would
            // make the next start report an update that was never attempted.
            EXPECT_FALSE(QFileInfo::exists(pendingPath()));
            continue;
        }
        EXPECT_FALSE(installs[0].contains(QStringLiteral("fail")));
        QFile file(pendingPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto record = install::Pending::decode(file.readAll());
        ASSERT_TRUE(record);
        // From 50 to 60, the new version, whether to reopen, and the wall time given in setup().
        // The equality covers all five.
        EXPECT_EQ(*record, (install::Pending{50, 60, QStringLiteral("2.4"), c.how == How::quittingToUpdate, 1.8e9 + 0.25}));
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(pendingPath()).constData(), &status), 0);
        // The mask leaves the permission bits: the owner may read and write, others have no
        // access.
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        // Nothing but the record is left beside it.
        EXPECT_EQ(QDir(work()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("pending.json")});
    }
}

// The next start: what the record and the helper's log say, and the clean-up
// that happens whatever they say.
TEST_F(UpdateInstallerTest, ReportLaunchTellsWhetherTheUpdateTook) {
    const QString keptApp = work() + QStringLiteral("/Previous/Sonark");
    // Built from the fixture's set-up: the running version, then the download page without its
    // scheme.
    const QString kept = QStringLiteral("The update couldn't be put in place, so you still have Sonark 2.3. You can "
                                        "download the new one by hand from sonark.example:8443/linux.");
    // The running build, 50, decides. A record that leads to 50 means the update took; one that
    // leads to 60 means the old program is still here, and the log then supplies the reason, or
    // "unknown" if it has none. The version in the good notice comes from the record, which is why
    // it says 2.4 although the fixture runs as 2.3.
    const struct {
        const char* what;
        QByteArray record;  // empty: none
        QByteArray log;     // empty: none
        std::optional<QString> notice;
        bool problemNotice;
        QString result;  // of "update.relaunch"; empty: none
        QString why;
        bool recordStays;
    } cases[] = {
        {"the update took", install::Pending{40, 50, QStringLiteral("2.4"), true, 1.8e9}.encode(), {},
         QStringLiteral("Sonark is updated to 2.4. Your library is as you left it."), false, QStringLiteral("ok"), {},
         false},
        {"the new one never opened", install::Pending{50, 60, QStringLiteral("2.4"), true, 1.8e9}.encode(),
         "2026-01-01T00:00:00Z install result=ok\n2026-01-01T00:01:00Z relaunch fail=noLaunch\n"
         "2026-01-01T00:01:01Z relaunch result=restored\n",
         kept, true, QStringLiteral("kept"), QStringLiteral("noLaunch"), false},
        {"no log", install::Pending{50, 60, QStringLiteral("2.4"), false, 1.8e9}.encode(), {}, kept, true,
         QStringLiteral("kept"), QStringLiteral("unknown"), false},
        {"a log without a failure", install::Pending{50, 60, QStringLiteral("2.4"), false, 1.8e9}.encode(),
         "2026-01-01T00:00:00Z install result=ok\n", kept, true, QStringLiteral("kept"), QStringLiteral("unknown"),
         false},
        {"an unreadable record", "{\"from\": 50, \"to\": \"60\"}", {}, std::nullopt, false, {}, {}, true},
        {"no record", {}, {}, std::nullopt, false, {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(work()).removeRecursively();
        // Each case starts with the full set of leftovers: the program that was replaced, a
        // package, a checked copy and a half-unpacked folder.
        QDir().mkpath(keptApp + QStringLiteral("/bin"));
        QDir().mkpath(work() + QStringLiteral("/Download"));
        test::writeBytes(work() + QStringLiteral("/Download/Sonark-linux-60.tar.xz"), "old package");
        QDir().mkpath(work() + QStringLiteral("/Checked/Sonark/bin"));
        QDir().mkpath(work() + QStringLiteral("/Checked/unpack-0A1B2C3D"));
        if (!c.record.isEmpty()) test::writeBytes(pendingPath(), c.record);
        if (!c.log.isEmpty()) test::writeBytes(work() + QStringLiteral("/helper.log"), c.log);
        test::JournalRecorder lines;
        auto installer = make();
        // Runs the event loop until the coroutine is done, so everything below sees its final
        // state.
        QCoro::waitFor(installer->reportLaunch());

        if (c.notice) {
            ASSERT_TRUE(installer->launchNotice());
            EXPECT_EQ(installer->launchNotice()->text, *c.notice);
            EXPECT_EQ(installer->launchNotice()->isProblem, c.problemNotice);
            EXPECT_FALSE(installer->launchNotice()->action);
        } else {
            EXPECT_FALSE(installer->launchNotice());
        }
        const auto relaunch = lines.named(QStringLiteral("update.relaunch"));
        if (c.result.isEmpty()) {
            EXPECT_TRUE(relaunch.empty());
        } else {
            ASSERT_EQ(relaunch.size(), 1u);
            EXPECT_EQ(relaunch[0].value(QStringLiteral("result")).toString(), c.result);
            // The build the record aimed at: 50 in the case that took, 60 in those that did not.
            EXPECT_EQ(relaunch[0].value(QStringLiteral("to")).toLongLong(), c.result == u"ok" ? 50 : 60);
            if (!c.why.isEmpty()) {
                EXPECT_EQ(relaunch[0].value(QStringLiteral("fail")).toString(), c.why);
            }
        }
        // A record that was understood is used up, so its notice appears at one start only. One
        // that can't be read stays where it is and is not reported.
        EXPECT_EQ(QFileInfo::exists(pendingPath()), c.recordStays);
        // The old program goes only once the new one has opened.
        EXPECT_EQ(QFileInfo::exists(keptApp), c.result != u"ok");
        // An empty list would also come from a folder that is gone. What is held here is that no
        // leftover remains, whichever case ran.
        EXPECT_EQ(QDir(work() + QStringLiteral("/Download")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                  QStringList{});
        EXPECT_EQ(QDir(work() + QStringLiteral("/Checked")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                  QStringList{});
    }
}

// A link in the place of "Checked" or "Download" is removed as a link: what
// it points at stays whole.
TEST_F(UpdateInstallerTest, CleaningNeverFollowsALink) {
    // Filled with the names the clean-up removes, so following either link would visibly destroy
    // something.
    const QString mine = dir.file(QStringLiteral("mine"));
    QDir().mkpath(mine + QStringLiteral("/Sonark"));
    test::writeBytes(mine + QStringLiteral("/Sonark-linux-60.tar.xz"), "the user's");
    QDir().mkpath(work());
    ASSERT_TRUE(QFile::link(mine, work() + QStringLiteral("/Checked")));
    ASSERT_TRUE(QFile::link(mine, work() + QStringLiteral("/Download")));
    UpdatePolicy policy;
    policy.folder = work();
    // Called directly, with no installer and no record. The outcome is "none", yet the cleaning
    // takes place all the same.
    EXPECT_EQ(install::launchOutcome(policy, 50, QStringLiteral("Sonark")).kind, install::LaunchOutcome::Kind::none);
    for (const char* name : {"Checked", "Download"}) {
        SCOPED_TRACE(name);
        const QFileInfo folder(work() + u'/' + QLatin1String(name));
        // Both checks are needed: isDir() follows links and would be true for the untouched link
        // as well. Together they show a real folder in the link's place.
        EXPECT_FALSE(folder.isSymLink());
        EXPECT_TRUE(folder.isDir());
    }
    EXPECT_TRUE(QFileInfo(mine + QStringLiteral("/Sonark")).isDir());
    EXPECT_TRUE(QFileInfo::exists(mine + QStringLiteral("/Sonark-linux-60.tar.xz")));
}

// The last "fail=" word in the log wins, and later lines without one do not cancel it: copy, then
// noLaunch, then restored gives noLaunch. A last line without a line break still counts, and a
// missing file gives no word.
TEST(UpdateInstallerWordsTest, LastHelperFailureAndTheRecordsReading) {
    test::TempDir folder;
    const struct {
        QByteArray log;  // empty: no file
        std::optional<QString> word;
    } logs[] = {
        {"a install fail=copy\nb relaunch fail=noLaunch\nc relaunch result=restored\n", QStringLiteral("noLaunch")},
        {"a install fail=moveOld\n", QStringLiteral("moveOld")},
        {"a install fail=stillRunning", QStringLiteral("stillRunning")},
        {"a install result=ok\nb relaunch result=ok\n", std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& l : logs) {
        SCOPED_TRACE(l.log.toStdString());
        const QString path = folder.file(QStringLiteral("helper.log"));
        // Removed first, so the entry with an empty log really meets a missing file and not the
        // one from the entry before.
        QFile::remove(path);
        if (!l.log.isEmpty()) test::writeBytes(path, l.log);
        EXPECT_EQ(install::lastHelperFailure(path), l.word);
    }

    // Half a second is exact in binary, so the decoded time can equal the original.
    const install::Pending good{50, 60, QStringLiteral("2.4"), true, 1.8e9 + 0.5};
    EXPECT_EQ(install::Pending::decode(good.encode()), good);
    // Reading is strict about shape and types. Refused in turn are empty text, an array, a record
    // without its time, a fractional build, a number as the version and a number as the relaunch
    // flag. Nothing is converted or filled in.
    for (const char* bad : {"", "[]", "{\"from\":50,\"to\":60,\"version\":\"2.4\",\"relaunch\":true}",
                            "{\"from\":50,\"to\":60.5,\"version\":\"2.4\",\"relaunch\":true,\"at\":1}",
                            "{\"from\":50,\"to\":60,\"version\":2,\"relaunch\":true,\"at\":1}",
                            "{\"from\":50,\"to\":60,\"version\":\"2.4\",\"relaunch\":1,\"at\":1}"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(install::Pending::decode(bad));
    }
}

// The launch notice goes to the model's one notice once; a later notice of
// the model is not replaced by it again.
TEST_F(UpdateInstallerTest, TheLaunchNoticeIsHandedToTheModelOnce) {
    test::ModelKit kit;
    AppModel model(kit.services);
    auto installer = make();
    const Notice updated = Notice::info(QStringLiteral("Sonark is updated to 2.4. Your library is as you left it."));
    // Put in place directly, so the test needs no record or reportLaunch() run.
    FieldWrites::set(installer->launchNotice, std::optional<Notice>(updated));
    // Moves the notice: the model gets it and the installer's own is cleared. That clearing is
    // what makes a second call harmless.
    handLaunchNotice(*installer, model);
    EXPECT_EQ(model.notice(), updated);
    EXPECT_FALSE(installer->launchNotice());
    const Notice later = Notice::info(QStringLiteral("later"));
    FieldWrites::set(model.notice, std::optional<Notice>(later));
    // Finds nothing to hand over, and must leave the model's notice alone instead of clearing it.
    handLaunchNotice(*installer, model);
    EXPECT_EQ(model.notice(), later);
}

// The real download and verification, against the loopback fake site with
// packages signed at test time.
class UpdateInstallerSiteTest : public UpdateInstallerTest {
protected:
    // The base has already described build 60, which is replaced here. Order matters: the package
    // is written before the feed entry is made from it, the address is changed to the one the
    // server answers, and only then does the checker learn of the release.
    UpdateInstallerSiteTest() {
        program.build = 900;
        package = dir.file(QStringLiteral("made.tar.xz"));
        test::writePackage(package, maker.members(program));
        release = maker.feed(package, program.build, program.version);
        release.url = installerPackageURL;
        knowRelease();
    }

    // Emptying the two callbacks brings in the installer's own download and check, with requests
    // sent to the loopback server. The policy's id and public key have to be those of the program
    // and the maker, or a good package would be turned away.
    UpdateInstaller::Setup siteSetup() {
        UpdateInstaller::Setup s = setup();
        s.download = {};
        s.verify = {};
        s.transport = test::TestHttp::transport(server);
        s.policy.id = program.id;
        s.policy.publicKey = maker.publicKey();
        return s;
    }

    // Runs Update and Restart to its end; the phases the installer went through.
    QStringList runToTheEnd(UpdateInstaller& installer) {
        QStringList seen;
        // The handler holds references to a local list and to the installer, so it is disconnected
        // before this method returns.
        const QMetaObject::Connection watching = QObject::connect(&installer, &UpdateInstaller::changed, [&](UpdateInstallerField field) {
            if (field != UpdateInstallerField::phase) return;
            const Phase& p = installer.phase();
            // Progress keeps the phase at Downloading, so its name alone would not show that bytes
            // arrived. Reports with a count above zero are noted under a word of their own.
            if (const auto* d = std::get_if<install::Downloading>(&p); d && d->received > 0)
                seen << QStringLiteral("received");
            else
                seen << install::phaseName(p);
        });
        installer.installLatest(false, {});
        scheduler->advance(0);
        // Accepts Failed as an end too, so a failing run does not sit out the whole wait. EXPECT
        // and not ASSERT, because ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(test::waitUntil([&] {
            return phaseIsCase<install::Installing>(installer.phase()) || phaseIsCase<install::Failed>(installer.phase());
        }));
        QObject::disconnect(watching);
        // Many progress reports shrink to one entry. The first of each is kept, so the list gives
        // the order in which the phases were first seen.
        seen.removeDuplicates();
        return seen;
    }

    test::FakeHttpsServer server;
    // Works in the fixture's temporary folder, which the base class has built by then and removes
    // after this member is gone.
    test::PackageMaker maker{dir.path()};
    test::Program program;
    QString package;
};

TEST_F(UpdateInstallerSiteTest, FetchesChecksAndStagesASignedPackage) {
    server.serveFile(installerPackagePath, package.toStdString());
    auto installer = make(siteSetup());
    // The clock is not moved after Installing begins, so the run stops short of the quit.
    EXPECT_EQ(runToTheEnd(*installer), (QStringList{QStringLiteral("downloading"), QStringLiteral("received"),
                                                    QStringLiteral("verifying"), QStringLiteral("ready"),
                                                    QStringLiteral("installing")}));
    const QString staged = work() + QStringLiteral("/Checked/Sonark");
    EXPECT_EQ(installer->staged(), staged);
    // Unpacking has to keep the executable bit, or the program could be staged but not started.
    EXPECT_TRUE(QFileInfo(staged + QStringLiteral("/bin/sonark")).isExecutable());
    EXPECT_EQ(QDir(work() + QStringLiteral("/Download")).entryList(QDir::Files), QStringList{});
}

TEST_F(UpdateInstallerSiteTest, ASiteWithoutThePackageOrAChangedByteFails) {
    {
        SCOPED_TRACE("404");
        // The site answers, but without the package, so the attempt ends with the transfer and no
        // check is made.
        server.route("GET", installerPackagePath,
                     [](const test::FakeRequest&) { return test::FakeResponse{404, {}, "gone"}; });
        auto installer = make(siteSetup());
        runToTheEnd(*installer);
        EXPECT_EQ(installer->phase(), Phase(install::Failed{Failure::status}));
        const auto lines = journal.named(QStringLiteral("update.download"));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].value(QStringLiteral("result")).toString(), QStringLiteral("fail"));
        EXPECT_EQ(lines[0].value(QStringLiteral("fail")).toString(), QStringLiteral("status"));
        EXPECT_EQ(lines[0].value(QStringLiteral("build")).toLongLong(), 900);
    }
    {
        SCOPED_TRACE("a changed byte");
        QFile file(package);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // One bit of the byte at offset 100 is flipped. The length stays the same, so it is the
        // digest that fails and not the size. peek() leaves the position where it was, which puts
        // the write on the very byte that was read.
        file.seek(100);
        const char byte = file.peek(1)[0];
        file.write(QByteArray(1, static_cast<char>(byte ^ 1)));
        file.close();
        // Comes after the file is closed, so the change is on disk, and takes over the path that
        // answered 404 above.
        server.serveFile(installerPackagePath, package.toStdString());
        auto installer = make(siteSetup());
        runToTheEnd(*installer);
        EXPECT_EQ(installer->phase(), Phase(install::Failed{Failure::sha}));
        // The recorder is shared with the first part, but that one ended before any check, so the
        // single line belongs to this attempt.
        const auto lines = journal.named(QStringLiteral("update.verify"));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].value(QStringLiteral("fail")).toString(), QStringLiteral("sha"));
        // A package that fails the check is deleted like a good one, and no staged copy appears.
        EXPECT_EQ(QDir(work() + QStringLiteral("/Download")).entryList(QDir::Files), QStringList{});
        EXPECT_FALSE(QFileInfo::exists(work() + QStringLiteral("/Checked/Sonark")));
    }
}
}  // namespace
}  // namespace sonark
