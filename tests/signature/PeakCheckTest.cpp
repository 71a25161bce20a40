#include "signature/Analysis.h"
#include "signature/ReferencePeaks.h"
#include "signature/Verify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace sonark {
namespace {

// Scattered peaks over `frames` frames, about 8 a second, 300 Hz .. 4.5 kHz.
std::vector<Peak> scattered(std::uint32_t frames, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> octave(0.3, 4.1);
    std::vector<Peak> peaks;
    for (std::uint32_t f = 3; f < frames; f += 5 + rng() % 15)
        peaks.push_back({f, std::uint16_t(std::lround(analysis::lowHz * std::exp2(octave(rng)) * 4)), 40});
    return peaks;
}

TEST(ReferencePeaks, GivesBackEachReferencesPeaksAcrossBlocks) {
    ReferencePeaks store;
    const auto first = scattered(1000, 1), second = scattered(600, 2);
    store.add(first, 1000);
    store.add({}, 300);  // a silent reference holds blocks but no peaks
    store.add(second, 600);
    ASSERT_EQ(store.references(), 3u);
    std::vector<ReferencePeaks::Coded> out;
    struct Case {
        std::uint32_t ref;
        std::int64_t from, to;
    };
    for (const Case c : {Case{0, 0, 999}, Case{0, 250, 260}, Case{0, -40, 30}, Case{0, 700, 5000}, Case{1, 0, 299},
                         Case{2, 255, 513}, Case{2, 0, 599}}) {
        const auto& peaks = c.ref == 0 ? first : second;
        std::vector<ReferencePeaks::Coded> expected;
        if (c.ref != 1)
            for (const Peak& p : peaks)
                if (p.frame >= c.from && p.frame <= c.to)
                    expected.push_back({p.frame, ReferencePeaks::stepOf(p.hz())});
        store.collect(c.ref, c.from, c.to, out);
        ASSERT_EQ(out.size(), expected.size()) << c.ref << " " << c.from << ".." << c.to;
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].frame, expected[i].frame);
            EXPECT_EQ(out[i].step, expected[i].step);
        }
    }
    store.collect(3, 0, 100, out);  // no such reference
    EXPECT_TRUE(out.empty());
}

TEST(ReferencePeaks, PitchStepsCoverThePeakRange) {
    EXPECT_EQ(ReferencePeaks::stepOf(250), 0);
    EXPECT_EQ(ReferencePeaks::stepOf(500), ReferencePeaks::stepsPerOctave);
    EXPECT_EQ(ReferencePeaks::stepOf(100), 0);
    EXPECT_LE(ReferencePeaks::stepOf(5000), 255);
    EXPECT_GT(ReferencePeaks::stepOf(5000), ReferencePeaks::stepOf(4900));
}

// The query is the reference's peaks from `start`, played `scale` times slower
// (reference frames = start + scale x query frames) and moved in pitch by
// `skew` octaves.
std::vector<Peak> moved(const std::vector<Peak>& ref, double start, double scale, double skew, std::uint32_t frames) {
    std::vector<Peak> out;
    for (const Peak& p : ref) {
        const double q = (p.frame - start) / scale;
        if (q < 0 || q >= frames)
            continue;
        out.push_back({std::uint32_t(std::lround(q)), std::uint16_t(std::lround(p.hz() * std::exp2(skew) * 4)), 40});
    }
    return out;
}

// One item per reference, each a recording of its own.
std::vector<MediaItem> recordings(std::size_t n) {
    std::vector<MediaItem> items(n);
    for (std::size_t r = 0; r < n; ++r)
        items[r].set(std::string(MediaItem::recordingKey), "recording " + std::to_string(r));
    return items;
}

// The first 4.2 s of `peaks` over and over, for 30 s: a loop, or a drum
// sample played in one pattern at one tempo.
std::vector<Peak> repeating(const std::vector<Peak>& peaks) {
    std::vector<Peak> out;
    for (std::uint32_t start = 0; start < 3000; start += 420)
        for (const Peak& p : peaks)
            if (p.frame < 420 && start + p.frame < 3000)
                out.push_back({start + p.frame, p.quarterHz, p.strength});
    return out;
}

