#include "signature/Analysis.h"
#include "signature/PeakPicker.h"
#include "signature/Spectrogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace sonark {
namespace {

// One bin's power in one frame of a hand-made stream of spectra.
struct Tone {
    std::uint32_t frame;
    int bin;
    double level;  // times `loud`
};

const double loud = Spectrogram::fullScalePower() * 1e-3;

// The (frame, bin) of every peak the picker finds in `frames` spectra that are
// silent but for `tones`.
std::vector<std::pair<std::uint32_t, int>> picked(std::uint32_t frames, const std::vector<Tone>& tones) {
    struct Places : PeakSink {
        std::vector<std::pair<std::uint32_t, int>> found;
        // The bin a peak was found at: its frequency lies up to half a bin
        // above it where the bin above is as loud.
        void consume(const Peak& p, float) override {
            found.emplace_back(p.frame, int(std::floor(p.hz() / analysis::binHz + 0.25)));
        }
    } places;
    PeakPicker picker(places);
    std::vector<float> row(analysis::bins);
    for (std::uint32_t f = 0; f < frames; ++f) {
        std::fill(row.begin(), row.end(), 0.0f);
        for (const Tone& t : tones)
            if (t.frame == f)
                row[std::size_t(t.bin)] = float(t.level * loud);
        picker.consume(row);
    }
    picker.finish();
    std::sort(places.found.begin(), places.found.end());
    return places.found;
}

std::vector<Tone> held(int bin, std::uint32_t from, std::uint32_t to, double level = 1) {
    std::vector<Tone> out;
    for (std::uint32_t f = from; f <= to; ++f)
        out.push_back({f, bin, level});
    return out;
}

std::vector<Tone> joined(std::vector<Tone> a, const std::vector<Tone>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Where the peaks of a stream fall: the loudest bin of +-50 ms and about
// +-5 % (bin 100: +-5 bins), ties in time to the earliest frame and between
// neighbouring bins to the lower, at the start and the end of the sound as
// in its middle.
TEST(PeakPicker, PeaksSitWhereTheirNeighbourhoodIsQuieter) {
    using Places = std::vector<std::pair<std::uint32_t, int>>;
    struct Case {
        std::string name;
        std::vector<Tone> tones;
        Places expected;
    };
    const double floorLevel = 1e-7 * Spectrogram::fullScalePower() / loud;
    const std::vector<Case> cases = {
        {"held from the first frame", held(100, 0, 29), {{0, 100}}},
        {"held from frame 10", held(100, 10, 29), {{10, 100}}},
        {"rising then falling", {{10, 100, 1}, {11, 100, 2}, {12, 100, 3}, {13, 100, 2}, {14, 100, 1}}, {{12, 100}}},
        {"a flat top", {{10, 100, 1}, {11, 100, 3}, {12, 100, 3}, {13, 100, 3}, {14, 100, 1}}, {{11, 100}}},
        {"louder 5 frames later, 2 bins up", {{10, 100, 1}, {15, 102, 2}}, {{15, 102}}},
        {"louder 6 frames later, 2 bins up", {{10, 100, 1}, {16, 102, 2}}, {{10, 100}, {16, 102}}},
        {"louder 5 frames earlier", {{10, 100, 2}, {15, 100, 1}}, {{10, 100}}},
        {"louder 6 frames earlier", {{10, 100, 2}, {16, 100, 1}}, {{10, 100}, {16, 100}}},
        {"equal 5 frames apart", {{10, 100, 1}, {15, 100, 1}}, {{10, 100}}},
        {"louder 6 bins up", {{10, 100, 1}, {10, 106, 2}}, {{10, 100}, {10, 106}}},
        {"equal neighbouring bins", {{10, 100, 1}, {10, 101, 1}}, {{10, 100}}},
        {"rising to the last frame", {{36, 200, 1}, {37, 200, 2}, {38, 200, 3}, {39, 200, 4}}, {{39, 200}}},
        {"louder in the last frame", {{35, 200, 2}, {39, 200, 3}}, {{39, 200}}},
        {"under the floor", held(100, 10, 12, floorLevel / 2), {}},
        {"a held tone under shorter louder ones",
         joined(held(150, 0, 39), {{8, 152, 2}, {20, 148, 2}, {32, 153, 2}}),
         {{0, 150}, {8, 152}, {20, 148}, {32, 153}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(picked(40, c.tones), c.expected) << c.name;
}

// The frequency neighbourhood at every searched bin, whose width grows with
// the bin (about +-5 %, at least one bin): a louder bin in the next frame at
// the neighbourhood's edge hides a bin, one just past the edge does not, on
// either side. Across the whole band, so each width is met, up to the
// widest at its top, where the neighbourhood reaches past the judged bins.
TEST(PeakPicker, FrequencyNeighbourhoodEndsAtItsReachForEveryBin) {
    using Places = std::vector<std::pair<std::uint32_t, int>>;
    const auto judged = [](int bin) { return bin >= analysis::lowBin && bin <= analysis::highBin; };
    for (int k = analysis::lowBin; k <= analysis::highBin; ++k) {
        const int reach = std::max(1, int(k * 0.05 + 0.5));
        for (const int side : {-1, 1}) {
            for (const int past : {0, 1}) {
                const int other = k + side * (reach + past);
                Places expected;
                if (past == 1)
                    expected.push_back({10, k});
                if (judged(other))
                    expected.push_back({11, other});
                std::sort(expected.begin(), expected.end());
                ASSERT_EQ(picked(16, {{10, k, 1}, {11, other, 2}}), expected)
                    << "bin " << k << ", louder bin " << other;
            }
        }
    }
}

// The thinner against its rule written plainly: a peak stays when fewer than
// `perSecond` peaks within half a second of it outrank it, by a higher rank
// or an equal rank at an earlier place. Ranks here are few, so most
// comparisons are ties, and some places repeat.
TEST(PeakThinner, KeepsThePeaksFewerThanTheLimitOutrank) {
    std::mt19937 rng(7);
    std::vector<Peak> peaks;
    for (std::uint32_t frame = 0; frame < 400; frame += rng() % 4) {
        const Peak p{frame, std::uint16_t(1000 + 4 * (rng() % 40)), std::uint8_t(10 * (rng() % 4))};
        peaks.push_back(p);
        if (rng() % 8 == 0)
            peaks.push_back(p);  // the same place twice
    }
    std::shuffle(peaks.begin(), peaks.end(), rng);
    for (const int perSecond : {1, 3, 12, 30, 1000}) {
        std::vector<Peak> sorted = peaks;
        std::stable_sort(sorted.begin(), sorted.end());
        std::vector<Peak> expected;
        for (const Peak& p : sorted) {
            int above = 0;
            for (const Peak& q : peaks)
                if (q.frame + PeakThinner::reach >= p.frame && p.frame + PeakThinner::reach >= q.frame &&
                    (q.strength > p.strength || (q.strength == p.strength && q < p)))
                    ++above;
            if (above < perSecond)
                expected.push_back(p);
        }
        EXPECT_EQ(PeakThinner::thin(peaks, perSecond), expected) << perSecond;
    }
}

}  // namespace
}  // namespace sonark
