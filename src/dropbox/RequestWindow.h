#pragma once

#include "dropbox/Governor.h"
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/Clock.h"

#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace sonark::dropbox {

// The one window over the range requests the program sends to Dropbox at once.
// It hands out slots of three kinds, served in this order: `plan` (a movie's
// head and index, and the temporary link before it), `fetch` (the sound's
// byte ranges) and `whole` (a video read whole). Plan and fetch requests wait
// in one line, plans first; they get a slot only while fewer than w requests
// are in flight (at least the whole ones plus 4), while the token bucket holds
// a token and while no refusal hold runs. Whole requests wait only for the
// hold and are counted beside the window. A refusal (HTTP 429) holds every
// request for the seconds Dropbox asked (1 to 30, 2 when it did not say). The
// governor sizes the window from answer times, refusals and time-outs; every
// change of w is journaled as "dropbox.budget".
//
// Threads: any thread may call; acquire() blocks its caller. One lock guards
// every field and the governor; it is a leaf lock apart from the clock's own:
// waiters are woken, journal lines written and settings read with it released.
// A waiter sleeps on the kit's clock for the next moment a slot may come
// (the end of the hold, the next token, or a quarter second) and then serves
// the line itself, so a fake clock drives every timed rule of the window.
class RequestWindow {
public:
    enum class Kind { plan, fetch, whole };
    static QString toText(Kind kind);

    struct Counts {
        int answered = 0;
        int refused = 0;
        int timeouts = 0;
        bool operator==(const Counts&) const = default;
    };

    // What a window is made of; empty members take the program's defaults.
    struct Parts {
        std::shared_ptr<Clock> clock;            // default: the kit's clock of the moment
        std::shared_ptr<SettingsStore> settings;  // default: the shared settings store
        std::optional<Governor> governor;        // default: a new one made now
    };

    static constexpr double startTokens = 4;
    static constexpr double shortestHold = 1;
    static constexpr double longestHold = 30;
    static constexpr double unsaidHold = 2;
    static constexpr double easyCeiling = 16;
    static constexpr double idleSeconds = 60;
    // How far over the whole requests in flight the window always reaches.
    static constexpr int overWhole = 4;

    explicit RequestWindow(Parts parts = {});
    RequestWindow(const RequestWindow&) = delete;
    RequestWindow& operator=(const RequestWindow&) = delete;

    // The program's one window, made on first use.
    static RequestWindow& shared();

    // Returns once a slot of `kind` is granted; the caller then owes exactly
    // one finish() of the same kind. Throws CancellationError, holding no
    // slot, when `stop` (else the thread's current stop) is requested before
    // the grant; a slot granted first is kept.
    void acquire(Kind kind, std::stop_token stop = {});
    // Gives a slot back, with the time the answer took to begin when there is
    // one (whole reads do not count towards the answer times).
    void finish(Kind kind, std::optional<double> ms);
    // Dropbox answered 429: a certain refusal cuts at once and holds; an
    // uncertain one cuts only when refusals press, and holds only then or to
    // stretch a hold that runs.
    void refused(std::optional<double> retryAfter, bool certain);
    // A request got no answer in time: the window is cut, nothing held.
    void timedOut();

    // Temporary links the link pool may hold when no size is forced.
    int linkSize() const;
    // Requests each of `links` held links may carry.
    int perLink(int links) const;
    // The same two for a window of size w (the pool computes them under its
    // own reading of the window).
    static int linkSizeFor(double w);
    static int perLinkFor(double w, int links);

    // The window's fields of the pool's minute line ("W", "p50", "p90",
    // "refused", "timeouts", "answered", "windowWaiting"); starts the next
    // minute's counts.
    QVariantMap minuteFields();

    // Readings for progress lines and journal lines.
    int window() const;  // w, truncated
    double width() const;  // w as it is
    int inFlight() const;
    int wholeInFlight() const;
    int waiting() const;
    Counts counts() const;
    double holdUntil() const;
    Governor governor() const;

private:
    struct Waiter {
        Kind kind;
        bool granted = false;  // under the window's lock
        // Requested by the grant or by the caller's stop: ends the waiter's sleep.
        std::stop_source wake;
    };
    struct Note {
        Governor::Change change;
        std::optional<double> holdSeconds;
    };

    std::shared_ptr<Clock> clock() const;
    const SettingsStore& settings() const;

    // All with lock_ held.
    void refillLocked(double now);
    bool canGrantLocked(double now) const;
    void grantLocked();
    std::optional<Governor::Change> restIfIdleLocked(double now);
    double nextWakeLocked(double now) const;
    int slotsLocked() const;

    void acquireWhole(const std::shared_ptr<Clock>& clock, std::stop_token stop);
    // Grants waiters in order while slots, tokens and the hold allow.
    void pump(const std::shared_ptr<Clock>& clock);
    // One "dropbox.budget" line; its statistics are read under the lock.
    void writeNote(const Note& note, double now);

    const Parts parts_;
    mutable std::mutex lock_;
    Governor gov_;
    int inFlight_ = 0;
    int wholeInFlight_ = 0;
    std::vector<std::shared_ptr<Waiter>> waiters_;  // by kind, then by arrival
    double holdUntil_ = 0;
    double tokens_ = startTokens;
    double refilled_;
    std::optional<double> emptySince_;
    Counts counts_;
    Counts minute_;
};

}  // namespace sonark::dropbox
