/*
 * Runs coroutine sleeps against a clock that counts awake and slept time. Awaiting a Sleep
 * registers a shared Sleeper with its scheduler, and exactly one of three events finishes it: its
 * end comes due in fireDue(), its stop token is triggered, or its frame or scheduler is destroyed.
 * The finished flag is what keeps a coroutine from being resumed twice. TimerScheduler drives
 * fireDue() from a QTimer, while FakeScheduler drives it by moving its clock by hand.
 */
#include "model/Scheduler.h"

#include "model/Runtime.h"

#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/FakeClock.h"
#include "index/MainThreadUses.h"

#include <QCoreApplication>
#include <QAbstractEventDispatcher>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace sonark {

Scheduler::~Scheduler() {
    // Sleepers still waiting end as stopped: their tasks see the stop and end.
    auto left = std::move(sleepers_);
    for (auto& s : left) {
        s->owner = nullptr;
        // Resuming an earlier sleeper may destroy the frame of a later one; that frame's Sleep
        // marks it finished, and its handle must not be resumed any more.
        if (s->finished) continue;
        s->finished = true;
        s->passed = false;
        if (s->waiting) s->waiting.resume();
    }
}

Scheduler::Sleep Scheduler::sleep(double seconds, std::stop_token stop) {
    return Sleep(*this, seconds, std::move(stop));
}

std::size_t Scheduler::pending() const { return sleepers_.size(); }

std::optional<double> Scheduler::nextEnd() const {
    std::optional<double> end;
    for (const auto& s : sleepers_)
        if (!end || s->end < *end) end = s->end;
    return end;
}

void Scheduler::add(const std::shared_ptr<Sleeper>& sleeper) {
    sleepers_.push_back(sleeper);
    rearm();
}

void Scheduler::remove(const Sleeper* sleeper) {
    std::erase_if(sleepers_, [&](const auto& s) { return s.get() == sleeper; });
    rearm();
}

int Scheduler::fireDue() {
    int fired = 0;
    for (;;) {
        const double t = now();
        auto due = std::min_element(sleepers_.begin(), sleepers_.end(),
                                    [](const auto& a, const auto& b) { return a->end < b->end; });
        // The tolerance absorbs floating-point rounding, as a clock moved by end - now can land a
        // hair short of end.
        if (due == sleepers_.end() || (*due)->end > t + 1e-9) break;
        // This share keeps the Sleeper alive after the erase and while the coroutine runs, which
        // may destroy its own Sleep.
        auto sleeper = *due;
        sleepers_.erase(due);
        sleeper->finished = true;
        sleeper->passed = true;
        sleeper->onStop.reset();
        ++fired;
        // Resuming may add and remove sleepers; the loop looks again each time.
        sleeper->waiting.resume();
    }
    rearm();
    return fired;
}

// Negative and NaN lengths count as zero and finish without suspending. The stop is checked first,
// so sleep(0) with a stop already requested gives false, not true.
Scheduler::Sleep::Sleep(Scheduler& scheduler, double seconds, std::stop_token stop)
    : scheduler_(&scheduler), end_(scheduler.now() + std::max(0.0, std::isnan(seconds) ? 0.0 : seconds)),
      stop_(std::move(stop)) {
    if (stop_.stop_requested()) {
        ready_ = true;
        passed_ = false;
    } else if (!(seconds > 0)) {
        ready_ = true;
        passed_ = true;
    }
}

Scheduler::Sleep::~Sleep() {
    // A frame destroyed while it sleeps takes its sleep away.
    if (sleeper_ && !sleeper_->finished && sleeper_->owner) {
        sleeper_->finished = true;
        sleeper_->owner->remove(sleeper_.get());
    }
}

void Scheduler::Sleep::await_suspend(std::coroutine_handle<> waiting) {
    sleeper_ = std::make_shared<Sleeper>();
    sleeper_->end = end_;
    sleeper_->waiting = waiting;
    sleeper_->owner = scheduler_;
    scheduler_->add(sleeper_);
    // The sleeper is added before the callback exists, because a stop requested since construction
    // runs the callback right inside emplace. It only posts, so the coroutine is never resumed
    // while still suspending.
    if (stop_.stop_possible()) {
        std::weak_ptr<Sleeper> weak = sleeper_;
        // The stop may come from any thread: the sleeper resumes on the main
        // thread, after the code that asked for the stop has returned.
        sleeper_->onStop.emplace(stop_, std::function<void()>([weak] {
            postToMain([weak] {
                auto s = weak.lock();
                // A stop posted just before the time ran out arrives here late: the sleeper is
                // gone or finished, and nothing happens.
                if (!s || s->finished) return;
                s->finished = true;
                s->passed = false;
                auto keep = s;  // remove() drops the scheduler's share
                if (s->owner) s->owner->remove(s.get());
                s->waiting.resume();
            });
        }));
    }
}

TimerScheduler::TimerScheduler(std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), clock_(clock ? std::move(clock) : Clock::shared()), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &TimerScheduler::tick);
}

TimerScheduler::~TimerScheduler() = default;

double TimerScheduler::now() const { return clock_->awake() + clock_->slept(); }

void TimerScheduler::rearm() {
    const auto end = nextEnd();
    if (!end) {
        timer_->stop();
        return;
    }
    // At most a second: a machine that slept past the end is noticed soon.
    const double wait = std::clamp(*end - now(), 0.0, 1.0);
    // Rounding up avoids a zero wait for a fraction of a millisecond. With an end 2.5 s away the
    // waits are about 1000, 1000 and 500 ms; the early ticks resume nothing, but fireDue()
    // re-arms.
    timer_->start(int(std::ceil(wait * 1000)));
}

void TimerScheduler::tick() { fireDue(); }

FakeScheduler::FakeScheduler(std::shared_ptr<FakeClock> clock) : clock_(std::move(clock)) {}

FakeScheduler::~FakeScheduler() = default;

double FakeScheduler::now() const { return clock_->awake() + clock_->slept(); }

void FakeScheduler::drain() {
    // The model's tasks run here: a test's own direct reads are set aside.
    const MainThreadUsesSetAside modelRuns;
    auto* dispatcher = QThread::currentThread()->eventDispatcher();
    // The cap ends the loop even if events keep posting new ones.
    for (int round = 0; round < 10000; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!dispatcher || !dispatcher->processEvents(QEventLoop::AllEvents)) break;
    }
}

// The end is looked up anew each round, so sleeps begun on the way count too. From 0, with sleeps
// ending at 3 and 5, advance(4) fires the first at 3, also fires a 0.5 s sleep begun there at 3.5,
// and stops at 4 with the other pending.
void FakeScheduler::advance(double seconds) {
    const MainThreadUsesSetAside modelRuns;
    drain();
    const double target = now() + std::max(0.0, seconds);
    for (;;) {
        const auto end = nextEnd();
        if (!end || *end > target + 1e-9) break;
        if (*end > now()) clock_->advance(*end - now());
        fireDue();
        drain();
    }
    if (target > now()) clock_->advance(target - now());
    fireDue();
    drain();
}

}  // namespace sonark
