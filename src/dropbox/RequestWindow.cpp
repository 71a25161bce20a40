/*
 * Hands out request slots and takes them back, so that the number of requests under way follows a
 * window sized by the governor. acquire() grants on the spot or queues its caller, and pump()
 * later serves the queue from the front. finish(), refused() and timedOut() report outcomes to the
 * governor, which may move w and with it the slot count and the token rate. Steps ending in
 * "Locked" expect lock_ to be held; pump() and writeNote() take it themselves, so they must be
 * called after it is released.
 */
#include "dropbox/RequestWindow.h"

#include "dropbox/WaitLine.h"

#include "foundation/Journal.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/CurrentStop.h"

#include <algorithm>
#include <cmath>

namespace sonark::dropbox {

namespace {

// Seconds the waiters look again when only a full window keeps them waiting.
constexpr double idleLook = 0.25;
// A waiter wakes this long after the hold ends.
constexpr double pastHold = 0.01;
// The shortest sleep for the next token.
constexpr double shortestTokenWait = 0.005;
// Answer rates and budget statistics look back this far.
constexpr double rateSpan = 10;
constexpr double minuteSpan = 60;

// A fraction of w opens no slot: 7.9 counts as 7.
int truncated(double value) { return static_cast<int>(value); }

}  // namespace

QString RequestWindow::toText(Kind kind) {
    switch (kind) {
        case Kind::plan: return QStringLiteral("plan");
        case Kind::fetch: return QStringLiteral("fetch");
        case Kind::whole: return QStringLiteral("whole");
    }
    return {};
}

RequestWindow::RequestWindow(Parts parts) : parts_(std::move(parts)) {
    const double now = clock()->awake();
    gov_ = parts_.governor ? *parts_.governor : Governor(now);
    // Refills measure from here, so the first one must find a real reading of the same clock.
    refilled_ = now;
}

RequestWindow& RequestWindow::shared() {
    // Never destroyed: fetches on other threads may still give slots back
    // while the process ends.
    static RequestWindow* window = new RequestWindow();
    return *window;
}

std::shared_ptr<Clock> RequestWindow::clock() const { return parts_.clock ? parts_.clock : Clock::shared(); }

const SettingsStore& RequestWindow::settings() const {
    return parts_.settings ? *parts_.settings : SettingsStore::shared();
}

// --- inner steps, lock_ held ---------------------------------------------------

void RequestWindow::refillLocked(double now) {
    // With w at 20 the bucket holds 5 tokens and fills at 80 a second or faster: an empty one has
    // 4 after 0.05 s and is full soon after. A recent answer rate above 4w / 1.2 speeds this up.
    // The lower limit on `elapsed` keeps a clock reading older than the last refill from taking
    // tokens away.
    const double cap = std::max(gov_.w * 0.25, startTokens);
    const double elapsed = std::max(now - refilled_, 0.0);
    const double rate = std::max(4 * gov_.w, 1.2 * gov_.served(rateSpan, now));
    tokens_ = std::min(tokens_ + rate * elapsed, cap);
    refilled_ = now;
}

// Whole requests are part of inFlight_, so without the second term they could fill the window and
// shut out plans and fetches. With w at 6.8 and 5 whole requests there are 9 slots, which leaves 4
// for the others.
int RequestWindow::slotsLocked() const { return std::max(truncated(gov_.w), wholeInFlight_ + overWhole); }

bool RequestWindow::canGrantLocked(double now) const {
    if (now < holdUntil_) return false;
    if (inFlight_ >= slotsLocked()) return false;
    return tokens_ >= 1;
}

// Checks nothing itself: call it only right after canGrantLocked() said yes, under the same lock.
void RequestWindow::grantLocked() {
    ++inFlight_;
    tokens_ -= 1;
    if (inFlight_ >= truncated(gov_.w)) gov_.saturated = true;
}

// Call this before counting the new request, since it looks for an empty window. If the window
// emptied at second 100, a request at 159 changes nothing and one at 160 lets the governor rest.
// Either way the idle stretch ends here, and finish() starts the next one.
std::optional<Governor::Change> RequestWindow::restIfIdleLocked(double now) {
    std::optional<Governor::Change> change;
    if (inFlight_ == 0 && waiters_.empty() && emptySince_ && now - *emptySince_ >= idleSeconds && now >= holdUntil_)
        change = gov_.rest(now);
    emptySince_.reset();
    return change;
}

// The hold comes first because tokens are of no use while it runs. With w at 4, few recent answers
// and 0.2 tokens left, the wait is 0.8 / 16 = 0.05 s; a debt left by whole reads makes it longer.
double RequestWindow::nextWakeLocked(double now) const {
    if (holdUntil_ > now) return holdUntil_ - now + pastHold;
    if (tokens_ < 1)
        return std::max((1 - tokens_) / std::max(4 * gov_.w, 1.2 * gov_.served(rateSpan, now)), shortestTokenWait);
    return idleLook;
}

// --- slots ---------------------------------------------------------------------

void RequestWindow::acquire(Kind kind, std::stop_token stop) {
    stop = stopOrCurrent(std::move(stop));
    const std::shared_ptr<Clock> clock = this->clock();
    if (kind == Kind::whole) {
        acquireWhole(clock, stop);
        return;
    }
    auto me = std::make_shared<Waiter>();
    me->kind = kind;
    std::optional<Governor::Change> rested;
    double delay = 0;
    double now;
    // Read outside the lock: once queued, me->granted belongs to the lock.
    bool grantedAtOnce = false;
    {
        std::lock_guard lock(lock_);
        if (stop.stop_requested()) throw CancellationError();
        now = clock->awake();
        // Resting may change w, and the refill takes its rate and cap from w, so this goes first.
        rested = restIfIdleLocked(now);
        refillLocked(now);
        // Waiters of the same or an earlier kind must not be overtaken, even when a slot is free.
        // A plan may pass waiting fetches.
        const bool ahead = std::any_of(waiters_.begin(), waiters_.end(), [kind](const auto& w) { return w->kind <= kind; });
        if (!ahead && canGrantLocked(now)) {
            grantLocked();
            grantedAtOnce = true;
        } else {
            // Behind every waiter of the same or an earlier kind.
            const auto at = std::find_if(waiters_.begin(), waiters_.end(), [kind](const auto& w) { return w->kind > kind; });
            waiters_.insert(at, me);
            gov_.saturated = true;
            delay = nextWakeLocked(now);
        }
    }
    if (rested) writeNote({*rested, std::nullopt}, now);
    if (grantedAtOnce) return;

    // pump() takes lock_ and nextWakeLocked() expects it held, so the first callback must run
    // without the lock and the second with it. A pump from here serves the front of the line,
    // which may be another caller.
    waitInLine(lock_, waiters_, me, *clock, stop, delay, [&] { pump(clock); },
               [&] { return nextWakeLocked(clock->awake()); });
}

void RequestWindow::acquireWhole(const std::shared_ptr<Clock>& clock, std::stop_token stop) {
    // The hold is read again after each sleep, because a refusal in the meantime may have extended
    // it.
    for (;;) {
        double wait;
        {
            std::lock_guard lock(lock_);
            wait = holdUntil_ - clock->awake();
        }
        if (stop.stop_requested()) throw CancellationError();
        if (wait <= 0) break;
        if (!clock->sleep(std::min(wait, longestHold), stop)) throw CancellationError();
    }
    std::optional<Governor::Change> rested;
    double now;
    {
        std::lock_guard lock(lock_);
        now = clock->awake();
        rested = restIfIdleLocked(now);
        // Counted twice on purpose: inFlight_ is the total, and wholeInFlight_ lets slotsLocked()
        // raise the limit by the same amount.
        ++inFlight_;
        ++wholeInFlight_;
        // Whole reads borrow tokens they never wait for, at most a bucket's worth.
        tokens_ = std::max(tokens_ - 1, -std::max(gov_.w * 0.25, startTokens));
    }
    if (rested) writeNote({*rested, std::nullopt}, now);
}

void RequestWindow::pump(const std::shared_ptr<Clock>& clock) {
    std::vector<std::shared_ptr<Waiter>> granted;
    {
        std::lock_guard lock(lock_);
        const double now = clock->awake();
        refillLocked(now);
        // Each grant uses up a slot and a token, so the test is repeated: 2.5 tokens and 3 free
        // slots serve two waiters and leave 0.5.
        while (!waiters_.empty() && canGrantLocked(now)) {
            auto first = waiters_.front();
            waiters_.erase(waiters_.begin());
            grantLocked();
            first->granted = true;
            granted.push_back(std::move(first));
        }
    }
    // request_stop() runs stop callbacks on this thread, so it is called with the lock released.
    // `granted` was set before, so a woken waiter finds its slot, and the shared pointers keep the
    // waiters alive until here.
    for (const auto& waiter : granted) waiter->wake.request_stop();
}

void RequestWindow::finish(Kind kind, std::optional<double> ms) {
    const bool easy = settings().boolValue(QStringLiteral("dropbox.easy"), false);
    const std::shared_ptr<Clock> clock = this->clock();
    std::optional<Governor::Change> change;
    double now;
    {
        std::lock_guard lock(lock_);
        now = clock->awake();
        // The lower limit keeps a surplus finish() from making the count negative, which would
        // open extra slots.
        inFlight_ = std::max(inFlight_ - 1, 0);
        if (kind == Kind::whole) wholeInFlight_ = std::max(wholeInFlight_ - 1, 0);
        if (ms && kind != Kind::whole) {
            gov_.noteAnswer(*ms, now);
            ++counts_.answered;
            ++minute_.answered;
        }
        // The easy setting lowers the window without a budget note.
        gov_.ceiling = easy ? easyCeiling : Governor::topCeiling;
        // With the easy setting on, a w of 24 drops to 16 here. Turning it off lifts the ceiling
        // but leaves w where it is.
        gov_.w = std::min(gov_.w, gov_.ceiling);
        if (inFlight_ == 0 && waiters_.empty()) emptySince_ = now;
        change = gov_.step(now);
    }
    if (change) writeNote({*change, std::nullopt}, now);
    // The freed slot goes to the front of the line now, without waiting for a sleeper's next look.
    pump(clock);
}

void RequestWindow::refused(std::optional<double> retryAfter, bool certain) {
    const double now = clock()->awake();
    std::optional<Governor::Change> change;
    double seconds;
    {
        std::lock_guard lock(lock_);
        ++counts_.refused;
        ++minute_.refused;
        change = gov_.note429(now, certain);
        // An uncertain refusal that cut nothing while no hold runs leaves its mark in the counts
        // and the governor, and starts no hold.
        if (!certain && !change && holdUntil_ <= now) return;
        // A request to wait 0.2 s becomes 1 s and one of 90 s becomes 30 s. The later end wins: a
        // hold until 130 stays when a refusal at 105 asks for 2 s.
        seconds = std::min(std::max(retryAfter.value_or(unsaidHold), shortestHold), longestHold);
        holdUntil_ = std::max(holdUntil_, now + seconds);
    }
    // Waiters sleep until the hold's end by themselves: no wake to set here.
    if (change) writeNote({*change, seconds}, now);
}

// Frees no slot: inFlight_ stays as it is until the request's own finish().
void RequestWindow::timedOut() {
    const double now = clock()->awake();
    std::optional<Governor::Change> change;
    {
        std::lock_guard lock(lock_);
        ++counts_.timeouts;
        ++minute_.timeouts;
        change = gov_.noteTimeout(now);
    }
    if (change) writeNote({*change, std::nullopt}, now);
}

// --- readings ------------------------------------------------------------------

int RequestWindow::linkSizeFor(double w) { return std::clamp(static_cast<int>(std::ceil(w * 0.25)), 1, 12); }

// With w at 24, linkSizeFor() gives 6 links and each carries 4 requests. With w at 100 it gives 12
// links, and the 8 per link are cut to 6. Zero links count as one, which avoids dividing by zero.
int RequestWindow::perLinkFor(double w, int links) { return std::clamp(truncated(w) / std::max(links, 1), 1, 6); }

int RequestWindow::linkSize() const {
    std::lock_guard lock(lock_);
    return linkSizeFor(gov_.w);
}

int RequestWindow::perLink(int links) const {
    std::lock_guard lock(lock_);
    return perLinkFor(gov_.w, links);
}

QVariantMap RequestWindow::minuteFields() {
    const double now = clock()->awake();
    std::lock_guard lock(lock_);
    QVariantMap fields{
        {QStringLiteral("W"), truncated(gov_.w)},
        {QStringLiteral("p50"), truncated(gov_.quantile(0.5, minuteSpan, now).value_or(0))},
        {QStringLiteral("p90"), truncated(gov_.quantile(0.9, minuteSpan, now).value_or(0))},
        {QStringLiteral("refused"), minute_.refused},
        {QStringLiteral("timeouts"), minute_.timeouts},
        {QStringLiteral("answered"), minute_.answered},
        {QStringLiteral("windowWaiting"), int(waiters_.size())},
    };
    // Reset under the same lock as the reading, so no answer falls between two minutes. counts_
    // runs on.
    minute_ = {};
    return fields;
}

void RequestWindow::writeNote(const Note& note, double now) {
    QVariantMap fields{
        {QStringLiteral("W"), truncated(note.change.to)},
        {QStringLiteral("from"), truncated(note.change.from)},
        {QStringLiteral("why"), Governor::toText(note.change.why)},
    };
    {
        // Another thread may get in between the change and this lock, so the statistics can be
        // newer than W and from, which come from the note.
        std::lock_guard lock(lock_);
        fields.insert(QStringLiteral("p50"), truncated(gov_.quantile(0.5, rateSpan, now).value_or(0)));
        fields.insert(QStringLiteral("p90"), truncated(gov_.quantile(0.9, rateSpan, now).value_or(0)));
        fields.insert(QStringLiteral("served"), gov_.served(rateSpan, now));
        fields.insert(QStringLiteral("inFlight"), inFlight_);
    }
    if (note.holdSeconds) fields.insert(QStringLiteral("holdS"), *note.holdSeconds);
    journal(QStringLiteral("dropbox.budget"), fields);
}

int RequestWindow::window() const {
    std::lock_guard lock(lock_);
    return truncated(gov_.w);
}

double RequestWindow::width() const {
    std::lock_guard lock(lock_);
    return gov_.w;
}

int RequestWindow::inFlight() const {
    std::lock_guard lock(lock_);
    return inFlight_;
}

int RequestWindow::wholeInFlight() const {
    std::lock_guard lock(lock_);
    return wholeInFlight_;
}

int RequestWindow::waiting() const {
    std::lock_guard lock(lock_);
    return int(waiters_.size());
}

RequestWindow::Counts RequestWindow::counts() const {
    std::lock_guard lock(lock_);
    return counts_;
}

// A moment on the clock's awake() scale, not a duration. It may lie in the past, and is 0 before
// the first hold.
double RequestWindow::holdUntil() const {
    std::lock_guard lock(lock_);
    return holdUntil_;
}

// Returns a copy, which can be read without the lock and doesn't follow later changes.
Governor RequestWindow::governor() const {
    std::lock_guard lock(lock_);
    return gov_;
}

}  // namespace sonark::dropbox
