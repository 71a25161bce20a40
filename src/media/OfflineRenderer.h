#pragma once

#include <cstdint>
#include <span>
#include <stop_token>
#include <vector>

namespace sonark {

// An offline change of a buffer's speed or pitch, for the altered copies of a
// reference track.
struct RenderEffect {
    enum class Kind {
        varispeed,  // speed with pitch following (plain resampling)
        timePitch,  // tempo and pitch independent (Rubber Band, offline)
    };
    Kind kind = Kind::varispeed;
    double rate = 1;        // tempo factor: 1.08 plays 8 % faster
    double pitchCents = 0;  // time-pitch only: 100 cents = one semitone up

    static RenderEffect varispeed(double rate) { return {Kind::varispeed, rate, 0}; }
    static RenderEffect timePitch(double rate, double pitchCents) { return {Kind::timePitch, rate, pitchCents}; }
};

// Renders interleaved float sound through one effect, faster than real time,
// in blocks of blockFrames, into a buffer of exactly the frame count the
// caller asks for: the altered sound first, then silence once it has run out
// (as a player that has played its buffer keeps rendering silence). Throws
// MediaError: badArgument for a format or effect out of range, renderFailed
// when the effect cannot be set up or fails, interrupted when stopped.
class OfflineRenderer {
public:
    // The largest block rendered at once, as the track copies ask for it.
    static constexpr int blockFrames = 8192;

    OfflineRenderer(int sampleRate, int channels, RenderEffect effect);

    std::vector<float> render(std::span<const float> source, std::int64_t targetFrames,
                              std::stop_token stop = {}) const;

    // Frames the altered sound itself lasts: source frames / rate.
    std::int64_t alteredFrames(std::int64_t sourceFrames) const;

private:
    std::vector<float> renderVarispeed(std::span<const float> source, std::int64_t targetFrames,
                                       const std::stop_token& stop) const;
    std::vector<float> renderTimePitch(std::span<const float> source, std::int64_t targetFrames,
                                       const std::stop_token& stop) const;

    int sampleRate_;
    int channels_;
    RenderEffect effect_;
};

}  // namespace sonark
