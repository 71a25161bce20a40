#pragma once

// What the benchmarks over generated movies share: a private scratch folder
// removed at exit, the layout of a noisy movie, and the sizes of a movie's
// top-level boxes. Header-only; the movies themselves come from the media
// layer's fixtures.

#include "media/testing/MediaFixtures.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace sonark::bench {

// A folder of this run only ("sonark-bench-XXXXXX" in the temporary folder),
// removed with everything in it when the object goes.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string templ = (std::filesystem::temp_directory_path() / "sonark-bench-XXXXXX").string();
        if (!::mkdtemp(templ.data())) std::abort();
        path_ = templ;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A movie with the weight of real footage (its picture is noise): a keyframe
// every `gop` frames.
inline test::MediaFixtures::MovieLayout noisyMovie(int width, int height, int fps, int gop, double seconds,
                                                   const char* container = "mp4",
                                                   test::MediaFixtures::MovieLayout::Codec codec =
                                                       test::MediaFixtures::MovieLayout::Codec::h264) {
    test::MediaFixtures::MovieLayout m;
    m.width = width;
    m.height = height;
    m.rateNum = fps;
    m.gop = gop;
    m.seconds = seconds;
    m.codec = codec;
    m.container = container;
    m.noise = true;
    return m;
}

// The top-level boxes of a QuickTime or MP4 file, in order: type and size (a
// last box that runs to the end of the file counts to there). Stops at the
// first box that cannot be read.
inline std::vector<std::pair<std::string, std::int64_t>> topLevelBoxes(const std::string& path) {
    std::vector<std::pair<std::string, std::int64_t>> boxes;
    std::ifstream in(path, std::ios::binary);
    const std::int64_t total = test::MediaFixtures::fileSize(path);
    std::int64_t at = 0;
    while (at + 8 <= total) {
        unsigned char b[16] = {};
        in.seekg(at);
        if (!in.read(reinterpret_cast<char*>(b), 8)) break;
        std::int64_t size = (std::int64_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
        std::string type(reinterpret_cast<char*>(b + 4), 4);
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(b + 8), 8)) break;
            size = 0;
            for (int i = 8; i < 16; ++i) size = (size << 8) | b[i];
        } else if (size == 0) {
            size = total - at;
        }
        if (size < 8) break;
        boxes.emplace_back(std::move(type), size);
        at += size;
    }
    return boxes;
}

// The size of the first top-level box of that type ("moov"); 0 when absent.
inline std::int64_t boxSize(const std::string& path, const std::string& type) {
    for (const auto& [name, size] : topLevelBoxes(path))
        if (name == type) return size;
    return 0;
}

// The bytes of every top-level box but the media data ("mdat").
inline std::int64_t headerBoxBytes(const std::string& path) {
    std::int64_t header = 0;
    for (const auto& [name, size] : topLevelBoxes(path))
        if (name != "mdat") header += size;
    return header;
}

}  // namespace sonark::bench
