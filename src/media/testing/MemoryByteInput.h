#pragma once

// A byte input over bytes in memory for the player's tests, which can also be
// throttled (short reads), starved (bytes past a mark are not there yet) and
// latched (every read blocks until released or interrupted). It records each
// read so tests can check where the reader went after a seek or close.

#include "media/ByteInput.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

namespace sonark::test {

class MemoryByteInput final : public ByteInput {
public:
    struct Read {
        std::int64_t offset = 0;
        std::int64_t asked = 0;
        std::int64_t answer = 0;  // bytes, endOfInput or interrupted
    };

    explicit MemoryByteInput(std::vector<std::uint8_t> bytes, std::string name = "memory.mov")
        : bytes_(std::move(bytes)), name_(std::move(name)), available_(static_cast<std::int64_t>(bytes_.size())) {}

    static std::shared_ptr<MemoryByteInput> fromFile(const std::string& path, std::string name = "memory.mov") {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return std::make_shared<MemoryByteInput>(std::move(bytes), std::move(name));
    }

    std::int64_t length() const override { return static_cast<std::int64_t>(bytes_.size()); }
    std::string name() const override { return name_; }

    std::int64_t read(std::int64_t offset, std::span<std::uint8_t> buffer) override {
        std::unique_lock lock(mutex_);
        ++inRead_;
        changed_.notify_all();
        // Latched, or starved at this offset: wait for a release, more bytes or an interrupt.
        changed_.wait(lock, [&] {
            return interruptPending_ || (!latched_ && (offset < available_ || available_ >= length() ||
                                                       offset >= length()));
        });
        --inRead_;
        std::int64_t answer;
        if (interruptPending_) {
            interruptPending_ = false;
            answer = interrupted;
        } else if (offset < 0 || offset >= length() || buffer.empty()) {
            answer = endOfInput;
        } else {
            const std::int64_t count = std::min(static_cast<std::int64_t>(buffer.size()), maxChunk_);
            const std::int64_t end = std::min({offset + count, available_, length()});
            std::memcpy(buffer.data(), bytes_.data() + offset, static_cast<std::size_t>(end - offset));
            answer = end - offset;
        }
        reads_.push_back(Read{offset, static_cast<std::int64_t>(buffer.size()), answer});
        changed_.notify_all();
        return answer;
    }

    void interrupt() override {
        std::lock_guard lock(mutex_);
        interruptPending_ = true;
        ++interrupts_;
        changed_.notify_all();
    }

    // Short reads: at most this many bytes a read.
    void throttle(std::int64_t maxChunk) {
        std::lock_guard lock(mutex_);
        maxChunk_ = std::max<std::int64_t>(1, maxChunk);
    }
    // Only the bytes before `mark` are there; a read at or past it waits.
    void starveFrom(std::int64_t mark) {
        std::lock_guard lock(mutex_);
        available_ = mark;
        changed_.notify_all();
    }
    void feedAll() { starveFrom(length()); }
    void latch() {
        std::lock_guard lock(mutex_);
        latched_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        latched_ = false;
        changed_.notify_all();
    }

    // Waits (a real-time limit) until a read is blocked in this input. A read
    // that an interrupt has already reached is ending, not blocked: taken for
    // blocked, the interrupt of a later seek would meet it too, and the two
    // seeks would be one.
    bool waitForBlockedRead(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return inRead_ > 0 && !interruptPending_; });
    }
    // Waits until `n` reads have returned in all.
    bool waitForReads(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return reads_.size() >= n; });
    }
    std::vector<Read> reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    int readsInProgress() const {
        std::lock_guard lock(mutex_);
        return inRead_;
    }
    int interrupts() const {
        std::lock_guard lock(mutex_);
        return interrupts_;
    }

private:
    const std::vector<std::uint8_t> bytes_;
    const std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t available_;
    std::int64_t maxChunk_ = INT64_MAX;
    bool latched_ = false;
    bool interruptPending_ = false;
    int inRead_ = 0;
    int interrupts_ = 0;
    std::vector<Read> reads_;
};

}  // namespace sonark::test
