#include "signature/BassBand.h"

#include "signature/Fft.h"
#include "signature/VectorLoops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace sonark::bassband {

namespace {

// Bins kept of each frame: the band and the reach of a peak on either side.
constexpr int firstKept = lowBin - reachBins;
constexpr int keptBins = highBin + reachBins - firstKept + 1;

// A windowed-sinc low-pass cut at 500 Hz (Hamming, 127 taps and a zero to
// make 128): flat to some 290 Hz and, by 710 Hz, far enough down that nothing
// folds into the band from above the new rate's 500 Hz.
constexpr int taps = 128;
constexpr int half = 63;
const std::array<float, taps>& lowPass() {
    static const std::array<float, taps> h = [] {
        std::array<double, taps> d{};
        const double fc = 500.0 / 16000.0;
        double sum = 0;
        for (int n = 0; n < 2 * half + 1; ++n) {
            const double x = n - half;
            const double sinc = x == 0 ? 2 * fc : std::sin(2 * std::numbers::pi * fc * x) / (std::numbers::pi * x);
            d[std::size_t(n)] = sinc * (0.54 - 0.46 * std::cos(2 * std::numbers::pi * n / (2 * half)));
            sum += d[std::size_t(n)];
        }
        std::array<float, taps> out{};
        for (int n = 0; n < taps; ++n)
            out[std::size_t(n)] = float(d[std::size_t(n)] / sum);
        return out;
    }();
    return h;
}

// `n` filtered samples, the k-th from the `taps` samples at `x + k *
// decimation`: each is eight sums side by side, one per vector lane, added
// in a fixed order. Four are worked on together, so that their sums do not
// wait on one another: one sample's sixteen additions in a row took most of
// the analysis. Each sample's products and sums are the same whether worked
// on alone or with others, so the bits are too.
using Lanes = float __attribute__((vector_size(32)));

SONARK_VECTOR_LOOPS void filtered(const float* x, std::size_t n, float* out) {
    const float* h = lowPass().data();
    Lanes s[4], c, v;
    const auto add = [&](std::size_t o, const float* at) {
        std::memcpy(&v, at, sizeof v);
        s[o] += c * v;
    };
    const auto total = [&](std::size_t o) {
        return ((s[o][0] + s[o][1]) + (s[o][2] + s[o][3])) + ((s[o][4] + s[o][5]) + (s[o][6] + s[o][7]));
    };
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const float* a = x + k * decimation;
        s[0] = s[1] = s[2] = s[3] = Lanes{};
        for (int j = 0; j < taps; j += 8) {
            std::memcpy(&c, h + j, sizeof c);
            for (std::size_t o = 0; o < 4; ++o)
                add(o, a + o * decimation + std::size_t(j));
        }
        for (std::size_t o = 0; o < 4; ++o)
            out[k + o] = total(o);
    }
    for (; k < n; ++k) {
        const float* a = x + k * decimation;
        s[0] = Lanes{};
        for (int j = 0; j < taps; j += 8) {
            std::memcpy(&c, h + j, sizeof c);
            add(0, a + j);
        }
        out[k] = total(0);
    }
}

const std::array<float, frameSize>& hann() {
    static const std::array<float, frameSize> w = [] {
        std::array<float, frameSize> out{};
        for (int n = 0; n < frameSize; ++n)
            out[std::size_t(n)] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / (frameSize - 1)));
        return out;
    }();
    return w;
}

}  // namespace

std::uint32_t framesIn(std::uint64_t samples) {
    const std::uint64_t low = (samples + decimation - 1) / decimation;
    return low < std::uint64_t(frameSize) ? 0 : std::uint32_t((low - frameSize) / hop + 1);
}

