#include "signature/CustomCatalog.h"
#include "signature/Session.h"
#include "signature/SignatureGenerator.h"
#include "signature/SoftMusicUnderSpeech.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sonark {
namespace {

// Soft held chords under a buzzy voice at equal loudness. Peaks picked over
// +-100 ms and ranked by contrast alone lose these windows: the voice's gliding
// harmonics hide the partials near them and take the peak budget. Not yet
// matched by this engine: a narrower neighbourhood with a rank for held
// partials matched all three but lost music under a room's echo and let a
// chance match through in bench_signature_engine (bench/README.md), so it was
// taken back. Enable once the engine finds these.
TEST(SpeechOverSoftMusic, DISABLED_WindowsUnderSpeechAtEqualLoudnessMatch) {
    struct Case {
        std::uint64_t song;
        double from;
        std::uint64_t voice;
    };
    const Case cases[] = {{514, 26.0, 931}, {527, 2.0, 912}, {527, 26.0, 936}};
    CustomCatalog catalog;
    std::vector<std::pair<std::uint64_t, std::vector<float>>> songs;
    for (std::uint64_t seed : {514, 527}) {
        songs.emplace_back(seed, test::softMusic(seed, 40));
        MediaItem item;
        item.set("song", std::to_string(seed));
        catalog.addReference(SignatureGenerator::sign(songs.back().second), item);
    }
    Session session(catalog);
    for (const Case& c : cases) {
        const auto& song = c.song == songs[0].first ? songs[0].second : songs[1].second;
        const auto sound = test::mixAt(test::excerpt(song, c.from, 12), test::buzzySpeech(c.voice, 12), 0.0);
        const auto found = session.result(SignatureGenerator::sign(sound));
        ASSERT_FALSE(found.empty()) << "song " << c.song << " from " << c.from;
        EXPECT_EQ(found[0].properties.text("song"), std::to_string(c.song)) << "from " << c.from;
        EXPECT_NEAR(found[0].predictedCurrentMatchOffset, c.from, 0.2) << "song " << c.song;
    }
}

}  // namespace
}  // namespace sonark
