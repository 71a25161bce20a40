#pragma once

#include "signature/Stages.h"

#include <cstdint>
#include <vector>

namespace sonark {

// Cuts a stream of samples into frames of `analysis::frameSize` every
// `analysis::hop` samples, frame k starting at sample k x hop. How the stream is
// split into blocks does not change the frames.
class Framer {
public:
    explicit Framer(FrameSink& sink);
    void consume(const float* samples, std::size_t count);
    std::uint64_t samples() const { return total_; }

private:
    FrameSink& sink_;
    std::vector<float> buffer_;  // samples from the start of the next frame on
    std::uint64_t total_ = 0;
};

}  // namespace sonark
