#include "core/ReasonTexts.h"

namespace sonark::ReasonText {

QString cantOpen(const QString& extension) {
    return cantOpenStart.toString() + extension.toLower() + QStringLiteral(" video. Convert it to .mp4 or .mov to scan it.");
}

}  // namespace sonark::ReasonText
