#pragma once

// The end of a remote sound read: the sound-only movie in "Dropbox Audio" of
// the data folder, the value a successful read returns, the register of
// movies in use, and the folder's trim.
//
// Life of a movie: the fetch names it (newMovie, which gives it one use in
// liveFiles() before any byte is fetched), writes it (writeMovie, through a
// part file that holds a use of its own while it is written) and returns it
// in a Read. A failed or cancelled read discards it; a successful one hands
// it to a DropboxAudioFile (which discards it when its last owner lets go)
// or to the kept-sound store (the caller then takes the use back with
// liveFiles().done and leaves the file). The trim never removes a file with
// a use; a part file without one is a dead write's and goes at once.
//
// "Dropbox Audio" is our own private folder (OwnFolder: 0700, marked; a link
// in its place is removed as a link and the folder made again; a link inside
// is removed as a link, never followed).

#include "dropbox/remote/RemoteAudio.h"
#include "media/movie/SoundMovie.h"
#include "recognition/KeptSound.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace sonark::dropbox {

// How a read fetches the sound: its ranges only, or the whole video.
enum class Strategy { single, wholeSpan };
QString toText(Strategy strategy);
// "single" or "wholeSpan"; none for any other text.
std::optional<Strategy> strategyFromText(const QString& text);

namespace DropboxAudio {

// What a successful read returns.
struct Read {
    QString url;            // the movie's absolute path; it holds one use in liveFiles()
    qint64 fetched = 0;     // bytes fetched over the network
    qint64 requests = 0;    // HTTP requests, planning and fetching
    qint64 ranges = 0;      // sound byte ranges of the plan
    qint64 audio = 0;       // bytes of sound in the movie
    qint64 size = 0;        // the remote video's length
    qint64 ms = 0;          // from the start of planning to the end of the read
    Strategy strategy = Strategy::single;

    bool operator==(const Read&) const = default;
};

// The planner trims the folder to this before each read; a movie older than
// kMaxAge seconds goes whatever the total.
inline constexpr qint64 kMaxBytes = 536'870'912;
inline constexpr double kMaxAge = 3'600;

// The movies' use register, one for the process (the kept-sound store has
// its own).
LiveFiles& liveFiles();

// "Dropbox Audio" in the data folder (not created).
QString folder();

// A fresh movie's path (a new UUID + ".mov") in the folder, made first, with
// one use already. Throws MediaError writeFailed when the folder cannot be
// made or is not ours.
QString newMovie();

// Writes the movie of a `single` read at `path` from the plan's ranges and
// their bodies (one per range, in order), or of a `wholeSpan` read from the
// cutter's chunks; the part file holds a use while it is written. Returns the
// movie's length. Throws RemoteAudio::Failure corrupt (the builders' texts)
// or MediaError when the file cannot be written; nothing is left then.
qint64 writeMovie(const RemoteAudio::Prepared& plan, const std::vector<RemoteAudio::Range>& ranges,
                  const std::vector<QByteArray>& bodies, const QString& path);
qint64 writeMovieFromCutter(const RemoteAudio::Prepared& plan, const RemoteAudio::ChunkBodies& chunks,
                            const QString& path);

// One use of the movie taken back, then the file removed whatever count
// remains (a link as a link); a missing file is no error.
void discard(const QString& path);

// Sweeps the folder oldest first by modification date: while the total is
// above `maxBytes`, or for a movie more than an hour older than `now`
// (seconds since 1970), a file without a use is removed; a part file without
// a use and any link go at once. Journals "dropbox.trimmed" with "kb" (the
// removed bytes / 1000) when it removed any; returns the removed bytes. A
// folder that is missing or cannot be listed counts as empty.
qint64 trimMovies(qint64 maxBytes, double now);

}  // namespace DropboxAudio
}  // namespace sonark::dropbox
