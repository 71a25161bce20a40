#pragma once

#include "core/Rows.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {

// Joins phrases into English prose: "a, b and c" (no comma before "and").
QString listInWords(const QStringList& words);

// Sentences shown by several screens or built from counts, made in one place.
namespace Wording {

// A confirmation question.
struct Ask {
    QString title;
    QString message;
    QString button;

    bool operator==(const Ask&) const = default;
};

// N with the locale's digit grouping, a space and the noun, plural unless N is
// 1: the given plural, else the noun with "s" ("1,234 tracks", "2 matches").
QString counted(qint64 n, const QString& noun, const std::optional<QString>& plural = std::nullopt,
                const QLocale& locale = QLocale());

Ask removeSource(const SourceRow& source, const RemovalCounts& counts);
// readFailed: a count could not be read; the message says so rather than
// letting a too-low number pass for the whole truth.
Ask removeTracks(qint64 videos, qint64 answers, qint64 tracks, bool readFailed = false);
QString takesOut(qint64 videos, qint64 answers, qint64 tracks, bool its);

}  // namespace Wording
}  // namespace sonark

namespace sonark {

// A byte count in the largest decimal unit it reaches ("999 bytes", "1.5 KB",
// "12 MB"): one decimal below 10 units, dropped when it is 0; a negative
// count reads as 0. One is "1 byte".
QString byteCountText(qint64 bytes);

// A byte count as file sizes are written beside files: decimal units, KB with
// no decimals, MB with one, GB and above with two, trailing zeros dropped, in
// the locale's digits and decimal mark ("4.2 MB", "1.23 GB", "1,5 GB" in
// German). Below 1,000 "N bytes" ("1 byte"); 0 (or less) is "Zero KB". A
// value that rounds up to 1,000 of its unit is written in the next one.
QString fileSizeText(qint64 bytes, const QLocale& locale = QLocale());

}  // namespace sonark
