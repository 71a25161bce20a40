#include "recognition/FingerprintCopy.h"

namespace sonark::Fingerprint {

bool operator<(const Copy& a, const Copy& b) {
    if (const int byFamily = a.family.compare(b.family); byFamily != 0) return byFamily < 0;
    if (a.rate != b.rate) return a.rate < b.rate;
    return a.pitch < b.pitch;
}

size_t qHash(const Copy& copy, size_t seed) noexcept {
    // Adding 0.0 turns -0 into +0, so equal values hash alike.
    return qHashMulti(seed, copy.family, copy.rate + 0.0, copy.pitch + 0.0);
}

}  // namespace sonark::Fingerprint
