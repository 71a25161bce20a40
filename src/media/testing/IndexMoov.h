#pragma once

// "moov" boxes with full sample indexes, for the tests, fuzz seeds and
// benchmarks of the movie index reader: per trak a handler, a media
// timescale, an edit list, time, sync, composition, size, chunk and offset
// tables, any table's count field overridden (a short table), and tables of
// millions of entries written straight into one buffer.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sonark::test {

struct IndexTrak {
    std::string handler = "vide";
    std::uint32_t scale = 600;  // the mdhd timescale
    int mdhdVersion = 0;
    // (segment_duration, media_time); media_time below 0 is an empty edit.
    // Without edits no "edts" is written.
    std::vector<std::pair<std::int64_t, std::int64_t>> edits;
    int elstVersion = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stts;  // (count, delta)
    std::optional<std::vector<std::uint32_t>> stss;            // 1-based sample numbers
    std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> ctts;  // (count, offset bits)
    int cttsVersion = 0;
    bool withStsz = true;
    bool withStz2 = false;
    std::uint32_t sampleSize = 0;  // 0: `sizes` per sample
    std::vector<std::uint32_t> sizes;
    std::optional<std::uint32_t> sampleCount;  // default: sizes' count
    bool withStsc = true;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stsc = {{1, 1}};  // (first chunk, samples per chunk)
    std::optional<std::vector<std::uint64_t>> stco;
    std::optional<std::vector<std::uint64_t>> co64;
    // The count field of a table ("stts", "stss", "ctts", "stsz", "stsc",
    // "stco", "co64", "elst") when it should differ from the entries written.
    std::map<std::string, std::uint32_t> counts;
};

struct IndexMovie {
    std::uint32_t scale = 600;  // the mvhd timescale
    std::uint64_t duration = 0;
    int mvhdVersion = 0;
    bool cmov = false;  // a "cmov" child after the mvhd
    bool header64 = false;
    std::vector<IndexTrak> traks;
};

std::vector<std::uint8_t> indexMoov(const IndexMovie& movie);

// Lays out one-sample chunks of a picture trak and a sound trak as a camera
// writes them, from byte `at` on: every picture followed by the sound that
// starts before the picture ends. Each sample takes `sampleSize` bytes, or
// its entry of `sizes`; the offsets go into "co64". Returns the end of the
// last sample.
std::uint64_t interleaveChunks(IndexTrak& video, IndexTrak& sound, std::uint64_t at);

}  // namespace sonark::test
