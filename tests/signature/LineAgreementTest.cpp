#include "signature/LineAgreement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace sonark {
namespace {

// A line or match in a compact form: reference name, offset (seconds), tempo,
// pitch skew and landmarks.
struct Said {
    std::string ref;
    double offset = 0;
    double scale = 1;
    float skew = 0;
    int landmarks = 20;
};

MatchedMediaItem matchOf(const Said& s) {
    MatchedMediaItem m;
    m.properties.set("ref", s.ref);
    m.predictedCurrentMatchOffset = s.offset;
    m.timeScale = s.scale;
    m.frequencySkew = s.skew;
    m.score = s.landmarks;
    return m;
}

// One window: its index (6 s each), what it matched, its weak lines.
struct Heard {
    int index = 0;
    std::vector<Said> matches;
    std::vector<Said> weak;
};

std::vector<lineagreement::Window> windowsOf(const std::vector<Heard>& heard) {
    std::vector<lineagreement::Window> out;
    for (const Heard& h : heard) {
        lineagreement::Window w;
        w.start = 6.0 * h.index;
        for (const Said& s : h.matches)
            w.matches.push_back(matchOf(s));
        for (const Said& s : h.weak)
            w.weak.push_back({matchOf(s), s.landmarks});
        out.push_back(std::move(w));
    }
    return out;
}

TEST(LineAgreement, ConfirmsAWeakLineOnlyWhereANearbyMatchPutsItsReference) {
    // Track A plays from 100 s at window 0's start; a match of it in window 4
    // (starting 24 s in) puts it at 124 s there. `confirms` is the offset of
    // the line expected in window `at`, none for no line.
    struct Case {
        const char* name;
        std::vector<Heard> heard;
        int at;
        std::optional<double> confirms;
    };
    const Said matchA{"A", 124, 1, 0, 30};
    const std::vector<Case> cases{
        {"the next window, where the match puts it", {{4, {matchA}, {}}, {5, {}, {{"A", 130, 1, 0, 8}}}}, 1, 130},
        {"two windows before", {{2, {}, {{"A", 112.3, 1, 0, 7}}}, {3, {}, {}}, {4, {matchA}, {}}}, 0, 112.3},
        {"three windows away: too far", {{1, {}, {{"A", 106, 1, 0, 9}}}, {4, {matchA}, {}}}, 0, std::nullopt},
        {"a second off the match's place", {{4, {matchA}, {}}, {5, {}, {{"A", 131, 1, 0, 9}}}}, 1, std::nullopt},
        {"another reference at that place", {{4, {matchA}, {}}, {5, {}, {{"B", 130, 1, 0, 9}}}}, 1, std::nullopt},
        {"another pitch", {{4, {matchA}, {}}, {5, {}, {{"A", 130, 1, 0.02f, 9}}}}, 1, std::nullopt},
        {"another tempo", {{4, {matchA}, {}}, {5, {}, {{"A", 130, 1.02, 0, 9}}}}, 1, std::nullopt},
        {"a window with a match of its own gains nothing",
         {{4, {matchA}, {}}, {5, {{"C", 10}}, {{"A", 130, 1, 0, 9}}}}, 1, std::nullopt},
        {"weak lines alone confirm nothing",
         {{4, {}, {{"A", 124, 1, 0, 11}}}, {5, {}, {{"A", 130, 1, 0, 11}}}, {6, {}, {{"A", 136, 1, 0, 11}}}}, 1,
         std::nullopt},
        {"a rival line elsewhere nearly as strong",
         {{4, {matchA}, {}}, {5, {}, {{"A", 130, 1, 0, 10}, {"A", 190, 1, 0, 9}}}}, 1, std::nullopt},
        {"a weaker rival leaves it",
         {{4, {matchA}, {}}, {5, {}, {{"A", 130, 1, 0, 10}, {"B", 190, 1, 0, 8}}}}, 1, 130},
        {"the same line found twice is no rival",
         {{4, {matchA}, {}}, {5, {}, {{"A", 130, 1, 0, 10}, {"A", 130.2, 1, 0, 10}}}}, 1, 130},
        {"of two confirmed lines the one of more landmarks",
         {{3, {{"B", 50}}, {}}, {4, {}, {{"B", 56, 1, 0, 7}, {"A", 118, 1, 0, 12}}}, {5, {matchA}, {}}}, 1, 118},
        {"a copy 4 % faster, 12 s on", {{4, {{"A", 124, 1.04, 0.04f}}, {}}, {6, {}, {{"A", 136.5, 1.042, 0.041f, 8}}}},
         1, 136.5},
        {"one window alone", {{0, {}, {{"A", 100, 1, 0, 11}}}}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = lineagreement::confirmed(windowsOf(c.heard));
        ASSERT_EQ(got.size(), c.heard.size());
        for (std::size_t w = 0; w < got.size(); ++w) {
            if (int(w) != c.at || !c.confirms) {
                EXPECT_FALSE(got[w]) << "window " << w;
                continue;
            }
            ASSERT_TRUE(got[w]);
            EXPECT_DOUBLE_EQ(got[w]->predictedCurrentMatchOffset, *c.confirms);
        }
    }
}

}  // namespace
}  // namespace sonark
