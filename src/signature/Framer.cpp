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
