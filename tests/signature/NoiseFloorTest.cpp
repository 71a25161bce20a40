#include "signature/Analysis.h"
#include "signature/PeakPicker.h"
#include "signature/SignatureGenerator.h"
#include "media/testing/MusicSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace sonark {
namespace {

double rms(const std::vector<float>& s) {
    double sum = 0;
    for (float x : s)
        sum += double(x) * x;
    return std::sqrt(sum / double(s.size()));
}

// Pink noise (power falling 3 dB an octave over the searched band): white
// noise through three one-pole filters, at a root-mean-square of `level`.
std::vector<float> pink(std::size_t n, double level, std::uint64_t seed) {
    test::Rng rng(seed);
    std::vector<float> out(n);
    double b0 = 0, b1 = 0, b2 = 0;
    for (float& x : out) {
        const double white = rng.between(-1, 1);
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        x = float(b0 + b1 + b2 + white * 0.1848);
    }
    const double scale = level / rms(out);
    for (float& x : out)
        x = float(x * scale);
    return out;
}

std::vector<float> mixed(std::vector<float> a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return a;
}

// Within the matcher's reach of a peak: two frames, 2 % in frequency.
bool meets(const Peak& a, const Peak& b) {
    return std::abs(int(a.frame) - int(b.frame)) <= 2 && std::abs(a.hz() - b.hz()) <= 0.02 * a.hz();
}

// The share of `reference`'s peaks that some peak of `query` meets.
double shareMet(const std::vector<Peak>& reference, const std::vector<Peak>& query) {
    int met = 0;
    for (const Peak& r : reference)
        for (const Peak& q : query)
            if (meets(r, q)) {
                ++met;
                break;
            }
    return reference.empty() ? 0 : double(met) / double(reference.size());
}

// Music whose loud partials crowd the low and middle bands and whose faint
// high partials stand alone in a quiet upper band, as recordings have them:
// chords of three notes of eight partials falling 6 dB an octave, and a shimmer of single
// partials 30 dB under them between 3 and 4.5 kHz.
std::vector<float> musicWithAFaintTop(double seconds, std::uint64_t seed) {
    test::Rng rng(seed);
    test::Score score;
    score.seconds = seconds;
    for (double t = 0; t < seconds; t += 0.25) {
        for (int n = 0; n < 3; ++n)
            score.notes.push_back({t, 0.5, test::midiHz(50 + rng.below(24)), 0.1, 8, 1.0, 0.4});
        for (int n = 0; n < 2; ++n)
            score.notes.push_back({t + 0.12 * n, 0.3, rng.between(3000, 4500), 0.1 * std::pow(10, -30 / 20.0), 1, 1.0, 0.2});
    }
    return test::render(score);
}

// A broadband floor under music must not take the peaks a catalog indexes:
// the peaks of the clean music that rank among the indexed ones are those
// that stand clear of the floor, so the same music under the floor meets
// most of them, and the peaks it keeps follow the music, not the floor.
TEST(NoiseFloor, IndexedPeaksOfMusicOutlastAPinkFloor) {
    struct Case {
        std::string name;
        double floorDb;     // the floor's level under the music
        double leastMet;      // of the clean music's indexed peaks, met under the floor
        double leastOnMusic;  // of the indexed peaks under the floor, on the music's
    };
    // Ranked by contrast alone, the faint top takes a share of the indexed
    // peaks and the floor buries it: 0.52 and 0.45 at 5 dB, 0.70 and 0.54 at 10.
    const std::vector<Case> cases = {
        {"a floor 5 dB under the music", 5, 0.58, 0.5},
        {"a floor 10 dB under the music", 10, 0.74, 0.62},
        {"a floor 20 dB under the music", 20, 0.9, 0.85},
    };
    const auto music = musicWithAFaintTop(12, 7);
    const auto clean = SignatureGenerator::sign(music);
    const auto indexed = PeakThinner::thin(clean.peaks(), PeakThinner::indexedPerSecond);
    ASSERT_GT(indexed.size(), 12u * 10u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto floor = pink(music.size(), rms(music) * std::pow(10, -c.floorDb / 20), 3);
        const auto noisy = SignatureGenerator::sign(mixed(music, floor));
        EXPECT_GE(shareMet(indexed, noisy.peaks()), c.leastMet);
        EXPECT_GE(shareMet(PeakThinner::thin(noisy.peaks(), PeakThinner::indexedPerSecond), clean.peaks()), c.leastOnMusic);
    }
}

// Under a noise floor the floor's maxima crowd a query's strongest peaks, and
// the music's partials it still holds rank just below them. A query keeps more
// peaks a second than a reference, so those partials are still there to meet
// what the catalog indexed of the clean music; and nothing that signing the
// same sound as a reference keeps is dropped.
TEST(NoiseFloor, AQueryKeepsThePartialsTheFloorCrowdsOut) {
    struct Case {
        std::string name;
        std::vector<float> music;
        double floorDb;    // the floor's level under the music
        double leastGain;  // of the clean music's indexed peaks, met more often by the query
        double leastTimesChance;  // how much more often the peaks it adds lie on the music's
    };
    // Measured: the query meets 0.027 to 0.047 more of the song's indexed
    // peaks and 0.034 to 0.062 more of the chords'; of the peaks it adds, 0.15
    // to 0.22 (song) and 0.41 to 0.43 (chords) lie on a peak of the clean
    // music, where the floor's own peaks do so 0.028 and 0.037 of the time.
    const auto song = test::excerpt(test::render(test::makeSong(23, 20)), 4, 12);
    const auto faintTop = musicWithAFaintTop(12, 7);
    const std::vector<Case> cases = {
        {"a song, a floor 10 dB under it", song, 10, 0.02, 3},
        {"a song, a floor 5 dB under it", song, 5, 0.02, 3},
        {"a song, a floor at its level", song, 0, 0.015, 3},
        {"chords with a faint top, a floor 10 dB under them", faintTop, 10, 0.02, 6},
        {"chords with a faint top, a floor 5 dB under them", faintTop, 5, 0.03, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clean = SignatureGenerator::sign(c.music);
        const auto indexed = PeakThinner::thin(clean.peaks(), PeakThinner::indexedPerSecond);
        const auto noisy = mixed(c.music, pink(c.music.size(), rms(c.music) * std::pow(10, -c.floorDb / 20), 5));
        const auto asReference = SignatureGenerator::sign(noisy).peaks();
        const auto asQuery = SignatureGenerator::signQuery(noisy).peaks();
        EXPECT_TRUE(std::includes(asQuery.begin(), asQuery.end(), asReference.begin(), asReference.end()));
        EXPECT_GE(shareMet(indexed, asQuery) - shareMet(indexed, asReference), c.leastGain);
        std::vector<Peak> added;
        std::set_difference(asQuery.begin(), asQuery.end(), asReference.begin(), asReference.end(),
                            std::back_inserter(added));
        // The added peaks lie on the clean music's far more often than the
        // floor's own peaks do by chance.
        const auto music = SignatureGenerator::signQuery(c.music).peaks();
        const double chance = shareMet(SignatureGenerator::signQuery(pink(c.music.size(), rms(c.music), 9)).peaks(), music);
        EXPECT_GE(shareMet(added, music), c.leastTimesChance * chance);
    }
}

}  // namespace
}  // namespace sonark
