// The model's Dropbox over its life, against the virtual Dropbox: the
// listeners, the recheck on the client's fake clock, the disconnect on a real
// library, the web page of a find's folder, and the pass that marks a library
// as read under the current rules of reading Dropbox.
#include "model/DropboxModelKit.h"

#include "core/ReasonTexts.h"
#include "dropbox/client/DropboxCounters.h"
#include "dropbox/client/DropboxEvents.h"
#include "dropbox/listing/DropboxListingEvents.h"
#include "model/dropbox/DropboxLife.h"
#include "platform/NetworkPath.h"

#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sonark {
namespace {

using test::annID;
using test::bobID;
using test::waitUntil;

// The client's setting with the wall time of its last health check, in seconds. Tests write it to
// make the next check due or not; 0 stands for never.
const QString healthAt = QStringLiteral("dropboxHealthAt");

// The base of the tests here: a signed-out model on the virtual Dropbox, with a network path that
// can be switched offline. Requests are counted in the server's log and events in the client's
// journal, mostly as a difference from a count taken before the step.
class DropboxLifeTest : public test::DropboxModelTest {
protected:
    DropboxLifeTest() { life().networkPath = path; }
    // Looked up from the current model at each call. A test that builds a new model gets a new
    // life with it and must set the network path again; once the model is reset, this must not be
    // called.
    DropboxLife& life() { return DropboxLife::of(*model); }
    std::size_t requestsTo(const std::string& route) const {
        std::size_t n = 0;
        for (const test::FakeRequest& r : server.log()) n += r.path == route;
        return n;
    }
    std::size_t accountRequests() const { return requestsTo(test::VirtualDropbox::accountPath); }
    std::size_t clientLines(const QString& event) { return clientKit.named(event).size(); }
    // One recheck run to its end; its health answer.
    std::optional<QString> recheckNow() {
        // Two optionals, one inside the other: the outer one is filled when the recheck has ended,
        // the inner one is its answer. Both a timeout and "no health asked" come back as none, so
        // the wait has its own check.
        const auto out = start<std::optional<QString>>([this] { return life().runDropboxRecheck(); });
        EXPECT_TRUE(waitUntil([&] { return out->has_value(); }));
        return out->value_or(std::nullopt);
    }
    // Lets the main loop run a while: what was going to start has started.
    static void spin(int ms = 300) {
        QElapsedTimer timer;
        timer.start();
        // The wait is used for its side effect of running the loop until the time is up. Checks
        // that something did not happen a second time need this pause, or they would pass simply
        // by coming too early.
        waitUntil([&] { return timer.elapsed() > ms; });
    }
    // A trouble counted a day and a second ago: the next report journals it.
    void troubleADayAgo() {
        client->countTrouble(dropbox::Counter::rateLimited);
        // 86,400 seconds are a day; the one second more puts the trouble past it.
        clientKit.clock->setWall(clientKit.clock->wall() + 86'401);
    }
    // Adds a Dropbox source and its videos: "d-A" with 2 videos gives d:d-A:/v0 and d:d-A:/v1.
    // With a reason the videos are stored as skipped, that is, held back; with 0 videos the source
    // stands alone.
    void addDropboxFolder(const QString& id, bool enabled, qint64 videos, const QString& reason = {}) {
        addSource(id, QStringLiteral("dropbox"), 2, enabled, QStringLiteral("/") + id);
        for (qint64 i = 0; i < videos; ++i) {
            test::VideoSpec video;
            video.id = QStringLiteral("d:") + id + QStringLiteral(":/v") + QString::number(i);
            video.source = id;
            video.recording = video.id;
            video.relPath = QStringLiteral("v") + QString::number(i) + QStringLiteral(".mov");
            if (!reason.isEmpty()) {
                video.status = qint64(VideoStatus::skipped);
                video.reason = reason;
            }
            addVideo(video);
        }
    }
    std::shared_ptr<FakeNetworkPath> path = std::make_shared<FakeNetworkPath>(true);
};

// MARK: listeners

TEST_F(DropboxLifeTest, ListenersAreInstalledOnceAndTheFirstCheckRunsOnce) {
    connectNow();
    // Counted after connecting, so that a request made by the sign-in itself is not taken for the
    // check.
    const std::size_t before = accountRequests();
    // Switched on before listening, because the first check is started from listenToDropbox.
    life().rechecks = true;
    life().listenToDropbox();
    life().listenToDropbox();
    EXPECT_TRUE(life().listening());
    ASSERT_TRUE(waitUntil([&] { return clientLines(QStringLiteral("dropbox.health")) == 1; }));
    // The wait above ends at the first health line. A second check, started by the second call,
    // would need this time to show itself.
    spin();
    EXPECT_EQ(accountRequests(), before + 1);
    EXPECT_EQ(clientLines(QStringLiteral("dropbox.health")), 1u);
    // One listener of the client's change note: one refresh per note.
    const int rebuilds = model->dropboxUI().rebuilds();
    client->events().changed();
    ASSERT_TRUE(waitUntil([&] { return model->dropboxUI().rebuilds() > rebuilds; }));
    spin();
    EXPECT_EQ(model->dropboxUI().rebuilds(), rebuilds + 1);
}

TEST_F(DropboxLifeTest, TestsModeRunsNoRecheckAtStartOrOnActivation) {
    connectNow();
    // A trouble is due to be reported, so a recheck that did run would leave a counters line;
    // without it the last check would prove nothing.
    troubleADayAgo();
    const std::size_t before = accountRequests();
    EXPECT_FALSE(life().rechecks);
    life().listenToDropbox();
    life().applicationBecameActive();
    spin();
    EXPECT_EQ(accountRequests(), before);
    EXPECT_EQ(clientLines(QStringLiteral("dropbox.health")), 0u);
    EXPECT_EQ(clientLines(QStringLiteral("dropbox.counters")), 0u);
}

TEST_F(DropboxLifeTest, ACarriedOnListingQueuesOneScan) {
    life().listenToDropbox();
    // The listing events are one object for the whole process, so the test can send the note
    // itself without running a listing.
    emit dropbox::DropboxListingEvents::shared().carriedOn(QStringLiteral("k:/a"));
    ASSERT_TRUE(waitUntil([&] { return scansAsked() == 1; }));
    EXPECT_EQ(model->queuedScanWhy, ScanAsk::listing);
}

TEST_F(DropboxLifeTest, NotesAfterTheModelIsGoneDoNothing) {
    life().rechecks = true;
    life().listenToDropbox();
    // The client and the shared listing events outlive the model, so notes can still arrive after
    // it has gone. The test passes if a listener left behind does not touch the destroyed model.
    model.reset();
    emit dropbox::DropboxListingEvents::shared().carriedOn(QStringLiteral("k:/a"));
    client->events().changed();
    spin();
    SUCCEED();
}

// MARK: the recheck

TEST_F(DropboxLifeTest, RecheckAsksTheHealthOnlyWhenOnlineAndDue) {
    struct Case {
        const char* name;
        bool online;
        std::optional<double> checkedAgo;  // the last health check, seconds ago
        std::size_t requests;
        std::optional<QString> health;
    };
    // The health is asked when the path is online and the last check is over a day old: 86,500
    // seconds is past 86,400, 3,600 is not. The number of requests is also the number of health
    // lines expected.
    const std::vector<Case> table{
        {"offline", false, std::nullopt, 0, std::nullopt},
        {"online and due", true, std::nullopt, 1, QStringLiteral("ok")},
        {"online, a day and more since", true, 86'500, 1, QStringLiteral("ok")},
        {"online, not due", true, 3'600, 0, std::nullopt},
    };
    connectNow();
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        path->setOnline(c.online);
        troubleADayAgo();
        // Set after troubleADayAgo, which moves the clock on by a day. Written before it, a check
        // "3,600 seconds ago" would already be 90,001 seconds old and due.
        clientKit.settings->set(healthAt, c.checkedAgo ? clientKit.clock->wall() - *c.checkedAgo : 0.0);
        const std::size_t counters = clientLines(QStringLiteral("dropbox.counters"));
        const std::size_t healths = clientLines(QStringLiteral("dropbox.health"));
        const std::size_t before = accountRequests();
        EXPECT_EQ(recheckNow(), c.health);
        EXPECT_EQ(accountRequests(), before + c.requests);
        // The counters are written in every row, offline too: that report goes to the journal and
        // needs no network.
        EXPECT_EQ(clientLines(QStringLiteral("dropbox.counters")), counters + 1);
        EXPECT_EQ(clientLines(QStringLiteral("dropbox.health")), healths + c.requests);
        if (c.health) {
            EXPECT_EQ(clientKit.named(QStringLiteral("dropbox.health")).back(), (QVariantMap{{"result", *c.health}}));
        }
        // At once again: nothing due, nothing more to report.
        EXPECT_EQ(recheckNow(), std::nullopt);
        EXPECT_EQ(accountRequests(), before + c.requests);
        EXPECT_EQ(clientLines(QStringLiteral("dropbox.counters")), counters + 1);
    }
}

TEST_F(DropboxLifeTest, OfflineRecheckStillRereadsTheKeyringRefreshesAndChecksTheOwner) {
    connectNow();
    const QString annKey = keyOf(annID);
    // The library belongs to Ann, so a sign-in of anyone else has to raise the question about the
    // owner.
    index->setMeta(QStringLiteral("dropboxOwner"), annKey);
    addDropboxFolder(QStringLiteral("d-A"), true, 1);
    reload();
    path->setOnline(false);
    // Bob's sign-in put in the keyring behind the client's back.
    dropbox::Tokens bob;
    bob.access = QStringLiteral("a");
    bob.refresh = QStringLiteral("r");
    bob.account = bobID;
    bob.name = QStringLiteral("Bob");
    bob.expires = 4e9;
    // Put straight into the held sign-in, past the client, which goes on believing it is Ann's
    // until it reads the keyring again.
    clientKit.hold(bob.encode());
    const std::size_t before = accountRequests();
    // Offline there is no health answer and no request, yet the account name and the question
    // below both come from the sign-in just read.
    EXPECT_EQ(recheckNow(), std::nullopt);
    EXPECT_EQ(accountRequests(), before);
    EXPECT_EQ(model->dropboxUI().accountName(), QStringLiteral("Bob"));
    ASSERT_TRUE(model->dropboxQuestion());
    EXPECT_EQ(model->dropboxQuestion()->name, QStringLiteral("Bob"));
}

// MARK: disconnect

TEST_F(DropboxLifeTest, DisconnectKeepsTheLibraryAndSaysWhatStaysFound) {
    struct Case {
        const char* name;
        bool link;
        QString notice;
    };
    const std::vector<Case> table{
        {"with a link source", true,
         QStringLiteral("Dropbox is disconnected. What was read in your Dropbox folders and links stays found; the "
                        "rest waits until you connect again.")},
        {"without one", false,
         QStringLiteral("Dropbox is disconnected. What was read in your Dropbox folders stays found; the rest waits "
                        "until you connect again.")},
    };
    // The library is made once for both rows. Only the link source comes and goes, so the counts
    // of 2 videos and 1 match at the end also show that the first disconnect removed nothing.
    addDropboxFolder(QStringLiteral("d-A"), true, 2);
    addTrack(QStringLiteral("t1"));
    addMatch(QStringLiteral("d:d-A:/v0"), QStringLiteral("t1"));
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        db().run("DELETE FROM sources WHERE kind = 'link'");
        if (c.link) addSource(QStringLiteral("l-1"), QStringLiteral("link"), 3, true, QStringLiteral("/l"));
        reload();
        // Needed in each round, since the round before ended signed out.
        connectNow();
        // The last round's notice is cleared, or it could stand in for one that never came.
        writeField(model->notice).set(std::nullopt);
        const qint64 sources = count("SELECT count(*) FROM sources");
        const std::size_t disconnects = clientLines(QStringLiteral("dropbox.disconnect"));
        waitFor(life().disconnectDropbox());
        ASSERT_TRUE(model->notice());
        EXPECT_EQ(model->notice()->text, c.notice);
        EXPECT_FALSE(model->notice()->isProblem);
        EXPECT_TRUE(client->isSignedOut());
        EXPECT_FALSE(model->dropboxUI().connected());
        EXPECT_EQ(clientLines(QStringLiteral("dropbox.disconnect")), disconnects + 1);
        EXPECT_EQ(count("SELECT count(*) FROM sources"), sources);
        EXPECT_EQ(count("SELECT count(*) FROM videos"), 2);
        EXPECT_EQ(count("SELECT count(*) FROM matches"), 1);
    }
}

// A port on the loopback that refuses every connection: bound, never
// listening, held for the test's life so that nothing else takes it.
class DropboxLifeRefusedPort {
public:
    DropboxLifeRefusedPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        // The address is zeroed, so the port is 0 and bind lets the system pick a free one;
        // getsockname then reads back which one it was, in network byte order. If any step fails
        // the port stays 0, which the test checks before using it.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~DropboxLifeRefusedPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time, by then perhaps belonging to something
    // else.
    DropboxLifeRefusedPort(const DropboxLifeRefusedPort&) = delete;
    DropboxLifeRefusedPort& operator=(const DropboxLifeRefusedPort&) = delete;
    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

// Dropbox out of reach: the revoke is tried three times, 0.5 s and 1 s apart
// on the client's clock; the sign-in stays until it gave up, then the local
// clean-up and the notice come all the same.
TEST_F(DropboxLifeTest, DisconnectAgainstAClosedPortWaitsThenCleansUpAndSays) {
    const DropboxLifeRefusedPort closed;
    ASSERT_NE(closed.port(), 0);
    CurlTransport::Options options = test::TestHttp::options(server);
    // Every host the client knows is led to the closed port, so each request fails at once with a
    // refused connection and no time is spent waiting on a network.
    for (auto& [host, to] : options.connectTo) to = "127.0.0.1:" + std::to_string(closed.port());
    clientKit.transport = std::make_shared<CurlTransport>(options);
    // The fixture's client and model were built on the working transport. The client is made again
    // on the new one, then the model on that client, and what the fixture had set on the old model
    // is set again by hand.
    client = clientKit.make();
    kit.services.dropboxClient = client;
    model = std::make_unique<AppModel>(kit.services);
    writeField(model->index).set(index);
    model->runnerHeld = true;
    life().networkPath = path;
    dropbox::Tokens signIn;
    signIn.access = QStringLiteral("a");
    signIn.refresh = QStringLiteral("r");
    signIn.account = annID;
    signIn.expires = 4e9;
    // Stored directly, since signing in through the server is not possible with the port closed.
    client->save(signIn);
    ASSERT_TRUE(clientKit.held());

    const std::shared_ptr<FakeClock> clock = clientKit.clock;
    const TaskHandle task = life().disconnectDropbox();
    for (const double wait : {0.5, 1.0}) {
        SCOPED_TRACE(wait);
        // The clock may move only once the retry is asleep on it. Advanced earlier, the time would
        // have passed before the sleep began, and the task would wait for good.
        ASSERT_TRUE(waitUntil([&] { return clock->sleepers() == 1; }));
        EXPECT_EQ(clock->sleepLog().back(), wait);
        EXPECT_TRUE(clientKit.held()) << "the sign-in stays while the revoke is retried";
        EXPECT_FALSE(model->notice());
        clock->advance(wait);
    }
    // The third try follows the second wait and is the last. No further sleep comes after it, so
    // the task ends without another advance.
    waitFor(task);
    EXPECT_EQ(clock->sleepLog(), (std::vector<double>{0.5, 1}));
    // Three tries make two retries, one line for each wait.
    EXPECT_EQ(clientLines(QStringLiteral("dropbox.retry")), 2u);
    EXPECT_EQ(clientKit.held(), std::nullopt);
    EXPECT_TRUE(client->isSignedOut());
    EXPECT_EQ(clientLines(QStringLiteral("dropbox.disconnect")), 1u);
    ASSERT_TRUE(model->notice());
    // There is no link source in this library, so the words are those without links. They are the
    // same as after a revoke that worked.
    EXPECT_EQ(model->notice()->text, DropboxLife::disconnectedText(false));
    EXPECT_FALSE(model->dropboxUI().connected());
}

// MARK: the web page of a find

TEST_F(DropboxLifeTest, ShowInDropboxOpensTheFolderOnTheVideo) {
    Clip clip;
    clip.sourceKind = SourceRow::Kind::dropbox;
    clip.sourcePath = QStringLiteral("/Team");
    clip.relPath = QStringLiteral("Shoots/day1.mov");
    clip.fileName = QStringLiteral("day1.mov");
    // The reveal answers false although the page is opened. The address joins the source's path
    // with the folder part of the relative one, /Team and Shoots, and names the file as the
    // preview.
    EXPECT_FALSE(model->revealClip(clip));
    ASSERT_EQ(kit.desktop->opened.size(), 1);
    EXPECT_EQ(kit.desktop->opened.front(), QStringLiteral("https://www.dropbox.test/home/Team/Shoots?preview=day1.mov"));
}

// MARK: the rules pass

class DropboxRulesPass : public DropboxLifeTest {
protected:
    DropboxRulesPass() {
        root = dir.file(QStringLiteral("Dropbox"));
        QDir().mkpath(root + QStringLiteral("/Clips"));
        QDir().mkpath(dir.file(QStringLiteral("Elsewhere")));
        port->roots = {root};
    }
    // Runs the pass to its end. True means that the library needs a scan under the current rules;
    // false means either that nothing needs it or that the pass could not decide yet. The mark
    // tells these two apart.
    bool runPass() {
        const auto out = start<bool>([this] { return model->upgradeDropboxRules(); });
        EXPECT_TRUE(waitUntil([&] { return out->has_value(); }));
        return out->value_or(false);
    }
    std::optional<QString> mark() { return index->meta(QStringLiteral("dropboxRules")); }
    // Adds an ordinary footage folder, not a Dropbox source, with one video skipped for the given
    // reason.
    void addFootage(const QString& id, const QString& folder, const QString& reason) {
        addSource(id, QStringLiteral("videos"), 1, true, folder);
        test::VideoSpec video;
        video.id = id + QStringLiteral(":v");
        video.source = id;
        video.relPath = QStringLiteral("v.mov");
        video.recording = video.id;
        video.status = qint64(VideoStatus::skipped);
        video.reason = reason;
        addVideo(video);
    }
    QString root;
};

TEST_F(DropboxRulesPass, AnswersOnItsEdges) {
    const QString notConnected = ReasonText::dropboxNotConnected.toString();
    const QString inFinder = ReasonText::onlineOnlyInFinder.toString();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool scan;
    };
    // A scan is due for an enabled Dropbox folder that has no videos yet or has some waiting for
    // the connection, and for online-only videos in a footage folder inside the local Dropbox. A
    // disabled folder, a reason that does not fit the kind of source, or a folder outside Dropbox
    // asks for none.
    const std::vector<Case> table{
        {"nothing of Dropbox", [] {}, false},
        {"an enabled Dropbox folder without counted videos",
         [this] { addDropboxFolder(QStringLiteral("d-A"), true, 0); }, true},
        {"a disabled Dropbox folder with held-back videos",
         [&] { addDropboxFolder(QStringLiteral("d-B"), false, 2, notConnected); }, false},
        {"an enabled Dropbox folder with videos waiting for Dropbox",
         [&] { addDropboxFolder(QStringLiteral("d-C"), true, 1, notConnected); }, true},
        {"online only in a footage folder inside the local Dropbox",
         [&] { addFootage(QStringLiteral("v-1"), root + QStringLiteral("/Clips"), inFinder); },
         true},
        {"the same reason on a Dropbox folder source",
         [&] { addDropboxFolder(QStringLiteral("d-D"), true, 1, inFinder); }, false},
        {"not connected, outside any Dropbox folder",
         [&] {
             addFootage(QStringLiteral("v-2"), dir.file(QStringLiteral("Elsewhere")), notConnected);
         },
         false},
    };
    connectNow();
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        db().run("DELETE FROM videos");
        db().run("DELETE FROM sources");
        // The mark has to go as well: left from the row before, it would end the pass before it
        // looked at the new sources.
        index->setMeta(QStringLiteral("dropboxRules"), std::nullopt);
        c.arrange();
        reload();
        EXPECT_EQ(runPass(), c.scan);
        // When a scan is due the pass leaves the library unmarked, because the listing before that
        // scan sets the mark. If the scan never gets that far, the next pass asks for it again.
        EXPECT_EQ(mark(), c.scan ? std::nullopt : std::optional<QString>(QStringLiteral("3")));
        // Marked: the pass ends at once from then on.
        if (!c.scan) {
            EXPECT_FALSE(runPass());
        }
    }
}

TEST_F(DropboxRulesPass, SignedOutDefersWithoutAMark) {
    // The same folder gives a scan when signed in. Signed out, the pass answers false but leaves
    // no mark, so the question stays open for a later start with a sign-in.
    addDropboxFolder(QStringLiteral("d-A"), true, 0);
    reload();
    EXPECT_FALSE(runPass());
    EXPECT_EQ(mark(), std::nullopt);
}

// Start-up over the library, signed in as Ann (the library owned by her).
class DropboxStartup : public DropboxRulesPass {
protected:
    DropboxStartup() {
        connectNow();
        // The start-up opens its library through this function and is given the one the test has
        // filled.
        kit.services.openIndex = [this](const QString&) { return index; };
    }
    // A new model for each start. The folder, the held runner and the network path are set before
    // start(), which itself runs the rules pass and asks for the scan.
    void startNow() {
        model = std::make_unique<AppModel>(kit.services);
        model->dataFolder = dir.path();
        model->runnerHeld = true;
        life().networkPath = path;
        run([this] { return model->start(); });
    }
};

TEST_F(DropboxStartup, QueuesARulesScanUnlessTheOwnerIsAskedAbout) {
    struct Case {
        const char* name;
        bool otherOwner;
        bool rulesScan;
    };
    // The order of the rows counts: the foreign owner written in the second stays in the library,
    // and nothing clears it for a row after it.
    for (const Case& c : std::vector<Case>{{"the same owner", false, true}, {"another owner", true, false}}) {
        SCOPED_TRACE(c.name);
        db().run("DELETE FROM sources");
        addDropboxFolder(QStringLiteral("d-A"), true, 0);
        if (c.otherOwner) index->setMeta(QStringLiteral("dropboxOwner"), QStringLiteral("someone else"));
        startNow();
        EXPECT_EQ(scansAsked(), c.rulesScan ? 1 : 0);
        if (c.rulesScan) {
            EXPECT_EQ(model->queuedScanWhy, ScanAsk::rules);
        }
        // The question about the owner comes first and holds the scan back. The library stays
        // unmarked in both rows, so the scan is not lost, and the listeners are installed either
        // way.
        EXPECT_EQ(bool(model->dropboxQuestion()), c.otherOwner);
        EXPECT_EQ(mark(), std::nullopt);
        EXPECT_TRUE(life().listening());
    }
}

// A Dropbox port that holds a sign-in or not, and reaches no folder.
class SignInPort final : public DropboxPort {
public:
    bool available() const override { return true; }
    bool isConnected() const override { return signedIn; }
    std::optional<QUrl> webPage(const QString&) const override { return std::nullopt; }
    bool hasUnfinishedListing() const override { return false; }
    QStringList localFolders() const override { return {}; }
    bool signedIn = false;
};

// A free function, not a coroutine lambda: its parameters are kept in the coroutine's own frame,
// while a lambda's captures would go with the closure. The model and the flag are only pointed to
// and must outlive the task.
QCoro::Task<void> listOnce(TaskGuard guard, AppModel* model, bool* done) {
    QCoro::Task<ListingOutcome> pass = model->listBeforeScan(ListingAsk{});
    co_await guard(std::move(pass));
    *done = true;
}

TEST(DropboxRulesMark, AListingPassWithASignInMarksTheLibrary) {
    for (const bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn ? "signed in" : "signed out");
        // Library, kit, port and model are new in each round, so the mark of one round cannot show
        // up in the other.
        test::FreshLibrary library;
        test::ModelKit kit;
        const auto port = std::make_shared<SignInPort>();
        port->signedIn = signedIn;
        // The port goes into the services before the model is built from them.
        kit.services.dropbox = port;
        AppModel model(kit.services);
        writeField(model.index).set(library.index);
        bool done = false;
        spawnMain(&model, [&](TaskGuard guard) { return listOnce(std::move(guard), &model, &done); });
        // `done` is set only after the listing pass has returned, so the mark is read when nothing
        // more will be written.
        ASSERT_TRUE(waitUntil([&] { return done; }));
        // This is where the mark comes from after a rules scan: a listing pass with a sign-in
        // writes "3", the same value the rules pass writes when there is nothing to do. Signed
        // out, the library stays unmarked and is looked at again.
        EXPECT_EQ(library.index->meta(QStringLiteral("dropboxRules")),
                  signedIn ? std::optional<QString>(QStringLiteral("3")) : std::nullopt);
    }
}

}  // namespace
}  // namespace sonark
