#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace sonark {

// A growable pool of threads for blocking work, with a hard cap. A job that
// finds no idle thread gets a new one while the pool is below its cap, so a
// call that hangs for ever (a dead network share) holds one thread and never
// starves the others; past the cap, jobs wait in order for a thread. Idle
// threads end after a while.
//
// The pool's one lock (in State) guards its queue and counts; it is a leaf
// lock: jobs run, and threads are made, after it is released.
//
// Jobs are concurrent: the pool does not serialise them. A job must not throw;
// one that does is caught and dropped so that its thread lives on. The pool's
// threads share ownership of its state, so a pool may be destroyed while jobs
// still run: they finish, and then their threads end.
class ThreadPool {
public:
    struct Options {
        QString name;            // thread names, as "<name>-<n>" (at most 15 bytes show)
        int cap = 64;            // most threads at once
        int nice = 0;            // scheduling niceness of the threads (0 = inherited)
        double idleSeconds = 60; // an idle thread ends after this long
    };

    explicit ThreadPool(Options options);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void enqueue(std::function<void()> job);

    // Waits until no pool of the process has a job waiting or running, at most
    // `seconds` in all: before
    // the process ends, so that work still under way (a reload the last command
    // left running) does not meet the destruction of static data. False when
    // some job still ran at the limit (a call hung on a dead share): the
    // process must then end without running destructors.
    static bool waitAllQuiet(double seconds);

    // Threads alive now, and how many of them wait for a job (tests).
    int threadCount() const;
    int idleCount() const;
    int cap() const;

    // Shared by the pool and its threads (internal).
    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace sonark
