#pragma once

// Answers of Dropbox's folder-listing calls as the loopback fake server sends
// them: entries and pages in Dropbox's own JSON.

#include "support/FakeHttpsServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <string>

namespace sonark::test::dropboxapi {

inline const std::string listPath = "/2/files/list_folder";
inline const std::string continuePath = "/2/files/list_folder/continue";

// A scripted answer of the fake server, given as it is.
inline FakeFault answering(FakeResponse response) {
    FakeFault fault;
    fault.response = std::move(response);
    return fault;
}

inline QJsonObject fileJson(const QString& display, const QString& id, qint64 size) {
    return {{".tag", "file"},
            {"name", display.mid(display.lastIndexOf(u'/') + 1)},
            {"id", id},
            {"path_lower", display.toLower()},
            {"path_display", display},
            {"client_modified", "2024-05-01T10:00:00Z"},
            {"server_modified", "2024-05-01T10:05:00Z"},
            {"rev", QStringLiteral("rev-") + id},
            {"size", size},
            {"content_hash", QStringLiteral("hash-") + id},
            {"is_downloadable", true}};
}

inline QJsonObject folderJson(const QString& display) {
    return {{".tag", "folder"},
            {"name", display.mid(display.lastIndexOf(u'/') + 1)},
            {"id", QStringLiteral("id:folder") + display},
            {"path_lower", display.toLower()},
            {"path_display", display}};
}

inline QJsonObject deletedJson(const QString& display) {
    return {{".tag", "deleted"}, {"name", display.mid(display.lastIndexOf(u'/') + 1)}, {"path_lower", display.toLower()},
            {"path_display", display}};
}

// A page; without `hasMore` the answer has no "has_more" at all.
inline FakeResponse page(const QJsonArray& entries, const QString& cursor, std::optional<bool> hasMore) {
    QJsonObject body{{"entries", entries}, {"cursor", cursor}};
    if (hasMore) body.insert("has_more", *hasMore);
    return {200, {{"Content-Type", "application/json"}}, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString()};
}

// An error answer with Dropbox's summary.
inline FakeResponse error(int status, const QString& summary) {
    const QJsonObject body{{"error_summary", summary}, {"error", QJsonObject{{".tag", "other"}}}};
    return {status, {{"Content-Type", "application/json"}}, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString()};
}

inline QJsonObject bodyOf(const FakeRequest& request) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

}  // namespace sonark::test::dropboxapi
