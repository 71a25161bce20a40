#pragma once

#include "signature/Fft.h"
#include "signature/Stages.h"

#include <vector>

namespace sonark {

// Frame -> Hann window -> FFT -> power spectrum.
class Spectrogram : public FrameSink {
public:
    explicit Spectrogram(SpectrumSink& sink);
    void consume(std::span<const float> frame) override;

    // Power of a full-scale sine at a bin centre, the reference of every level.
    static double fullScalePower();

private:
    SpectrumSink& sink_;
    Fft fft_;
    std::vector<float> window_;
    std::vector<float> power_;
};

}  // namespace sonark
