// The calls built on the authenticated call, against the virtual Dropbox:
// disconnect, the daily health check, the probe and the account name; and
// that no token or code the server issued reaches the journal.
#include "DropboxApiCallKit.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <thread>

namespace sonark::test {
namespace accountcalls {

using Kind = DropboxFailure::Kind;
const std::string accountPath = VirtualDropbox::accountPath;
const std::string tokenPath = VirtualDropbox::tokenPath;
const std::string revokePath = VirtualDropbox::revokePath;
// The settings entry where a health check leaves its time. The tests that expect no stamp mean
// something only because the once-a-day test reads a value back under this same key.
const QString healthKey = QStringLiteral("dropboxHealthAt");

// --- disconnect --------------------------------------------------------------

TEST(DropboxDisconnect, RevokesThenForgetsEverything) {
    ApiCallKit k;
    int changed = 0;
    // Connected without a context object, so the lambda runs directly in whichever thread emits
    // the signal.
    QObject::connect(&k.client().events(), &db::DropboxEvents::changed, [&] { ++changed; });
    // drive hands back what the body threw, so a false result means the call ended without a
    // failure.
    ASSERT_FALSE(k.drive([&] { k.client().disconnect(); }));
    const auto sent = k.requests(revokePath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer " + k.issued.access.toStdString());
    EXPECT_EQ(sent[0].body, "");
    EXPECT_TRUE(k.dropbox.revoked(k.issued.access));
    // Both copies must be gone: held looks at the secret store itself, loadTokens asks the client,
    // which can go on working from memory after the store is emptied.
    EXPECT_EQ(k.kit.held(), std::nullopt);
    EXPECT_EQ(k.client().loadTokens(), std::nullopt);
    EXPECT_EQ(k.cursorDrops, 1);
    EXPECT_EQ(k.kit.named("dropbox.disconnect").size(), 1u);
    EXPECT_EQ(changed, 1);

    // A second disconnect sends nothing and cleans up again.
    ASSERT_FALSE(k.drive([&] { k.client().disconnect(); }));
    // The server's log keeps growing over the test, so a count still at one means the second
    // disconnect added no request.
    EXPECT_EQ(k.requests(revokePath).size(), 1u);
    EXPECT_EQ(k.kit.named("dropbox.disconnect").size(), 2u);
    EXPECT_EQ(k.cursorDrops, 2);
}

TEST(DropboxDisconnect, OfflineRetriesThenCleansUpAnyway) {
    ApiCallKit k;
    for (int i = 0; i < 3; ++i) k.server.script(revokePath, dropped());
    ASSERT_FALSE(k.drive([&] { k.client().disconnect(); }));
    // Three dropped tries have two waits between them: try, 0.5 s, try, 1 s, try. The fake clock
    // logs the waits.
    EXPECT_EQ(k.kit.clock->sleepLog(), (std::vector<double>{0.5, 1}));
    EXPECT_EQ(k.requests(revokePath).size(), 3u);
    EXPECT_EQ(k.kit.held(), std::nullopt);
    EXPECT_EQ(k.kit.named("dropbox.disconnect").size(), 1u);
}

TEST(DropboxDisconnect, SignedOutOrLockedSendsNothing) {
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "signed out");
        ApiCallKit k(false);
        if (locked) {
            // The locked case has a record that cannot be read, unlike the signed-out one, which
            // has none. The client is then built again so that it starts out against the failing
            // store.
            k.kit.hold(QByteArray("x"));
            k.kit.secrets->setReadFailure(SecretStore::noPrompt);
            k.kit.client = k.kit.make();
        }
        ASSERT_FALSE(k.drive([&] { k.client().disconnect(); }));
        EXPECT_TRUE(k.server.log().empty());
        EXPECT_EQ(k.cursorDrops, 1);
        EXPECT_EQ(k.kit.named("dropbox.disconnect").size(), 1u);
    }
}

// --- the daily health check --------------------------------------------------

TEST(DropboxHealth, OnceADayWithTheStampAndTheName) {
    ApiCallKit k;
    // The time is an argument of the check, so a day can pass here without moving the kit's clock.
    const double now = 1.8e9;
    k.dropbox.rename(apiKitAccount, QStringLiteral("Morva Records Ltd"));
    std::optional<QString> result;
    ASSERT_FALSE(k.drive([&] { result = k.client().checkHealth(now, true); }));
    EXPECT_EQ(result, QStringLiteral("ok"));
    EXPECT_EQ(k.requests(accountPath).size(), 1u);
    EXPECT_EQ(k.kit.settings->doubleValue(healthKey), now);
    const auto lines = k.kit.named("dropbox.health");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value("result"), "ok");
    EXPECT_EQ(k.client().loadTokens()->name, QStringLiteral("Morva Records Ltd"));
    EXPECT_EQ(db::Tokens::decode(*k.kit.held())->name, QStringLiteral("Morva Records Ltd"));

