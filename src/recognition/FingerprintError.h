#pragma once

#include "core/Failure.h"

namespace sonark {

// A failure of making a track's reference fingerprint that is not the
// decoder's or the engine's own: "Fingerprint" code 1, the file holds no
// sound to fingerprint. Decoding and engine errors pass through unchanged.
class FingerprintError : public Failure {
public:
    enum class Code : int { noSound = 1 };

    explicit FingerprintError(Code code);

    static FingerprintError noSound() { return FingerprintError(Code::noSound); }

    Code number() const noexcept { return code_; }
    static const char* domain() noexcept { return "Fingerprint"; }

private:
    Code code_;
};

}  // namespace sonark
