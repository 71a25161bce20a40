#pragma once

#include "core/FingerprintHit.h"

#include <QString>

#include <optional>

namespace sonark {

namespace Fingerprint {

// How a find was played, for the find lists and the report: "looped"; or the
// speed change with its sign and one decimal ("+8.0%", "-3.5%"), followed by
// " · key lock on" when the speed changed by 2 % or more and the key by less
// than 2 %, else " · key lock off" (nothing appended when the pitch is
// unknown). None for a hit played at normal speed (within 0.5 %) or one of a
// single window.
std::optional<QString> playedText(const Hit& hit);

}  // namespace Fingerprint

}  // namespace sonark
