/*
 * Lists Dropbox folders one page per request. Both public listing calls only choose an endpoint
 * and a JSON argument; call() then builds the POST, sends it and sorts the answer into a decoded
 * page or a thrown failure. The host and token are fixed at construction, and paging state lives
 * in the cursor the caller passes back.
 */
#include "dropbox/DropboxFolderCalls.h"

#include "core/NetworkFailure.h"
#include "dropbox/client/DropboxAnswers.h"
#include "dropbox/client/DropboxClient.h"
#include "foundation/concurrency/CancellationError.h"
#include "platform/http/HttpTransport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace sonark::dropbox {

namespace {

// Dropbox's listing time limit for one request, counted as silence.
constexpr double folderCallSilence = 90;

}  // namespace

DropboxFolderCalls::DropboxFolderCalls(HttpTransport& transport, QString apiHost, QString accessToken)
    : transport_(transport), apiHost_(std::move(apiHost)), token_(std::move(accessToken)) {}

DropboxFolders::Page DropboxFolderCalls::listFolder(const QString& path, bool recursive, std::stop_token stop) {
    return call("files/list_folder", DropboxClient::listFolderBody(path, recursive), stop);
}

DropboxFolders::Page DropboxFolderCalls::listFolderContinue(const QString& cursor, std::stop_token stop) {
    return call("files/list_folder/continue", QJsonObject{{"cursor", cursor}}, stop);
}

DropboxFolders::Page DropboxFolderCalls::call(const char* endpoint, const QJsonObject& argument,
                                              std::stop_token stop) {
    HttpRequest request;
    request.method = "POST";
    request.url = "https://" + apiHost_.toStdString() + "/2/" + endpoint;
    request.headers = {{"Authorization", "Bearer " + token_.toStdString()}, {"Content-Type", "application/json"}};
    request.body = QJsonDocument(argument).toJson(QJsonDocument::Compact).toStdString();
    request.silenceLimit = folderCallSilence;
    HttpReply reply;
    try {
        reply = transport_.send(request, stop);
    } catch (const NetworkFailure&) {
        // A stop during the transfer can surface as a network failure, so the token is asked
        // before rethrowing. Without this a cancelled listing would be reported as a connection
        // problem.
        if (stop.stop_requested()) throw CancellationError();
        throw;
    }
    const QByteArray body = QByteArray::fromStdString(reply.body);
    // The status is judged before the cut flag, so a refused request keeps its own failure even
    // when its body arrived incomplete. A 200 with a cut body is an error because part of a page
    // must not pass for the whole.
    if (reply.status != 200) throw failureOf(reply.status, body);
    if (reply.bodyCut) throw DropboxFailure(DropboxFailure::Kind::badResponse);
    return decodePage(body);
}

DropboxFolders::Page DropboxFolderCalls::decodePage(const QByteArray& body) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    // A parse error leaves a null document, so this one test covers empty, malformed and
    // non-object bodies alike.
    if (!doc.isObject()) throw DropboxFailure(DropboxFailure::Kind::badResponse);
    return DropboxClient::parsePage(doc.object());
}

DropboxFailure DropboxFolderCalls::failureOf(int status, const QByteArray& body) {
    using Kind = DropboxFailure::Kind;
    const QString text = errorText(body);
    if (status == 401) {
        // Prefixes are compared, so whatever follows the error's name does not matter. A 401 with
        // other text falls through to the last line and stays a plain HTTP failure with status
        // 401.
        if (text.startsWith(u"missing_scope")) return DropboxFailure(Kind::needsPermission);
        // Without a sign-in that can be renewed here, a refused token means
        // Dropbox is not connected.
        if (text.startsWith(u"invalid_access_token") || text.startsWith(u"expired_access_token"))
            return DropboxFailure(Kind::notConnected);
    }
    if (status == 409) return conflictFailure(text);
    if (status == 429) return DropboxFailure::http(429, QStringLiteral("too many requests"));
    return DropboxFailure::http(status, text);
}

}  // namespace sonark::dropbox
