/*
 * Supplies the side in use before the shared-link layer installs its own, and the process-wide
 * slot that holds the current one. Callers of current() get a side in either case and need no null
 * check. request() builds on the virtual route(), so a side that knows routes gets endpoint
 * requests without overriding it.
 */
#include "dropbox/client/LinkSide.h"

#include "dropbox/client/DropboxClient.h"

#include <mutex>

namespace sonark::dropbox {

namespace {

class NoLinkSide final : public LinkSide {
public:
    std::optional<QString> linkURL(const QString&) override { return std::nullopt; }
    std::optional<LinkFile> file(const QString&, const QString&) override { return std::nullopt; }
    // The endpoint comes back as it was given, and route() here knows no URL, so request() on the
    // result gives none.
    QUrl registerRoute(const LinkRoute& via) override { return via.endpoint; }
    std::optional<LinkRoute> route(const QUrl&) override { return std::nullopt; }
    bool usesEndpoint(const QString&) override { return false; }
    void useEndpoint(const QString&) override {}
    void directWorked(const QUrl&, const QString&, const QString&) override {}
    LinkTraffic& traffic() override { return *traffic_; }
    QUrl directURL(const QUrl& link) override { return link; }
    QUrl canonical(const QUrl& link) override { return link; }
    QString journalTag(const QUrl&) override { return QStringLiteral("none"); }

private:
    std::shared_ptr<LinkTraffic> traffic_ = unavailableLinkTraffic();
};

std::mutex& sideLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<LinkSide>& installedSide() {
    static std::shared_ptr<LinkSide> side = LinkSide::unavailable();
    return side;
}

}  // namespace

std::optional<HttpRequest> LinkSide::request(const QUrl& url, double timeout) {
    const std::optional<LinkRoute> via = route(url);
    if (!via) return std::nullopt;
    return DropboxClient::endpointRequest(*via, timeout);
}

std::shared_ptr<LinkSide> LinkSide::unavailable() { return std::make_shared<NoLinkSide>(); }

std::shared_ptr<LinkSide> LinkSide::current() {
    std::lock_guard guard(sideLock());
    return installedSide();
}

void LinkSide::install(std::shared_ptr<LinkSide> side) {
    std::lock_guard guard(sideLock());
    // A null side puts the unavailable one back, which keeps the slot filled for current().
    installedSide() = side ? std::move(side) : unavailable();
}

}  // namespace sonark::dropbox
