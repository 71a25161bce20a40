#include "model/player/testing/FakePlaybackStream.h"

#include "model/Runtime.h"
#include "model/Scheduler.h"

#include <QPromise>

namespace sonark {

namespace {

// Polls the script every 50 ms of virtual time until the stream is ready,
// failed, or the time-out passed.
QCoro::Task<void> fakeStreamAnswer(TaskGuard guard, FakePlaybackStream* stream, std::shared_ptr<Scheduler> scheduler,
                                   std::shared_ptr<QPromise<bool>> promise, double timeout) {
    const double end = scheduler->now() + timeout;
    bool answer = false;
    try {
        for (;;) {
            if (stream->failed) break;
            if (stream->readyAt && scheduler->now() >= *stream->readyAt) {
                answer = true;
                break;
            }
            // A remainder below a microsecond is the end: a sleep that short
            // would not move a clock that counts in seconds since long ago.
            const double left = end - scheduler->now();
            if (left <= 1e-6) break;
            co_await guard.sleep(*scheduler, std::min(0.05, left));
        }
    } catch (const TaskEnded&) {
    }
    promise->addResult(answer);
    promise->finish();
}

}  // namespace

FakePlaybackStream::FakePlaybackStream(std::shared_ptr<Scheduler> scheduler, std::shared_ptr<ByteInput> bytes)
    : scheduler_(std::move(scheduler)), input_(std::move(bytes)) {}

FakePlaybackStream::~FakePlaybackStream() = default;

QFuture<bool> FakePlaybackStream::ready(double seconds, double timeout) {
    readyAsks.emplace_back(seconds, timeout);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    const auto scheduler = scheduler_;
    spawnMain(&owner_, [this, scheduler, promise, timeout](TaskGuard guard) {
        return fakeStreamAnswer(guard, this, scheduler, promise, timeout);
    });
    return future;
}

}  // namespace sonark
