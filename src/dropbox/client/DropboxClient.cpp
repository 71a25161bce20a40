/*
 * Keeps one Dropbox sign-in in memory in front of a slower store, and answers questions about it
 * by loading first. Public entry points take storeLock_, hand the work to a "Locked" helper that
 * gathers journal lines and change notes, and pass these on once the lock is free. What the store
 * last said (nothing, or no answer) is remembered, so repeated questions need not reach it. The
 * access token is also copied to a box that can be read without loading. The rest builds the
 * process-wide client, counts API troubles and makes web page URLs and byte requests.
 */
#include "dropbox/client/DropboxClient.h"

#include "dropbox/RequestWindow.h"
#include "dropbox/client/DropboxBusy.h"
#include "dropbox/client/DropboxSignInKit.h"
#include "dropbox/listing/ListingRun.h"
#include "foundation/Journal.h"
#include "platform/TestHooks.h"
#include "platform/http/CurlTransport.h"
#include "platform/http/ScanSession.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QUrlQuery>

#include <exception>
#include <utility>

namespace sonark::dropbox {

namespace {

// A store that did not answer is asked again after this long, unless the user
// refused; the sign-in counts as stuck once failures last this long.
constexpr double lockedRetry = 30.0;
constexpr double stuckAfter = 120.0;

// The deleter does nothing, so the object must outlive every copy of the pointer. It is used for
// process-wide objects, which lets Parts hold them in the same pointer type as owned ones.
template <typename T>
std::shared_ptr<T> unowned(T& object) {
    return std::shared_ptr<T>(&object, [](T*) {});
}

// A test build pointed at the loopback fake Dropbox by the test variable
// SONARK_TEST_DROPBOX, a JSON object: "port" and "ca" (the fake server's port
// and its authority's PEM file), "appKey", and "signIn" (a stored sign-in,
// in the keyring's format, to start with when the sign-in is kept in memory).
// Gives the sign-in to start with; changes nothing without the variable.
std::optional<Tokens> pointAtTestDropbox(DropboxClient::Parts& parts) {
    const std::string variable = testVariable("SONARK_TEST_DROPBOX");
    if (variable.empty()) return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(variable)).object();
    const std::string server = "127.0.0.1:" + std::to_string(o.value(QLatin1String("port")).toInt());
    CurlTransport::Options options;
    parts.hosts.api = QStringLiteral("api.dropboxapi.test");
    parts.hosts.content = QStringLiteral("content.dropboxapi.test");
    parts.hosts.web = QStringLiteral("www.dropbox.test");
    for (const QString& host : {parts.hosts.api, parts.hosts.content, parts.hosts.web})
        options.connectTo[host.toStdString()] = server;
    options.caFile = o.value(QLatin1String("ca")).toString().toStdString();
    options.useProxies = false;
    options.loopbackOnly = true;
    // The byte-range reads of temporary links go to the content host through
    // the shared scan sessions: they reach the same server.
    ScanSession::Pool::shared().reach(options);
    parts.transport = std::make_shared<CurlTransport>(options);
    parts.appKey = o.value(QLatin1String("appKey")).toString();
    const QJsonValue signIn = o.value(QLatin1String("signIn"));
    // Without a sign-in object the hosts, transport and app key set above still apply; only the
    // starting sign-in is missing.
    if (!signIn.isObject()) return std::nullopt;
    return Tokens::decode(QJsonDocument(signIn.toObject()).toJson(QJsonDocument::Compact));
}

}  // namespace

// Kept until the locks are released because a journal function or listener may call back into the
// client, and the mutexes are not recursive: the thread would wait for itself.
struct DropboxClient::Notes {
    std::vector<std::pair<QString, QVariantMap>> lines;
    bool changed = false;
};

QString DropboxClient::toText(State state) {
    switch (state) {
    case State::connected: return QStringLiteral("connected");
    case State::absent: return QStringLiteral("absent");
    case State::locked: return QStringLiteral("locked");
    }
    // Reached only by a value outside the enumerators. With no default case above, a compiler can
    // still warn when a new state is not handled.
    return QStringLiteral("absent");
}

