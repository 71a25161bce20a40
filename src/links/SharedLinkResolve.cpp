/*
 * Finds the folder or file link behind a short link from the redirect addresses, without
 * requesting the target itself. The follow callback decides at each redirect whether the request
 * goes on; afterwards the recorded hops, then the final address, are searched for a target.
 */
#include "links/SharedLink.h"

#include "core/DropboxFailure.h"
#include "dropbox/client/DropboxClient.h"
#include "platform/http/HttpPeek.h"

namespace sonark::links {

QUrl SharedLink::resolve(HttpTransport& transport, const QUrl& shortLink, std::stop_token stop,
                         const dropbox::DropboxHosts& hosts) {
    const auto isTarget = [&](const QUrl& url) {
        const Kind k = kind(url, hosts);
        return url.isValid() && (k == Kind::folder || k == Kind::file);
    };
    // The first request and at most nine more: a tenth redirect is still read
    // for its target, an eleventh is never asked for.
    int followed = 0;
    const auto follow = [&](const std::string& target) {
        // With maxRedirects at 10, nine redirects are followed: once followed is 9, 9 + 1 >= 10
        // refuses the next. follows() also refuses a folder or file link, which ends the chain
        // there.
        if (followed + 1 >= maxRedirects || !follows(QUrl(QString::fromStdString(target), QUrl::StrictMode), hosts))
            return false;
        ++followed;
        return true;
    };
    const HttpReply reply = HttpPeek::run(transport, dropbox::DropboxClient::byteRequest(shortLink, resolveTimeout), 0,
                                          follow, std::move(stop));
    for (const HttpHop& hop : reply.hops) {
        // StrictMode turns a malformed address into an invalid QUrl, which isTarget rejects,
        // instead of repairing it.
        const QUrl location(QString::fromStdString(hop.location), QUrl::StrictMode);
        if (isTarget(location)) return canonical(location, hosts);
    }
    const QUrl final(QString::fromStdString(reply.url), QUrl::StrictMode);
    if (!reply.url.empty() && isTarget(final)) return canonical(final, hosts);
    throw DropboxFailure(DropboxFailure::Kind::linkUnsupported);
}

}  // namespace sonark::links
