#pragma once

// Reading a movie's index (its whole "moov" in memory) to answer what a moment
// cut and the playback stream of a remote movie need: the byte ranges of every
// track's samples between two times, the picture sync sample at or before a
// time, the start time of every chunk and the movie's length. Pure functions
// of the bytes: tables are read in place in one forward pass, nothing is kept
// between calls, and every sum and product of index values is checked.
//
// Failures are MovieFailure: unsupported with a reason ("stts", "stsc entry",
// "sample times", "index values" for arithmetic that leaves 64 bits, ...),
// notMovie, and the box readers' corrupt ("read past end", "box ... size")
// unchanged.

#include "core/RemoteAudioRange.h"
#include "media/movie/MovieBoxes.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace sonark::MovieIndex {

using Bytes = RemoteAudio::Bytes;
using Box = RemoteAudio::Box;
using Range = RemoteAudio::Range;

// Two ranges of a window less than this apart are fetched as one (and no
// joined range grows past RemoteAudio::kMaxMergedBytes).
inline constexpr std::int64_t kJoinGap = 65'536;

// The picture sync sample at or before a time: its bytes in the file and the
// movie time at which it is shown.
struct Keyframe {
    Range range;
    double seconds = 0;
    friend bool operator==(const Keyframe&, const Keyframe&) = default;
};

// The start of every chunk of every track: file offsets ascending (equal
// offsets in track and chunk order), each with its time on the movie timeline.
struct ChunkTimes {
    std::vector<std::int64_t> offsets;
    std::vector<double> seconds;
};

// The byte ranges of the file (`fileLength` bytes) holding every track's
// samples from the sync sample at or before `from` to the sample at `to`
// (seconds on the movie timeline), sorted and merged with kJoinGap. With
// `wholeChunks` false one range per sample before merging (a cut); with true
// one per run of wanted samples in a chunk (playback). `header` is the moov's
// header length (8 or 16). No range in any track: notMovie; more than 2^22
// sample ranges: unsupported "too many samples".
std::vector<Range> sampleRanges(Bytes moov, std::int64_t header, std::int64_t fileLength, bool wholeChunks, double from,
                                double to);

// The sync sample at or before `at` of the first picture track ("vide") that
// has a sample there; nothing when no picture track has one.
std::optional<Keyframe> keyframe(Bytes moov, std::int64_t header, std::int64_t fileLength, double at);

// Every chunk's start, of every track with time, chunk and chunk-offset tables.
// No chunk at all: notMovie.
ChunkTimes chunkTimes(Bytes moov, std::int64_t header);

// The movie header's duration in seconds; 0 for a timescale below 1. No
// movie header: notMovie.
double duration(Bytes moov, std::int64_t header);

// The steps the operations share, in moov coordinates.

// The media tick a track's time 0 lies at: an edit list's leading empty
// edits (at most 64 entries looked at) moved into media ticks, against the
// first edit's media time; 0 without edits.
std::int64_t editOffset(Bytes moov, const Box& trak, std::int64_t movieScale, std::int64_t mediaScale);

// The ranges of one track's samples (its "stbl") between two media ticks,
// appended to `out` in chunk order.
void trackRanges(Bytes moov, const Box& stbl, std::int64_t fileLength, std::int64_t fromTick, std::int64_t toTick,
                 bool wholeChunks, std::vector<Range>& out);

// The bytes of sample `n` (from 0) of a track.
Range sampleSpan(Bytes moov, const Box& stbl, std::int64_t n, std::int64_t fileLength);

// The decode tick of sample `n` by the "stts" box (past the table: the total).
std::int64_t decodeTime(Bytes moov, const Box& stts, std::int64_t n);

// The composition offset of sample `n` by the track's "ctts" (signed in every
// version, as decoders read it); 0 without one or past its end.
std::int64_t compositionOffset(Bytes moov, const Box& stbl, std::int64_t n);

}  // namespace sonark::MovieIndex
