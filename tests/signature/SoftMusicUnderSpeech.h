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
    return speechLike(seed, seconds, Voice::buzzy());
}

}  // namespace sonark::test
