#include "media/Audio.h"

#include "core/AnalysisRate.h"
#include "media/AudioReader.h"
#include "media/MediaFile.h"

#include <algorithm>
#include <cmath>

namespace sonark {

namespace {

constexpr double kRate = analysisRate;

// A read that ends failed keeps its samples when at least this share of the
// expected length came: the tail of a damaged or cut file rarely matters to
// matching, while a read that broke early does.
constexpr double kKeptShare = 0.9;

// The reservation trusts the file's declared length only this far (30 min):
// the longest whole-track decode the callers ask for is 1,200 s, and a header
// may claim any length at all. Beyond it the buffer grows as samples come.
constexpr double kMaxReservedSeconds = 1800;

// How many errors, the first included, hasNetworkCause looks at.
constexpr int kCauseDepth = 4;

const MediaError* asMediaError(const std::exception* e) { return dynamic_cast<const MediaError*>(e); }

}  // namespace

const PcmFormat& Audio::format16k() {
    static const PcmFormat format{kRate, 1, 32, true, true};
    return format;
}

const OutputSettings& Audio::outputSettings() {
    static const OutputSettings settings = [] {
        OutputSettings s;
        s.formatID = OutputSettings::linearPCM;
        s.sampleRate = kRate;
        s.channels = 1;
        s.bitDepth = 32;
        s.isFloat = true;
        s.isNonInterleaved = false;
        s.isBigEndian = false;
        return s;
    }();
    return settings;
}

const std::vector<MediaCode>& Audio::passingCodes() {
    static const std::vector<MediaCode> codes{MediaCode::interrupted, MediaCode::sourceLost};
    return codes;
}

bool Audio::hasNetworkCause(const std::exception* error) {
    const MediaError* e = asMediaError(error);
    for (int i = 0; i < kCauseDepth && e; ++i) {
        if (e->domain() == MediaDomain::network) return true;
        e = e->cause();
    }
    return false;
}

bool Audio::hasPassingCode(const std::exception* error) {
    const MediaError* e = asMediaError(error);
    if (!e) return false;
    const auto& codes = passingCodes();
    return std::any_of(codes.begin(), codes.end(), [e](MediaCode c) { return e->is(c); });
}

bool Audio::isLastingDecodeFailure(const std::exception& error) {
    const MediaError* e = asMediaError(&error);
    if (!e) return false;
    if (e->domain() == MediaDomain::audio) return true;
    if (e->domain() != MediaDomain::media) return false;
    if (hasNetworkCause(e)) return false;
    if (hasPassingCode(e) || e->is(MediaCode::outOfMemory) || e->is(MediaCode::diskFull)) return false;
    return true;
}

bool Audio::keepsFailedRead(const std::exception* error, double expectedSeconds, std::int64_t samples) {
    if (hasPassingCode(error) || hasNetworkCause(error)) return false;
    return expectedSeconds > 0 && static_cast<double>(samples) >= expectedSeconds * kKeptShare * kRate;
}

std::optional<std::vector<float>> Audio::decode(const std::string& path, std::optional<double> maxSeconds) {
    const MediaFile file = MediaFile::open(path);
    if (!file.hasAudio()) return std::nullopt;
    double length = file.duration();
    if (!std::isfinite(length) || length < 0) length = 0;
    const double expected = maxSeconds ? std::min(length, *maxSeconds) : length;

    AudioReader::Range range;
    range.duration = maxSeconds;
    AudioReader reader(path, 0, outputSettings(), range);

    std::vector<float> samples;
    if (expected > 0)
        samples.reserve(static_cast<std::size_t>((1 + std::min(expected, kMaxReservedSeconds)) * kRate));
    for (auto block = reader.next(); !block.empty(); block = reader.next())
        samples.insert(samples.end(), block.begin(), block.end());

    if (reader.status() != AudioReader::Status::completed) {
        const MediaError* error = reader.error();
        const bool kept = reader.status() == AudioReader::Status::failed &&
                          keepsFailedRead(error, expected, static_cast<std::int64_t>(samples.size()));
        if (!kept) {
            if (error) throw *error;
            throw MediaError::audio(AudioCode::endedIncomplete);
        }
    }
    if (samples.empty()) return std::nullopt;
    return samples;
}

}  // namespace sonark
