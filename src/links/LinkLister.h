#pragma once

#include "dropbox/client/LinkMeta.h"
#include "dropbox/listing/DropboxFolders.h"

#include <QString>

#include <memory>
#include <optional>
#include <stop_token>

namespace sonark::dropbox {
class DropboxClient;
}

namespace sonark::links {

// The three Dropbox calls a link walk makes, one request each. Failures are
// thrown as the client's (DropboxFailure, NetworkFailure, a cancellation once
// `stop` is requested). The link and the password are secrets: implementations
// never put them into a failure's text or the journal.
class LinkLister {
public:
    using Page = dropbox::DropboxFolders::Page;

    virtual ~LinkLister() = default;
    // The link's metadata; `patient` waits longer and retries a busy answer.
    virtual dropbox::LinkMeta metadata(const QString& link, const std::optional<QString>& password, bool patient,
                                       std::stop_token stop) = 0;
    // The first page of a folder of the link ("" is the link's root).
    virtual Page firstPage(const QString& link, const std::optional<QString>& password, const QString& path,
                           std::stop_token stop) = 0;
    // The page after a cursor.
    virtual Page nextPage(const QString& cursor, std::stop_token stop) = 0;
};

// The walk's calls made by the Dropbox client's shared-link calls.
class ClientLinkLister final : public LinkLister {
public:
    explicit ClientLinkLister(std::shared_ptr<dropbox::DropboxClient> client);

    dropbox::LinkMeta metadata(const QString& link, const std::optional<QString>& password, bool patient,
                               std::stop_token stop) override;
    Page firstPage(const QString& link, const std::optional<QString>& password, const QString& path,
                   std::stop_token stop) override;
    Page nextPage(const QString& cursor, std::stop_token stop) override;

private:
    std::shared_ptr<dropbox::DropboxClient> client_;
};

}  // namespace sonark::links
