#include "copies/PairCompare.h"

#include "core/FileNames.h"

#include "copies/ExactCopies.h"
#include "copies/SoundShift.h"
#include "foundation/concurrency/Probe.h"
#include "index/LocalFiles.h"
#include "media/MediaError.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <memory>

namespace sonark::NearCopies {

namespace {

// The hashes are made from this many pixels a side, then from 9 × 8.
constexpr int hashSide = 32;
constexpr int hashColumns = 9;
constexpr int hashRows = 8;
// A picture whose brightest reduced pixel is this dark or darker is black
// (a fade, a covered lens): it says nothing about the footage.
constexpr int nearlyBlack = 12;
// Shapes closer than this (relative) are one shape.
constexpr double sameShape = 0.04;
// Two frames this many bits apart of 64, or fewer, show the same picture.
constexpr int closeBits = 12;
// Overlaps this short or shorter give no frames worth comparing.
constexpr double shortestOverlap = 0.5;
// The longest one grab may take on one drive before its picture counts as
// missing: a drive that stopped answering must not hold the pass.
constexpr double grabLimit = 20;

// A grey rectangle of values, row after row.
struct Plane {
    int width = 0;
    int height = 0;
    std::vector<double> values;
};

// Area-average scaling along one axis: each of `to` cells takes the mean of
// the `from` source cells it covers, weighting partly covered ones by the
// part covered. Works for enlarging as well (a cell then takes the value of
// the one or two source cells under it).
std::vector<double> scaleLine(const double* source, int from, int to, int step) {
    std::vector<double> out(std::size_t(to), 0.0);
    const double span = double(from) / to;
    for (int i = 0; i < to; ++i) {
        const double begin = i * span;
        const double end = begin + span;
        double sum = 0;
        for (int k = int(std::floor(begin)); k < from && k < end; ++k) {
            const double cover = std::min(end, k + 1.0) - std::max(begin, double(k));
            if (cover > 0) sum += cover * source[std::ptrdiff_t(k) * step];
        }
        out[std::size_t(i)] = sum / span;
    }
    return out;
}

// The plane scaled to width × height by area averaging, rounded to 8 bits
// as a grey bitmap holds it.
Plane scaleArea(const Plane& source, int width, int height) {
    Plane across{width, source.height, std::vector<double>(std::size_t(width) * std::size_t(source.height))};
    for (int y = 0; y < source.height; ++y) {
        const auto row = scaleLine(&source.values[std::size_t(y) * std::size_t(source.width)], source.width, width, 1);
        std::copy(row.begin(), row.end(), across.values.begin() + std::ptrdiff_t(y) * width);
    }
    Plane out{width, height, std::vector<double>(std::size_t(width) * std::size_t(height))};
    for (int x = 0; x < width; ++x) {
        const auto column = scaleLine(&across.values[std::size_t(x)], source.height, height, width);
        for (int y = 0; y < height; ++y)
            out.values[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                std::clamp(std::round(column[std::size_t(y)]), 0.0, 255.0);
    }
    return out;
}

// The bytes a row of the picture needs, or 0 for pixels it cannot hold.
int rowBytes(const Picture& picture) {
    switch (picture.pixels) {
    case VideoFrames::Pixels::grey:
        return picture.width;
    case VideoFrames::Pixels::bgra:
        return picture.width * 4;
    }
    return 0;
}

bool drawable(const Picture& picture) {
    if (picture.width <= 0 || picture.height <= 0) return false;
    const int bytes = rowBytes(picture);
    if (bytes <= 0 || picture.stride < bytes) return false;
    const std::size_t needed = std::size_t(picture.stride) * std::size_t(picture.height - 1) + std::size_t(bytes);
    return picture.data.size() >= needed;
}

// The grey values of the pixels [x0, x1) × [y0, y1) of a drawable picture.
Plane greyOf(const Picture& picture, int x0, int y0, int x1, int y1) {
    Plane out{x1 - x0, y1 - y0, {}};
    out.values.reserve(std::size_t(out.width) * std::size_t(out.height));
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* row = picture.data.data() + std::size_t(y) * std::size_t(picture.stride);
        for (int x = x0; x < x1; ++x) {
            if (picture.pixels == VideoFrames::Pixels::grey) {
                out.values.push_back(row[x]);
            } else {
                const std::uint8_t* p = row + std::size_t(x) * 4;  // blue, green, red, alpha
                out.values.push_back(0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]);
            }
        }
    }
    return out;
}

// The part of a picture of width × height cut to the shape `ratio` (width ÷
// height), centred; the whole picture when either is not above 0.
CropRect cutToShape(double width, double height, double ratio) {
    if (!(width > 0) || !(height > 0) || !(ratio > 0)) return {0, 0, width, height};
    if (ratio < width / height) {
        const double cut = ratio * height;
        return {(width - cut) / 2, 0, cut, height};
    }
    const double cut = width / ratio;
    return {0, (height - cut) / 2, width, cut};
}

int bitsApart(std::uint64_t a, std::uint64_t b) { return std::popcount(a ^ b); }

}  // namespace

