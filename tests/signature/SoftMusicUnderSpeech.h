#pragma once

// Sound that is harder for a fingerprint than the songs of MusicSynth.h, as
// real recordings under a talking voice are: soft, dense held chords and a
// slow melody with no drums, under buzzy speech that hardly pauses (pulses
// rich in harmonics, a gliding pitch, syllables of 60-140 ms). Made from a
// seed, the same on every run.

#include "media/testing/MusicSynth.h"

namespace sonark::test {

// Held chords of four notes with many soft partials, changing every 2-3 s,
// and a legato melody of long notes above them.
inline std::vector<float> softMusic(std::uint64_t seed, double seconds) {
    Rng rng(seed);
    Score s;
    s.seconds = seconds;
    const int root = 50 + rng.below(12);
    static const int minor[] = {0, 2, 3, 5, 7, 8, 10};
    auto degree = [&](int d) {
        const int o = (d >= 0 ? d / 7 : (d - 6) / 7);
        return minor[d - o * 7] + 12 * o;
    };
    int melody = 9;
    for (double t = 0; t < seconds;) {
        const double length = rng.between(2.0, 3.2);
        const int chord = rng.below(7);
        for (int v = 0; v < 4; ++v)
            s.notes.push_back({t, length, midiHz(root + degree(chord + 2 * v)), 0.03, 8, 1.3, 4.0});
        for (double m = t; m < t + length - 0.3;) {
            const double note = rng.between(0.4, 1.2);
            melody = std::clamp(melody + rng.below(5) - 2, 4, 16);
            s.notes.push_back({m, note, midiHz(root + 12 + degree(melody)), 0.04, 5, 1.0, 2.0});
            m += note;
        }
        t += length;
    }
    return render(s);
}

// Continuous buzzy speech: a glottal pulse train through three formants that
// move every syllable, with few pauses.
inline std::vector<float> buzzySpeech(std::uint64_t seed, double seconds) {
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
    double f0 = rng.between(110, 190), phase = 0;
    std::size_t i = 0;
    while (i < out.size()) {
        const auto syllable = std::size_t(rng.between(0.06, 0.14) * kRate);
        const bool pause = rng.below(25) == 0;
        const bool voiced = rng.below(8) != 0;
        f[0].tune(rng.between(300, 900), 90);
        f[1].tune(rng.between(900, 2500), 120);
        f[2].tune(rng.between(2500, 3500), 180);
        const double drift = rng.between(-60, 60) / double(syllable);
        for (std::size_t k = 0; k < syllable && i < out.size(); ++k, ++i) {
            if (pause)
                continue;
            f0 = std::clamp(f0 + drift, 90.0, 240.0);
            phase += f0 / kRate;
            const double x = voiced ? (phase >= 1 ? 1.0 : 0.0) : (rng.uniform() * 2 - 1) * 0.3;
            if (phase >= 1)
                phase -= 1;
            out[i] = float((f[0].step(x) + f[1].step(x) * 0.8 + f[2].step(x) * 0.6) * 4.0);
        }
    }
    return out;
}

}  // namespace sonark::test
