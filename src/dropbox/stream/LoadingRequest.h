#pragma once

#include <QByteArray>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace sonark {

// What the player's byte input asks of a playback stream: the bytes from an
// offset, for a length or to the end of the file. The stream answers it in
// offset order (respond moves the current offset) and finishes or fails it;
// the player's side waits on it and takes the bytes as they come. Its
// identity is its shared pointer.
//
// Thread-safe: the stream answers on its queue while the player waits on
// another thread. Once finished, failed or cancelled a request takes no more
// bytes and no second ending, so a late answer never reaches it twice.
class LoadingRequest {
public:
    // `length` none: to the end of the file.
    static std::shared_ptr<LoadingRequest> make(std::int64_t offset, std::optional<std::int64_t> length);

    std::int64_t requestedOffset() const { return offset_; }
    std::optional<std::int64_t> requestedLength() const { return length_; }
    bool toEnd() const { return !length_; }

    // The next offset to answer: the requested offset plus every byte given.
    std::int64_t currentOffset() const;

    // The stream's side. Each is ignored once the request ended.
    void respond(const QByteArray& bytes);
    void finish();
    void fail(std::exception_ptr error);

    // The player gave the request up.
    void cancel();

    bool isFinished() const;  // finished or failed
    bool isCancelled() const;
    std::exception_ptr error() const;

    // The player's side: the bytes answered and not yet taken.
    QByteArray takeBytes();
    // Waits until bytes wait to be taken or the request ended; false when
    // `stop` was requested first.
    bool wait(std::stop_token stop);

private:
    LoadingRequest(std::int64_t offset, std::optional<std::int64_t> length) : offset_(offset), length_(length) {}
    bool endedLocked() const { return finished_ || cancelled_; }

    const std::int64_t offset_;
    const std::optional<std::int64_t> length_;

    // Guards every field below; a leaf lock.
    mutable std::mutex lock_;
    std::condition_variable_any changed_;
    std::int64_t current_ = offset_;
    QByteArray pending_;  // answered, not yet taken
    bool finished_ = false;
    bool cancelled_ = false;
    std::exception_ptr error_;
};

}  // namespace sonark
