#pragma once

#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/CurrentStop.h"
#include "foundation/concurrency/FetchClock.h"
#include "foundation/concurrency/TimeoutError.h"
#include "foundation/concurrency/Traffic.h"

#include <QtGlobal>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace sonark::dropbox {

// The stall and crawl watch beside one remote transfer (the making of a plan,
// or the fetching of a video's sound). The byte source that carries the
// transfer feeds it (requests started and ended, bytes received); a ticker
// judges it every quarter second and, when the transfer stalled (no sign of
// life for 60 s), crawls (less than 128 KiB over 120 counted seconds), ran too
// long (7,200 counted seconds, earlier attempts included) or is slower than
// its owner accepts, stores the word ("stalled", "crawl", "long", "slow") and
// requests the watch's stop, which ends the transfers at once; the owner then
// ends its work with TimeoutError(word). Only ticks with requests in flight
// and no playback hold are counted; a quiet or held tick restarts the wait for
// a sign of life, and a sleep of the machine restarts it and the progress
// marks.
//
// Threads: the feeders call from any thread; one lock guards every field. The
// playback hold's lock is taken before it, the fetch clock's after it is
// released, and the owner's slowness test runs with no lock held.
class Watch : public std::enable_shared_from_this<Watch> {
public:
    // The owner's own slowness test, given the bytes and the counted seconds.
    using Slow = std::function<bool(qint64 bytes, double flown)>;

    struct Parts {
        // Counted seconds earlier attempts of the same read used (0 for a plan).
        double flownBefore = 0;
        // The read's fetch clock, when it has one (FetchClock::current() of
        // the owner): quiet ticks are excused on it, fresh ones raise its
        // allowance.
        std::shared_ptr<FetchClock> clock;
        Slow slow;
    };

    struct Verdict {
        std::optional<std::string> why;
        bool fresh = false;  // a sign of life within the last second
        bool quiet = false;  // held, or nothing in flight: not counted
        qint64 bytes = 0;
        double flown = 0;
    };

    struct Mark {
        double flown = 0;
        qint64 bytes = 0;
        bool operator==(const Mark&) const = default;
    };

    static constexpr double stallSeconds = 60;
    static constexpr double crawlSeconds = 120;
    static constexpr qint64 floorBytes = 131'072;
    static constexpr double longSeconds = 7'200;
    static constexpr double tickSeconds = 0.25;
    // A fresh tick raises the fetch clock's allowance to the seconds since the
    // fetch began plus this, up to allowanceCap.
    static constexpr double allowanceAhead = 120;
    static constexpr double allowanceCap = 7'230;

    class Ticker;

    // `now` is the awake time the watch starts from (default: the kit's clock).
    static std::shared_ptr<Watch> make();
    static std::shared_ptr<Watch> make(Parts parts, std::optional<double> now = std::nullopt);

    // The feeders (the windowed byte source).
    void started(double now);
    void ended();
    void received(qint64 bytes, double now);

    // Judges one tick: `held` the playback hold is on, `now` awake time,
    // `elapsed` seconds since the previous tick. Stores the word it finds.
    Verdict check(bool held, double now, double elapsed);
    // The machine slept: the wait for a sign of life and the progress marks
    // start again from now.
    void woke(double now);
    // One tick as the ticker makes it: check(), then the fetch clock, then the
    // slowness test; true when the watch fired (its stop is then requested).
    bool tick(bool held, double now, double elapsed);

    // The word the watch fired with, once it has.
    std::optional<std::string> why() const;
    // Requested when the watch fires; the transfers stop on it.
    std::stop_token stopToken() const { return stopper_.get_token(); }

    // Readings.
    double last() const;
    int inFlight() const;
    qint64 bytes() const;
    double flown() const;
    std::vector<Mark> marks() const;

    // Runs operation(stop token) on the calling thread under this watch, ticked
    // by `ticker` (default: the program's): the token stops when the caller's
    // `stop` (else the thread's current stop) is requested or the watch fires.
    // The operation's result is returned when it comes back; when it throws
    // after the watch fired, and the caller did not stop, the read ends with
    // TimeoutError(word) instead; otherwise its error goes on unchanged.
    template <class F>
    std::invoke_result_t<F&, std::stop_token> race(F&& operation, std::stop_token stop = {}, Ticker* ticker = nullptr);

private:
    explicit Watch(Parts parts, double now);

    // Inside a catch handler: TimeoutError(word) when the watch fired and the
    // caller did not stop, else the error being handled.
    [[noreturn]] void rethrowAsOwner(const std::stop_token& caller) const;
    void fire();

    const Parts parts_;
    std::stop_source stopper_;
    mutable std::mutex lock_;
    double last_;
    std::optional<std::string> why_;
    int inFlight_ = 0;
    qint64 bytes_ = 0;
    double flown_ = 0;
    std::deque<Mark> marks_{Mark{}};
};

// The one thread that ticks every live watch of the program each quarter
// second of the kit's clock; it sleeps on a condition while no watch lives. A
// watch that fires is ticked no more. On the kit's clock it follows a change
// of it at once, even asleep on the clock that went out. A jump of the clock's slept time of
// more than Clock::sleepJump between two ticks is a sleep of the machine.
class Watch::Ticker {
public:
    struct Parts {
        std::shared_ptr<Clock> clock;  // default: the kit's clock, taken afresh when it changes
        Traffic* traffic = nullptr;    // default: the shared playback hold
    };

    Ticker();
    explicit Ticker(Parts parts);
    ~Ticker();
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    static Ticker& shared();

    // Ticks `watch` while the object lives.
    class Ticking {
    public:
        Ticking(Ticker& ticker, std::shared_ptr<Watch> watch);
        ~Ticking() { end(); }
        Ticking(const Ticking&) = delete;
        Ticking& operator=(const Ticking&) = delete;
        void end();

    private:
        Ticker& ticker_;
        std::shared_ptr<Watch> watch_;
    };

    void add(std::shared_ptr<Watch> watch);
    void remove(const Watch* watch);
    // Watches ticked now.
    std::size_t watching() const;

private:
    struct Entry {
        std::shared_ptr<Watch> watch;
        double previous;  // awake time of its previous tick
    };

    std::shared_ptr<Clock> clock() const;
    Traffic& traffic() const;
    // Under lock_: the entries' times move to `clock` when it is another.
    void follow(const std::shared_ptr<Clock>& clock);
    void loop(std::stop_token stop);

    const Parts parts_;
    mutable std::mutex lock_;
    std::condition_variable_any changed_;
    std::vector<Entry> entries_;
    std::shared_ptr<Clock> ticking_;  // the clock the entries' times are on
    std::jthread thread_;  // last: started once the rest is made
};

template <class F>
std::invoke_result_t<F&, std::stop_token> Watch::race(F&& operation, std::stop_token stop, Ticker* ticker) {
    stop = stopOrCurrent(std::move(stop));
    std::stop_callback relay(stop, [this] { stopper_.request_stop(); });
    Ticker::Ticking ticking(ticker ? *ticker : Ticker::shared(), shared_from_this());
    try {
        return operation(stopper_.get_token());
    } catch (...) {
        ticking.end();
        rethrowAsOwner(stop);
    }
}

}  // namespace sonark::dropbox