TEST(PeakCheck, FindsTheQueryPeaksAlongTheTrueLineOnly) {
    const auto ref = scattered(3000, 7);
    ReferencePeaks store;
    store.add(ref, 3000);
    peakcheck::QueryPeaks query;
    query.prepare(moved(ref, 800, 1.03, 0.04, 1200));
    const int n = int(query.frames.size());
    std::vector<ReferencePeaks::Coded> scratch;
    struct Case {
        double start, scale, skew;
        int atLeast, atMost;
    };
    for (const Case c : {Case{800, 1.03, 0.04, n - 2, n},  // the line itself (rounding may lose one or two)
                         Case{804, 1.03, 0.04, 0, n / 4},  // 40 ms off
                         Case{800, 1.03, 0.0, 0, n / 4},   // key not followed
                         Case{800, 1.0, 0.04, 0, n / 2},   // tempo not followed: only the start agrees
                         Case{0, 1.03, 0.04, 0, n / 4}}) {  // 8 s early, past what chance looks at
        const auto got = peakcheck::shared(store, 3000, query, {0, c.start, c.scale, c.skew}, scratch);
        EXPECT_GE(got.peaks, c.atLeast) << c.start << " " << c.scale << " " << c.skew;
        EXPECT_LE(got.peaks, c.atMost) << c.start << " " << c.scale << " " << c.skew;
        EXPECT_EQ(got.inside, n);
        // One peak a frame here, so frames and peaks agree; moved lines see chance only.
        EXPECT_EQ(got.frames, got.peaks);
        EXPECT_LE(got.chanceFrames, n / 4) << c.start;
    }
    // Past the reference's end nothing is inside.
    EXPECT_EQ(peakcheck::shared(store, 3000, query, {0, 3100, 1.0, 0.04}, scratch).inside, 0);
}

// A line fitted from a few landmarks is a little off in tempo: turned about the
// query's middle by up to 0.3 %, its ends miss the peaks by almost 2 frames.
// The peaks still count along the line that fits them.
TEST(PeakCheck, FollowsALineALittleOffInTempo) {
    const auto a = scattered(3000, 61);
    ReferencePeaks store;
    store.add(a, 3000);
    const auto peaks = moved(a, 800, 1.03, 0.04, 1200);
    peakcheck::QueryPeaks query;
    query.prepare(peaks);
    const double mid = (peaks.front().frame + peaks.back().frame) / 2.0;
    const int n = int(peaks.size());
    std::vector<ReferencePeaks::Coded> scratch;
    for (const double off : {0.0, 0.003, -0.003}) {
        const auto got = peakcheck::shared(store, 3000, query, {0, 800 - off * mid, 1.03 + off, 0.04}, scratch);
        EXPECT_GE(got.frames, n - 2) << off;
    }
}

// A region of votes says only where, within 3 s, a reference's line may lie.
// The line is found from the peaks alone: a third of the reference's peaks
// kept, among a voice's three times as many, at a tempo and key the copies
// leave between them.
TEST(PeakCheck, FindsTheLineThroughARegionFromThePeaksAlone) {
    const auto ref = scattered(6000, 21);
    ReferencePeaks store;
    store.add(ref, 6000);
    struct Case {
        double start, scale, skew;
    };
    for (const Case c : {Case{2000, 1.0, 0.0}, Case{2000, 1.04, std::log2(1.04)}, Case{3120, 0.96, std::log2(0.96)},
                         Case{2075, 1.0, std::log2(1.03)}, Case{2000, 1.06, 0.0}}) {
        SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.scale) + " " + std::to_string(c.skew));
        std::vector<Peak> peaks;
        const auto held = moved(ref, c.start, c.scale, c.skew, 1280);
        for (std::size_t i = 0; i < held.size(); i += 3)
            peaks.push_back(held[i]);
        for (const std::uint32_t seed : {91u, 92u, 93u, 94u})
            for (const Peak& p : scattered(1280, seed + std::uint32_t(c.start)))
                peaks.push_back(p);
        std::sort(peaks.begin(), peaks.end());
        peakcheck::QueryPeaks query;
        query.prepare(peaks);
        peakcheck::PeaksByStep byStep;
        byStep.prepare(query);
        std::vector<ReferencePeaks::Coded> scratch;
        // The region: the second of offset the line starts in, and one either side.
        const double cell = std::floor(c.start / 100);
        const auto found = peakcheck::lineThrough(store, 0, (cell - 1) * 100, (cell + 2) * 100, byStep, scratch);
        EXPECT_GE(found.pairs, int(held.size() / 3) - 2);
        EXPECT_NEAR(found.line.refFrameAtStart, c.start, 2.0);
        EXPECT_NEAR(found.line.scale, c.scale, 0.003);
        EXPECT_NEAR(found.line.skewOctaves, c.skew, 0.003);
        const auto shared = peakcheck::shared(store, 6000, query, found.line, scratch, 8);
        EXPECT_GE(shared.frames - shared.chanceFrames, int(held.size() / 3) / 2);
        // A region the line does not pass through finds nothing like it.
        const auto elsewhere = peakcheck::lineThrough(store, 0, (cell + 10) * 100, (cell + 13) * 100, byStep, scratch);
        const auto there = peakcheck::shared(store, 6000, query, elsewhere.line, scratch, 8);
        EXPECT_LT(there.frames - there.chanceFrames, 8);
    }
}

