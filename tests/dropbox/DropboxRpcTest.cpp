// The token endpoint, the shared refresh and the authenticated call against
// the virtual Dropbox: what is sent, how answers are read, and the retries
// in virtual time (the fake clock moves by each wait the call asks for).
#include "DropboxApiCallKit.h"

#include "foundation/concurrency/CancellationError.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <thread>

namespace sonark::test {
namespace rpctest {

using Kind = DropboxFailure::Kind;
// Scripted faults are queued on a fake server, a client call runs against it, and the outcome is
// compared with the requests received, the waits slept, the journal lines and the counters.
// ApiCallKit::drive runs a call and hands back the exception it threw, or null, so ASSERT_FALSE on
// its result means success. Faults must be scripted before the call; they are used up in order,
// after which the server's normal answer follows. Authenticated calls use the stored sign-in and
// go to the token endpoint when it needs renewing, so request counts on both paths show whether a
// refresh took place.
const std::string accountPath = VirtualDropbox::accountPath;
const std::string tokenPath = VirtualDropbox::tokenPath;

// --- the form and the token answer ---------------------------------------

TEST(DropboxTokenForm, SortedAndPercentEncoded) {
    // The fields go in out of order and come out by key, so the body is predictable and the
    // request tests can compare it as a whole string.
    EXPECT_EQ(db::DropboxClient::formBody({{"refresh_token", "r"}, {"grant_type", "refresh_token"}, {"client_id", "k"}}),
              QByteArray("client_id=k&grant_type=refresh_token&refresh_token=r"));
    // A space becomes %20, not the plus sign that forms often use, and a real plus becomes %2B;
    // only the marks - . _ ~ pass unchanged.
    EXPECT_EQ(db::DropboxClient::formBody({{"v", "a b+c/d:e-f.g_h~i"}}), QByteArray("v=a%20b%2Bc%2Fd%3Ae-f.g_h~i"));
    // Text is encoded as UTF-8 first, so one accented letter gives two escaped bytes.
    EXPECT_EQ(db::DropboxClient::formBody({{"v", QStringLiteral("é")}}), QByteArray("v=%C3%A9"));
}

TEST(DropboxTokenAnswer, FieldsFromTheAnswerOrThePreviousSignIn) {
    // Stands for the sign-in held before a refresh; read() passes it only when withPrevious is
    // true, which separates a refresh from a code exchange.
    const db::Tokens previous = sampleTokens();
    const double now = 1.7e9;
    const auto read = [&](const char* json, std::optional<QString> refresh, bool withPrevious,
                          std::optional<QString> scope = std::nullopt) {
        return db::DropboxClient::readTokenAnswer(json, refresh,
                                                  withPrevious ? std::optional(previous) : std::nullopt, scope, now);
    };
    // A refresh: the old refresh token, account, name and scope stay.
    const db::Tokens renewed = read(R"({"access_token":"a2","expires_in":14400})", previous.refresh, true);
    EXPECT_EQ(renewed.access, "a2");
    // 14,400 s of lifetime less a margin of 120 s, so the token counts as expired two minutes
    // before the server's own limit.
    EXPECT_EQ(renewed.expires, now + 14'280);
    EXPECT_EQ(renewed.refresh, previous.refresh);
    EXPECT_EQ(renewed.account, previous.account);
    EXPECT_EQ(renewed.name, previous.name);
    EXPECT_EQ(renewed.scope, previous.scope);
    // A code exchange: the answer's refresh token and account; the asked
    // scope when the answer has none.
    const db::Tokens exchanged =
        read(R"({"access_token":"a","expires_in":100,"refresh_token":"r","account_id":"dbid:x"})", std::nullopt, false,
             QStringLiteral("files.content.read"));
    EXPECT_EQ(exchanged.refresh, "r");
    EXPECT_EQ(exchanged.account, "dbid:x");
    // Neither the answer nor an earlier sign-in gives a name, so it stays unset instead of
    // becoming an empty string.
    EXPECT_EQ(exchanged.name, std::nullopt);
    EXPECT_EQ(exchanged.scope, QStringLiteral("files.content.read"));
    // A scope in the answer wins over the one in the previous sign-in.
    EXPECT_EQ(read(R"({"access_token":"a","expires_in":1,"scope":"s"})", QStringLiteral("r"), true).scope, "s");
    // Lifetimes are clamped to 0 … a year.
    EXPECT_EQ(read(R"({"access_token":"a","expires_in":-5})", QStringLiteral("r"), true).expires, now - 120);
    // 1e300 is far outside any integer type, so it has to be limited to the year before it becomes
    // a whole number of seconds.
    EXPECT_EQ(read(R"({"access_token":"a","expires_in":1e300})", QStringLiteral("r"), true).expires,
              now + 31'536'000 - 120);

    // In order: a list, an empty body, no access token, no lifetime, a lifetime as text, a
    // fractional lifetime and a token that is a number. Each must fail as a bad response and not
    // be filled in from the previous sign-in.
    for (const char* bad : {R"([1])", "", R"({"expires_in":14400})", R"({"access_token":"a"})",
                            R"({"access_token":"a","expires_in":"14400"})", R"({"access_token":"a","expires_in":1.5})",
                            R"({"access_token":7,"expires_in":1})"}) {
        SCOPED_TRACE(bad);
        try {
            read(bad, QStringLiteral("r"), true);
            // Reached only when read() returned, which means a malformed answer was accepted.
            ADD_FAILURE() << "read";
        } catch (const DropboxFailure& f) {
            EXPECT_EQ(f.kind(), Kind::badResponse);
        }
    }
    // A code exchange answered without a refresh token.
    EXPECT_THROW(read(R"({"access_token":"a","expires_in":1})", std::nullopt, false), DropboxFailure);
}

// --- the token endpoint over the fake ----------------------------------------

TEST(DropboxTokenRequest, RefreshSendsTheFormAndStoresTheAnswer) {
    ApiCallKit k;
    // Passing true stores a sign-in whose access token has to be renewed, so accessToken() below
    // must go to the token endpoint.
    k.storeSignIn(true);
    const db::Tokens before = *k.client().loadTokens();
    QString token;
    ASSERT_FALSE(k.drive([&] { token = k.client().accessToken(); }));
    const auto sent = k.requests(tokenPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("content-type"), "application/x-www-form-urlencoded");
    // The refresh token in the body identifies the sign-in; the old access token is not sent
    // along.
    EXPECT_EQ(sent[0].header("authorization"), "");
    EXPECT_EQ(sent[0].body, "client_id=" + apiKitAppKey.toStdString() +
                                "&grant_type=refresh_token&refresh_token=" + before.refresh.toStdString());
    const db::Tokens after = *k.client().loadTokens();
    EXPECT_EQ(after.access, token);
    EXPECT_NE(token, before.access);
    // The expiry counts from the fake clock's wall time, with the same 14,400 - 120 s as in the
    // answer tests.
    EXPECT_EQ(after.expires, k.kit.clock->wall() + 14'280);
    EXPECT_EQ(after.refresh, before.refresh);
    EXPECT_EQ(after.name, before.name);
}

TEST(DropboxTokenRequest, CodeExchangeTakesTheAnswersRefreshTokenAndScope) {
    // With false the kit starts without a stored sign-in, so tokens found by loadTokens() at the
    // end could only have come from requestTokens.
    ApiCallKit k(false);
    const QString code = k.dropbox.code(apiKitAccount);
    db::Tokens got;
    ASSERT_FALSE(k.drive([&] {
        // The last argument is the scope asked for. It is only a fallback: the server's answer
        // names a scope, and that one is expected below.
        got = k.client().requestTokens({{"grant_type", "authorization_code"}, {"code", code}, {"client_id", apiKitAppKey}},
                                       std::nullopt, std::nullopt, QStringLiteral("asked"));
    }));
    EXPECT_EQ(got.account, apiKitAccount);
    EXPECT_EQ(got.scope, VirtualDropbox::scope);
    EXPECT_FALSE(got.refresh.isEmpty());
    EXPECT_EQ(k.client().loadTokens(), std::nullopt) << "requestTokens stores nothing";
}

TEST(DropboxTokenRequest, RetryAfterOnTheTokenEndpoint) {
    struct Case {
        const char* retryAfter;
        double wait;
    };
    // 45 is cut to the 30 s maximum and 0.5 is raised to the 1 s minimum. A date is not read as a
    // number of seconds, so the wait is the ordinary first one of 1 s.
    for (const Case c : {Case{"45", 30}, Case{"0.5", 1}, Case{"Wed, 21 Oct 2015 07:28:00 GMT", 1}}) {
        SCOPED_TRACE(c.retryAfter);
        ApiCallKit k;
        k.storeSignIn(true);
        k.server.script(tokenPath, answer(429, {}, {{"Retry-After", c.retryAfter}}));
        ASSERT_FALSE(k.drive([&] { k.client().accessToken(); }));
        EXPECT_EQ(k.kit.clock->sleepLog(), std::vector<double>{c.wait});
        // The scripted 429 and the normal answer after it.
        EXPECT_EQ(k.requests(tokenPath).size(), 2u);
    }
}

TEST(DropboxTokenRequest, RateLimitedOnEveryAttempt) {
    ApiCallKit k;
    k.storeSignIn(true);
    // As many refusals as there are attempts, so the server's normal answer is not reached.
    for (int i = 0; i < 3; ++i) k.server.script(tokenPath, answer(429, {{"error", "too_many_requests"}}));
    const auto failure = dropboxFailure(k.drive([&] { k.client().accessToken(); }));
    EXPECT_EQ(failure, DropboxFailure::http(429, "too_many_requests"));
    EXPECT_EQ(k.requests(tokenPath).size(), 3u);
    // Waits lie between attempts only: 1 s and 2 s for three requests, with none after the last
    // refusal.
    EXPECT_EQ(k.kit.clock->sleepLog(), (std::vector<double>{1, 2}));
    const auto lines = k.kit.named("dropbox.token");
    ASSERT_EQ(lines.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].value("try").toInt(), i + 1);
        EXPECT_EQ(lines[i].value("status").toInt(), 429);
        EXPECT_TRUE(lines[i].value("refresh").toBool());
    }
    // Three 429 answers count as two rate limits and one failed refresh: the last one ends the
    // refresh and is counted there instead.
    EXPECT_EQ(k.counted(db::Counter::rateLimited), 2);
    EXPECT_EQ(k.counted(db::Counter::refreshFailed), 1);
    EXPECT_TRUE(k.client().loadTokens().has_value()) << "a failed refresh keeps the sign-in";
}

TEST(DropboxTokenRequest, ServerTroubleThenSuccessAndDropsThenSuccess) {
    {
        ApiCallKit k;
        k.storeSignIn(true);
        k.server.script(tokenPath, answer(503));
        k.server.script(tokenPath, answer(503));
        ASSERT_FALSE(k.drive([&] { k.client().accessToken(); }));
        // A 5xx without Retry-After follows the same 1 s and 2 s as a 429 on this endpoint.
        EXPECT_EQ(k.kit.clock->sleepLog(), (std::vector<double>{1, 2}));
        EXPECT_EQ(k.counted(db::Counter::http5xx), 2);
    }
    {
        ApiCallKit k;
        k.storeSignIn(true);
        k.server.script(tokenPath, dropped());
        k.server.script(tokenPath, dropped());
        ASSERT_FALSE(k.drive([&] { k.client().accessToken(); }));
        EXPECT_EQ(k.kit.clock->sleepLog(), (std::vector<double>{1, 2}));
        // Dropped connections have a journal name of their own, because there is no HTTP status to
        // report; their tries count from 1.
        const auto lines = k.kit.named("dropbox.tokenRetry");
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].value("try").toInt(), 1);
        EXPECT_EQ(lines[1].value("try").toInt(), 2);
        EXPECT_EQ(lines[0].value("net").toInt(), int(NetworkFailure::Code::connectionLost));
    }
}

