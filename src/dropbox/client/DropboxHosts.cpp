/*
 * Decides whether a host name belongs to Dropbox and builds https URLs for the configured hosts.
 */
#include "dropbox/client/DropboxHosts.h"

namespace sonark::dropbox {

namespace {
bool isSubdomainOf(const QString& host, const QString& domain) {
    return !domain.isEmpty() && host.size() > domain.size() + 1 && host.endsWith(u'.' + domain.toLower());
}
}  // namespace

bool DropboxHosts::isDropboxHost(const QString& host) const {
    const QString h = host.toLower();
    if (h.isEmpty()) return false;
    if (h == api.toLower() || h == content.toLower() || h == web.toLower()) return true;
    if (isSubdomainOf(h, webDomain)) return true;
    return h == contentDomain.toLower() || isSubdomainOf(h, contentDomain);
}

QUrl DropboxHosts::https(const QString& host, const QString& path) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPath(path);
    return url;
}

}  // namespace sonark::dropbox
