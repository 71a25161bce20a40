#pragma once

#include "dropbox/client/DropboxCounters.h"
#include "dropbox/client/DropboxEvents.h"
#include "dropbox/client/DropboxHosts.h"
#include "dropbox/client/DropboxTokens.h"
#include "dropbox/client/LinkMeta.h"
#include "dropbox/client/LinkSide.h"
#include "dropbox/client/TokenBox.h"
#include "dropbox/listing/DropboxFolders.h"
#include "footage/DropboxPorts.h"
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/Clock.h"
#include "platform/http/HttpTransport.h"
#include "scan/RemoteProbe.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace sonark::dropbox {

// The one client of the Dropbox HTTP API: keeps the sign-in, answers what the
// screens ask about it (connected, signed out, stuck, links allowed, which
// account), and later signs in, calls the API and hands out temporary links.
//
// A keyring that cannot be read is never taken for a signed-out user: loads
// fail with `locked`, the store is asked again at most every 30 s (never after
// the user refused, until a recheck or a save), and the sign-in counts as
// stuck after 120 s of failures, at once after a refusal.
//
// Threads: any thread may call. The sign-in state sits under stateLock_,
// never held across a store read, a request, a sleep or the sign-in page;
// storeLock_ makes each load, save and recheck one step (lock order:
// storeLock_, then stateLock_). Journal lines and change notes go out with
// neither held.
//
// The API calls (requestTokens, accessToken, rpc and the calls on them) block
// their caller; waits go through the client's clock and end early, with
// CancellationError, when the stop token (else the thread's current stop) is
// requested. At most one token refresh runs per client: callers that need a
// new token meanwhile wait for that one.
class DropboxClient final : public Dropbox, public DropboxFolders, public RemoteProbe {
public:
    // The retry budget of the API calls, in seconds.
    struct Patience {
        std::vector<double> waits{1, 2, 4, 8, 16};
        double cap = 60;
        std::vector<double> tokenWaits{1, 2};
        double tokenCap = 30;
        std::vector<double> droppedWaits{0.5, 1};
    };

    // What the sign-in store answered when it gave no sign-in.
    enum class State { connected, absent, locked };
    static QString toText(State state);

    using JournalFunction = std::function<void(const QString& event, const QVariantMap& fields)>;
    // Told of every 429 of an API call: the "Retry-After" seconds when the
    // header read as a decimal number, and that the refusal came from the
    // server. The request window listens here.
    using RateRefusals = std::function<void(std::optional<double> retryAfter, bool fromServer)>;
    // Told of every time-out of a Dropbox range read reported to noteEvent;
    // the request window listens here.
    using RateTimeOuts = std::function<void()>;
    // Clears the listing cursors of every Dropbox folder (on disconnect).
    using CursorDrop = std::function<void()>;
    // The form of a token request: keys to values, sent sorted by key.
    using Form = std::map<QString, QString>;

    // What a client is made of; empty members take the program's defaults.
    struct Parts {
        std::shared_ptr<TokenStore> store;         // default: TokenStore::forProcess()
        std::shared_ptr<HttpTransport> transport;  // default: the shared libcurl transport
        std::shared_ptr<Clock> clock;              // default: the kit's clock of the moment
        std::shared_ptr<SettingsStore> settings;   // default: the shared settings store
        JournalFunction journal;                   // default: the program's journal
        DropboxHosts hosts;
        QString appKey;                            // the app's Dropbox key (public in PKCE)
        Patience patience;
        bool allowsLocalLinks = false;
        RateRefusals rateRefusals;  // default: nobody listens
        RateTimeOuts rateTimeOuts;  // default: nobody listens
        CursorDrop dropCursors;     // default: nothing to clear
        std::shared_ptr<LinkSide> linkSide;  // default: the process's side of the moment
    };

    explicit DropboxClient(Parts parts);
    ~DropboxClient() override;

    // The process-wide client, made on first use with the defaults.
    static DropboxClient& shared();

