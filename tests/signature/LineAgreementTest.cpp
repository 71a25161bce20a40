#include "signature/LineAgreement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sonark {
namespace {

// A line or match in a compact form: reference name, offset (seconds), tempo,
// pitch skew and landmarks; for a recording's copies, the recording and the
// copy's rate.
struct Said {
    std::string ref;
    double offset = 0;
    double scale = 1;
    float skew = 0;
    int landmarks = 20;
    std::string recording;
    double rate = 1;
};

MatchedMediaItem matchOf(const Said& s) {
    MatchedMediaItem m;
    m.properties.set("ref", s.ref);
    if (!s.recording.empty()) {
        m.properties.set(std::string(MediaItem::recordingKey), s.recording);
        m.properties.set(std::string(MediaItem::rateKey), s.rate);
    }
    m.predictedCurrentMatchOffset = s.offset;
    m.timeScale = s.scale;
    m.frequencySkew = s.skew;
    m.score = s.landmarks;
    return m;
}

// One window: its index (6 s each), what it matched, its weak lines, and the
// one of them its peak check left among its recording's places (-1: none).
struct Heard {
    int index = 0;
    std::vector<Said> matches;
    std::vector<Said> weak;
    int leftAmongOwnPlaces = -1;
    std::vector<Said> leftThroughRegions = {};  // lines its regions showed, left so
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
        if (h.leftAmongOwnPlaces >= 0)
            w.weak[std::size_t(h.leftAmongOwnPlaces)].amongOwnPlaces = true;
        for (const Said& s : h.leftThroughRegions)
            w.leftAmongOwnPlaces.push_back(matchOf(s));
        out.push_back(std::move(w));
    }
    return out;
}

// What a window's peaks meet along a line (reference, offset): frames, and
// frames on the line's best moved copy.
struct Shown {
    std::string ref;
    double offset;
    int frames, chance;
};

