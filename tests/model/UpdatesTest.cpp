/*
 * Runs the update check against a local HTTPS server, or against a fetch that answers from a
 * future, and looks at what it returns, stores and journals. The fixture owns the virtual clock,
 * scheduler, settings store, server and journal recorder; a test takes a Setup from it, changes a
 * field or two and builds Updates from that. Updates objects built on the same store see the stamp
 * and feed stored by one another. A Setup takes the store pointer when it is made, so a test that
 * wants a fresh store replaces it first.
 */
#include "model/updater/Updates.h"

#include "AnalyticsKit.h"
#include "ModelTestKit.h"
#include "foundation/concurrency/FakeClock.h"
#include "model/FieldWrites.h"
#include "support/FakeHttpsServer.h"
#include "support/JournalRecorder.h"
#include "support/TestHttp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>

#include <atomic>

namespace sonark {
namespace {

using test::FakeHttpsServer;
using test::TestHttp;
using Outcome = updates::Outcome;

const std::string feedPath = "/linux/version.json";
const QUrl feedSource(QString::fromStdString(TestHttp::url(feedPath)));
const QUrl updatesPackage(QString::fromStdString(TestHttp::url("/linux/Sonark-linux-x86_64.tar.xz")));

// Leaves the minimumSystemVersion key out altogether when no minimum is given, so such a feed sets
// no floor. The package url is the one entry in the allowed list of setup().
std::string feedBody(qint64 build, const QString& minimum = {}) {
    QJsonObject o{{QStringLiteral("version"), QStringLiteral("1.2")},
                  {QStringLiteral("build"), build},
                  {QStringLiteral("url"), updatesPackage.toString()},
                  {QStringLiteral("size"), 5000},
                  {QStringLiteral("sha256"), QString(64, u'a')},
                  {QStringLiteral("signature"), QStringLiteral("untrusted comment: x\nRWQ\n")}};
    if (!minimum.isEmpty()) o.insert(QStringLiteral("minimumSystemVersion"), minimum);
    return QJsonDocument(o).toJson().toStdString();
}

class UpdatesTest : public ::testing::Test {
protected:
    UpdatesTest() { test::application(); }

    // Running build 50 on system 2.36.0 is what the feeds are measured against: feed build 60 is
    // newer, 40 is older. Source and vendorFeed are equal here, which is what lets a check write
    // to the settings.
    Updates::Setup setup(Updates::Fetch fetch) {
        Updates::Setup s;
        s.current = 50;
        s.system = {2, 36, 0};
        s.automatic = true;
        s.source = feedSource;
        s.vendorFeed = feedSource;
        s.allowed = {updatesPackage};
        s.settings = settings;
        s.fetch = std::move(fetch);
        s.scheduler = scheduler;
        s.clock = clock;
        return s;
    }
    Updates::Setup overServer(double silence = Updates::feedSilence) {
        return setup(Updates::fetchOver(TestHttp::transport(server), silence));
    }
    // Called again, it changes the answer for the same path. Status and body are captured by value
    // because the handler runs after this function has returned.
    void serveFeed(int status, std::string body) {
        server.route("GET", feedPath, [status, body](const test::FakeRequest&) {
            return test::FakeResponse{status, {}, body};
        });
    }
    std::size_t feedRequests() const {
        std::size_t n = 0;
        for (const auto& r : server.log())
            if (r.path == feedPath) ++n;
        return n;
    }

