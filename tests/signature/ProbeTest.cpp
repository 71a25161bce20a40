#include "signature/Landmarks.h"
#include "signature/SignatureGenerator.h"
#include "media/testing/MusicSynth.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace sonark
