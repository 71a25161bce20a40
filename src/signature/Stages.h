#pragma once

#include "signature/Peak.h"

#include <span>

// The generator is a chain of small stages, each consuming what the one before
// it produces: samples -> frames -> power spectra -> candidate peaks -> kept peaks.
// Each stage can be tested alone with a recording sink.
namespace sonark {

// Receives analysis frames of `analysis::frameSize` samples, one per hop, in order.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void consume(std::span<const float> frame) = 0;
};

// Receives the power spectrum (|X|^2 of bins 0 .. frameSize/2) of each frame, in order.
class SpectrumSink {
public:
    virtual ~SpectrumSink() = default;
    virtual void consume(std::span<const float> power) = 0;
    // Where the next spectrum may be written (`analysis::bins` floats), so a
    // sink that keeps its spectra receives one without copying it; null when
    // any place will do.
    virtual float* nextSpectrum() { return nullptr; }
};

// Receives peaks; `rank` orders peaks for thinning (larger is more salient).
class PeakSink {
public:
    virtual ~PeakSink() = default;
    virtual void consume(const Peak& peak, float rank) = 0;
};

}  // namespace sonark
