#pragma once

#include "core/Variants.h"
#include "media/OfflineRenderer.h"
#include "signature/Signature.h"

#include <QList>

#include <array>
#include <functional>
#include <span>
#include <vector>

namespace sonark {

// Making a track's speed, stretch and pitch copies: each is rendered from the
// track's decoded sound and fingerprinted, so that footage that plays the
// track a little fast or slow, stretched or shifted in key still matches and
// tells how it was played. The stored form is the "SNKV" blob of core.
namespace Variants {

// One copy to make.
struct Row {
    Family family = Family::speed;
    float rate = 1;   // tempo factor
    float pitch = 1;  // key factor as a frequency ratio, 1 = unchanged

    bool operator==(const Row&) const = default;
};

// The six copies, always in this order: speed 0.92 and 1.08 (tempo and key
// together), stretch 0.92 and 1.08 (tempo only), pitch up and down a
// semitone (key only).
const std::array<Row, 6>& rows();

// The effect that makes a copy: speed by resampling; stretch and pitch by the
// time-pitch renderer, stretch at the rate with the key kept, pitch at rate 1
// shifted by 1200 x log2(pitch) cents.
RenderEffect effectUnit(Family family, float rate, float pitch);

// The altered 16 kHz mono sound: the source's length / rate (truncated) plus
// 32,768 frames of tail, silence once the altered sound has run out. Throws
// VariantsError noOutputBuffer when memory runs out while rendering, the
// renderer's other MediaErrors as they come, and VariantsError cameOutEmpty
// when the copy holds 1 s of sound or less.
std::vector<float> render(std::span<const float> samples, Family family, float rate, float pitch);

// Renders one row; make() is given render() itself, tests a stand-in.
using RenderFunction = std::function<std::vector<float>(std::span<const float>, const Row&)>;

// The copies of the track's 16 kHz mono sound, in the order of rows(): the
// speed copies rendered (a plain resampling) and signed, the stretch and
// pitch copies moved from the signature of the sound itself (moved()), which
// the second form is given (the import has it already) and the first makes.
// A copy whose rendering or signing fails is left out, so the list has 0 to 6
// entries. Never throws. Blocking: about the cost of signing the sound three
// times.
QList<Stored> make(std::span<const float> samples);
QList<Stored> make(std::span<const float> samples, const Signature& track);

// The copies rendered one by one through `render` (render() itself, or a
// stand-in in tests) and each signed from its altered sound: a copy whose
// rendering or signing fails is left out, so the list has 0 to 6 entries.
// Never throws. Blocking: several seconds of work per minute of sound, the
// copies made one after another on the calling thread.
QList<Stored> make(std::span<const float> samples, const RenderFunction& render);

// The signature of the row's copy, taken from the track's own: the sound a
// copy renders holds the track's spectral peaks at their times / rate and
// their frequencies x the copy's key factor (speed: x rate; stretch: kept;
// pitch: x pitch), so the peaks are moved there instead of the sound being
// rendered and analysed again. Peaks moved out of the analysed band are
// dropped, and a copy played faster is thinned back to the peaks per second
// a signature keeps. The copy lasts as render() makes it: the track's
// length / rate plus the render tail.
Signature moved(const Signature& track, const Row& row);

// Peaks moved as a sound's are when it plays with its times x `time` and its
// frequencies x `key`: each frame's middle moves, peaks moved out of the
// analysed band are dropped, and where the times shrink they are thinned
// back to `perSecond` a second. Sorted.
std::vector<Peak> movedPeaks(const std::vector<Peak>& peaks, double time, double key, int perSecond);

}  // namespace Variants

}  // namespace sonark
