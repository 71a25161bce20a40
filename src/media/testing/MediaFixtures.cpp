/*
 * Synthesises sound in memory, encodes it into audio files and movies, and measures samples and
 * files for the tests' checks. The generators return interleaved Sound values, which can be joined
 * or mixed down and then handed to the writers; these describe the streams in a layout, feed an
 * EncodedWriter in pieces and call finish last. The measuring functions take plain sample spans,
 * and those that look at pitch or at the end of the sound expect one channel.
 */
#include "media/testing/MediaFixtures.h"

#include "media/EncodedWriter.h"
#include "media/MediaError.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

namespace sonark::test {

namespace {

// Rounds to the nearest frame, so 0.5 s at 11025 Hz is 5513 frames; a negative length gives none.
std::size_t frameCount(double seconds, int sampleRate) {
    return static_cast<std::size_t>(std::llround(std::max(seconds, 0.0) * sampleRate));
}

struct Choice {
    const char* container;
    const char* encoder;
    std::int64_t bitRate;
};

Choice choose(MediaFixtures::Kind kind) {
    switch (kind) {
    case MediaFixtures::Kind::wav: return {"wav", "pcm_s16le", 0};
    case MediaFixtures::Kind::wavFloat: return {"wav", "pcm_f32le", 0};
    case MediaFixtures::Kind::aiff: return {"aiff", "pcm_s16be", 0};
    case MediaFixtures::Kind::flac: return {"flac", "flac", 0};
    case MediaFixtures::Kind::mp3: return {"mp3", "libmp3lame", 128000};
    case MediaFixtures::Kind::ogg: return {"ogg", "libvorbis", 128000};
    case MediaFixtures::Kind::opus: return {"opus", "libopus", 96000};
    case MediaFixtures::Kind::m4a: return {"ipod", "aac", 128000};
    }
    // Reached only by a value outside the enumerators, as every kind returns above.
    return {"wav", "pcm_s16le", 0};
}

// Feeds sound to the writer in pieces of this many frames, as a decoder would.
constexpr std::size_t kChunkFrames = 4096;

}  // namespace

Sound MediaFixtures::tone(double hz, double seconds, int sampleRate, int channels, float amplitude) {
    return chord({hz}, seconds, sampleRate, channels, amplitude);
}

// The phase comes from the frame index and not from a running sum, so long tones gather no
// rounding drift. Two tones at amplitude 0.5 are scaled by 0.25 each, so their sum cannot pass
// 0.5.
Sound MediaFixtures::chord(const std::vector<double>& hz, double seconds, int sampleRate, int channels,
                           float amplitude) {
    Sound s;
    s.sampleRate = sampleRate;
    s.channels = channels;
    const std::size_t n = frameCount(seconds, sampleRate);
    s.samples.resize(n * channels);
    // No frequencies gives silence instead of a division by zero.
    const double scale = hz.empty() ? 0 : amplitude / static_cast<double>(hz.size());
    for (std::size_t i = 0; i < n; ++i) {
        double v = 0;
        for (double f : hz) v += std::sin(2 * std::numbers::pi * f * static_cast<double>(i) / sampleRate);
        for (int c = 0; c < channels; ++c) s.samples[i * channels + c] = static_cast<float>(v * scale);
    }
    return s;
}

Sound MediaFixtures::noise(double seconds, int sampleRate, int channels, float amplitude, std::uint32_t seed) {
    Sound s;
    s.sampleRate = sampleRate;
    s.channels = channels;
    s.samples.resize(frameCount(seconds, sampleRate) * channels);
    // Xorshift never leaves zero, so seed 0 is replaced and gives the same noise as seed 1. Each
    // channel's sample is a fresh draw, so channels differ.
    std::uint32_t x = seed ? seed : 1;
    for (float& v : s.samples) {
        // xorshift32: fixed, fast and the same on every machine.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = amplitude * (static_cast<float>(x) / 4294967295.0f * 2.0f - 1.0f);
    }
    return s;
}

Sound MediaFixtures::silence(double seconds, int sampleRate, int channels) {
    Sound s;
    s.sampleRate = sampleRate;
    s.channels = channels;
    s.samples.assign(frameCount(seconds, sampleRate) * channels, 0.0f);
    return s;
}

// Rate and channel count come from `a`; `b` is neither checked nor converted.
Sound MediaFixtures::join(const Sound& a, const Sound& b) {
    Sound s = a;
    s.samples.insert(s.samples.end(), b.samples.begin(), b.samples.end());
    return s;
}

Sound MediaFixtures::mono(const Sound& sound) {
    Sound s;
    s.sampleRate = sound.sampleRate;
    s.channels = 1;
    // frames() divides whole numbers, so an incomplete last frame is left out.
    const auto n = static_cast<std::size_t>(sound.frames());
    s.samples.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0;
        for (int c = 0; c < sound.channels; ++c) sum += sound.samples[i * sound.channels + c];
        s.samples[i] = static_cast<float>(sum / sound.channels);
    }
    return s;
}

