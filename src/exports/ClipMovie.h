#pragma once

// The moment movie: a time range of a local video written as a QuickTime movie
// in the private export folder, the samples copied as they are when players
// take them, else encoded again at the highest quality. Behind every exported
// and handed-out moment; the caller moves the movie where it belongs.

#include "core/Failure.h"
#include "media/MovieCut.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

namespace sonark {

class ExportTemp;

namespace ClipExporter {

enum class Preset {
    passthrough,     // the samples as they are
    highestQuality,  // decoded and encoded again
};

// Every caller's order: a copy first, a re-encode only when the copy fails.
inline const QList<Preset> standardPresets{Preset::passthrough, Preset::highestQuality};

// "passthrough", "highestQuality": the journal's words.
QString toText(Preset preset);

// Start and end in seconds on the video's timeline.
struct TimeRange {
    double start = 0;
    double end = 0;

    bool operator==(const TimeRange&) const = default;
};

// No preset could write the movie. What went wrong inside each is journaled,
// not shown: the user cannot act on a codec's complaint.
class MovieWriteFailed : public Failure {
public:
    static constexpr int fileWriteUnknown = 512;
    MovieWriteFailed() : Failure("The file couldn\u2019t be saved.", "fileWriteUnknown") {}
};

// How a preset's movie is made; tests stand in for the real cut.
using MovieCutter = std::function<MovieCut::Written(const MovieCut::Request&, std::stop_token)>;

// Writes [range.start, range.end) of `input`, each end taken to 1/600 s, as
// `name` (".mov" included by the caller) in `temp`'s folder and returns the
// movie's path. The presets are tried in order; a preset that fails leaves no
// file behind. `filmed` (seconds since 1970) becomes the movie's creation date;
// `smaller` changes nothing (every caller passes the same presets). Throws
// CancellationError when `stop` was requested before or during the work, else
// MovieWriteFailed when no preset wrote the movie. Blocking: run off the main
// thread. One journal line "clip.movie" tells how it ended.
QString exportMovie(ExportTemp& temp, const QString& input, TimeRange range, const QString& name,
                    std::optional<double> filmed, bool smaller, const QList<Preset>& presets, std::stop_token stop,
                    const MovieCutter& cutter = {});

}  // namespace ClipExporter

}  // namespace sonark
