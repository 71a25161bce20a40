#include "signature/CatalogTable.h"
#include "signature/Landmarks.h"
#include "signature/SignatureGenerator.h"
#include "media/testing/MusicSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace sonark {
namespace {

using landmarks::Probe;
using landmarks::Range;
using landmarks::Triplet;

bool operator==(Range a, Range b) { return a.lo == b.lo && a.hi == b.hi; }

::testing::AssertionResult sameCells(const Probe& want, const Probe& got) {
    if (want.pitch == got.pitch && want.fine == got.fine && want.step1 == got.step1 && want.step2 == got.step2 &&
        want.span == got.span && want.ratio == got.ratio)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "fine " << got.fine.lo << ".." << got.fine.hi << " for " << want.fine.lo
                                         << ".." << want.fine.hi << ", step1 " << got.step1.lo << ".." << got.step1.hi
                                         << " for " << want.step1.lo << ".." << want.step1.hi << ", span "
                                         << got.span.lo << ".." << got.span.hi << " for " << want.span.lo << ".."
                                         << want.span.hi;
}

// A song's query triplets, and triplets no signature makes: the lowest and
// highest pitches, the shortest and longest spans, a span past the longest
// one made, and steps down that put the ends of their ranges below zero.
std::vector<Triplet> songAndEdgeTriplets() {
    const auto song = SignatureGenerator::sign(test::render(test::makeSong(41, 20)));
    std::vector<Triplet> triplets = landmarks::make(song.peaks(), landmarks::Side::query);
    struct Edge {
        float pitch, step1, step2;
        std::uint16_t span;
        float ratio;
    };
    const Edge edges[] = {
        {0.0f, 0.05f, -0.3f, 3, 0.34f},   {4.3f, -0.9f, 0.9f, 100, 0.5f}, {1.0f, 1.0f, -1.0f, 101, 0.99f},
        {2.2f, 0.25f, 0.5f, 400, 0.01f},  {-0.2f, 0.3f, 0.6f, 7, 0.5f},   {1.0f, 0.05f, -0.3f, 3, 0.34f},
        {1.5f, -0.1f, -0.125f, 12, 0.0f}, {0.7f, -0.5f, -0.0625f, 50, 0.25f},
    };
    for (const Edge& e : edges) {
        Triplet t;
        t.pitch = e.pitch, t.step1 = e.step1, t.step2 = e.step2, t.span = e.span, t.ratio = e.ratio;
        triplets.push_back(t);
    }
    return triplets;
}

// A query's probes are made by a prober that remembers the pitch errors of
// the peaks it saw, one slot per pitch's bits: a slot taken over by another
// pitch, or a span outside the ones it worked out ahead, must not change a
// single cell. The song's triplets share anchors and targets and fill every
// slot many times over.
TEST(Probes, AProberLooksInTheSameCellsAsEachTripletAlone) {
    const std::vector<Triplet> triplets = songAndEdgeTriplets();
    ASSERT_GT(triplets.size(), 1000u);
    landmarks::Prober prober;
    int differ = 0;
    for (const Triplet& t : triplets) {
        const auto same = sameCells(landmarks::probeOf(t), prober(t));
        EXPECT_TRUE(same);
        if (!same && ++differ == 5)
            break;
    }
}

// A probe looks at least in the triplet's own cells, whatever their sign: an
// unchanged copy of the reference must find its postings. Ranges are floored
// at both ends, also below zero (steps down, pitches under the lowest).
TEST(Probes, EveryProbeHoldsItsTripletsOwnCells) {
    int missed = 0;
    for (const Triplet& t : songAndEdgeTriplets()) {
        // Spans past the longest a triplet is made with (1 s) have no cell of
        // the key: their probes only must not differ (above).
        if (t.span > 100)
            continue;
        const landmarks::Cell c = landmarks::cellOf(t);
        const Probe p = landmarks::probeOf(t);
        const int fine = c.pitch * landmarks::pitchFine + landmarks::fineOf(t);
        auto in = [](int v, Range r) { return r.lo <= v && v <= r.hi; };
        const bool holds = in(c.pitch, p.pitch) && in(fine, p.fine) && in(c.step1, p.step1) &&
                           in(c.step2, p.step2) && in(c.span, p.span) && in(c.ratio, p.ratio);
        EXPECT_TRUE(holds) << "pitch " << t.pitch << " steps " << t.step1 << " " << t.step2 << " span " << t.span
                           << " ratio " << t.ratio;
        if (!holds && ++missed == 5)
            break;
    }
}

// A query triplet's reference may be played up to the tolerated change of
// tempo faster or slower (its span scaled, then off by a frame's error), its
// ratio off by a frame's error over the span, and in a key up to the
// tolerated skew away. Every such reference triplet, at the extremes of each
// change, must lie in a cell the probe reads, wherever the cells' borders
// fall.
TEST(Probes, EveryProbeReachesTheCellsOfItsChangedReference) {
    const auto song = SignatureGenerator::sign(test::render(test::makeSong(41, 20)));
    const std::vector<Triplet> triplets = landmarks::make(song.peaks(), landmarks::Side::query);
    ASSERT_GT(triplets.size(), 1000u);
    const double tempo[] = {1.0, 1.0 + 0.999 * landmarks::maxTimeScale, 1.0 / (1.0 + 0.999 * landmarks::maxTimeScale)};
    const double frames[] = {-1.0, 0.0, 1.0};  // rounding to a whole frame, within the frame error
    const double ratioError[] = {-0.99, 0.0, 0.99};  // parts of the frame error over the span
    const double skew[] = {-0.999, 0.0, 0.999};     // parts of the tolerated key change
    int missed = 0;
    for (const Triplet& q : triplets) {
        const Probe p = landmarks::probeOf(q);
        for (double f : tempo)
            for (double e : frames)
                for (double r : ratioError)
                    for (double k : skew) {
                        Triplet ref = q;
                        const double span = std::round(q.span * f) + e;
                        if (span < 3 || span > 100 || std::abs(span - q.span * f) > 1.2)
                            continue;
                        ref.span = std::uint16_t(span);
                        ref.ratio = float(std::clamp(q.ratio + r * 1.2 / q.span, 0.0, 1.0));
                        ref.pitch = float(q.pitch + k * std::log2(1.0 + landmarks::maxSkew));
                        if (ref.pitch < 0 || ref.pitch >= (landmarks::maxPitchCell + 1.0) / landmarks::pitchCells)
                            continue;
                        const landmarks::Cell c = landmarks::cellOf(ref);
                        const int fine = c.pitch * landmarks::pitchFine + landmarks::fineOf(ref);
                        auto in = [](int v, Range range) { return range.lo <= v && v <= range.hi; };
                        const bool reached = in(fine, p.fine) && in(c.span, p.span) && in(c.ratio, p.ratio);
                        EXPECT_TRUE(reached) << "span " << q.span << " as " << ref.span << " (cells " << p.span.lo
                                             << ".." << p.span.hi << " for " << c.span << "), ratio " << q.ratio
                                             << " as " << ref.ratio << " (cells " << p.ratio.lo << ".."
                                             << p.ratio.hi << " for " << c.ratio << ")";
                        if (!reached && ++missed == 5)
                            return;
                    }
    }
}

// The key packs the pitch cell above the shape, and each part of the shape
// in bits of its own: two triplets that differ in any one cell, at either
// end of every part's range, must not share a key, and the table must read
// the same pitch and shape back.
TEST(Probes, EveryCellOfTheKeyHasBitsOfItsOwn) {
    using landmarks::Cell;
    const Cell low{0, -landmarks::stepCells, -landmarks::stepCells, 0, 0};
    const Cell high{landmarks::maxPitchCell, landmarks::stepCells, landmarks::stepCells, landmarks::maxSpanCell,
                    landmarks::ratioCells};
    struct Part {
        const char* name;
        int Cell::*field;
        int lo, hi;
    };
    const Part parts[] = {
        {"pitch", &Cell::pitch, 0, landmarks::maxPitchCell},
        {"step1", &Cell::step1, -landmarks::stepCells, landmarks::stepCells},
        {"step2", &Cell::step2, -landmarks::stepCells, landmarks::stepCells},
        {"span", &Cell::span, 0, landmarks::maxSpanCell},
        {"ratio", &Cell::ratio, 0, landmarks::ratioCells},
    };
    for (const Cell& base : {low, high})
        for (const Part& part : parts) {
            std::set<std::uint32_t> keys;
            for (int v = part.lo; v <= part.hi; ++v) {
                Cell c = base;
                c.*part.field = v;
                const std::uint32_t key = landmarks::key(c);
                EXPECT_TRUE(keys.insert(key).second) << part.name << " " << v;
                EXPECT_EQ(CatalogTable::pitchOf(key), std::uint32_t(c.pitch)) << part.name << " " << v;
                Cell shapeOnly = c;
                shapeOnly.pitch = 0;
                EXPECT_EQ(CatalogTable::shapeOf(key), landmarks::key(shapeOnly)) << part.name << " " << v;
            }
        }
}

}  // namespace
}  // namespace sonark
