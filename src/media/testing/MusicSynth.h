#pragma once

// Music-like, speech-like and noise sound made from a seed, at the analysis
// rate: the one synthesiser of the tests, the benchmarks and the tool's demo.
// Everything is deterministic: the same seed gives the same samples on every
// run. Header-only and plain C++; it lives with the media fixtures because the
// demo, program code, uses it too.

#include "core/AnalysisRate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace sonark::test {

inline constexpr double kRate = analysisRate;

// xorshift64*: a small generator with an explicit seed.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {
        if (s_ == 0)
            s_ = 1;
    }
    std::uint64_t next() {
        s_ ^= s_ >> 12;
        s_ ^= s_ << 25;
        s_ ^= s_ >> 27;
        return s_ * 0x2545F4914F6CDD1Dull;
    }
    double uniform() { return double(next() >> 11) / double(1ull << 53); }  // [0, 1)
    int below(int n) { return int(uniform() * n); }
    double between(double a, double b) { return a + (b - a) * uniform(); }

private:
    std::uint64_t s_;
};

struct Note {
    double start = 0, length = 0;  // seconds
    double hz = 0, amp = 0;
    int partials = 1;
    double rolloff = 1.0;  // partial h has amplitude amp / h^rolloff
    double decay = 1.0;    // seconds of the exponential decay
};

struct Hit {
    double start = 0;
    double length = 0.08;
    double amp = 0.2;
    double brightness = 0.5;  // 0 dull .. 1 bright noise
    std::uint64_t seed = 0;
};

struct Score {
    std::vector<Note> notes;
    std::vector<Hit> hits;
    double seconds = 0;
};

inline double midiHz(double m) { return 440.0 * std::exp2((m - 69.0) / 12.0); }

// A song: a chord progression, a bass line, a melody that never repeats, and
// drums, at a tempo and in a key drawn from the seed.
inline Score makeSong(std::uint64_t seed, double seconds) {
    Rng rng(seed);
    Score s;
    s.seconds = seconds;
    const double bpm = rng.between(78, 150);
    const double beat = 60.0 / bpm;
    const int root = 52 + rng.below(12);
    static const int major[] = {0, 2, 4, 5, 7, 9, 11};
    static const int minor[] = {0, 2, 3, 5, 7, 8, 10};
    const int* scale = rng.below(2) ? major : minor;
    auto degree = [&](int d) {  // scale degree to semitones, any octave
        const int o = (d >= 0 ? d / 7 : (d - 6) / 7);
        return scale[d - o * 7] + 12 * o;
    };
    int progression[8];
    for (int& p : progression)
        p = rng.below(7);
    const double chordRolloff = rng.between(0.8, 1.6);
    const double melodyRolloff = rng.between(0.6, 1.4);
    const int melodyPartials = 3 + rng.below(5);
    int melody = 7 + rng.below(5);
    const double swing = rng.between(0, 0.15);
    for (int bar = 0; bar * 4 * beat < seconds; ++bar) {
        const double t0 = bar * 4 * beat;
        const int chord = progression[bar % 8];
        for (int v = 0; v < 3; ++v)
            s.notes.push_back({t0, 4 * beat, midiHz(root + degree(chord + 2 * v)), 0.05, 4, chordRolloff, 1.5});
        s.notes.push_back({t0, 2 * beat, midiHz(root - 12 + degree(chord)), 0.08, 3, 1.0, 0.6});
        s.notes.push_back({t0 + 2 * beat, 2 * beat, midiHz(root - 12 + degree(chord + (rng.below(2) ? 4 : 0))), 0.08,
                           3, 1.0, 0.6});
        for (double b = 0; b < 4;) {
            const double len = rng.below(3) == 0 ? 1.0 : 0.5;
            if (rng.below(6) != 0) {
                melody = std::clamp(melody + rng.below(5) - 2, 2, 14);
                const double start = t0 + (b + (std::fmod(b, 1.0) > 0 ? swing : 0)) * beat;
                s.notes.push_back({start, len * beat * 0.95, midiHz(root + 12 + degree(melody)),
                                   rng.between(0.07, 0.12), melodyPartials, melodyRolloff, 0.8});
            }
            b += len;
        }
        for (int b = 0; b < 8; ++b) {
            const double t = t0 + b * beat / 2;
            if (b % 4 == 2)
                s.hits.push_back({t, 0.15, 0.25, 0.5, rng.next()});  // snare
            if (rng.below(3) != 0)
                s.hits.push_back({t, 0.04, 0.08, 0.95, rng.next()});  // hi-hat
            if (b % 4 == 0)
                s.hits.push_back({t, 0.12, 0.35, 0.05, rng.next()});  // kick
        }
    }
    return s;
}