TEST(DropboxTokenRequest, OtherTransportFailuresEndAtOnce) {
    ApiCallKit k;
    CurlTransport::Options options = TestHttp::options(k.server);
    // The server's certificate does not chain to this CA file, so the TLS handshake fails before a
    // request is sent.
    options.caFile = k.server.otherCaFile();  // the certificate is refused
    k.kit.transport = std::make_shared<CurlTransport>(options);
    // The client is made again after the transport is replaced, so that the calls below go through
    // the new one.
    k.kit.client = k.kit.make();
    k.storeSignIn(true);
    const int refused = int(NetworkFailure::Code::certificateRefused);
    EXPECT_EQ(networkCode(k.drive([&] { k.client().accessToken(); })), refused);
    // The authenticated call reports the same failure as the bare refresh, unchanged, so the
    // caller can tell a refused certificate from a lost sign-in.
    EXPECT_EQ(networkCode(k.drive([&] {
                  k.client().rpc(QStringLiteral("users/get_current_account"), std::nullopt, true, 30);
              })),
              refused);
    // A refused certificate would be refused again, so there is no wait, no retry line and no
    // count.
    EXPECT_TRUE(k.kit.clock->sleepLog().empty());
    EXPECT_TRUE(k.kit.named("dropbox.tokenRetry").empty());
    EXPECT_TRUE(k.kit.named("dropbox.retry").empty());
    EXPECT_TRUE(db::readCounts(*k.kit.settings).isEmpty());
    // A transport failure says nothing about whether the sign-in is valid, so it must be kept.
    EXPECT_TRUE(k.client().loadTokens().has_value());
}

