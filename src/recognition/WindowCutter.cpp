#include "recognition/WindowCutter.h"

#include "foundation/concurrency/ReadFailure.h"
#include "recognition/Musicness.h"

#include <algorithm>
#include <cmath>

namespace sonark {

namespace {

std::size_t musicReserve(double expectedSeconds) {
    // Compared as doubles first, so no conversion ever leaves the int64 range.
    const double n = expectedSeconds * static_cast<double>(WindowCutter::rate);
    if (!std::isfinite(n) || n < 1) return 1;
    if (n >= static_cast<double>(WindowCutter::musicCap)) return static_cast<std::size_t>(WindowCutter::musicCap);
    return static_cast<std::size_t>(n);
}

}  // namespace

WindowCutter::WindowCutter(double expectedSeconds)
    : signer_({.length = std::uint32_t(win), .step = std::uint32_t(hop), .least = std::uint32_t(minLen)}) {
    music_.reserve(musicReserve(expectedSeconds));
}

std::vector<SoundWindow> WindowCutter::spans(std::int64_t samples) {
    std::vector<SoundWindow> spans;
    std::int64_t start = 0;
    for (; start + win <= samples; start += hop)
        spans.push_back({std::uint64_t(start), std::uint32_t(win)});
    for (; start < samples && samples - start >= minLen; start += hop)
        spans.push_back({std::uint64_t(start), std::uint32_t(std::min(samples - start, win))});
    return spans;
}

void WindowCutter::append(std::span<const float> block) {
    if (block.empty()) return;
    const std::size_t room = static_cast<std::size_t>(musicCap) - music_.size();
    if (room > 0) {
        const std::size_t take = std::min(block.size(), room);
        music_.insert(music_.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(take));
    }
    total_ += static_cast<std::int64_t>(block.size());
    keep(signer_.consume(block));
}

void WindowCutter::keep(std::vector<WindowStreamSigner::Signed> done) {
    for (const WindowStreamSigner::Signed& window : done) {
        // A window the engine refuses is left out; the read goes on and the
        // later windows move up one place.
        if (!window.signature) continue;
        const std::vector<std::uint8_t> bytes = window.signature->dataRepresentation();
        if (bytes.empty()) continue;
        signatures_.append(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    }
}

double WindowCutter::musicness() const {
    if (music_.empty()) return 0;
    return musicnessScore(music_.data(), static_cast<std::int64_t>(music_.size()), static_cast<double>(rate));
}

WindowReader::Output WindowCutter::finish(double assetSeconds) {
    if (total_ == 0) throw WindowReader::Failure::noSound();
    // The last full window and at most two tails: all of the rest and, when at
    // least 3 s remain after it, the part from one hop later.
    keep(signer_.finish());
    WindowReader::Output output;
    output.signatures = signatures_;
    output.seconds = static_cast<double>(total_) / static_cast<double>(rate);
    output.assetSeconds = assetSeconds;
    output.musicness = musicness();
    return output;
}

}  // namespace sonark
