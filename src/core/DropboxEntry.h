#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace sonark {

// Dates kept by the first version of this program count seconds from
// 2001-01-01 00:00:00 UTC; this many seconds lie between 1970 and then. Files
// that keep such dates convert with it, in both directions.
inline constexpr double seconds1970To2001 = 978'307'200.0;

// One item of a Dropbox folder listing: a file, a folder or a deletion, as the
// client decodes it from Dropbox's answer. A plain value; absent texts are
// empty and an absent size is 0, so that the callers decide what to keep.
struct DropboxEntry {
    bool isFolder = false;
    bool isDeleted = false;
    QString id;           // Dropbox's file id, stable across renames and moves
    QString name;         // last path component as shown
    QString pathLower;    // Dropbox's lower-case path
    QString pathDisplay;  // the path as the user spells it
    qint64 size = 0;      // bytes
    std::optional<double> modified;  // seconds since 1970: the client's time, else the server's
    QString rev;
    QString contentHash;
    std::optional<double> serverModified;  // seconds since 1970

    bool operator==(const DropboxEntry&) const = default;

    // The entry as JSON under its field names, dates as seconds since 2001;
    // absent dates have no key. Non-finite dates are left out too.
    QJsonObject toJson() const;
    // The reverse of toJson; none when a key is missing or of the wrong type
    // (a null date counts as absent). Never throws.
    static std::optional<DropboxEntry> fromJson(const QJsonObject& object);

    // One element of a Dropbox listing answer; never fails: a missing key, or
    // one of another type, takes its default. Every kind is kept (files,
    // folders, deletions and kinds Dropbox may add later): callers choose.
    static DropboxEntry parse(const QJsonObject& object);
    // Dropbox's date-time text ("2024-05-01T10:00:00Z", or an offset such as
    // "+02:00" in place of the "Z") as seconds since 1970; none for any other
    // text, fractional seconds included.
    static std::optional<double> readDate(const QString& text);
    // A JSON number's integer value (the fraction dropped) when it fits 64
    // bits; 0 for anything else.
    static qint64 wholeNumber(const QJsonValue& value);
};

}  // namespace sonark
