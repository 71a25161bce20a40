#include "core/DropboxPlans.h"

#include <QCryptographicHash>

namespace sonark::DropboxPlans {

QString cacheKey(const QString& first, const QString& second) {
    constexpr qsizetype keyBytes = 12;  // 96 bits: file names stay short, collisions stay out of reach
    const QByteArray digest =
        QCryptographicHash::hash((first + u'|' + second).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(keyBytes).toHex());
}

}  // namespace sonark::DropboxPlans
