#pragma once

#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <type_traits>

namespace sonark {

// One thread that runs posted work one job at a time, in the order posted:
// the home of an object whose whole state lives on one thread (a playback
// stream), so that its fields need no lock.
//
// Timers run on the kit's clock (awake time), so a FakeClock drives them in
// tests and a calendar change never moves them. The thread sleeps on that
// clock while a timer is pending and is woken by every post, so the queue
// needs no second thread. A timer that falls due joins the jobs ahead of
// those posted at or after its due time.
//
// A job must not throw; one that does is caught and dropped. Destroying the
// queue drops the jobs and timers not yet started and waits for the running
// job, unless the queue's own thread destroys it (the last owner let go in a
// job): then the thread ends by itself after that job.
class SerialQueue {
public:
    // `name` names the thread (at most 15 bytes show).
    explicit SerialQueue(const QString& name);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Thrown by sync() called on the queue's own thread, which would wait for
    // itself for ever.
    class Refused : public std::logic_error {
    public:
        Refused() : std::logic_error("sync on the queue's own thread") {}
    };

    void post(std::function<void()> job);

    // Runs `job` after `seconds` of awake time (at once for 0 or less).
    void after(double seconds, std::function<void()> job);

    // Whether the calling thread is the queue's thread.
    bool isCurrent() const;

    // Runs `fn` on the queue and waits for its value (or its exception): for
    // snapshots taken from another thread. Throws Refused on the queue itself.
    template <typename F>
    std::invoke_result_t<F> sync(F&& fn) {
        if (isCurrent())
            throw Refused();
        using R = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
        std::future<R> done = task->get_future();
        post([task] { (*task)(); });
        return done.get();
    }

    // Shared by the queue and its thread (internal).
    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace sonark
