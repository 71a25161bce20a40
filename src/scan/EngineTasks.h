#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>

namespace sonark {

// The short jobs a scan engine leaves to the task pool (routing added jobs,
// stopping the queues, the late-stop watch). They use the engine, so the
// engine waits for them when it goes: the destructor asks them to stop (a
// sleeping job wakes at once) and waits until every one has returned.
class EngineTasks {
public:
    EngineTasks() = default;
    ~EngineTasks();
    EngineTasks(const EngineTasks&) = delete;
    EngineTasks& operator=(const EngineTasks&) = delete;

    // Runs the job on the task pool; its token is stopped when the owner goes.
    void post(std::function<void(std::stop_token)> job);
    // Jobs posted and not yet returned.
    qint64 running() const;

private:
    std::stop_source stop_;
    mutable std::mutex lock_;  // guards running_; a leaf lock
    std::condition_variable idle_;
    qint64 running_ = 0;
};

}  // namespace sonark
