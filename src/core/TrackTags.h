#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace sonark {

// The tags of one track file as the tag reader gives them. A plain value: two
// records with the same values are equal. Empty text and none mean "absent".
struct TrackTags {
    QString album;
    QString albumArtist;
    QString artist;
    QString title;
    std::optional<qint64> trackNo;
    std::optional<qint64> trackCount;
    std::optional<qint64> discNo;
    QString date;  // as written in the tags, never parsed
    QString label;
    QString catNo;
    QString isrc;
    QString artHash;  // 24 lower-case hex digits of the cover picture
    QString comment;
    std::optional<double> fileDate;  // content modification date, seconds since 1970

    bool operator==(const TrackTags&) const = default;

    // Sets each empty text (artHash included) and each absent number of this
    // record from `other`; what this record holds stays. fileDate is left alone.
    void fillEmpty(const TrackTags& other);

    // The clean-up applied once to the final record of a file: trimmed and
    // single-spaced texts, a valid ISRC or none, a catalog number taken from a
    // short comment, and numbers below 1 dropped.
    TrackTags cleaned() const;
};

size_t qHash(const TrackTags& tags, size_t seed = 0) noexcept;

}  // namespace sonark
