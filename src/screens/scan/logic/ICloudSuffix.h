#pragma once

// The tail a scan's progress line gets while iCloud videos are left to read.
#include "scan/ScanProgress.h"

#include <QString>

namespace sonark {

// Empty when no iCloud video is left (the cloud lane's total less its done
// below 1); " · iCloud paused: low on space" while the disk is too full to
// fetch; otherwise " · N from iCloud" with N grouped by the locale.
QString iCloudSuffix(const ScanProgress& progress);

}  // namespace sonark
