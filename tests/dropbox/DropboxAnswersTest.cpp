// Dropbox's error answers, the retry delay and the small helpers of the
// sign-in: each on the edges where a slip would change what the user sees or
// where a request goes.

#include "dropbox/client/DropboxAnswers.h"
#include "dropbox/client/DropboxClient.h"
#include "dropbox/client/DropboxSignInKit.h"
#include "support/QtPrint.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace sonark::test::answers_test {

namespace db = sonark::dropbox;
using Kind = DropboxFailure::Kind;

// Holds the client's helper functions to tables of inputs and expected results, with no server,
// clock or stored sign-in. The tests share no state, so their order doesn't matter. Where a loop
// sets SCOPED_TRACE, a failed row is named and the rows after it still run, because the row checks
// are EXPECT, not ASSERT. The expected values also pin which rule wins when one input fits
// several, so a new row is best added beside the rule it tests.
TEST(DropboxAnswers, ErrorText) {
    // A string in error_summary wins over the error beside it, and error_description wins over
    // error. A field of the wrong type is passed over: with the summary 5 the text comes from
    // "error", here "x". An error that is an object, an array at the top, plain text and an empty
    // body all give empty text and no exception.
    const std::vector<std::pair<QByteArray, QString>> cases{
        {R"({"error_summary":"path/not_found/..","error":{".tag":"path"}})", "path/not_found/.."},
        {R"({"error":"invalid_grant","error_description":"refresh token is malformed"})",
         "refresh token is malformed"},
        {R"({"error":"invalid_grant"})", "invalid_grant"},
        {R"({"error":{".tag":"other"}})", ""},
        {R"({"error_summary":5,"error":"x"})", "x"},
        {R"(["error_summary"])", ""},
        {"Too many requests", ""},
        {"", ""},
    };
    for (const auto& [body, text] : cases) {
        SCOPED_TRACE(body.toStdString());
        // QString's == takes a null and an empty string as equal, so the empty rows accept either.
        EXPECT_EQ(db::errorText(body), text);
    }
}

TEST(DropboxAnswers, ConflictFailure) {
    // Several rows contain "not_found" but mean different things: shared_link_not_found must
    // become linkGone, not notFound. Matching minds case, so "Path/Not_Found" stays a plain 409
    // that keeps its summary, as does any summary here without a kind of its own.
    const std::vector<std::pair<QString, DropboxFailure>> cases{
        {"path/not_found/..", DropboxFailure(Kind::notFound)},
        {"reset/..", DropboxFailure(Kind::reset)},
        {"reset_not_found", DropboxFailure(Kind::reset)},  // the start decides first
        {"shared_link_not_found/..", DropboxFailure(Kind::linkGone)},
        {"shared_link_access_denied/..", DropboxFailure(Kind::linkDenied)},
        {"unsupported_link_type/..", DropboxFailure(Kind::linkUnsupported)},
        {"path/unsupported_parameter_field", DropboxFailure(Kind::linkUnsupported)},
        {"shared_link_is_directory/", DropboxFailure(Kind::badResponse)},
        {"Path/Not_Found", DropboxFailure::http(409, "Path/Not_Found")},
        {"too_many_write_operations/..", DropboxFailure::http(409, "too_many_write_operations/..")},
        {"", DropboxFailure::http(409, "")},
    };
    for (const auto& [summary, failure] : cases) {
        SCOPED_TRACE(summary.toStdString());
        EXPECT_EQ(db::conflictFailure(summary), failure);
    }
}

TEST(DropboxAnswers, TransientNetworkFailures) {
    using C = NetworkFailure::Code;
    // These failures may pass when the same request is sent again; the three in the next loop
    // would meet the same refusal, or repeat what was cancelled.
    for (const C c : {C::notResolved, C::cannotConnect, C::timedOut, C::tlsFailed, C::connectionLost})
        EXPECT_TRUE(db::isTransient(NetworkFailure(c))) << int(c);
    for (const C c : {C::cancelled, C::refusedScheme, C::certificateRefused})
        EXPECT_FALSE(db::isTransient(NetworkFailure(c))) << int(c);
}

