#pragma once

// The one check of the client's outside-input readers, shared by the libFuzzer
// target and its seeded GoogleTest twin. The same bytes go to the sign-in
// record decoder (what it accepts must encode to a record that decodes the
// same), to the error-answer reader (and the 409 wording of what it finds),
// and, as a URL, to the sign-in callback reader (which may only fail with
// its own failures); to the token answer reader (which may only fail with
// badResponse and must give a finite expiry within a year) and the account
// name reader (never empty); and, as a listing answer, to the page reader
// (which may only fail with badResponse, keeps every entry and gives only
// finite dates).

#include "dropbox/client/DropboxAnswers.h"
#include "dropbox/client/DropboxClient.h"
#include "dropbox/client/DropboxSignInKit.h"
#include "dropbox/client/DropboxTokens.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <cmath>
#include <cstdlib>

namespace sonark::test::fuzzcheck {

namespace db = sonark::dropbox;

// The expiry moves by 2001's offset on the way in and out, which may round
// its last bit; everything else must come back exactly.
inline bool sameTokens(db::Tokens a, const db::Tokens& b) {
    if (std::abs(a.expires - b.expires) > 1e-6 * std::max(1.0, std::abs(b.expires))) return false;
    a.expires = b.expires;
    return a == b;
}

// Whether the bytes were a sign-in record; aborts when a reader breaks.
inline bool checkClientBytes(const QByteArray& bytes) {
    const std::optional<db::Tokens> tokens = db::Tokens::decode(bytes);
    if (tokens) {
        const std::optional<db::Tokens> back = db::Tokens::decode(tokens->encode());
        if (!back || !sameTokens(*back, *tokens)) std::abort();
    }

    const QString text = db::errorText(bytes);
    if (db::conflictFailure(text).kind() == DropboxFailure::Kind::http && db::conflictFailure(text).status() != 409)
        std::abort();

    try {
        const QString code = db::parseCallback(QUrl(QString::fromUtf8(bytes)), QStringLiteral("S"));
        if (code.isEmpty()) std::abort();
    } catch (const DropboxFailure&) {
    } catch (const db::ScopeRefused&) {
    }
    for (const bool refresh : {false, true}) {
        try {
            const db::Tokens read = db::DropboxClient::readTokenAnswer(
                bytes, refresh ? std::optional<QString>(QStringLiteral("r")) : std::nullopt, std::nullopt,
                std::nullopt, 1e9);
            if (!std::isfinite(read.expires) || read.expires < 1e9 - 120 || read.expires > 1e9 + 31'536'000)
                std::abort();
        } catch (const DropboxFailure& f) {
            if (f.kind() != DropboxFailure::Kind::badResponse) std::abort();
        }
    }
    const QJsonObject answer = QJsonDocument::fromJson(bytes).object();
    if (db::DropboxClient::accountNameOf(answer).isNull()) std::abort();
    try {
        const auto page = db::DropboxClient::parsePage(answer);
        if (qsizetype(page.entries.size()) != answer.value(QLatin1String("entries")).toArray().size()) std::abort();
        for (const DropboxEntry& entry : page.entries) {
            if (entry.isFolder && entry.isDeleted) std::abort();
            if (entry.modified && !std::isfinite(*entry.modified)) std::abort();
            if (entry.serverModified && !std::isfinite(*entry.serverModified)) std::abort();
        }
    } catch (const DropboxFailure& f) {
        if (f.kind() != DropboxFailure::Kind::badResponse) std::abort();
    }
    return tokens.has_value();
}

}  // namespace sonark::test::fuzzcheck
