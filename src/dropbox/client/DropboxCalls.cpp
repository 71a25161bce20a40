// The client's talk with Dropbox's API: the token endpoint and the refresh
// shared by all callers, the authenticated JSON call with its retries, and
// the calls built on it (disconnect, the daily health check, the probe and
// the account name).
//
// No token, code or verifier is ever written to the journal or into a
// failure's text: journal lines carry statuses, endpoints and Dropbox's own
// error summaries only.

#include "core/NetworkFailure.h"
#include "dropbox/client/DropboxAnswers.h"
#include "dropbox/client/DropboxClient.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/CurrentStop.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace sonark::dropbox {

namespace {

using Kind = DropboxFailure::Kind;

// At most this many requests per token grant.
constexpr int tokenAttempts = 3;
// Each token request may stay silent this long.
constexpr double tokenSilence = 30;
// The stored expiry is this much earlier than Dropbox's.
constexpr double expiryMargin = 120;
// The longest lifetime of a token taken from an answer: a year.
constexpr double longestLife = 31'536'000;
// A day between health checks.
constexpr double healthEvery = 86'400;
// Settings key that holds the time of the last finished health check; 0 there counts as never
// checked.
const QString healthKey = QStringLiteral("dropboxHealthAt");

std::string apiAddress(const DropboxHosts& hosts, const QString& path) {
    return hosts.apiURL(path).toString(QUrl::FullyEncoded).toStdString();
}

std::optional<QString> headerOf(const HttpReply& reply, const std::string& name) {
    const auto it = reply.headers.find(name);
    if (it == reply.headers.end()) return std::nullopt;
    return QString::fromStdString(it->second);
}

// The member "error" of a JSON object body when it is text, else empty.
QString errorMember(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) return {};
    // Reads "error" alone, unlike errorText, because requestTokens compares the value exactly with
    // "invalid_grant" and a longer description would not match.
    const QJsonValue v = document.object().value(QLatin1String("error"));
    return v.isString() ? v.toString() : QString();
}

[[noreturn]] void failBadResponse() { throw DropboxFailure(Kind::badResponse); }

}  // namespace

QString DropboxClient::builtAppKey() {
#ifdef SONARK_DROPBOX_APP_KEY
    return QStringLiteral(SONARK_DROPBOX_APP_KEY);
#else
    return {};
#endif
}

std::shared_ptr<Clock> DropboxClient::clock() const { return parts_.clock ? parts_.clock : Clock::shared(); }

// Turns a sleep cut short by a stop into CancellationError, so the retry loops go on only after
// the full wait.
void DropboxClient::pause(double seconds, std::stop_token stop) const {
    if (!clock()->sleep(seconds, stop)) throw CancellationError();
}

// --- the token endpoint ------------------------------------------------------

