#include "signature/Framer.h"

#include "signature/Analysis.h"

namespace sonark {

Framer::Framer(FrameSink& sink) : sink_(sink) {
    buffer_.reserve(analysis::frameSize * 8);
}

void Framer::consume(const float* samples, std::size_t count) {
    constexpr std::size_t size = analysis::frameSize;
    constexpr std::size_t hop = analysis::hop;
    total_ += count;
    while (count > 0) {
        if (buffer_.empty() && count >= size) {
            // Nothing held: the frames wholly inside the block are read where
            // they lie, and only what the next frame needs is kept.
            std::size_t start = 0;
            for (; count - start >= size; start += hop)
                sink_.consume(std::span<const float>(samples + start, size));
            samples += start;
            count -= start;
            buffer_.assign(samples, samples + count);
            return;
        }
        // Take in at most a few frames' worth at a time so the buffer stays small.
        const std::size_t room = size * 8 - buffer_.size();
        const std::size_t take = std::min(room, count);
        buffer_.insert(buffer_.end(), samples, samples + take);
        samples += take;
        count -= take;
        std::size_t start = 0;
        while (buffer_.size() - start >= size) {
            sink_.consume(std::span<const float>(buffer_.data() + start, size));
            start += hop;
        }
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start));
    }
}

}  // namespace sonark
