#pragma once

#include <memory>
#include <stop_token>

namespace sonark {

// The time base of every wait in the concurrency kit. Three readings, all in
// seconds:
//   awake()  - time the machine has been awake (CLOCK_MONOTONIC, which stands
//              still while the machine sleeps); every time limit counts this;
//   wall()   - the calendar time, seconds since 1970 (CLOCK_REALTIME);
//   slept()  - how long the machine has slept since it booted
//              (CLOCK_BOOTTIME - CLOCK_MONOTONIC); a jump of it between two
//              readings means the machine slept in between.
// Tests install a FakeClock so that limits, queues and retries run in virtual
// time.
class Clock {
public:
    virtual ~Clock() = default;

    virtual double awake() const = 0;
    virtual double wall() const = 0;
    virtual double slept() const = 0;

    // Blocks the calling thread for `seconds` of awake time, or until `stop` is
    // requested. Returns true when the time has passed, false when stopped.
    // A stop already requested returns false at once; 0 or less returns true at
    // once unless stopped.
    virtual bool sleep(double seconds, std::stop_token stop) = 0;

    // The clock the kit's waits use: the system clock unless a test installed
    // another. Each call takes it once and keeps it until it ends.
    static std::shared_ptr<Clock> shared();
    static std::shared_ptr<Clock> system();

    // Installs a clock for as long as the object lives (tests), then puts the
    // previous one back.
    class Override {
    public:
        explicit Override(std::shared_ptr<Clock> clock);
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        std::shared_ptr<Clock> previous_;
    };

    // A sleep of the machine is seen when slept() grew by more than this many
    // seconds between two checks of a wait.
    static constexpr double sleepJump = 2.0;
};

}  // namespace sonark
