#include "signature/Framer.h"

#include "signature/Analysis.h"

namespace sonark {

Framer::Framer(FrameSink& sink) : sink_(sink) {
    buffer_.reserve(analysis::frameSize * 2);
}

void Framer::consume(const float* samples, std::size_t count) {
    constexpr std::size_t size = analysis::frameSize;
    constexpr std::size_t hop = analysis::hop;
    total_ += count;
    std::size_t next = 0;  // where the next frame starts in the block, once nothing is held
    if (!buffer_.empty()) {
        // Only the frames that start in the held samples are made from the
        // buffer: it takes from the block just what the last of them needs.
        const std::size_t held = buffer_.size();
        const std::size_t lastStart = (held - 1) / hop * hop;
        const std::size_t need = lastStart + size - held;
        const std::size_t take = std::min(need, count);
        buffer_.insert(buffer_.end(), samples, samples + take);
        std::size_t start = 0;
        for (; buffer_.size() - start >= size; start += hop)
            sink_.consume(std::span<const float>(buffer_.data() + start, size));
        if (take < need) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start));
            return;
        }
        next = start - held;
        buffer_.clear();
    }
    // The frames wholly inside the block are read where they lie; only the
    // start of the next one is kept.
    for (; count - next >= size; next += hop)
        sink_.consume(std::span<const float>(samples + next, size));
    buffer_.assign(samples + next, samples + count);
}

}  // namespace sonark
