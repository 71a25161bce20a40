/*
 * Turns blocking reads at an offset into requests to a playback stream, one block or less at a
 * time. A read first serves bytes left in the spare buffer, then takes what the current request
 * has gathered, and only then waits, looping until one of these gives a result. The mutex is
 * released around the stream's take and around the wait, so interrupt() and close() can get in;
 * after each relock the state is checked again.
 */
#include "dropbox/stream/StreamByteInput.h"

#include "foundation/concurrency/CancellationError.h"
#include "media/MediaError.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace sonark {

namespace {

[[noreturn]] void streamInputClosed() { throw MediaError(MediaCode::interrupted, "The video was closed."); }

}  // namespace

// The length comes from the member, since the parameter has been moved from by then; this relies
// on stream_ being declared before length_. A negative length becomes 0, which makes reads end of
// input.
StreamByteInput::StreamByteInput(std::shared_ptr<DropboxStream> stream, std::string name)
    : stream_(std::move(stream)), name_(std::move(name)), length_(std::max<std::int64_t>(stream_->length(), 0)) {}

StreamByteInput::~StreamByteInput() { close(); }

std::shared_ptr<LoadingRequest> StreamByteInput::makeRequest(std::int64_t offset) const {
    const std::int64_t block = stream_->blockSize();
    // With blocks of 1000 and a length of 2500, offset 1200 asks for 800 bytes up to 2000, and
    // offset 2300 for 200 up to the end.
    const std::int64_t end = std::min(length_, (offset / block + 1) * block);
    return LoadingRequest::make(offset, end - offset);
}

void StreamByteInput::dropRequest() {
    if (request_)
        stream_->cancel(request_);
    request_.reset();
    spare_ = QByteArray();
    spareAt_ = 0;
}

std::int64_t StreamByteInput::read(std::int64_t offset, std::span<std::uint8_t> buffer) {
    std::unique_lock lock(lock_);
    if (closed_)
        streamInputClosed();
    // An interrupt that came between two reads ends the next one, and is used up by it.
    if (interruptPending_) {
        interruptPending_ = false;
        return interrupted;
    }
    if (offset < 0 || offset >= length_ || buffer.empty())
        return endOfInput;
    // The player reads elsewhere: what the request fetches is not wanted.
    if (request_ && offset != next_)
        dropRequest();
    for (;;) {
        if (spareAt_ < spare_.size()) {
            const auto count =
                std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), spare_.size() - spareAt_);
            std::memcpy(buffer.data(), spare_.constData() + spareAt_, static_cast<std::size_t>(count));
            spareAt_ += count;
            if (spareAt_ == spare_.size()) {
                spare_ = QByteArray();
                spareAt_ = 0;
            }
            next_ += count;
            return count;
        }
        if (!request_) {
            auto request = makeRequest(offset);
            request_ = request;
            next_ = offset;
            ++made_;
            lock.unlock();
            const bool taken = stream_->take(request);
            lock.lock();
            if (closed_ || !taken) {
                request_.reset();
                streamInputClosed();
            }
            if (request_ != request)
                continue;  // given up meanwhile (closed or interrupted and moved)
        }
        const std::shared_ptr<LoadingRequest> request = request_;
        spare_ = request->takeBytes();
        spareAt_ = 0;
        // Bytes are looked at before the ending, so those that came ahead of a finish or a failure
        // are handed out first.
        if (!spare_.isEmpty())
            continue;
        if (request->isFinished() || request->isCancelled()) {
            const std::exception_ptr error = request->error();
            request_.reset();
            // Ended without a failure (all its bytes came, or the stream
            // gave it up): the next request starts here.
            if (!error)
                continue;
            try {
                std::rethrow_exception(error);
            } catch (const CancellationError&) {
                streamInputClosed();
            } catch (...) {
                throw MediaError(MediaCode::sourceLost, "The video's bytes could not be read from Dropbox.");
            }
        }
        // Catches an interrupt that came while the lock was released for the take, before the read
        // goes to sleep.
        if (interruptPending_) {
            interruptPending_ = false;
            return interrupted;
        }
        // A stop request cannot be withdrawn, so a used source is replaced; otherwise this wait
        // would end at once because of an interrupt already reported.
        if (waitStop_.stop_requested())
            waitStop_ = std::stop_source();
        const std::stop_token stop = waitStop_.get_token();
        lock.unlock();
        const bool woke = request->wait(stop);
        lock.lock();
        if (closed_)
            streamInputClosed();
        // The request is kept, so a read that comes back to the same offset goes on with it.
        if (!woke || interruptPending_) {
            interruptPending_ = false;
            return interrupted;
        }
    }
}

void StreamByteInput::interrupt() {
    std::lock_guard lock(lock_);
    interruptPending_ = true;
    waitStop_.request_stop();
}

void StreamByteInput::close() {
    std::lock_guard lock(lock_);
    if (closed_)
        return;
    closed_ = true;
    dropRequest();
    waitStop_.request_stop();
}

std::int64_t StreamByteInput::requestsMade() const {
    std::lock_guard lock(lock_);
    return made_;
}

}  // namespace sonark
