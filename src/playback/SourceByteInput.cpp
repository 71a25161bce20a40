/*
 * Serves a remote file to a player as cached blocks, which one worker thread fetches ahead of the
 * latest read position. A read records its offset, wakes the worker and sleeps until its block
 * arrives, its fetch fails, or a seek, interrupt or close ends the wait. Both sides share the
 * block map, position, generation and failure record under one mutex, which the worker releases
 * only while it waits or reads from the source. One condition variable carries the wake-ups in
 * both directions, so a change that could end a wait is followed by a notify.
 */
#include "playback/SourceByteInput.h"

#include "footage/DropboxPorts.h"
#include "media/MediaError.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sonark {

namespace {

// With a known rate the window is rate times seconds: 1,000,000 bytes a second and 15 seconds give
// 15,000,000 bytes. A zero, negative or non-finite rate falls back to the fixed amount.
std::int64_t sourceInputAhead(const SourceByteInput::Options& options) {
    if (options.bytesPerSecond > 0 && std::isfinite(options.bytesPerSecond))
        return static_cast<std::int64_t>(options.bytesPerSecond * std::max(0.0, options.aheadSeconds));
    return std::max<std::int64_t>(0, options.aheadWithoutRate);
}

SourceByteInput::Options sourceInputOptions(SourceByteInput::Options options) {
    // The lower bound also keeps the block size from being zero, as block indexes are found by
    // dividing by it.
    options.blockSize = std::max<std::int64_t>(options.blockSize, 4096);
    return options;
}

}  // namespace

SourceByteInput::SourceByteInput(std::shared_ptr<ByteSource> source, Options options, std::string name)
    : source_(std::move(source)), options_(sourceInputOptions(options)), name_(std::move(name)),
      length_(source_ ? std::max<qint64>(0, source_->length()) : 0), ahead_(sourceInputAhead(options_)) {
    // Started in the body, once the members the worker uses are initialised.
    worker_ = std::jthread([this](std::stop_token stop) { work(stop); });
}

SourceByteInput::~SourceByteInput() {
    close();
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
}

// The last block may be short: with 262,144-byte blocks and a length of 600,000, block 2 ends at
// 600,000 and holds 75,712 bytes.
std::int64_t SourceByteInput::blockEnd(std::int64_t block) const {
    return std::min(length_, (block + 1) * options_.blockSize);
}

bool SourceByteInput::inWindow(std::int64_t block) const {
    if (length_ <= 0) return false;
    const std::int64_t first = std::min(position_, length_ - 1) / options_.blockSize;
    return block == first || (block > first && blockEnd(block) <= position_ + ahead_);
}

std::int64_t SourceByteInput::wantedBlock() const {
    if (closed_ || length_ <= 0) return -1;
    const std::int64_t first = std::min(position_, length_ - 1) / options_.blockSize;
    for (std::int64_t block = first; block * options_.blockSize < length_; ++block) {
        // The block the player reads in always; the others only while they
        // end inside the read-ahead.
        if (block != first && blockEnd(block) > position_ + ahead_) return -1;
        // A failed block halts the scan, so nothing after it is fetched until a read or seek
        // clears the failure.
        if (block == failedBlock_) return -1;
        if (!blocks_.contains(block)) return block;
    }
    return -1;
}

void SourceByteInput::evict() {
    // Keep a few blocks behind the player (the demuxer steps back a little)
    // and nothing beyond the read-ahead.
    const std::int64_t first = position_ / options_.blockSize;
    for (auto it = blocks_.begin(); it != blocks_.end();) {
        const bool behind = it->first < first - 4;
        // The extra block of slack means a step back of less than one block doesn't throw away
        // what was just fetched ahead.
        const bool beyond = it->first > first && blockEnd(it->first) > position_ + ahead_ + options_.blockSize;
        it = (behind || beyond) ? blocks_.erase(it) : std::next(it);
    }
}

