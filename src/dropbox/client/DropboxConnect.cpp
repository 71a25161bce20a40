/*
 * Runs a Dropbox connect from the browser page to stored tokens and a journal line. connect()
 * times and journals the attempt, authorize() picks the scope and puts the page under the time
 * limit, and signIn() does one round of verifier, page, callback, code exchange and save. signIn()
 * writes the tokens through the client, and authorize() reads them back to learn which scope was
 * granted. Failures travel up as exceptions, and connect() turns them into a result word before
 * passing them on.
 */
#include "dropbox/client/DropboxConnect.h"

#include "core/DropboxFailure.h"
#include "dropbox/client/DropboxSignInKit.h"
#include "foundation/Journal.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/TimeoutError.h"
#include "foundation/concurrency/WithTimeout.h"

#include <cmath>
#include <utility>

namespace sonark::dropbox {

namespace connectflow {

using Kind = DropboxFailure::Kind;

// A journal function set in the client's parts takes the place of the general one.
void note(DropboxClient& client, const QString& event, const QVariantMap& fields) {
    if (client.parts().journal)
        client.parts().journal(event, fields);
    else
        journal(event, fields);
}

// Encoding keeps an "&" or "=" inside a value from splitting the query. The encoded text is plain
// ASCII, so fromLatin1 loses nothing.
QString queryPart(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text, ":/")); }

QString secureRandom(std::size_t count) {
    const std::optional<QString> made = urlSafeRandom(count);
    // Without the secure generator there is no safe sign-in.
    if (!made) throw DropboxFailure(Kind::badResponse);
    return *made;
}

// `present` under the connect's time limit on the kit clock: a lapse stops
// the page (its stop token) and fails with TimeoutError.
Present limited(Present present) {
    // Both lambdas hold copies, so neither refers to a variable of the caller. The caller's stop
    // token enters through the context, while `present` gets the inner token handed out by
    // withTimeout.
    return [present = std::move(present)](const QUrl& url, std::stop_token stop) {
        TimeoutOptions options;
        options.context = CallerContext{stop, FetchClock::current(), TaskLocals::capture()};
        return withTimeout(connectLimit, options,
                           [present, url](std::stop_token inner) { return present(url, std::move(inner)); });
    };
}

bool signedIn(DropboxClient& client) {
    try {
        return client.loadTokens().has_value();
    } catch (const std::exception&) {
        // Tokens that can't be read count as not signed in, so authorize() can still fall back to
        // a basic sign-in.
        return false;
    }
}

}  // namespace connectflow

