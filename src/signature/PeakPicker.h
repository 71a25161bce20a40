#pragma once

#include "signature/Stages.h"

#include <cstdint>
#include <vector>

namespace sonark {

// Finds the spectral peaks of a stream of power spectra: a bin that is the
// largest of its time-frequency neighbourhood (about +-5 % in frequency, +-50 ms
// in time), louder than a fixed floor, and standing well above the average of
// the surrounding third of an octave. A peak's rank (its strength) is that
// contrast plus half its height over its frame's own level seen through a pink
// tilt, so partials that would stand clear of a broadband noise floor rank
// first. Every judgement reads only the frames of the neighbourhood. Works on a
// ring of a few frames, so a 20-minute track needs no more memory than a 3 s
// window.
class PeakPicker : public SpectrumSink {
public:
    explicit PeakPicker(PeakSink& sink);
    void consume(std::span<const float> power) override;
    // The ring's place for the next frame: the one of the frame received a
    // ring's length ago, which no judgement still reads.
    float* nextSpectrum() override;
    // Judges the last frames, whose neighbourhood ends with the sound.
    void finish();

    // Judges frame `c` as if the sound held only frames `from` .. `to` (a
    // window cut from it), giving its peaks to `sink`. The frames must still be
    // held: `to` received, and no more than a neighbourhood's width of frames
    // received after `from`. So a signer of many overlapping windows judges
    // each frame once for all of them, and again only near a window's edges.
    void evaluateWithin(std::uint32_t c, std::uint32_t from, std::uint32_t to, PeakSink& sink) const;
    // Frames received so far.
    std::uint32_t frames() const { return count_; }
    // The first frame of the neighbourhood of frame `c` in the whole sound.
    static std::uint32_t reachBack(std::uint32_t c);

    // Time half-width of the neighbourhood in frames. Under a voice, a music
    // partial is rarely the loudest bin for +-100 ms around it, but often for
    // +-50 ms: a syllable's harmonics glide away or stop. Measured on real
    // recordings under speech (corpus-bench.py): +-30 ms lets the voice's own
    // short peaks in and matches land at wrong offsets; +-70 ms lost most
    // music moved in key.
    static constexpr int timeReach = 5;

private:
    void evaluate(std::uint32_t c, std::uint32_t from, std::uint32_t to, PeakSink& sink) const;
    const float* row(std::uint32_t r) const;
    const float* rowMax(std::uint32_t r) const;
    // The maxima of frames r - timeReach + 1 .. r, searched bins only.
    const float* recentMax(std::uint32_t r) const;
    // Running sums of frame `c`'s powers, made on first need.
    const double* prefixOf(std::uint32_t c) const;

    PeakSink& sink_;
    std::vector<float> rows_;     // ring of power rows, `ring` x bins
    std::vector<float> maxRows_;  // ring of frequency-neighbourhood maxima
    std::vector<float> pairRows_;    // ring of their maxima over two frames
    std::vector<float> recentRows_;  // ring of their maxima over `timeReach` frames
    // Prefix sums of the rows, made when a row's first peak needs them; the
    // frame each slot of the ring holds them for.
    mutable std::vector<double> prefixes_;
    mutable std::vector<double> prefixScratch_;
    mutable std::uint32_t prefixFor_[2 * timeReach + 1];
    std::vector<float> spans_;    // maxima of spans of 2, 4, .. bins of the newest row
    std::uint32_t count_ = 0;
    bool finished_ = false;
};

// Keeps at most `perSecond` peaks in any second: a peak stays when fewer than
// that many peaks of higher rank lie within half a second of it. Local, so a
// window cut from a track keeps the peaks the track kept (away from its edges).
class PeakThinner : public PeakSink {
public:
    void consume(const Peak& peak, float rank) override;
    // The kept peaks, sorted by frame then frequency.
    std::vector<Peak> finish() { return finish(perSecond); }
    std::vector<Peak> finish(int perSecond);

    // Signatures keep this many; catalogs index the `indexedPerSecond` strongest
    // of them, so a reference peak is still found in a query that ranks it a
    // little lower (a change of key or noise reorders close ranks).
    static constexpr int perSecond = 30;
    // 24 of 30: a real recording under a voice keeps a third to a half of its
    // peaks, so the more of them a reference indexes, the more landmarks the
    // query still shares (windows found at 0 dB on a development corpus: 0.69
    // with 18, 0.81 with 24); a 3,000-track catalog then stays under its memory
    // budget (bench_signature_engine).
    static constexpr int indexedPerSecond = 24;
    // A query's windows keep more than a reference. Under a voice and a noise
    // floor a window ranks the floor's and the voice's peaks among its
    // strongest, so its strongest 30 a second meet only 0.35 to 0.5 of the 24
    // the catalog indexes there, and the music's partials it still holds rank
    // just below them: 35 meet 0.38 to 0.55. Measured on real recordings under
    // speech and a pink floor 5 dB under the music (corpus-bench.py): windows
    // found at 0 dB 0.69 -> 0.74, at -10 dB 0.50 -> 0.57, for a sixth more
    // query triplets to look up. Picking the query's peaks otherwise (a smaller
    // neighbourhood, or one whose bins count only above the local level)
    // met no more of them at the same count. References keep `perSecond`, so
    // a catalog and its copies are signed as before. With frames of 128 ms,
    // 42 rather than 35: windows found at -5 dB 0.63 -> 0.70 under the floor
    // and 0.87 -> 0.92 under speech alone, for a sixth to a quarter more
    // matching.
    static constexpr int queryPerSecond = 42;
    static constexpr int reach = 50;  // frames: half a second either side

    // The same rule over stored peaks, ranked by their strength.
    static std::vector<Peak> thin(const std::vector<Peak>& peaks, int perSecond);

private:
    struct Candidate {
        Peak peak;
        float rank;
    };
    std::vector<Candidate> candidates_;
    std::vector<float> ranks_;             // of the candidates in order (scratch)
    std::vector<std::size_t> samePlace_;  // first candidate at each one's place (scratch)
};

}  // namespace sonark
