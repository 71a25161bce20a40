#include "recognition/WindowCutter.h"

#include "foundation/concurrency/ReadFailure.h"
#include "recognition/Musicness.h"
#include "signature/SignatureGenerator.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace sonark {

namespace {

// One window and one second more: the ring holds at most a window plus the
// block being taken in, and decoders hand out blocks well under a second.
constexpr std::size_t kRingReserve = static_cast<std::size_t>(WindowCutter::win + WindowCutter::rate);

std::size_t musicReserve(double expectedSeconds) {
    // Compared as doubles first, so no conversion ever leaves the int64 range.
    const double n = expectedSeconds * static_cast<double>(WindowCutter::rate);
    if (!std::isfinite(n) || n < 1) return 1;
    if (n >= static_cast<double>(WindowCutter::musicCap)) return static_cast<std::size_t>(WindowCutter::musicCap);
    return static_cast<std::size_t>(n);
}

}  // namespace

WindowCutter::WindowCutter(double expectedSeconds) {
    ring_.reserve(kRingReserve);
    music_.reserve(musicReserve(expectedSeconds));
}

void WindowCutter::append(std::span<const float> block) {
    if (block.empty()) return;
    ring_.insert(ring_.end(), block.begin(), block.end());
    const std::size_t room = static_cast<std::size_t>(musicCap) - music_.size();
    if (room > 0) {
        const std::size_t take = std::min(block.size(), room);
        music_.insert(music_.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(take));
    }
    total_ += static_cast<std::int64_t>(block.size());

    while (base_ + static_cast<std::int64_t>(ring_.size()) >= nextStart_ + win) {
        sign(nextStart_, win);
        ring_.erase(ring_.begin(), ring_.begin() + hop);
        base_ += hop;
        nextStart_ += hop;
    }
}

void WindowCutter::sign(std::int64_t start, std::int64_t length) {
    const float* first = ring_.data() + (start - base_);
    try {
        SignatureGenerator generator;  // one per window, never reused
        generator.append(first, static_cast<std::size_t>(length));
        const std::vector<std::uint8_t> bytes = generator.signature().dataRepresentation();
        if (bytes.empty()) return;
        signatures_.append(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    } catch (const std::exception&) {
        // A window the engine refuses is left out; the read goes on and the
        // later windows move up one place.
    }
}

double WindowCutter::musicness() const {
    if (music_.empty()) return 0;
    return musicnessScore(music_.data(), static_cast<std::int64_t>(music_.size()), static_cast<double>(rate));
}

WindowReader::Output WindowCutter::finish(double assetSeconds) {
    if (total_ == 0) throw WindowReader::Failure::noSound();
    // Every full window was cut while appending, so fewer than `win` samples
    // remain: at most two tails, all of the rest and, when at least 3 s remain
    // after it, the part from one hop later.
    for (std::int64_t start = nextStart_; start < total_; start += hop) {
        const std::int64_t length = std::min(total_ - start, win);
        if (length < minLen) break;
        sign(start, length);
    }
    WindowReader::Output output;
    output.signatures = signatures_;
    output.seconds = static_cast<double>(total_) / static_cast<double>(rate);
    output.assetSeconds = assetSeconds;
    output.musicness = musicness();
    return output;
}

}  // namespace sonark
