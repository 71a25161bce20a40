#include "foundation/concurrency/ThreadPool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sonark {

struct ThreadPool::State {
    Options options;
    std::mutex lock;
    std::condition_variable work;
    std::condition_variable quiet;           // a thread went idle or ended
    std::deque<std::function<void()>> jobs;  // under lock
    int threads = 0;                         // under lock
    int idle = 0;                            // under lock
    int made = 0;                            // under lock: names the next thread
    bool closing = false;                    // under lock
};

namespace {

// Every pool made, for waitAllQuiet; a pool's state outlives the pool while
// its threads end.
struct Registry {
    std::mutex lock;
    std::vector<std::weak_ptr<ThreadPool::State>> states;
};

Registry& registry() {
    static Registry* all = new Registry;  // never destroyed: pools may outlive statics
    return *all;
}

void prepareThread(const ThreadPool::Options& options, int number) {
    const QByteArray name = (options.name + QLatin1Char('-') + QString::number(number)).toUtf8().left(15);
    ::pthread_setname_np(::pthread_self(), name.constData());
    // Lowering one's own priority is always allowed; a failure leaves the
    // thread at the inherited priority, which is harmless.
    if (options.nice != 0)
        ::setpriority(PRIO_PROCESS, ::gettid(), options.nice);
}

void workLoop(std::shared_ptr<ThreadPool::State> state, int number) {
    prepareThread(state->options, number);
    // The idle time-out is housekeeping, not a time limit of anyone's work, so
    // it runs on the real steady clock rather than the kit's clock.
    const auto idleLimit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(state->options.idleSeconds));
    std::unique_lock lock(state->lock);
    for (;;) {
        if (state->jobs.empty()) {
            ++state->idle;
            if (state->idle == state->threads)
                state->quiet.notify_all();
            const bool got = state->work.wait_for(lock, idleLimit, [&] { return !state->jobs.empty() || state->closing; });
            --state->idle;
            if (!got || state->jobs.empty())
                break;
        }
        auto job = std::move(state->jobs.front());
        state->jobs.pop_front();
        lock.unlock();
        try {
            job();
        } catch (...) {
            // A job must not throw; keep the thread for the others.
        }
        job = nullptr;  // drop what the job captured before waiting again
        lock.lock();
    }
    --state->threads;
    if (state->jobs.empty() && state->idle == state->threads)
        state->quiet.notify_all();
}

}  // namespace

ThreadPool::ThreadPool(Options options) : state_(std::make_shared<State>()) {
    if (options.cap < 1)
        options.cap = 1;
    state_->options = std::move(options);
    Registry& all = registry();
    std::lock_guard guard(all.lock);
    std::erase_if(all.states, [](const std::weak_ptr<State>& s) { return s.expired(); });
    all.states.push_back(state_);
}

ThreadPool::~ThreadPool() {
    std::lock_guard guard(state_->lock);
    state_->closing = true;
    state_->work.notify_all();
}

void ThreadPool::enqueue(std::function<void()> job) {
    std::unique_lock lock(state_->lock);
    state_->jobs.push_back(std::move(job));
    // Grow when the jobs waiting outnumber the idle threads ready to take them.
    if (int(state_->jobs.size()) > state_->idle && state_->threads < state_->options.cap) {
        ++state_->threads;
        const int number = ++state_->made;
        lock.unlock();
        try {
            std::thread(workLoop, state_, number).detach();
            return;
        } catch (const std::system_error&) {
            // Out of threads: the job waits for one of the threads there are.
            lock.lock();
            --state_->threads;
        }
    }
    state_->work.notify_one();
}

bool ThreadPool::waitAllQuiet(double seconds) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                              std::chrono::duration<double>(seconds));
    // A job of one pool may hand work to another: quiet means all of them at
    // one look.
    for (;;) {
        std::vector<std::shared_ptr<State>> states;
        {
            Registry& all = registry();
            std::lock_guard guard(all.lock);
            for (const auto& weak : all.states)
                if (auto state = weak.lock())
                    states.push_back(std::move(state));
        }
        bool waited = false;
        for (const auto& state : states) {
            std::unique_lock lock(state->lock);
            auto isQuiet = [&] { return state->jobs.empty() && state->idle == state->threads; };
            if (isQuiet())
                continue;
            waited = true;
            if (!state->quiet.wait_until(lock, limit, isQuiet))
                return false;
        }
        if (!waited)
            return true;
    }
}

int ThreadPool::threadCount() const {
    std::lock_guard guard(state_->lock);
    return state_->threads;
}

int ThreadPool::idleCount() const {
    std::lock_guard guard(state_->lock);
    return state_->idle;
}

int ThreadPool::cap() const { return state_->options.cap; }

}  // namespace sonark
