#pragma once

// The sound side of the near-copy benchmarks: windows signed as a scan
// stores them, music files decoded to the analysis rate, and the folder of
// real music they are measured on.

#include "media/AudioReader.h"
#include "media/testing/MusicSynth.h"
#include "recognition/WindowCutter.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace sonark::bench {

// The window signatures a scan would store for this sound.
inline QList<QByteArray> signedWindows(const std::vector<float>& sound) {
    const double seconds = double(sound.size()) / test::kRate;
    WindowCutter cutter(seconds);
    cutter.append(sound);
    return cutter.finish(seconds).signatures;
}

// The first `seconds` of a file's sound at the analysis rate; empty when it
// does not decode.
inline std::vector<float> decodeSound(const std::string& path, double seconds) {
    std::vector<float> out;
    try {
        AudioReader reader(path, 0, OutputSettings{}, AudioRange{0, seconds});
        for (auto block = reader.next(); !block.empty(); block = reader.next())
            out.insert(out.end(), block.begin(), block.end());
    } catch (const std::exception&) {
        out.clear();
    }
    return out;
}

// The files of the folder SONARK_BENCH_MUSIC names (default: the
// singularity-music package's folder, as the development corpus uses), by name.
inline std::vector<std::string> realMusicFiles() {
    const char* given = std::getenv("SONARK_BENCH_MUSIC");
    const std::string folder = given ? given : "/usr/share/games/singularity/music";
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace sonark::bench
