/*
 * Converts copy kinds to and from their stored text and builds the keys for videos and pairs,
 * where pairKey relies on textBefore to give both argument orders the same key.
 */
#include "core/NearCopies.h"

#include <QByteArray>

namespace sonark::NearCopies {

QString toText(Kind kind) {
    switch (kind) {
    case Kind::original: return QStringLiteral("original");
    case Kind::whatsApp: return QStringLiteral("whatsapp");
    case Kind::screen: return QStringLiteral("screen");
    case Kind::copy: return QStringLiteral("copy");
    }
    return QStringLiteral("copy");
}

std::optional<Kind> kindFromText(const QString& text) {
    // A new kind must be added to this list as well, or its text is not read back.
    for (Kind kind : {Kind::original, Kind::whatsApp, Kind::screen, Kind::copy})
        if (text == toText(kind)) return kind;
    return std::nullopt;
}

QString refusalKey(const QString& contentKey, const QString& cloudID, const QString& videoID) {
    if (!contentKey.isEmpty()) return QStringLiteral("key:") + contentKey;
    if (!cloudID.isEmpty()) return QStringLiteral("cloud:") + cloudID;
    return QStringLiteral("id:") + videoID;
}

bool textBefore(const QString& a, const QString& b) {
    return a.toUtf8() < b.toUtf8();
}

QString pairKey(const QString& a, const QString& b) {
    // ("id:b", "id:a") gives "id:a|id:b".
    return textBefore(b, a) ? b + u'|' + a : a + u'|' + b;
}

}  // namespace sonark::NearCopies