QUrl authorizeURL(const QString& appKey, const QString& challenge, const QString& scope, const QString& state,
                  const DropboxHosts& hosts) {
    // The challenge goes out here and the verifier does not. "offline" asks for a refresh token,
    // so the sign-in can outlast one short-lived access token.
    const std::pair<const char*, QString> items[] = {
        {"client_id", appKey},
        {"response_type", QStringLiteral("code")},
        {"code_challenge", challenge},
        {"code_challenge_method", QStringLiteral("S256")},
        {"token_access_type", QStringLiteral("offline")},
        {"redirect_uri", signInRedirect},
        {"scope", scope},
        {"state", state},
    };
    QString query;
    for (const auto& [name, value] : items) {
        if (!query.isEmpty()) query += u'&';
        query += connectflow::queryPart(QString::fromLatin1(name)) + u'=' + connectflow::queryPart(value);
    }
    QUrl url = hosts.webURL(QStringLiteral("/oauth2/authorize"));
    // The query is encoded already, so StrictMode takes it as it stands instead of repairing it.
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

bool canSignIn(DropboxClient& client) { return !client.parts().appKey.isEmpty(); }

void signIn(DropboxClient& client, const QString& scope, const Present& present, std::stop_token stop) {
    if (!canSignIn(client)) throw Failure(noAppKeyText, "noAppKey");
    // The verifier stays in this function until the code exchange. A code caught on its way
    // through the browser is of no use without it.
    const QString verifier = connectflow::secureRandom(64);
    const QString state = connectflow::secureRandom(16);
    const QUrl page = authorizeURL(client.parts().appKey, codeChallenge(verifier), scope, state, client.parts().hosts);
    const QUrl callback = present(page, stop);
    const QString code = parseCallback(callback, state);
    // The redirect must be the same text as in the authorize page's query, because the token
    // endpoint compares the two.
    const DropboxClient::Form form{
        {QStringLiteral("code"), code},
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code_verifier"), verifier},
        {QStringLiteral("client_id"), client.parts().appKey},
        {QStringLiteral("redirect_uri"), signInRedirect},
    };
    Tokens tokens = client.requestTokens(form, std::nullopt, std::nullopt, scope, stop);
    // Stored before the name is looked up, so a failed lookup doesn't cost the user the sign-in.
    client.save(tokens);
    try {
        tokens.name = client.fetchAccountName(stop);
    } catch (const std::exception&) {
        return;  // the name is optional
    }
    try {
        // Saves the same tokens again, now with the name; a failure here doesn't fail the sign-in.
        client.save(tokens);
    } catch (const std::exception&) {
    }
}

void authorize(DropboxClient& client, bool withLinks, const Present& present, std::stop_token stop) {
    // Every connect is limited: a closed browser tab is never seen, and
    // nothing else would end the wait.
    const Present shown = connectflow::limited(present);
    if (!withLinks) {
        signIn(client, basicScope, shown, stop);
        return;
    }
    // Read before the first page opens, because the fallback below depends on whether there was a
    // sign-in before this connect.
    const bool wasSignedIn = connectflow::signedIn(client);
    const auto yesNo = [](bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); };
    try {
        signIn(client, linksScope, shown, stop);
    } catch (const ScopeRefused&) {
        connectflow::note(client, QStringLiteral("dropbox.connectWithoutLinks"),
                          {{QStringLiteral("connected"), yesNo(wasSignedIn)}});
        // A user who was signed in sees no second page. Otherwise the basic page opens with a time
        // limit of its own, so two pages may take up to 1,200 s together. If this sign-in fails,
        // its failure is thrown in place of linksRefused.
        if (!wasSignedIn) signIn(client, basicScope, shown, stop);
        throw DropboxFailure(connectflow::Kind::linksRefused);
    }
    // Stays empty when no tokens are stored or reading them fails; scopeAllowsLinks() then judges
    // the empty value.
    std::optional<QString> granted;
    try {
        if (const std::optional<Tokens> now = client.loadTokens()) granted = now->scope;
    } catch (const std::exception&) {
    }
    if (scopeAllowsLinks(granted)) return;
    // The sign-in went through but with a narrower scope, so `connected` is "yes" whatever
    // wasSignedIn was.
    connectflow::note(client, QStringLiteral("dropbox.connectWithoutLinks"),
                      {{QStringLiteral("connected"), yesNo(true)}, {QStringLiteral("granted"), yesNo(false)}});
    throw DropboxFailure(connectflow::Kind::linksRefused);
}

QString fromPlace(const QString& from) {
    static const QStringList places{"footage", "home", "scan", "player", "links", "skipped", "settings", "tour", "other"};
    return places.contains(from) ? from : QStringLiteral("other");
}

QString connectResult(const std::exception_ptr& failure, bool stopped) {
    using connectflow::Kind;
    // Rethrowing lets the catch clauses sort the failure by type. `failure` must hold an
    // exception, since rethrowing a null pointer is undefined.
    try {
        std::rethrow_exception(failure);
    } catch (const DropboxFailure& f) {
        switch (f.kind()) {
        case Kind::cancelled: return QStringLiteral("cancelled");
        case Kind::denied: return QStringLiteral("denied");
        case Kind::linksRefused: return QStringLiteral("refused");
        case Kind::capped: return QStringLiteral("capped");
        default: return QStringLiteral("error");
        }
    } catch (const TimeoutError&) {
        return QStringLiteral("timeout");
    } catch (...) {
        // `stopped` matters just for failures of other types: a DropboxFailure of an unlisted kind
        // is "error" even after a stop.
        return stopped ? QStringLiteral("cancelled") : QStringLiteral("error");
    }
}

void connect(DropboxClient& client, const QString& from, bool withLinks, const Present& present,
             std::stop_token stop) {
    const std::shared_ptr<Clock> clock = client.parts().clock ? client.parts().clock : Clock::shared();
    const double start = clock->awake();
    // Reads the clock when called, so `secs` covers the time up to the result. A start at 100.0
    // and an end at 112.9 give 12, and a negative span gives 0.
    const auto line = [&](const QString& result) {
        connectflow::note(client, QStringLiteral("dropbox.connect"),
                          {{QStringLiteral("result"), result},
                           {QStringLiteral("secs"), qint64(std::floor(std::max(0.0, clock->awake() - start)))},
                           {QStringLiteral("from"), fromPlace(from)}});
    };
    try {
        authorize(client, withLinks, present, stop);
    } catch (const TimeoutError&) {
        line(QStringLiteral("timeout"));
        // A new TimeoutError replaces the caught one, so whatever that one carried is dropped.
        throw TimeoutError();
    } catch (...) {
        line(connectResult(std::current_exception(), stop.stop_requested()));
        throw;
    }
    line(QStringLiteral("ok"));
    client.events().postChanged();
}

}  // namespace sonark::dropbox
