/*
 * Runs the usage upload against a local HTTPS server, a port that refuses connections or a server
 * whose certificate is not accepted. Events are seeded as files, read by an Analytics store and
 * posted by AnalyticsUpload in batches of at most 100; the answer decides whether a batch leaves
 * the queue. Seeding has to come before the store is made, because the store reads its files when
 * it is built. Results reach the store through the main thread's events, so tests keep delivering
 * posted events until sending() turns false.
 */
#include "model/diagnostics/AnalyticsUpload.h"

#include "AnalyticsKit.h"
#include "diagnostics/UsageEventFixture.h"
#include "support/Eventually.h"
#include "support/FakeHttpsServer.h"
#include "support/JournalRecorder.h"
#include "support/TestHttp.h"
#include "platform/TestHooks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <limits>

namespace sonark::test {
namespace {

// Routes and scripted answers are found by this path, so the endpoint below has to end in it.
const char* const eventsPath = "/rest/v1/snk_events";
const QString endpoint = QStringLiteral("https://usage.sonark.test/rest/v1/snk_events");
const QString key = QStringLiteral("sb_publishable_0123456789abcdefghijklmnopqrstu");

FakeResponse answer(int status) { return FakeResponse{status, {}, {}}; }
// A head, then silence where the body should be.
FakeFault silence() { return FakeFault{FakeResponse{200, {}, "{}"}, {}, 0}; }

// A loopback port that refuses connections: bound, never listening.
class ClosedPort {
public:
    // Binding with port 0 lets the system choose a free port, and getsockname reads back which
    // one. While the socket stays bound but does not listen, a connection to it is refused at once
    // instead of timing out.
    ClosedPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
    }
    // Gives the port back to the system, so the object must live as long as a test relies on the
    // refusal.
    ~ClosedPort() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// What a transport of the fake should be like for one test.
enum class Peer { fake, otherAuthority, closedPort };

// A usage store whose uploads go to the fake server.
struct UploadKit {
    // Members go in reverse order: the store first, then its upload port, and the servers only
    // after both.
    AnalyticsKit kit;
    FakeHttpsServer server;
    ClosedPort closed;
    std::shared_ptr<AnalyticsUpload> port;
    std::unique_ptr<Analytics> analytics;

