#include "index/RemoteKeys.h"

#include "core/DropboxPlans.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>

#include <cmath>
#include <limits>

namespace sonark {

namespace {

// Whole seconds toward zero, held within qint64 (NaN and infinities have no
// whole part; they count as 0).
qint64 wholeSeconds(double seconds) {
    if (std::isnan(seconds)) return 0;
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (seconds >= limit) return std::numeric_limits<qint64>::max();
    if (seconds < -limit) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(seconds));
}

}  // namespace

QString dayKey(double seconds) {
    constexpr double msLimit = 9.0e18;  // within qint64 milliseconds
    const double ms = std::floor(seconds * 1000.0);
    const QDate day = std::isfinite(ms) && std::fabs(ms) < msLimit
                          ? QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::LocalTime).date()
                          : QDate();
    return QString::asprintf("%04d-%02d-%02d", day.isValid() ? day.year() : 0, day.isValid() ? day.month() : 0,
                             day.isValid() ? day.day() : 0);
}

std::optional<QString> remoteFileKey(const QString& videoID) {
    if (!videoID.startsWith(u"d:") && !videoID.startsWith(u"l:")) return std::nullopt;
    const qsizetype colon = videoID.indexOf(u':', 2);
    if (colon < 0 || colon == videoID.size() - 1) return std::nullopt;
    return videoID.mid(colon + 1);
}

QString thumbnailKey(const QString& videoID, double clipStart) {
    constexpr qsizetype keyBytes = 10;
    const QByteArray digest = QCryptographicHash::hash(
        (videoID + u'@' + QString::number(wholeSeconds(clipStart))).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(keyBytes).toHex());
}

QStringList remoteCacheNames(const QString& id, qint64 size, double mtime) {
    // The reader keys a Dropbox folder's video by its Dropbox path (the id
    // without "d:" and the source), a shared link's video by its whole id.
    const QString target = id.startsWith(u"d:") ? remoteFileKey(id).value_or(id) : id;
    const QString bytes = QString::number(size);
    return {DropboxPlans::cacheKey(target, bytes + u'|' + bytes + u'|' + QString::number(wholeSeconds(mtime))),
            DropboxPlans::cacheKey(target, bytes + u'|')};
}

}  // namespace sonark