TEST(PeakCheck, ChoosesOnlyAnUnrivalledWellSupportedLine) {
    const auto a = scattered(3000, 11), b = scattered(3000, 12);
    ReferencePeaks store;
    store.add(a, 3000);
    store.add(b, 3000);
    const std::vector<std::uint32_t> frames{3000, 3000};
    // The query is reference 0 from frame 500, with half its peaks gone.
    std::vector<Peak> kept;
    for (const Peak& p : moved(a, 500, 1.0, 0.0, 1200))
        if (p.frame % 2)
            kept.push_back(p);
    peakcheck::QueryPeaks query;
    query.prepare(kept);
    const peakcheck::Line truth{0, 500, 1.0, 0.0};
    struct Case {
        const char* what;
        std::vector<peakcheck::Candidate> candidates;
        int chosen;
    };
    const int landmarks = peakcheck::minLandmarks + 1, moments = peakcheck::minMoments;
    const Case cases[] = {
        {"alone", {{truth, landmarks, moments, {}}}, 0},
        {"too few landmarks", {{truth, peakcheck::minLandmarks - 1, moments, {}}}, -1},
        {"too few moments", {{truth, landmarks, peakcheck::fewMoments - 1, {}}}, -1},
        {"few moments, shown by many frames", {{truth, landmarks, peakcheck::minMoments - 1, {}}}, 0},
        {"beside chance lines",
         {{{1, 900, 1.0, 0.0}, landmarks, moments, {}}, {truth, landmarks, moments, {}},
          {{0, 2000, 1.0, 0.0}, landmarks, moments, {}}},
         1},
        {"the same line twice", {{truth, landmarks, moments, {}}, {{0, 502, 1.0, 0.0}, landmarks, moments, {}}}, 0},
        {"a rival at another offset",
         {{truth, landmarks, moments, {}}, {{0, 500, 1.0, 0.0}, 3, 3, {}}, {{0, 900, 1.0, 0.0}, 3, 3, {}}},
         -1},
        {"no candidate", {}, -1},
    };
    // The rival at another offset shares the true peaks: there reference 0
    // repeats itself 400 frames later.
    ReferencePeaks looping;
    std::vector<Peak> loop;
    for (const Peak& p : a)
        if (p.frame < 1500)
            loop.push_back(p);
    for (const Peak& p : a)
        if (p.frame >= 500 && p.frame < 1600)
            loop.push_back({p.frame + 400, p.quarterHz, p.strength});
    std::sort(loop.begin(), loop.end());
    loop.erase(std::unique(loop.begin(), loop.end()), loop.end());
    looping.add(loop, 3000);
    looping.add(b, 3000);
    std::vector<ReferencePeaks::Coded> scratch;
    for (const Case& c : cases) {
        auto candidates = c.candidates;
        const bool loop = std::string(c.what) == "a rival at another offset";
        const ReferencePeaks& refs = loop ? looping : store;
        int amongOwnPlaces = 0;
        EXPECT_EQ(peakcheck::choose(refs, frames, recordings(2), query, candidates, scratch, &amongOwnPlaces),
                  c.chosen)
            << c.what;
        // Its own recording's other place alone keeps the true line from being
        // taken: which place the window hears is left to its neighbours.
        EXPECT_EQ(amongOwnPlaces, loop ? 0 : -1) << c.what;
    }
}