QByteArray DropboxClient::formBody(const Form& form) {
    // Keys and values are encoded separately and then joined, so a "&" or "=" inside a value
    // cannot split the form: {a: "x&y"}, {b: "1 2"} becomes "a=x%26y&b=1%202".
    QByteArray body;
    for (const auto& [key, value] : form) {
        if (!body.isEmpty()) body += '&';
        body += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

Tokens DropboxClient::readTokenAnswer(const QByteArray& body, const std::optional<QString>& refresh,
                                      const std::optional<Tokens>& previous, const std::optional<QString>& scope,
                                      double now) {
    // Only the access token and its lifetime must be in each answer. The other fields fall back on
    // what the caller passes: `refresh` and `previous` when renewing, `scope` for a first grant.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) failBadResponse();
    const QJsonObject o = document.object();
    const QJsonValue access = o.value(QLatin1String("access_token"));
    const QJsonValue expiresIn = o.value(QLatin1String("expires_in"));
    if (!access.isString() || !expiresIn.isDouble()) failBadResponse();
    // A whole number of seconds, at most a year: a negative one would renew
    // before every call, a huge one would overflow the stored time.
    const double life = expiresIn.toDouble();
    if (!std::isfinite(life) || life != std::floor(life)) failBadResponse();
    Tokens tokens;
    tokens.access = access.toString();
    // At now = 1000 a life of 14400 is stored as 15280. A life of 60 gives 940, which is already
    // past, so the next accessToken call renews at once.
    tokens.expires = now + std::clamp(life, 0.0, longestLife) - expiryMargin;
    // A renewal may leave the refresh token out, and then the one just used is kept. A first grant
    // has nothing to fall back on, so there its absence is a bad answer.
    const QJsonValue newRefresh = o.value(QLatin1String("refresh_token"));
    if (newRefresh.isString())
        tokens.refresh = newRefresh.toString();
    else if (refresh)
        tokens.refresh = *refresh;
    else
        failBadResponse();
    const QJsonValue account = o.value(QLatin1String("account_id"));
    tokens.account = account.isString() ? account.toString() : previous ? previous->account : QString();
    if (previous) tokens.name = previous->name;
    // An answer without a scope means different things: a renewal keeps the scope known before,
    // which may be none, while a first grant takes the scope its caller passed.
    const QJsonValue granted = o.value(QLatin1String("scope"));
    if (granted.isString())
        tokens.scope = granted.toString();
    else if (refresh)
        tokens.scope = previous ? previous->scope : std::nullopt;
    else
        tokens.scope = scope;
    return tokens;
}

Tokens DropboxClient::requestTokens(const Form& form, const std::optional<QString>& refresh,
                                    const std::optional<Tokens>& previous, const std::optional<QString>& scope,
                                    std::stop_token stop) {
    // Each pass sends the form once and ends in a return, a throw or a paused retry. Dropped
    // connections and busy answers share the one attempt counter. `refresh` having a value is what
    // marks the call as a renewal for the trouble counters.
    stop = stopOrCurrent(std::move(stop));
    const Patience& patience = parts_.patience;
    for (int attempt = 0;; ++attempt) {
        HttpRequest request;
        request.method = "POST";
        request.url = apiAddress(parts_.hosts, QStringLiteral("/oauth2/token"));
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        request.body = formBody(form).toStdString();
        request.silenceLimit = tokenSilence;
        HttpReply reply;
        try {
            reply = parts_.transport->send(request, stop);
        } catch (const NetworkFailure& failure) {
            // Checked first, because a request ended by the stop may surface as a network failure;
            // without this test it could be retried or counted as trouble.
            if (stop.stop_requested()) throw CancellationError();
            if (!isTransient(failure)) throw;
            // With three attempts, numbers 0 and 1 may be followed by another; at number 2 the
            // test 3 < 3 fails and the failure goes to the caller.
            if (attempt + 1 < tokenAttempts) {
                journalLine(QStringLiteral("dropbox.tokenRetry"),
                            {{QStringLiteral("net"), int(failure.networkCode())}, {QStringLiteral("try"), attempt + 1}});
                pause(retryDelay(attempt, std::nullopt, patience.tokenWaits, patience.tokenCap), stop);
                continue;
            }
            if (refresh) countTrouble(Counter::refreshFailed);
            throw;
        }
        const QByteArray body = QByteArray::fromStdString(reply.body);
        if (reply.status == 200) {
            // A body that was cut short is refused before parsing, so no tokens are taken from
            // part of an answer.
            if (reply.bodyCut) failBadResponse();
            // Uses the wall clock because accessToken compares the stored expiry with wall time;
            // the awake clock would not fit a time kept in the store.
            return readTokenAnswer(body, refresh, previous, scope, clock()->wall());
        }
        const QString error = errorMember(body);
        journalLine(QStringLiteral("dropbox.token"), {{QStringLiteral("status"), reply.status},
                                                      {QStringLiteral("error"), error.left(30)},
                                                      {QStringLiteral("refresh"), refresh.has_value()},
                                                      {QStringLiteral("try"), attempt + 1}});
        // Tested before the busy check and whatever the status: Dropbox no longer accepts this
        // grant, so sending it again cannot succeed. The stored sign-in is dropped and the caller
        // sees notConnected.
        if (error == u"invalid_grant") {
            forget(QStringLiteral("invalid_grant"), true);
            throw DropboxFailure(Kind::notConnected);
        }
        // Reached only with a status other than 200. A stop that has already been asked for skips
        // the retry, so the HTTP failure below is thrown instead.
        if (isBusyAnswer(reply.status) && attempt + 1 < tokenAttempts && !stop.stop_requested()) {
            countTrouble(reply.status == 429 ? Counter::rateLimited : Counter::http5xx);
            pause(retryDelay(attempt, headerOf(reply, "retry-after"), patience.tokenWaits, patience.tokenCap), stop);
            continue;
        }
        if (refresh) countTrouble(Counter::refreshFailed);
        throw DropboxFailure::http(reply.status, errorText(body));
    }
}

// Has two modes. Without `stale` it returns the stored token while its expiry lies ahead and
// renews it otherwise. With `stale`, a token the server has just refused, the expiry is ignored: a
// different stored token means that someone else has renewed already, and the same one forces a
// renewal.
QString DropboxClient::accessToken(const std::optional<QString>& stale, std::stop_token stop) {
    const std::optional<Tokens> stored = loadTokens();
    if (!stored) throw DropboxFailure(Kind::notConnected);
    if (stale) {
        if (stored->access != *stale) return stored->access;
    } else if (stored->expires > clock()->wall()) {
        return stored->access;
    }
    return refreshed(*stored, stopOrCurrent(stop)).access;
}

Tokens DropboxClient::refreshed(const Tokens& stored, std::stop_token stop) {
    // Lets one caller renew for all. The first to find no renewal running creates the promise and
    // sends the request; those who come meanwhile wait on the shared future and get the same
    // tokens or the same exception.
    std::shared_future<Tokens> running;
    std::shared_ptr<std::promise<Tokens>> mine;
    {
        std::lock_guard state(stateLock_);
        // Renewed by another caller since `stored` was read.
        if (!refreshing_ && tokens_ && tokens_->access != stored.access) return *tokens_;
        if (!refreshing_) {
            mine = std::make_shared<std::promise<Tokens>>();
            refreshing_ = mine->get_future().share();
        }
        // Copied under the lock, so a waiter keeps its future even after the renewing caller has
        // reset refreshing_.
        running = *refreshing_;
    }
    if (!mine) {
        // Waits in steps of 20 ms, since a plain wait on the future would not notice this caller's
        // own stop.
        while (running.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            if (stop.stop_requested()) throw CancellationError();
        return running.get();
    }
    // Runs without stateLock_, so the network request does not block other users of the state.
    try {
        Tokens fresh = requestTokens({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                      {QStringLiteral("refresh_token"), stored.refresh},
                                      {QStringLiteral("client_id"), parts_.appKey}},
                                     stored.refresh, stored, std::nullopt, stop);
        // Saved before refreshing_ is cleared. The other way round, a caller holding the old token
        // could find neither a running renewal nor a newer token and would start a second one.
        save(fresh);
        {
            std::lock_guard state(stateLock_);
            refreshing_.reset();
        }
        mine->set_value(fresh);
        return fresh;
    } catch (...) {
        {
            // Cleared on failure too, or later callers would keep getting this old exception and
            // no new renewal could start.
            std::lock_guard state(stateLock_);
            refreshing_.reset();
        }
        mine->set_exception(std::current_exception());
        throw;
    }
}

// --- the authenticated call --------------------------------------------------

QJsonObject DropboxClient::rpc(const QString& endpoint, const std::optional<QJsonObject>& body, bool retry,
                               double timeout, std::stop_token stop) {
    // Of the sharing calls only the metadata of a link is ever sent: the
    // others could list or change what the user shares.
    if (endpoint.startsWith(u"sharing/") && endpoint != u"sharing/get_shared_link_metadata") failBadResponse();
    stop = stopOrCurrent(std::move(stop));
    const Patience& patience = parts_.patience;
    const std::shared_ptr<Clock> clk = clock();
    // The limits are counted apart: `retries` walks through the waits for busy answers, `dropped`
    // through those for lost connections, and `renewed` allows one repeat after a 401. `attempt`
    // counts all repeats together and serves only the journal.
    int attempt = 0;
    int retries = 0;
    int dropped = 0;
    bool renewed = false;
    const std::string address = apiAddress(parts_.hosts, QStringLiteral("/2/") + endpoint);
    const std::string payload = body ? QJsonDocument(*body).toJson(QJsonDocument::Compact).toStdString() : std::string();
    for (;;) {
        HttpRequest request;
        request.method = "POST";
        request.url = address;
        request.silenceLimit = timeout;
        const double started = clk->awake();
        QString token;
        HttpReply reply;
        try {
            // Fetched anew on each pass, so a repeat uses a renewed token. It stands inside the
            // try because renewing may itself lose the connection, and that is then retried like a
            // dropped call.
            token = accessToken(std::nullopt, stop);
            request.headers = {{"Authorization", "Bearer " + token.toStdString()}};
            if (body) {
                request.headers.emplace_back("Content-Type", "application/json");
                request.body = payload;
            }
            reply = parts_.transport->send(request, stop);
        } catch (const NetworkFailure& failure) {
            if (stop.stop_requested()) throw CancellationError();
            // The size of droppedWaits is the number of repeats: with two entries, the third
            // passing failure is thrown.
            if (!isTransient(failure) || dropped >= int(patience.droppedWaits.size())) throw;
            journalLine(QStringLiteral("dropbox.retry"), {{QStringLiteral("endpoint"), endpoint},
                                                          {QStringLiteral("net"), int(failure.networkCode())},
                                                          {QStringLiteral("attempt"), attempt}});
            pause(patience.droppedWaits[std::size_t(dropped)], stop);
            ++dropped;
            ++attempt;
            continue;
        }
        const QByteArray answer = QByteArray::fromStdString(reply.body);
        const int status = reply.status;
        if (status == 200) {
            if (reply.bodyCut) failBadResponse();
            // An endpoint with nothing to say answers with an empty body or "null"; both become an
            // empty object, not a bad response.
            if (answer.isEmpty() || answer == "null") return {};
            const QJsonDocument document = QJsonDocument::fromJson(answer);
            if (!document.isObject()) failBadResponse();
            return document.object();
        }
        const QString text = errorText(answer);
        journalLine(QStringLiteral("dropbox.http"),
                    {{QStringLiteral("endpoint"), endpoint},
                     {QStringLiteral("status"), status},
                     {QStringLiteral("attempt"), attempt},
                     {QStringLiteral("ms"), qint64(std::llround(std::max(0.0, clk->awake() - started) * 1000))},
                     {QStringLiteral("why"), text.left(40)}});
        if (status == 401) {
            // A new token from the same grant would lack the same scope, so this case is settled
            // before any renewal.
            if (text.startsWith(u"missing_scope")) throw DropboxFailure(Kind::needsPermission);
            if (!renewed) {
                // Passing the refused token makes accessToken renew it unless another caller
                // already has. The result is not needed here, as the next pass asks for the token
                // again.
                accessToken(token, stop);
                renewed = true;
                ++attempt;
                continue;
            }
            // A freshly fetched token was refused as well. The sign-in is forgotten only when the
            // text blames the token itself; another 401 leaves it in place and goes to the caller
            // as an HTTP failure.
            if (text.startsWith(u"invalid_access_token") || text.startsWith(u"expired_access_token")) {
                forget(QStringLiteral("401"), true);
                throw DropboxFailure(Kind::notConnected);
            }
            throw DropboxFailure::http(401, text);
        }
        if (status == 409) throw conflictFailure(text);
        if (isBusyAnswer(status)) {
            const std::optional<QString> retryAfter = headerOf(reply, "retry-after");
            if (status == 429) {
                countTrouble(Counter::rateLimited);
                // Each 429 is reported, including one that will not be retried, with the server's
                // wait when its header can be read.
                if (parts_.rateRefusals)
                    parts_.rateRefusals(retryAfter ? decimalSeconds(*retryAfter) : std::nullopt, true);
            } else {
                countTrouble(Counter::http5xx);
            }
            // With waits {1, 2} there are at most two repeats: the first busy answer uses index 0,
            // the second index 1, and the third falls through to the throws below. Callers that
            // pass `retry` as false fail at the first.
            if (retry && retries < int(patience.waits.size()) && !stop.stop_requested()) {
                const double wait = retryDelay(retries, retryAfter, patience.waits, patience.cap);
                journalLine(QStringLiteral("dropbox.retry"), {{QStringLiteral("endpoint"), endpoint},
                                                              {QStringLiteral("status"), status},
                                                              {QStringLiteral("attempt"), retries + 1},
                                                              {QStringLiteral("wait"), wait}});
                pause(wait, stop);
                ++retries;
                ++attempt;
                continue;
            }
            if (status == 429) throw DropboxFailure::http(429, QStringLiteral("too many requests"));
        }
        throw DropboxFailure::http(status, text);
    }
}

// --- calls on it -------------------------------------------------------------

void DropboxClient::disconnect(std::stop_token stop) {
    // Ends the sign-in here even when Dropbox cannot be reached. The revoke call comes before the
    // stored tokens are dropped, because it needs an access token to authorize itself.
    bool signedIn = false;
    try {
        signedIn = loadTokens().has_value();
    } catch (const DropboxFailure&) {
        // An unreadable store counts as no sign-in: nothing to revoke.
    }
    if (signedIn) {
        try {
            rpc(QStringLiteral("auth/token/revoke"), std::nullopt, true, 10, stop);
        } catch (const std::exception&) {
            // Dropbox keeps a token it could not be told about; it is
            // forgotten here all the same.
        }
    }
    try {
        save(std::nullopt);
    } catch (const std::exception&) {
    }
    {
        std::lock_guard state(stateLock_);
        playLinks_.clear();
        fileLinks_.clear();
    }
    if (parts_.dropCursors) parts_.dropCursors();
    journalLine(QStringLiteral("dropbox.disconnect"), {});
    // Posted last, after the tokens, links and cursors have been dealt with, so that listeners do
    // not look at the state halfway through.
    events_->postChanged();
}

std::optional<QString> DropboxClient::checkHealth(double now, bool online, std::stop_token stop) {
    const double last = parts_.settings->doubleValue(healthKey);
    // With a last check at 1,000,000 and now at 1,050,000, only 50,000 of the 86,400 seconds have
    // passed and nothing is done.
    if (last != 0 && now - last < healthEvery) return std::nullopt;
    {
        std::lock_guard state(stateLock_);
        if (checking_) return std::nullopt;
        checking_ = true;
    }
    // Clears the flag on each way out below, early returns and exceptions included. Without it one
    // unfinished check would block all later ones. It takes stateLock_ itself, so no return below
    // may happen with that lock held.
    struct Done {
        DropboxClient& client;
        ~Done() {
            std::lock_guard state(client.stateLock_);
            client.checking_ = false;
        }
    } done{*this};
    std::optional<Tokens> stored;
    try {
        stored = loadTokens();
    } catch (const DropboxFailure&) {
        return std::nullopt;
    }
    // Returns without writing healthKey, so the check stays due and is tried at the next call.
    if (!stored || !online) return std::nullopt;
    QString outcome;
    try {
        const QString name = fetchAccountName(stop);
        outcome = QStringLiteral("ok");
        std::optional<Tokens> held;
        {
            std::lock_guard state(stateLock_);
            // Reads tokens_ again instead of using `stored`: the call above may have renewed the
            // token, and saving the earlier copy would put the old one back.
            held = tokens_;
        }
        if (held && held->name != name) {
            held->name = name;
            try {
                save(held);
            } catch (const std::exception&) {
            }
        }
    } catch (const DropboxFailure& failure) {
        // An unreadable store leaves the day's check undone.
        if (failure.kind() == Kind::locked) return std::nullopt;
        if (failure.kind() == Kind::notConnected)
            outcome = QStringLiteral("lost");
        else if (failure.kind() == Kind::http && (failure.status() > 499 || failure.status() == 429))
            outcome = QStringLiteral("http5xx");
        else
            outcome = QStringLiteral("other");
    } catch (const NetworkFailure& failure) {
        outcome = isTransient(failure) ? QStringLiteral("offline") : QStringLiteral("other");
    } catch (const std::exception&) {
        outcome = QStringLiteral("other");
    }
    // Written for failed outcomes as well, "offline" included, so the next check is a day away
    // whatever this one found.
    parts_.settings->set(healthKey, now);
    journalLine(QStringLiteral("dropbox.health"), {{QStringLiteral("result"), outcome}});
    return outcome;
}

// Sends a single request of its own instead of using rpc, whose retries and waits would outlast a
// quick probe. The limits apply to this request alone, not to a token renewal that may come before
// it.
bool DropboxClient::answers(double seconds) {
    const std::stop_token stop = currentStop();
    try {
        const QString token = accessToken(std::nullopt, stop);
        HttpRequest request;
        request.method = "POST";
        request.url = apiAddress(parts_.hosts, QStringLiteral("/2/users/get_current_account"));
        request.headers = {{"Authorization", "Bearer " + token.toStdString()}};
        request.silenceLimit = seconds;
        request.totalLimit = seconds;
        request.stopAtHead = true;
        const HttpReply reply = parts_.transport->send(request, stop);
        // Asks whether the service responds, not whether the call succeeded: 401 or 429 gives
        // true, 503 gives false.
        return reply.status > 0 && reply.status < 500;
    } catch (const std::exception&) {
        return false;
    }
}

// Takes the first of display name, email address and a fixed text that is there as text, so the
// result does not depend on the account having a name object.
QString DropboxClient::accountNameOf(const QJsonObject& account) {
    const QJsonValue name = account.value(QLatin1String("name"));
    if (name.isObject()) {
        const QJsonValue display = name.toObject().value(QLatin1String("display_name"));
        if (display.isString()) return display.toString();
    }
    const QJsonValue email = account.value(QLatin1String("email"));
    if (email.isString()) return email.toString();
    return QStringLiteral("your Dropbox");
}

QString DropboxClient::fetchAccountName(std::stop_token stop) {
    return accountNameOf(rpc(QStringLiteral("users/get_current_account"), std::nullopt, true, 30, stop));
}

}  // namespace sonark::dropbox
