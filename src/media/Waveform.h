#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace sonark {

// The shape of a stretch of sound for a bar under a picture that has not
// arrived yet: the loudest sample of each column, relative to the loudest
// column. Not instantiable.
class Waveform {
public:
    Waveform() = delete;

    struct Peaks {
        double from = 0;           // seconds into the file
        double to = 0;
        std::vector<float> peaks;  // one a column, 0 to 1
        bool operator==(const Peaks&) const = default;
    };

    // The first sound track's window [from, to) in `count` columns, read as
    // 16-bit mono at 8 kHz. None when `to` is not above `from` or `count` is
    // not above 0 (the file is not opened), and on every failure: no file, no
    // sound track, nothing read, or a stop. Blocking: call from a worker thread.
    static std::optional<Peaks> peaks(const std::string& path, int count, double from, double to,
                                      std::stop_token stop = {});

    // The rate the sound is read at: a 120 s window stays under a million samples.
    static constexpr int sampleRate = 8000;
    // The loudest column counts as at least this, so silence stays flat.
    static constexpr float quietest = 0.05f;
};

}  // namespace sonark
