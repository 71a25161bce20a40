/*
 * Joins and splits shared-link ids at the first colon after the prefix, so a source id must hold
 * no colon.
 */
#include "index/LinkFootage.h"

namespace sonark::LinkFootage {

std::optional<std::pair<QString, QString>> splitVideoID(const QString& videoID) {
    if (!videoID.startsWith(u"l:")) return std::nullopt;
    const QString rest = videoID.mid(2);
    const qsizetype colon = rest.indexOf(u':');
    // Covers no colon (-1), an empty source id (0) and an empty key.
    if (colon <= 0 || colon == rest.size() - 1) return std::nullopt;
    return std::pair{rest.left(colon), rest.mid(colon + 1)};
}

QString videoID(const QString& sourceID, const QString& key) {
    return QStringLiteral("l:") + sourceID + u':' + key;
}

}  // namespace sonark::LinkFootage
