#include "signature/Spectrogram.h"

#include "signature/Analysis.h"
#include "signature/VectorLoops.h"

#include <cmath>
#include <numbers>

namespace sonark {

namespace {

SONARK_VECTOR_LOOPS void applyWindow(const float* frame, const float* window, float* out) {
    for (int i = 0; i < analysis::frameSize; ++i)
        out[i] = frame[i] * window[i];
}

}  // namespace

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
    applyWindow(frame.data(), window_.data(), fft_.input().data());
    // Into the sink's own memory when it offers some.
    float* place = sink_.nextSpectrum();
    const std::span<float> power = place ? std::span<float>(place, analysis::bins) : std::span<float>(power_);
    fft_.power(power);
    sink_.consume(power);
}

}  // namespace sonark
