// The sign-in and the connect against the virtual Dropbox's authorize page
// and token endpoint: the authorize address, the PKCE exchange, the outcomes
// of a connect and its journal lines, the time limit and the user's cancel.
#include "SignInTestKit.h"

#include "dropbox/client/DropboxSignIn.h"
#include "dropbox/client/DropboxSignInKit.h"
#include "foundation/concurrency/TimeoutError.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace sonark::test {
namespace connecttest {

using Kind = DropboxFailure::Kind;

// Starts with no stored tokens but with an account signed in at the virtual Dropbox, so a page
// that is allowed can complete. Tests that need an earlier sign-in store one themselves.
struct SignedOut : ApiCallKit {
    SignedOut() : ApiCallKit(false) { dropbox.signInAs(apiKitAccount); }
    FakeBrowser browser{server};

    // The connect's failure, none on success.
    std::exception_ptr connect(const QString& from, bool withLinks, const db::Present& present) {
        // Everything is caught, not just DropboxFailure, because connects here also end in
        // TimeoutError, NetworkFailure and a plain Failure. Callers test the pointer for null
        // first and then look at the type.
        try {
            db::connect(client(), from, withLinks, present);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    std::exception_ptr connect(bool withLinks) { return connect(QStringLiteral("footage"), withLinks, browser); }
    // A connect must write exactly one dropbox.connect line. With any other number this returns a
    // text such as "lines: 2", which matches no expected result and shows the count in the failed
    // comparison.
    QString result() {
        const auto lines = kit.named(QStringLiteral("dropbox.connect"));
        return lines.size() == 1 ? lines[0].value(QStringLiteral("result")).toString() : QStringLiteral("lines: %1").arg(lines.size());
    }
};

// The pointer must not be null, since rethrowing a null one is undefined; the tests assert it
// beforehand. An exception of another type passes through and fails the test.
Kind kindOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const DropboxFailure& f) {
        return f.kind();
    }
}

TEST(DropboxAuthorizeURL, ItemsInOrderWithSpacesAsPercent20) {
    // A verifier of 86 characters has the length that urlSafeRandom(64) yields, so the address is
    // checked at its real size.
    const QString verifier = QString(86, u'v');
    const QString state = QStringLiteral("s0123456789abcdef-_XYZ");
    const QUrl url = db::authorizeURL(QStringLiteral("k7t0appkey00015"), db::codeChallenge(verifier), db::linksScope, state);
    // The whole address is compared as one encoded string, so the order of the items counts too.
    // Scope names must be joined by %20; a plus sign would fail here.
    EXPECT_EQ(url.toString(QUrl::FullyEncoded),
              QStringLiteral("https://www.dropbox.com/oauth2/authorize?client_id=k7t0appkey00015&response_type=code"
                             "&code_challenge=") +
                  db::codeChallenge(verifier) +
                  QStringLiteral("&code_challenge_method=S256&token_access_type=offline"
                                 "&redirect_uri=sonark://dropbox-auth"
                                 "&scope=account_info.read%20files.metadata.read%20files.content.read%20sharing.read"
                                 "&state=s0123456789abcdef-_XYZ"));
    // 64 random bytes are 512 bits, and at 6 bits a character that takes 86 characters without
    // padding. In the same way 16 bytes, or 128 bits, take 22.
    const std::optional<QString> made = db::urlSafeRandom(64);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->size(), 86);
    // The plus, slash and equals signs of ordinary base64 would need escaping in an address or a
    // form, so none may appear.
    EXPECT_FALSE(made->contains(u'+') || made->contains(u'/') || made->contains(u'='));
    EXPECT_EQ(db::urlSafeRandom(16)->size(), 22);
}

TEST(DropboxConnect, EndToEndStoresTokensAndName) {
    SignedOut k;
    // A null pointer means the connect succeeded, hence the ASSERT_FALSE on success throughout
    // these tests.
    ASSERT_FALSE(k.connect(false));
    const std::optional<db::Tokens> held = k.client().loadTokens();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->account, apiKitAccount);
    EXPECT_EQ(held->name, QStringLiteral("Morva Records"));
    EXPECT_EQ(held->scope, db::basicScope);
    EXPECT_FALSE(held->refresh.isEmpty());
    const auto lines = k.kit.named(QStringLiteral("dropbox.connect"));
    ASSERT_EQ(lines.size(), 1u);
    // The maps are compared whole, so a field added to this journal line breaks the test as surely
    // as a changed value.
    EXPECT_EQ(lines[0], (QVariantMap{{"result", "ok"}, {"secs", 0}, {"from", "footage"}}));

    // The exchange sent the five fields; the fake checked verifier, redirect and client.
    const auto exchanges = k.requests(VirtualDropbox::tokenPath);
    ASSERT_EQ(exchanges.size(), 1u);
    // The body is form-encoded and has the syntax of a URL query, so QUrlQuery can take it apart.
    const QUrlQuery form(QString::fromStdString(exchanges[0].body));
    EXPECT_EQ(form.queryItems().size(), 5);
    EXPECT_EQ(form.queryItemValue("grant_type"), QStringLiteral("authorization_code"));
    EXPECT_EQ(form.queryItemValue("code_verifier").size(), 86);
}