// Music played between two copies' changes (4 % slow, where the copies are 8 %
// slow and as recorded) shows on the recording and on its copy at one place:
// the copy confirms the line, where another recording there would make it
// ambiguous.
TEST(PeakCheck, TheRecordingsOwnCopyAtTheSamePlaceIsNoRival) {
    const auto a = scattered(3000, 31);
    constexpr double rate = 0.92;  // the copy's second s is the recording's s x rate
    const std::uint32_t copyFrames = std::uint32_t(3000 / rate);
    ReferencePeaks store;
    store.add(a, 3000);
    store.add(moved(a, 0, rate, std::log2(rate), copyFrames), copyFrames);
    const std::vector<std::uint32_t> frames{3000, copyFrames};
    constexpr double speed = 0.96;
    std::vector<Peak> kept;
    for (const Peak& p : moved(a, 500, speed, std::log2(speed), 1200))
        if (p.frame % 2)
            kept.push_back(p);
    peakcheck::QueryPeaks query;
    query.prepare(kept);
    const peakcheck::Line onRecording{0, 500, speed, std::log2(speed)},
        onCopy{1, 500 / rate, speed / rate, std::log2(speed / rate)};
    std::vector<MediaItem> items(2);
    items[0].set(std::string(MediaItem::recordingKey), "A");
    items[1].set(std::string(MediaItem::recordingKey), "A");
    items[1].set(std::string(MediaItem::rateKey), rate);
    struct Case {
        const char* what;
        std::string copyOf;
        bool chosen;  // either line: both put the recording at one place
    };
    std::vector<ReferencePeaks::Coded> scratch;
    for (const Case& c : {Case{"its own copy", "A", true}, Case{"another recording's", "B", false}}) {
        items[1].set(std::string(MediaItem::recordingKey), c.copyOf);
        std::vector<peakcheck::Candidate> candidates{
            {onRecording, peakcheck::minLandmarks + 2, peakcheck::minMoments, {}},
            {onCopy, peakcheck::minLandmarks, peakcheck::minMoments, {}}};
        int amongOwnPlaces = 0;
        EXPECT_EQ(peakcheck::choose(store, frames, items, query, candidates, scratch, &amongOwnPlaces) >= 0, c.chosen)
            << c.what;
        EXPECT_EQ(amongOwnPlaces, -1) << c.what;  // another recording's line is a rival like any other
        // Both lines are shown, well over chance: as a rival, the copy's would count.
        const auto excess = [](const peakcheck::Candidate& k) { return k.shared.frames - k.shared.chanceFrames; };
        EXPECT_GE(excess(candidates[0]), peakcheck::minExcess) << c.what;
        EXPECT_GE(excess(candidates[1]), peakcheck::rivalShare * excess(candidates[0])) << c.what;
    }
}

// A candidate with the landmarks to stand alone is judged against the chance
// votes its reference drew in the query: the same landmarks stand on a
// reference that drew few and need the query's peaks on one that drew many.
TEST(PeakCheck, LandmarksAreJudgedAgainstTheChanceTheirReferenceDrew) {
    const auto a = scattered(3000, 71), b = scattered(3000, 72);
    ReferencePeaks store;
    store.add(a, 3000);
    store.add(b, 3000);
    peakcheck::QueryPeaks query;
    query.prepare(moved(a, 600, 1.0, 0.0, 1200));
    const peakcheck::Line truth{0, 600, 1.0, 0.0}, elsewhere{1, 900, 1.0, 0.0}, early{0, 560, 1.0, 0.0};
    const int least = 12;
    const double few = 0.5, many = 6.0;
    // The fewest landmarks that stand on the few votes alone.
    const int edge = least + int(std::ceil(peakcheck::chanceWeight * few));
    const int clearOfMany = least + int(std::ceil(peakcheck::chanceWeight * many));
    struct Case {
        const char* what;
        peakcheck::Line line;
        int landmarks;
        double perCell;
        bool stands;
    };
    const Case cases[] = {
        {"no chance votes", elsewhere, least, 0.0, true},
        {"clear of a few chance votes", elsewhere, edge, few, true},
        {"one landmark short of them", elsewhere, edge - 1, few, false},
        {"the same count on a reference that drew many", elsewhere, edge, many, false},
        {"the same, at the wrong offset of the right reference", early, edge, many, false},
        {"the same, shown by the query's peaks", truth, edge, many, true},
        {"clear of many chance votes", elsewhere, clearOfMany, many, true},
        {"one landmark short of them", elsewhere, clearOfMany - 1, many, false},
    };
    std::vector<ReferencePeaks::Coded> scratch;
    for (const Case& c : cases)
        EXPECT_EQ(peakcheck::standsAlone(store, 3000, query, c.line, c.landmarks, least, c.perCell, scratch), c.stands)
            << c.what << " (" << c.landmarks << " landmarks, " << c.perCell << " votes a cell)";
}