    explicit UploadKit(Peer peer = Peer::fake, std::shared_ptr<Clock> quitClock = Clock::shared()) {
        // The standing answer for posts that have no scripted one.
        server.route("POST", eventsPath, [](const FakeRequest&) { return answer(201); });
        auto options = TestHttp::options(server);
        // The transport then trusts an authority that did not sign the server's certificate, so
        // the TLS handshake fails before a request is sent.
        if (peer == Peer::otherAuthority) options.caFile = server.otherCaFile();
        // Only the connection is redirected; the URL keeps its host name.
        if (peer == Peer::closedPort) options.connectTo["usage.sonark.test"] = "127.0.0.1:" + std::to_string(closed.port());
        usage::UploadSite site{usage::eventsURL(endpoint), key};
        port = std::make_shared<AnalyticsUpload>(site, std::make_shared<CurlTransport>(options), std::move(quitClock));
    }
    // Seeds the queue file with `count` events, seq 1 to count.
    void seed(int count, qint64 firstSeq = 1) {
        QList<usage::Event> events;
        for (int i = 0; i < count; ++i)
            events.append(queuedUsageEvent(QStringLiteral("screen.open"), usage::newIdentifier(), firstSeq + i));
        kit.put(usage::queueFileName, usage::queueToJson(events));
        // The state holds the last number used: 250 events from 1 give 1 + 250 - 1 = 250, and the
        // next event gets 251.
        kit.put(usage::stateFileName,
                usage::State{fixtureInstall, firstSeq + count - 1, {}, {}, {}}.toJson());
    }
    Analytics& make(usage::Gate gate = {}) {
        // Replaces an earlier store, which ends references returned for it.
        analytics = std::make_unique<Analytics>(gate, kit.folder, kit.settings, port, kit.clock, kit.stamps);
        return *analytics;
    }
    // Asks one upload and runs the main thread until it is settled.
    bool flushed() {
        analytics->requestFlush();
        return settled();
    }
    bool settled() {
        return waitUntil([&] {
            // Deliver first, then ask: a request that still waits as a posted event would
            // otherwise look settled.
            QCoreApplication::sendPostedEvents();
            return !analytics->sending();
        });
    }
    std::vector<FakeRequest> posts() const { return server.log(); }
    // A store of `count` events whose first batch has reached the server,
    // which answers 200 a moment later.
    Analytics& batchInFlight(int count) {
        // The delay leaves the caller time to act while the batch is on its way.
        server.script(eventsPath, FakeFault{answer(200), std::chrono::milliseconds(400)});
        seed(count);
        Analytics& a = make();
        a.requestFlush();
        // EXPECT and not ASSERT, since ASSERT returns without a value and this method returns a
        // reference.
        EXPECT_TRUE(waitUntil([&] { return posts().size() == 1; }));
        return a;
    }
};

// A body that is not a JSON array gives an empty array, so a wrong body shows up as a wrong size
// or id list.
QJsonArray bodyOf(const FakeRequest& r) { return QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).array(); }

QStringList idsIn(const FakeRequest& r) {
    QStringList ids;
    // An event without an id adds an empty string, which keeps the list as long as the batch.
    for (const QJsonValue& v : bodyOf(r)) ids.append(v.toObject().value(QStringLiteral("event_id")).toString());
    return ids;
}

QStringList orderedIds(const QList<usage::Event>& events) {
    QStringList ids;
    for (const usage::Event& e : events) ids.append(e.eventID.value_or(QString()));
    return ids;
}

TEST(UsageUploadPort, TwoHundredFiftyGoOutAsHundredHundredFiftyOldestFirst) {
    UploadKit k;
    k.seed(250);
    Analytics& a = k.make();
    // Copied before the upload starts to remove events.
    const QStringList all = orderedIds(a.queue.get());
    a.requestFlush();
    // Both conditions are needed: one request starts the whole chain, and an accepted batch with
    // events left starts the next.
    ASSERT_TRUE(waitUntil([&] { return a.queue.get().isEmpty() && !a.sending(); }));
    const auto posts = k.posts();
    ASSERT_EQ(posts.size(), 3u);
    const int sizes[] = {100, 100, 50};
    int from = 0;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const FakeRequest& r = posts[std::size_t(i)];
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, eventsPath);
        EXPECT_EQ(r.header("apikey"), key.toStdString());
        EXPECT_EQ(r.header("authorization"), "Bearer " + key.toStdString());
        EXPECT_EQ(r.header("content-type"), "application/json");
        EXPECT_EQ(r.header("prefer"), "return=minimal");
        // The slices start at 0, 100 and 200, so order is checked across batches as well as within
        // them.
        EXPECT_EQ(idsIn(r), all.mid(from, sizes[i]));
        from += sizes[i];
    }
    EXPECT_EQ(a.state.get().seq, 250) << "no event recorded meanwhile";
    EXPECT_TRUE(k.kit.queueFile().isEmpty());
    EXPECT_FALSE(a.failedAt());
}

