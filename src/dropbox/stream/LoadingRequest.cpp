/*
 * Hands bytes from the thread that answers a request to the thread that waits for them, through
 * one buffer and one mutex. Each change is made under the lock and announced after its release, so
 * a woken waiter need not block on a mutex the notifier still holds. The first ending wins, and
 * whatever comes after it returns early.
 */
#include "dropbox/stream/LoadingRequest.h"

#include <utility>

namespace sonark {

std::shared_ptr<LoadingRequest> LoadingRequest::make(std::int64_t offset, std::optional<std::int64_t> length) {
    return std::shared_ptr<LoadingRequest>(new LoadingRequest(offset, length));
}

std::int64_t LoadingRequest::currentOffset() const {
    std::lock_guard guard(lock_);
    return current_;
}

void LoadingRequest::respond(const QByteArray& bytes) {
    {
        std::lock_guard guard(lock_);
        if (endedLocked() || bytes.isEmpty())
            return;
        pending_ += bytes;
        // Counts bytes given, not bytes taken: from offset 100, answers of 50 and 30 bytes leave
        // it at 180, and takeBytes does not move it.
        current_ += bytes.size();
    }
    changed_.notify_all();
}

void LoadingRequest::finish() {
    {
        std::lock_guard guard(lock_);
        if (endedLocked())
            return;
        finished_ = true;
    }
    changed_.notify_all();
}

void LoadingRequest::fail(std::exception_ptr error) {
    {
        std::lock_guard guard(lock_);
        if (endedLocked())
            return;
        finished_ = true;
        error_ = std::move(error);
    }
    changed_.notify_all();
}

void LoadingRequest::cancel() {
    {
        std::lock_guard guard(lock_);
        if (endedLocked())
            return;
        cancelled_ = true;
    }
    changed_.notify_all();
}

bool LoadingRequest::isFinished() const {
    std::lock_guard guard(lock_);
    return finished_;
}

bool LoadingRequest::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

std::exception_ptr LoadingRequest::error() const {
    std::lock_guard guard(lock_);
    return error_;
}

QByteArray LoadingRequest::takeBytes() {
    std::lock_guard guard(lock_);
    // An ended request still hands out what it had buffered.
    return std::exchange(pending_, QByteArray());
}

bool LoadingRequest::wait(std::stop_token stop) {
    std::unique_lock lock(lock_);
    // The condition is tested before sleeping, so a change announced before the call is not
    // missed.
    return changed_.wait(lock, stop, [&] { return !pending_.isEmpty() || endedLocked(); });
}

}  // namespace sonark
