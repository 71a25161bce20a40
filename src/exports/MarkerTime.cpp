// Frame arithmetic of the marker files: frames of a length, the rational time
// text of FCPXML and timecode text with and without drop frame.

#include "exports/MarkerExport.h"
#include "exports/MarkerTimecode.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>

namespace sonark::MarkerExport {

namespace {

// Two digits at least, as "%02lld" writes them.
void putTimecodeDigits(TimecodeChars& out, qint64 n) {
    // The digits sit at the end of the number's buffer, so they are read through view() and
    // appended at size. The callers pass only values of zero or more; a minus sign would land
    // after the padding zero.
    const NumberChars digits = numberChars(n);
    if (n < 10) out.chars[size_t(out.size++)] = u'0';
    for (const QChar c : digits.view()) out.chars[size_t(out.size++)] = c.unicode();
}

}  // namespace

// A rate is stored as the length of one frame, num/den seconds, so frames per second are den/num.
// 30000/1001 gives "29.970", cut to "29.97", while 24000/1001 keeps "23.976".
QString FrameRate::description() const {
    if (num == 1001) {
        QString text = QString::asprintf("%.3f", static_cast<double>(den) / 1001.0);
        if (text.endsWith(u'0')) text.chop(1);
        return text;
    }
    return QString::number(std::llround(static_cast<double>(den) / static_cast<double>(num)));
}

// Whole frame numbers counted per timecode second: 30000/1001 rounds to 30. It is at least 1, so
// callers can divide by it.
qint64 FrameRate::timebase() const {
    if (num <= 0 || den <= 0) return 1;
    const double perSecond = static_cast<double>(den) / static_cast<double>(num);
    // Rates outside the table could round to 0 or beyond any count.
    return std::clamp<qint64>(std::llround(std::min(perSecond, 1e6)), 1, 1'000'000);
}

qint64 FrameRate::frames(double seconds) const {
    // The negated comparison sends zero and negative lengths to 0; NaN and infinity fail isfinite.
    if (!std::isfinite(seconds) || !(seconds > 0) || num <= 0 || den <= 0) return 0;
    const double exact = seconds * static_cast<double>(den) / static_cast<double>(num);
    // Clamped before rounding: llround of a value beyond 64 bits is undefined.
    return std::llround(std::min(exact, static_cast<double>(maxFrames)));
}

bool FrameRate::countsDrop(bool flag) const {
    if (!flag || num != 1001) return false;
    const qint64 t = timebase();
    return t == 30 || t == 60;
}

size_t qHash(const FrameRate& rate, size_t seed) noexcept { return qHashMulti(seed, rate.num, rate.den); }

// The fraction is left unreduced: 10 frames at 1001/30000 give "10010/30000s".
QString fcpTime(qint64 frames, FrameRate rate) {
    if (frames == 0) return QStringLiteral("0s");
    return QString::number(frames * rate.num) + u'/' + QString::number(rate.den) + u's';
}

TimecodeChars timecodeChars(qint64 frame, FrameRate rate, bool dropFrame) {
    const qint64 t = rate.timebase();
    qint64 f = std::clamp<qint64>(frame, 0, maxFrames);
    const bool drop = rate.countsDrop(dropFrame);
    if (drop) {
        // Drop frame skips labels, not frames: at 30, two labels in nine of every ten minutes, 18
        // in all, so a block holds 17982 real frames.
        const qint64 dropped = t == 30 ? 2 : 4;
        const qint64 skip = t == 30 ? 18 : 36;
        const qint64 block = t * 600 - skip;
        const qint64 d = f / block;
        const qint64 m = f % block;
        f += skip * d;
        // Frame 1799 adds nothing and reads 00:00:59;29; frame 1800 adds 2 and reads 00:01:00;02.
        if (m > dropped) f += dropped * ((m - dropped) / (t * 60 - dropped));
    }
    TimecodeChars out;
    // Hours wrap to 00 after 23.
    putTimecodeDigits(out, (f / (t * 3600)) % 24);
    out.chars[size_t(out.size++)] = u':';
    putTimecodeDigits(out, (f / (t * 60)) % 60);
    out.chars[size_t(out.size++)] = u':';
    putTimecodeDigits(out, (f / t) % 60);
    out.chars[size_t(out.size++)] = drop ? u';' : u':';
    putTimecodeDigits(out, f % t);
    return out;
}

QString timecode(qint64 frame, FrameRate rate, bool dropFrame) { return timecodeChars(frame, rate, dropFrame).view().toString(); }

// The frame whose timecode reads one hour. With drop frame at 30 that is 108000 less 54 × 2
// labels, 107892, which must agree with the skipping in timecodeChars.
qint64 hourStart(FrameRate rate, bool dropFrame) {
    const qint64 t = rate.timebase();
    qint64 hour = t * 3600;
    if (rate.countsDrop(dropFrame)) hour -= t == 30 ? 108 : 216;
    return hour;
}

}  // namespace sonark::MarkerExport
