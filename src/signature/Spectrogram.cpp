#include "signature/Spectrogram.h"

#include "signature/Analysis.h"

#include <cmath>
#include <numbers>

namespace sonark {

Spectrogram::Spectrogram(SpectrumSink& sink)
    : sink_(sink), fft_(analysis::frameSize), window_(analysis::frameSize),
      power_(analysis::bins) {
    // Periodic Hann window.
    for (int i = 0; i < analysis::frameSize; ++i)
        window_[i] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / analysis::frameSize));
}

double Spectrogram::fullScalePower() {
    // A sine of amplitude 1 at a bin centre: |X| = 1/2 x sum of the window = N/4.
    const double magnitude = analysis::frameSize / 4.0;
    return magnitude * magnitude;
}

void Spectrogram::consume(std::span<const float> frame) {
    // Windowed straight into the transform's input.
    float* in = fft_.input().data();
    for (int i = 0; i < analysis::frameSize; ++i)
        in[i] = frame[i] * window_[i];
    fft_.power(std::span<float>(power_));
    sink_.consume(power_);
}

}  // namespace sonark
