#pragma once

// The sound-only movie a remote read ends with: the source's "ftyp", a "moov"
// that keeps every child of the source's but the traks other than the sound
// trak (whose chunk offset table alone is rewritten), and an "mdat" of the
// sound chunks in chunk-table order. Any player opens it like a local movie
// and decodes exactly the sound the source holds.
//
// Layout (big-endian): ftyp (F bytes) | M "moov" | the kept children in
// source order | A + 8 "mdat" | the chunks, A bytes. The moov always has an
// 8-byte header; chunk i's table entry is F + M + 8 + the sizes of chunks
// 0 ... i-1, in the table's own width ("stco" 4 bytes, "co64" 8).
//
// Writing streams: the head is written from the plan's moov piece by piece and
// each chunk's bytes straight after, through one 1 MiB buffer, into
// `path` + ".part" in the same folder; the part file is flushed to the disk
// and only then renamed to `path` (replacing any older file there). So the
// writer holds no copy of the sound, and a write cut short (a failure, a
// killed process) never leaves a file under the movie's name. A failure
// removes the part file; one of a killed process is left for the folder's
// trim.

#include "core/RemoteAudioRange.h"
#include "media/movie/SoundPlan.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace sonark::RemoteAudio {

// Where the parts of the movie of a plan lie.
struct SoundMovieLayout {
    std::int64_t moovSize = 0;    // M
    std::int64_t firstChunk = 0;  // F + M + 8, the first table entry
    std::int64_t length = 0;      // the file's length
};

// The layout of the movie of `plan`. Throws MovieFailure corrupt "chunk
// table" when the sound trak is not one of the moov's children or does not
// hold its whole table; tooBig when the movie would not fit 32-bit sizes.
SoundMovieLayout soundMovieLayout(const Prepared& plan);

// The bytes a whole-video read holds for chunk `index` of the plan (chunk
// table order), or none. Called once per chunk in order; the bytes must stay
// valid until the next call.
using ChunkBodies = std::function<std::optional<Bytes>(std::size_t index)>;

// Writes the movie of a `single` read to `path` from the plan's byte ranges
// (source file coordinates) and their fetched bodies (one per range, in range
// order; a missing body counts as empty). Each chunk's bytes come from a range
// that holds the whole chunk. Returns the file's length. Throws MovieFailure
// corrupt "chunk table", "chunk outside fetched ranges" (no range holds the
// chunk), "chunk size" (the body ends inside the chunk), tooBig; MediaError
// when the file cannot be written. Nothing is left at `path` or beside it
// after a failure.
std::int64_t soundMovie(const Prepared& plan, std::span<const Range> ranges, std::span<const Bytes> bodies,
                        const std::string& path);

// The same layout for a `wholeSpan` read, from one optional body per chunk:
// none is corrupt "chunk missing", a body of another length "chunk size".
std::int64_t soundMovieFromCutter(const Prepared& plan, const ChunkBodies& chunks, const std::string& path);

// The part file a write of `path` goes through.
std::string soundMoviePartPath(const std::string& path);

}  // namespace sonark::RemoteAudio