TEST(DropboxTokenRequest, InvalidGrantForgetsTheSignIn) {
    ApiCallKit k;
    k.storeSignIn(true);
    // From here the fake answers this refresh token with invalid_grant, a final answer: one
    // request and no retry.
    k.dropbox.revokeRefresh(k.issued.refresh);
    const auto failure = dropboxFailure(k.drive([&] { k.client().accessToken(); }));
    EXPECT_EQ(failure, DropboxFailure(Kind::notConnected));
    EXPECT_EQ(k.requests(tokenPath).size(), 1u);
    // Both the stored copy and what the client loads must be gone, or a later call would try the
    // dead refresh token again.
    EXPECT_EQ(k.kit.held(), std::nullopt);
    EXPECT_EQ(k.client().loadTokens(), std::nullopt);
    ASSERT_EQ(k.kit.named("dropbox.lost").size(), 1u);
    EXPECT_EQ(k.kit.named("dropbox.lost")[0].value("why"), "invalid_grant");
    // A revoked sign-in is not counted as a failed refresh, unlike the run of 429 answers above.
    EXPECT_TRUE(db::readCounts(*k.kit.settings).isEmpty());
}

TEST(DropboxAccessToken, StaleTokenDecidesTheRefresh) {
    ApiCallKit k;
    const db::Tokens stored = k.storeSignIn();
    QString got;
    // The token passed is the one the caller saw refused. It differs from the stored one, so
    // someone has renewed it already and the stored token is returned without a request.
    ASSERT_FALSE(k.drive([&] { got = k.client().accessToken(QStringLiteral("some-older-token")); }));
    EXPECT_EQ(got, stored.access);
    EXPECT_TRUE(k.requests(tokenPath).empty());
    // Now the refused token is the stored one, so its expiry time no longer counts and a refresh
    // is due.
    ASSERT_FALSE(k.drive([&] { got = k.client().accessToken(stored.access); }));
    EXPECT_NE(got, stored.access);
    EXPECT_EQ(k.requests(tokenPath).size(), 1u) << "an unexpired token the server refused is renewed";
    ApiCallKit none(false);
    EXPECT_EQ(dropboxFailure(none.drive([&] { none.client().accessToken(); })), DropboxFailure(Kind::notConnected));
}