// A candidate whose landmarks are too few over chance needs its line shown by
// more of the query's frames than a weak candidate: the true line, shown by
// the first few of the query's peaks, stands from `aloneExcess` frames over
// chance, not from `minExcess`.
TEST(PeakCheck, LandmarksShortOfChanceNeedMoreFramesThanAWeakLine) {
    const auto a = scattered(3000, 71);
    ReferencePeaks store;
    store.add(a, 3000);
    const auto all = moved(a, 600, 1.0, 0.0, 1200);
    const peakcheck::Line truth{0, 600, 1.0, 0.0};
    const int least = 12;
    const double many = 6.0;  // votes a cell: the landmarks alone do not stand
    std::vector<ReferencePeaks::Coded> scratch;
    bool refusedAboveWeak = false, stoodAtAlone = false;
    for (std::size_t n = 1; n <= 40 && n <= all.size(); ++n) {
        peakcheck::QueryPeaks query;
        query.prepare({all.begin(), all.begin() + std::ptrdiff_t(n)});
        const auto shown = peakcheck::shared(store, 3000, query, truth, scratch, peakcheck::minFrames);
        const int excess = shown.frames - shown.chanceFrames;
        const bool stands = peakcheck::standsAlone(store, 3000, query, truth, least, least, many, scratch);
        EXPECT_EQ(stands, shown.frames >= peakcheck::minFrames && excess >= peakcheck::aloneExcess)
            << n << " peaks, " << shown.frames << " frames, " << excess << " over chance";
        refusedAboveWeak |= !stands && shown.frames >= peakcheck::minFrames && excess >= peakcheck::minExcess;
        stoodAtAlone |= stands && excess == peakcheck::aloneExcess;
    }
    EXPECT_TRUE(refusedAboveWeak) << "a line a weak candidate would take is refused";
    EXPECT_TRUE(stoodAtAlone) << "the line stands from aloneExcess frames over chance";
}

// A line on fewer moments needs more frames over chance: the same true line,
// shown by few or by many of the query's frames, on enough moments or fewer.
TEST(PeakCheck, FewerMomentsNeedMoreFramesOverChance) {
    const auto a = scattered(3000, 41);
    ReferencePeaks store;
    store.add(a, 3000);
    const auto all = moved(a, 600, 1.0, 0.0, 1200);
    struct Case {
        int moments;
        std::size_t peaks;  // the query keeps the first this many of the line's peaks
        int chosen;
    };
    const std::size_t few = std::size_t(peakcheck::minExcess + 4), many = std::size_t(peakcheck::fewMomentsExcess + 12);
    ASSERT_GE(all.size(), many);
    std::vector<ReferencePeaks::Coded> scratch;
    for (const Case c : {Case{peakcheck::minMoments, few, 0}, Case{peakcheck::minMoments - 1, few, -1},
                         Case{peakcheck::minMoments - 1, many, 0}, Case{peakcheck::fewMoments, many, 0},
                         Case{peakcheck::fewMoments - 1, many, -1}}) {
        peakcheck::QueryPeaks query;
        query.prepare({all.begin(), all.begin() + std::ptrdiff_t(c.peaks)});
        std::vector<peakcheck::Candidate> candidates{{{0, 600, 1.0, 0.0}, peakcheck::minLandmarks, c.moments, {}}};
        EXPECT_EQ(peakcheck::choose(store, {3000}, recordings(1), query, candidates, scratch), c.chosen)
            << c.moments << " moments, " << c.peaks << " peaks";
        // The few frames stand between the two excesses, the many above both.
        const int excess = candidates[0].shared.frames - candidates[0].shared.chanceFrames;
        if (c.peaks == few) {
            EXPECT_GE(excess, peakcheck::minExcess);
            EXPECT_LT(excess, peakcheck::fewMomentsExcess);
        } else {
            EXPECT_GE(excess, peakcheck::fewMomentsExcess);
        }
    }
}

