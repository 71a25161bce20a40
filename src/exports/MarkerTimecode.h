#pragma once

// The characters of a timecode and of a whole number, made on the stack: the
// texts of a large marker export hold hundreds of thousands of each, and a
// string apiece would make their allocations most of the work.

#include "exports/MarkerExportFacts.h"

#include <QStringView>

#include <array>

namespace sonark::MarkerExport {

// "HH:MM:SS:FF" or "HH:MM:SS;FF"; the frames take more digits above 99 fps.
struct TimecodeChars {
    std::array<char16_t, 24> chars{};
    qsizetype size = 0;

    QStringView view() const { return QStringView(chars.data(), size); }
};

// The text `timecode` returns, without allocating.
TimecodeChars timecodeChars(qint64 frame, FrameRate rate, bool dropFrame);

// A whole number in decimal, as QString::number writes it.
struct NumberChars {
    std::array<char16_t, 24> chars{};
    qsizetype size = 0;

    QStringView view() const { return QStringView(chars.data() + chars.size() - size, size); }
};

inline NumberChars numberChars(qint64 n) {
    NumberChars out;
    // Through the unsigned magnitude: the most negative number has no positive.
    quint64 magnitude = n < 0 ? quint64(0) - quint64(n) : quint64(n);
    qsizetype at = qsizetype(out.chars.size());
    do {
        out.chars[size_t(--at)] = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (n < 0) out.chars[size_t(--at)] = u'-';
    out.size = qsizetype(out.chars.size()) - at;
    return out;
}

}  // namespace sonark::MarkerExport