inline void addNote(std::vector<float>& out, const Note& n, double tempo, double pitch, std::int64_t origin = 0) {
    const double start = n.start / tempo, length = n.length / tempo;
    const auto first = std::int64_t(start * kRate) - origin;
    const auto count = std::int64_t((length + 0.05) * kRate);
    if (first + count <= 0 || first >= std::int64_t(out.size()))
        return;
    for (int h = 1; h <= n.partials; ++h) {
        const double hz = n.hz * h * pitch;
        if (hz > 7000)
            break;
        const double w = 2 * std::numbers::pi * hz / kRate;
        const double cw = std::cos(w), sw = std::sin(w);
        double c = 1, s = 0;  // rotating phasor
        const double amp = n.amp / std::pow(h, n.rolloff);
        const double decayPerSample = std::exp(-1.0 / (n.decay * kRate));
        double env = 1;
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t k = first + i;
            if (k < 0 || k >= std::int64_t(out.size()))
                continue;
            const double t = i / kRate;
            double a = env * amp;
            if (t < 0.01)
                a *= t / 0.01;
            if (t > length)
                a *= std::max(0.0, 1.0 - (t - length) / 0.05);
            out[k] += float(a * s);
            const double nc = c * cw - s * sw;
            s = s * cw + c * sw;
            c = nc;
            env *= decayPerSample;
        }
    }
}

inline void addHit(std::vector<float>& out, const Hit& h, double tempo, std::int64_t origin = 0) {
    Rng rng(h.seed);
    const auto first = std::int64_t(h.start / tempo * kRate) - origin;
    const auto count = std::int64_t(h.length * kRate);
    if (first + count <= 0 || first >= std::int64_t(out.size()))
        return;
    double low = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t k = first + i;
        if (k >= std::int64_t(out.size()))
            break;
        if (k < 0)
            continue;
        const double white = rng.uniform() * 2 - 1;
        low += (white - low) * (1.0 - 0.9 * (1.0 - h.brightness));
        const double v = h.brightness > 0.5 ? white - low : low;
        out[k] += float(h.amp * v * std::exp(-double(i) / (0.25 * count)));
    }
}

// The score played `tempo` times as fast (notes start and last accordingly)
// with every frequency times `pitch`.
inline std::vector<float> render(const Score& s, double tempo = 1.0, double pitch = 1.0) {
    std::vector<float> out(std::size_t(s.seconds / tempo * kRate), 0.0f);
    for (const Note& n : s.notes)
        addNote(out, n, tempo, pitch);
    for (const Hit& h : s.hits)
        addHit(out, h, tempo);
    return out;
}

// Only `seconds` of the altered score from `from` (seconds of the altered
// time line): the same samples as an excerpt of `render`, made much faster.
inline std::vector<float> renderRange(const Score& s, double tempo, double pitch, double from, double seconds) {
    const auto origin = std::int64_t(from * kRate);
    const auto end = std::min<std::int64_t>(std::int64_t((from + seconds) * kRate), std::int64_t(s.seconds / tempo * kRate));
    std::vector<float> out(std::size_t(std::max<std::int64_t>(0, end - origin)), 0.0f);
    for (const Note& n : s.notes)
        addNote(out, n, tempo, pitch, origin);
    for (const Hit& h : s.hits)
        addHit(out, h, tempo, origin);
    return out;
}

// Played `speed` times as fast with the pitch following (linear interpolation).
inline std::vector<float> varispeed(const std::vector<float>& in, double speed) {
    std::vector<float> out(std::size_t(double(in.size()) / speed));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double x = i * speed;
        const auto k = std::size_t(x);
        const double f = x - k;
        const float a = in[std::min(k, in.size() - 1)], b = in[std::min(k + 1, in.size() - 1)];
        out[i] = float(a + (b - a) * f);
    }
    return out;
}

inline std::vector<float> excerpt(const std::vector<float>& in, double from, double seconds) {
    const auto a = std::min(in.size(), std::size_t(from * kRate));
    const auto b = std::min(in.size(), a + std::size_t(seconds * kRate));
    return std::vector<float>(in.begin() + std::ptrdiff_t(a), in.begin() + std::ptrdiff_t(b));
}

inline std::vector<float> whiteNoise(std::uint64_t seed, double seconds, double amp) {
    Rng rng(seed);
    std::vector<float> out(std::size_t(seconds * kRate));
    for (float& v : out)
        v = float(amp * (rng.uniform() * 2 - 1));
    return out;
}

