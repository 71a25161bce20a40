#include "signature/CustomCatalog.h"
#include "signature/Session.h"
#include "signature/SignatureGenerator.h"
#include "signature/SoftMusicUnderSpeech.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace sonark {
namespace {

// Soft held chords under a buzzy voice at equal loudness. Peaks picked over
// +-100 ms lost these windows: the voice's harmonics, loud for a syllable,
// hid every partial within 100 ms of them. Over +-50 ms the chords keep
// enough peaks, and references that index more of their peaks share enough
// landmarks with the window. (Of 100 such windows, 5 voices at 5 places in 4
// songs, the engine found 36 before and 68 after, none wrongly.)
TEST(SpeechOverSoftMusic, WindowsUnderSpeechAtEqualLoudnessMatch) {
    struct Case {
        std::uint64_t song;
        double from;
        std::uint64_t voice;
    };
    const Case cases[] = {{514, 2.0, 912}, {514, 26.0, 931}, {527, 26.0, 936}, {533, 14.0, 931}};
    CustomCatalog catalog;
    std::vector<std::pair<std::uint64_t, std::vector<float>>> songs;
    for (std::uint64_t seed : {514, 527, 533}) {
        songs.emplace_back(seed, test::softMusic(seed, 40));
        MediaItem item;
        item.set("song", std::to_string(seed));
        catalog.addReference(SignatureGenerator::sign(songs.back().second), item);
    }
    Session session(catalog);
    for (const Case& c : cases) {
        const auto& song =
            std::find_if(songs.begin(), songs.end(), [&](const auto& s) { return s.first == c.song; })->second;
        const auto sound = test::mixAt(test::excerpt(song, c.from, 12), test::buzzySpeech(c.voice, 12), 0.0);
        const auto found = session.result(SignatureGenerator::sign(sound));
        ASSERT_FALSE(found.empty()) << "song " << c.song << " from " << c.from;
        EXPECT_EQ(found[0].properties.text("song"), std::to_string(c.song)) << "from " << c.from;
        EXPECT_NEAR(found[0].predictedCurrentMatchOffset, c.from, 0.2) << "song " << c.song;
    }
}

}  // namespace
}  // namespace sonark