// --- the authenticated call: the retry table -------------------------------

struct RetryCase {
    const char* name;
    // Faults answered in this order before the server returns to its normal account answer.
    std::vector<FakeFault> script;
    bool retry;
    // Requests on the account path, the first attempt included.
    std::size_t requests;
    // Seconds slept between attempts, so each row has one wait fewer than it has requests.
    std::vector<double> waits;
    std::optional<DropboxFailure> failure;  // none: success
    std::optional<int> net;                 // a network failure of this code
    qint64 rateLimited;
    qint64 http5xx;
    // How many refusals the request window hears of: a 429 is passed on, a 503 or a dropped
    // connection is not.
    std::size_t windowTold;
};

TEST(DropboxRpcRetries, Table) {
    const auto many = [](FakeFault f, int n) { return std::vector<FakeFault>(std::size_t(n), f); };
    // The summary's underscores become spaces and the trailing slash goes, which gives the "too
    // many requests" expected in the failures.
    const FakeFault tooMany = answer(429, {{"error_summary", "too_many_requests/"}});
    const int lost = int(NetworkFailure::Code::connectionLost);
    // HTTP refusals get up to six attempts with waits doubling from 1 to 16 s, while dropped
    // connections get three with 0.5 and 1 s. A Retry-After replaces the doubled wait: 3 is used
    // as it is, and 120 is cut to 60, a higher maximum than the 30 s of the token endpoint.
    const std::vector<RetryCase> cases = {
        {"429 x6", many(tooMany, 6), true, 6, {1, 2, 4, 8, 16}, DropboxFailure::http(429, "too many requests"), {}, 6, 0, 6},
        {"429 Retry-After 3, 200", {answer(429, {}, {{"Retry-After", "3"}})}, true, 2, {3}, {}, {}, 1, 0, 1},
        {"503 Retry-After 120, 200", {answer(503, {}, {{"Retry-After", "120"}})}, true, 2, {60}, {}, {}, 0, 1, 0},
        {"429, retry off", {tooMany}, false, 1, {}, DropboxFailure::http(429, "too many requests"), {}, 1, 0, 1},
        {"503 x6, empty body", many(answer(503), 6), true, 6, {1, 2, 4, 8, 16}, DropboxFailure::http(503, ""), {}, 0, 6, 0},
        {"drop, drop, 200", {dropped(), dropped()}, true, 3, {0.5, 1}, {}, {}, 0, 0, 0},
        {"drop x3", many(dropped(), 3), true, 3, {0.5, 1}, {}, lost, 0, 0, 0},
        {"401 missing_scope", {refusedToken("missing_scope")}, true, 1, {}, DropboxFailure(Kind::needsPermission), {}, 0, 0, 0},
    };
    for (const RetryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row has its own server, counters and sleep log, so leftover faults or counts cannot
        // reach the next row.
        ApiCallKit k;
        for (const FakeFault& f : c.script) k.server.script(accountPath, f);
        QJsonObject got;
        const std::exception_ptr failure = k.drive([&] {
            got = k.client().rpc(QStringLiteral("users/get_current_account"), std::nullopt, c.retry, 30);
        });
        EXPECT_EQ(k.requests(accountPath).size(), c.requests);
        EXPECT_EQ(k.kit.clock->sleepLog(), c.waits);
        // Both readings are compared in each row, so a network failure reported as a Dropbox
        // failure, or the reverse, does not pass.
        EXPECT_EQ(dropboxFailure(failure), c.failure);
        EXPECT_EQ(networkCode(failure), c.net);
        if (!c.failure && !c.net) { EXPECT_EQ(got.value("account_id").toString(), apiKitAccount); }
        // Here the last 429 is counted too, 6 for six answers, and so is the single one with
        // retries off; the token endpoint leaves its last one out.
        EXPECT_EQ(k.counted(db::Counter::rateLimited), c.rateLimited);
        EXPECT_EQ(k.counted(db::Counter::http5xx), c.http5xx);
        EXPECT_EQ(k.refusals.size(), c.windowTold);
        // Even the 401 row asks for no new token, because a missing scope cannot be cured by
        // renewing.
        EXPECT_TRUE(k.requests(tokenPath).empty());
    }
}

