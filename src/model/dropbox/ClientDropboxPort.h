#pragma once

#include "model/Ports.h"

#include <memory>

namespace sonark {

namespace dropbox {
class DropboxClient;
}

// The model's Dropbox port over the one client: available when the build has
// an app key to sign in with; connected as the client says. The listing
// calls stay neutral until Dropbox folders are served as a footage source;
// the pass over all folders lists through the client.
class ClientDropboxPort final : public DropboxPort {
public:
    explicit ClientDropboxPort(std::shared_ptr<dropbox::DropboxClient> client);

    bool available() const override;
    bool isConnected() const override;
    std::optional<QUrl> webPage(const QString& dropboxPath) const override;
    bool hasUnfinishedListing() const override { return false; }
    QStringList localFolders() const override;
    std::map<QString, bool> listAllFolders(const QList<SourceRow>& sources, const QStringList& localFolders,
                                           std::stop_token stop) override;

private:
    std::shared_ptr<dropbox::DropboxClient> client_;
};

}  // namespace sonark