// Raw samples wait until the filter's reach past them has arrived; the
// filtered ones until a frame is whole. The sound is taken as silent before
// its start and after its end. The frames' levels in the band (dB) are kept
// to pick the peaks at the end: some 450 bytes a frame, 4 MB for the longest
// reference.
struct Analyzer::State {
    Fft fft{frameSize};
    // Samples from `rawBase` on (the silence before the sound first).
    std::vector<float> raw = std::vector<float>(half, 0.0f);
    std::int64_t rawBase = -half;
    std::uint64_t received = 0;
    std::uint64_t nextOut = 0;  // the next filtered sample
    std::vector<float> low;     // filtered samples not yet in a whole frame
    std::vector<float> levels;  // keptBins a frame
    std::vector<float> power = std::vector<float>(frameSize / 2 + 1);

    // The raw sample the next filtered one reaches back to.
    std::int64_t nextReach() const { return std::int64_t(nextOut) * decimation - half; }
    // The filtered samples whose reach ends before raw sample `end`, read
    // from `x`, which holds the raw samples from `xBase` on.
    void filterFrom(const float* x, std::int64_t xBase, std::int64_t end) {
        const std::int64_t first = nextReach();
        if (first + taps > end)
            return;
        const auto n = std::size_t((end - taps - first) / decimation + 1);
        const std::size_t had = low.size();
        low.resize(had + n);
        filtered(x + (first - xBase), n, low.data() + had);
        nextOut += n;
    }
    // The same from the samples held, which are then let go of as far as no
    // later output reaches them.
    void filterUpTo(std::int64_t end) {
        filterFrom(raw.data(), rawBase, end);
        const std::int64_t keepFrom = nextReach();
        if (keepFrom > rawBase) {
            const auto drop = std::size_t(std::min<std::int64_t>(std::int64_t(raw.size()), keepFrom - rawBase));
            raw.erase(raw.begin(), raw.begin() + std::ptrdiff_t(drop));
            rawBase += std::int64_t(drop);
        }
        frames();
    }
    void frames() {
        const auto& w = hann();
        std::size_t at = 0;
        while (low.size() - at >= std::size_t(frameSize)) {
            std::span<float> in = fft.input();
            for (int n = 0; n < frameSize; ++n)
                in[std::size_t(n)] = low[at + std::size_t(n)] * w[std::size_t(n)];
            fft.power(power);
            for (int k = 0; k < keptBins; ++k)
                levels.push_back(10.0f * std::log10(power[std::size_t(firstKept + k)] + 1e-12f));
            at += hop;
        }
        low.erase(low.begin(), low.begin() + std::ptrdiff_t(at));
    }
};

Analyzer::Analyzer() : state_(std::make_unique<State>()) {}
Analyzer::~Analyzer() = default;

void Analyzer::append(std::span<const float> samples) {
    State& s = *state_;
    // The outputs that reach back into what is held, through the first
    // `taps` new samples.
    const auto start = std::int64_t(s.received);
    const std::size_t head = std::min(samples.size(), std::size_t(taps));
    s.raw.insert(s.raw.end(), samples.begin(), samples.begin() + std::ptrdiff_t(head));
    s.received += head;
    s.filterUpTo(std::int64_t(s.received));
    if (head == samples.size())
        return;
    // Every later output reaches only new samples: read where they lie, not
    // copied (a window's sound comes in blocks of many thousands). Then what
    // the next outputs reach is held.
    const auto end = start + std::int64_t(samples.size());
    s.filterFrom(samples.data(), start, end);
    const std::int64_t keepFrom = s.nextReach();
    s.raw.assign(samples.begin() + std::ptrdiff_t(keepFrom - start), samples.end());
    s.rawBase = keepFrom;
    s.received = std::uint64_t(end);
    s.frames();
}

