#include "core/DropboxEntry.h"

#include <QJsonValue>

#include <cmath>

namespace sonark {

namespace {

void putEntryDate(QJsonObject& object, const char* key, const std::optional<double>& seconds) {
    if (seconds && std::isfinite(*seconds)) object.insert(QLatin1String(key), *seconds - seconds1970To2001);
}

// A date key: absent or null → no date; a number → the date; else unreadable.
bool takeEntryDate(const QJsonObject& object, const char* key, std::optional<double>& into) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return true;
    if (!value.isDouble()) return false;
    into = value.toDouble() + seconds1970To2001;
    return true;
}

bool takeEntryText(const QJsonObject& object, const char* key, QString& into) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString()) return false;
    into = value.toString();
    return true;
}

bool takeEntryFlag(const QJsonObject& object, const char* key, bool& into) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isBool()) return false;
    into = value.toBool();
    return true;
}

}  // namespace

QJsonObject DropboxEntry::toJson() const {
    QJsonObject object{
        {QStringLiteral("isFolder"), isFolder},       {QStringLiteral("isDeleted"), isDeleted},
        {QStringLiteral("id"), id},                   {QStringLiteral("name"), name},
        {QStringLiteral("pathLower"), pathLower},     {QStringLiteral("pathDisplay"), pathDisplay},
        {QStringLiteral("size"), size},               {QStringLiteral("rev"), rev},
        {QStringLiteral("contentHash"), contentHash},
    };
    putEntryDate(object, "modified", modified);
    putEntryDate(object, "serverModified", serverModified);
    return object;
}

std::optional<DropboxEntry> DropboxEntry::fromJson(const QJsonObject& object) {
    DropboxEntry e;
    const QJsonValue size = object.value(QStringLiteral("size"));
    if (!size.isDouble()) return std::nullopt;
    const double whole = size.toDouble();
    // Only a whole number inside the 64-bit range: a cast of anything else is undefined.
    if (!(whole >= -9.2e18 && whole <= 9.2e18) || std::trunc(whole) != whole) return std::nullopt;
    e.size = size.toInteger(static_cast<qint64>(whole));
    const bool read = takeEntryFlag(object, "isFolder", e.isFolder) && takeEntryFlag(object, "isDeleted", e.isDeleted) &&
                      takeEntryText(object, "id", e.id) && takeEntryText(object, "name", e.name) &&
                      takeEntryText(object, "pathLower", e.pathLower) &&
                      takeEntryText(object, "pathDisplay", e.pathDisplay) && takeEntryText(object, "rev", e.rev) &&
                      takeEntryText(object, "contentHash", e.contentHash) &&
                      takeEntryDate(object, "modified", e.modified) &&
                      takeEntryDate(object, "serverModified", e.serverModified);
    if (!read) return std::nullopt;
    return e;
}

}  // namespace sonark