// Weak candidates may show a change of speed (tempo and pitch together) or of
// pitch alone, not a stretch of tempo alone: songs with a beat line up at some
// tempo by chance.
TEST(PeakCheck, WeakCandidatesMayChangeSpeedOrPitchButNotTempoAlone) {
    const auto a = scattered(3000, 21);
    ReferencePeaks store;
    store.add(a, 3000);
    const std::vector<std::uint32_t> frames{3000};
    struct Case {
        double scale, pitch;  // factors
        int chosen;
    };
    std::vector<ReferencePeaks::Coded> scratch;
    for (const Case c : {Case{1.0, 1.0, 0}, Case{1.04, 1.04, 0}, Case{0.96, 0.96, 0}, Case{1.0, 1.03, 0},
                         Case{1.03, 1.0, -1}, Case{1.03, 0.98, -1}}) {
        peakcheck::QueryPeaks query;
        query.prepare(moved(a, 400, c.scale, std::log2(c.pitch), 1200));
        std::vector<peakcheck::Candidate> candidates{
            {{0, 400, c.scale, std::log2(c.pitch)}, peakcheck::minLandmarks, peakcheck::minMoments, {}}};
        EXPECT_EQ(peakcheck::choose(store, frames, recordings(1), query, candidates, scratch), c.chosen)
            << "scale " << c.scale << " pitch " << c.pitch;
    }
}

// A change of speed is met alike whichever way it goes: along the true line of
// a slowed copy (reference frames advance 0.96 a query frame, pitch 4 % lower)
// as many of the query's peaks meet the reference as along a quickened one, and
// its moved copies meet no more by chance. Half the peaks are kept, as a voice
// over the music leaves them, so the line is a weak one the check must confirm.
// A line of the same landmarks fitted a step of the tempo search nearer no
// change (the search keeps the smaller change when few landmarks tie) is off
// the speed axis: it is not the copy's line, and is refused.
TEST(PeakCheck, MeetsSlowedAndQuickenedCopiesAlike) {
    const auto a = scattered(3000, 71);
    ReferencePeaks store;
    store.add(a, 3000);
    const std::vector<std::uint32_t> frames{3000};
    struct Case {
        double speed;      // the copy's speed: tempo and pitch together
        double fitted;     // the line's scale as fitted
        int chosen;
    };
    std::vector<ReferencePeaks::Coded> scratch;
    int framesAt[2] = {0, 0};  // along the true lines of 0.96 and 1.04
    for (const Case c : {Case{0.96, 0.96, 0}, Case{1.04, 1.04, 0}, Case{0.955, 0.955, 0}, Case{1.045, 1.045, 0},
                         Case{0.96, 0.965, -1}, Case{1.04, 1.035, -1}}) {
        std::vector<Peak> kept;
        for (const Peak& p : moved(a, 500, c.speed, std::log2(c.speed), 1200))
            if (p.frame % 2)
                kept.push_back(p);
        peakcheck::QueryPeaks query;
        query.prepare(kept);
        // Fitted about the query's middle, as the landmark search does.
        const double mid = 600;
        const peakcheck::Line line{0, 500 + (c.speed - c.fitted) * mid, c.fitted, std::log2(c.speed)};
        std::vector<peakcheck::Candidate> candidates{{line, peakcheck::minLandmarks, peakcheck::minMoments, {}}};
        EXPECT_EQ(peakcheck::choose(store, frames, recordings(1), query, candidates, scratch), c.chosen)
            << "speed " << c.speed << " fitted " << c.fitted;
        const auto& got = candidates[0].shared;
        if (c.speed == c.fitted) {
            EXPECT_GE(got.frames, int(kept.size()) - 2) << c.speed;
            EXPECT_LE(got.chanceFrames, int(kept.size()) / 4) << c.speed;
        }
        if (c.fitted == 0.96 || c.fitted == 1.04)
            framesAt[c.fitted > 1] = got.frames - got.chanceFrames;
    }
    // Over the same 12 s of query the slowed copy covers 4 % less of the
    // reference than the quickened one covers more: its excess may be a little
    // smaller, never a fraction of it.
    EXPECT_GE(framesAt[0], framesAt[1] * 8 / 10);
}

