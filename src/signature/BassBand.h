#pragma once

#include "signature/BassPeak.h"
#include "signature/CatalogTable.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// The bass line as a fingerprint of its own. A passage whose power lies
// almost all under 250 Hz leaves the engine's peaks (250 Hz - 5 kHz, 7.8 Hz
// bins) nothing to hold, and under a voice and a noise floor it is lost. Its
// notes still stand out in long frames: 512 ms, 1.95 Hz bins from 37 to 250
// Hz, the sound brought down to 1 kHz first so that the frames cost little.
// Triplets of those peaks are keyed by where they lie (a bass line is told
// from another by its notes), so they keep no tolerance of a change of speed:
// a query is looked up in copies of its peaks moved a few per cent apart.
namespace sonark::bassband {

// 16 kHz in, every 16th sample out of a low-pass filter: 1 kHz.
inline constexpr int decimation = 16;
inline constexpr int rate = 1000;
inline constexpr int frameSize = 512;
inline constexpr int hop = 128;
inline constexpr double binHz = double(rate) / frameSize;
// 37 to 250 Hz.
inline constexpr int lowBin = 19;
inline constexpr int highBin = 128;
// A peak is the largest within this many bins and frames on either side,
// this many dB over its frame's median in the band; a frame keeps its
// strongest `perFrame`.
inline constexpr int reachBins = 2;
inline constexpr int reachFrames = 2;
inline constexpr float overMedianDb = 6.0f;
inline constexpr int perFrame = 3;

// Whole bass frames in `samples` samples at 16 kHz.
std::uint32_t framesIn(std::uint64_t samples);

// The bass peaks of a sound given in blocks of any size (the result is the
// same). Samples are taken as they are: the caller has checked them.
class Analyzer {
public:
    Analyzer();
    ~Analyzer();
    Analyzer(const Analyzer&) = delete;
    Analyzer& operator=(const Analyzer&) = delete;
    void append(std::span<const float> samples);
    // The peaks, by frame and bin. Ends the sound.
    std::vector<BassPeak> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

std::vector<BassPeak> peaksOf(std::span<const float> samples);

// The peaks moved as by playing the sound `rate` times as fast: frames
// divided by it, bins times it; those moved out of the band are dropped.
std::vector<BassPeak> moved(const std::vector<BassPeak>& peaks, double rate);

// A triplet of bass peaks: an anchor and two of the next peaks within
// `reachTargets` frames and `reachTargetBins` bins, keyed by the anchor's bin
// halved, both targets' bins from it halved and both targets' frames from it.
struct Triplet {
    std::uint32_t key = 0;
    std::uint32_t anchor = 0;  // the anchor's frame
};
inline constexpr int reachTargets = 16;
inline constexpr int reachTargetBins = 40;
// Each anchor pairs its first 4 targets, six triplets, in a reference as in
// a query. Under speech and a floor, the right track's windows on the hard
// corpora drew some twice the votes they draw with a reference's first 3
// (three triplets, for half the postings), and chance as much more, so the
// bass passages found at 0 dB came to three from one.
inline constexpr int referenceTargets = 4;
inline constexpr int queryTargets = 4;
std::vector<Triplet> triplets(const std::vector<BassPeak>& peaks, int targets);

// The bass triplets of a catalog's references, by bucket of their key. A
// posting packs reference (12 bits), anchor frame (14 bits: 35 minutes) and 6
// more bits of the key's hash, so that a bucket's postings of other keys are
// told apart without being counted.
class Table {
public:
    int bits = 0;
    std::uint32_t references = 0;
    BucketStarts starts;
    std::vector<std::uint32_t> postings;
    std::size_t memoryBytes() const { return starts.memoryBytes() + postings.capacity() * 4; }

    static constexpr int tagBits = 6;
    static constexpr std::uint32_t maxFrame = (1u << 14) - 1;
    static std::uint32_t hash(std::uint32_t key) { return key * 0x9E3779B1u; }
    std::uint32_t bucketOf(std::uint32_t h) const { return h >> (32 - bits); }
    std::uint32_t tagOf(std::uint32_t h) const { return (h >> (32 - bits - tagBits)) & ((1u << tagBits) - 1); }
    static std::uint32_t pack(std::uint32_t ref, std::uint32_t frame, std::uint32_t tag) {
        return ref << 20 | frame << tagBits | tag;
    }
    static std::uint32_t refOf(std::uint32_t p) { return p >> 20; }
    static std::uint32_t frameOf(std::uint32_t p) { return (p >> tagBits) & maxFrame; }

    // A reference's triplet before the table is built.
    static std::uint64_t entry(std::uint32_t ref, const Triplet& t) {
        return std::uint64_t(t.key) << 32 | std::uint64_t(ref) << 16 | std::min(t.anchor, maxFrame + 1);
    }
    // Built from the entries of `references` references; a bucket of more
    // than 32 times the mean load is left empty, as the engine's are, and a
    // triplet past `maxFrame` is left out.
    static Table build(std::uint32_t references, const std::vector<std::uint64_t>& entries);
};

// The best cell of one reference in a query: its votes (the triplets that
// agree on the reference's frame at the query's start, that frame's and its
// two neighbours'), where (`offset`, bass frames) and on which moved copy
// (`rate`, the query's reference seconds per second).
struct Vote {
    std::uint32_t ref = 0;
    std::uint32_t votes = 0;
    std::int32_t offset = 0;
    double rate = 1;
};
// The rates the query's peaks are moved by: 2.5 % apart, as far as the
// catalog's own copies lie.
inline constexpr double copyRates[] = {1.0, 1.025, 0.975, 1.05, 0.95};
// The `n` references of most votes, most first (then by reference).
std::vector<Vote> strongest(const Table& table, const std::vector<BassPeak>& query, std::size_t n);

}  // namespace sonark::bassband