void MediaFixtures::writeAudio(const std::string& path, const Sound& sound, Kind kind,
                               const std::vector<std::pair<std::string, std::string>>& tags) {
    const Choice c = choose(kind);
    EncodedWriter::Layout layout;
    layout.tags = tags;
    layout.container = c.container;
    layout.audio.push_back({c.encoder, sound.sampleRate, sound.channels, c.bitRate});
    EncodedWriter writer(path, layout);
    const std::span<const float> all(sound.samples);
    // Counted in samples, not frames: 8192 for stereo. Whole frames in each piece keep the
    // channels in step.
    const std::size_t step = kChunkFrames * sound.channels;
    for (std::size_t at = 0; at < all.size(); at += step)
        writer.writeAudio(0, all.subspan(at, std::min(step, all.size() - at)));
    writer.finish();
}

void MediaFixtures::writeMovie(const std::string& path, double seconds, const std::vector<Sound>& sounds,
                               bool videoFirst) {
    EncodedWriter::Layout layout;
    layout.container = "mp4";
    layout.video = true;
    layout.videoFirst = videoFirst;
    for (const auto& s : sounds) layout.audio.push_back({"aac", s.sampleRate, s.channels, 128000});
    EncodedWriter writer(path, layout);
    const int fps = layout.videoTrack.framesPerSecond;
    const auto totalFrames = static_cast<int>(std::llround(seconds * fps));
    // One second at a time, sound and picture side by side, so the muxer
    // never holds more than a second of either.
    for (int second = 0; second * fps < totalFrames; ++second) {
        for (std::size_t t = 0; t < sounds.size(); ++t) {
            const Sound& s = sounds[t];
            // An index into interleaved samples: second 2 of 44100 Hz stereo starts at 176400.
            const std::size_t from = static_cast<std::size_t>(second) * s.sampleRate * s.channels;
            if (from >= s.samples.size()) continue;
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(s.sampleRate) * s.channels,
                                                        s.samples.size() - from);
            writer.writeAudio(static_cast<int>(t), std::span<const float>(s.samples).subspan(from, n));
        }
        writer.writeVideoFrames(std::min(fps, totalFrames - second * fps));
    }
    // Sound longer than the picture still goes in whole.
    for (std::size_t t = 0; t < sounds.size(); ++t) {
        const Sound& s = sounds[t];
        // The loop above took a full second of sound even for a partial second of picture, so the
        // seconds are rounded up. At 30 frames a second, 75 frames make 3 seconds, and the rest
        // starts there.
        const std::size_t from = static_cast<std::size_t>((totalFrames + fps - 1) / fps) * s.sampleRate * s.channels;
        if (from < s.samples.size())
            writer.writeAudio(static_cast<int>(t), std::span<const float>(s.samples).subspan(from));
    }
    writer.finish();
}

void MediaFixtures::truncate(const std::string& path, double fraction) {
    const auto size = std::filesystem::file_size(path);
    // The new size is rounded down: half of 1001 bytes is 500. A fraction above 1 lengthens the
    // file.
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(static_cast<double>(size) * fraction));
}

void MediaFixtures::writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // A failed open also ends up here, since the stream stays in its failed state through the
    // write.
    if (!out) throw MediaError(MediaCode::writeFailed, "The fixture could not be written.");
}

std::int64_t MediaFixtures::fileSize(const std::string& path) {
    // The error code overload turns a missing file into -1 instead of an exception.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

double MediaFixtures::zeroCrossingHz(std::span<const float> mono, int sampleRate) {
    double first = -1;
    double last = -1;
    std::int64_t count = 0;
    for (std::size_t i = 1; i < mono.size(); ++i) {
        const float a = mono[i - 1];
        const float b = mono[i];
        if (a < 0 && b >= 0) {
            // A straight line between the two samples places the crossing: from -0.25 to 0.75 it
            // lies a quarter of the way along. The strict test on `a` keeps a sample of exactly 0
            // from counting twice.
            const double at = static_cast<double>(i - 1) + static_cast<double>(-a) / static_cast<double>(b - a);
            if (first < 0) first = at;
            last = at;
            ++count;
        }
    }
    if (count < 2 || last <= first) return 0;
    // N crossings enclose N - 1 periods: 101 crossings over 10000 samples at 44100 Hz give 441 Hz.
    return static_cast<double>(count - 1) * sampleRate / (last - first);
}

std::int64_t MediaFixtures::audibleEnd(std::span<const float> mono, float threshold) {
    // Scans backwards with `i` one past the sample tested, so the unsigned index never drops below
    // 0. Samples 0, 0.2, 0 give 2 at the default threshold.
    for (std::size_t i = mono.size(); i > 0; --i)
        if (std::fabs(mono[i - 1]) >= threshold) return static_cast<std::int64_t>(i);
    return 0;
}

double MediaFixtures::rms(std::span<const float> samples) {
    // An empty span would otherwise divide 0 by 0.
    if (samples.empty()) return 0;
    double sum = 0;
    for (float v : samples) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

// The total keeps growing and covers all threads, so a reader's share is the difference between
// two calls. If the file cannot be opened, the loop never runs.
std::int64_t MediaFixtures::processBytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

}  // namespace sonark::test
