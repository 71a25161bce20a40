#pragma once

// The read plan of a remote movie's sound, made through a byte source: the
// first 64 KiB of the file, a 16-byte header for each top-level box beyond
// them, the "moov" and the "ftyp", then the sound chunk plan of the media
// layer. Every read is one single-range read of the source, counted.

#include "core/RemoteAudioFailure.h"
#include "footage/DropboxPorts.h"
#include "media/movie/MovieFailure.h"
#include "media/movie/SoundPlan.h"

#include <QByteArray>

#include <cstdint>
#include <exception>
#include <stop_token>

namespace sonark::RemoteAudio {

// What one preparation read: bytes received and range reads made.
struct Counters {
    std::int64_t fetched = 0;
    std::int64_t requests = 0;
};

// The bytes read first: the head of the file.
inline constexpr std::int64_t kHeadBytes = 65'536;
// Top-level boxes beyond this many: "too many boxes".
inline constexpr int kMaxTopBoxes = 64;
// The largest "moov" read: 48 MiB.
inline constexpr std::int64_t kMaxMoovBytes = 50'331'648;
// The largest "ftyp" kept; a larger one is left out of the plan.
inline constexpr std::int64_t kMaxFtypBytes = 4'096;

// The media layer's failure as the remote reader's: same case, same payload.
// The one place where the two meet.
Failure toRemote(const MovieFailure& failure);

// The movie index reader's failure as a moment's: unsupported (with its
// reason), tooBig (with its bytes), fragmented and notMovie become
// DropboxMoment::Failure; every other case (the box readers' corrupt) is the
// remote reader's, as toRemote makes it.
std::exception_ptr toMoment(const MovieFailure& failure);

// The single-range read of `range` through `source`. An answer of another
// length than the range's throws truncated (and counts nothing); else its
// length is added to `fetched` and 1 to `requests`. The source's failures
// pass through unchanged.
QByteArray readCounted(Range range, ByteSource& source, Counters& counters, std::stop_token stop);

// The top-level boxes of a file of `length` bytes whose first bytes are
// `head`, in file order: each header from the head where it holds 16 bytes of
// it, else one counted read of up to 16 bytes. Throws MovieFailure:
// fragmented at a "moof", corrupt "box " + type + " size" for a size below its
// header or past the end, and "too many boxes" past kMaxTopBoxes or
// "truncated box" for fewer than 8 header bytes as `layout` (corrupt or
// unsupported) says; the source's failures pass through.
std::vector<Box> topBoxes(std::int64_t length, const QByteArray& head, ByteSource& source, Counters& counters,
                          std::stop_token stop, MovieFailure::Case layout = MovieFailure::Case::corrupt);

// The plan of the movie behind `source`, its sound at most `limit` bytes.
// Throws Failure (notMovie, truncated, corrupt, fragmented, unsupported,
// noAudio, tooBig, the chunk plan's) or whatever the source throws; leaves
// no state behind when it fails.
Prepared prepare(ByteSource& source, std::int64_t limit, std::stop_token stop);

// The plan rebuilt from its stored material: the moov's children, the
// refusal of a compressed index, the sound track, its chunks and their sum
// against `limit`, with `fetched` and `requests` 0. The moov is moved in.
// Throws Failure as prepare does.
Prepared planFromMoov(std::int64_t length, std::vector<std::uint8_t> ftyp, std::vector<std::uint8_t> moov,
                      std::int64_t moovHeader, std::int64_t limit);

}  // namespace sonark::RemoteAudio
