#pragma once

#include "media/MediaError.h"
#include "media/OutputSettings.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace sonark {

// The one PCM format of recognition: every window, whole-track buffer and
// copy holds samples of this shape.
struct PcmFormat {
    double sampleRate;
    int channels;
    int bitDepth;
    bool isFloat;
    bool isNonInterleaved;
};

// Whole-track decoding and what every decoder of the program shares: the
// 16 kHz mono float format, the reader settings that produce it, the codes
// that mark a read as interrupted rather than broken, and the test that tells
// a lasting decoding failure from a passing one. Not instantiable.
class Audio {
public:
    Audio() = delete;

    // 32-bit float, 16,000 Hz, 1 channel, not interleaved.
    static const PcmFormat& format16k();
    // The settings given to every reader that decodes sound for recognition:
    // linear PCM, 16,000 Hz, 1 channel, 32-bit float, interleaved, little-endian.
    static const OutputSettings& outputSettings();
    // The "Media" codes of an interrupted read: interrupted, then sourceLost.
    static const std::vector<MediaCode>& passingCodes();

    // The first audio track of the file at `path`, at most `maxSeconds` of it
    // (none: all of it), as 16 kHz mono samples. None when the file has no
    // audio track or not one sample decoded. Blocking and not stoppable: the
    // caller runs it on a worker thread and bounds it by maxSeconds.
    // Throws MediaError: the file's own open errors as they come; a read that
    // ends failed is kept when at least 90 % of the expected samples came and
    // the cause is not passing (keepsFailedRead), else its error, or
    // Audio code 2 when it has none.
    static std::optional<std::vector<float>> decode(const std::string& path,
                                                    std::optional<double> maxSeconds);

    // True when the error says the file itself cannot be decoded; false when
    // it is passing (interrupted, device gone, memory or disk, a network
    // cause) or not an error of this layer at all.
    static bool isLastingDecodeFailure(const std::exception& error);

    // True when the error or one of its first three underlying errors
    // belongs to the "Network" domain.
    static bool hasNetworkCause(const std::exception* error);

    // True when the error is of the "Media" domain with one of passingCodes().
    static bool hasPassingCode(const std::exception* error);

    // The whole-track decode's kept-read rule for a read that ended failed
    // with `error` (none when the reader gave none) after `samples` samples,
    // `expectedSeconds` being the expected length (0 when unknown).
    static bool keepsFailedRead(const std::exception* error, double expectedSeconds, std::int64_t samples);
};

}  // namespace sonark
