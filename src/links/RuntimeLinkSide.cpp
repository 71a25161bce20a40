/*
 * Puts one runtime's stored links, listings, traffic counts and routes behind the single port the
 * Dropbox client uses. linkSideOver pairs the runtime's routes with a RuntimeLinks object, and
 * RoutesLinkSide sends each call to one of the two. Both hold shared pointers, so the port keeps
 * what it needs alive.
 */
#include "links/RuntimeLinkSide.h"

#include "core/DropboxFailure.h"
#include "links/LinkRuntime.h"
#include "links/RoutesLinkSide.h"
#include "links/SharedLink.h"

namespace sonark::links {

namespace runtime_link_side {

// The part of the port that is not the routes' (RoutesLinkSide answers those).
class RuntimeLinks final : public dropbox::LinkSide {
public:
    explicit RuntimeLinks(std::shared_ptr<LinkRuntime> runtime) : runtime_(std::move(runtime)) {}

    std::optional<QString> linkURL(const QString& sourceID) override {
        // An empty result means that no link is stored for the source. A keyring that can't answer
        // leaves as a `locked` failure carrying the same status, so a caller can't mistake it for
        // a missing link.
        try {
            const std::optional<LinkRef> ref = runtime_->secrets().linkRef(sourceID);
            if (!ref) return std::nullopt;
            return ref->url;
        } catch (const KeyringUnavailable& unavailable) {
            throw DropboxFailure::locked(unavailable.status());
        }
    }
    std::optional<dropbox::LinkFile> file(const QString& sourceID, const QString& key) override {
        // The same split as in linkURL: nothing for an unknown video, `locked` for a keyring that
        // can't answer.
        try {
            const std::optional<LinkListing::File> found = runtime_->listings().file(sourceID, key);
            if (!found) return std::nullopt;
            return found->linkFile();
        } catch (const KeyringUnavailable& unavailable) {
            throw DropboxFailure::locked(unavailable.status());
        }
    }

    // RoutesLinkSide keeps the routes; these are never asked of this part.
    QUrl registerRoute(const dropbox::LinkRoute& via) override { return via.endpoint; }
    std::optional<dropbox::LinkRoute> route(const QUrl&) override { return std::nullopt; }
    bool usesEndpoint(const QString&) override { return false; }
    void useEndpoint(const QString&) override {}
    void directWorked(const QUrl&, const QString&, const QString&) override {}

    ::sonark::LinkTraffic& traffic() override { return *runtime_->traffic(); }
    QUrl directURL(const QUrl& link) override { return SharedLink::directURL(link); }
    QUrl canonical(const QUrl& link) override { return SharedLink::canonical(link); }
    QString journalTag(const QUrl& link) override { return SharedLink::hash(link); }

private:
    std::shared_ptr<LinkRuntime> runtime_;
};

}  // namespace runtime_link_side

std::shared_ptr<dropbox::LinkSide> linkSideOver(std::shared_ptr<LinkRuntime> runtime) {
    if (!runtime) return dropbox::LinkSide::unavailable();
    // The routes are fetched before `runtime` is moved from. Inside the call below, the order in
    // which arguments are evaluated isn't fixed, and the pointer could already be empty.
    std::shared_ptr<LinkRoutes> routes = runtime->routes();
    return std::make_shared<RoutesLinkSide>(std::move(routes),
                                            std::make_shared<runtime_link_side::RuntimeLinks>(std::move(runtime)));
}

}  // namespace sonark::links
