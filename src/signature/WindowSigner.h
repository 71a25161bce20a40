#pragma once

#include "signature/Signature.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace sonark {

// A stretch of a sound to sign on its own.
struct SoundWindow {
    std::uint64_t start = 0;    // first sample; a multiple of `analysis::hop`
    std::uint32_t samples = 0;  // length
};

// Signs many windows of one sound in one pass. Windows cut every 6 s for 12 s
// overlap, so signing each alone analyses every moment twice. Here every
// analysis frame is transformed and judged once for all the windows that hold
// it; only the few frames whose neighbourhood a window's edge cuts are judged
// again as that window alone sees them. The windows are queries: each
// signature is exactly the one `SignatureGenerator::signQuery` makes of that
// window alone.
class WindowSigner {
public:
    // The signatures of `windows` (in any order, overlapping or not), in the
    // same order. Throws SignatureFailure when a window does not start on the
    // analysis grid, reaches past the sound or is longer than
    // `Signature::maxSamples`, or when the sound it covers holds a sample that
    // is not a number.
    static std::vector<Signature> sign(std::span<const float> sound, std::span<const SoundWindow> windows);
};

// Signs the windows of a sound that arrives in blocks, cut on a fixed grid:
// `length` samples every `step`, and at the end of the sound the windows cut
// short by it while at least `least` samples remain. Every frame is analysed
// once, as in `WindowSigner::sign`, and each window's signature comes out as
// soon as its sound and the next 50 ms (its edge's neighbourhood) are in, the
// same signature `SignatureGenerator::signQuery` makes of that window alone. Only a
// few frames are held, however long the sound. One stream per sound; not
// shared between threads.
class WindowStreamSigner {
public:
    struct Grid {
        std::uint32_t length = 0;
        std::uint32_t step = 0;   // a multiple of `analysis::hop`
        std::uint32_t least = 0;  // at least one frame, at most `length`
    };
    struct Signed {
        std::uint64_t start = 0;
        std::uint32_t samples = 0;
        // None when the window holds a sample that is not a number: signing it
        // alone is refused. The sound's other windows are signed as usual.
        std::optional<Signature> signature;
    };

    // Throws std::invalid_argument for a grid that breaks the rules above or
    // whose windows are longer than `Signature::maxSamples`.
    explicit WindowStreamSigner(Grid grid);
    ~WindowStreamSigner();
    WindowStreamSigner(const WindowStreamSigner&) = delete;
    WindowStreamSigner& operator=(const WindowStreamSigner&) = delete;

    // Takes the next samples of the sound; answers the windows they completed,
    // in order of start.
    std::vector<Signed> consume(std::span<const float> samples);
    // Ends the sound; answers the windows left, the short ones at its end
    // included. Nothing may be given after it.
    std::vector<Signed> finish();
    std::uint64_t samples() const;

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
};

}  // namespace sonark