// Fills in store, transport and settings once. The clock is left empty on purpose of its default:
// now() and countTrouble look up the shared one at each call, so they follow a change of it.
DropboxClient::DropboxClient(Parts parts) : parts_(std::move(parts)), events_(std::make_unique<DropboxEvents>()) {
    if (!parts_.store) parts_.store = TokenStore::forProcess();
    if (!parts_.transport) parts_.transport = unowned<HttpTransport>(CurlTransport::shared());
    if (!parts_.settings) parts_.settings = unowned(SettingsStore::shared());
}

DropboxClient::~DropboxClient() = default;

DropboxClient& DropboxClient::shared() {
    // Made once, thread-safely; never destroyed, since jobs on other threads
    // may still ask it while the process ends.
    static DropboxClient* client = [] {
        Parts parts;
        parts.appKey = SettingsStore::shared().text(QStringLiteral("dropboxAppKey"), builtAppKey());
        // The API's own 429 answers are certain refusals; those noted from
        // range reads, and their time-outs, only count until they press.
        parts.rateRefusals = [](std::optional<double> retryAfter, bool fromServer) {
            RequestWindow::shared().refused(retryAfter, fromServer);
        };
        parts.rateTimeOuts = [] { RequestWindow::shared().timedOut(); };
        // A disconnect makes every saved listing start over.
        parts.dropCursors = [] { DropboxListing::dropCursors(); };
        // Must run before the parts are moved into the client, since it replaces hosts, transport
        // and app key in them.
        const std::optional<Tokens> testSignIn = pointAtTestDropbox(parts);
        auto* made = new DropboxClient(std::move(parts));
        // A test sign-in is written only to a store other than the keyring, so it cannot overwrite
        // the sign-in kept there.
        if (testSignIn && made->storeWhere() != QStringLiteral("keyring")) made->save(*testSignIn);
        return made;
    }();
    return *client;
}

double DropboxClient::now() const { return (parts_.clock ? parts_.clock : Clock::shared())->awake(); }

void DropboxClient::journalLine(const QString& event, const QVariantMap& fields) const {
    if (parts_.journal)
        parts_.journal(event, fields);
    else
        journal(event, fields);
}

// Call with neither lock held. Journal lines go out before the change event, and the notes are
// emptied so that a second send repeats nothing.
void DropboxClient::send(Notes& notes) {
    for (const auto& [event, fields] : notes.lines) journalLine(event, fields);
    if (notes.changed) events_->postChanged();
    notes = {};
}

// --- the sign-in -----------------------------------------------------------

