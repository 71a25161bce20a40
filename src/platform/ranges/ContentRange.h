#pragma once

#include "core/RemoteAudioRange.h"

#include <QStringView>

#include <cstdint>
#include <optional>

namespace sonark {

// A "Content-Range" value read: the bytes it names and the file's length.
struct ContentRange {
    RemoteAudio::Range range;
    std::optional<std::int64_t> total;  // none for "*" or anything but a decimal number

    friend bool operator==(const ContentRange&, const ContentRange&) = default;
};

// Reads "bytes FIRST-LAST/TOTAL" (spaces and tabs around allowed, "bytes "
// exactly, FIRST >= 0, LAST >= FIRST, no number above 2^62) as
// FIRST ..< LAST + 1; anything else is none. Outside text: never throws,
// whatever it holds.
std::optional<ContentRange> parseContentRange(QStringView value);

}  // namespace sonark