    // --- the sign-in (the store) ---
    // The sign-in, or none when the store holds none; throws DropboxFailure
    // `locked` when the store cannot be read.
    std::optional<Tokens> loadTokens();
    // Stores the sign-in, or removes it for none. Throws keychain(status) when
    // it could not be stored and read back (the sign-in stays usable for this
    // process). Removing never fails visibly.
    void save(const std::optional<Tokens>& tokens);
    // Drops the link caches and, with `wipe`, the stored sign-in; journals
    // "dropbox.lost" with `why`.
    void forget(const QString& why, bool wipe);
    // Forgets what is known of the store and reads it again.
    void recheckKeychain();

    // --- facts (each loads first; none fails) ---
    bool isConnected() override;  // also true while the store cannot be read
    bool isSignedOut();           // only when the store answered "nothing"
    bool isStuck();
    bool canReadLinks();
    std::optional<QString> accountKey();
    std::optional<QString> accountName();
    // connected (a sign-in, or loading failed), absent, or locked.
    State state();
    // The text of the last `locked` failure (it says when no keyring answers).
    QString lockedText();

    // The current access token, for request builders that cannot wait for
    // the client (empty without a sign-in).
    QString bearer() const;
    // The box that holds it, whose source every route of this client reads.
    const std::shared_ptr<TokenBox>& bearerBox() const { return bearerBox_; }

    // Counts one trouble in this client's settings under the process-wide
    // lock; a 429 is also a refusal for DropboxBusy.
    void countTrouble(Counter counter);

    // --- tokens and API calls ---
    // One grant at the token endpoint (at most 3 attempts, waits from
    // tokenWaits up to tokenCap). `refresh` marks a refresh and is kept when
    // the answer has none; `previous` gives account, name and scope the answer
    // lacks; `scope` is recorded for a code exchange whose answer has none.
    // Does not store the result. Throws DropboxFailure (notConnected after
    // "invalid_grant", which removes the sign-in; http; badResponse),
    // NetworkFailure, or CancellationError.
    Tokens requestTokens(const Form& form, const std::optional<QString>& refresh,
                         const std::optional<Tokens>& previous, const std::optional<QString>& scope,
                         std::stop_token stop = {});
    // The access token to send: the stored one while it is valid and is not
    // `stale` (the token the server just refused), else a refreshed one.
    QString accessToken(const std::optional<QString>& stale = std::nullopt, std::stop_token stop = {});
    // One JSON call of the API ("files/list_folder", …) with the bearer
    // token, its retries and its answers turned into failures; the answer's
    // object (empty for an empty or "null" answer).
    QJsonObject rpc(const QString& endpoint, const std::optional<QJsonObject>& body, bool retry, double timeout,
                    std::stop_token stop = {});
    // Revokes the token at Dropbox (outcome ignored), then forgets the
    // sign-in, the link caches and the listing cursors. Never fails.
    void disconnect(std::stop_token stop = {});
    // The daily check of the sign-in: "ok", "lost", "offline", "http5xx" or
    // "other"; none when no check was due or made. Never fails.
    std::optional<QString> checkHealth(double now, bool online, std::stop_token stop = {});
    // Whether Dropbox answers an authenticated request below 500 within
    // `seconds` (one request, no retry). Never fails.
    bool answers(double seconds) override;
    // The account's display name, else its e-mail, else "your Dropbox".
    QString fetchAccountName(std::stop_token stop = {});

    // The form as sent: pairs sorted by key, both percent-encoded (only
    // letters, digits and "-._~" stay), joined by "&".
    static QByteArray formBody(const Form& form);
    // The sign-in of a token answer 200 received at `now` (seconds since
    // 1970); throws badResponse when it cannot be read.
    static Tokens readTokenAnswer(const QByteArray& body, const std::optional<QString>& refresh,
                                  const std::optional<Tokens>& previous, const std::optional<QString>& scope,
                                  double now);
    // The name fetchAccountName gives for an account answer.
    static QString accountNameOf(const QJsonObject& account);
    // The app key of this build (its configuration; empty when not set).
    static QString builtAppKey();

