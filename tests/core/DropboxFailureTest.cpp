/*
 * Checks the user sentence, the short code and the equality of DropboxFailure for its three ways
 * of being made: from an HTTP status, from a keyring status and from a plain kind. The texts are
 * compared word for word, so a change of wording has to be made here as well.
 */
#include "core/DropboxFailure.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

using namespace sonark;
using DropboxKind = DropboxFailure::Kind;

TEST(DropboxFailure, HttpTextsAndCodesByStatus) {
    struct Case {
        int status;
        const char* text;
        const char* code;
    };
    // Statuses from 500 up, 600 included, share one code and sentence, while lower ones keep their
    // number in the code: 499 gives http499 but 500 gives http5xx.
    const Case cases[] = {
        {429, "Dropbox is busy. Try again shortly.", "http429"},
        {503, "Dropbox's servers had a problem. Try again in a minute.", "http5xx"},
        {600, "Dropbox's servers had a problem. Try again in a minute.", "http5xx"},
        {500, "Dropbox's servers had a problem. Try again in a minute.", "http5xx"},
        {499, "Dropbox couldn't do that just now.", "http499"},
        {403, "Dropbox didn't allow Sonark to read that.", "http403"},
        {404, "Dropbox couldn't do that just now.", "http404"},
    };
    for (const Case& c : cases) {
        const DropboxFailure failure = DropboxFailure::http(c.status, QStringLiteral("server says no"));
        EXPECT_EQ(failure.userText(), c.text) << c.status;
        EXPECT_EQ(failure.code(), c.code) << c.status;
        // The server's own message never reaches the user.
        EXPECT_EQ(QString::fromUtf8(failure.what()).contains(QStringLiteral("server says")), false);
    }
}

TEST(DropboxFailure, KeychainKeepsTheStatusInTheTextNotTheCode) {
    // The negative status must appear with its sign in the sentence and come back from status(),
    // while the code stays the same fixed word.
    const DropboxFailure failure = DropboxFailure::keychain(-25308);
    EXPECT_EQ(failure.userText(), "The sign-in couldn't be saved in the keyring (-25308). Try again.");
    EXPECT_EQ(failure.code(), "keychain");
    EXPECT_EQ(failure.status(), -25308);
}

TEST(DropboxFailure, PlainKindsCarryTheirNameAsCodeAndEquality) {
    const DropboxFailure notConnected(DropboxKind::notConnected);
    EXPECT_EQ(notConnected.userText(), "Dropbox isn't connected. Connect it in Footage.");
    EXPECT_EQ(notConnected.code(), "notConnected");
    EXPECT_EQ(DropboxFailure(DropboxKind::linkPausedToday).code(), "linkPausedToday");
    EXPECT_EQ(DropboxFailure(DropboxKind::capped).code(), "capped");

    EXPECT_EQ(notConnected, DropboxFailure(DropboxKind::notConnected));
    EXPECT_FALSE(notConnected == DropboxFailure(DropboxKind::cancelled));
    // Equality covers the server's message and the status too, not just the kind.
    EXPECT_FALSE(DropboxFailure::http(404, QStringLiteral("a")) == DropboxFailure::http(404, QStringLiteral("b")));
    EXPECT_FALSE(DropboxFailure::http(404) == DropboxFailure::http(403));

    // Every kind has a sentence of its own, and the Failure base carries it.
    for (int k = 0; k <= static_cast<int>(DropboxKind::capped); ++k) {
        // The walk relies on the kinds being numbered without gaps from 0 and on capped being the
        // last; a kind added after it would not be visited.
        const auto kind = static_cast<DropboxKind>(k);
        EXPECT_FALSE(DropboxFailure::userTextOf(kind, 404).isEmpty()) << DropboxFailure::kindName(kind);
        // A std::string compares by its characters, where two plain C strings would compare by
        // address.
        EXPECT_NE(std::string(DropboxFailure::kindName(kind)), "unknown");
    }
}
