#pragma once

#include "core/Failure.h"

namespace sonark {

// A failure of rendering one speed, stretch or pitch copy that is not the
// renderer's own: "Variants" code 1, the output buffer could not be made;
// code 2, the copy came out with 1 s of sound or less. The renderer's
// MediaError passes through unchanged.
class VariantsError : public Failure {
public:
    enum class Code : int { noOutputBuffer = 1, cameOutEmpty = 2 };

    explicit VariantsError(Code code);

    Code number() const noexcept { return code_; }
    static const char* domain() noexcept { return "Variants"; }

private:
    Code code_;
};

}  // namespace sonark
