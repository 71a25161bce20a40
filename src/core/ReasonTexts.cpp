#include "core/ReasonTexts.h"

namespace sonark::ReasonText {

const QStringList& onlineOnlyReasons() {
    static const QStringList reasons{onlineOnlyInDropbox.toString(), onlineOnly.toString(),
                                     onlineOnlyInFinder.toString(), dropboxNotConnected.toString()};
    return reasons;
}

QString cantOpen(const QString& extension) {
    return cantOpenStart.toString() + extension.toLower() + QStringLiteral(" video. Convert it to .mp4 or .mov to scan it.");
}

}  // namespace sonark::ReasonText
