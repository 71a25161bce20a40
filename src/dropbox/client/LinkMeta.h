#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace sonark::dropbox {

// What Dropbox says about a shared link, or about one file inside a shared
// folder link. Dates are seconds since 1970.
struct LinkMeta {
    bool isFolder = false;
    QString name;
    QString id;
    qint64 size = 0;
    QString rev;
    QString url;  // the link as Dropbox spells it
    std::optional<double> expires;
    bool allowDownload = true;
    QString visibility;    // "public", "password", … ; empty when not told
    QString ownPathLower;  // the path in the user's own Dropbox, when it is there
    std::optional<double> modified;  // the client's time only
    QString contentHash;

    bool operator==(const LinkMeta&) const = default;

    // One metadata answer. Throws DropboxFailure badResponse unless ".tag" is
    // "file" or "folder" and "name" is text; every other field takes its
    // default when missing or of another type. Outside input: never crashes.
    static LinkMeta parse(const QJsonObject& answer);
    // The metadata as one JSON object under its field names (dates as
    // seconds since 1970, absent dates as null), for the tool.
    QJsonObject toJson() const;
};

}  // namespace sonark::dropbox