TEST(DropboxAnswers, RetryDelay) {
    // The delay is the larger of the attempt's wait and the header's seconds, cut to the limit:
    // attempt 3 with " 7 " gives max(8, 7) = 8, and "120" gives 60. Attempts past the end use the
    // last wait, and -1 uses the first. A date, "nan" or "1e3" counts as no header; read as a
    // number, 1e3 would give 60 instead of 1.
    const std::vector<double> waits{1, 2, 4, 8, 16};
    struct Case {
        int attempt;
        std::optional<QString> header;
        double expected;
    };
    const std::vector<Case> cases{
        {0, " 7 ", 7}, {3, " 7 ", 8}, {0, "120", 60}, {9, std::nullopt, 16}, {0, std::nullopt, 1},
        {2, "1.5", 4}, {0, "2.5", 2.5}, {0, "Wed, 21 Oct 2026 07:28:00 GMT", 1}, {0, "-30", 1},
        {0, "1e3", 1}, {0, "", 1}, {0, "nan", 1}, {-1, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header.value_or("none").toStdString() + " attempt " + std::to_string(c.attempt));
        EXPECT_DOUBLE_EQ(db::retryDelay(c.attempt, c.header, waits, 60), c.expected);
    }
    EXPECT_DOUBLE_EQ(db::retryDelay(5, std::nullopt, {1, 2}, 30), 2);
    EXPECT_DOUBLE_EQ(db::retryDelay(0, "45", {1, 2}, 30), 30);
    // With no waits and no header there is nothing to choose from, so the answer is 0 rather than
    // a read from an empty list.
    EXPECT_DOUBLE_EQ(db::retryDelay(0, std::nullopt, {}, 30), 0);
}

