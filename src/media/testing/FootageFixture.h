#pragma once

// The footage folder of the headless scan's tests, written the same way by
// every test that reads it:
//   a.mp4  20 s of other music, then the track T from its start;
//   b.mp4  other music only;
//   c.mp4  no audio track;
//   d.mov  random bytes.

#include "media/testing/MediaFixtures.h"
#include "media/testing/MusicSynth.h"

#include <string>
#include <vector>

namespace sonark::test {

// T's sound at the analysis rate, as a catalog track holds it.
inline std::vector<float> fixtureTrack() { return render(makeSong(4242, 45)); }

inline Sound analysisSound(std::vector<float> samples) { return Sound{std::move(samples), int(kRate), 1}; }

// Writes the four files into the existing folder `root`.
inline void writeFootageFixture(const std::string& root) {
    std::vector<float> a = render(makeSong(11, 20));
    const std::vector<float> played = fixtureTrack();
    a.insert(a.end(), played.begin(), played.end());
    MediaFixtures::writeMovie(root + "/a.mp4", 60, {analysisSound(a)});
    MediaFixtures::writeMovie(root + "/b.mp4", 40, {analysisSound(render(makeSong(23, 40)))});
    MediaFixtures::writeMovie(root + "/c.mp4", 5);
    std::string noise(4096, '\0');
    Rng rng(5);
    for (char& ch : noise) ch = char(rng.next());
    MediaFixtures::writeText(root + "/d.mov", noise);
}

}  // namespace sonark::test
