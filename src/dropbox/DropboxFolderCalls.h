#pragma once

#include "core/DropboxFailure.h"
#include "dropbox/listing/DropboxFolders.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace sonark {
class HttpTransport;
}

namespace sonark::dropbox {

// The two folder-listing calls spoken to Dropbox over an HTTPS transport:
// "files/list_folder" and "files/list_folder/continue", each one POST with
// the access token as a bearer, one page an answer. The least a caller needs
// to list a folder: no sign-in refresh and no retries (a 401, a 429 or a 5xx
// is thrown at once as its DropboxFailure), so a client that signs in and
// retries can take these calls over unchanged.
//
// The token is only ever sent in the Authorization header: it is never kept
// in a failure's text or written anywhere.
class DropboxFolderCalls final : public DropboxFolders {
public:
    // `apiHost`: the Dropbox API host ("api.dropboxapi.com"). The transport
    // outlives the calls.
    DropboxFolderCalls(HttpTransport& transport, QString apiHost, QString accessToken);

    Page listFolder(const QString& path, bool recursive, std::stop_token stop) override;
    Page listFolderContinue(const QString& cursor, std::stop_token stop) override;

    // A page from an answer's body, as the client reads it; badResponse when
    // it is not a JSON object with "entries" (a list of objects) and "cursor"
    // (text).
    static Page decodePage(const QByteArray& body);
    // The failure of an answer that was not 200.
    static DropboxFailure failureOf(int status, const QByteArray& body);

private:
    Page call(const char* endpoint, const QJsonObject& argument, std::stop_token stop);

    HttpTransport& transport_;
    QString apiHost_;
    QString token_;
};

}  // namespace sonark::dropbox
