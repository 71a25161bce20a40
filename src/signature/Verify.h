#pragma once

#include "signature/MediaItem.h"
#include "signature/Peak.h"
#include "signature/ReferencePeaks.h"

#include <cstdint>
#include <vector>

// A second, peak-level look at a candidate match: how many of the query's peaks
// find a peak of the reference where the candidate's line puts them.
namespace sonark::peakcheck {

// The line of a candidate: reference frame = `refFrameAtStart` + `scale` x
// query frame; reference pitch = query pitch - `skewOctaves`.
struct Line {
    std::uint32_t ref = 0;
    double refFrameAtStart = 0;
    double scale = 1;
    double skewOctaves = 0;
};

// A query peak meets a reference peak within this many frames and pitch steps
// of where a line puts it: a peak moves by a frame when a neighbour of similar
// strength comes or goes, and its pitch step is rounded (half a step) on top
// of its own error.
inline constexpr double frameReach = 1.5;
inline constexpr double stepReach = 1.0;
// The line moved in time by these many frames, each way, counts what chance
// gives on it: moved a little, what held notes, chords in the same key and a
// shared beat give at any offset; moved by up to 7 s, what a reference that
// repeats itself gives (a loop, a chorus, the same drum sample in the same
// pattern at the same tempo), so a self-similar reference needs more than one
// that never repeats. In order; more than 4 frames apart.
inline constexpr double controlShifts[] = {24, 40, 100, 170, 250, 330, 420, 510, 600, 700};

struct Shared {
    int peaks = 0;   // query peaks with a reference peak at their place
    int inside = 0;  // query peaks whose place lies inside the reference
    // The distinct query frames of those peaks: a drum hit puts a peak in
    // every band at once, and a pattern of hits lines up with any other.
    int frames = 0;
    // The most such frames on the same line moved in time, a little (what held
    // notes, chords in the same key and a shared beat give at any offset) and by
    // up to 7 s (what the reference gives at other places of itself: a loop, a
    // steady pattern). `choose` counts it only for lines that could be chosen
    // or rival one that is.
    int chanceFrames = 0;
    // The tempo the peaks were counted along: the line's own, or a tempo
    // beside it that meets more (0 when nothing was counted).
    double scale = 0;
};

// A query's peaks, prepared once for all its candidates.
struct QueryPeaks {
    std::vector<std::uint32_t> frames;
    std::vector<float> steps;  // ReferencePeaks pitch steps, not rounded
    void prepare(const std::vector<Peak>& peaks);
};

// Query peaks that have a reference peak within a frame and a pitch step of
// where `line` puts them; its moved copies are counted only when it meets at
// least `controlsFrom` frames (`chanceFrames` 0 otherwise).
Shared shared(const ReferencePeaks& reference, std::uint32_t referenceFrames, const QueryPeaks& query,
              const Line& line, std::vector<ReferencePeaks::Coded>& scratch, int controlsFrom = 0);

// What `shared` gives with its moved copies counted from `controlsFrom`
// frames, for a line whose own peaks `own` already holds (`shared` of the same
// query and line, its copies not counted): only the copies are counted.
Shared withCopies(const ReferencePeaks& reference, std::uint32_t referenceFrames, const QueryPeaks& query,
                  const Line& line, const Shared& own, std::vector<ReferencePeaks::Coded>& scratch, int controlsFrom);

// A query's peaks by pitch step (rounded), each step's in order of frame, for
// finding lines from the peaks alone (`lineThrough`).
struct PeaksByStep {
    struct Entry {
        std::uint32_t frame;
        float step;
    };
    std::vector<Entry> peaks;         // by step, then frame
    std::vector<std::uint32_t> from;  // where each step's peaks begin, and one past the last
    std::uint32_t lastFrame = 0;
    void prepare(const QueryPeaks& query);
    std::size_t steps() const { return from.empty() ? 0 : from.size() - 1; }
};

// The line along which most of the query's peaks meet peaks of reference
// `ref`, among those putting the reference's frame at the query's start in
// [from, to): every pair of a reference peak and a query peak within the
// pitch search votes for the offset (in bins of 4 frames), the tempo (in
// steps of 0.01 within `landmarks::maxTimeScale`) and the pitch step they
// imply; the line is then fitted to the pairs near the strongest bin. A
// region of votes too thin for its landmarks to make a line (a voice or a
// noise floor leaves a landmark's three peaks together rarely) may still
// hold many of the single peaks its line meets. `pairs` counts those the
// fit stands on (0: no line).
struct FoundLine {
    Line line;
    int pairs = 0;
};
FoundLine lineThrough(const ReferencePeaks& reference, std::uint32_t ref, double from, double to,
                      const PeaksByStep& query, std::vector<ReferencePeaks::Coded>& scratch);

// Lines with fewer agreeing landmarks than this are not looked at.
inline constexpr int lineScore = 6;
// A weak candidate is confirmed by query peaks on at least `minFrames`
// frames of its line, `minExcess` more than on any of its moved copies, from at
// least `minLandmarks` landmarks on `minMoments` reference frames (or on fewer
// moments with a larger excess, below). Calibrated on
// a development corpus of real recordings under speech (on its other-music and
// speech-only videos no line exceeds its copies by more than 1 frame; weak true
// matches by 14 at the median) and on the 20,000 unrelated queries of
// bench_signature_engine (14,000 synthesised songs, 10,000 of them at their own
// tempo and tuning, half of those under speech), where no line of 9 moments
// exceeds its copies by more than 11 frames. Songs on one tuning grid with a
// beat line up far more than real recordings: with 8 moments they reach 15.
// With frames of 128 ms such songs' lines of 9 and 10 moments reached 14 to
// 18, so lines from 11 moments take `minExcess`, those below `fewMomentsExcess`.
inline constexpr int minFrames = 14;
inline constexpr int minExcess = 12;
inline constexpr int minLandmarks = 8;
inline constexpr int minMoments = 11;
// A line on fewer moments (down to `fewMoments`) is confirmed by its peaks
// alone when they exceed chance by `fewMomentsExcess` frames: most weak true
// matches still lost under a voice at +5 and 0 dB have 6 to 8 moments and up to
// 37 frames over chance, while on those moments the 20,000 unrelated queries of
// bench_signature_engine reach 17 and the corpus's other-music videos 1.
inline constexpr int fewMoments = 6;
inline constexpr int fewMomentsExcess = 20;
// A rival line with this part of the chosen one's excess makes it ambiguous.
inline constexpr double rivalShare = 0.6;
// The changes a weak candidate may show, within this much: a change of speed
// (tempo and pitch together) or of pitch alone. A stretch of tempo alone is
// left to strong matches: two songs with a beat line up at some tempo.
inline constexpr double axisTolerance = 0.004;
// Lines of one reference further apart than this (frames) are rivals.
inline constexpr double rivalOffset = 150;

// A candidate with the landmarks and moments to stand alone (at least
// `least` landmarks) stands on them only when they exceed `least` by
// `chanceWeight` for each chance vote a cell its reference drew in the query
// (`chancePerCell`: the votes of the reference's cells outside the
// candidate's region, per cell). A query reads many more postings of a long
// reference in crowded keys than of a short one in rare keys, and chance
// alignments that pass a fixed count pile up there. Measured with
// bench_signature_engine (3,000 references): its chance alignments of 13 to
// 17 landmarks came on references that drew 1.4 to 2.4 votes a cell, while
// true matches of 14 to 16 drew 0.4 to 1.4 and their peaks show them well.
// On real recordings a true match's own reference also draws votes where the
// music repeats itself (2 to 30 a cell under a noise floor), so many of those
// are judged by their peaks; the wrong-track matches of a development corpus
// (15 to 19 landmarks) came on references that drew 8.6 to 21.
// With frames of 128 ms two chance alignments stood on 23 landmarks whose
// references drew 2.2 and 2.4 votes a cell: 5 a vote leaves them to the peaks.
inline constexpr double chanceWeight = 5.0;
bool clearOfChance(int landmarks, int least, double chancePerCell);
// Short of that, the query's peaks must show its line on at least `minFrames`
// frames, `aloneExcess` more than on any of its moved copies: more than a weak
// candidate needs (`minExcess`), since its landmarks were already found too
// few over chance. With frames of 128 ms, chance alignments of 14 to 16
// moments among bench_signature_engine's 20,000 unrelated queries came to 13
// and 14 frames over chance.
inline constexpr int aloneExcess = 15;
bool standsAlone(const ReferencePeaks& reference, std::uint32_t referenceFrames, const QueryPeaks& query,
                 const Line& line, int landmarks, int least, double chancePerCell,
                 std::vector<ReferencePeaks::Coded>& scratch);

// A candidate that does not stand alone: too few landmarks or moments, or too
// few over chance (`standsAlone`).
struct Candidate {
    Line line;
    int landmarks = 0;
    int moments = 0;  // distinct reference frames of its landmarks
    Shared shared;    // filled by `choose`
};

// Of a query's weak candidates (when no candidate stands alone), the one
// its peaks confirm best (the largest excess of frames found along its line
// over chance), when no other line (of
// another recording, or of the same one at another offset) nearly as good:
// looping music puts the same passage at several offsets, and tracks that
// share material agree in more than chance. The recording's own copies
// (`items`, onePlace) at the same place are no rivals: music played between
// two copies' changes shows on both. Returns its index, or -1. When the best
// is refused only for its own recording at other places, `amongOwnPlaces`
// (when given) gets its index, -1 otherwise: one window cannot tell which
// place of a loop it hears, but the windows beside it may.
int choose(const ReferencePeaks& reference, const std::vector<std::uint32_t>& referenceFrames,
           const std::vector<MediaItem>& items, const QueryPeaks& query, std::vector<Candidate>& candidates,
           std::vector<ReferencePeaks::Coded>& scratch, int* amongOwnPlaces = nullptr);

}  // namespace sonark::peakcheck
