#pragma once

#include "dropbox/client/LinkSide.h"
#include "links/LinkRoutes.h"

#include <memory>

namespace sonark::links {

// The Dropbox client's port to the shared links, with the routes' part
// filled in: registration, the route lookups and requests, the file-route set
// and the direct-address records go to the LinkRoutes (under its one lock);
// the stored links, the listings, the traffic and the link forms go to `rest`.
class RoutesLinkSide final : public dropbox::LinkSide {
public:
    RoutesLinkSide(std::shared_ptr<LinkRoutes> routes, std::shared_ptr<dropbox::LinkSide> rest);

    std::optional<QString> linkURL(const QString& sourceID) override { return rest_->linkURL(sourceID); }
    std::optional<dropbox::LinkFile> file(const QString& sourceID, const QString& key) override {
        return rest_->file(sourceID, key);
    }

    QUrl registerRoute(const dropbox::LinkRoute& via) override { return routes_->registerVia(via); }
    std::optional<dropbox::LinkRoute> route(const QUrl& url) override { return routes_->via(url); }
    std::optional<HttpRequest> request(const QUrl& url, double timeout) override {
        return routes_->request(url, timeout);
    }
    bool usesEndpoint(const QString& link) override { return routes_->readsByFileRoute(link); }
    void useEndpoint(const QString& link) override { routes_->addFileRouteLink(link); }
    void directWorked(const QUrl& url, const QString& sourceID, const QString& link) override {
        routes_->directWorked(url, sourceID, link);
    }

    ::sonark::LinkTraffic& traffic() override { return rest_->traffic(); }
    QUrl directURL(const QUrl& link) override { return rest_->directURL(link); }
    QUrl canonical(const QUrl& link) override { return rest_->canonical(link); }
    QString journalTag(const QUrl& link) override { return rest_->journalTag(link); }

    const std::shared_ptr<LinkRoutes>& routes() const { return routes_; }

private:
    const std::shared_ptr<LinkRoutes> routes_;
    const std::shared_ptr<dropbox::LinkSide> rest_;
};

}  // namespace sonark::links
