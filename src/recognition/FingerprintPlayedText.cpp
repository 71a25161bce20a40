#include "recognition/FingerprintPlayedText.h"

#include <cmath>

namespace sonark::Fingerprint {

namespace {

// A rate this close to 1 is the matcher's own jitter, not a change of speed.
constexpr double kNormalSpeed = 0.005;
// Speed and key changes of 2 % or more are a deliberate change; the copies
// are 8 % apart (0.92, 1.08) and a semitone is about 6 %.
constexpr double kChanged = 0.02;

}  // namespace

std::optional<QString> playedText(const Hit& hit) {
    if (hit.looped) return QStringLiteral("looped");
    if (!hit.playedRate || std::fabs(*hit.playedRate - 1) <= kNormalSpeed) return std::nullopt;
    const double rate = *hit.playedRate;
    QString text = QString::asprintf("%+.1f%%", (rate - 1) * 100);
    if (!hit.playedPitch) return text;
    const bool keyLocked = std::fabs(rate - 1) >= kChanged && std::fabs(*hit.playedPitch) < kChanged;
    text += keyLocked ? QStringLiteral(" · key lock on") : QStringLiteral(" · key lock off");
    return text;
}

}  // namespace sonark::Fingerprint
