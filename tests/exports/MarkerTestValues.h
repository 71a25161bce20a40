#pragma once

// What the marker export tests share: the event of an export of everything
// and the two rates most examples use.
#include "exports/MarkerExport.h"

#include <QString>

namespace sonark::markertest {

inline const QString kEvent = QStringLiteral("Sonark - Everything");
inline constexpr MarkerExport::FrameRate r25{100, 2500};
inline constexpr MarkerExport::FrameRate r2997{1001, 30000};

}  // namespace sonark::markertest