std::vector<std::pair<double, double>> frameTimes(double shorterDuration, double longerDuration, double shift) {
    // Durations come from the files: one that is not a number lines nothing up.
    if (!std::isfinite(shorterDuration) || !std::isfinite(longerDuration) || !std::isfinite(shift)) return {};
    const double start = std::max(0.0, -shift);
    const double end = std::min(shorterDuration, longerDuration - shift);
    if (end - start <= shortestOverlap) return {};
    std::vector<std::pair<double, double>> times;
    for (const double f : {0.25, 0.5, 0.75}) {
        const double inShorter = start + f * (end - start);
        times.emplace_back(inShorter, inShorter + shift);
    }
    return times;
}

std::optional<std::uint64_t> pictureHash(const Picture& picture, std::optional<CropRect> crop) {
    if (!drawable(picture)) return std::nullopt;
    int x0 = 0, y0 = 0, x1 = picture.width, y1 = picture.height;
    if (crop) {
        // Rounded outward to whole pixels and kept inside the picture; a cut
        // that leaves nothing falls back to the whole picture.
        const int cx0 = std::max(0, int(std::floor(crop->x)));
        const int cy0 = std::max(0, int(std::floor(crop->y)));
        const int cx1 = std::min(picture.width, int(std::ceil(crop->x + crop->width)));
        const int cy1 = std::min(picture.height, int(std::ceil(crop->y + crop->height)));
        if (cx1 > cx0 && cy1 > cy0) {
            x0 = cx0;
            y0 = cy0;
            x1 = cx1;
            y1 = cy1;
        }
    }
    const Plane small = scaleArea(greyOf(picture, x0, y0, x1, y1), hashSide, hashSide);
    if (*std::max_element(small.values.begin(), small.values.end()) <= nearlyBlack) return std::nullopt;
    const Plane tiny = scaleArea(small, hashColumns, hashRows);
    std::uint64_t hash = 0;
    for (int r = 0; r < hashRows; ++r) {
        for (int c = 0; c + 1 < hashColumns; ++c) {
            const double left = tiny.values[std::size_t(r * hashColumns + c)];
            const double right = tiny.values[std::size_t(r * hashColumns + c + 1)];
            if (left > right) hash |= std::uint64_t(1) << (8 * r + c);
        }
    }
    return hash;
}

FrameDistance pictureDistance(const Picture& shorter, const Picture& longer) {
    FrameDistance result;
    const auto wholeA = pictureHash(shorter);
    const auto wholeB = pictureHash(longer);
    if (wholeA && wholeB) result = {bitsApart(*wholeA, *wholeB), 0};
    if (!drawable(shorter) || !drawable(longer)) return result;

    const double ratioA = double(shorter.width) / shorter.height;
    const double ratioB = double(longer.width) / longer.height;
    if (std::abs(ratioA - ratioB) / std::max(ratioA, ratioB) <= sameShape) return result;

    // The longer one's picture may hold the shorter one's inside bars (a
    // screen recording of it): cut it to the shorter one's shape.
    const auto cutB = pictureHash(longer, cutToShape(longer.width, longer.height, ratioA));
    if (wholeA && cutB) {
        const int w = bitsApart(*wholeA, *cutB);
        if (!wholeB || w < result.distance) result = {w, 1};
    }
    // Or the shorter one is the cut-down picture of the longer one.
    const auto cutA = pictureHash(shorter, cutToShape(shorter.width, shorter.height, ratioB));
    if (cutA && wholeB) {
        const int g = bitsApart(*cutA, *wholeB);
        if (result.how == 2 || g < result.distance) result = {g, 0};
    }
    return result;
}

PictureCall pictureVerdict(const std::vector<FrameDistance>& results) {
    int usable = 0;
    int close = 0;
    int closeCut = 0;
    for (const FrameDistance& r : results) {
        if (r.how == 2) continue;
        ++usable;
        if (r.distance <= closeBits) {
            ++close;
            if (r.how == 1) ++closeCut;
        }
    }
    if (usable < 2) return PictureCall::undecided;
    if (close < 2) return PictureCall::notCopies;
    return 2 * closeCut > close ? PictureCall::copiesCropped : PictureCall::copies;
}

