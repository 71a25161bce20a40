#include "recognition/Musicness.h"

#include "signature/Fft.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#include <vector>

namespace sonark {

namespace {

// Frame length (the FFT size) and hop between frames: 2,048 and 512 samples,
// 128 ms and 32 ms at 16 kHz, fine enough to see onsets, long enough to
// resolve the bass band (7.8 Hz per bin).
constexpr int kFrame = 2048;
constexpr int kBins = kFrame / 2;
constexpr std::int64_t kHop = 512;
// Anything this short (about 1 s at 16 kHz) gives too few frames to judge.
constexpr std::int64_t kShortest = 16384;
// The span looked at: 90 s, what the read keeps.
constexpr double kLongestSeconds = 90;
// The bass band, in Hz.
constexpr double kBassLow = 40;
constexpr double kBassHigh = 150;
// Fewest frames for a score (about 2 s at 16 kHz): a beat of up to 1 s must
// repeat in them.
constexpr std::int64_t kFewestFrames = 65;
// A mean frame level at or below this is silence (measured in the scale of
// the packed transform below).
constexpr float kSilence = 0.004f;
// Beat periods looked at, in seconds.
constexpr double kShortestBeat = 1.0 / 3.0;
constexpr double kLongestBeat = 1.0;
// Weights of the two cues, and where each starts and reaches its full weight:
// a bass share of 6 % to 36 %, a flux autocorrelation of 0.05 to 0.5.
constexpr double kBassWeight = 0.45;
constexpr double kBeatWeight = 0.55;
constexpr double kBassFloor = 0.06;
constexpr double kBassSpan = 0.3;
constexpr double kBeatFloor = 0.05;
constexpr double kBeatSpan = 0.45;

// 0 below 0 (or not a number), at most 1.
double clamp01(double x) {
    if (!(x >= 0)) return 0;
    return std::min(x, 1.0);
}

// The full, unnormalised Hann window.
std::vector<float> hann() {
    std::vector<float> w(kFrame);
    for (int n = 0; n < kFrame; ++n)
        w[static_cast<std::size_t>(n)] =
            static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / static_cast<double>(kFrame)));
    return w;
}

// The frame's squared magnitudes in the scale and packing the score's
// thresholds were set in: a packed real transform whose values are twice the
// plain DFT's, the DC and Nyquist terms sharing bin 0. So m[k] = 4|X_k|^2 for
// k = 1...1,023 and m[0] = 4 (X_0^2 + X_1024^2).
void packedPower(const std::vector<float>& power, std::vector<float>& m) {
    m[0] = 4.0f * (power[0] + power[kBins]);
    for (int k = 1; k < kBins; ++k) m[static_cast<std::size_t>(k)] = 4.0f * power[static_cast<std::size_t>(k)];
}

double score(const float* samples, std::int64_t n, double rate) {
    const double longest = std::floor(kLongestSeconds * rate);
    if (!(longest >= 0) || longest > 9.0e15) return 0;
    const std::int64_t frames = std::min(static_cast<std::int64_t>(longest) / kHop, (n - kFrame) / kHop);
    if (frames <= 0) return 0;

    Fft fft(kFrame);
    const std::vector<float> window = hann();
    std::vector<float> x(kFrame), power(kBins + 1), m(kBins), previous(kBins, 0.0f);
    std::vector<float> flux(static_cast<std::size_t>(frames));
    const double binHz = rate / kFrame;
    const std::size_t bassLow = static_cast<std::size_t>(std::clamp(kBassLow / binHz, 0.0, double(kBins - 1)));
    const std::size_t bassHigh = static_cast<std::size_t>(std::clamp(kBassHigh / binHz, 0.0, double(kBins - 1)));

    double bassSum = 0, totalSum = 0;
    float levelSum = 0;
    for (std::int64_t j = 0; j < frames; ++j) {
        const float* frame = samples + j * kHop;
        for (int i = 0; i < kFrame; ++i) x[static_cast<std::size_t>(i)] = frame[i] * window[static_cast<std::size_t>(i)];
        fft.power(x, power);
        packedPower(power, m);

        float total = 0, bass = 0, rise = 0;
        for (std::size_t k = 0; k < static_cast<std::size_t>(kBins); ++k) total += m[k];
        for (std::size_t k = bassLow; k <= bassHigh; ++k) bass += m[k];
        for (std::size_t k = 1; k < static_cast<std::size_t>(kBins); ++k) rise += std::max(0.0f, m[k] - previous[k]);
        std::swap(previous, m);

        levelSum += std::sqrt(total / static_cast<float>(kFrame));
        flux[static_cast<std::size_t>(j)] = rise;
        bassSum += bass;
        totalSum += total;
    }

    if (frames < kFewestFrames || !(totalSum > 0)) return 0;
    if (!(levelSum / static_cast<float>(frames) > kSilence)) return 0;

    float fluxSum = 0;
    for (float f : flux) fluxSum += f;
    const float mean = fluxSum / static_cast<float>(frames);
    float e0 = 0;
    for (float& f : flux) {
        f -= mean;
        e0 += f * f;
    }
    if (!(e0 > 0)) return 0;

    const double hopSeconds = static_cast<double>(kHop) / rate;
    const std::int64_t lowLag = static_cast<std::int64_t>(kShortestBeat / hopSeconds);
    const std::int64_t highLag = std::min(static_cast<std::int64_t>(kLongestBeat / hopSeconds), frames / 2);
    float beat = 0;
    for (std::int64_t lag = std::max<std::int64_t>(lowLag, 1); lag <= highLag; ++lag) {
        float r = 0;
        for (std::int64_t i = 0; i + lag < frames; ++i)
            r += flux[static_cast<std::size_t>(i)] * flux[static_cast<std::size_t>(i + lag)];
        beat = std::max(beat, r / e0);
    }

    const double bassShare = bassSum / totalSum;
    return std::min(1.0, kBassWeight * clamp01((bassShare - kBassFloor) / kBassSpan) +
                             kBeatWeight * clamp01((static_cast<double>(beat) - kBeatFloor) / kBeatSpan));
}

}  // namespace

double musicnessScore(const float* samples, std::int64_t count, double sampleRate) {
    if (!samples || count <= kShortest) return 0;
    // A rate that makes no sense gives no frames rather than a wrong band.
    if (!std::isfinite(sampleRate) || sampleRate <= 0) return 0;
    try {
        return score(samples, count, sampleRate);
    } catch (const std::exception&) {
        return 0;  // the FFT could not be set up
    }
}

}  // namespace sonark