TEST(DropboxConnect, PlacesOutsideTheListAreOther) {
    // A place that is not on the list is written as "other", and so is an empty one. The connect
    // below shows that the journal line goes through the same mapping.
    const std::pair<QString, QString> cases[] = {{"footage", "footage"}, {"tour", "tour"}, {"dock", "other"}, {"", "other"}};
    for (const auto& [given, written] : cases) EXPECT_EQ(db::fromPlace(given), written) << given.toStdString();
    SignedOut k;
    ASSERT_FALSE(k.connect(QStringLiteral("dock"), false, k.browser));
    EXPECT_EQ(k.kit.named(QStringLiteral("dropbox.connect"))[0].value("from"), QStringLiteral("other"));
}

TEST(DropboxConnect, FailedNameLookupStoresWithoutName) {
    SignedOut k;
    // Only the account lookup is refused; the token exchange before it has gone well. The tokens
    // must therefore be stored, with no name in them, and accountName() falls back to a general
    // wording.
    k.server.script(VirtualDropbox::accountPath, answer(400, {{"error", "nope"}}));
    ASSERT_FALSE(k.connect(false));
    const std::optional<db::Tokens> held = k.client().loadTokens();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->name, std::nullopt);
    EXPECT_EQ(k.client().accountName(), QStringLiteral("your Dropbox"));
}

TEST(DropboxConnect, WithoutAppKeyFailsAtOnce) {
    SignedOut k;
    k.kit.appKey.clear();
    // The client is built anew after the key is cleared, so that it is made from parts without
    // one.
    k.kit.client = k.kit.make();
    EXPECT_FALSE(db::canSignIn(k.client()));
    const std::exception_ptr failure = k.connect(false);
    ASSERT_TRUE(failure);
    // Caught as the general Failure because just its text matters here; an exception outside that
    // family would escape and fail the test.
    try {
        std::rethrow_exception(failure);
    } catch (const Failure& f) {
        EXPECT_EQ(f.userText(), std::string(db::noAppKeyText));
    }
    // The failure comes before any page is shown, yet the connect still writes its result line.
    EXPECT_EQ(k.dropbox.pagesShown(), 0);
    EXPECT_EQ(k.result(), QStringLiteral("error"));
}