namespace {

// What one limited grab on one place gave.
struct Grabbed {
    bool here = false;  // the place's file can be read from this computer now
    std::optional<Picture> picture;
};

// The picture of a local file at a time, as a player shows it, turned and
// fitted within 360 × 360, grey; none when the file has no frame there.
std::optional<Picture> grabFile(const QString& path, double seconds, std::stop_token stop) {
    try {
        VideoFrames frames(fileSystemName(path).toStdString(), stop, 1);
        VideoFrames::Grab grab;
        grab.at = std::max(seconds, 0.0);
        grab.box = 360;
        grab.pixels = VideoFrames::Pixels::grey;
        return frames.grab(grab);
    } catch (const std::exception&) {
        // An unreadable movie, or a stop: no picture.
        return std::nullopt;
    }
}

PairVerdict notCopies() {
    PairVerdict verdict;
    verdict.verdict = PairVerdict::Case::notCopies;
    return verdict;
}

// Stops the grab's decoder when the pass stops, and after the limit passed.
struct StopGrab {
    std::shared_ptr<std::stop_source> source;
    void operator()() noexcept { source->request_stop(); }
};

}  // namespace

FrameProvider defaultFrameProvider() { return defaultFrameProvider(grabFile); }

FrameProvider defaultFrameProvider(FileGrab grab) {
    return [grab = std::move(grab)](const Video& video, double seconds,
                                    std::stop_token stop) -> std::optional<Picture> {
        // The photo library is not there to ask on this system, and a
        // Dropbox video would have to be fetched: neither gives a picture.
        if (video.clip.sourceKind == SourceRow::Kind::photos) return std::nullopt;
        for (const ClipCopy& place : video.clip.places()) {
            if (stop.stop_requested()) return std::nullopt;
            if (isRemote(place.sourceKind) || !place.fileURL()) continue;
            auto source = std::make_shared<std::stop_source>();
            const std::stop_callback followPass(stop, StopGrab{source});
            // Keyed by the drive's root as the scan's reads are: while one
            // grab there is stuck past its limit, the next is refused at once.
            const auto grabbed =
                run(grabLimit, QStringLiteral("root:") + place.sourcePath,
                    [grab, place, seconds, token = source->get_token()] {
                        Clip one;
                        one.copies = {place};
                        const std::optional<QString> path = playableFile(one);
                        if (!path) return Grabbed{};
                        return Grabbed{true, grab(*path, seconds, token)};
                    });
            if (!grabbed) {
                // Past the limit: the decoder is told to give up when it can.
                source->request_stop();
                return std::nullopt;
            }
            if (grabbed->here) return grabbed->picture;
        }
        return std::nullopt;
    };
}

PairVerdict comparePair(const Video& a, const Video& b, Index& index, const FrameProvider& frames,
                        std::stop_token stop) {
    try {
        const bool aShorter = a.duration <= b.duration;
        const Video& x = aShorter ? a : b;
        const Video& y = aShorter ? b : a;

        const auto xWindows = ExactCopies::storedWindows(index, x.id);
        if (!xWindows || xWindows->isEmpty()) return {};
        const auto yWindows = ExactCopies::storedWindows(index, y.id);
        if (!yWindows || yWindows->isEmpty()) return {};

        const std::optional<double> shift = soundShift(*xWindows, *yWindows, x.duration);
        if (!shift) return notCopies();
        // The sound lines up at a place the lengths cannot explain.
        if (std::abs(y.duration - x.duration) + 3 < std::abs(*shift)) return notCopies();

        const auto times = frameTimes(x.duration, y.duration, *shift);
        if (times.empty()) return {};

        auto picture = [&](const Video& video, double seconds) -> std::optional<Picture> {
            if (stop.stop_requested()) return std::nullopt;
            try {
                return frames(video, seconds, stop);
            } catch (...) {
                return std::nullopt;
            }
        };
        std::vector<FrameDistance> notes;
        for (const auto& [inX, inY] : times) {
            const auto xPicture = picture(x, inX);
            const auto yPicture = xPicture ? picture(y, inY) : std::nullopt;
            // A stop leaves the pair for a later pass rather than judging it
            // on the frames that were missed.
            if (stop.stop_requested()) return {};
            notes.push_back(xPicture && yPicture ? pictureDistance(*xPicture, *yPicture) : FrameDistance{});
        }
        switch (pictureVerdict(notes)) {
        case PictureCall::undecided:
            return {};
        case PictureCall::notCopies:
            return notCopies();
        case PictureCall::copies:
            return {PairVerdict::Case::copies, *shift, false, y.id};
        case PictureCall::copiesCropped:
            return {PairVerdict::Case::copies, *shift, true, y.id};
        }
    } catch (...) {
        // Whatever failed, the pair is tried again in a later pass.
    }
    return {};
}

}  // namespace sonark::NearCopies