std::vector<BassPeak> Analyzer::finish() {
    State& s = *state_;
    // Every filtered sample of the sound, up to its last: silence after it.
    const std::uint64_t outputs = (s.received + decimation - 1) / decimation;
    const std::int64_t end = std::int64_t(outputs) * decimation - decimation - half + taps;
    s.raw.resize(std::size_t(std::max<std::int64_t>(std::int64_t(s.raw.size()), end - s.rawBase)), 0.0f);
    s.filterUpTo(end);
    const std::size_t count = s.levels.size() / keptBins;
    std::vector<BassPeak> out;
    std::vector<float> band(std::size_t(highBin - lowBin + 1));
    struct Candidate {
        float level;
        int bin;
    };
    std::vector<Candidate> found;
    const auto at = [&](std::size_t t, int bin) { return s.levels[t * keptBins + std::size_t(bin - firstKept)]; };
    for (std::size_t t = 0; t < count; ++t) {
        for (int b = lowBin; b <= highBin; ++b)
            band[std::size_t(b - lowBin)] = at(t, b);
        const std::size_t mid = band.size() / 2;
        std::nth_element(band.begin(), band.begin() + std::ptrdiff_t(mid), band.end());
        const float upper = band[mid];
        const float lower = *std::max_element(band.begin(), band.begin() + std::ptrdiff_t(mid));
        const float median = band.size() % 2 ? upper : 0.5f * (upper + lower);
        found.clear();
        const std::size_t t0 = t >= std::size_t(reachFrames) ? t - reachFrames : 0;
        const std::size_t t1 = std::min(count - 1, t + reachFrames);
        for (int b = lowBin; b <= highBin; ++b) {
            const float v = at(t, b);
            if (v < median + overMedianDb)
                continue;
            bool top = true;
            for (int d = -reachBins; d <= reachBins && top; ++d)
                top = at(t, b + d) <= v;
            for (std::size_t u = t0; u <= t1 && top; ++u)
                top = at(u, b) <= v;
            if (top)
                found.push_back({v, b});
        }
        std::stable_sort(found.begin(), found.end(),
                         [](const Candidate& a, const Candidate& b) { return a.level > b.level; });
        if (found.size() > std::size_t(perFrame))
            found.resize(perFrame);
        std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.bin < b.bin; });
        for (const Candidate& c : found)
            out.push_back({std::uint32_t(t), std::uint8_t(c.bin),
                           std::uint8_t(std::clamp(std::lround(c.level - median), 0L, 255L))});
    }
    return out;
}

std::vector<BassPeak> peaksOf(std::span<const float> samples) {
    Analyzer a;
    a.append(samples);
    return a.finish();
}

std::vector<BassPeak> moved(const std::vector<BassPeak>& peaks, double rate) {
    std::vector<BassPeak> out;
    out.reserve(peaks.size());
    for (const BassPeak& p : peaks) {
        const long bin = std::lround(p.bin * rate);
        if (bin < lowBin || bin > highBin)
            continue;
        out.push_back({std::uint32_t(std::lround(p.frame / rate)), std::uint8_t(bin), p.strength});
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<Triplet> triplets(const std::vector<BassPeak>& peaks, int targets) {
    std::vector<Triplet> out;
    std::vector<std::size_t> found;
    const std::size_t n = peaks.size();
    for (std::size_t i = 0; i < n; ++i) {
        const BassPeak& a = peaks[i];
        found.clear();
        for (std::size_t j = i + 1; j < n && peaks[j].frame - a.frame <= std::uint32_t(reachTargets) &&
                                    found.size() < std::size_t(targets);
             ++j)
            if (peaks[j].frame > a.frame && std::abs(int(peaks[j].bin) - int(a.bin)) <= reachTargetBins)
                found.push_back(j);
        // Bins apart halved towards minus infinity, as a line read either way
        // keeps one cell.
        const auto halfApart = [&](const BassPeak& p) {
            const int d = int(p.bin) - int(a.bin);
            return std::uint32_t((d >= 0 ? d / 2 : -((-d + 1) / 2)) + reachTargetBins / 2);
        };
        for (std::size_t x = 0; x < found.size(); ++x)
            for (std::size_t y = x + 1; y < found.size(); ++y) {
                const BassPeak& p = peaks[found[x]];
                const BassPeak& q = peaks[found[y]];
                constexpr std::uint32_t cells = reachTargetBins + 1, steps = reachTargets + 1;
                const std::uint32_t key =
                    (((std::uint32_t(a.bin / 2) * cells + halfApart(p)) * cells + halfApart(q)) * steps +
                     (p.frame - a.frame)) * steps + (q.frame - a.frame);
                out.push_back({key, a.frame});
            }
    }
    return out;
}

}  // namespace sonark::bassband
