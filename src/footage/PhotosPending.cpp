#include "footage/PhotosPending.h"

#include "foundation/concurrency/CancellationError.h"
#include "platform/PhotosLibrary.h"

namespace sonark {

PhotosPending::PhotosPending(std::shared_ptr<PhotosLibrary> library) : library_(std::move(library)) {}

bool PhotosPending::install() {
    bool wasCancelled;
    std::exception_ptr error;
    {
        std::lock_guard guard(lock_);
        waiting_ = true;
        wasCancelled = cancelled_;
        error = cancelError_;
    }
    if (!wasCancelled) return true;
    // The canceller's error, also when it came before the request waited (a
    // stall watch that fired before the request started).
    finish(error ? error : std::make_exception_ptr(CancellationError()));
    return false;
}

void PhotosPending::finish(Result result) {
    std::lock_guard guard(lock_);
    finished_ = true;
    if (!waiting_) return;
    waiting_ = false;
    answer_ = std::move(result);
    // Told under the lock: the waiter may free this object once it has its
    // answer, so nothing of it is touched after the lock is released.
    answered_.notify_all();
}

void PhotosPending::cancel(std::exception_ptr error) {
    std::optional<PhotosRequestHandle> started;
    {
        std::lock_guard guard(lock_);
        if (!cancelled_) cancelError_ = error;
        cancelled_ = true;
        started = handle_;
    }
    if (started && started->id != 0 && library_) library_->cancelRequest(started->id);
    finish(std::move(error));
}

bool PhotosPending::storeHandle(PhotosRequestHandle handle) {
    std::lock_guard guard(lock_);
    handle_ = handle;
    return cancelled_;
}

PhotosPending::Result PhotosPending::wait() {
    std::unique_lock guard(lock_);
    answered_.wait(guard, [this] { return answer_.has_value(); });
    Result result = std::move(*answer_);
    answer_.reset();
    return result;
}

bool PhotosPending::finished() const {
    std::lock_guard guard(lock_);
    return finished_;
}

bool PhotosPending::cancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

std::optional<PhotosRequestHandle> PhotosPending::handle() const {
    std::lock_guard guard(lock_);
    return handle_;
}

}  // namespace sonark
