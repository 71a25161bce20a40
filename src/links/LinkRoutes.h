#pragma once

#include "dropbox/client/DropboxHosts.h"
#include "dropbox/client/LinkSide.h"
#include "platform/http/HttpTransport.h"

#include <QString>
#include <QUrl>

#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace sonark {
class Clock;
}

namespace sonark::links {

// How the byte readers reach a video inside a shared link. They carry plain
// addresses and send range requests; Dropbox serves a link's file only to a
// POST to its shared-link file endpoint naming the link, the path and the
// password, with the user's own token. A registered Via gets an address of
// its own (the endpoint with a "sonark-b-" fragment), and every request for
// that address is built here afresh, with the token of the moment.
//
// The routes also remember which link source a direct address belongs to
// (so its traffic is counted against the link) and which links without a
// password are read through the endpoint straight away.
//
// In memory only, for the life of the program's link runtime. One leaf lock
// guards the four tables and is held only while they are touched: never
// across a token source, a request or another lock. Any thread.
//
// The link, the password, the token and the addresses made from them open the
// sender's files: none of them is journaled or put into a failure's text.
class LinkRoutes {
public:
    using Via = dropbox::LinkRoute;

    static constexpr QStringView fragmentPrefix = u"sonark-b-";
    static inline const QString endpointPath = QStringLiteral("/2/sharing/get_shared_link_file");
    // Past this many Vias, those unused for viaIdle seconds go.
    static constexpr std::size_t viaMost = 6000;
    static constexpr double viaIdle = 21'600;
    // Past this many direct addresses, only those noted within plainAge stay.
    static constexpr std::size_t plainMost = 4000;
    static constexpr double plainAge = 14'400;

    // `clock`: none, the kit's shared clock of the moment.
    explicit LinkRoutes(std::shared_ptr<Clock> clock = nullptr);

    // The shared-link file endpoint on the content host.
    static QUrl endpoint(const dropbox::DropboxHosts& hosts = {});

    // Registers (or registers again) a Via; the same endpoint, link, path,
    // password (none and empty alike) and source always get the same
    // address, and the latest Via (its token source) is the one used. Never
    // fails: when no address can be made, the endpoint itself comes back.
    QUrl registerVia(const Via& via);
    // The Via registered under the address's fragment; none for an address
    // without a "sonark-b-" fragment or one no Via is registered under.
    // Counts as a use of the Via.
    std::optional<Via> via(const QUrl& url);
    // The complete POST for a registered address: Bearer with the token of
    // the moment, "Dropbox-API-Arg" with the link, path and password; the
    // caller adds "Range". None as for via(): a plain GET is then the
    // caller's to send.
    std::optional<HttpRequest> request(const QUrl& url, double timeout);
    // The "Dropbox-API-Arg" value of `arguments` (key → text): compact JSON,
    // keys sorted, "/" unescaped, every UTF-16 unit outside printable ASCII
    // written "\u" and four lower-case hex digits.
    static std::string argumentHeader(const std::map<QString, QString>& arguments);

    // The link source an address belongs to: a registered Via's, else the
    // one noted for the direct address (whatever its age); none otherwise.
    std::optional<QString> sourceID(const QUrl& url);
    // The direct address of a link video answered: its reads count for the
    // source from now on.
    void note(const QUrl& url, const QString& sourceID);
    // note(), and `link` leaves the file-route set, under one hold of the lock.
    void directWorked(const QUrl& url, const QString& sourceID, const QString& link);

    // Links without a password whose videos go to the endpoint straight away.
    bool readsByFileRoute(const QString& link);
    void addFileRouteLink(const QString& link);
    std::set<QString> fileRouteLinks() const;

    // Whether a failure of a link video's direct address is worth a try
    // through the endpoint: a 4xx other than 429, ranges ignored or not
    // served together, a bad answer, a link of an unsupported kind.
    static bool wantsFileRoute(const std::exception& error);

    // For tests: how many Vias, fragments and direct addresses are kept.
    struct Sizes {
        std::size_t vias = 0;
        std::size_t fragments = 0;
        std::size_t plain = 0;
    };
    Sizes sizes() const;

private:
    struct Held {
        Via via;
        double used = 0;  // awake seconds of the registration or the last lookup
    };
    struct Noted {
        QString sourceID;
        double at = 0;  // awake seconds
    };
    double now() const;
    std::optional<Via> lookupLocked(const QUrl& url, double now);
    void noteLocked(const QUrl& url, const QString& sourceID, double now);

    const std::shared_ptr<Clock> clock_;
    mutable std::mutex lock_;  // guards the four tables below
    std::map<QString, Held> vias_;         // fragment → Via
    std::map<QString, QString> fragments_;  // identity → fragment
    std::map<QString, Noted> plain_;       // direct address → source
    std::set<QString> fileRouteLinks_;
};

}  // namespace sonark::links