// Both refusals on the page must end in their own kind and their own journal word, and neither may
// leave tokens behind.
TEST(DropboxConnect, OutcomesOfThePage) {
    using Choice = VirtualDropbox::Choice;
    struct Case {
        const char* name;
        std::vector<Choice> choices;
        Kind kind;
        const char* result;
    };
    const Case cases[] = {
        {"deny", {Choice::deny}, Kind::denied, "denied"},
        {"too many users", {Choice::tooManyUsers}, Kind::capped, "capped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new kit, because result() accepts one connect line and a second connect
        // in the same journal would spoil it.
        SignedOut k;
        k.dropbox.script(c.choices, apiKitAccount);
        const std::exception_ptr failure = k.connect(false);
        ASSERT_TRUE(failure);
        EXPECT_EQ(kindOf(failure), c.kind);
        EXPECT_EQ(k.result(), QString::fromLatin1(c.result));
        EXPECT_EQ(k.client().loadTokens(), std::nullopt);
    }
}

TEST(DropboxConnect, LinksAskedBasicGrantedKeepsTheNewSignIn) {
    SignedOut k;
    // The user asks for links but the page grants the basic scope alone. The connect stores that
    // sign-in and still throws linksRefused, so a failure here does not mean signed out.
    k.dropbox.script({VirtualDropbox::Choice::basicOnly}, apiKitAccount);
    const std::exception_ptr failure = k.connect(true);
    ASSERT_TRUE(failure);
    EXPECT_EQ(kindOf(failure), Kind::linksRefused);
    const auto without = k.kit.named(QStringLiteral("dropbox.connectWithoutLinks"));
    ASSERT_EQ(without.size(), 1u);
    // "connected" says that a sign-in exists and "granted" that the link scope was not part of the
    // grant.
    EXPECT_EQ(without[0], (QVariantMap{{"connected", "yes"}, {"granted", "no"}}));
    EXPECT_EQ(k.result(), QStringLiteral("refused"));
    ASSERT_TRUE(k.client().loadTokens());
    EXPECT_FALSE(k.client().canReadLinks());
}

TEST(DropboxConnect, LinksGrantedReadsLinks) {
    SignedOut k;
    ASSERT_FALSE(k.connect(true));
    EXPECT_TRUE(k.client().canReadLinks());
    EXPECT_EQ(k.result(), QStringLiteral("ok"));
}

TEST(DropboxConnect, InvalidScopeWhileSignedInKeepsTheOldSignIn) {
    SignedOut k;
    // Kept for comparison: the refused attempt must leave exactly these tokens, not merely some
    // tokens.
    const db::Tokens before = k.storeSignIn();
    k.dropbox.script({VirtualDropbox::Choice::invalidScope}, apiKitAccount);
    const std::exception_ptr failure = k.connect(true);
    ASSERT_TRUE(failure);
    EXPECT_EQ(kindOf(failure), Kind::linksRefused);
    // With a sign-in already in place there is no second page. Asking again for the basic scope
    // would gain nothing, as the old sign-in still holds.
    EXPECT_EQ(k.dropbox.pagesShown(), 1);
    EXPECT_EQ(k.client().loadTokens(), before);
    // No "granted" field here, unlike the case where the page allowed the basic scope: this time
    // nothing was granted at all.
    EXPECT_EQ(k.kit.named(QStringLiteral("dropbox.connectWithoutLinks"))[0], (QVariantMap{{"connected", "yes"}}));
    EXPECT_EQ(k.result(), QStringLiteral("refused"));
}

// Signed out, a rejected link scope leads to a second page. Whether that page is allowed or
// cancelled decides both the failure and whether tokens are held afterwards.
TEST(DropboxConnect, InvalidScopeSignedOutShowsASecondPage) {
    for (const bool cancelSecond : {false, true}) {
        SCOPED_TRACE(cancelSecond ? "second page cancelled" : "second page allowed");
        SignedOut k;
        // One choice is scripted, so it applies to the first page; the second page is allowed
        // unless the lambda below cancels it.
        k.dropbox.script({VirtualDropbox::Choice::invalidScope}, apiKitAccount);
        int shown = 0;
        // Counts the pages and throws in place of the second one when the case asks for it, as a
        // page does when the user closes it. Otherwise the fake browser answers.
        const db::Present present = [&](const QUrl& page, std::stop_token stop) {
            if (++shown == 2 && cancelSecond) throw DropboxFailure(Kind::cancelled);
            return k.browser(page, stop);
        };
        const std::exception_ptr failure = k.connect(QStringLiteral("links"), true, present);
        ASSERT_TRUE(failure);
        EXPECT_EQ(shown, 2);
        // "no" is expected in both passes, even where the second page ends in a sign-in. The field
        // therefore tells the state before that page, not the final one.
        EXPECT_EQ(k.kit.named(QStringLiteral("dropbox.connectWithoutLinks"))[0], (QVariantMap{{"connected", "no"}}));
        // An allowed second page still ends in linksRefused, because the links that were asked for
        // were not given. A cancelled one reports the cancel instead.
        EXPECT_EQ(kindOf(failure), cancelSecond ? Kind::cancelled : Kind::linksRefused);
        EXPECT_EQ(k.result(), cancelSecond ? QStringLiteral("cancelled") : QStringLiteral("refused"));
        EXPECT_EQ(k.client().loadTokens().has_value(), !cancelSecond);
    }
}

TEST(DropboxConnect, ForgedOrEmptyCallbacksAreBadResponses) {
    // Each function changes the callback address on its way back from the browser. The first
    // breaks the state and the second empties the code, while the rest of the address stays as it
    // was.
    const std::function<QUrl(QUrl)> tampers[] = {
        [](QUrl u) {
            QUrlQuery q(u);
            QString state = q.queryItemValue("state", QUrl::FullyDecoded);
            // Picks a letter that differs from the present one, so the state is wrong whatever
            // random value it began with; a fixed letter would now and then leave it unchanged.
            state[0] = state[0] == u'A' ? u'B' : u'A';
            // addQueryItem appends and does not replace, so the right value has to go first or the
            // address would carry both.
            q.removeAllQueryItems("state");
            q.addQueryItem("state", state);
            u.setQuery(q);
            return u;
        },
        [](QUrl u) {
            QUrlQuery q(u);
            q.removeAllQueryItems("code");
            // The item is present but empty, which must be refused just as a wrong state is.
            q.addQueryItem("code", "");
            u.setQuery(q);
            return u;
        },
    };
    for (const auto& tamper : tampers) {
        SignedOut k;
        k.browser.tamper = tamper;
        const std::exception_ptr failure = k.connect(false);
        ASSERT_TRUE(failure);
        EXPECT_EQ(kindOf(failure), Kind::badResponse);
        EXPECT_EQ(k.result(), QStringLiteral("error"));
        // The callback has to be refused before the exchange: no request may reach the token
        // endpoint with it.
        EXPECT_TRUE(k.requests(VirtualDropbox::tokenPath).empty());
    }
}

TEST(DropboxConnect, DroppedExchangeIsThatFailure) {
    SignedOut k;
    k.kit.patience.tokenWaits = {0};
    // The waits are part of what a client is built from, so the shorter ones need a new client to
    // take effect.
    k.kit.client = k.kit.make();
    // Several drops are queued so that a repeated request meets a dropped connection too and
    // cannot turn the connect into a success.
    for (int i = 0; i < 3; ++i) k.server.script(VirtualDropbox::tokenPath, dropped());
    std::exception_ptr failure;
    failure = k.drive([&] { db::connect(k.client(), QStringLiteral("home"), false, k.browser); });
    ASSERT_TRUE(failure);
    // The failure of the network comes through with its own type and is not turned into a
    // DropboxFailure kind.
    EXPECT_THROW(std::rethrow_exception(failure), NetworkFailure);
    EXPECT_EQ(k.result(), QStringLiteral("error"));
    EXPECT_EQ(k.client().loadTokens(), std::nullopt);
}

// A page nobody answers: it waits as a browser sign-in does, for the
// process's current sign-in to finish.
db::Present unanswered(const db::DropboxClient::JournalFunction& journal) {
    // Nobody calls finish() on the sign-in started here, so wait() ends through the stop token or
    // when a newer sign-in replaces it. The journal is captured by value, as the lambda outlives
    // this call.
    return [journal](const QUrl&, std::stop_token stop) { return db::DropboxSignIn::start(journal)->wait(stop); };
}

TEST(DropboxConnect, UnansweredPageTimesOutAfter600Seconds) {
    SignedOut k;
    // Puts the kit's fake clock in force for the length of the test, so ten minutes pass without
    // real waiting.
    const Clock::Override virtualTime(k.kit.clock);
    // connect blocks until the page ends, so it runs on another thread while this one drives the
    // clock.
    auto running = std::async(std::launch::async, [&] { return k.connect(QStringLiteral("scan"), true, unanswered(k.kit.make()->parts().journal)); });
    // The time limit must already be sleeping on the fake clock. Time advanced earlier would not
    // count towards its 600 seconds.
    ASSERT_TRUE(k.kit.clock->waitForSleepers(1));
    k.kit.clock->advanceInSteps(599, 1.0);
    // This is a wait in real time: at 599 virtual seconds the connect gets 50 ms to end wrongly,
    // and must still be running.
    EXPECT_EQ(running.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    ASSERT_TRUE(k.kit.clock->waitForSleepers(1));
    // 599 and 2 make 601 seconds, just past the limit of 600.
    k.kit.clock->advance(2);
    const std::exception_ptr failure = running.get();
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), TimeoutError);
    EXPECT_EQ(k.result(), QStringLiteral("timeout"));
    // The page was told to stop; it ends on its own thread soon after.
    while (db::DropboxSignIn::current()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // current() can already be null while the page's thread is still on its way out, so a short
    // pause lets it finish before the kit is torn down.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(DropboxConnect, StopIsTheUsersCancel) {
    SignedOut k;
    std::stop_source stop;
    const auto journal = k.kit.make()->parts().journal;
    // The return type is spelled out because one path returns an exception_ptr and the other
    // nullptr, which cannot be deduced to one type.
    auto running = std::async(std::launch::async, [&]() -> std::exception_ptr {
        try {
            db::connect(k.client(), QStringLiteral("settings"), false, unanswered(journal), stop.get_token());
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    });
    while (!db::DropboxSignIn::current()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop above has seen a current sign-in, so the stop hits a page that is open and not some
    // earlier step of the connect.
    stop.request_stop();
    const std::exception_ptr failure = running.get();
    ASSERT_TRUE(failure);
    EXPECT_EQ(kindOf(failure), Kind::cancelled);
    // Other threads may write to the journal, so its lines are read under the kit's lock.
    std::lock_guard guard(k.kit.lock);
    // Exactly two lines, in this order: the user's cancel first, then the result of the connect as
    // a whole.
    ASSERT_EQ(k.kit.lines.size(), 2u);
    EXPECT_EQ(k.kit.lines[0].first, QStringLiteral("dropbox.connectCancelled"));
    EXPECT_EQ(k.kit.lines[1].first, QStringLiteral("dropbox.connect"));
    EXPECT_EQ(k.kit.lines[1].second.value("result"), QStringLiteral("cancelled"));
}

TEST(DropboxConnect, JournalHoldsNoSecret) {
    SignedOut k;
    std::vector<QString> verifiers;
    // The journal is filled from one connect that succeeds with links and one that is denied, so
    // lines of both kinds are searched.
    ASSERT_FALSE(k.connect(true));
    k.dropbox.script({VirtualDropbox::Choice::deny}, apiKitAccount);
    ASSERT_TRUE(k.connect(false));
    // Verifiers are not among the fake's own secrets here, so they are taken from the recorded
    // exchanges; decoding them gives the form in which they could show up in a line.
    for (const FakeRequest& r : k.requests(VirtualDropbox::tokenPath))
        verifiers.push_back(QUrlQuery(QString::fromStdString(r.body)).queryItemValue("code_verifier", QUrl::FullyDecoded));
    std::vector<QString> secrets = k.dropbox.secrets();
    secrets.insert(secrets.end(), verifiers.begin(), verifiers.end());
    secrets.insert(secrets.end(), k.browser.states->begin(), k.browser.states->end());
    // Guards against an empty search: without secrets to look for, the loop below would pass
    // without having checked anything.
    ASSERT_GE(secrets.size(), 6u);
    std::lock_guard guard(k.kit.lock);
    ASSERT_FALSE(k.kit.lines.empty());
    for (const auto& [event, fields] : k.kit.lines)
        for (const QVariant& value : fields)
            for (const QString& secret : secrets)
                EXPECT_FALSE(value.toString().contains(secret)) << event.toStdString();
}

// --- the process's current sign-in --------------------------------------------

TEST(DropboxSignInObject, FinishesOnce) {
    const auto signIn = db::DropboxSignIn::start([](const QString&, const QVariantMap&) {});
    // The first outcome wins. A later finish returns false, and both cancels change nothing, so
    // wait() still hands out code a.
    EXPECT_TRUE(signIn->finish(QUrl("sonark://dropbox-auth?code=a&state=b")));
    EXPECT_FALSE(signIn->finish(QUrl("sonark://dropbox-auth?code=c&state=d")));
    signIn->cancel();
    signIn->cancelByUser();
    EXPECT_EQ(signIn->wait({}), QUrl("sonark://dropbox-auth?code=a&state=b"));
    // Once the outcome has been collected by wait(), the process has no current sign-in any more.
    EXPECT_EQ(db::DropboxSignIn::current(), nullptr);
}

TEST(DropboxSignInObject, NewerStartCancelsTheOlder) {
    std::vector<QString> events;
    const auto journal = [&](const QString& event, const QVariantMap&) { events.push_back(event); };
    const auto first = db::DropboxSignIn::start(journal);
    // The lambda holds its own pointer to the first sign-in, which keeps the object alive while
    // the other thread waits. Whether that wait begins before or after the second start, it ends
    // in the cancel.
    auto waiting = std::async(std::launch::async, [first] { return first->wait({}); });
    const auto second = db::DropboxSignIn::start(journal);
    try {
        // get() rethrows on this thread what wait() threw on the other, so the kind can be looked
        // at here.
        waiting.get();
        ADD_FAILURE() << "the first sign-in went on";
    } catch (const DropboxFailure& f) {
        EXPECT_EQ(f.kind(), Kind::cancelled);
    }
    EXPECT_EQ(db::DropboxSignIn::current(), second);
    // Being replaced by a newer sign-in is no trouble worth a line, while the fail() below writes
    // exactly one.
    EXPECT_TRUE(events.empty());
    second->fail(std::make_exception_ptr(DropboxFailure(Kind::badResponse)));
    EXPECT_EQ(events, std::vector<QString>{QStringLiteral("dropbox.connectError")});
    // The stored failure is thrown by wait() even though fail() came first, and collecting it
    // clears the current sign-in.
    EXPECT_THROW(second->wait({}), DropboxFailure);
    EXPECT_EQ(db::DropboxSignIn::current(), nullptr);
}

}  // namespace connecttest
}  // namespace sonark::test
