#pragma once

#include "model/Ports.h"

#include <memory>

namespace sonark {

namespace dropbox {
class DropboxClient;
}

// The model's Dropbox port over the one client: available when the build has
// an app key to sign in with; connected as the client says. The listing
// calls answer from the saved folder listings and their live registry; the
// pass over all folders lists through the client.
class ClientDropboxPort final : public DropboxPort {
public:
    explicit ClientDropboxPort(std::shared_ptr<dropbox::DropboxClient> client);

    bool available() const override;
    bool isConnected() const override;
    std::optional<QUrl> webPage(const QString& dropboxPath) const override;
    bool hasUnfinishedListing() const override;
    QStringList localFolders() const override;
    std::optional<QString> coveringFolder(const QString& dropboxPath, const QList<SourceRow>& sources,
                                          const QStringList& localFolders) const override;
    bool listingWaits(const QString& key) const override;
    std::optional<QString> problem(const QString& key) const override;
    QString listingProblem(const std::exception& error) const override;
    std::optional<Covering> covering(const QString& dropboxPath, const QList<SourceRow>& sources,
                                     const QStringList& localFolders) const override;
    void prune(const QSet<QString>& keep) const override;
    std::optional<Activity> activity(const QString& key) const override;
    QList<Cover> covers(const SourceRow& dropboxSource, const QList<SourceRow>& sources,
                        const QStringList& localFolders) const override;
    std::optional<QString> heldByText(const QList<Cover>& covers) const override;
    std::map<QString, bool> listAllFolders(const QList<SourceRow>& sources, const QStringList& localFolders,
                                           std::stop_token stop) override;

private:
    std::shared_ptr<dropbox::DropboxClient> client_;
};

}  // namespace sonark