// What chance gives is counted on the reference itself, also seconds away from
// the line: a reference that repeats itself (a 4.2 s pattern here, as a loop or
// a drum sample played in one pattern at one tempo) meets a query of its
// pattern anywhere, so a weak line on it is no evidence, while the same query
// on a reference that never repeats is.
TEST(PeakCheck, AReferenceThatRepeatsItselfNeedsMore) {
    const auto plain = scattered(3000, 31);
    const auto looped = repeating(plain);
    struct Case {
        const char* what;
        const std::vector<Peak>& reference;
        int chosen;
    };
    std::vector<ReferencePeaks::Coded> scratch;
    for (const Case& c : {Case{"never repeats", plain, 0}, Case{"repeats every 4.2 s", looped, -1}}) {
        ReferencePeaks store;
        store.add(c.reference, 3000);
        // Half the peaks of 12 s from frame 1000: a weak but true line.
        std::vector<Peak> kept;
        for (const Peak& p : moved(c.reference, 1000, 1.0, 0.0, 1200))
            if (p.frame % 2)
                kept.push_back(p);
        peakcheck::QueryPeaks query;
        query.prepare(kept);
        std::vector<peakcheck::Candidate> candidates{
            {{0, 1000, 1.0, 0.0}, peakcheck::minLandmarks, peakcheck::minMoments, {}}};
        EXPECT_EQ(peakcheck::choose(store, {3000}, recordings(1), query, candidates, scratch), c.chosen) << c.what;
        EXPECT_GE(candidates[0].shared.frames, peakcheck::minFrames) << c.what;
    }
}

