#pragma once

#include "signature/Peak.h"

#include <bit>
#include <cstdint>
#include <vector>

// Landmarks are triplets of peaks: an anchor and two later peaks near it in time
// and frequency. Their hash keeps what survives a change of speed or key:
// the frequency steps from the anchor (octaves, unchanged by a key change),
// the ratio of the two time steps (unchanged by a change of tempo), plus the
// coarse pitch of the anchor and the coarse length of the triplet, which do
// move and are therefore searched in neighbouring cells by the query.
namespace sonark::landmarks {

struct Triplet {
    std::uint32_t anchorFrame = 0;
    std::uint32_t anchorIndex = 0;  // position of the anchor among the peaks
    float pitch = 0;                // anchor: octaves above 250 Hz
    float step1 = 0, step2 = 0;     // octaves from the anchor to the two targets
    std::uint16_t span = 0;         // frames from the anchor to the later target
    float ratio = 0;                // frames to the first target / span
};

enum class Side { reference, query };

// References keep few triplets per anchor (memory); queries make more, so a
// reference triplet is found even when the query gained or lost a peak.
std::vector<Triplet> make(const std::vector<Peak>& peaks, Side side);

// What `make` pairs: each peak's octaves above 250 Hz, and the first `most`
// peaks after `anchor` that may be its targets (indices into `peaks`, which
// are in order of frame): within the target zone in time and pitch.
std::vector<double> pitchesOf(const std::vector<Peak>& peaks);
void targetsOf(const std::vector<Peak>& peaks, const std::vector<double>& pitches, std::size_t anchor, int most,
               std::vector<std::size_t>& targets);
// Targets each anchor pairs on either side (`make`): a reference its first
// with its second and with its third (two triplets an anchor: the memory
// budget of a 3,000-track catalog, bench_signature_engine), a query all pairs
// of its first five.
inline constexpr int referenceTargets = 3;
inline constexpr int queryTargets = 5;

// Cells of the hash, per part.
inline constexpr int pitchCells = 12;     // per octave (one semitone)
inline constexpr int pitchFine = 8;       // sub-cells kept in the posting, for the skew
inline constexpr int stepCells = 24;      // per octave (a quarter tone)
inline constexpr int spanCells = 4;       // per doubling of the span
inline constexpr int ratioCells = 4;      // per unit; cells 0 .. ratioCells
inline constexpr int maxPitchCell = 51;   // 250 Hz .. 5 kHz is 4.32 octaves
// The longest triplet, in frames: its later target at most 1 s after the
// anchor (landmarks::make).
inline constexpr std::uint32_t maxSpan = 100;
// The span cell of the longest triplet: the largest with
// 2^(cell / spanCells) <= maxSpan.
inline constexpr int maxSpanCell = [] {
    std::uint64_t limit = 1;
    for (int i = 0; i < spanCells; ++i)
        limit *= maxSpan;
    int cell = 0;
    while ((std::uint64_t(1) << (cell + 1)) <= limit)
        ++cell;
    return cell;
}();

struct Cell {
    int pitch, step1, step2, span, ratio;
};
Cell cellOf(const Triplet& t);
int fineOf(const Triplet& t);
// The key holds the pitch cell in its bits from `pitchShift` up and the
// shape of the triplet below them: the two steps, the span, the ratio.
inline constexpr int ratioBits = std::bit_width(unsigned(ratioCells));
inline constexpr int spanShift = ratioBits;
inline constexpr int step2Shift = spanShift + std::bit_width(unsigned(maxSpanCell));
inline constexpr int step1Shift = step2Shift + std::bit_width(unsigned(2 * stepCells));
inline constexpr int pitchShift = step1Shift + std::bit_width(unsigned(2 * stepCells));
// Steps are held from the middle of their bits (cell 0 at 32 for 6 bits).
inline constexpr int stepOffset = 1 << (std::bit_width(unsigned(2 * stepCells)) - 1);
static_assert(pitchShift + std::bit_width(unsigned(maxPitchCell)) <= 32);
std::uint32_t key(const Cell& c);
// Octaves above 250 Hz at the middle of a pitch cell and fine sub-cell.
double pitchOfCell(int pitch, int fine);

// The cells a query triplet must look in: every cell its reference could sit in
// under the tolerated change of key (+-4.7 %) and tempo (+-6.5 %), plus the
// error of peak positions.
struct Range {
    int lo, hi;
};
struct Probe {
    Range pitch, step1, step2, span, ratio;
    // The anchor pitch range in fine sub-cells (`pitchFine` per cell, counted
    // from cell 0), of which `pitch` holds the cells: those at either end are
    // only partly inside it.
    Range fine;
};
Probe probeOf(const Triplet& t);

// Makes the probes of a query's triplets, the same as `probeOf`, for less: the
// triplets of one anchor share its peak and their targets, so the pitch error
// of each peak (an exp2) is worked out once and remembered, and the reaches of
// every span are worked out once for all.
class Prober {
public:
    Prober();
    Probe operator()(const Triplet& t);

private:
    double errorOf(float pitch);
    // Direct-mapped by the bits of the pitch; a slot's key starts as a NaN,
    // which no pitch is.
    struct Memo {
        std::uint32_t bits = 0xFFFFFFFFu;
        double error = 0;
    };
    static constexpr int memoBits = 6;
    Memo memo_[1 << memoBits];
};

// The largest frequency change (as a factor) the query side covers.
inline constexpr double maxSkew = 0.047;
// The largest tempo change the query side covers.
inline constexpr double maxTimeScale = 0.065;

}  // namespace sonark::landmarks