    DropboxEvents& events() { return *events_; }
    const Parts& parts() const { return parts_; }
    // Where the sign-in is kept, in words ("keyring", "memory, this run only").
    QString storeWhere() const { return parts_.store->where(); }

    // --- folder listings and temporary links ---
    // The first page of a folder ("" for the whole Dropbox) and the page after
    // a cursor: one call each (retries on, 90 s). Failures of the call pass
    // through: a stale cursor is `reset`, a missing folder `notFound`.
    Page listFolder(const QString& path, bool recursive, std::stop_token stop) override;
    Page listFolderContinue(const QString& cursor, std::stop_token stop) override;
    // The body of "files/list_folder": the largest page, and only files that
    // can be downloaded, whatever the caller wants.
    static QJsonObject listFolderBody(const QString& path, bool recursive);
    // A page of a listing answer; badResponse without an "entries" list of
    // objects and a "cursor" text. Entries are decoded by DropboxEntry::parse.
    static Page parsePage(const QJsonObject& answer);

    // A temporary https link of a Dropbox path and the file's size (0 when the
    // answer has none), always asked; a shared-link video id ("l:" + source +
    // ":" + key) goes to the shared-link route. badResponse when the answer
    // has no https link.
    Link temporaryLink(const QString& path, bool fresh, std::stop_token stop = {}) override;
    // The same through the cache of links younger than three hours on the
    // wall clock (a link expires on Dropbox's clock, sleep included); `fresh`
    // always asks and renews the entry. A failure leaves the cache as it was.
    Link link(const QString& path, bool fresh, std::stop_token stop = {});
    // The footage layer's request: both caches are served by the one cache of
    // temporary links, never fresh.
    Link link(const QString& pathOrVideoID, LinkCache cache) override;
    // byteRequest: a link video's route gets the endpoint's POST.
    HttpRequest rangeRequest(const QUrl& url, double timeout) override { return byteRequest(url, timeout); }
    // The cached link of the path while it is young; none otherwise.
    std::optional<Link> cachedLink(const QString& path) const;
    // How many temporary links are cached now.
    std::size_t cachedLinkCount() const;

    // --- shared links ---
    // Every link call checks first: the sign-in (locked passes through; none:
    // notConnected) and its "sharing.read" permission (needsPermission).
    void requireLinkScope();
    // What Dropbox says of a link (or of the file at `path` inside a folder
    // link). Patient: busy and server-error answers are retried, 30 s; else
    // they fail at once, 15 s. An empty path or password is not sent.
    LinkMeta sharedLinkMeta(const QString& url, const std::optional<QString>& path,
                            const std::optional<QString>& password, bool patient, std::stop_token stop = {});
    // The first page of a folder inside a shared folder link (retries on,
    // 90 s); further pages through listFolderContinue.
    Page listSharedFolder(const QString& url, const std::optional<QString>& password, const QString& path,
                          std::stop_token stop = {});
    // A readable URL and the size of one video of a link source: the direct
    // route first for a link without a password that is not known to need
    // the endpoint, else (or when the direct route is refused) the endpoint
    // route. linkLost without a stored link, notFound when the saved listing
    // lacks the key.
    Link linkFile(const QString& sourceID, const QString& key, bool fresh, std::stop_token stop = {});
    // The file's direct-download URL and the size Dropbox's metadata gave
    // (0 when the link is the file), kept three hours; `fresh` asks again.
    Link directFileURL(const LinkFile& file, bool fresh, std::stop_token stop = {});
    // The direct route: the first byte of the direct-download URL, following
    // redirects to Dropbox's https hosts only.
    Link peekDirect(const LinkFile& file, bool fresh, std::stop_token stop = {});
    // The endpoint route: the first byte through the shared-link file
    // endpoint under a registered route, whose URL is returned.
    Link peekEndpoint(const LinkFile& file, std::stop_token stop = {});
    // How many direct-download URLs are kept now.
    std::size_t fileLinkCount() const;
    // Whether a failure of the direct route sends the link to the endpoint:
    // a refused range read (4xx but 429, ranges ignored or not served
    // together), a bad answer or an unsupported link.
    static bool switchesRoute(const std::exception& error);
    // The endpoint's POST for a route: the bearer token of the moment and the
    // link, path and password in "Dropbox-API-Arg" (JSON, ASCII only).
    static HttpRequest endpointRequest(const LinkRoute& via, double timeout);
    // The "Dropbox-API-Arg" value of `arguments`: compact JSON, keys sorted,
    // "/" left as it is, and every UTF-16 unit outside printable ASCII
    // written as a lower-case "\u" escape (a header carries ASCII only).
    static std::string argumentHeader(const QJsonObject& arguments);

