#include "model/dropbox/ClientDropboxPort.h"

#include "dropbox/client/DropboxClient.h"
#include "dropbox/client/DropboxConnect.h"
#include "dropbox/listing/ListingRun.h"
#include "footage/DropboxRoots.h"

namespace sonark {

ClientDropboxPort::ClientDropboxPort(std::shared_ptr<dropbox::DropboxClient> client) : client_(std::move(client)) {}

bool ClientDropboxPort::available() const { return client_ && dropbox::canSignIn(*client_); }

bool ClientDropboxPort::isConnected() const { return client_ && client_->isConnected(); }

std::optional<QUrl> ClientDropboxPort::webPage(const QString& dropboxPath) const {
    if (!client_) return std::nullopt;
    return dropbox::DropboxClient::webPage(dropboxPath, std::nullopt, client_->parts().hosts);
}

QStringList ClientDropboxPort::localFolders() const { return DropboxRoots::local(); }

std::map<QString, bool> ClientDropboxPort::listAllFolders(const QList<SourceRow>& sources,
                                                          const QStringList& localFolders, std::stop_token stop) {
    const std::vector<SourceRow> rows(sources.begin(), sources.end());
    return dropbox::DropboxListing::listAll(rows, localFolders, client_, stop);
}

}  // namespace sonark
