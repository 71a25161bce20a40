#include "core/Confidence.h"

#include "core/Rows.h"

#include <cmath>

namespace sonark {

QString confidenceName(Confidence c) {
    switch (c) {
    case Confidence::confirmed: return QStringLiteral("Confirmed");
    case Confidence::strong: return QStringLiteral("Strong");
    case Confidence::likely: return QStringLiteral("Likely");
    case Confidence::maybe: return QStringLiteral("Maybe");
    }
    return QStringLiteral("Maybe");
}

Confidence judgeConfidence(const ConfidenceFacts& f) {
    if (f.confirmed) return Confidence::confirmed;
    const qint64 w = f.windows > f.familyWindows ? f.windows : f.familyWindows;

    // A loop heard at its own speed repeats itself: it needs more windows.
    if (f.looped && f.playedRate == 0) {
        if (w >= 5) return Confidence::strong;
        if (w == 4) return Confidence::likely;
        return Confidence::maybe;
    }
    if (w >= 3) return Confidence::strong;
    if (w == 1) return f.halvesAgree ? Confidence::likely : Confidence::maybe;
    if (w == 2) {
        // Two windows are all a video shorter than 15 s can give (12 s windows
        // every 6 s, a last window needing 3 s). The count stays a double so an
        // absurd length cannot overflow: an infinite or huge length counts as
        // long (likely), an unknown one (NaN) like a length of 0 (strong).
        const double n = std::trunc((f.duration - 3) / 6) + 1;
        return n >= 3 ? Confidence::likely : Confidence::strong;
    }
    return Confidence::maybe;
}

Confidence confidenceOf(const Clip& clip) {
    return judgeConfidence({clip.state == ClipState::confirmed, clip.windows, clip.familyWindows, clip.looped,
                            clip.playedRate, clip.halvesAgree, clip.duration});
}

}  // namespace sonark
