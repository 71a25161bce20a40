#pragma once

// What the movie index fuzzer and its seeded GoogleTest twin share: the seed
// moovs (the movie plan's, movies with B-frames and an empty edit, and
// hand-built indexes with sync, composition and edit tables) and one probe
// that runs the four operations of the index reader over bytes read as a
// "moov" and says which promise the results broke, if any.

#include "MoviePlanProbe.h"
#include "media/movie/MovieIndex.h"
#include "media/testing/IndexMoov.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace sonark::test {

inline std::vector<std::vector<std::uint8_t>> movieIndexSeeds(const std::string& folder) {
    namespace RA = RemoteAudio;
    using Layout = MediaFixtures::MovieLayout;
    std::vector<std::vector<std::uint8_t>> out = moviePlanSeeds(folder);
    Layout late;
    late.width = 32;
    late.height = 32;
    late.seconds = 1;
    late.gop = 10;
    late.bFrames = 2;
    late.lateFrames = 5;
    late.sound = MediaFixtures::tone(440, 1, 22050, 1);
    const std::string path = folder + "/index-seed.mov";
    MediaFixtures::writeVideo(path, late);
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const RA::Box& b : RA::boxes(0, 0, static_cast<std::int64_t>(file.size()), file))
        if (b.type == "moov") out.emplace_back(file.begin() + b.start, file.begin() + b.end());

    IndexTrak video;
    video.stts = {{4, 100}, {2, 50}};
    video.stss = std::vector<std::uint32_t>{1, 4};
    video.ctts = std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, 200}, {3, 0xFFFF'FF00}};
    video.edits = {{300, -1}, {600, 100}};
    video.sizes = {10, 20, 0, 30, 40, 50};
    video.stsc = {{1, 2}, {3, 1}};
    video.stco = std::vector<std::uint64_t>{0, 100, 300, 400};
    IndexTrak sound;
    sound.handler = "soun";
    sound.scale = 48'000;
    sound.elstVersion = 1;
    sound.edits = {{600, 1024}};
    sound.stts = {{8, 1024}};
    sound.sampleSize = 6;
    sound.sampleCount = 8;
    sound.stsc = {{1, 4}};
    sound.co64 = std::vector<std::uint64_t>{50, 350};
    IndexMovie movie;
    movie.traks = {video, sound};
    out.push_back(indexMoov(movie));
    movie.header64 = true;
    movie.mvhdVersion = 1;
    movie.duration = 1200;
    out.push_back(indexMoov(movie));
    return out;
}

// Runs the index reader's four operations over `bytes` as one moov and checks
// that each ends with a result or a MovieFailure of a known kind and reason,
// that ranges lie in the file, non-empty and sorted, that the keyframe lies
// in the file at a time of 0 or more, and that chunk times come sorted, one
// second per offset. Returns the first broken promise, or empty.
inline std::string probeMovieIndex(std::span<const std::uint8_t> bytes) {
    namespace MI = MovieIndex;
    if (bytes.size() < 8) return {};
    const std::int64_t header = RemoteAudio::uint32(0, bytes) == 1 ? 16 : 8;
    const auto size = static_cast<std::int64_t>(bytes.size());
    const std::uint8_t last = bytes[bytes.size() - 1];
    // The file's length: the moov's own, one past 4 GiB, the largest.
    const std::int64_t length = last % 3 == 0   ? size
                                : last % 3 == 1 ? (std::int64_t{1} << 32) + 1
                                                : std::numeric_limits<std::int64_t>::max();
    static const std::set<std::string> reasons = {
        "compressed index", "movie timescale", "sample times", "stts", "stss", "stsz", "compact sample sizes",
        "stsc", "stsc entry", "chunk table", "ctts", "sample past the table", "sample past the chunks",
        "sample past the end", "index values", "too many samples"};
    const auto known = [&](const MovieFailure& f) {
        switch (f.kind()) {
        case MovieFailure::Case::unsupported: return reasons.count(f.detail()) == 1;
        case MovieFailure::Case::notMovie:
        case MovieFailure::Case::corrupt: return true;
        default: return false;
        }
    };
    const double windows[][2] = {{0, 4}, {2.5, 6.5}, {static_cast<double>(last), static_cast<double>(last) + 2}};
    for (const auto& [from, to] : windows) {
        for (const bool whole : {false, true}) {
            try {
                const std::vector<RemoteAudio::Range> ranges = MI::sampleRanges(bytes, header, length, whole, from, to);
                if (ranges.empty()) return "no ranges instead of notMovie";
                for (std::size_t i = 0; i < ranges.size(); ++i) {
                    const auto& r = ranges[i];
                    if (r.lower < 0 || r.upper > length || r.upper <= r.lower) return "a range outside the file";
                    if (i > 0 && r.lower < ranges[i - 1].lower) return "ranges out of order";
                }
            } catch (const MovieFailure& f) {
                if (!known(f)) return std::string("an unknown failure: ") + f.what();
            }
        }
        try {
            const auto key = MI::keyframe(bytes, header, length, from);
            if (key && (key->range.lower < 0 || key->range.upper > length || key->range.upper <= key->range.lower))
                return "a keyframe outside the file";
            if (key && !(key->seconds >= 0 && std::isfinite(key->seconds))) return "a keyframe at no time";
        } catch (const MovieFailure& f) {
            if (!known(f)) return std::string("an unknown failure: ") + f.what();
        }
    }
    try {
        const MI::ChunkTimes times = MI::chunkTimes(bytes, header);
        if (times.offsets.empty() || times.offsets.size() != times.seconds.size()) return "chunk times that do not pair";
        if (!std::is_sorted(times.offsets.begin(), times.offsets.end())) return "chunk times out of order";
        for (double s : times.seconds)
            if (!(s >= 0 && std::isfinite(s))) return "a chunk at no time";
    } catch (const MovieFailure& f) {
        if (!known(f)) return std::string("an unknown failure: ") + f.what();
    }
    try {
        const double d = MI::duration(bytes, header);
        if (!(d >= 0 && std::isfinite(d))) return "a length that is no length";
    } catch (const MovieFailure& f) {
        if (!known(f)) return std::string("an unknown failure: ") + f.what();
    }
    return {};
}

}  // namespace sonark::test
