#pragma once

#include "core/Text.h"

#include <QList>
#include <QString>

namespace sonark::IndexText {

// The text without white space and line breaks at either end (every Unicode
// white-space character): how typed names and notes are stored.
inline QString trimmedLines(const QString& s) {
    const QList<uint> points = s.toUcs4();
    qsizetype begin = 0;
    qsizetype end = points.size();
    while (begin < end && text::isWhiteSpace(points[begin])) ++begin;
    while (end > begin && text::isWhiteSpace(points[end - 1])) --end;
    if (begin == 0 && end == points.size()) return s;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData() + begin), end - begin);
}

}  // namespace sonark::IndexText
