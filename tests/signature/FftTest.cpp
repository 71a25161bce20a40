/*
 * Checks both ways of asking `Fft` for a power spectrum against a reference computed directly with
 * FFTW. A table of generators supplies the frames, from noise to silence, and one test runs each
 * through the reference, the copying call and the in-place call, then compares the results bin by
 * bin. Random frames come from a fixed seed, so a failure repeats from run to run.
 */
#include "signature/Fft.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace sonark {
namespace {

// The power spectrum straight from FFTW's real transform, as every stored
// signature was made: the bits `Fft` must hand back.
std::vector<float> realTransformPower(const std::vector<float>& frame) {
    const int n = int(frame.size());
    float* in = static_cast<float*>(fftwf_malloc(sizeof(float) * frame.size()));
    // Real input has a mirrored spectrum, so FFTW writes only n / 2 + 1 bins: 1,025 for 2,048
    // points.
    auto* out = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * std::size_t(n / 2 + 1)));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    // Filled after planning because FFTW's measuring planner modes overwrite the arrays; in this
    // order the flag can change without spoiling the input.
    std::memcpy(in, frame.data(), sizeof(float) * frame.size());
    fftwf_execute(plan);
    std::vector<float> power(std::size_t(n / 2 + 1));
    // The powers are not scaled by n: the constant 0.25 over 1,024 points sums to 256 in bin 0, a
    // power of 65,536.
    for (std::size_t k = 0; k < power.size(); ++k)
        power[k] = out[k][0] * out[k][0] + out[k][1] * out[k][1];
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
    return power;
}

struct Signal {
    std::string name;
    std::function<float(int i, int n, std::mt19937& rng)> sample;
};

const std::vector<Signal>& signals() {
    // The sines depend on n: 37 whole cycles a frame fall on bin 37, while 200.4 cycles spread
    // over the bins around 200.
    static const std::vector<Signal> all = {
        {"noise", [](int, int, std::mt19937& r) { return std::uniform_real_distribution<float>(-1, 1)(r); }},
        {"quiet noise", [](int, int, std::mt19937& r) { return std::uniform_real_distribution<float>(-1e-6f, 1e-6f)(r); }},
        {"16-bit steps", [](int, int, std::mt19937& r) { return float(std::int16_t(r())) / 32768.0f; }},
        {"sine on a bin", [](int i, int n, std::mt19937&) { return float(std::sin(2 * std::numbers::pi * 37 * i / n)); }},
        {"sine between bins", [](int i, int n, std::mt19937&) { return float(0.3 * std::sin(2 * std::numbers::pi * 200.4 * i / n)); }},
        {"impulse", [](int i, int, std::mt19937&) { return i == 5 ? 1.0f : 0.0f; }},
        {"constant", [](int, int, std::mt19937&) { return 0.25f; }},
        {"alternating", [](int i, int, std::mt19937&) { return i % 2 ? -1.0f : 1.0f; }},
        {"silence", [](int, int, std::mt19937&) { return 0.0f; }},
    };
    return all;
}

// Signatures stored by earlier builds keep matching new ones bit for bit only
// if the powers are FFTW's real transform's exactly, whatever the frame.
// 2,048 points are the engine's frames and the music detector's; 1,024 were
// the engine's before.
TEST(Fft, PowerIsBitForBitThatOfTheRealTransform) {
    for (const int size : {1024, 2048}) {
        // One object serves all signals of a size, so anything left over from an earlier frame
        // would show as a mismatch.
        Fft fft(size);
        std::vector<float> power(std::size_t(size / 2 + 1)), copied(power.size());
        for (const Signal& signal : signals()) {
            // Seeded anew for each signal, so adding or reordering table entries leaves the other
            // frames unchanged; the three rounds draw on, giving the noise signals new samples.
            std::mt19937 rng(7);
            for (int round = 0; round < 3; ++round) {
                std::vector<float> frame(static_cast<std::size_t>(size));
                for (int i = 0; i < size; ++i)
                    frame[std::size_t(i)] = signal.sample(i, size, rng);
                const std::vector<float> expected = realTransformPower(frame);
                fft.power(frame, copied);
                // The in-place route: the caller writes the samples into `input()` before asking
                // for the power.
                std::copy(frame.begin(), frame.end(), fft.input().begin());
                fft.power(power);
                for (std::size_t k = 0; k < power.size(); ++k) {
                    // Comparing bytes also tells 0.0 from -0.0, which == would not.
                    ASSERT_EQ(std::memcmp(&power[k], &expected[k], sizeof(float)), 0)
                        << size << " " << signal.name << " bin " << k << ": " << power[k] << " != " << expected[k];
                    ASSERT_EQ(std::memcmp(&copied[k], &expected[k], sizeof(float)), 0)
                        << size << " " << signal.name << " bin " << k;
                }
            }
        }
    }
}

}  // namespace
}  // namespace sonark
