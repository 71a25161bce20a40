/*
 * Serves the add-a-link sheet from one shared Dropbox client: sign-in questions go straight to it,
 * while metadata and folder pages go through a lister built over the same client. Short links take
 * another path, over a plain HTTP transport and a given set of hosts.
 */
#include "model/links/LinkSheetClient.h"

#include "dropbox/client/DropboxClient.h"
#include "links/SharedLink.h"
#include "platform/http/CurlTransport.h"

namespace sonark {
namespace {

class ClientLinkSheetClient final : public LinkSheetClient {
public:
    ClientLinkSheetClient(std::shared_ptr<dropbox::DropboxClient> client, std::shared_ptr<HttpTransport> transport,
                          dropbox::DropboxHosts hosts)
        : client_(std::move(client)), lister_(client_), transport_(std::move(transport)), hosts_(std::move(hosts)) {}

    bool isConnected() override { return client_->isConnected(); }
    bool canReadLinks() override { return client_->canReadLinks(); }
    QUrl resolve(const QUrl& shortLink, std::stop_token stop) override {
        // The choice is made on each call, so a null transport given at construction is valid and
        // means the shared libcurl one.
        HttpTransport& transport = transport_ ? *transport_ : CurlTransport::shared();
        return links::SharedLink::resolve(transport, shortLink, std::move(stop), hosts_);
    }
    dropbox::LinkMeta metadata(const QString& link, const std::optional<QString>& password, bool patient,
                               std::stop_token stop) override {
        return lister_.metadata(link, password, patient, std::move(stop));
    }
    Page firstPage(const QString& link, const std::optional<QString>& password, const QString& path,
                   std::stop_token stop) override {
        return lister_.firstPage(link, password, path, std::move(stop));
    }
    Page nextPage(const QString& cursor, std::stop_token stop) override {
        return lister_.nextPage(cursor, std::move(stop));
    }

private:
    std::shared_ptr<dropbox::DropboxClient> client_;
    // Has to stay below client_: members are built in declaration order, and the constructor fills
    // lister_ from client_, not from its already moved-from parameter. Above it, lister_ would
    // read a pointer not yet constructed.
    links::ClientLinkLister lister_;
    std::shared_ptr<HttpTransport> transport_;
    dropbox::DropboxHosts hosts_;
};

}  // namespace

std::shared_ptr<LinkSheetClient> linkSheetClientOver(std::shared_ptr<dropbox::DropboxClient> client,
                                                     std::shared_ptr<HttpTransport> transport,
                                                     dropbox::DropboxHosts hosts) {
    return std::make_shared<ClientLinkSheetClient>(std::move(client), std::move(transport), std::move(hosts));
}

}  // namespace sonark