// The peaks `peaks` lists for `line`; lines not listed meet 2 and 2.
Session::LinePeaks peaksOn(const std::vector<Shown>& peaks, const MatchedMediaItem& line) {
    const std::string ref = line.properties.text("ref").value_or("");
    for (const Shown& p : peaks)
        if (p.ref == ref && std::abs(p.offset - line.predictedCurrentMatchOffset) < 0.005)
            return {p.frames, p.chance};
    return {2, 2};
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
    // The same, on a catalog that holds the recording A and its copy 8 % slower
    // (the copy's 141.3 s is A's 130 s).
    const Said matchOfA{"A", 124, 1, 0, 30, "A"}, lineOfA{"A", 130, 1, 0, 10, "A"};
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
        {"another recording's line elsewhere nearly as strong",
         {{4, {matchA}, {}}, {5, {}, {{"A", 130, 1, 0, 10}, {"B", 190, 1, 0, 9}}}}, 1, std::nullopt},
        // A loop: the passage heard at 130 s also plays at 190 s.
        {"its own line elsewhere nearly as strong: the place the match puts it at",
         {{4, {matchA}, {}}, {5, {}, {{"A", 130, 1, 0, 10}, {"A", 190, 1, 0, 9}}}}, 1, 130},
        {"its own line elsewhere, where another nearby match puts it",
         {{4, {matchA}, {}}, {5, {}, {{"A", 130, 1, 0, 10}, {"A", 190, 1, 0, 9}}}, {6, {{"A", 196, 1, 0, 30}}, {}}}, 1,
         std::nullopt},
        {"a weaker rival leaves it",
         {{4, {matchA}, {}}, {5, {}, {{"A", 130, 1, 0, 10}, {"B", 190, 1, 0, 8}}}}, 1, 130},
        {"the recording's own copy at that place is no rival",
         {{4, {matchOfA}, {}}, {5, {}, {lineOfA, {"A 8 % slower", 130 / 0.92, 1.0 / 0.92, 0, 10, "A", 0.92}}}}, 1, 130},
        {"nor is its copy elsewhere, where no match puts it",
         {{4, {matchOfA}, {}}, {5, {}, {lineOfA, {"A 8 % slower", 190 / 0.92, 1.0 / 0.92, 0, 10, "A", 0.92}}}}, 1,
         130},
        {"another recording at that place is a rival",
         {{4, {matchOfA}, {}}, {5, {}, {lineOfA, {"B", 130, 1, 0, 10, "B"}}}}, 1, std::nullopt},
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

TEST(LineAgreement, NearbyWindowsLeftAmongALoopsPlacesOnOneLineHearItThere) {
    // A loop: track A's passage heard at 130 s in window 5 also plays at 154 s.
    // Each window's peak check left the line at 130 s (6 s on a window) among
    // A's places, unless `leftAmongOwnPlaces` says otherwise. `heardAt` is the
    // offset each window then hears A at, none for nothing.
    struct Case {
        const char* name;
        std::vector<Heard> heard;
        std::vector<std::optional<double>> heardAt;
    };
    const Said at130{"A", 130, 1, 0, 12}, at154{"A", 154, 1, 0, 10}, at136{"A", 136, 1, 0, 13},
        at160{"A", 160, 1, 0, 11};
    const std::vector<Case> cases{
        {"two windows in turn", {{5, {}, {at130, at154}, 0}, {6, {}, {at136, at160}, 0}}, {130, 136}},
        {"two windows 12 s apart", {{5, {}, {at130, at154}, 0}, {7, {}, {{"A", 142, 1, 0, 9}}, 0}}, {130, 142}},
        {"one line left by the peak check, one through the window's regions",
         {{5, {}, {at130, at154}, 0}, {6, {}, {}, -1, {{"A", 136, 1, 0, 0}}}}, {130, 136}},
        {"two lines through regions", {{5, {}, {}, -1, {at130}}, {6, {}, {}, -1, {{"A", 136, 1, 0, 0}}}}, {130, 136}},
        // A semitone down, shown through the copy a semitone down and through
        // the recording itself; through the copy 8 % slower, its 136 s is
        // the copy's 136 / 0.92.
        {"through a copy and the recording itself",
         {{5, {}, {}, -1, {{"A down", 130, 1, 0, 0, "A"}}}, {6, {}, {}, -1, {{"A", 136, 1, -0.056f, 0, "A"}}}},
         {130, 136}},
        {"through two copies of other tempos",
         {{5, {}, {}, -1, {{"A down", 130, 1, 0, 0, "A"}}},
          {6, {}, {}, -1, {{"A slow", 136 / 0.92, 1 / 0.92, 0, 0, "A", 0.92}}}},
         {130, 136 / 0.92}},
        {"a copy at another place",
         {{5, {}, {}, -1, {{"A down", 130, 1, 0, 0, "A"}}}, {6, {}, {}, -1, {{"A", 160, 1, -0.056f, 0, "A"}}}},
         {std::nullopt, std::nullopt}},
        {"another recording's copy there",
         {{5, {}, {}, -1, {{"A down", 130, 1, 0, 0, "A"}}}, {6, {}, {}, -1, {{"B", 136, 1, 0, 0, "B"}}}},
         {std::nullopt, std::nullopt}},
        {"a window left at two places each heard nearby",
         {{4, {}, {{"A", 124, 1, 0, 12}, {"A", 148, 1, 0, 10}}, 0},
          {5, {}, {at130, {"A", 154, 1, 0, 12}}, 0, {at154}},
          {6, {}, {{"A", 160, 1, 0, 13}, at136}, 0}},
         {124, std::nullopt, 160}},
        {"18 s apart: too far", {{5, {}, {at130, at154}, 0}, {8, {}, {{"A", 148, 1, 0, 9}}, 0}},
         {std::nullopt, std::nullopt}},
        {"each at another place of the loop", {{5, {}, {at130, at154}, 0}, {6, {}, {at160, at136}, 0}},
         {std::nullopt, std::nullopt}},
        {"at another tempo", {{5, {}, {at130, at154}, 0}, {6, {}, {{"A", 136, 1.02, 0, 13}, at160}, 0}},
         {std::nullopt, std::nullopt}},
        {"only one window left it so", {{5, {}, {at130, at154}, 0}, {6, {}, {at136, at160}}},
         {std::nullopt, std::nullopt}},
        {"another recording nearly as strong",
         {{5, {}, {at130, at154, {"B", 40, 1, 0, 11}}, 0}, {6, {}, {at136, at160}, 0}}, {std::nullopt, std::nullopt}},
        {"a window with a match of its own", {{5, {{"C", 10}}, {at130, at154}, 0}, {6, {}, {at136, at160}, 0}},
         {std::nullopt, std::nullopt}},
        // The lines so heard confirm a weak line nearby, as matches do.
        {"and confirm the window after them",
         {{5, {}, {at130, at154}, 0}, {6, {}, {at136, at160}, 0}, {7, {}, {{"A", 142, 1, 0, 7}}}}, {130, 136, 142}},
    };
    const auto noPeaks = [](std::size_t, const MatchedMediaItem&) -> std::optional<Session::LinePeaks> {
        return std::nullopt;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto windows = windowsOf(c.heard);
        std::vector<std::size_t> own(windows.size());
        for (std::size_t w = 0; w < windows.size(); ++w)
            own[w] = windows[w].matches.size();
        lineagreement::addAgreedLines(windows, noPeaks);
        ASSERT_EQ(windows.size(), c.heardAt.size());
        for (std::size_t w = 0; w < windows.size(); ++w) {
            const auto& matches = windows[w].matches;
            if (!c.heardAt[w]) {
                EXPECT_EQ(matches.size(), own[w]) << "window " << w;
                continue;
            }
            ASSERT_EQ(matches.size(), own[w] + 1) << "window " << w;
            EXPECT_EQ(matches.back().properties.text("ref").value_or("").substr(0, 1), "A") << "window " << w;
            EXPECT_DOUBLE_EQ(matches.back().predictedCurrentMatchOffset, *c.heardAt[w]) << "window " << w;
        }
    }
}

// Where two lines put their references: one place of one recording, or not.
TEST(OnePlace, CopiesOfOneRecordingMeetOnItsTimeLine) {
    const auto item = [](const char* recording, double rate, const char* family) {
        MediaItem m;
        m.set("family", family);
        if (recording) {
            m.set(std::string(MediaItem::recordingKey), recording);
            m.set(std::string(MediaItem::rateKey), rate);
        }
        return m;
    };
    const MediaItem a = item("A", 1, "orig"), aSlow = item("A", 0.92, "speed"), aUp = item("A", 1, "pitch"),
                    b = item("B", 1, "orig"), bare = item(nullptr, 1, "orig"), bareToo = item(nullptr, 1, "pitch");
    struct Case {
        const char* what;
        const MediaItem &first;
        double at;
        const MediaItem &second;
        double atSecond;
        bool one;
    };
    const Case cases[] = {
        {"one reference, near", a, 100, a, 101, true},
        {"one reference, too far", a, 100, a, 102, false},
        {"the recording and its copy in key", a, 100, aUp, 100.5, true},
        {"the recording and its slow copy, on the copy's time line", a, 100, aSlow, 100 / 0.92, true},
        {"the slow copy read as if on the recording's", a, 100, aSlow, 100, false},
        {"two copies of one recording", aUp, 92, aSlow, 100, true},
        {"two recordings at one offset", a, 100, b, 100, false},
        {"references that name no recording", bare, 100, bareToo, 100, false},
        {"one of them naming none", a, 100, bare, 100, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(onePlace(c.first, c.at, c.second, c.atSecond, 1.5), c.one) << c.what;
        EXPECT_EQ(onePlace(c.second, c.atSecond, c.first, c.at, 1.5), c.one) << c.what << ", the other way";
    }
}

TEST(LineAgreement, AWindowWithNoLineCountsThePredictedLineItsPeaksShow) {
    // Track A plays from 100 s at window 0's start; a match of it in window 4
    // puts it at 124 s there. `peaks` says what the window's peaks meet along
    // a line (reference, offset rounded to a tenth of a second): frames and
    // frames on the best moved copy; lines not listed meet 2 and 2, and lines
    // of reference "X" are held by no session.
    struct Case {
        const char* name;
        std::vector<Heard> heard;
        std::vector<Shown> peaks;
        int at;
        std::optional<double> shows;
    };
    const Said matchA{"A", 124, 1, 0, 30};
    const std::vector<Case> cases{
        {"the next window", {{4, {matchA}, {}}, {5, {}, {}}}, {{"A", 130, 20, 4}}, 1, 130},
        {"two windows before", {{2, {}, {}}, {3, {}, {}}, {4, {matchA}, {}}}, {{"A", 112, 20, 4}}, 0, 112},
        {"just enough frames over chance", {{4, {matchA}, {}}, {5, {}, {}}}, {{"A", 130, 14, 2}}, 1, 130},
        {"too few frames", {{4, {matchA}, {}}, {5, {}, {}}}, {{"A", 130, 13, 0}}, 1, std::nullopt},
        {"too little over chance", {{4, {matchA}, {}}, {5, {}, {}}}, {{"A", 130, 25, 14}}, 1, std::nullopt},
        {"three windows away: too far", {{1, {}, {}}, {4, {matchA}, {}}}, {{"A", 106, 30, 2}}, 0, std::nullopt},
        {"a window with a match of its own", {{4, {matchA}, {}}, {5, {{"C", 10}}, {}}}, {{"A", 130, 30, 2}}, 1,
         std::nullopt},
        {"a window whose weak line a match confirms keeps that line",
         {{4, {matchA}, {}}, {5, {}, {{"A", 130.3, 1, 0, 8}}}}, {{"A", 130, 30, 2}}, 1, std::nullopt},
        {"weak lines predict nothing", {{4, {}, {{"A", 124, 1, 0, 11}}}, {5, {}, {}}}, {{"A", 130, 30, 2}}, 1,
         std::nullopt},
        {"a reference no session holds", {{4, {{"X", 124}}, {}}, {5, {}, {}}}, {}, 1, std::nullopt},
        {"matches before and after at one place", {{4, {matchA}, {}}, {5, {}, {}}, {6, {{"A", 136}}, {}}},
         {{"A", 130, 20, 4}}, 1, 130},
        {"two places shown: a loop", {{4, {matchA}, {}}, {5, {}, {}}, {6, {{"A", 196}}, {}}},
         {{"A", 130, 20, 4}, {"A", 190, 20, 4}}, 1, std::nullopt},
        {"of two places, the one shown", {{4, {matchA}, {}}, {5, {}, {}}, {6, {{"B", 50}}, {}}},
         {{"A", 130, 20, 4}, {"B", 44, 5, 3}}, 1, 130},
        {"a weak line of the window elsewhere nearly as shown: a loop",
         {{4, {matchA}, {}}, {5, {}, {{"A", 190, 1, 0, 8}}}}, {{"A", 130, 20, 4}, {"A", 190, 14, 4}}, 1, std::nullopt},
        {"a weak line elsewhere shown less leaves it", {{4, {matchA}, {}}, {5, {}, {{"B", 44, 1, 0, 9}}}},
         {{"A", 130, 20, 4}, {"B", 44, 12, 4}}, 1, 130},
        {"its weak line there, refused for a rival of nearly its landmarks",
         {{4, {matchA}, {}}, {5, {}, {{"A", 130.2, 1, 0, 12}, {"A", 190, 1, 0, 11}}}}, {{"A", 130, 20, 4}}, 1,
         std::nullopt},
        {"a weak line a second off is no rival", {{4, {matchA}, {}}, {5, {}, {{"A", 131, 1, 0, 9}}}},
         {{"A", 130, 20, 4}, {"A", 131, 30, 2}}, 1, 130},
        {"a copy 4 % faster, 12 s on", {{4, {{"A", 124, 1.04, 0.04f}}, {}}, {6, {}, {}}}, {{"A", 136.48, 20, 4}}, 1,
         136.48},
        // Weak lines predict only when no match's line is shown, from
        // windows that share no sound, when their own peaks show them.
        {"a weak line two windows away that its own peaks show", {{3, {}, {{"A", 118, 1, 0, 8}}}, {5, {}, {}}},
         {{"A", 130, 20, 4}, {"A", 118, 10, 3}}, 1, 130},
        {"a weak line its own peaks hardly show", {{3, {}, {{"A", 118, 1, 0, 8}}}, {5, {}, {}}},
         {{"A", 130, 20, 4}, {"A", 118, 9, 4}}, 1, std::nullopt},
        {"a weak line of a window sharing half the sound", {{4, {}, {{"A", 124, 1, 0, 8}}}, {5, {}, {}}},
         {{"A", 130, 20, 4}, {"A", 124, 20, 2}}, 1, std::nullopt},
        {"a weak line with a rival in its own window",
         {{3, {}, {{"A", 118, 1, 0, 8}, {"B", 40, 1, 0, 8}}}, {5, {}, {}}},
         {{"A", 130, 20, 4}, {"A", 118, 12, 3}, {"B", 40, 12, 4}}, 1, std::nullopt},
        // Short of that in the window, the two windows' peaks together.
        {"a weak line and the window's peaks, together enough", {{3, {}, {{"A", 118, 1, 0, 8}}}, {5, {}, {}}},
         {{"A", 130, 12, 4}, {"A", 118, 10, 3}}, 1, 130},
        {"together just short", {{3, {}, {{"A", 118, 1, 0, 8}}}, {5, {}, {}}}, {{"A", 130, 11, 4}, {"A", 118, 10, 4}},
         1, std::nullopt},
        {"together, the window on too few frames", {{3, {}, {{"A", 118, 1, 0, 8}}}, {5, {}, {}}},
         {{"A", 130, 9, 2}, {"A", 118, 20, 2}}, 1, std::nullopt},
        {"together, the window too little over chance", {{3, {}, {{"A", 118, 1, 0, 8}}}, {5, {}, {}}},
         {{"A", 130, 15, 10}, {"A", 118, 30, 2}}, 1, std::nullopt},
        {"together, two lines shown", {{3, {}, {{"A", 118, 1, 0, 8}}}, {5, {}, {}}, {7, {}, {{"B", 64, 1, 0, 8}}}},
         {{"A", 130, 12, 4}, {"A", 118, 10, 3}, {"B", 52, 12, 4}, {"B", 64, 10, 3}}, 1, std::nullopt},
        {"together, a weak line of the window elsewhere nearly as shown",
         {{3, {}, {{"A", 118, 1, 0, 8}}}, {5, {}, {{"B", 44, 1, 0, 9}}}},
         {{"A", 130, 12, 4}, {"A", 118, 10, 3}, {"B", 44, 5, 0}}, 1, std::nullopt},
        {"a match's line shown first", {{3, {}, {{"B", 40, 1, 0, 8}}}, {4, {matchA}, {}}, {5, {}, {}}},
         {{"A", 130, 20, 4}, {"B", 40, 12, 2}, {"B", 52, 20, 4}}, 2, 130},
        // The line is drawn from the middle of the match's window, at the
        // tempo of the nearer axis of change when the fit lies that close.
        {"a fitted tempo a little off none, 12 s on", {{4, {{"A", 124, 1.003, 0}}, {}}, {6, {}, {}}},
         {{"A", 136.018, 20, 4}}, 1, 136.018},
        {"a tempo off the axes of change predicts nothing", {{4, {{"A", 124, 1.02, 0}}, {}}, {6, {}, {}}},
         {{"A", 136.24, 20, 4}}, 1, std::nullopt},
        {"nor does a weak line's", {{3, {}, {{"A", 118, 1.02, 0, 8}}}, {5, {}, {}}},
         {{"A", 130.24, 20, 4}, {"A", 118, 10, 3}}, 1, std::nullopt},
        {"a match through a copy at its inverse tempo, at the recording's",
         {{4, {{"A", 124, 1 / 1.08, 0, 30, "R", 1.08}}, {}}, {6, {}, {}}}, {{"A", 124 + 12 / 1.08, 20, 4}}, 1,
         124 + 12 / 1.08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto windows = windowsOf(c.heard);
        const auto confirmed = lineagreement::confirmed(windows);
        const auto measure = [&](std::size_t w, const MatchedMediaItem& line) -> std::optional<Session::LinePeaks> {
            EXPECT_TRUE(windows[w].matches.empty()) << "window " << w << " has a match of its own";
            if (line.properties.text("ref") == "X")
                return std::nullopt;
            return peaksOn(c.peaks, line);
        };
        const auto got = lineagreement::shownByPeaks(windows, confirmed, measure);
        ASSERT_EQ(got.size(), c.heard.size());
        for (std::size_t w = 0; w < got.size(); ++w) {
            if (int(w) != c.at || !c.shows) {
                EXPECT_FALSE(got[w]) << "window " << w;
                continue;
            }
            ASSERT_TRUE(got[w]);
            EXPECT_NEAR(got[w]->predictedCurrentMatchOffset, *c.shows, 1e-6);
            EXPECT_EQ(got[w]->properties.text("ref"), c.peaks.front().ref);
            EXPECT_EQ(got[w]->score, 0) << "no landmark of its own";
        }
    }
}

// A window without a match looks for a line through those of its regions of
// votes that a window 12 s away holds on the same line. Regions are (reference
// number, cell, votes); `lines` says what the peaks show through a region
// (the line, frames, frames on its best moved copy); regions not listed show
// nothing. References 0 and 1 are copies of recording "R"; 2 is "S".
TEST(LineAgreement, AWindowLooksForALineThroughRegionsAWindow12sAwayHoldsToo) {
    struct Region {
        std::uint32_t ref, cell, votes;
    };
    struct Window {
        int index;
        std::vector<Region> leads;
        bool matched = false;
        std::vector<Said> matches = {};  // of a window without regions
    };
    struct Through {
        std::uint32_t ref, cell;
        Said line;
        int frames, chance;
    };
    struct Case {
        const char* name;
        std::vector<Window> windows;
        std::vector<Through> lines;
        int at;  // the window shown, -1 none
        double offset = 0;
    };
    const Said r40{"R0", 40, 1, 0, 0, "R"};
    // Reference 2 paired at more places than are looked through, each
    // stronger than reference 0's one region.
    std::vector<Region> crowded0, crowded2;
    for (std::uint32_t i = 0; i < lineagreement::leadsLooked + 4; ++i) {
        crowded0.push_back({2, 100 + 3 * i, 30});
        crowded2.push_back({2, 112 + 3 * i, 30});
    }
    crowded0.push_back({0, 50, 12});
    crowded2.push_back({0, 62, 12});
    const std::vector<Case> cases{
        {"a region 12 s on, 12 cells on", {{0, {{0, 50, 12}}}, {2, {{0, 62, 12}}}}, {{0, 50, r40, 20, 4}}, 0, 40},
        {"12 s before", {{1, {{0, 38, 12}}}, {3, {{0, 50, 12}}}}, {{0, 50, r40, 20, 4}}, 1, 40},
        {"a cell off either way is the same line", {{0, {{0, 50, 12}}}, {2, {{0, 61, 12}}}}, {{0, 50, r40, 20, 4}},
         0, 40},
        {"two cells off is another line", {{0, {{0, 50, 12}}}, {2, {{0, 64, 12}}}}, {{0, 50, r40, 20, 4}}, -1},
        {"another reference there", {{0, {{0, 50, 12}}}, {2, {{2, 62, 12}}}}, {{0, 50, r40, 20, 4}}, -1},
        {"6 s away shares half the sound", {{0, {{0, 50, 12}}}, {1, {{0, 56, 12}}}}, {{0, 50, r40, 20, 4}}, -1},
        {"too few votes together", {{0, {{0, 50, 9}}}, {2, {{0, 62, 10}}}}, {{0, 50, r40, 20, 4}}, -1},
        {"just enough frames over chance", {{0, {{0, 50, 12}}}, {2, {{0, 62, 12}}}}, {{0, 50, r40, 14, 2}}, 0, 40},
        {"too few frames", {{0, {{0, 50, 12}}}, {2, {{0, 62, 12}}}}, {{0, 50, r40, 13, 0}}, -1},
        {"too little over chance", {{0, {{0, 50, 12}}}, {2, {{0, 62, 12}}}}, {{0, 50, r40, 25, 14}}, -1},
        {"a window with a match of its own", {{0, {{0, 50, 12}}, true}, {2, {{0, 62, 12}}}}, {{0, 50, r40, 20, 4}},
         -1},
        {"a tempo off both axes of change", {{0, {{0, 50, 12}}}, {2, {{0, 62, 12}}}},
         {{0, 50, {"R0", 40, 1.02, 0, 0, "R"}, 20, 4}}, -1},
        {"a change of speed", {{0, {{0, 50, 12}}}, {2, {{0, 62, 12}}}},
         {{0, 50, {"R0", 40, 1.04, 0.04f, 0, "R"}, 20, 4}}, 0, 40},
        {"a line elsewhere nearly as shown: a loop",
         {{0, {{0, 50, 12}, {0, 80, 12}}}, {2, {{0, 62, 12}, {0, 92, 12}}}},
         {{0, 50, r40, 20, 4}, {0, 80, {"R0", 70, 1, 0, 0, "R"}, 14, 4}}, -1},
        {"of two lines, the one shown", {{0, {{0, 50, 12}, {2, 80, 12}}}, {2, {{0, 62, 12}, {2, 92, 12}}}},
         {{0, 50, r40, 20, 4}, {2, 80, {"S", 70, 1, 0, 0, "S"}, 10, 4}}, 0, 40},
        {"a copy at the same place is no rival", {{0, {{0, 50, 12}, {1, 46, 12}}}, {2, {{0, 62, 12}, {1, 57, 12}}}},
         {{0, 50, r40, 20, 4}, {1, 46, {"R1", 40 / 1.08, 1, 0, 0, "R", 1.08}, 18, 4}}, 0, 40},
        // A line through a copy at the copy's inverse tempo is the recording
        // as it is: it counts, failing others, at 20 frames over chance.
        {"at the recording's tempo through a copy, far over chance", {{0, {{0, 50, 12}}}, {2, {{0, 62, 12}}}},
         {{0, 50, {"R0", 40, 1 / 1.08, 0, 0, "R", 1.08}, 26, 4}}, 0, 40},
        {"at the recording's tempo, short of that", {{0, {{0, 50, 12}}}, {2, {{0, 62, 12}}}},
         {{0, 50, {"R0", 40, 1 / 1.08, 0, 0, "R", 1.08}, 23, 4}}, -1},
        {"at the recording's tempo, a rival elsewhere",
         {{0, {{0, 50, 12}, {2, 80, 12}}}, {2, {{0, 62, 12}, {2, 92, 12}}}},
         {{0, 50, {"R0", 40, 1 / 1.08, 0, 0, "R", 1.08}, 26, 4}, {2, 80, {"S", 70, 1, 0, 0, "S"}, 18, 4}}, -1},
        {"a region no window 12 s away holds, far over chance", {{0, {{0, 50, 12}}}}, {{0, 50, r40, 26, 4}}, -1},
        {"a reference paired at many places takes few of the places looked at", {{0, crowded0}, {2, crowded2}},
         {{0, 50, r40, 20, 4}}, 0, 40},
        {"another recording's line at another of its places is no rival", {{0, crowded0}, {2, crowded2}},
         {{0, 50, r40, 20, 4}, {2, 112, {"S", 70, 1, 0, 0, "S"}, 14, 4}}, 0, 40},
        // A loop's two places, with window 1 (6 s on) matching the track:
        // the place its match puts the recording at is the one heard.
        {"of its recording's places, the one a nearby match puts it at",
         {{0, {{0, 50, 12}, {0, 80, 12}}}, {1, {}, false, {{"R0", 46, 1, 0, 20, "R"}}},
          {2, {{0, 62, 12}, {0, 92, 12}}}},
         {{0, 50, r40, 20, 4}, {0, 80, {"R0", 70, 1, 0, 0, "R"}, 18, 4}}, 0, 40},
        {"the weaker place, where the nearby match puts it",
         {{0, {{0, 50, 12}, {0, 80, 12}}}, {1, {}, false, {{"R0", 76, 1, 0, 20, "R"}}},
          {2, {{0, 62, 12}, {0, 92, 12}}}},
         {{0, 50, r40, 20, 4}, {0, 80, {"R0", 70, 1, 0, 0, "R"}, 18, 4}}, 0, 70},
        {"a nearby match of the recording at neither place",
         {{0, {{0, 50, 12}, {0, 80, 12}}}, {1, {}, false, {{"R0", 106, 1, 0, 20, "R"}}},
          {2, {{0, 62, 12}, {0, 92, 12}}}},
         {{0, 50, r40, 20, 4}, {0, 80, {"R0", 70, 1, 0, 0, "R"}, 18, 4}}, -1},
        {"nearby matches at both places",
         {{0, {{0, 50, 12}, {0, 80, 12}}}, {1, {}, false, {{"R0", 46, 1, 0, 20, "R"}, {"R0", 76, 1, 0, 20, "R"}}},
          {2, {{0, 62, 12}, {0, 92, 12}}}},
         {{0, 50, r40, 20, 4}, {0, 80, {"R0", 70, 1, 0, 0, "R"}, 18, 4}}, -1},
        {"a nearby match of its recording does not settle another recording's rival",
         {{0, {{0, 50, 12}, {2, 80, 12}}}, {1, {}, false, {{"R0", 46, 1, 0, 20, "R"}}},
          {2, {{0, 62, 12}, {2, 92, 12}}}},
         {{0, 50, r40, 20, 4}, {2, 80, {"S", 70, 1, 0, 0, "S"}, 18, 4}}, -1},
        {"a line at a further place of its own recording is a rival, with no match nearby",
         {{0, {{0, 50, 12}, {0, 80, 12}, {0, 110, 12}}}, {2, {{0, 62, 12}, {0, 92, 12}, {0, 122, 12}}}},
         {{0, 50, r40, 20, 4}, {0, 110, {"R0", 100, 1, 0, 0, "R"}, 14, 4}}, -1},
        {"a further place of its own recording shown better",
         {{0, {{0, 50, 12}, {0, 80, 12}, {0, 110, 12}}}, {2, {{0, 62, 12}, {0, 92, 12}, {0, 122, 12}}}},
         {{0, 50, r40, 20, 4}, {0, 110, {"R0", 100, 1, 0, 0, "R"}, 26, 4}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<lineagreement::Window> windows;
        for (const Window& w : c.windows) {
            lineagreement::Window x;
            x.start = 6.0 * w.index;
            for (const Region& r : w.leads)
                x.leads.push_back({r.ref, r.cell, r.votes});
            if (w.matched)
                x.matches.push_back(matchOf({"S", 10}));
            for (const Said& m : w.matches)
                x.matches.push_back(matchOf(m));
            windows.push_back(std::move(x));
        }
        const auto measure = [&](std::size_t w, const std::vector<Session::Lead>& regions) {
            EXPECT_TRUE(windows[w].matches.empty()) << "window " << w << " has a match of its own";
            EXPECT_LE(regions.size(), lineagreement::leadsLooked);
            std::vector<Session::WeakLine> out;
            for (const Session::Lead& r : regions)
                for (const Through& t : c.lines)
                    if (t.ref == r.ref && t.cell == r.cell) {
                        Session::WeakLine l{matchOf(t.line), 0};
                        l.match.score = 0;
                        l.frames = t.frames;
                        l.chanceFrames = t.chance;
                        out.push_back(l);
                    }
            return out;
        };
        std::vector<std::optional<MatchedMediaItem>> left;
        const auto got = lineagreement::shownThroughLeads(windows, measure, &left);
        ASSERT_EQ(got.size(), windows.size());
        ASSERT_EQ(left.size(), windows.size());
        // The line shown, when its rivals are its own recording elsewhere
        // and no nearby match settles which place is heard, is left among
        // them for the windows around to settle.
        // The place of its recording's that the peaks show best is left.
        const std::string name = c.name;
        std::optional<double> leftAt;
        if (name == "a line elsewhere nearly as shown: a loop" ||
            name == "a nearby match of the recording at neither place" || name == "nearby matches at both places" ||
            name == "a line at a further place of its own recording is a rival, with no match nearby")
            leftAt = 40;
        if (name == "a further place of its own recording shown better")
            leftAt = 100;
        for (std::size_t w = 0; w < left.size(); ++w) {
            ASSERT_EQ(bool(left[w]), leftAt && w == 0) << "window " << w;
            if (left[w]) {
                EXPECT_NEAR(left[w]->predictedCurrentMatchOffset, *leftAt, 1e-9);
            }
        }
        for (std::size_t w = 0; w < got.size(); ++w) {
            if (int(w) != c.at) {
                EXPECT_FALSE(got[w]) << "window " << w;
                continue;
            }
            ASSERT_TRUE(got[w]);
            EXPECT_NEAR(got[w]->predictedCurrentMatchOffset, c.offset, 1e-9);
            EXPECT_EQ(got[w]->properties.text("ref"), "R0");
        }
    }
}

// A line that a window's regions show too little to count alone counts when
// the window 12 s away, without a match of its own, shows it too where the
// line moves to: window 0's regions are paired with window 2's, the line
// through them ("R0" at 40 s) meets `frames` with `chance` on its moved
// copies, and window `partner` shows the line it predicts there as `peaks`
// says (nothing where it is not listed).
TEST(LineAgreement, TwoWindows12sApartShowALineTogether) {
    struct Shows {
        std::size_t window;
        int frames, chance;
    };
    struct Case {
        const char* name;
        int frames, chance;  // window 0's line
        std::vector<Shows> peaks;
        bool shown;
        bool partnerMatched = false;
        bool withMeasure = true;
        Said line = {"R0", 40, 1, 0, 0, "R"};
        std::vector<Said> others = {};  // further lines window 0 shows, 6 frames over chance each
    };
    constexpr int least = lineagreement::pairedWindowFrames;
    const int each = lineagreement::pairedWindowExcess, together = lineagreement::pairedLineExcess;
    const std::vector<Case> cases{
        {"together over the mark", 18, 18 - 10, {{2, 20, 20 - (together - 10)}}, true},
        {"together just short of it", 18, 18 - 10, {{2, 20, 20 - (together - 11)}}, false},
        {"one window too little over chance", 40, 40 - (each - 1), {{2, 40, 40 - together}}, false},
        {"the partner on too few frames", 18, 18 - 11, {{2, least - 1, 0}}, false},
        {"the window itself on too few frames", least - 1, 0, {{2, 40, 40 - together}}, false},
        {"the partner has a match of its own", 18, 8, {{2, 30, 10}}, false, true},
        {"only the window 6 s away shows it, sharing half its sound", 18, 8, {{1, 40, 10}}, false},
        {"the partner not measured", 18, 8, {}, false},
        {"no measure of single lines asked for", 18, 8, {{2, 30, 10}}, false, false, false},
        {"a tempo off both axes of change", 18, 8, {{2, 30, 10}}, false, false, true, {"R0", 40, 1.02, 0, 0, "R"}},
        {"a line elsewhere nearly as shown", 18, 8, {{2, 30, 10}}, false, false, true, {"R0", 40, 1, 0, 0, "R"},
         {{"S", 70, 1, 0, 0, "S"}}},
        {"a copy at the same place is no rival", 18, 8, {{2, 30, 10}}, true, false, true, {"R0", 40, 1, 0, 0, "R"},
         {{"R1", 40 / 1.08, 1, 0, 0, "R", 1.08}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<lineagreement::Window> windows(3);
        for (std::size_t w = 0; w < windows.size(); ++w)
            windows[w].start = 6.0 * double(w);
        windows[0].leads = {{0, 50, 12}};
        windows[2].leads = {{0, 62, 12}};
        for (std::uint32_t i = 0; i < c.others.size(); ++i) {
            windows[0].leads.push_back({2 + i, 80, 12});
            windows[2].leads.push_back({2 + i, 92, 12});
        }
        if (c.partnerMatched)
            windows[2].matches.push_back(matchOf({"S", 10}));
        const auto weak = [](const Said& said, int frames, int chance) {
            Session::WeakLine l{matchOf(said), 0};
            l.match.score = 0;
            l.frames = frames;
            l.chanceFrames = chance;
            return l;
        };
        const auto measureLeads = [&](std::size_t w, const std::vector<Session::Lead>& regions) {
            std::vector<Session::WeakLine> out;
            if (w != 0)
                return out;
            for (const Session::Lead& r : regions) {
                if (r.ref == 0)
                    out.push_back(weak(c.line, c.frames, c.chance));
                else
                    out.push_back(weak(c.others[r.ref - 2], 14, 14 - each));
            }
            return out;
        };
        const auto measureLine = [&](std::size_t w, const MatchedMediaItem& line) -> std::optional<Session::LinePeaks> {
            EXPECT_TRUE(windows[w].matches.empty()) << "window " << w << " has a match of its own";
            if (line.properties.text("ref") != c.line.ref)
                return std::nullopt;
            // The line moved on with the video, at its tempo.
            EXPECT_NEAR(line.predictedCurrentMatchOffset, 40 + 6.0 * double(w), 1e-9);
            for (const Shows& s : c.peaks)
                if (s.window == w)
                    return Session::LinePeaks{s.frames, s.chance};
            return std::nullopt;
        };
        const auto got = c.withMeasure ? lineagreement::shownThroughLeads(windows, measureLeads, nullptr, measureLine)
                                       : lineagreement::shownThroughLeads(windows, measureLeads);
        ASSERT_EQ(got.size(), windows.size());
        EXPECT_FALSE(got[1]);
        EXPECT_FALSE(got[2]);
        ASSERT_EQ(bool(got[0]), c.shown);
        if (got[0]) {
            EXPECT_NEAR(got[0]->predictedCurrentMatchOffset, 40, 1e-9);
            EXPECT_EQ(got[0]->properties.text("ref"), "R0");
            EXPECT_EQ(got[0]->score, 0) << "no landmark of its own";
        }
    }
}

// Of many regions paired, the strongest are looked through, at most
// `leadsPerReference` a reference and one of cells side by side. A
// reference's further places among the strongest are looked through only
// once a line shows, as the rivals of a line of its recording.
TEST(LineAgreement, LooksThroughTheStrongestPairedRegionsOfEachReference) {
    constexpr std::uint32_t k = lineagreement::leadsPerReference;
    const std::uint32_t refs = std::uint32_t(lineagreement::leadsLooked) / k + 10;
    const auto placeOf = [](std::uint32_t i) { return 50 + 30 * i; };
    std::vector<lineagreement::Window> windows(3);
    for (std::size_t w = 0; w < 3; ++w)
        windows[w].start = 6.0 * double(w);
    // Each reference at k + 1 places, weaker one by one, and at the cell
    // beside its first; stronger references first, as a session keeps them.
    // The window 12 s on holds each on the same line.
    for (std::uint32_t r = 0; r < refs; ++r) {
        const std::uint32_t top = 1000 - 10 * r;
        windows[0].leads.push_back({r, placeOf(0), top});
        windows[0].leads.push_back({r, placeOf(0) + 1, top - 1});
        for (std::uint32_t i = 1; i <= k; ++i)
            windows[0].leads.push_back({r, placeOf(i), top - 1 - i});
    }
    for (const auto& l : windows[0].leads)
        windows[2].leads.push_back({l.ref, l.cell + 12, 10});
    for (const bool shows : {false, true}) {
        SCOPED_TRACE(shows ? "a line shows" : "no line shows");
        std::vector<std::vector<Session::Lead>> asked;
        std::vector<std::size_t> calls(windows.size());
        lineagreement::shownThroughLeads(windows, [&](std::size_t w, const std::vector<Session::Lead>& regions) {
            std::vector<Session::WeakLine> out;
            ++calls[w];
            if (w != 0) {
                // The window 12 s on pairs with the first window's regions the same way.
                EXPECT_EQ(regions.size(), lineagreement::leadsLooked);
                return out;
            }
            asked.push_back(regions);
            if (shows && asked.size() == 1) {
                Session::WeakLine l{matchOf({"R", 40}), 0};
                l.match.score = 0;
                l.frames = 20;
                l.chanceFrames = 4;
                out.push_back(l);
            }
            return out;
        });
        EXPECT_EQ(calls[1], 0u) << "a window with no regions of its own";
        EXPECT_EQ(calls[2], 1u);
        ASSERT_EQ(asked.size(), shows ? 2u : 1u);
        // The strongest references, each at its k strongest places.
        ASSERT_EQ(asked[0].size(), lineagreement::leadsLooked);
        for (std::uint32_t i = 0; i < asked[0].size(); ++i) {
            EXPECT_EQ(asked[0][i].ref, i / k);
            EXPECT_EQ(asked[0][i].cell, placeOf(i % k));
        }
        if (!shows)
            continue;
        // Then the further places among the strongest `leadsLooked`: those
        // of the strongest references.
        ASSERT_EQ(asked[1].size(), lineagreement::leadsLooked / (k + 1));
        for (std::uint32_t i = 0; i < asked[1].size(); ++i) {
            EXPECT_EQ(asked[1][i].ref, i);
            EXPECT_EQ(asked[1][i].cell, placeOf(k));
        }
    }
}

// Windows 4 and 5 hear one looping passage of track A: window 5 matches it
// where it plays (130 s at its start), window 4 a loop of 16 s later than it
// plays (140 s where 124 s is right). Each window also hears the track where
// its neighbours' matches put it when its peaks show that line (`peaks` as
// above; lines not listed meet 2 and 2).
TEST(LineAgreement, AWindowMatchingALoopingTrackElsewhereAlsoHearsItWhereItsNeighboursDo) {
    struct Case {
        const char* name;
        std::vector<Heard> heard;
        std::vector<Shown> peaks;
        std::vector<std::vector<double>> places;  // each window's new lines
        bool wanted = true;
    };
    const Said late{"A", 140}, right{"A", 130};
    const std::vector<Case> cases{
        {"each window where the other's match puts it", {{4, {late}, {}}, {5, {right}, {}}},
         {{"A", 124, 20, 4}, {"A", 146, 20, 4}}, {{124}, {146}}},
        {"only where the peaks show it", {{4, {late}, {}}, {5, {right}, {}}}, {{"A", 124, 20, 4}}, {{124}, {}}},
        {"too little over chance", {{4, {late}, {}}, {5, {right}, {}}}, {{"A", 124, 20, 9}}, {{}, {}}},
        {"too few frames", {{4, {late}, {}}, {5, {right}, {}}}, {{"A", 124, 13, 0}}, {{}, {}}},
        {"a window without a match of the track", {{4, {{"B", 10}}, {}}, {5, {right}, {}}}, {{"A", 124, 20, 4}},
         {{}, {}}},
        {"a window without a match", {{4, {}, {}}, {5, {right}, {}}}, {{"A", 124, 20, 4}}, {{}, {}}},
        {"a track not asked about", {{4, {late}, {}}, {5, {right}, {}}}, {{"A", 124, 20, 4}, {"A", 146, 20, 4}},
         {{}, {}}, false},
        {"already at that place", {{4, {{"A", 124.5}}, {}}, {5, {right}, {}}}, {{"A", 124, 20, 4}}, {{}, {}}},
        {"lines of no landmarks of their own predict nothing", {{4, {late}, {}}, {5, {{"A", 130, 1, 0, 0}}, {}}},
         {{"A", 124, 20, 4}}, {{}, {}}},
        {"three windows away: too far", {{2, {late}, {}}, {5, {right}, {}}}, {{"A", 112, 20, 4}}, {{}, {}}},
        {"another copy of the recording", {{4, {{"A2", 140, 1, 0, 20, "R"}}, {}}, {5, {{"A", 130, 1, 0, 20, "R"}}, {}}},
         {{"A", 124, 20, 4}}, {{124}, {}}},
        {"two neighbours at one place are tried once",
         {{3, {}, {}}, {4, {late}, {}}, {5, {right}, {}}, {6, {{"A", 136.2}}, {}}},
         {{"A", 124, 20, 4}, {"A", 124.2, 20, 4}}, {{}, {124}, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto windows = windowsOf(c.heard);
        int measured = 0;
        const auto measure = [&](std::size_t, const MatchedMediaItem& line) -> std::optional<Session::LinePeaks> {
            ++measured;
            return peaksOn(c.peaks, line);
        };
        const auto got =
            lineagreement::otherPlaces(windows, measure, [&](const MatchedMediaItem&) { return c.wanted; });
        ASSERT_EQ(got.size(), c.places.size());
        for (std::size_t w = 0; w < got.size(); ++w) {
            ASSERT_EQ(got[w].size(), c.places[w].size()) << "window " << w;
            for (std::size_t i = 0; i < got[w].size(); ++i) {
                EXPECT_NEAR(got[w][i].predictedCurrentMatchOffset, c.places[w][i], 1e-6);
                EXPECT_EQ(got[w][i].score, 0) << "no landmark of its own";
            }
        }
        if (!c.wanted) {
            EXPECT_EQ(measured, 0);
        }
    }
}


// A shard is matched around two windows close together that hold one line
// of a reference among their strongest regions, strong enough in both; the
// line is told at the later window, with how far back the earlier lies.
// Neighbouring windows, which share half their sound, may be asked for more.
TEST(LineAgreement, AGlanceShowsALineOnlyWhereTwoNearbyWindowsHoldIt) {
    using Glances = std::vector<std::vector<Session::Lead>>;
    const std::uint32_t v = lineagreement::glanceVotes;
    const std::uint32_t n = lineagreement::glanceNeighbourVotes;
    static_assert(lineagreement::glanceNeighbourVotes > lineagreement::glanceVotes);
    struct Case {
        const char* name;
        Glances glances;
        std::optional<std::size_t> shownAt;
        std::size_t from = 0;
        std::uint32_t neighbourVotes = lineagreement::glanceVotes;
    };
    const std::vector<Case> cases{
        {"the next window 6 cells on", {{{3, 40, v}}, {{3, 46, v}}}, 1, 1},
        {"a cell early or late", {{{3, 40, v}, {1, 9, v}}, {{3, 45, v + 4}}, {{3, 53, v}}}, 1, 1},
        {"three windows on, 18 cells on", {{{3, 40, v}}, {}, {}, {{3, 58, v}}}, 3, 3},
        {"a line late in the video", {{}, {{2, 7, v}}, {}, {{5, 30, v}}, {{5, 36, v}}}, 4, 1},
        {"the earliest of two windows it shows with", {{{3, 40, v}}, {{3, 46, v}}, {{3, 52, v}}}, 1, 1},
        {"four windows on is too far", {{{3, 40, v}}, {}, {}, {}, {{3, 64, v}}}, std::nullopt},
        {"two cells off the line", {{{3, 40, v}}, {{3, 48, v}}}, std::nullopt},
        {"another reference", {{{3, 40, v}}, {{4, 46, v}}}, std::nullopt},
        {"the same place in both windows", {{{3, 40, v}}, {{3, 40, v}}}, std::nullopt},
        {"too few votes in one", {{{3, 40, v}}, {{3, 46, v - 1}}}, std::nullopt},
        {"too few in the earlier", {{{3, 40, v - 1}}, {{3, 46, 200}}}, std::nullopt},
        {"one window", {{{3, 40, 200}}}, std::nullopt},
        {"windows with nothing", {{}, {}, {}}, std::nullopt},
        {"neighbours asked for more, under it in one", {{{3, 40, n}}, {{3, 46, n - 1}}}, std::nullopt, 0, n},
        {"under it in the earlier", {{{3, 40, n - 1}}, {{3, 46, 200}}}, std::nullopt, 0, n},
        {"neighbours at the mark asked", {{{3, 40, n}}, {{3, 46, n}}}, 1, 1, n},
        {"windows two apart keep the usual mark", {{{3, 40, v}}, {}, {{3, 52, v}}}, 2, 2, n},
        {"weak neighbours, told from two apart", {{{3, 40, v}}, {{3, 46, v}}, {{3, 52, v}}}, 2, 2, n},
        {"a neighbours' mark under the usual one", {{{3, 40, v - 1}}, {{3, 46, v - 1}}}, std::nullopt, 0, 1},
    };
    for (const Case& c : cases) {
        std::optional<std::size_t> shownAt;
        std::size_t from = 0;
        for (std::size_t k = 0; k < c.glances.size() && !shownAt; ++k)
            if ((from = lineagreement::glanceLineFrom(c.glances, k, 6.0, c.neighbourVotes)) > 0)
                shownAt = k;
        EXPECT_EQ(shownAt, c.shownAt) << c.name;
        EXPECT_EQ(from, c.from) << c.name;
        EXPECT_EQ(lineagreement::glanceLineFrom(c.glances, c.glances.size(), 6.0, c.neighbourVotes), 0u)
            << "past the last window";
        // Asked at the last window, a line with two earlier windows is told
        // from the earlier of them.
        if (c.glances.size() == 3 && c.shownAt) {
            EXPECT_EQ(lineagreement::glanceLineFrom(c.glances, 2, 6.0, c.neighbourVotes), 2u) << c.name;
        }
    }
}

}  // namespace
}  // namespace sonark
