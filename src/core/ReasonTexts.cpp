/*
 * Builds the reason texts that need a file extension or a list, from the constants in the header.
 */
#include "core/ReasonTexts.h"

namespace sonark::ReasonText {

const QStringList& onlineOnlyReasons() {
    // Built once, on the first call, and shared by reference afterwards.
    static const QStringList reasons{onlineOnlyInDropbox.toString(), onlineOnly.toString(),
                                     onlineOnlyInFinder.toString(), dropboxNotConnected.toString()};
    return reasons;
}

QString cantOpen(const QString& extension) {
    // The extension comes without its dot, which cantOpenStart already ends with: "MKV" gives
    // ".mkv".
    return cantOpenStart.toString() + extension.toLower() + QStringLiteral(" video. Convert it to .mp4 or .mov to scan it.");
}

QString dropboxCantRead(const QString& extension) {
    return QStringLiteral("Sonark reads .") + extension.toLower() +
           QStringLiteral(" videos only from this computer, not from Dropbox. ") + downloadToScanEnd.toString();
}

}  // namespace sonark::ReasonText
