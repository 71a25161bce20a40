#include "screens/scan/logic/ICloudSuffix.h"

#include <QLocale>

namespace sonark {

QString iCloudSuffix(const ScanProgress& progress) {
    const qint64 left = progress.cloud.total - progress.cloud.done;
    if (left < 1) return {};
    if (progress.cloudLowDiskFree) return QStringLiteral(" · iCloud paused: low on space");
    return QStringLiteral(" · %1 from iCloud").arg(QLocale().toString(left));
}

}  // namespace sonark
