/*
 * Turns a shared-link video into an address with a random fragment, and that address back into a
 * request for its bytes. Registration files the Via under its fragment and the fragment under the
 * Via's identity; a later request finds the Via by fragment, copies it out and builds the POST
 * after the lock is released. Direct addresses sit in a table of their own, which the source
 * lookup falls back to. The helpers ending in Locked expect the caller to hold the mutex, which a
 * thread can't take twice.
 */
#include "links/LinkRoutes.h"

#include "dropbox/client/DropboxClient.h"
#include "foundation/concurrency/Clock.h"

#include <QJsonObject>
#include <QUuid>

#include <iterator>

namespace sonark::links {

namespace {

// The identity of a Via: everything but its token source.
QString identityOf(const LinkRoutes::Via& via) {
    // The line breaks keep neighbouring fields apart: link "a" with path "bc" must not equal link
    // "ab" with path "c".
    return via.endpoint.toString(QUrl::FullyEncoded) + u'\n' + via.link + u'\n' + via.path + u'\n' +
           via.password.value_or(QString()) + u'\n' + via.sourceID;
}

bool isRouteFragment(const QUrl& url) { return url.hasFragment() && url.fragment().startsWith(LinkRoutes::fragmentPrefix); }

}  // namespace

LinkRoutes::LinkRoutes(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

double LinkRoutes::now() const { return (clock_ ? clock_ : Clock::shared())->awake(); }

QUrl LinkRoutes::endpoint(const dropbox::DropboxHosts& hosts) { return hosts.contentURL(endpointPath); }

QUrl LinkRoutes::registerVia(const Via& via) {
    const QString identity = identityOf(via);
    const double at = now();
    QString fragment;
    {
        std::lock_guard guard(lock_);
        const auto known = fragments_.find(identity);
        // A random UUID, so the address itself gives away neither the link nor the password.
        fragment = known != fragments_.end()
                       ? known->second
                       : fragmentPrefix.toString() + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        fragments_[identity] = fragment;
        // Replaces the Via held before, so a repeated registration brings in its new token source
        // and counts as a use.
        vias_[fragment] = Held{via, at};
        // The limit starts a sweep and is no hard cap: when every Via was used within viaIdle, all
        // stay. The Via just registered has age 0 and survives. One idle for exactly 21,600
        // seconds stays, one idle for 21,601 goes.
        if (vias_.size() > viaMost) {
            // By last use, not by age: a reader still holding an address keeps
            // looking its Via up, and a pruned one could only send a plain GET
            // to the endpoint, which fails.
            std::set<QString> gone;
            for (auto it = vias_.begin(); it != vias_.end();) {
                if (at - it->second.used > viaIdle) {
                    gone.insert(it->first);
                    it = vias_.erase(it);
                } else {
                    ++it;
                }
            }
            // fragments_ is keyed by identity, so the dropped fragments are matched by value;
            // otherwise identities, with their links and passwords, would pile up in memory.
            if (!gone.empty()) std::erase_if(fragments_, [&](const auto& item) { return gone.contains(item.second); });
        }
    }
    QUrl url = via.endpoint;
    url.setFragment(fragment);
    return url.isValid() ? url : via.endpoint;
}

std::optional<LinkRoutes::Via> LinkRoutes::lookupLocked(const QUrl& url, double at) {
    const auto it = vias_.find(url.fragment());
    if (it == vias_.end()) return std::nullopt;
    it->second.used = at;
    return it->second.via;
}

std::optional<LinkRoutes::Via> LinkRoutes::via(const QUrl& url) {
    if (!isRouteFragment(url)) return std::nullopt;
    const double at = now();
    std::lock_guard guard(lock_);
    return lookupLocked(url, at);
}

std::optional<HttpRequest> LinkRoutes::request(const QUrl& url, double timeout) {
    // The Via is copied out, so its token source runs outside the lock.
    const std::optional<Via> found = via(url);
    if (!found) return std::nullopt;
    return dropbox::DropboxClient::endpointRequest(*found, timeout);
}

std::string LinkRoutes::argumentHeader(const std::map<QString, QString>& arguments) {
    QJsonObject object;
    for (const auto& [key, value] : arguments) object.insert(key, value);
    return dropbox::DropboxClient::argumentHeader(object);
}

std::optional<QString> LinkRoutes::sourceID(const QUrl& url) {
    const double at = now();
    std::lock_guard guard(lock_);
    // A route fragment with no Via falls through to the direct addresses.
    if (isRouteFragment(url))
        if (const std::optional<Via> found = lookupLocked(url, at)) return found->sourceID;
    const auto it = plain_.find(url.toString(QUrl::FullyEncoded));
    if (it == plain_.end()) return std::nullopt;
    return it->second.sourceID;
}

void LinkRoutes::noteLocked(const QUrl& url, const QString& sourceID, double at) {
    plain_[url.toString(QUrl::FullyEncoded)] = Noted{sourceID, at};
    // Age counts from the last note, as lookups don't renew it. An address noted exactly 14,400
    // seconds ago goes.
    if (plain_.size() > plainMost) std::erase_if(plain_, [&](const auto& item) { return at - item.second.at >= plainAge; });
}

void LinkRoutes::note(const QUrl& url, const QString& sourceID) {
    const double at = now();
    std::lock_guard guard(lock_);
    noteLocked(url, sourceID, at);
}

void LinkRoutes::directWorked(const QUrl& url, const QString& sourceID, const QString& link) {
    const double at = now();
    std::lock_guard guard(lock_);
    noteLocked(url, sourceID, at);
    fileRouteLinks_.erase(link);
}

bool LinkRoutes::readsByFileRoute(const QString& link) {
    std::lock_guard guard(lock_);
    return fileRouteLinks_.contains(link);
}

// A link stays in the set until directWorked takes it out; no size or age limit applies.
void LinkRoutes::addFileRouteLink(const QString& link) {
    std::lock_guard guard(lock_);
    fileRouteLinks_.insert(link);
}

std::set<QString> LinkRoutes::fileRouteLinks() const {
    std::lock_guard guard(lock_);
    return fileRouteLinks_;
}

bool LinkRoutes::wantsFileRoute(const std::exception& error) { return dropbox::DropboxClient::switchesRoute(error); }

LinkRoutes::Sizes LinkRoutes::sizes() const {
    std::lock_guard guard(lock_);
    return {vias_.size(), fragments_.size(), plain_.size()};
}

}  // namespace sonark::links