TEST(DropboxSignInKit, CodeChallengeAndVerifier) {
    // RFC 7636, appendix B.
    EXPECT_EQ(db::codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    for (int i = 0; i < 50; ++i) {
        // 64 random bytes are 512 bits, at 6 bits a character 86 characters without padding. The
        // SHA-256 challenge below has 256 bits and so 43.
        const std::optional<QString> verifier = db::urlSafeRandom(64);
        ASSERT_TRUE(verifier);
        EXPECT_EQ(verifier->size(), 86);
        // isLetterOrNumber also accepts letters outside ASCII, hence the bound of 128.
        for (const QChar c : *verifier)
            EXPECT_TRUE((c.unicode() < 128 && c.isLetterOrNumber()) || c == u'-' || c == u'_') << int(c.unicode());
        const QString challenge = db::codeChallenge(*verifier);
        EXPECT_FALSE(challenge.contains(u'+') || challenge.contains(u'/') || challenge.contains(u'='));
        EXPECT_EQ(challenge.size(), 43);
    }
    // Two failed draws would be equal empty optionals, so this also fails when no random bytes
    // come.
    EXPECT_NE(db::urlSafeRandom(16), db::urlSafeRandom(16));
}

struct CallbackCase {
    const char* url;
    const char* expectedState;
    std::optional<QString> code;       // the code, or
    std::optional<Kind> failure;       // the failure, or (neither) ScopeRefused
};

TEST(DropboxSignInKit, ParseCallback) {
    // The state is checked before anything else: a wrong one gives badResponse even beside
    // error=invalid_scope. An error then wins over a code in the same address. Words about a user
    // limit turn only access_denied into capped; with invalid_scope they change nothing. Of two
    // states the first counts, and an empty code is as bad as a missing one.
    const std::vector<CallbackCase> cases{
        {"sonark://dropbox-auth?code=abc&state=S", "S", QStringLiteral("abc"), std::nullopt},
        {"sonark://dropbox-auth?code=abc&state=S", "T", std::nullopt, Kind::badResponse},
        {"sonark://dropbox-auth?code=abc", "S", std::nullopt, Kind::badResponse},
        {"sonark://dropbox-auth?state=S&code=", "S", std::nullopt, Kind::badResponse},
        {"sonark://dropbox-auth?state=S", "S", std::nullopt, Kind::badResponse},
        {"sonark://dropbox-auth?state=S&state=T&code=x", "S", QStringLiteral("x"), std::nullopt},
        {"sonark://dropbox-auth?state=S&code=a%2Fb", "S", QStringLiteral("a/b"), std::nullopt},
        {"sonark://dropbox-auth?state=S&error=access_denied&error_description=The%20app%20has%20reached%20its%20"
         "user%20limit",
         "S", std::nullopt, Kind::capped},
        {"sonark://dropbox-auth?state=S&error=access_denied", "S", std::nullopt, Kind::denied},
        {"sonark://dropbox-auth?state=S&error=access_denied&code=abc", "S", std::nullopt, Kind::denied},
        {"sonark://dropbox-auth?state=S&error=invalid_scope&error_description=user%20limit", "S", std::nullopt,
         std::nullopt},
        {"sonark://dropbox-auth?state=T&error=invalid_scope", "S", std::nullopt, Kind::badResponse},
        {"not a url at all", "S", std::nullopt, Kind::badResponse},
    };
    for (const CallbackCase& c : cases) {
        SCOPED_TRACE(c.url);
        const QUrl url(QString::fromLatin1(c.url));
        if (c.code) {
            EXPECT_EQ(db::parseCallback(url, c.expectedState), *c.code);
        } else if (c.failure) {
            // EXPECT_THROW would check only the type; the kind has to be read from the caught
            // failure.
            try {
                db::parseCallback(url, c.expectedState);
                ADD_FAILURE() << "no failure";
            } catch (const DropboxFailure& f) {
                EXPECT_EQ(f.kind(), *c.failure);
            }
        } else {
            EXPECT_THROW(db::parseCallback(url, c.expectedState), db::ScopeRefused);
        }
    }
}

TEST(DropboxSignInKit, SpeaksOfUserLimit) {
    // Neither "user" nor "limit" is enough alone; together they count in either order and any
    // case, and "too many users" counts without "limit".
    const std::vector<std::pair<std::optional<QString>, bool>> cases{
        {QStringLiteral("This app has reached its User Limit"), true},
        {QStringLiteral("too many users"), true},
        {QStringLiteral("limit reached for this user"), true},
        {QStringLiteral("The user denied access"), false},
        {QStringLiteral("rate limit"), false},
        {std::nullopt, false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(db::speaksOfUserLimit(text), expected);
}

TEST(DropboxSignInKit, FollowsRedirectOnlyToDropboxOverHttps) {
    // A host has to match at a dot: evildropboxusercontent.com merely ends in the right letters,
    // and dropboxusercontent.com.evil.com merely begins with them. Under dropboxapi.com just the
    // api and content hosts pass, so notes is refused.
    const std::vector<std::pair<const char*, bool>> cases{
        {"https://dl.dropboxusercontent.com/cd/0/get/x", true},
        {"https://uc123.dl.dropboxusercontent.com/x", true},
        {"https://dropboxusercontent.com/x", true},
        {"https://www.dropbox.com/s/abc/a.mov", true},
        {"https://DL.DropBox.com/s/abc", true},
        {"https://api.dropboxapi.com/2/x", true},
        {"https://content.dropboxapi.com/2/x", true},
        {"https://dropbox.com/x", false},  // the web domain itself is no subdomain
        {"http://dl.dropboxusercontent.com/x", false},
        {"https://evil.com/dropboxusercontent.com", false},
        {"https://dropboxusercontent.com.evil.com/x", false},
        {"https://evildropboxusercontent.com/x", false},
        {"https://notes.dropboxapi.com/x", false},
        {"ftp://www.dropbox.com/x", false},
        {"https:///nohost", false},
    };
    for (const auto& [url, follows] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(db::followsRedirect(QUrl(QString::fromLatin1(url))), follows);
    }
    db::DropboxHosts test;
    // Only the content host is replaced, which shows that the hosts handed in are consulted and
    // not just the built-in names.
    test.content = QStringLiteral("content.dropbox.test");
    EXPECT_TRUE(db::followsRedirect(QUrl("https://content.dropbox.test/x"), test));
}

TEST(DropboxClientStatics, WebPage) {
    using C = db::DropboxClient;
    EXPECT_EQ(C::webPage("/Team/Shoots/").toString(), "https://www.dropbox.com/home/Team/Shoots");
    EXPECT_EQ(C::webPage("").toString(), "https://www.dropbox.com/home");
    EXPECT_EQ(C::webPage("/").toString(), "https://www.dropbox.com/home");
    EXPECT_EQ(C::webPage("//a//b").toString(), "https://www.dropbox.com/home/a/b");
    // Unescaped, the & would end the value after "A " and the # would start a fragment; the checks
    // below show that the name comes back whole and the fragment stays empty.
    const QUrl withPreview = C::webPage("/Team/Été 2026", QStringLiteral("A & B #1%.mov"));
    EXPECT_EQ(withPreview.path(), "/home/Team/Été 2026");
    EXPECT_EQ(QUrlQuery(withPreview).queryItemValue("preview", QUrl::FullyDecoded), "A & B #1%.mov");
    EXPECT_EQ(withPreview.fragment(), QString());
}

TEST(DropboxClientStatics, ByteRequestIsAPlainGet) {
    const HttpRequest r = db::DropboxClient::byteRequest(QUrl("https://dl.dropboxusercontent.com/a b.mov"), 42);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.url, "https://dl.dropboxusercontent.com/a%20b.mov");
    EXPECT_DOUBLE_EQ(r.silenceLimit, 42);
    // No headers means that no access token travels to the file's address.
    EXPECT_TRUE(r.headers.empty());
    EXPECT_FALSE(r.follow);
}

}  // namespace sonark::test::answers_test
