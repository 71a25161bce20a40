#pragma once

// A real AAC track laid out by hand: the samples of an M4A written by the
// fixtures become one chunk each, placed at chosen offsets of a sparse file,
// under the M4A's own "moov" with one sample per chunk and a "co64" chunk
// table that points at them. The file opens and
// decodes like any movie, so chunk plans can be tested at exact thresholds
// (a chunk ending on the file's last byte) and at offsets past 4 GiB without
// writing gigabytes.

#include <cstdint>
#include <string>
#include <vector>

namespace sonark::test {

class SpreadMovie {
public:
    // Reads the sound track of the M4A (or MP4) at `path`. Throws MediaError.
    explicit SpreadMovie(const std::string& path);

    // The sizes of the chunks (the source's samples), in order.
    const std::vector<std::int64_t>& chunkSizes() const { return sizes_; }
    // The first offset free for chunks: past "ftyp", "moov" and the header of
    // the "mdat" that holds the rest of the file.
    std::int64_t dataStart() const;

    // Writes ftyp, moov and an "mdat" running to `length`, with chunk i at
    // offsets[i] (one offset per chunk, each chunk inside the mdat). The
    // gaps are holes of the file. Throws MediaError.
    void write(const std::string& path, const std::vector<std::int64_t>& offsets, std::int64_t length) const;

private:
    std::vector<std::uint8_t> ftyp_;
    std::vector<std::uint8_t> moov_;  // the source's moov
    std::vector<std::int64_t> sizes_;
    std::vector<std::vector<std::uint8_t>> chunks_;
};

}  // namespace sonark::test