// What chance gives a line is the most frames any of its moved copies meets,
// each copy counted as a line of its own: a query peak meets a reference peak
// within `frameReach` frames and `stepReach` steps of where the copy puts it,
// inside the reference. Dense references make every copy meet peaks by
// chance, so the copy that meets most differs from case to case; lines half a
// frame off the grid put peaks on the edges of that reach.
TEST(PeakCheck, CountsEachMovedCopyOfALineAsALineOfItsOwn) {
    // A peak every 1 to 3 frames, 300 Hz .. 4.5 kHz.
    auto dense = [](std::uint32_t seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> octave(0.3, 4.1);
        std::vector<Peak> peaks;
        for (std::uint32_t f = 0; f < 3000; f += 1 + rng() % 3)
            peaks.push_back({f, std::uint16_t(std::lround(analysis::lowHz * std::exp2(octave(rng)) * 4)), 40});
        return peaks;
    };
    const auto looped = repeating(scattered(3000, 42));
    // The first 7 s over and over: the copy moved furthest meets most.
    std::vector<Peak> longLoop;
    for (const Peak& p : scattered(3000, 49))
        for (std::uint32_t start = 0; p.frame < 700 && start + p.frame < 3000; start += 700)
            longLoop.push_back({start + p.frame, p.quarterHz, p.strength});
    std::sort(longLoop.begin(), longLoop.end(), [](const Peak& a, const Peak& b) { return a.frame < b.frame; });
    struct Case {
        const char* what;
        std::vector<Peak> reference;
        std::uint32_t referenceFrames;
        double start, skew;
    };
    std::vector<Case> cases{{"looped", looped, 3000, 1000.5, 0.0},
                            {"looped, moved in pitch", looped, 3000, 1000.5, 0.03},
                            {"looped, near its start", looped, 3000, 300.5, 0.0},
                            {"looped every 7 s, near its start", longLoop, 3000, 300.5, 0.0}};
    for (std::uint32_t seed = 50; seed < 62; ++seed)
        cases.push_back({"dense", dense(seed), 3000, 900 + (seed % 2 ? 0.5 : 0.0), 0.01 * (int(seed % 5) - 2)});
    for (std::uint32_t seed = 62; seed < 68; ++seed)
        cases.push_back({"dense, reaching past its end", dense(seed), 2400, 1350.5, 0.0});
    std::vector<ReferencePeaks::Coded> scratch, all;
    int nudged = 0;
    for (const Case& c : cases) {
        // The reference ends at `referenceFrames`; the query may play on.
        std::vector<Peak> kept;
        std::copy_if(c.reference.begin(), c.reference.end(), std::back_inserter(kept),
                     [&](const Peak& p) { return p.frame < c.referenceFrames; });
        ReferencePeaks store;
        store.add(kept, c.referenceFrames);
        peakcheck::QueryPeaks query;
        query.prepare(moved(c.reference, c.start, 1.0, c.skew, 1200));
        store.collect(0, 0, c.referenceFrames, all);
        std::set<std::uint32_t> inside;
        for (const std::uint32_t f : query.frames)
            if (c.start + f < c.referenceFrames)
                inside.insert(f);
        // The line's own tempo meets all its peaks, so no nudged tempo is
        // taken and every copy is moved from the line itself.
        const double skewSteps = c.skew * ReferencePeaks::stepsPerOctave;
        int expected = 0;
        for (const double shift : peakcheck::controlShifts)
            for (const double moving : {-shift, shift}) {
                int frames = 0;
                std::int64_t last = -1;
                for (std::size_t i = 0; i < query.frames.size(); ++i) {
                    const double at = c.start + 1.0 * query.frames[i] + moving;
                    if (at < 0 || at >= c.referenceFrames)
                        continue;
                    const bool met = std::any_of(all.begin(), all.end(), [&](const ReferencePeaks::Coded& r) {
                        return std::abs(double(r.frame) - at) <= peakcheck::frameReach &&
                               std::abs(r.step - (query.steps[i] - skewSteps)) <= peakcheck::stepReach;
                    });
                    if (met && std::int64_t(query.frames[i]) != last) {
                        ++frames;
                        last = query.frames[i];
                    }
                }
                expected = std::max(expected, frames);
            }
        const auto got = peakcheck::shared(store, c.referenceFrames, query, {0, c.start, 1.0, c.skew}, scratch, 0);
        EXPECT_EQ(got.frames, int(inside.size())) << c.what;
        EXPECT_EQ(got.chanceFrames, expected) << c.what;
        if (c.reference == looped || c.reference == longLoop) {
            EXPECT_GT(expected, got.frames / 2) << c.what;  // the loop shows on the copy moved by its length
        }
        // The copies counted later, for a line whose own peaks were counted
        // first, come to what one count of both gives: along the line's own
        // tempo and along a nudge of it (a line a little off), for lines
        // short of the frames asked and past them.
        for (const double scale : {1.0, 1.0025}) {
            const peakcheck::Line line{0, c.start, scale, c.skew};
            const auto own = peakcheck::shared(store, c.referenceFrames, query, line, scratch, INT_MAX);
            EXPECT_EQ(own.chanceFrames, 0) << c.what;
            for (const int from : {0, own.frames, own.frames + 1, INT_MAX}) {
                const auto both = peakcheck::shared(store, c.referenceFrames, query, line, scratch, from);
                const auto later = peakcheck::withCopies(store, c.referenceFrames, query, line, own, scratch, from);
                EXPECT_EQ(later.frames, both.frames) << c.what << ", tempo " << scale << ", from " << from;
                EXPECT_EQ(later.peaks, both.peaks) << c.what << ", tempo " << scale << ", from " << from;
                EXPECT_EQ(later.inside, both.inside) << c.what << ", tempo " << scale << ", from " << from;
                EXPECT_EQ(later.chanceFrames, both.chanceFrames) << c.what << ", tempo " << scale << ", from " << from;
                EXPECT_EQ(later.scale, both.scale) << c.what << ", tempo " << scale << ", from " << from;
            }
            nudged += own.scale != scale;
        }
    }
    // Most lines a little off were counted along a nudge of their tempo.
    EXPECT_GT(nudged, int(cases.size()) / 2);
}

}  // namespace
}  // namespace sonark
