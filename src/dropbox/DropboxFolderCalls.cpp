#include "dropbox/DropboxFolderCalls.h"

#include "core/NetworkFailure.h"
#include "dropbox/client/DropboxAnswers.h"
#include "foundation/concurrency/CancellationError.h"
#include "platform/http/HttpTransport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace sonark::dropbox {

namespace {

// Dropbox's listing time limit for one request, counted as silence.
constexpr double folderCallSilence = 90;
// Dropbox's largest page.
constexpr int folderPageLimit = 2000;

std::optional<double> secondsOf(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    const QDateTime at = QDateTime::fromString(value.toString(), Qt::ISODate);
    if (!at.isValid()) return std::nullopt;
    return double(at.toMSecsSinceEpoch()) / 1000.0;
}

}  // namespace

DropboxFolderCalls::DropboxFolderCalls(HttpTransport& transport, QString apiHost, QString accessToken)
    : transport_(transport), apiHost_(std::move(apiHost)), token_(std::move(accessToken)) {}

DropboxFolders::Page DropboxFolderCalls::listFolder(const QString& path, bool recursive, std::stop_token stop) {
    return call("files/list_folder",
                QJsonObject{{"path", path},
                            {"recursive", recursive},
                            {"limit", folderPageLimit},
                            {"include_non_downloadable_files", false}},
                stop);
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
        if (stop.stop_requested()) throw CancellationError();
        throw;
    }
    const QByteArray body = QByteArray::fromStdString(reply.body);
    if (reply.status != 200) throw failureOf(reply.status, body);
    if (reply.bodyCut) throw DropboxFailure(DropboxFailure::Kind::badResponse);
    return decodePage(body);
}

DropboxFolders::Page DropboxFolderCalls::decodePage(const QByteArray& body) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonObject object = doc.object();
    const QJsonValue entries = object.value(QLatin1String("entries"));
    const QJsonValue cursor = object.value(QLatin1String("cursor"));
    if (!doc.isObject() || !entries.isArray() || !cursor.isString())
        throw DropboxFailure(DropboxFailure::Kind::badResponse);
    Page page;
    page.cursor = cursor.toString();
    page.hasMore = object.value(QLatin1String("has_more")).toBool(false);
    for (const QJsonValue& value : entries.toArray()) {
        if (!value.isObject()) throw DropboxFailure(DropboxFailure::Kind::badResponse);
        const QJsonObject item = value.toObject();
        const QString tag = item.value(QLatin1String(".tag")).toString();
        if (tag != u"file" && tag != u"folder" && tag != u"deleted") continue;
        DropboxEntry entry;
        entry.isFolder = tag == u"folder";
        entry.isDeleted = tag == u"deleted";
        entry.id = item.value(QLatin1String("id")).toString();
        entry.name = item.value(QLatin1String("name")).toString();
        entry.pathLower = item.value(QLatin1String("path_lower")).toString();
        entry.pathDisplay = item.value(QLatin1String("path_display")).toString();
        entry.size = std::max<qint64>(item.value(QLatin1String("size")).toInteger(0), 0);
        entry.rev = item.value(QLatin1String("rev")).toString();
        entry.contentHash = item.value(QLatin1String("content_hash")).toString();
        entry.serverModified = secondsOf(item.value(QLatin1String("server_modified")));
        // The camera's time when Dropbox has it, else the upload's.
        entry.modified = secondsOf(item.value(QLatin1String("client_modified")));
        if (!entry.modified) entry.modified = entry.serverModified;
        page.entries.push_back(std::move(entry));
    }
    return page;
}

DropboxFailure DropboxFolderCalls::failureOf(int status, const QByteArray& body) {
    using Kind = DropboxFailure::Kind;
    const QString text = errorText(body);
    if (status == 401) {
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