// How a synthetic voice talks: its pitch range, syllable lengths, how often it
// pauses or whispers, and its three formant ranges, bandwidths and weights.
struct Voice {
    double pitchLow = 95, pitchHigh = 210;      // the starting pitch is drawn in here
    double pitchMin = 80, pitchMax = 260;       // the pitch never wanders out of here
    double syllableMin = 0.08, syllableMax = 0.25;
    int pauseOneIn = 6;                          // a syllable is a pause one time in this many
    int unvoicedOneIn = 5;                       // and whispered one time in this many
    double formantLow[3] = {300, 850, 2300};
    double formantHigh[3] = {850, 2300, 3300};
    double bandwidth[3] = {80, 110, 160};
    double weight[3] = {1.0, 0.6, 0.3};
    double drift = 40;                           // Hz of pitch glide per syllable, at most

    // Continuous buzzy speech: short syllables, few pauses, bright formants.
    static Voice buzzy() {
        Voice v;
        v.pitchLow = 110, v.pitchHigh = 190, v.pitchMin = 90, v.pitchMax = 240;
        v.syllableMin = 0.06, v.syllableMax = 0.14, v.pauseOneIn = 25, v.unvoicedOneIn = 8;
        v.formantLow[0] = 300, v.formantLow[1] = 900, v.formantLow[2] = 2500;
        v.formantHigh[0] = 900, v.formantHigh[1] = 2500, v.formantHigh[2] = 3500;
        v.bandwidth[0] = 90, v.bandwidth[1] = 120, v.bandwidth[2] = 180;
        v.weight[0] = 1.0, v.weight[1] = 0.8, v.weight[2] = 0.6;
        v.drift = 60;
        return v;
    }
};

// Speech-like babble: a glottal pulse train with a wandering pitch through
// three formant resonators that change every syllable, with pauses.
inline std::vector<float> speechLike(std::uint64_t seed, double seconds, const Voice& voice = {}) {
    Rng rng(seed);
    std::vector<float> out(std::size_t(seconds * kRate), 0.0f);
    struct Resonator {
        double a1 = 0, a2 = 0, g = 0, y1 = 0, y2 = 0;
        void tune(double hz, double bw) {
            const double r = std::exp(-std::numbers::pi * bw / kRate);
            a1 = 2 * r * std::cos(2 * std::numbers::pi * hz / kRate);
            a2 = -r * r;
            g = 1 - r;
        }
        double step(double x) {
            const double y = g * x + a1 * y1 + a2 * y2;
            y2 = y1, y1 = y;
            return y;
        }
    } f[3];
    double f0 = rng.between(voice.pitchLow, voice.pitchHigh), phase = 0;
    std::size_t i = 0;
    while (i < out.size()) {
        const auto syllable = std::size_t(rng.between(voice.syllableMin, voice.syllableMax) * kRate);
        const bool pause = rng.below(voice.pauseOneIn) == 0;
        const bool voiced = rng.below(voice.unvoicedOneIn) != 0;
        for (int n = 0; n < 3; ++n)
            f[n].tune(rng.between(voice.formantLow[n], voice.formantHigh[n]), voice.bandwidth[n]);
        const double drift = rng.between(-voice.drift, voice.drift) / double(syllable);
        for (std::size_t k = 0; k < syllable && i < out.size(); ++k, ++i) {
            if (pause)
                continue;
            f0 = std::clamp(f0 + drift, voice.pitchMin, voice.pitchMax);
            phase += f0 / kRate;
            const double x = voiced ? (phase >= 1 ? 1.0 : 0.0) : (rng.uniform() * 2 - 1) * 0.3;
            if (phase >= 1)
                phase -= 1;
            const double y = f[0].step(x) * voice.weight[0] + f[1].step(x) * voice.weight[1] + f[2].step(x) * voice.weight[2];
            out[i] = float(y * 4.0);
        }
    }
    return out;
}

inline double rms(const std::vector<float>& v) {
    double s = 0;
    for (float x : v)
        s += double(x) * x;
    return v.empty() ? 0 : std::sqrt(s / double(v.size()));
}

// a + b scaled so that b sits `db` below a (0 dB: equal loudness).
inline std::vector<float> mixAt(const std::vector<float>& a, const std::vector<float>& b, double db) {
    const double gain = rms(b) > 0 ? rms(a) / rms(b) * std::pow(10.0, -db / 20.0) : 0;
    std::vector<float> out(a);
    for (std::size_t i = 0; i < out.size() && i < b.size(); ++i)
        out[i] += float(gain * b[i]);
    return out;
}

}  // namespace sonark::test
