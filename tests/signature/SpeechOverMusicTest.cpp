#include "signature/CustomCatalog.h"
#include "signature/Session.h"
#include "signature/SignatureGenerator.h"
#include "signature/SoftMusicUnderSpeech.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace sonark {
namespace {

// A catalog of soft songs of 40 s, each named by its seed.
struct SoftSongs {
    explicit SoftSongs(std::initializer_list<std::uint64_t> seeds) {
        for (std::uint64_t seed : seeds) {
            songs.emplace_back(seed, test::softMusic(seed, 40));
            MediaItem item;
            item.set("song", std::to_string(seed));
            catalog.addReference(SignatureGenerator::sign(songs.back().second), item);
        }
    }
    // The signature of 12 s of `song` from `from` under a buzzy voice, `ratio`
    // dB of music to speech.
    Signature underVoice(std::uint64_t song, double from, std::uint64_t voice, double ratio) const {
        const auto& sound =
            std::find_if(songs.begin(), songs.end(), [&](const auto& s) { return s.first == song; })->second;
        return SignatureGenerator::sign(
            test::mixAt(test::excerpt(sound, from, 12), test::buzzySpeech(voice, 12), ratio));
    }
    CustomCatalog catalog;
    std::vector<std::pair<std::uint64_t, std::vector<float>>> songs;
};

// Soft held chords under a buzzy voice at equal loudness. Peaks picked over
// +-100 ms lost these windows: the voice's harmonics, loud for a syllable,
// hid every partial within 100 ms of them. Over +-50 ms the chords keep
// enough peaks, and references that index more of their peaks share enough
// landmarks with the window. (Of 100 such windows, 5 voices at 5 places in 4
// songs, the engine found 36 with peaks over +-100 ms and 68 over +-50 ms;
// 80 once peaks ranked by their height over the frame's level, and 90 with
// frames of 128 ms, whose bins hold a held partial against the voice's
// gliding ones; none wrongly.)
TEST(SpeechOverSoftMusic, WindowsUnderSpeechAtEqualLoudnessMatch) {
    struct Case {
        std::uint64_t song;
        double from;
        std::uint64_t voice;
    };
    const Case cases[] = {{514, 2.0, 912}, {514, 26.0, 931}, {527, 26.0, 936}, {533, 20.0, 931}};
    const SoftSongs songs({514, 527, 533});
    Session session(songs.catalog);
    for (const Case& c : cases) {
        const auto found = session.result(songs.underVoice(c.song, c.from, c.voice, 0.0));
        ASSERT_FALSE(found.empty()) << "song " << c.song << " from " << c.from;
        EXPECT_EQ(found[0].properties.text("song"), std::to_string(c.song)) << "from " << c.from;
        EXPECT_NEAR(found[0].predictedCurrentMatchOffset, c.from, 0.2) << "song " << c.song;
    }
}

// Windows whose landmarks under the voice fall just short of a match on their
// own (11 agree, 12 needed), found by the peaks they share with the song along
// the candidate's line. (Of 200 such windows, 4 songs at 5 places under 5
// voices at 0 and -3 dB, 157 are found, 23 of them only so, none wrongly.)
TEST(SpeechOverSoftMusic, WeakWindowsConfirmedByTheirPeaksMatch) {
    struct Case {
        std::uint64_t song;
        double from;
        std::uint64_t voice;
        double ratio;  // dB, music to speech
    };
    const Case cases[] = {{527, 8.0, 931, 0.0}, {533, 8.0, 931, -3.0}};
    const SoftSongs songs({514, 527, 533, 541});
    Session session(songs.catalog);
    for (const Case& c : cases) {
        const auto found = session.result(songs.underVoice(c.song, c.from, c.voice, c.ratio));
        ASSERT_EQ(found.size(), 1u) << "song " << c.song << " from " << c.from;
        EXPECT_EQ(found[0].properties.text("song"), std::to_string(c.song));
        EXPECT_LT(found[0].score, Session::minScore) << "found by its landmarks alone";
        EXPECT_NEAR(found[0].predictedCurrentMatchOffset, c.from, 0.2) << "song " << c.song;
    }
}

}  // namespace
}  // namespace sonark
