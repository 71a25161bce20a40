#pragma once

#include <memory>
#include <mutex>
#include <optional>

namespace sonark {

// The time allowance of one time-limited remote fetch. Points in time are
// seconds of awake time (Clock::awake()); "now" is always passed in.
//
// The time spent waiting in a line (the playback hold, a planning turn, the
// link pool) before the fetch begins is not counted. Once begun, the fetch has
// its allowance from `began`, and the whole call at most twice its allowance
// from `asked`. withTimeout asks deadline() at least once a second and calls
// start() after the machine slept.
class FetchClock {
public:
    // The marks, as one value; its operations are the clock's, without a lock.
    struct Marks {
        double asked = 0;             // when asked for, moved later by time in line and excused time
        std::optional<double> began;  // when the fetch first left the line
        double allowed = 0;           // seconds granted by the fetchers beyond the limit
        std::optional<double> inLine; // since when the fetch waits in line

        // Starts waiting in line; nothing once the fetch has begun, and a
        // second entry keeps the first time.
        void enterLine(double now);
        // Leaves the line (the time in it is not counted); the first leaving
        // is when the fetch began.
        void leaveLine(double now);
        // Seconds during which a begun fetch was quiet are not counted.
        void excuse(double seconds);
        // After the machine slept: every mark moves to now.
        void start(double now);
        // Seconds left for a limit of `limit` seconds (0 or less: time is up).
        double deadline(double now, double limit) const;
        // Raises the allowance, never lowers it.
        void raiseAllowed(double seconds);
    };

    explicit FetchClock(double now);

    void enterLine(double now);
    void leaveLine(double now);
    void excuse(double seconds);
    void start(double now);
    double deadline(double now, double limit) const;
    void raiseAllowed(double seconds);
    Marks marks() const;

    // Runs f(Marks&) under the clock's lock, for a reading and a change that
    // must be one step (raising the allowance from `began`).
    template <class F>
    auto locked(F&& f) {
        std::lock_guard guard(lock_);
        return f(marks_);
    }

    // The clock of the time-limited call the calling thread works for; empty
    // outside withTimeout's operations. It is bound on the thread that runs
    // the operation: work the operation hands to other threads takes the
    // clock along itself.
    static std::shared_ptr<FetchClock> current();

    // Binds current() on the calling thread for the life of the object.
    class Binding {
    public:
        explicit Binding(std::shared_ptr<FetchClock> clock);
        ~Binding();
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;

    private:
        std::shared_ptr<FetchClock> previous_;
    };

private:
    mutable std::mutex lock_;  // guards marks_; a leaf lock
    Marks marks_;
};

}  // namespace sonark