std::optional<Tokens> DropboxClient::loadLocked(Notes& notes) {
    {
        // Memory answers first. Callers hold storeLock_ but not stateLock_, which is taken here in
        // short stretches.
        std::lock_guard state(stateLock_);
        if (tokens_) return tokens_;
        // An "absent" answer holds until a save or recheckKeychain; a sign-in put into the store
        // by other means is not noticed before that.
        if (readFound_ == State::absent) return std::nullopt;
        // After a failed read at 100 s, a call at 129 s throws the remembered status without
        // touching the store, and one at 130 s reads again. After a refusal no amount of time
        // leads to a new read.
        if (readFound_ == State::locked && (refused_ || now() - lockedAt_ < lockedRetry))
            throw DropboxFailure::locked(lockedStatus_);
    }
    // stateLock_ is free here because the read may wait long for the user; holding it would block
    // lockedText and other readers of the state. storeLock_ still keeps a second load out.
    const SecretStore::Read read = parts_.store->read();
    switch (read.kind) {
    case SecretStore::Read::Kind::found: {
        std::optional<Tokens> decoded = Tokens::decode(read.bytes);
        if (!decoded) {
            // Runs before stateLock_ is taken, since forgetLocked takes that lock itself.
            // Undecodable bytes are removed and count as no sign-in, not as a failure.
            forgetLocked(QStringLiteral("corrupt"), true, notes);
            std::lock_guard state(stateLock_);
            readFound_ = State::absent;
            return std::nullopt;
        }
        // A good read ends the run of failures: the refusal and the start of the run are cleared,
        // so isStuck starts from nothing next time.
        std::lock_guard state(stateLock_);
        tokens_ = decoded;
        readFound_.reset();
        refused_ = false;
        lockedSince_.reset();
        bearerBox_->set(decoded->access);
        return decoded;
    }
    case SecretStore::Read::Kind::absent: {
        std::lock_guard state(stateLock_);
        readFound_ = State::absent;
        refused_ = false;
        lockedSince_.reset();
        return std::nullopt;
    }
    case SecretStore::Read::Kind::failed: break;
    }
    std::lock_guard state(stateLock_);
    // Once per run of failures.
    if (readFound_ != State::locked)
        notes.lines.emplace_back(QStringLiteral("dropbox.keychainLocked"),
                                 QVariantMap{{QStringLiteral("status"), int(read.status)}});
    // Set after the check above, which needs the previous value. recheckKeychain clears it, so a
    // failure right after a recheck is journaled again.
    readFound_ = State::locked;
    lockedAt_ = now();
    refused_ = read.status == SecretStore::userRefused || read.status == SecretStore::authorizationFailed;
    // Only the first failure of a run sets this, while lockedAt_ moves with each failed read: one
    // measures the whole run, the other the wait before the next read.
    if (!lockedSince_) lockedSince_ = lockedAt_;
    lockedStatus_ = read.status;
    throw DropboxFailure::locked(read.status);
}