TEST(DropboxRpcRetries, JournalLinesOfRetriesAndAnswers) {
    ApiCallKit k;
    k.server.script(accountPath, dropped());
    k.server.script(accountPath, dropped());
    ASSERT_FALSE(k.drive([&] { k.client().rpc(QStringLiteral("users/get_current_account"), std::nullopt, true, 30); }));
    const auto retries = k.kit.named("dropbox.retry");
    ASSERT_EQ(retries.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(retries[i].value("net").toInt(), int(NetworkFailure::Code::connectionLost));
        // After a drop the line carries the index of the attempt that was lost, 0 and then 1.
        EXPECT_EQ(retries[i].value("attempt").toInt(), i);
        EXPECT_EQ(retries[i].value("endpoint"), "users/get_current_account");
    }

    ApiCallKit w;
    w.server.script(accountPath, answer(429, {}, {{"Retry-After", "3"}}));
    ASSERT_FALSE(w.drive([&] { w.client().rpc(QStringLiteral("users/get_current_account"), std::nullopt, true, 30); }));
    ASSERT_EQ(w.refusals.size(), 1u);
    // The window gets the server's Retry-After in seconds, so it can hold back other requests as
    // well.
    EXPECT_EQ(w.refusals[0], 3.0);
    const auto http = w.kit.named("dropbox.http");
    ASSERT_EQ(http.size(), 1u);
    EXPECT_EQ(http[0].value("status").toInt(), 429);
    EXPECT_EQ(http[0].value("attempt").toInt(), 0);
    const auto retry = w.kit.named("dropbox.retry");
    ASSERT_EQ(retry.size(), 1u);
    EXPECT_EQ(retry[0].value("wait").toDouble(), 3.0);
    // The http line above names the refused attempt, 0; this one names the attempt that follows
    // the wait, 1.
    EXPECT_EQ(retry[0].value("attempt").toInt(), 1);
}

