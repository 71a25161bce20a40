#pragma once

#include <QtGlobal>

#include <algorithm>
#include <optional>

namespace sonark {

// The index of the first of `n` items that `matches`, looked for outwards from
// `from` (clamped into the list): from, from - 1, from + 1, from - 2, ... A
// list refreshed after an answer moves its chosen item by a row or two, so a
// caller that keeps where it last found it compares a few items, not one per
// listed item.
template <typename Matches>
std::optional<qsizetype> searchOutwards(qsizetype n, qsizetype from, Matches&& matches) {
    if (n <= 0) return std::nullopt;
    from = std::clamp<qsizetype>(from, 0, n - 1);
    for (qsizetype d = 0; from - d >= 0 || from + d < n; ++d) {
        if (from - d >= 0 && matches(from - d)) return from - d;
        if (d > 0 && from + d < n && matches(from + d)) return from + d;
    }
    return std::nullopt;
}

}  // namespace sonark