std::optional<Tokens> DropboxClient::loadTokens() {
    Notes notes;
    std::optional<Tokens> loaded;
    std::exception_ptr failure;
    {
        std::lock_guard store(storeLock_);
        // The failure is carried out of the locked block so that the notes gathered before it are
        // sent in any case, and only then thrown on.
        try {
            loaded = loadLocked(notes);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    send(notes);
    if (failure) std::rethrow_exception(failure);
    return loaded;
}

void DropboxClient::saveLocked(const std::optional<Tokens>& tokens, Notes& notes) {
    {
        // Memory and the bearer box change before the store is written, so a new sign-in works in
        // this process even when the write below fails.
        std::lock_guard state(stateLock_);
        tokens_ = tokens;
        if (tokens)
            readFound_.reset();
        else
            readFound_ = State::absent;
        refused_ = false;
        lockedSince_.reset();
        bearerBox_->set(tokens ? tokens->access : QString());
    }
    if (!tokens) {
        parts_.store->write(std::nullopt);
        return;
    }
    const QByteArray bytes = tokens->encode();
    const std::int32_t status = parts_.store->write(bytes);
    if (status == SecretStore::ok) {
        // A write that reports success is believed only when the same bytes come back.
        const SecretStore::Read back = parts_.store->read();
        if (back.kind == SecretStore::Read::Kind::found && back.bytes == bytes) return;
    }
    notes.lines.emplace_back(QStringLiteral("dropbox.keychainFailed"),
                             QVariantMap{{QStringLiteral("status"), int(status)}});
    throw DropboxFailure::keychain(status);
}

// Sends journal lines only: saveLocked never marks a change, so no change event goes out from
// here.
void DropboxClient::save(const std::optional<Tokens>& tokens) {
    Notes notes;
    std::exception_ptr failure;
    {
        std::lock_guard store(storeLock_);
        try {
            saveLocked(tokens, notes);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    send(notes);
    if (failure) std::rethrow_exception(failure);
}

// Needs storeLock_ held and stateLock_ free. Without `wipe` the sign-in stays both in memory and
// in the store, and just the two link caches are emptied.
void DropboxClient::forgetLocked(const QString& why, bool wipe, Notes& notes) {
    if (wipe) {
        try {
            saveLocked(std::nullopt, notes);
        } catch (const std::exception&) {
            // Removing the sign-in never fails visibly.
        }
    }
    {
        std::lock_guard state(stateLock_);
        playLinks_.clear();
        fileLinks_.clear();
    }
    notes.lines.emplace_back(QStringLiteral("dropbox.lost"), QVariantMap{{QStringLiteral("why"), why}});
    notes.changed = true;
}

void DropboxClient::forget(const QString& why, bool wipe) {
    Notes notes;
    {
        std::lock_guard store(storeLock_);
        forgetLocked(why, wipe, notes);
    }
    send(notes);
}

void DropboxClient::recheckKeychain() {
    Notes notes;
    {
        std::lock_guard store(storeLock_);
        bool hadSignIn = false;
        {
            std::lock_guard state(stateLock_);
            // Noted before clearing, since only a sign-in that was there can be reported as lost
            // below.
            hadSignIn = tokens_.has_value();
            tokens_.reset();
            readFound_.reset();
            lockedAt_ = -1e300;
            refused_ = false;
            // lockedSince_ stays: stuck measures the whole run of failures.
        }
        // A store that fails to answer is no loss: readFound_ is then locked, so the check below
        // keeps the link caches.
        try {
            loadLocked(notes);
        } catch (const DropboxFailure&) {
        }
        std::lock_guard state(stateLock_);
        if (hadSignIn && !tokens_ && readFound_ == State::absent) {
            // The keyring answered that the item is gone.
            playLinks_.clear();
            fileLinks_.clear();
            notes.lines.emplace_back(QStringLiteral("dropbox.lost"),
                                     QVariantMap{{QStringLiteral("why"), QStringLiteral("keychain")}});
        }
        // Set whatever the answer was, so listeners ask again after every recheck.
        notes.changed = true;
    }
    send(notes);
}

// --- facts -----------------------------------------------------------------

std::optional<Tokens> DropboxClient::loadQuietly(bool& failed) {
    // The flag separates the two empty results: none with `failed` false means the store holds
    // nothing, none with `failed` true means it could not be read. Exceptions other than
    // DropboxFailure pass through.
    failed = false;
    try {
        return loadTokens();
    } catch (const DropboxFailure&) {
        failed = true;
        return std::nullopt;
    }
}

bool DropboxClient::isConnected() {
    bool failed = false;
    const std::optional<Tokens> tokens = loadQuietly(failed);
    return failed || tokens.has_value();
}

// For the same load this is the exact opposite of isConnected, so an unreadable store never looks
// like a signed-out user.
bool DropboxClient::isSignedOut() {
    bool failed = false;
    const std::optional<Tokens> tokens = loadQuietly(failed);
    return !failed && !tokens;
}

bool DropboxClient::isStuck() {
    bool failed = false;
    loadQuietly(failed);
    if (!failed) return false;
    std::lock_guard state(stateLock_);
    // With failed reads from 100 s on, this turns true at 220 s (220 - 100 = 120); a refusal makes
    // it true at once. The load above may itself have been the retry that ended the run.
    return refused_ || (lockedSince_ && now() - *lockedSince_ >= stuckAfter);
}

// An unreadable store gives false here, although isConnected says true at that moment.
bool DropboxClient::canReadLinks() {
    bool failed = false;
    const std::optional<Tokens> tokens = loadQuietly(failed);
    return tokens && scopeAllowsLinks(tokens->scope);
}

// None stands for three cases alike: signed out, store unreadable, or a sign-in without an
// account. The account itself is handed out only hashed.
std::optional<QString> DropboxClient::accountKey() {
    bool failed = false;
    const std::optional<Tokens> tokens = loadQuietly(failed);
    if (!tokens || tokens->account.isEmpty()) return std::nullopt;
    return hashedAccount(tokens->account);
}

std::optional<QString> DropboxClient::accountName() {
    bool failed = false;
    const std::optional<Tokens> tokens = loadQuietly(failed);
    if (!tokens) return std::nullopt;
    return tokens->name.value_or(QStringLiteral("your Dropbox"));
}

// The failure is tested first because the tokens are empty then too, and it would otherwise read
// as absent.
DropboxClient::State DropboxClient::state() {
    bool failed = false;
    const std::optional<Tokens> tokens = loadQuietly(failed);
    if (failed) return State::locked;
    return tokens ? State::connected : State::absent;
}

// Does not load, and a later good read leaves the status in place, so ask only after a `locked`
// failure.
QString DropboxClient::lockedText() {
    std::lock_guard state(stateLock_);
    return DropboxFailure::userTextOf(DropboxFailure::Kind::locked, lockedStatus_);
}

// Takes neither client lock and never reads the store, so it gives what the last load or save put
// in the box.
QString DropboxClient::bearer() const { return bearerBox_->token(); }

// --- counters --------------------------------------------------------------

void DropboxClient::countTrouble(Counter counter) {
    const double wall = (parts_.clock ? parts_.clock : Clock::shared())->wall();
    std::lock_guard guard(countersLock());
    if (counter == Counter::rateLimited) DropboxBusy::shared().noteRefusal();
    count(counter, *parts_.settings, wall);
}

std::optional<Counts> DropboxClient::reportCounters(double now, SettingsStore& settings,
                                                    const JournalFunction& journalTo) {
    std::optional<Counts> counts;
    {
        // The lock shared with countTrouble covers only the taking; a trouble counted at the same
        // moment falls either into this report or into the next period. Journaling waits until it
        // is released.
        std::lock_guard guard(countersLock());
        counts = takeCounts(settings, now);
    }
    if (!counts) return std::nullopt;
    QVariantMap fields;
    for (const Counter c : {Counter::refreshFailed, Counter::rateLimited, Counter::http5xx})
        fields.insert(counterName(c), counts->value(counterName(c), 0));
    if (journalTo)
        journalTo(QStringLiteral("dropbox.counters"), fields);
    else
        journal(QStringLiteral("dropbox.counters"), fields);
    return counts;
}

// --- static helpers --------------------------------------------------------

QUrl DropboxClient::webPage(const QString& folderPath, const std::optional<QString>& preview,
                            const DropboxHosts& hosts) {
    // "/Clips//Day 1/" gives "/home/Clips/Day 1", and an empty path or "/" gives "/home".
    const QStringList parts = folderPath.split(u'/', Qt::SkipEmptyParts);
    QString path = QStringLiteral("/home");
    if (!parts.isEmpty()) path += u'/' + parts.join(u'/');
    QUrl url = hosts.webURL(QString());
    // Decoded mode takes the name literally, so a "%" or "?" in a folder name is escaped instead
    // of being read as URL syntax.
    url.setPath(path, QUrl::DecodedMode);
    if (preview) {
        QUrlQuery query;
        // QUrlQuery reads percent sequences in a value as escapes. A file named "a%20b.mov" is
        // passed as "a%2520b.mov", which decodes back to its real name, not to "a b.mov".
        query.addQueryItem(QStringLiteral("preview"), QString(*preview).replace(u'%', QStringLiteral("%25")));
        url.setQuery(query);
    }
    if (!url.isValid()) return hosts.webURL(QStringLiteral("/home"));
    return url;
}

// Being static, it asks the process's current link side, not the one in a client's parts. A route
// URL for which that side gives no request falls through to the plain GET.
HttpRequest DropboxClient::byteRequest(const QUrl& url, double timeout) {
    // Only a URL with a route's fragment asks the link side.
    if (url.fragment().startsWith(u"sonark-b-"))
        if (std::optional<HttpRequest> routed = LinkSide::current()->request(url, timeout)) return std::move(*routed);
    HttpRequest request;
    request.method = "GET";
    request.url = url.toString(QUrl::FullyEncoded).toStdString();
    request.silenceLimit = timeout;
    return request;
}

}  // namespace sonark::dropbox