TEST(DropboxRpcRetries, StopWhileWaitingAndStoppedBeforeTheWait) {
    ApiCallKit k;
    k.server.script(accountPath, answer(429));
    std::stop_source stop;
    // Run on a plain thread and not through drive, which would move the clock past the wait that
    // the stop has to interrupt.
    auto done = std::async(std::launch::async, [&] {
        try {
            k.client().rpc(QStringLiteral("users/get_current_account"), std::nullopt, true, 30, stop.get_token());
        } catch (const CancellationError&) {
            // True stands for a cancellation alone; a normal return or another exception ends as
            // false.
            return true;
        } catch (...) {
        }
        return false;
    });
    // The call must be asleep in its retry wait before the stop comes, or the stop could hit the
    // request instead and a different path would be checked.
    ASSERT_TRUE(k.kit.clock->waitForSleepers(1));
    stop.request_stop();
    EXPECT_TRUE(done.get());
    // The stop ends the wait without a second attempt.
    EXPECT_EQ(k.requests(accountPath).size(), 1u);
}

// --- refused tokens ----------------------------------------------------------

TEST(DropboxRpcTokens, ExpiredOnceRenewsAndSendsTheNewToken) {
    ApiCallKit k;
    k.server.script(accountPath, refusedToken("expired_access_token"));
    ASSERT_FALSE(k.drive([&] { k.client().rpc(QStringLiteral("users/get_current_account"), std::nullopt, true, 30); }));
    const auto sent = k.requests(accountPath);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(k.requests(tokenPath).size(), 1u);
    // k.issued keeps the tokens from the start, while loadTokens() reads what the refresh stored,
    // so the two lines show the old token sent first and the new one second.
    EXPECT_EQ(sent[0].header("authorization"), "Bearer " + k.issued.access.toStdString());
    EXPECT_EQ(sent[1].header("authorization"), "Bearer " + k.client().loadTokens()->access.toStdString());
    EXPECT_NE(sent[0].header("authorization"), sent[1].header("authorization"));
    const auto http = k.kit.named("dropbox.http");
    ASSERT_EQ(http.size(), 1u);
    EXPECT_EQ(http[0].value("status").toInt(), 401);
    // A single refusal cured by a renewal must not be journaled as a lost sign-in.
    EXPECT_TRUE(k.kit.named("dropbox.lost").empty());
}

