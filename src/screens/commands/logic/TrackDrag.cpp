/*
 * Packs ids into compact JSON and unpacks them in the same order: the ids a and b travel as
 * {"ids":["a","b"]}.
 */
#include "screens/commands/logic/TrackDrag.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace sonark::TrackDrag {

QByteArray encode(const QStringList& ids) {
    return QJsonDocument(QJsonObject{{QStringLiteral("ids"), QJsonArray::fromStringList(ids)}})
        .toJson(QJsonDocument::Compact);
}

std::optional<QStringList> decode(const QByteArray& bytes) {
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // Bytes that do not parse give a null document, which ends here too.
    if (!document.isObject()) return std::nullopt;
    const QJsonValue ids = document.object().value(QStringLiteral("ids"));
    if (!ids.isArray()) return std::nullopt;
    QStringList out;
    for (const QJsonValue& id : ids.toArray()) {
        // One entry that is not text refuses the whole list.
        if (!id.isString()) return std::nullopt;
        out << id.toString();
    }
    return out;
}

}  // namespace sonark::TrackDrag
