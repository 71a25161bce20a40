#pragma once

// Multi-part byte-range answers ("multipart/byteranges"): the boundary of the
// Content-Type, the parts of the body, and the requested bytes cut from them.
// Pure: works on an answer already received. Outside bytes: never crashes,
// never loops without a bound; failures are RemoteAudio::Failure.

#include "core/RemoteAudioRange.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sonark::Multipart {

struct Part {
    RemoteAudio::Range range;           // from the part's Content-Range
    std::optional<std::int64_t> total;  // the file length it names, if any
    QByteArray body;                    // exactly range.length() bytes

    friend bool operator==(const Part&, const Part&) = default;
};

// Most parts one body may hold; more is a damaged answer.
inline constexpr std::size_t maxParts = 10'000;
// Extra body bytes beyond the requested ones that the callers accept.
inline constexpr std::int64_t allowance = 32'768;

// The boundary a "multipart/byteranges" Content-Type names; none for any
// other type, an empty value or none at all.
std::optional<QString> boundary(QStringView contentType);

// The parts in body order, in one forward pass; throws truncated,
// rangeIgnored or corrupt "too many parts".
std::vector<Part> parse(const QByteArray& body, const QString& boundary);

// One buffer per requested range, in request order, each exactly the range's
// length; throws rangeIgnored (far more bytes than asked), sizeChanged (a part
// names another file length than `expectedLength`, when that is 1 or more) or
// truncated (a range no part holds).
std::vector<QByteArray> slices(const std::vector<RemoteAudio::Range>& requested, const std::vector<Part>& parts,
                               std::int64_t expectedLength, std::int64_t allowance);

}  // namespace sonark::Multipart
