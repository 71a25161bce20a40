#pragma once

// The one check of the listing file fuzzing, shared by the libFuzzer target
// and its seeded GoogleTest twin: decoding any bytes answers, and a state it
// accepts encodes to bytes that decode to the same state.

#include "dropbox/listing/DropboxListing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sonark::test::fuzzcheck {

namespace listing = dropbox::DropboxListing;

// Dates move by 2001's offset on the way in and out, which may round the last
// bit of a far date; everything else must come back exactly.
inline bool sameDate(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || std::abs(*a - *b) <= 1e-9 * std::max(1.0, std::abs(*a));
}

inline bool sameState(listing::State a, listing::State b) {
    if (!sameDate(a.listedAt, b.listedAt) || a.videos.size() != b.videos.size()) return false;
    a.listedAt = b.listedAt;
    for (auto it = a.videos.begin(); it != a.videos.end(); ++it) {
        const auto other = b.videos.find(it.key());
        if (other == b.videos.end()) return false;
        if (!sameDate(it->modified, other->modified) || !sameDate(it->serverModified, other->serverModified))
            return false;
        it->modified = other->modified;
        it->serverModified = other->serverModified;
    }
    return a == b;
}

// Whether the bytes were accepted; aborts when the round trip breaks.
inline bool checkListingBytes(const QByteArray& bytes) {
    const std::optional<listing::State> state = listing::decode(bytes);
    if (!state) return false;
    const std::optional<QByteArray> again = listing::encode(*state);
    // A decoded date is finite, so it encodes.
    if (!again) std::abort();
    const std::optional<listing::State> back = listing::decode(*again);
    if (!back || !sameState(*back, *state)) std::abort();
    return true;
}

}  // namespace sonark::test::fuzzcheck