    // Journals a Dropbox event of code that reads ranges outside the windowed
    // reader; "dropbox.range" outside playback also tells the request window
    // of a 429 (a refusal without Retry-After, not from the API) or a
    // time-out (net 28). Inside playback it is journaled as "dropbox.playRange"
    // only. Never fails; any thread.
    void noteEvent(const QString& name, const QVariantMap& fields);

    // --- static helpers ---
    // The Dropbox web page of a folder: "/home" and the folder's components
    // (empty ones dropped), with the query item "preview" when given.
    static QUrl webPage(const QString& folderPath, const std::optional<QString>& preview = std::nullopt,
                        const DropboxHosts& hosts = {});
    // The request that reads bytes of a remote file: a plain GET with the
    // time-out as its silence limit, or the endpoint's POST for a route URL
    // of the process's link side; callers set their own Range header.
    static HttpRequest byteRequest(const QUrl& url, double timeout);
    // Takes the counters when their period is a day old and journals
    // "dropbox.counters" (refreshFailed, rateLimited, http5xx; 0 when missing)
    // once; none otherwise.
    static std::optional<Counts> reportCounters(double now, SettingsStore& settings,
                                                const JournalFunction& journal = {});

    struct CachedLink {
        QUrl url;
        qint64 size = 0;
        double at = 0;
    };

private:
    struct Notes;  // journal lines and change notes gathered under the locks

    std::optional<Tokens> loadLocked(Notes& notes);
    void saveLocked(const std::optional<Tokens>& tokens, Notes& notes);
    void forgetLocked(const QString& why, bool wipe, Notes& notes);
    void send(Notes& notes);
    std::optional<Tokens> loadQuietly(bool& failed);
    double now() const;
    void journalLine(const QString& event, const QVariantMap& fields) const;
    std::shared_ptr<Clock> clock() const;
    void pause(double seconds, std::stop_token stop) const;
    Tokens refreshed(const Tokens& stored, std::stop_token stop);
    std::shared_ptr<LinkSide> linkSide() const;
    void keepFileLink(const QString& key, const Link& link);

    Parts parts_;
    std::unique_ptr<DropboxEvents> events_;

    // Held across each whole load, save, forget and recheck (store calls
    // included, which may wait for an unlock prompt).
    std::mutex storeLock_;

    // Guards every field below; held only between store calls.
    mutable std::mutex stateLock_;
    std::optional<Tokens> tokens_;
    std::optional<State> readFound_;
    double lockedAt_ = -1e300;  // awake seconds
    bool refused_ = false;
    std::optional<double> lockedSince_;  // awake seconds
    std::int32_t lockedStatus_ = 0;
    std::map<QString, CachedLink> playLinks_;
    std::map<QString, CachedLink> fileLinks_;
    // The access token of the moment, also read by the routes registered.
    const std::shared_ptr<TokenBox> bearerBox_ = std::make_shared<TokenBox>();
    // The refresh in flight; set and cleared only by the caller that runs it.
    std::optional<std::shared_future<Tokens>> refreshing_;
    bool checking_ = false;  // a health check runs
};

// The shared client's noteEvent, for code that holds no client.
void noteDropboxEvent(const QString& name, const QVariantMap& fields);

}  // namespace sonark::dropbox
