#pragma once

// The sound of a movie as byte ranges of the file: the sound track chosen
// from the "moov", its chunks read from the sample tables in one forward pass,
// and the pure steps that turn chunks into requests (merging neighbours,
// grouping ranges per request). Everything here works on bytes in memory.

#include "core/RemoteAudioRange.h"
#include "media/movie/MovieBoxes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sonark::RemoteAudio {

// The chosen sound track, in moov coordinates (0 is the moov's size field).
struct Track {
    // One chunk of sound samples, in file coordinates.
    struct Chunk {
        std::int64_t offset = 0;
        std::int64_t size = 0;
        friend bool operator==(const Chunk&, const Chunk&) = default;
    };

    Box box;                        // the "trak"
    Box stbl;                       // its sample table
    std::int64_t offsetsTable = 0;  // the first entry of its "stco" or "co64"
    std::int64_t tableEnd = 0;      // just past that box
    bool is64 = false;              // "co64": 8-byte entries

    // The chunks in table order, for a file of `length` bytes. Throws
    // MovieFailure: corrupt "sample tables", "sample count", "stsz", "stsc",
    // "stsc entry", "stsc start", "chunk table", "samples past table", "chunk
    // past end of file" (also when offset + size does not fit 64 bits), the
    // readers' texts; unsupported "uncompressed audio" for PCM described with
    // sample size 1. Every count is checked against its box before anything
    // is reserved; nothing partial is returned.
    std::vector<Chunk> chunks(Bytes moov, std::int64_t length) const;

    friend bool operator==(const Track&, const Track&) = default;
};

// The sound track among `traks` (the moov's "trak" children, in file order):
// the first enabled one with a "soun" handler, a sample table and a chunk
// offset table ("stco" before "co64"), else the first such one. Traks missing
// any of these are skipped; none left: MovieFailure noAudio. A listing failure
// in any trak ends the choice with that failure.
Track soundTrack(Bytes moov, const std::vector<Box>& traks);

// The sum of the chunks' sizes. No chunks or a sum below 1: MovieFailure
// noAudio; a sum above `limit`: tooBig with the sum (a sum past 64 bits is
// above any limit and carries the largest 64-bit value).
std::int64_t soundBytes(const std::vector<Track::Chunk>& chunks, std::int64_t limit);

// The read plan of one movie's sound.
struct Prepared {
    std::int64_t length = 0;          // the file's length
    std::vector<std::uint8_t> ftyp;   // the "ftyp" box as read, or empty
    std::vector<std::uint8_t> moov;   // the whole "moov" box
    std::int64_t moovHeader = 8;      // 8 or 16
    std::vector<Box> kids;            // the moov's children, moov coordinates
    Track track;
    std::vector<Track::Chunk> chunks;  // table order, not sorted or merged
    std::int64_t audioBytes = 0;       // the sum of the chunk sizes, at least 1
    std::int64_t fetched = 0;          // bytes read while planning
    std::int64_t requests = 0;         // requests made while planning

    // One range per chunk, in chunk order.
    std::vector<Range> ranges() const;
};

// No merged range grows past this, so one piece of a multi-range answer and
// one request's bytes stay bounded.
inline constexpr std::int64_t kMaxMergedBytes = 4'194'304;

// The ranges sorted by lower bound (stable), empty ones dropped, each joined to
// the one before when it starts less than `gap` bytes after that one's end
// and the joined range stays within 4 MiB. Gap 1 joins touching ranges, gap 0
// only overlapping ones.
std::vector<Range> merged(std::span<const Range> ranges, std::int64_t gap);

// The indexes of `order` grouped into requests, in order: a batch closes
// before it would hold more than `perRequest` ranges (below 1: one each) or
// more than 4 MiB; its first range always enters, so a longer range goes
// alone. Every index must name one of `ranges`.
std::vector<std::vector<std::size_t>> batches(const std::vector<std::size_t>& order, const std::vector<Range>& ranges,
                                              std::int64_t perRequest);

}  // namespace sonark::RemoteAudio
