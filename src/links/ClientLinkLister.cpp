/*
 * Answers a link walk's requests by handing each to one shared Dropbox client, keeping nothing
 * between calls. A first page needs the link, password and path; later pages need only the cursor.
 */
#include "links/LinkLister.h"

#include "dropbox/client/DropboxClient.h"

namespace sonark::links {

// Sharing ownership keeps the client alive for as long as this lister.
ClientLinkLister::ClientLinkLister(std::shared_ptr<dropbox::DropboxClient> client) : client_(std::move(client)) {}

dropbox::LinkMeta ClientLinkLister::metadata(const QString& link, const std::optional<QString>& password, bool patient,
                                             std::stop_token stop) {
    return client_->sharedLinkMeta(link, std::nullopt, password, patient, stop);
}

LinkLister::Page ClientLinkLister::firstPage(const QString& link, const std::optional<QString>& password,
                                             const QString& path, std::stop_token stop) {
    return client_->listSharedFolder(link, password, path, stop);
}

LinkLister::Page ClientLinkLister::nextPage(const QString& cursor, std::stop_token stop) {
    return client_->listFolderContinue(cursor, stop);
}

}  // namespace sonark::links
