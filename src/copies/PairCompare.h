#pragma once

// Whether two videos hold the same footage: their stored window fingerprints
// give the shift between them, then three pairs of still frames under that
// shift are compared as small grey difference hashes. Blocking; call from the
// copies thread, one pair at a time.

#include "copies/NearCopiesVideos.h"
#include "media/VideoFrames.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace sonark {
class Index;
}

namespace sonark::NearCopies {

// A grey picture, 8 bits a pixel (VideoFrames::Pixels::grey).
using Picture = VideoFrames::Picture;

// A still picture of a video at a time (seconds), or none when it cannot be
// had now. The stop token ends a grab early (then none).
using FrameProvider = std::function<std::optional<Picture>(const Video& video, double seconds, std::stop_token stop)>;

struct PairVerdict {
    enum class Case { copies, notCopies, undecided };
    Case verdict = Case::undecided;
    // For copies: the shorter video's time t is the longer video's t + shift.
    double shift = 0;
    bool cropped = false;
    QString longerID;

    bool operator==(const PairVerdict&) const = default;
};

// One frame pair's comparison: bits apart of 64, and how: 0 matched as they
// are (or after cutting the shorter one's picture), 1 the longer one's picture
// had to be cut, 2 not comparable (distance 0).
struct FrameDistance {
    int distance = 0;
    int how = 2;
    bool operator==(const FrameDistance&) const = default;
};

// A crop rectangle in pixels of the picture (may be fractional).
struct CropRect {
    double x = 0, y = 0, width = 0, height = 0;
};

// (time in the shorter video, time in the longer video) at a quarter, half
// and three quarters of the overlap under the shift; empty when the overlap
// is 0.5 s or less.
std::vector<std::pair<double, double>> frameTimes(double shorterDuration, double longerDuration, double shift);

// The 64-bit difference hash of a grey picture (area-averaged to 32×32, then
// to 9×8); none for a nearly black picture (brightest of 32×32 at most 12).
std::optional<std::uint64_t> pictureHash(const Picture& picture, std::optional<CropRect> crop = std::nullopt);

// The shorter video's picture against the longer one's, cutting either to the
// other's shape when their shapes differ by more than 4 %.
FrameDistance pictureDistance(const Picture& shorter, const Picture& longer);

enum class PictureCall { copies, copiesCropped, notCopies, undecided };
// Two usable results needed; two within 12 bits make copies, cropped when
// most of the close ones needed the longer picture cut.
PictureCall pictureVerdict(const std::vector<FrameDistance>& results);

// The default frame provider: the find's readable local file, exact time,
// within 360×360, grey, one decoder thread; each grab under a 20 s limit per
// drive root. Photo-library and Dropbox videos give no picture here.
FrameProvider defaultFrameProvider();
// The same over a grab of a local file of the caller's (tests script it); the
// provider's limit, drive key and stop apply to it as they do to VideoFrames.
using FileGrab = std::function<std::optional<Picture>(const QString& path, double seconds, std::stop_token stop)>;
FrameProvider defaultFrameProvider(FileGrab grab);

// Sound shift from the stored windows, then frames. Never throws.
PairVerdict comparePair(const Video& a, const Video& b, Index& index, const FrameProvider& frames,
                        std::stop_token stop = {});

}  // namespace sonark::NearCopies
