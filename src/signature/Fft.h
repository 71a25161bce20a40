#pragma once

#include <memory>
#include <span>

namespace sonark {

// The one FFT of the engine: a real forward transform of fixed size that hands
// back the power of each bin. FFTW single precision behind it, planned with
// FFTW_ESTIMATE so the same build gives the same bits on every run and thread.
// The powers are bit for bit those of FFTW's real transform, the bits every
// stored signature was made with: its half-size complex transform is run and
// split into the real frame's spectrum here, on vectors, with FFTW's own
// products and sums (its split took two thirds of the transform's time). Where
// the split would give other bits (checked once per size), the real transform
// is run whole. One object per thread; planning is serialised inside.
class Fft {
public:
    explicit Fft(int size);
    ~Fft();
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;

    int size() const { return size_; }
    // input: `size` samples; power: size/2 + 1 values of |X[k]|^2 (unnormalised).
    void power(std::span<const float> input, std::span<float> power);
    // The same in two steps, without copying the samples: write them into
    // `input()`, then take the power of what it holds.
    std::span<float> input();
    void power(std::span<float> power);

private:
    struct Impl;
    int size_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sonark
