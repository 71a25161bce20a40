/*
 * Looks up typed properties of a reference and builds on them the tests of whether two references,
 * or places in them, belong to one recording. The getters share one lookup, so an absent key and a
 * value of another type both give nullopt.
 */
#include "signature/MediaItem.h"

#include <cmath>

namespace sonark {

const MediaItem::Value* MediaItem::find(std::string_view key) const {
    const auto it = properties_.find(key);
    return it == properties_.end() ? nullptr : &it->second;
}

std::optional<std::string> MediaItem::text(std::string_view key) const {
    const Value* v = find(key);
    if (const auto* s = v ? std::get_if<std::string>(v) : nullptr)
        return *s;
    return std::nullopt;
}

std::optional<double> MediaItem::number(std::string_view key) const {
    const Value* v = find(key);
    if (!v)
        return std::nullopt;
    if (const auto* d = std::get_if<double>(v))
        return *d;
    if (const auto* i = std::get_if<std::int64_t>(v))
        return double(*i);
    return std::nullopt;
}

std::optional<std::int64_t> MediaItem::integer(std::string_view key) const {
    const Value* v = find(key);
    if (const auto* i = v ? std::get_if<std::int64_t>(v) : nullptr)
        return *i;
    return std::nullopt;
}

bool sameRecording(const MediaItem& a, const MediaItem& b) {
    if (a == b)
        return true;
    const auto recording = a.text(MediaItem::recordingKey);
    // Two absent ids would compare equal, so the id of `a` must exist first.
    return recording && recording == b.text(MediaItem::recordingKey);
}

bool onePlace(const MediaItem& a, double atA, const MediaItem& b, double atB, double reach) {
    if (a == b)
        return std::abs(atA - atB) <= reach;
    if (!sameRecording(a, b))
        return false;
    // At rate 1.25, second 8 is the recording's second 10, level with second 10 of a copy that
    // carries no rate; `reach` is measured on that shared line.
    return std::abs(atA * a.number(MediaItem::rateKey).value_or(1.0) - atB * b.number(MediaItem::rateKey).value_or(1.0)) <=
           reach;
}

}  // namespace sonark