    std::shared_ptr<::sonark::FakeClock> clock = std::make_shared<::sonark::FakeClock>(1000.0, 1.8e9);
    // Declared after clock, because members are initialized in declaration order and this one
    // takes the clock.
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    std::shared_ptr<MemorySettingsStore> settings = std::make_shared<MemorySettingsStore>();
    FakeHttpsServer server;
    test::JournalRecorder journal;
};

TEST_F(UpdatesTest, ChecksDecideAndRemember) {
    struct Case {
        const char* name;
        qint64 current;
        qint64 feedBuild;
        QString minimum;
        Outcome outcome;
        bool available;
        bool onNewer;
    };
    // A running build of 0 gives same even though the feed has 60. With build 50 on 2.36.0, a
    // floor of 99 blocks build 60, a floor of 2.36 lets it through, and feed build 40 is older
    // than what runs.
    const std::vector<Case> cases{
        {"unknown running build", 0, 60, {}, Outcome::same, false, false},
        {"floor 99", 50, 60, QStringLiteral("99"), Outcome::needsNewerSystem, false, false},
        {"floor met", 50, 60, QStringLiteral("2.36"), Outcome::newer, true, true},
        {"lower feed build", 50, 40, {}, Outcome::older, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaced before overServer() copies the pointer. With the old store, Updates would start
        // out with the latest feed of the case before.
        settings = std::make_shared<MemorySettingsStore>();
        serveFeed(200, feedBody(c.feedBuild, c.minimum));
        Updates::Setup s = overServer();
        s.current = c.current;
        Updates updates(s);
        int newer = 0;
        // Expected for the newer outcome alone: the floor case has a higher build too, yet must
        // not announce it.
        updates.onNewer = [&](const Latest& l) {
            ++newer;
            EXPECT_EQ(l.build, c.feedBuild);
        };
        EXPECT_EQ(QCoro::waitFor(updates.check(1.8e9, QStringLiteral("menu"))), c.outcome);
        EXPECT_EQ(updates.lastOutcome(), c.outcome);
        EXPECT_EQ(newer, c.onNewer ? 1 : 0);
        EXPECT_EQ(updates.available().has_value(), c.available);
        // The feed is remembered whatever the outcome, even when its build is lower.
        ASSERT_TRUE(updates.latest());
        EXPECT_EQ(updates.latest()->build, c.feedBuild);
        // Stored for the next run.
        EXPECT_EQ(Latest::decode(settings->data(Updates::latestKey)), updates.latest());
        EXPECT_EQ(Updates(s).latest(), updates.latest());
        EXPECT_FALSE(updates.checking());
    }
    // The recorder lives as long as the test, so it holds one line from each case, and back() is
    // the lower feed build: 40 against a running 50.
    const auto lines = journal.named(QStringLiteral("update.check"));
    ASSERT_EQ(lines.size(), cases.size());
    EXPECT_EQ(lines.back().value(QStringLiteral("result")).toString(), QStringLiteral("older"));
    EXPECT_EQ(lines.back().value(QStringLiteral("from")).toString(), QStringLiteral("menu"));
    EXPECT_EQ(lines.back().value(QStringLiteral("build")).toLongLong(), 40);
    EXPECT_EQ(lines.back().value(QStringLiteral("current")).toLongLong(), 50);
}

TEST_F(UpdatesTest, FailedChecksKeepWhatWasLearned) {
    serveFeed(200, feedBody(60));
    Updates updates(overServer(0.5));
    ASSERT_EQ(QCoro::waitFor(updates.check(1.0e9, QStringLiteral("menu"))), Outcome::newer);
    const auto learned = updates.latest();

    // 404: unavailable, stamped, latest kept.
    serveFeed(404, "gone");
    EXPECT_EQ(QCoro::waitFor(updates.check(1.1e9, QStringLiteral("menu"))), Outcome::unavailable);
    EXPECT_EQ(updates.checkedAt(), 1.1e9);
    EXPECT_EQ(updates.latest(), learned);

    // Not a feed: malformed, stamped, latest kept.
    serveFeed(200, "{\"build\": 70}");
    // The body is valid JSON with a higher build but lacks the version, url and other fields, so
    // build 70 must not replace 60.
    EXPECT_EQ(QCoro::waitFor(updates.check(1.2e9, QStringLiteral("menu"))), Outcome::malformed);
    EXPECT_EQ(updates.checkedAt(), 1.2e9);
    EXPECT_EQ(updates.latest(), learned);

    // Silence past the limit: offline, nothing stamped.
    serveFeed(200, feedBody(80));
    test::FakeFault silent;
    silent.routed = true;
    // Three seconds against the 0.5 second limit given above. The route would answer with build
    // 80, so a check that waited it out would change latest and be noticed below.
    silent.delay = std::chrono::milliseconds(3000);
    server.script(feedPath, silent);
    EXPECT_EQ(QCoro::waitFor(updates.check(1.3e9, QStringLiteral("menu"))), Outcome::offline);
    // Still the stamp of the malformed check, not 1.3e9: a bad answer counts as a check done, no
    // answer does not.
    EXPECT_EQ(updates.checkedAt(), 1.2e9);
    EXPECT_EQ(updates.latest(), learned);

    // A closed port: offline, nothing stamped.
    CurlTransport::Options closed = TestHttp::options(server);
    closed.connectTo["api.dropboxapi.test"] = "127.0.0.1:1";
    Updates::Setup s = setup(Updates::fetchOver(std::make_shared<CurlTransport>(closed)));
    // A new object on the same store, so the stamp and feed expected below come from the settings
    // and not from the memory of the first object.
    Updates unreachable(s);
    EXPECT_EQ(QCoro::waitFor(unreachable.check(1.4e9, QStringLiteral("menu"))), Outcome::offline);
    EXPECT_EQ(unreachable.checkedAt(), 1.2e9);
    EXPECT_EQ(unreachable.latest(), learned);
}

TEST_F(UpdatesTest, AnotherSourceStampsAndStoresNothing) {
    serveFeed(200, feedBody(60));
    Updates::Setup s = overServer();
    // Differs from source, and that alone keeps the check out of the settings; latest() is still
    // filled in memory.
    s.vendorFeed = QUrl(QStringLiteral("https://sonark.test/linux/version.json"));
    Updates updates(s);
    EXPECT_EQ(QCoro::waitFor(updates.check(1.0e9, QStringLiteral("menu"))), Outcome::newer);
    EXPECT_TRUE(updates.latest());
    EXPECT_FALSE(settings->contains(Updates::checkedAtKey));
    EXPECT_FALSE(settings->contains(Updates::latestKey));
}

TEST_F(UpdatesTest, ASecondCheckDuringOneSendsNothing) {
    std::atomic<int> fetches{0};
    auto promise = std::make_shared<QPromise<FeedAnswer>>();
    // Captures the promise variable by reference, so putting a new promise in it gives the next
    // fetch a new future.
    Updates updates(setup([&](const QUrl&) {
        ++fetches;
        promise->start();
        return promise->future();
    }));
    // The task starts running on the call and stops at the unfinished future, so checking() is
    // true before anything is awaited.
    QCoro::Task<Outcome> first = updates.check(1.0e9, QStringLiteral("menu"));
    EXPECT_TRUE(updates.checking());
    // No check has finished yet, so there is no last outcome to hand back, and the overlapping
    // call answers offline without fetching.
    EXPECT_EQ(QCoro::waitFor(updates.check(1.0e9, QStringLiteral("daily"))), Outcome::offline);
    EXPECT_EQ(fetches.load(), 1);
    promise->addResult(FeedAnswer{200, QByteArray::fromStdString(feedBody(40))});
    promise->finish();
    EXPECT_EQ(QCoro::waitFor(std::move(first)), Outcome::older);
    // During the next one, the last outcome comes back.
    promise = std::make_shared<QPromise<FeedAnswer>>();
    QCoro::Task<Outcome> second = updates.check(1.0e9, QStringLiteral("menu"));
    EXPECT_EQ(QCoro::waitFor(updates.check(1.0e9, QStringLiteral("menu"))), Outcome::older);
    EXPECT_EQ(fetches.load(), 2);
    promise->addResult(FeedAnswer{404, {}});
    promise->finish();
    EXPECT_EQ(QCoro::waitFor(std::move(second)), Outcome::unavailable);
    // Four calls to check(), two lines: the overlapping calls leave none.
    EXPECT_EQ(journal.named(QStringLiteral("update.check")).size(), 2u);
}

TEST_F(UpdatesTest, DailyTurnsOnTheScheduler) {
    const double now = clock->wall();
    struct Case {
        const char* name;
        std::optional<double> stampAgo;  // seconds before now
        std::optional<bool> daily;
        bool checks;
    };
    // The limit lies between 23 and 25 hours. A stamp ahead of the clock, here now + 3600, counts
    // as due. With no daily value stored, the check runs as if it were on.
    const std::vector<Case> cases{
        {"never checked", std::nullopt, std::nullopt, true},
        {"23 h ago", 23 * 3600.0, std::nullopt, false},
        {"25 h ago", 25 * 3600.0, std::nullopt, true},
        {"1 h in the future", -3600.0, std::nullopt, true},
        {"daily off", 25 * 3600.0, false, false},
        {"daily on", 25 * 3600.0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings = std::make_shared<MemorySettingsStore>();
        if (c.stampAgo) settings->set(Updates::checkedAtKey, now - *c.stampAgo);
        if (c.daily) settings->set(Updates::dailyKey, *c.daily);
        int fetches = 0;
        auto updates = std::make_unique<Updates>(setup([&](const QUrl&) {
            ++fetches;
            return QtFuture::makeReadyFuture(FeedAnswer{404, {}});
        }));
        updates->startDaily();
        EXPECT_TRUE(updates->dailyRunning());
        FakeScheduler::drain();
        EXPECT_EQ(fetches, c.checks ? 1 : 0);
        updates.reset();
        FakeScheduler::drain();
    }
}

TEST_F(UpdatesTest, TheDailyLoopTurnsHourly) {
    int fetches = 0;
    // The 404 counts as a finished check and is stamped, so a failing feed is asked again a day
    // later and not on each hourly turn.
    Updates updates(setup([&](const QUrl&) {
        ++fetches;
        return QtFuture::makeReadyFuture(FeedAnswer{404, {}});
    }));
    updates.startDaily();
    updates.startDaily();  // already running: nothing more
    FakeScheduler::drain();
    EXPECT_EQ(fetches, 1);
    // Stamped now: the turns of the next 23 hours skip, the one a day later
    // checks (the scheduler's time moves the wall clock too).
    for (int hour = 1; hour <= 23; ++hour) scheduler->advance(3600);
    EXPECT_EQ(fetches, 1);
    // Turn 24 comes 24 x 3600 = 86400 seconds after the stamp; at 82800 the check was still held
    // back.
    scheduler->advance(3600);
    EXPECT_EQ(fetches, 2);
    EXPECT_EQ(journal.named(QStringLiteral("update.check")).back().value(QStringLiteral("from")).toString(),
              QStringLiteral("daily"));
}

TEST_F(UpdatesTest, NotAutomaticNeverStartsTheLoop) {
    int fetches = 0;
    Updates::Setup s = setup([&](const QUrl&) {
        ++fetches;
        return QtFuture::makeReadyFuture(FeedAnswer{404, {}});
    });
    s.automatic = false;
    Updates updates(s);
    updates.startDaily();
    EXPECT_FALSE(updates.dailyRunning());
    FakeScheduler::drain();
    // Called directly, past the loop that did not start: the tick must hold back by itself too.
    QCoro::waitFor(updates.dailyTick(clock->wall()));
    EXPECT_EQ(fetches, 0);
    // This process (a test run) is not the release.
    EXPECT_FALSE(Updates::thisBuild(settings, scheduler).automatic);
}

TEST_F(UpdatesTest, RecordsTheUsageEvent) {
    test::AnalyticsKit kit;
    auto analytics = kit.make();
    Updates::Setup s = setup([](const QUrl&) { return QtFuture::makeReadyFuture(FeedAnswer{404, {}}); });
    s.analytics = analytics.get();
    Updates updates(s);
    QCoro::waitFor(updates.check(1.0e9, QStringLiteral("menu")));
    ASSERT_FALSE(analytics->queue().isEmpty());
    const usage::Event& last = analytics->queue().last();
    EXPECT_EQ(last.name, QStringLiteral("update.check"));
    EXPECT_TRUE(last.props.contains(QStringLiteral("result")));
    EXPECT_TRUE(last.props.contains(QStringLiteral("from")));
    EXPECT_FALSE(last.props.contains(QStringLiteral("build")));
}

}  // namespace
}  // namespace sonark
