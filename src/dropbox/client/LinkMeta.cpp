/*
 * Reads the metadata answer for a shared link into a LinkMeta and writes a LinkMeta out as JSON
 * under keys of its own. parse() insists on the kind and the name, while other text fields may be
 * missing. toJson() is not its inverse: it writes "isFolder" instead of ".tag", so parse() would
 * refuse its output.
 */
#include "dropbox/client/LinkMeta.h"

#include "core/DropboxEntry.h"
#include "core/DropboxFailure.h"

#include <QJsonValue>

namespace sonark::dropbox {

namespace {

// Missing, null and non-text values all give an empty string, so the result does not tell them
// apart.
QString metaText(const QJsonObject& object, const char* key) {
    const QJsonValue v = object.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// No date becomes null rather than 0, which would read as a real date.
QJsonValue metaDate(const std::optional<double>& date) { return date ? QJsonValue(*date) : QJsonValue(); }

}  // namespace

LinkMeta LinkMeta::parse(const QJsonObject& answer) {
    const QJsonValue tag = answer.value(QLatin1String(".tag"));
    const QJsonValue name = answer.value(QLatin1String("name"));
    // Any tag but these two is refused, since isFolder could not express it; an empty name passes.
    if (!tag.isString() || (tag.toString() != u"file" && tag.toString() != u"folder") || !name.isString())
        throw DropboxFailure(DropboxFailure::Kind::badResponse);
    LinkMeta meta;
    meta.isFolder = tag.toString() == u"folder";
    meta.name = name.toString();
    meta.id = metaText(answer, "id");
    meta.size = DropboxEntry::wholeNumber(answer.value(QLatin1String("size")));
    meta.rev = metaText(answer, "rev");
    meta.url = metaText(answer, "url");
    meta.expires = DropboxEntry::readDate(metaText(answer, "expires"));
    const QJsonValue permissions = answer.value(QLatin1String("link_permissions"));
    if (permissions.isObject()) {
        const QJsonObject p = permissions.toObject();
        const QJsonValue visibility = p.value(QLatin1String("resolved_visibility"));
        // The visibility is itself a tagged object: {".tag": "public"} gives "public".
        if (visibility.isObject()) meta.visibility = metaText(visibility.toObject(), ".tag");
        const QJsonValue download = p.value(QLatin1String("allow_download"));
        // Without the type check, toBool() would turn a missing value into false and overwrite the
        // default of allowDownload.
        if (download.isBool()) meta.allowDownload = download.toBool();
    }
    meta.ownPathLower = metaText(answer, "path_lower");
    meta.modified = DropboxEntry::readDate(metaText(answer, "client_modified"));
    meta.contentHash = metaText(answer, "content_hash");
    return meta;
}

QJsonObject LinkMeta::toJson() const {
    return {{QStringLiteral("isFolder"), isFolder},
            {QStringLiteral("name"), name},
            {QStringLiteral("id"), id},
            {QStringLiteral("size"), size},
            {QStringLiteral("rev"), rev},
            {QStringLiteral("url"), url},
            {QStringLiteral("expires"), metaDate(expires)},
            {QStringLiteral("allowDownload"), allowDownload},
            {QStringLiteral("visibility"), visibility},
            {QStringLiteral("ownPathLower"), ownPathLower},
            {QStringLiteral("modified"), metaDate(modified)},
            {QStringLiteral("contentHash"), contentHash}};
}

}  // namespace sonark::dropbox
