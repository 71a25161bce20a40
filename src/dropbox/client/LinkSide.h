#pragma once

// What the Dropbox client needs of the shared links, which sit above it: the
// client reaches them only through this port, which the shared-link layer
// fills in. Until it does, the process's side knows no link: a link video
// fails with linkLost and no URL is a route.

#include "footage/DropboxPorts.h"
#include "platform/http/HttpTransport.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace sonark::dropbox {

// One video of a shared link as the link's saved listing has it, with the
// link and its password from the keyring. `url` and `password` are secrets:
// they never reach the journal, a notice or a failure's text.
struct LinkFile {
    QString url;
    std::optional<QString> password;
    QString sourceID;
    QString id;    // Dropbox's file id
    QString name;
    QString path;  // inside the link; empty when the link itself is the file
    QString rev;
    qint64 size = 0;  // bytes, as listed

    bool operator==(const LinkFile&) const = default;
};

// A file read through Dropbox's shared-link file endpoint: the endpoint, the
// link, the path in it and the password, with the access token of the moment.
struct LinkRoute {
    QUrl endpoint;
    QString link;
    QString path;
    std::optional<QString> password;
    // The access token of the moment; it reads the token box of the client
    // that registered the route. Any thread.
    std::function<QString()> token;
    QString sourceID;
};

// Every call may come from any thread and never waits for the network; the
// routes, the endpoint-route set and the direct-URL records sit under one
// lock of the side's own.
class LinkSide {
public:
    virtual ~LinkSide() = default;

    // The stored link of a link source, none when none is stored. Throws
    // DropboxFailure locked when the keyring cannot answer.
    virtual std::optional<QString> linkURL(const QString& sourceID) = 0;
    // The video with this key in the source's saved listing, with the link's
    // secrets; none when the listing does not hold it. Throws as linkURL.
    virtual std::optional<LinkFile> file(const QString& sourceID, const QString& key) = 0;

    // The route URL of a file read through the endpoint: the endpoint with a
    // fragment that begins "sonark-b-"; the same link, path, password and
    // source give the same route.
    virtual QUrl registerRoute(const LinkRoute& via) = 0;
    // The route a route URL names; none for any other URL.
    virtual std::optional<LinkRoute> route(const QUrl& url) = 0;
    // The complete request that reads bytes of a route URL (the caller adds
    // "Range"): by default the endpoint's POST for route(url). None for any
    // other URL.
    virtual std::optional<HttpRequest> request(const QUrl& url, double timeout);
    // Whether the link's videos are read through the endpoint.
    virtual bool usesEndpoint(const QString& link) = 0;
    virtual void useEndpoint(const QString& link) = 0;
    // A direct read of the link worked: under the one lock, byte reads of
    // `url` are counted for the source from now on, and the link leaves the
    // endpoint set.
    virtual void directWorked(const QUrl& url, const QString& sourceID, const QString& link) = 0;

    // The traffic counts of the links.
    virtual LinkTraffic& traffic() = 0;

    // The link's direct-download form ("dl" and "raw" dropped, "dl=1" added).
    virtual QUrl directURL(const QUrl& link) = 0;
    // The form in which two links compare.
    virtual QUrl canonical(const QUrl& link) = 0;
    // The link's 8 lower-case hex digits for the journal.
    virtual QString journalTag(const QUrl& link) = 0;

    // A side that knows no link, no route and no traffic.
    static std::shared_ptr<LinkSide> unavailable();
    // The process's side (unavailable until one is installed); any thread.
    static std::shared_ptr<LinkSide> current();
    static void install(std::shared_ptr<LinkSide> side);
};

}  // namespace sonark::dropbox
