/*
 * Computes the player views' texts, symbols and geometry from plain values, without widgets or
 * stored state. Unusable input such as a NaN time, an unknown duration or an empty size leads to a
 * fixed fallback instead of a division by zero. scrubberPosition and scrubberTime are inverses up
 * to rounding and must be given the same step count.
 */
#include "screens/player/logic/PlayerLogic.h"

#include "model/review/FindTexts.h"

#include <algorithm>
#include <cmath>

namespace sonark::player {

QString thumbnailSymbol(SourceRow::Kind kind) {
    switch (kind) {
    case SourceRow::Kind::photos: return QStringLiteral("photo");
    case SourceRow::Kind::dropbox: return QStringLiteral("shippingbox");
    case SourceRow::Kind::dropboxLink: return QStringLiteral("link");
    default: return QStringLiteral("film");
    }
}

// Leaves 6 off the shorter side: 40 × 30 gives 24. Sides below 6 give 0, not a negative diameter.
double ringDiameter(double width, double height) { return std::max(0.0, std::min(width, height) - 6); }

// NaN and 0 both give the smallest arc, 0.03, so the ring stays visible; 1.7 gives a full circle.
double ringArc(double fraction) {
    if (std::isnan(fraction)) return 0.03;
    return std::max(0.03, std::min(fraction, 1.0));
}

QString ringLabel(double fraction) { return handoutProgressText(fraction); }

QRectF placePicture(QSizeF picture, QRectF bounds, bool fit) {
    // An empty picture or empty bounds gives the bounds back, which avoids dividing by zero.
    if (picture.isEmpty() || bounds.isEmpty()) return bounds;
    const double scaleW = bounds.width() / picture.width();
    const double scaleH = bounds.height() / picture.height();
    // The smaller scale shows the whole picture, the larger covers the bounds. Fitting 1920 × 1080
    // into 800 × 600 takes 800 / 1920 and gives 800 × 450 with 75 free above and below.
    const double scale = fit ? std::min(scaleW, scaleH) : std::max(scaleW, scaleH);
    const QSizeF size(picture.width() * scale, picture.height() * scale);
    return QRectF(bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2, size.width(),
                  size.height());
}

PosterFace posterFace(bool starting, bool soundFirst) {
    PosterFace face;
    // Sound first wins over `starting`: no button, spinner or line, just a brighter picture.
    // Otherwise exactly one of spinner and button is set.
    if (soundFirst) {
        face.pictureOpacity = 0.95;
        return face;
    }
    face.spinner = starting;
    face.button = !starting;
    face.line = starting ? QStringLiteral("Starting from Dropbox…")
                         : QStringLiteral("In Dropbox · Space plays it, fetching only what plays");
    return face;
}

QString posterPlayTooltip() { return QStringLiteral("Play (Space). Only what plays comes down from Dropbox."); }
QString posterPlayLabel() { return QStringLiteral("Play"); }

QString playerTimeText(double seconds) {
    // Fractions are cut, not rounded: 59.9 reads "0:59". 3725.9 becomes 3725 and reads "1:02:05",
    // with the minutes padded only once there are hours.
    const qint64 whole = std::isfinite(seconds) && seconds > 0 ? qint64(std::floor(seconds)) : 0;
    const qint64 h = whole / 3600, m = (whole % 3600) / 60, s = whole % 60;
    const QString ss = QStringLiteral("%1").arg(s, 2, 10, QLatin1Char('0'));
    if (h > 0) return QStringLiteral("%1:%2:").arg(h).arg(m, 2, 10, QLatin1Char('0')) + ss;
    return QString::number(m) + u':' + ss;
}

QString playerTimesText(double current, double duration) {
    const QString length = std::isfinite(duration) && duration > 0 ? playerTimeText(duration) : QStringLiteral("--:--");
    return playerTimeText(current) + QStringLiteral(" / ") + length;
}

// 30 s of 120 s in 1000 steps is 250. A time past the end stays at the last step, and an unknown
// duration puts the handle at 0.
int scrubberPosition(double current, double duration, int steps) {
    if (!std::isfinite(current) || !std::isfinite(duration) || duration <= 0 || steps <= 0) return 0;
    return int(std::lround(std::clamp(current / duration, 0.0, 1.0) * steps));
}

double scrubberTime(int position, double duration, int steps) {
    if (!std::isfinite(duration) || duration <= 0 || steps <= 0) return 0;
    // The cast avoids integer division, which would give 0 for each position below `steps`.
    return std::clamp(double(position) / steps, 0.0, 1.0) * duration;
}

// Without a watched window there is nothing to pause for. With one, all four conditions must hold
// for playback to go on; for example, an active program with no key window still pauses.
bool focusPauses(bool hasWindow, bool minimised, bool appActive, bool hasKeyWindow, bool keyIsWindowOrItsSheet) {
    if (!hasWindow) return false;
    if (!minimised && appActive && hasKeyWindow && keyIsWindowOrItsSheet) return false;
    return true;
}

}  // namespace sonark::player
