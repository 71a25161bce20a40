#pragma once

// What the add-a-link sheet asks of Dropbox: whether a sign-in is stored and
// may read shared links (answered from the client's state, no request), where
// a short link leads, and the shared-link calls of a walk (the link's metadata
// and its folder pages). Blocking calls: run them off the main thread.

#include "dropbox/client/DropboxHosts.h"
#include "links/LinkLister.h"

#include <QUrl>

#include <memory>
#include <stop_token>

namespace sonark {

class HttpTransport;
namespace dropbox {
class DropboxClient;
}

class LinkSheetClient : public links::LinkLister {
public:
    virtual bool isConnected() = 0;
    virtual bool canReadLinks() = 0;
    // The canonical folder or file link a short link leads to; throws as
    // SharedLink::resolve.
    virtual QUrl resolve(const QUrl& shortLink, std::stop_token stop) = 0;
};

// The sheet's client over the program's Dropbox client; short links are
// resolved through `transport` (none: the shared libcurl transport) on
// `hosts`.
std::shared_ptr<LinkSheetClient> linkSheetClientOver(std::shared_ptr<dropbox::DropboxClient> client,
                                                     std::shared_ptr<HttpTransport> transport = nullptr,
                                                     dropbox::DropboxHosts hosts = {});

}  // namespace sonark
