#include "dropbox/Watch.h"

#include "foundation/concurrency/ClockChange.h"

#include <algorithm>

namespace sonark::dropbox {

std::shared_ptr<Watch> Watch::make() { return make(Parts{}); }

std::shared_ptr<Watch> Watch::make(Parts parts, std::optional<double> now) {
    return std::shared_ptr<Watch>(new Watch(std::move(parts), now ? *now : Clock::shared()->awake()));
}

Watch::Watch(Parts parts, double now) : parts_(std::move(parts)), last_(now) {}

// --- the feeders -------------------------------------------------------------------

void Watch::started(double now) {
    std::lock_guard lock(lock_);
    // After a quiet spell the wait for a sign of life starts with the request.
    if (inFlight_ == 0) last_ = now;
    ++inFlight_;
}

void Watch::ended() {
    std::lock_guard lock(lock_);
    inFlight_ = std::max(inFlight_ - 1, 0);
}

void Watch::received(qint64 bytes, double now) {
    std::lock_guard lock(lock_);
    last_ = now;
    bytes_ += bytes;
}

// --- judging ---------------------------------------------------------------------------

Watch::Verdict Watch::check(bool held, double now, double elapsed) {
    std::lock_guard lock(lock_);
    if (held || inFlight_ == 0) {
        last_ = now;
        return {std::nullopt, false, true, bytes_, flown_};
    }
    flown_ += elapsed;
    if (flown_ - marks_.back().flown >= 1) marks_.push_back({flown_, bytes_});
    // The first mark is then the newest one at least crawlSeconds old, or the
    // oldest one when none is.
    while (marks_.size() >= 2 && flown_ - marks_[1].flown >= crawlSeconds) marks_.pop_front();
    if (now - last_ > stallSeconds)
        why_ = "stalled";
    else if (flown_ - marks_.front().flown >= crawlSeconds && bytes_ - marks_.front().bytes < floorBytes)
        why_ = "crawl";
    else if (flown_ + parts_.flownBefore > longSeconds)
        why_ = "long";
    return {why_, now - last_ < 1, false, bytes_, flown_};
}

void Watch::woke(double now) {
    std::lock_guard lock(lock_);
    last_ = now;
    marks_.assign(1, Mark{flown_, bytes_});
}

bool Watch::tick(bool held, double now, double elapsed) {
    const Verdict verdict = check(held, now, elapsed);
    if (verdict.why) {
        fire();
        return true;
    }
    if (parts_.clock) {
        if (verdict.fresh)
            parts_.clock->locked([&](FetchClock::Marks& marks) {
                if (marks.began) marks.raiseAllowed(std::min(now - *marks.began + allowanceAhead, allowanceCap));
            });
        // Quiet and held time does not use up the fetch's allowance.
        if (verdict.quiet) parts_.clock->excuse(elapsed);
    }
    if (!held && parts_.slow && parts_.slow(verdict.bytes, verdict.flown)) {
        {
            std::lock_guard lock(lock_);
            why_ = "slow";
        }
        fire();
        return true;
    }
    return false;
}

void Watch::fire() { stopper_.request_stop(); }

void Watch::rethrowAsOwner(const std::stop_token& caller) const {
    const std::optional<std::string> word = why();
    if (word && !caller.stop_requested()) throw TimeoutError(*word);
    throw;
}

// --- readings ----------------------------------------------------------------------------

std::optional<std::string> Watch::why() const {
    std::lock_guard lock(lock_);
    return why_;
}

double Watch::last() const {
    std::lock_guard lock(lock_);
    return last_;
}

int Watch::inFlight() const {
    std::lock_guard lock(lock_);
    return inFlight_;
}

qint64 Watch::bytes() const {
    std::lock_guard lock(lock_);
    return bytes_;
}

double Watch::flown() const {
    std::lock_guard lock(lock_);
    return flown_;
}

std::vector<Watch::Mark> Watch::marks() const {
    std::lock_guard lock(lock_);
    return {marks_.begin(), marks_.end()};
}

// --- the ticker ----------------------------------------------------------------------------

Watch::Ticker::Ticker() : Ticker(Parts{}) {}

Watch::Ticker::Ticker(Parts parts) : parts_(std::move(parts)), thread_([this](std::stop_token stop) { loop(stop); }) {}

Watch::Ticker::~Ticker() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

Watch::Ticker& Watch::Ticker::shared() {
    // Never destroyed: transfers on other threads may still end their ticking
    // while the process ends.
    static Ticker* const ticker = new Ticker();
    return *ticker;
}

std::shared_ptr<Clock> Watch::Ticker::clock() const { return parts_.clock ? parts_.clock : Clock::shared(); }
Traffic& Watch::Ticker::traffic() const { return parts_.traffic ? *parts_.traffic : Traffic::shared(); }

Watch::Ticker::Ticking::Ticking(Ticker& ticker, std::shared_ptr<Watch> watch)
    : ticker_(ticker), watch_(std::move(watch)) {
    ticker_.add(watch_);
}

void Watch::Ticker::Ticking::end() {
    if (!watch_) return;
    ticker_.remove(watch_.get());
    watch_.reset();
}

void Watch::Ticker::add(std::shared_ptr<Watch> watch) {
    const std::shared_ptr<Clock> clock = this->clock();
    {
        std::lock_guard lock(lock_);
        follow(clock);
        entries_.push_back({std::move(watch), clock->awake()});
    }
    changed_.notify_all();
}

void Watch::Ticker::follow(const std::shared_ptr<Clock>& clock) {
    // The entries' times are on one clock: a new clock (a test's) starts
    // them all again.
    if (clock == ticking_) return;
    ticking_ = clock;
    for (Entry& entry : entries_) entry.previous = clock->awake();
}

void Watch::Ticker::remove(const Watch* watch) {
    std::lock_guard lock(lock_);
    std::erase_if(entries_, [watch](const Entry& entry) { return entry.watch.get() == watch; });
}

std::size_t Watch::Ticker::watching() const {
    std::lock_guard lock(lock_);
    return entries_.size();
}

namespace watch_ticking {

// One tick's sleep, cut short when the ticker stops or `change` comes.
bool sleepTick(Clock& clock, const std::stop_token& stop, const std::stop_token& change) {
    if (!change.stop_possible()) return clock.sleep(Watch::tickSeconds, stop);
    std::stop_source either;
    std::stop_callback onStop(stop, [&either] { either.request_stop(); });
    std::stop_callback onChange(change, [&either] { either.request_stop(); });
    return clock.sleep(Watch::tickSeconds, either.get_token());
}

}  // namespace watch_ticking

void Watch::Ticker::loop(std::stop_token stop) {
    std::shared_ptr<Clock> clock;
    double lastSlept = 0;
    std::vector<Entry> due;
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(lock_);
            if (!changed_.wait(lock, stop, [&] { return !entries_.empty(); })) return;
        }
        // On the kit's clock the ticker follows a change of it (a test's fake
        // clock installed or taken away): a sleep on the clock that went out
        // would never end. The token is taken before the clock, so a change
        // in between ends the sleep at once and the next turn takes the new.
        const std::stop_token change = parts_.clock ? std::stop_token() : sharedClockChange();
        const std::shared_ptr<Clock> current = this->clock();
        {
            std::lock_guard lock(lock_);
            follow(current);
        }
        if (current != clock) {
            clock = current;
            lastSlept = clock->slept();
        }
        if (!watch_ticking::sleepTick(*clock, stop, change)) continue;
        const double now = clock->awake();
        const double slept = clock->slept();
        const bool machineSlept = slept - lastSlept > Clock::sleepJump;
        lastSlept = slept;
        // The hold's lock is taken and released before any watch's.
        const bool held = traffic().active();
        due.clear();
        {
            std::lock_guard lock(lock_);
            // A watch added on another clock meanwhile waits for the next turn.
            if (ticking_ != clock) continue;
            for (Entry& entry : entries_) {
                due.push_back(entry);
                entry.previous = now;
            }
        }
        for (const Entry& entry : due) {
            if (machineSlept) entry.watch->woke(now);
            if (entry.watch->tick(held, now, now - entry.previous)) remove(entry.watch.get());
        }
        due.clear();
    }
}

}  // namespace sonark::dropbox