TEST(DropboxRpcTokens, RefusedTwiceForgetsTheSignIn) {
    ApiCallKit k;
    k.server.script(accountPath, refusedToken("invalid_access_token"));
    // The second refusal meets the token that was just renewed. Another refresh would not help, so
    // the call gives up after two requests and one refresh.
    k.server.script(accountPath, refusedToken("invalid_access_token"));
    const auto failure =
        dropboxFailure(k.drive([&] { k.client().rpc(QStringLiteral("users/get_current_account"), std::nullopt, true, 30); }));
    EXPECT_EQ(failure, DropboxFailure(Kind::notConnected));
    EXPECT_EQ(k.requests(accountPath).size(), 2u);
    EXPECT_EQ(k.requests(tokenPath).size(), 1u);
    EXPECT_EQ(k.kit.held(), std::nullopt);
    const auto lost = k.kit.named("dropbox.lost");
    ASSERT_EQ(lost.size(), 1u);
    // The reason tells this loss from the one where the refresh token itself is refused, which is
    // journaled as invalid_grant.
    EXPECT_EQ(lost[0].value("why"), "401");
    const auto http = k.kit.named("dropbox.http");
    ASSERT_EQ(http.size(), 2u);
    EXPECT_EQ(http[1].value("attempt").toInt(), 1);
}

TEST(DropboxRpcTokens, TwoCallersShareOneRefresh) {
    ApiCallKit k;
    k.storeSignIn(true);
    FakeFault slow;
    // Routed, so the real token answer still comes, but 400 ms late. That gives the second caller
    // time to arrive while the first one's refresh is under way.
    slow.routed = true;
    slow.delay = std::chrono::milliseconds(400);
    k.server.script(tokenPath, slow);
    const auto call = [&] { k.client().rpc(QStringLiteral("users/get_current_account"), std::nullopt, true, 30); };
    std::exception_ptr first;
    // The thread writes first, so it may be read only after the join below.
    std::thread other([&] { first = k.drive(call); });
    const std::exception_ptr second = k.drive(call);
    other.join();
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(k.requests(tokenPath).size(), 1u);
    const auto sent = k.requests(accountPath);
    ASSERT_EQ(sent.size(), 2u);
    // Both calls carry the token of the one refresh; a second refresh would have left them with
    // different ones.
    EXPECT_EQ(sent[0].header("authorization"), sent[1].header("authorization"));
    EXPECT_EQ(sent[0].header("authorization"), "Bearer " + k.client().loadTokens()->access.toStdString());
}

// --- answers -------------------------------------------------------------------

