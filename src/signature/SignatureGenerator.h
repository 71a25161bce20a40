#pragma once

#include "signature/BassBand.h"
#include "signature/Framer.h"
#include "signature/Landmarks.h"
#include "signature/PeakPicker.h"
#include "signature/Signature.h"
#include "signature/Spectrogram.h"

#include <optional>

namespace sonark {

// Turns 16 kHz mono float sound into a signature. Give it the sound with
// `append` (one buffer, or the same sound in blocks of any size: the result is
// the same), then take `signature`. One generator per sound; not shared
// between threads.
class SignatureGenerator {
public:
    // What the signature is for: a reference (a track, its copies, its probes)
    // or a query (a window of a video), which keeps more peaks a second
    // (`PeakThinner::queryPerSecond`). The same sides the landmarks are made for.
    using Side = landmarks::Side;

    explicit SignatureGenerator(Side side = Side::reference);
    SignatureGenerator(const SignatureGenerator&) = delete;
    SignatureGenerator& operator=(const SignatureGenerator&) = delete;

    // Throws SignatureFailure, taking nothing of the block, when a sample is not
    // a finite number, when the sound would pass two hours, or after `signature`.
    void append(const float* samples, std::size_t count);
    void append(std::span<const float> samples) { append(samples.data(), samples.size()); }

    // Ends the sound and returns its signature (the same one on every call).
    Signature signature();

    // Convenience: the signature of one buffer.
    static Signature sign(std::span<const float> samples, Side side = Side::reference);
    static Signature signQuery(std::span<const float> samples) { return sign(samples, Side::query); }

private:
    Side side_;
    PeakThinner thinner_;
    PeakPicker picker_;
    Spectrogram spectrogram_;
    Framer framer_;
    bassband::Analyzer bass_;
    std::optional<Signature> done_;
};

}  // namespace sonark
