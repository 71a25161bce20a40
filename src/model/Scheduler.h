#pragma once

#include <QObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QTimer;

namespace sonark {

class Clock;
class FakeClock;

// The time of every timed rule of the app model (polls, debounces, settles,
// comebacks, retries). Time is the continuous clock: awake time plus the time
// the machine slept, so a wait of an hour that spans a night's sleep is over
// when the machine wakes. Lives on the Qt main thread; sleeps are awaited by
// coroutines there and resume there. A scheduler that goes ends the sleeps
// still pending as stopped; nothing may start a sleep on it after that.
class Scheduler {
public:
    virtual ~Scheduler();

    // Seconds on the continuous clock.
    virtual double now() const = 0;

    // Awaited: true once `seconds` have passed, false as soon as `stop` is
    // requested (at once when it already was). Requesting the stop from another
    // thread resumes the sleeper on the main thread.
    class Sleep;
    Sleep sleep(double seconds, std::stop_token stop = {});

    // Sleeps not yet over (tests).
    std::size_t pending() const;

    struct Sleeper;

protected:
    Scheduler() = default;

    // The earliest end among the pending sleeps, if any.
    std::optional<double> nextEnd() const;
    // Resumes every sleeper whose end has come, earliest first; answers how
    // many it resumed.
    int fireDue();
    // The set of pending sleeps changed: the program re-arms its timer.
    virtual void rearm() {}

private:
    friend class Sleep;
    void add(const std::shared_ptr<Sleeper>& sleeper);
    void remove(const Sleeper* sleeper);

    std::vector<std::shared_ptr<Sleeper>> sleepers_;
};

struct Scheduler::Sleeper {
    double end = 0;
    std::coroutine_handle<> waiting;
    bool finished = false;  // resumed, or about to be
    bool passed = false;    // the time passed (not stopped)
    Scheduler* owner = nullptr;
    std::optional<std::stop_callback<std::function<void()>>> onStop;
};

class Scheduler::Sleep {
public:
    Sleep(Scheduler& scheduler, double seconds, std::stop_token stop);
    Sleep(Sleep&&) = default;
    ~Sleep();

    bool await_ready() const noexcept { return ready_; }
    void await_suspend(std::coroutine_handle<> waiting);
    bool await_resume() const noexcept { return sleeper_ ? sleeper_->passed : passed_; }

private:
    Scheduler* scheduler_;
    double end_;
    std::stop_token stop_;
    bool ready_ = false;
    bool passed_ = false;
    std::shared_ptr<Sleeper> sleeper_;
};

// The program's scheduler: one QTimer on the main thread, armed for the
// earliest end but never longer than a second, so that time the machine slept
// is noticed within a second of waking.
class TimerScheduler final : public QObject, public Scheduler {
    Q_OBJECT
public:
    explicit TimerScheduler(std::shared_ptr<Clock> clock = nullptr, QObject* parent = nullptr);
    ~TimerScheduler() override;

    double now() const override;

private:
    void rearm() override;
    void tick();

    std::shared_ptr<Clock> clock_;
    QTimer* timer_;
};

// The tests' scheduler: virtual time over the kit's FakeClock. advance(d)
// walks the clock forward from one due sleep to the next, resuming each
// sleeper at its own moment and running the events posted meanwhile, so a poll
// every 0.25 s runs 40 times in an advance of 10 s.
class FakeScheduler final : public Scheduler {
public:
    explicit FakeScheduler(std::shared_ptr<FakeClock> clock);
    ~FakeScheduler() override;

    double now() const override;

    void advance(double seconds);
    // Runs the events posted to the main thread until none is left.
    static void drain();

    FakeClock& clock() const { return *clock_; }

private:
    std::shared_ptr<FakeClock> clock_;
};

}  // namespace sonark