void SourceByteInput::work(std::stop_token stop) {
    std::unique_lock lock(lock_);
    while (!stop.stop_requested() && !closed_) {
        const std::int64_t block = wantedBlock();
        if (block < 0) {
            changed_.wait(lock, stop, [&] { return closed_ || wantedBlock() >= 0; });
            continue;
        }
        // A stopped source stays stopped, so the next fetch needs a new one. It is swapped under
        // the lock, so a later seek or close reaches this fetch.
        if (fetchStop_.stop_requested()) fetchStop_ = std::stop_source();
        const std::stop_token fetchStop = fetchStop_.get_token();
        const std::uint64_t generation = generation_;
        const ByteRange range{block * options_.blockSize, blockEnd(block) - block * options_.blockSize};
        const std::int64_t aheadNow = range.offset + range.length - position_;
        const bool own = block == std::min(position_, length_ - 1) / options_.blockSize;
        fetching_ = block;
        lock.unlock();
        QByteArray bytes;
        std::exception_ptr error;
        try {
            bytes = source_->read(range, fetchStop);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        fetching_ = -1;
        if (closed_) break;
        // This matters only for a failed or short fetch; complete bytes are stored even after a
        // seek, and eviction then decides whether they stay.
        const bool dropped = generation != generation_ || fetchStop.stop_requested();
        if (error || bytes.size() != range.length) {
            // A fetch cut short by a seek is not a failure of the source.
            if (!dropped) {
                failedBlock_ = block;
                failure_ = error ? error
                                 : std::make_exception_ptr(MediaError(MediaCode::sourceLost, "The video's bytes stopped coming."));
                changed_.notify_all();
            }
            continue;
        }
        ++counts_.fetches;
        counts_.bytes += range.length;
        if (!own) counts_.mostAhead = std::max(counts_.mostAhead, aheadNow);
        blocks_[block] = std::move(bytes);
        evict();
        changed_.notify_all();
    }
    changed_.notify_all();
}

std::int64_t SourceByteInput::read(std::int64_t offset, std::span<std::uint8_t> buffer) {
    std::unique_lock lock(lock_);
    if (closed_) throw MediaError(MediaCode::interrupted, "The video was closed.");
    if (interruptPending_) {
        interruptPending_ = false;
        return interrupted;
    }
    if (offset < 0 || offset >= length_ || buffer.empty()) return endOfInput;
    const std::int64_t block = offset / options_.blockSize;
    // Must come before the position is updated, or the move to another block would go unnoticed.
    if (position_ / options_.blockSize != block) {
        // The player moved to another block: an earlier failure is tried again.
        failedBlock_ = -1;
        failure_ = nullptr;
    }
    position_ = offset;
    // A fetch the player has moved away from gives way to what it reads now.
    if (fetching_ >= 0 && !inWindow(fetching_)) fetchStop_.request_stop();
    evict();
    changed_.notify_all();
    const std::uint64_t generation = generation_;
    changed_.wait(lock, [&] {
        return closed_ || interruptPending_ || generation != generation_ || blocks_.contains(block) ||
               failedBlock_ == block;
    });
    if (closed_) throw MediaError(MediaCode::interrupted, "The video was closed.");
    if (interruptPending_ || generation != generation_) {
        interruptPending_ = false;
        return interrupted;
    }
    const auto found = blocks_.find(block);
    // With the other wake reasons ruled out, a missing block means its fetch failed, and the
    // failure was stored together with the block number.
    if (found == blocks_.end()) {
        const std::exception_ptr failure = failure_;
        // The next read of this block asks the source again.
        failedBlock_ = -1;
        failure_ = nullptr;
        try {
            std::rethrow_exception(failure);
        } catch (const MediaError&) {
            throw;
        } catch (...) {
            throw MediaError(MediaCode::sourceLost, "The video's bytes could not be read from Dropbox.");
        }
    }
    const QByteArray& bytes = found->second;
    const std::int64_t inBlock = offset - block * options_.blockSize;
    // A read never crosses a block: at offset 262,000 with 262,144-byte blocks, a 4,096-byte
    // buffer gets 144 bytes, and the caller reads again for the rest.
    const std::int64_t count = std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), bytes.size() - inBlock);
    std::memcpy(buffer.data(), bytes.constData() + inBlock, static_cast<std::size_t>(count));
    return count;
}

// The flag stays set when no read is waiting, so the next read answers interrupted once and clears
// it.
void SourceByteInput::interrupt() {
    std::lock_guard lock(lock_);
    interruptPending_ = true;
    changed_.notify_all();
}

// Blocks already fetched stay, and the position changes only with the next read. Raising the
// generation ends just a read that is already waiting.
void SourceByteInput::seek() {
    std::lock_guard lock(lock_);
    ++generation_;
    fetchStop_.request_stop();
    failedBlock_ = -1;
    failure_ = nullptr;
    changed_.notify_all();
}

void SourceByteInput::close() {
    std::lock_guard lock(lock_);
    if (closed_) return;
    closed_ = true;
    ++generation_;
    fetchStop_.request_stop();
    blocks_.clear();
    changed_.notify_all();
}

SourceByteInput::Counts SourceByteInput::counts() const {
    std::lock_guard lock(lock_);
    return counts_;
}

}  // namespace sonark
