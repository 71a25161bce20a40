#pragma once

// The one check of the link listing file fuzzing, shared by the libFuzzer
// target and its seeded GoogleTest twin: decoding any bytes answers (no
// crash, no endless loop), and a state it accepts encodes to bytes that
// decode again and then stay as they are.

#include "links/LinkListing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sonark::test::fuzzcheck {

// Dates move by 2001's offset on the way out and in, which may round their
// last bit; everything else must come back exactly.
inline bool sameLinkDate(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || std::abs(*a - *b) <= 1e-9 * std::max(1.0, std::abs(*a));
}

inline bool sameLinkState(links::LinkListing::State a, const links::LinkListing::State& b) {
    if (!sameLinkDate(a.listedAt, b.listedAt) || !sameLinkDate(a.checkedAt, b.checkedAt) ||
        !sameLinkDate(a.expires, b.expires) || a.videos.size() != b.videos.size())
        return false;
    a.listedAt = b.listedAt;
    a.checkedAt = b.checkedAt;
    a.expires = b.expires;
    for (auto it = a.videos.begin(); it != a.videos.end(); ++it) {
        const auto other = b.videos.find(it.key());
        if (other == b.videos.end() || !sameLinkDate(it->modified, other->modified)) return false;
        it->modified = other->modified;
    }
    return a == b;
}

// Whether the bytes were accepted; aborts when the round trip breaks.
inline bool checkLinkListingBytes(const QByteArray& bytes) {
    using links::LinkListing;
    const std::optional<LinkListing::State> state = LinkListing::decode(bytes);
    if (!state) return false;
    // A decoded date is finite, so it encodes.
    const std::optional<QByteArray> once = LinkListing::encode(*state);
    if (!once) std::abort();
    // The first pass may mend what our writer cannot say (a lone surrogate
    // becomes a replacement character); from then on the state stays.
    const std::optional<LinkListing::State> settled = LinkListing::decode(*once);
    if (!settled || settled->videos.size() != state->videos.size()) std::abort();
    const std::optional<QByteArray> twice = LinkListing::encode(*settled);
    if (!twice) std::abort();
    const std::optional<LinkListing::State> again = LinkListing::decode(*twice);
    if (!again || !sameLinkState(*again, *settled)) std::abort();
    return true;
}

}  // namespace sonark::test::fuzzcheck
