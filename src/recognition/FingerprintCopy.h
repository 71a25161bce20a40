#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <functional>

namespace sonark {

namespace Fingerprint {

// Which version of a track a match came from: the track itself ("orig") or one
// of its speed, stretch and pitch copies. Equality covers all three fields;
// the order (family as text, then rate, then pitch, so "orig" < "pitch" <
// "speed" < "stretch") breaks every tie between copies when matches are
// grouped into hits.
struct Copy {
    QString family = QStringLiteral("orig");
    double rate = 1;   // the copy's playback rate
    double pitch = 1;  // the copy's pitch ratio

    static Copy original() { return Copy(); }

    bool operator==(const Copy& other) const = default;
    friend bool operator<(const Copy& a, const Copy& b);
    friend bool operator>(const Copy& a, const Copy& b) { return b < a; }
    friend bool operator<=(const Copy& a, const Copy& b) { return !(b < a); }
    friend bool operator>=(const Copy& a, const Copy& b) { return !(a < b); }
};

// 0 and -0 hash alike, as they compare equal.
size_t qHash(const Copy& copy, size_t seed = 0) noexcept;

}  // namespace Fingerprint

}  // namespace sonark

template <>
struct std::hash<sonark::Fingerprint::Copy> {
    std::size_t operator()(const sonark::Fingerprint::Copy& copy) const noexcept {
        return sonark::Fingerprint::qHash(copy);
    }
};
