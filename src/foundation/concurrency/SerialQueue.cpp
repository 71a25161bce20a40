#include "foundation/concurrency/SerialQueue.h"

#include "foundation/concurrency/Clock.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <pthread.h>
#include <stop_token>
#include <thread>
#include <utility>

namespace sonark {

struct SerialQueue::State {
    struct Job {
        double at;  // awake time it was posted (or fell due)
        std::function<void()> run;
        bool timer = false;
    };

    // Guards every field below; a leaf lock: jobs run, and the clock is
    // slept on, after it is released.
    std::mutex lock;
    std::condition_variable_any changed;
    std::deque<Job> jobs;
    // Pending timers by due time, then by the order they were asked.
    std::multimap<double, std::function<void()>> timers;
    std::stop_source wake;  // ends the thread's sleep on the clock
    bool sleeping = false;
    bool closing = false;
    bool ended = false;  // the thread left its loop
    std::thread::id thread;
};

namespace serial_queue {
namespace {

void nudge(SerialQueue::State& state) {
    if (state.sleeping)
        state.wake.request_stop();
    state.changed.notify_all();
}

// Moves the timers due by `now` into the jobs, each ahead of the first job
// posted at or after its due time and behind the timers due before or with it.
void moveDue(SerialQueue::State& state, double now) {
    while (!state.timers.empty() && state.timers.begin()->first <= now) {
        auto due = state.timers.begin();
        auto at = state.jobs.begin();
        while (at != state.jobs.end() && (at->at < due->first || (at->timer && at->at <= due->first)))
            ++at;
        state.jobs.insert(at, SerialQueue::State::Job{due->first, std::move(due->second), true});
        state.timers.erase(due);
    }
}

void serialLoop(std::shared_ptr<SerialQueue::State> state, QByteArray name) {
    ::pthread_setname_np(::pthread_self(), name.left(15).constData());
    std::unique_lock lock(state->lock);
    while (!state->closing) {
        std::shared_ptr<Clock> clock;
        if (!state->timers.empty()) {
            clock = Clock::shared();
            moveDue(*state, clock->awake());
        }
        if (!state->jobs.empty()) {
            auto job = std::move(state->jobs.front().run);
            state->jobs.pop_front();
            lock.unlock();
            try {
                job();
            } catch (...) {
                // A job must not throw; the queue lives on for the others.
            }
            job = nullptr;  // what the job held goes before the next wait
            lock.lock();
            continue;
        }
        if (state->timers.empty()) {
            state->changed.wait(lock, [&] { return state->closing || !state->jobs.empty() || !state->timers.empty(); });
            continue;
        }
        const double wait = state->timers.begin()->first - clock->awake();
        state->wake = std::stop_source();
        state->sleeping = true;
        const std::stop_token token = state->wake.get_token();
        lock.unlock();
        clock->sleep(wait, token);
        lock.lock();
        state->sleeping = false;
    }
    state->ended = true;
    state->changed.notify_all();
}

}  // namespace
}  // namespace serial_queue

SerialQueue::SerialQueue(const QString& name) : state_(std::make_shared<State>()) {
    std::lock_guard guard(state_->lock);
    std::thread thread(serial_queue::serialLoop, state_, name.toUtf8());
    state_->thread = thread.get_id();
    thread.detach();
}

SerialQueue::~SerialQueue() {
    // What was not started goes after the lock is released: a job's captures
    // may post elsewhere, or come back here, as they are destroyed.
    std::deque<State::Job> dropped;
    std::multimap<double, std::function<void()>> droppedTimers;
    std::unique_lock lock(state_->lock);
    state_->closing = true;
    dropped.swap(state_->jobs);
    droppedTimers.swap(state_->timers);
    serial_queue::nudge(*state_);
    if (state_->thread == std::this_thread::get_id())
        return;
    // The thread is detached (it may be the one destroying the queue), so
    // its end is awaited through the state it shares.
    state_->changed.wait(lock, [&] { return state_->ended; });
}

void SerialQueue::post(std::function<void()> job) {
    const double now = Clock::shared()->awake();
    std::lock_guard guard(state_->lock);
    if (state_->closing)
        return;
    state_->jobs.push_back(State::Job{now, std::move(job)});
    serial_queue::nudge(*state_);
}

void SerialQueue::after(double seconds, std::function<void()> job) {
    const double due = Clock::shared()->awake() + (seconds > 0 ? seconds : 0.0);
    std::lock_guard guard(state_->lock);
    if (state_->closing)
        return;
    state_->timers.emplace(due, std::move(job));
    serial_queue::nudge(*state_);
}

bool SerialQueue::isCurrent() const {
    std::lock_guard guard(state_->lock);
    return state_->thread == std::this_thread::get_id();
}

}  // namespace sonark
