#pragma once

// Hands the counts a walk reports on its own thread to the main thread at a
// pace the window can follow: the first at once, then at most one every
// `every` seconds on the scheduler, each time the newest count offered
// meanwhile. A large link reports after every folder; applying each one would
// keep the main thread busy for the whole walk.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace sonark {

class Scheduler;

class CountPace : public std::enable_shared_from_this<CountPace> {
public:
    // `apply` runs on the main thread while `owner` exists.
    CountPace(QObject* owner, std::weak_ptr<Scheduler> scheduler, double every, std::function<void(int)> apply);

    // Any thread.
    void offer(int count);

private:
    void pump();

    QPointer<QObject> owner_;
    std::weak_ptr<Scheduler> scheduler_;
    const double every_;
    std::function<void(int)> apply_;

    // Guards latest_ and posted_; a leaf lock.
    std::mutex lock_;
    std::optional<int> latest_;
    bool posted_ = false;  // a hand-over to the main thread is under way

    std::optional<double> lastApplied_;  // main thread only
};

}  // namespace sonark