TEST(DropboxRpcAnswers, BodiesAndConflicts) {
    struct Case {
        const char* name;
        FakeFault fault;
        std::optional<DropboxFailure> failure;
    };
    const auto summary = [](const char* text) { return answer(409, {{"error_summary", text}}); };
    // A null or empty body counts as success with an empty object, but a list is a bad response.
    // For 409 the words in the summary choose the kind of failure, with or without a leading
    // path/, while other statuses keep their number and text.
    const std::vector<Case> cases = {
        {"null", [] { FakeFault f; f.response = {200, {}, "null"}; return f; }(), {}},
        {"empty", answer(200), {}},
        {"list", [] { FakeFault f; f.response = {200, {}, "[1,2]"}; return f; }(), DropboxFailure(Kind::badResponse)},
        {"409 not_found", summary("path/not_found/.."), DropboxFailure(Kind::notFound)},
        {"409 reset", summary("reset/..."), DropboxFailure(Kind::reset)},
        {"409 link gone", summary("shared_link_not_found/.."), DropboxFailure(Kind::linkGone)},
        {"403", answer(403, {{"error_summary", "no"}}), DropboxFailure::http(403, "no")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApiCallKit k;
        k.server.script(accountPath, c.fault);
        // Filled beforehand, so an empty object afterwards proves that the call returned one and
        // did not merely leave got alone.
        QJsonObject got{{"x", 1}};
        const auto failure = k.drive([&] {
            got = k.client().rpc(QStringLiteral("users/get_current_account"), QJsonObject{{"a", 1}}, true, 30);
        });
        EXPECT_EQ(dropboxFailure(failure), c.failure);
        if (!c.failure) { EXPECT_TRUE(got.isEmpty()); }
        EXPECT_EQ(k.requests(accountPath).at(0).header("content-type"), "application/json");
        // The arguments go out as compact JSON, so the body can be compared exactly.
        EXPECT_EQ(k.requests(accountPath).at(0).body, R"({"a":1})");
    }
    ApiCallKit k;
    k.server.script(VirtualDropbox::revokePath, [] { FakeFault f; f.response = {200, {}, "null"}; return f; }());
    QJsonObject got{{"x", 1}};
    ASSERT_FALSE(k.drive([&] { got = k.client().rpc(QStringLiteral("auth/token/revoke"), std::nullopt, true, 10); }));
    EXPECT_TRUE(got.isEmpty());
    // With nullopt as arguments neither a body nor a content type is sent; an empty QJsonObject
    // would be a different request.
    EXPECT_EQ(k.requests(VirtualDropbox::revokePath).at(0).body, "");
    EXPECT_EQ(k.requests(VirtualDropbox::revokePath).at(0).header("content-type"), "");
}

TEST(DropboxRpcAnswers, OnlyTheLinkMetadataOfTheSharingCalls) {
    ApiCallKit k;
    const auto failure = dropboxFailure(
        k.drive([&] { k.client().rpc(QStringLiteral("sharing/list_shared_links"), QJsonObject{}, true, 30); }));
    EXPECT_EQ(failure, DropboxFailure(Kind::badResponse));
    // The refusal comes from the client itself, before anything is sent: the log shows no request
    // to any path.
    EXPECT_TRUE(k.server.log().empty());
    // The route is added only now, so that the permitted sharing call has an answer to read.
    k.server.route("POST", "/2/sharing/get_shared_link_metadata",
                   [](const FakeRequest&) { return VirtualDropbox::json(200, {{"name", "x"}}); });
    ASSERT_FALSE(k.drive([&] {
        k.client().rpc(QStringLiteral("sharing/get_shared_link_metadata"), QJsonObject{{"url", "u"}}, true, 30);
    }));
    EXPECT_EQ(k.requests("/2/sharing/get_shared_link_metadata").size(), 1u);
}

TEST(DropboxRpcAnswers, SilenceDropsAndRetriesInRealTime) {
    ApiCallKit k;
    // The clock and the shorter waits take effect through the make() below, so both are set before
    // it.
    k.kit.clock = nullptr;  // the system clock: a real silence limit
    // Replaces the waits after a dropped connection with 50 ms, since this test really sleeps
    // through them.
    k.kit.patience.droppedWaits = {0.05, 0.05};
    k.kit.client = k.kit.make();
    k.storeSignIn();
    FakeFault stall;
    stall.routed = true;
    // The server takes the request and then sends nothing, so only the client's silence limit can
    // end the attempt.
    stall.stallAfter = 0;
    k.server.script(accountPath, stall);
    QJsonObject got;
    // Called directly and not through drive, as there is no fake clock to move; 0.3 is the silence
    // limit in seconds, and the second attempt gets the normal answer.
    got = k.client().rpc(QStringLiteral("users/get_current_account"), std::nullopt, true, 0.3);
    EXPECT_EQ(got.value("account_id").toString(), apiKitAccount);
    EXPECT_EQ(k.requests(accountPath).size(), 2u);
    ASSERT_EQ(k.kit.named("dropbox.retry").size(), 1u);
    // Silence is retried like a dropped connection but journaled under its own code, so the two
    // can be told apart.
    EXPECT_EQ(k.kit.named("dropbox.retry")[0].value("net").toInt(), int(NetworkFailure::Code::timedOut));
}

}  // namespace rpctest
}  // namespace sonark::test