TEST(UsageUploadPort, EachAnswerDoesWhatItsOutcomeSays) {
    struct Case {
        const char* name;
        Peer peer;
        std::optional<int> status;  // none: the route's 201
        bool removed;
        bool failed;
        bool journaled;
    };
    // 200 and 409 count as accepted. 400, 401 and 403 drop the batch and leave a journal entry, as
    // sending it again would not help. The other statuses and failed connections keep the batch
    // for a later try.
    const Case cases[] = {
        {"200", Peer::fake, 200, true, false, false},
        {"409", Peer::fake, 409, true, false, false},
        {"400", Peer::fake, 400, true, false, true},
        {"401", Peer::fake, 401, true, false, true},
        {"403", Peer::fake, 403, true, false, true},
        {"404", Peer::fake, 404, false, true, false},
        {"429", Peer::fake, 429, false, true, false},
        {"503", Peer::fake, 503, false, true, false},
        {"a refused certificate", Peer::otherAuthority, std::nullopt, false, true, false},
        {"a closed port", Peer::closedPort, std::nullopt, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UploadKit k(c.peer);
        if (c.status) k.server.script(eventsPath, FakeFault{answer(*c.status)});
        // One batch exactly: an accepted one with events left would start the next.
        k.seed(100);
        Analytics& a = k.make();
        const QStringList before = orderedIds(a.queue.get());
        // A known time an hour back makes three results distinguishable: cleared by an accepted
        // batch, moved to now by a failure, left alone by a refusal.
        a.setFailedAt(k.kit.clock->wall() - 3600);
        JournalRecorder journal;
        ASSERT_TRUE(k.flushed());
        const auto rejected = journal.named(QStringLiteral("analytics.rejected"));
        const QStringList left = c.removed ? QStringList() : before;
        EXPECT_EQ(orderedIds(a.queue.get()), left);
        // The file has to agree with the queue in memory, or the next launch would start from
        // something else.
        EXPECT_EQ(orderedIds(k.kit.queueFile()), left);
        if (c.failed) {
            EXPECT_EQ(a.failedAt(), k.kit.clock->wall());
        } else if (!c.journaled) {
            EXPECT_FALSE(a.failedAt()) << "an accepted batch clears it";
        } else {
            EXPECT_EQ(a.failedAt(), k.kit.clock->wall() - 3600) << "a refusal leaves it";
        }
        if (c.journaled) {
            ASSERT_EQ(rejected.size(), 1u);
            // The cases marked as journaled all have a status, so reading it here is valid.
            EXPECT_EQ(rejected[0].value(QStringLiteral("code")).toInt(), *c.status);
            EXPECT_EQ(rejected[0].value(QStringLiteral("dropped")).toInt(), 100);
        } else {
            EXPECT_TRUE(rejected.empty());
        }
        // The kit was declared before the journal and would outlive it, so the store is ended here
        // while the recorder still exists.
        k.analytics.reset();
    }
}

TEST(UsageUploadPort, TwentySecondsOfSilenceKeepTheBatch) {
    auto clock = std::make_shared<::sonark::FakeClock>();
    // Set before the kit is built, so the override is in place when transport and upload port are
    // made.
    Clock::Override use(clock);
    UploadKit k;
    // Has to happen before make(), which hands this clock to the store.
    k.kit.clock = clock;
    k.server.script(eventsPath, silence());
    k.seed(10);
    Analytics& a = k.make();
    const QStringList before = orderedIds(a.queue.get());
    a.requestFlush();
    QCoreApplication::sendPostedEvents();
    // Timing starts only once the server is holding back the body, so connecting does not count.
    ASSERT_TRUE(waitUntil([&] { return k.server.stalls() == 1; }));
    const double start = clock->awake();
    ASSERT_TRUE(waitUntil([&] {
        // Each poll moves the fake clock by a second, so the twenty seconds pass without a real
        // wait.
        clock->advance(1);
        return !a.sending();
    }));
    EXPECT_GE(clock->awake() - start, 20.0);
    EXPECT_EQ(orderedIds(a.queue.get()), before);
    EXPECT_TRUE(a.failedAt());
    // Giving up must also close the connection, which the server may notice a little later.
    EXPECT_TRUE(eventually([&] { return k.server.closedByClient().count(1) == 1; }));
}

TEST(UsageUploadPort, ABatchThatCannotBeEncodedIsDroppedQuietly) {
    UploadKit k;
    k.seed(3);
    Analytics& a = k.make();
    JournalRecorder journal;
    // JSON has no form for NaN. The event joins the three seeded ones in a single batch, so all
    // four are dropped, without a request and without a rejection entry.
    a.record(QStringLiteral("bad"), {{QStringLiteral("v"), usage::Value::decimal(std::numeric_limits<double>::quiet_NaN())}});
    ASSERT_TRUE(k.flushed());
    EXPECT_TRUE(a.queue.get().isEmpty());
    EXPECT_TRUE(k.kit.queueFile().isEmpty());
    EXPECT_TRUE(k.posts().empty());
    EXPECT_TRUE(journal.named(QStringLiteral("analytics.rejected")).empty());
}

TEST(UsageUploadPort, AFailureHoldsBackRecordingForAMinute) {
    UploadKit k;
    k.server.script(eventsPath, FakeFault{answer(503)});
    k.seed(5);
    Analytics& a = k.make();
    ASSERT_TRUE(k.flushed());
    ASSERT_EQ(k.posts().size(), 1u);
    // scan.finish normally asks for an upload by itself; ten seconds after the failure it must
    // not.
    k.kit.clock->advance(10);
    a.log(QStringLiteral("scan.finish"));
    ASSERT_TRUE(k.settled());
    EXPECT_EQ(k.posts().size(), 1u) << "no request 10 s after a failure";
    // Now 70 seconds after the failure, past the minute. The second request takes the five seeded
    // events and both logged ones.
    k.kit.clock->advance(60);
    a.log(QStringLiteral("scan.finish"));
    ASSERT_TRUE(waitUntil([&] { return a.queue.get().isEmpty() && !a.sending(); }));
    EXPECT_EQ(k.posts().size(), 2u);
    EXPECT_FALSE(a.failedAt());
}

TEST(UsageUploadPort, EventsRecordedInFlightSurviveTheBatch) {
    UploadKit k;
    Analytics& a = k.batchInFlight(5);
    ASSERT_TRUE(a.sending());
    a.log(QStringLiteral("screen.open"));
    a.log(QStringLiteral("screen.open"));
    // The five events in flight stay at the front of the queue until their answer arrives, so the
    // new ones begin at index 5.
    const QList<usage::Event> recorded = a.queue.get().mid(5);
    ASSERT_TRUE(k.settled());
    // The later ones are sent by the flush the accepted batch starts.
    ASSERT_TRUE(waitUntil([&] { return k.posts().size() == 2 && !a.sending(); }));
    // Only the later two: the accepted batch removed its own events and nothing else.
    EXPECT_EQ(idsIn(k.posts()[1]), orderedIds(recorded));
}

TEST(UsageUploadPort, AnsweringNoInFlightEmptiesTheQueueAndSendsTheLastWordAlone) {
    UploadKit k;
    Analytics& a = k.batchInFlight(30);
    a.setConsent(false);
    // The queue empties at once, without waiting for the answer to the batch of 30 still under
    // way.
    EXPECT_TRUE(a.queue.get().isEmpty());
    EXPECT_TRUE(k.kit.queueFile().isEmpty());
    ASSERT_TRUE(k.settled());
    // The last word travels outside the queue, so its arrival is awaited at the server.
    ASSERT_TRUE(eventually([&] { return k.posts().size() == 2; }));
    const QJsonArray last = bodyOf(k.posts()[1]);
    ASSERT_EQ(last.size(), 1);
    EXPECT_EQ(last[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("analytics.off"));
    // The thirty seeded events used 1 to 30.
    EXPECT_EQ(last[0].toObject().value(QStringLiteral("seq")).toInteger(), 31);
    EXPECT_TRUE(a.queue.get().isEmpty());
    // Nothing more goes out while the answer is no.
    a.log(QStringLiteral("app.open"));
    a.requestFlush();
    ASSERT_TRUE(k.settled());
    // The send at quit must respect the answer too, not just the ordinary flush.
    k.analytics->sendBeforeQuit(0.5);
    EXPECT_EQ(k.posts().size(), 2u);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    // Real elapsed time from the steady clock, which the fake clocks in these tests do not move.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(UsageUploadPort, TheQuitSendWaitsAtMostItsTimeAndStopsTheTransfer) {
    UploadKit k;
    k.server.script(eventsPath, silence());
    k.seed(120);
    Analytics& a = k.make();
    const QByteArray file = k.kit.bytes(usage::queueFileName);
    const auto start = std::chrono::steady_clock::now();
    // The server stays silent, so the call comes back only when its time is used up. The checks
    // allow 0.1 s less and 0.2 s more than the 1.5 s asked for.
    a.sendBeforeQuit(1.5);
    const double took = secondsSince(start);
    EXPECT_GE(took, 1.4);
    EXPECT_LE(took, 1.7);
    EXPECT_TRUE(eventually([&] { return k.server.closedByClient().count(1) == 1; })) << "the transfer is gone";
    ASSERT_EQ(k.posts().size(), 1u);
    EXPECT_EQ(bodyOf(k.posts()[0]).size(), 100);
    // Without an answer the batch stays in the file, byte for byte, for the next launch.
    EXPECT_EQ(k.kit.bytes(usage::queueFileName), file);
}

TEST(UsageUploadPort, TheQuitSendEndsAtOnceWithoutAPeer) {
    UploadKit k(Peer::closedPort);
    k.seed(10);
    Analytics& a = k.make();
    const QByteArray file = k.kit.bytes(usage::queueFileName);
    const auto start = std::chrono::steady_clock::now();
    a.sendBeforeQuit(1.5);
    // The refused connection ends the wait early; using the full 1.5 seconds would mean the
    // failure went unnoticed.
    EXPECT_LT(secondsSince(start), 1.0);
    EXPECT_EQ(k.kit.bytes(usage::queueFileName), file);
}

TEST(UsageUploadPort, AnAcceptedQuitSendRemovesItsBatch) {
    UploadKit k;
    k.seed(130);
    Analytics& a = k.make();
    const QList<usage::Event> before = a.queue.get();
    // Sends one batch only. Unlike an ordinary flush, its success does not start the next, so 30
    // of the 130 events remain on disk.
    a.sendBeforeQuit(1.5);
    ASSERT_EQ(k.posts().size(), 1u);
    EXPECT_EQ(idsIn(k.posts()[0]), orderedIds(before.first(100)));
    EXPECT_EQ(orderedIds(k.kit.queueFile()), orderedIds(before.mid(100)));
    EXPECT_FALSE(a.sending());
}

TEST(UsageUploadPort, NothingIsSentWhileTheGateIsClosedOrTheAnswerIsNo) {
    struct Case {
        const char* name;
        usage::Gate gate;
        std::optional<bool> consent;
        int seeded;
    };
    const Case cases[] = {
        {"gate closed", {QStringLiteral("tests")}, std::nullopt, 30},
        {"answer no", {}, false, 30},
        {"empty queue", {}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UploadKit k;
        // Stored before make(), so the store starts out with this answer.
        if (c.consent) k.kit.settings->set(Analytics::consentKey, *c.consent);
        k.seed(c.seeded);
        Analytics& a = k.make(c.gate);
        // The empty-queue case logs nothing, because its answer is yes and events would really be
        // queued and sent.
        if (c.seeded) {
            // Thirty events are more than the twenty that start an upload, so only the gate or the
            // answer can hold them back.
            for (int i = 0; i < 30; ++i) a.log(i % 2 ? QStringLiteral("app.open") : QStringLiteral("screen.open"));
            a.requestFlush();
            ASSERT_TRUE(k.settled());
        }
        a.sendBeforeQuit(1.5);
        EXPECT_TRUE(k.posts().empty());
        k.analytics.reset();
    }
}

TEST(UsageUploadPort, ABuildWithoutAnEndpointKeepsItsQueue) {
    AnalyticsKit kit;
    auto port = AnalyticsUpload::forProgram(*kit.settings);
    // These settings hold no endpoint, which makes the site unusable.
    ASSERT_FALSE(port->site().usable());
    Analytics a({}, kit.folder, kit.settings, port, kit.clock, kit.stamps);
    // Above the threshold of twenty, so an upload is asked for; it must neither start nor cost
    // events, in memory or on disk.
    for (int i = 0; i < 25; ++i) a.log(QStringLiteral("app.open"));
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(a.sending());
    a.sendBeforeQuit(1.5);
    EXPECT_EQ(a.queue.get().size(), 25);
    EXPECT_EQ(kit.queueFile().size(), 25);
}

TEST(UsageUploadPort, TheTestSiteLeadsTheProgramsUploadToTheFake) {
    if (!testHooksBuilt()) GTEST_SKIP() << "a build without test hooks reads no test site";
    FakeHttpsServer server;
    server.route("POST", eventsPath, [](const FakeRequest&) { return answer(201); });
    // Names the fake's port and the authority file that its certificate is checked against.
    const std::string site = "{\"port\": " + std::to_string(server.port()) + ", \"ca\": \"" + server.caFile() + "\"}";
    ::setenv("SONARK_TEST_SITE", site.c_str(), 1);
    AnalyticsKit kit;
    kit.settings->set(usage::UploadSite::endpointKey, endpoint);
    kit.settings->set(usage::UploadSite::keyKey, key);
    // The variable has to be set by this call and can go right after it: the send below still
    // reaches the fake, and later tests do not see the setting.
    auto port = AnalyticsUpload::forProgram(*kit.settings);
    ::unsetenv("SONARK_TEST_SITE");
    Analytics a({}, kit.folder, kit.settings, port, kit.clock, kit.stamps);
    a.log(QStringLiteral("screen.open"));
    // Five seconds is an upper limit; the call returns earlier once the answer is in.
    a.sendBeforeQuit(5);
    ASSERT_EQ(server.log().size(), 1u);
    EXPECT_TRUE(a.queue.get().isEmpty());
}

}  // namespace
}  // namespace sonark::test