    // One second short of a day after the stamp: no result, and the request count stays at one.
    ASSERT_FALSE(k.drive([&] { result = k.client().checkHealth(now + 86'399, true); }));
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(k.requests(accountPath).size(), 1u);

    // An unchanged name is not written again.
    k.kit.hold(std::nullopt);  // a write would put it back
    // Exactly 86'400 seconds after the stamp the check is due again. It succeeds with an empty
    // store, so the client is using the sign-in it holds in memory.
    ASSERT_FALSE(k.drive([&] { result = k.client().checkHealth(now + 86'400, true); }));
    EXPECT_EQ(result, QStringLiteral("ok"));
    EXPECT_EQ(k.kit.held(), std::nullopt);
}

TEST(DropboxHealth, NothingWhenOfflineSignedOutOrLocked) {
    for (const char* why : {"offline", "signed out", "locked"}) {
        SCOPED_TRACE(why);
        const std::string w = why;
        // Only the offline case is signed in, which leaves the missing network as its one reason
        // to do nothing.
        ApiCallKit k(w == "offline");
        if (w == "locked") {
            k.kit.hold(QByteArray("x"));
            k.kit.secrets->setReadFailure(SecretStore::noPrompt);
            k.kit.client = k.kit.make();
        }
        // Starts with a value so that the empty result below must come from the call.
        std::optional<QString> result = QStringLiteral("x");
        ASSERT_FALSE(k.drive([&] { result = k.client().checkHealth(1.8e9, w != "offline"); }));
        EXPECT_EQ(result, std::nullopt);
        EXPECT_TRUE(k.server.log().empty());
        // A skipped check leaves no stamp, so it does not use up the day's check.
        EXPECT_FALSE(k.kit.settings->contains(healthKey));
        EXPECT_TRUE(k.kit.named("dropbox.health").empty());
    }
}

TEST(DropboxHealth, OutcomesOfFailedCalls) {
    struct Case {
        const char* name;
        std::vector<FakeFault> script;
        const char* result;
        bool signedInAfter;
    };
    // Only the token refused twice ends the sign-in; server errors, drops and a 403 leave it in
    // place.
    const std::vector<Case> cases = {
        {"503 x6", std::vector<FakeFault>(6, answer(503)), "http5xx", true},
        {"drops", std::vector<FakeFault>(3, dropped()), "offline", true},
        {"refused twice", {refusedToken("invalid_access_token"), refusedToken("invalid_access_token")}, "lost", false},
        {"403", {answer(403)}, "other", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApiCallKit k;
        for (const FakeFault& f : c.script) k.server.script(accountPath, f);
        std::optional<QString> result;
        ASSERT_FALSE(k.drive([&] { result = k.client().checkHealth(1.8e9, true); }));
        EXPECT_EQ(result, QString::fromLatin1(c.result));
        // A failed check is stamped like a good one, so a failing server is not asked again until
        // the next day.
        EXPECT_EQ(k.kit.settings->doubleValue(healthKey), 1.8e9);
        EXPECT_EQ(k.client().loadTokens().has_value(), c.signedInAfter);
    }
}

TEST(DropboxHealth, OverlappingChecksMakeOneCall) {
    ApiCallKit k;
    FakeFault slow;
    slow.routed = true;
    slow.delay = std::chrono::milliseconds(400);
    k.server.script(accountPath, slow);
    std::optional<QString> first;
    std::optional<QString> second = QStringLiteral("x");
    std::thread other([&] { k.drive([&] { first = k.client().checkHealth(1.8e9, true); }); });
    while (k.server.log().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop above has seen the first request reach the server, whose answer is held back 400
    // ms, so this check overlaps it. It returns empty at once instead of sending its own.
    ASSERT_FALSE(k.drive([&] { second = k.client().checkHealth(1.8e9, true); }));
    // The join must come before first is read, because the other thread writes it without a lock.
    other.join();
    EXPECT_EQ(first, QStringLiteral("ok"));
    EXPECT_EQ(second, std::nullopt);
    EXPECT_EQ(k.requests(accountPath).size(), 1u);
}

// --- the probe and the account name ----------------------------------------

TEST(DropboxProbe, AnyAnswerBelow500) {
    struct Case {
        const char* name;
        std::optional<FakeFault> fault;
        bool answers;
    };
    FakeFault silent;
    silent.routed = true;
    silent.delay = std::chrono::milliseconds(3000);
    const std::vector<Case> cases = {
        {"200", std::nullopt, true},
        {"401", refusedToken("invalid_access_token"), true},
        {"429", answer(429), true},
        {"503", answer(503), false},
        {"silence past the limit", silent, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApiCallKit k;
        // make copies the clock into the client, so clearing it counts only for the client built
        // on the next line. The 0.5 s limit then runs out well before the silent case's 3 s delay.
        k.kit.clock = nullptr;  // a real time limit
        k.kit.client = k.kit.make();
        k.storeSignIn();
        if (c.fault) k.server.script(accountPath, *c.fault);
        EXPECT_EQ(k.client().answers(0.5), c.answers);
        // One request even after a 503 or silence: the probe does not retry as the other calls do.
        EXPECT_EQ(k.requests(accountPath).size(), 1u);
        EXPECT_TRUE(k.kit.named("dropbox.http").empty()) << "the probe is no API call";
    }
    ApiCallKit none(false);
    EXPECT_FALSE(none.client().answers(0.5));
    EXPECT_TRUE(none.server.log().empty());
}

TEST(DropboxAccountName, NameTable) {
    struct Case {
        const char* json;
        const char* name;
    };
    // The display name wins if it is a string, then the email if it is one, then the fixed words.
    // A display name of 7 therefore gives the email.
    for (const Case c : {Case{R"({"name":{"display_name":"Morva"},"email":"a@b"})", "Morva"},
                         Case{R"({"name":{},"email":"a@b"})", "a@b"}, Case{R"({})", "your Dropbox"},
                         Case{R"({"name":{"display_name":7},"email":"a@b"})", "a@b"},
                         Case{R"({"name":"Morva","email":5})", "your Dropbox"}}) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(db::DropboxClient::accountNameOf(QJsonDocument::fromJson(c.json).object()), c.name);
    }
    ApiCallKit k;
    QString name;
    ASSERT_FALSE(k.drive([&] { name = k.client().fetchAccountName(); }));
    EXPECT_EQ(name, "Morva Records");
    ApiCallKit out(false);
    // Signed out, this call fails with notConnected, where the probe just answers false.
    EXPECT_EQ(dropboxFailure(out.drive([&] { out.client().fetchAccountName(); })), DropboxFailure(Kind::notConnected));
}

// --- secrets stay out of the journal ---------------------------------------

TEST(DropboxSecrets, NoIssuedTokenOrCodeInTheJournal) {
    // Starts signed out so that the sign-in goes through a real code exchange, which puts a code
    // as well as tokens at risk of being journaled.
    ApiCallKit k(false);
    const QString code = k.dropbox.code(apiKitAccount);
    db::Tokens got;
    ASSERT_FALSE(k.drive([&] {
        got = k.client().requestTokens({{"grant_type", "authorization_code"}, {"code", code}, {"client_id", apiKitAppKey}},
                                       std::nullopt, std::nullopt, QStringLiteral("s"));
        k.client().save(got);
    }));
    // Every path that journals: retries, refused tokens, a refresh, 5xx, health, disconnect.
    k.server.script(accountPath, dropped());
    // Answers are used up in the order scripted. The expired token leads to a refresh, which meets
    // the 429 waiting on the token path, so one health check passes through all of these.
    k.server.script(accountPath, refusedToken("expired_access_token"));
    k.server.script(accountPath, answer(503, {{"error_summary", "busy"}}));
    k.server.script(tokenPath, answer(429));
    ASSERT_FALSE(k.drive([&] { k.client().checkHealth(1.8e9, true); }));
    // With its refresh token revoked, the client cannot renew the access token refused next. The
    // results of the last two calls are ignored, since only their journal lines matter.
    k.dropbox.revokeRefresh(k.client().loadTokens()->refresh);
    k.server.script(accountPath, refusedToken("expired_access_token"));
    k.drive([&] { k.client().fetchAccountName(); });
    k.drive([&] { k.client().disconnect(); });
    // Guards against an empty pass: with no lines recorded, the loop below would check nothing.
    ASSERT_GT(k.kit.lineCount(), 5u);
    // The journal callback, named and lineCount take this same non-recursive mutex, so lineCount
    // is called before it, and nothing that journals may run while it is held.
    std::lock_guard guard(k.kit.lock);
    for (const auto& [event, fields] : k.kit.lines) {
        const QString line = event + QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(fields)).toJson());
        for (const QString& secret : k.dropbox.secrets()) EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
}

}  // namespace accountcalls
}  // namespace sonark::test
