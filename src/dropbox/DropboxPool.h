#pragma once

#include "dropbox/RequestWindow.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/Traffic.h"

#include <QString>
#include <QtGlobal>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace sonark::dropbox {

// How many remote sound reads may fetch at once and how many bytes they may
// hold between them. A read asks for one link and its footprint before its
// ranges are fetched and gives both back when the fetch ends, however it ends.
// Waiters are served in arrival order, except that one whose bytes do not fit
// is stepped over by smaller ones behind it; the link limit and the playback
// hold stop a whole pass. Nothing is granted while the hold is on. The pool
// also keeps the traffic samples the readers estimate throughput from, one
// read's running request rate, and the minute line "dropbox.turns".
//
// Threads: any thread may call; acquire() blocks its caller. One lock guards
// every field. Lock order: the pool's lock, then the hold's or the window's
// (both are read while it is held); the window's minute fields are taken and
// journal lines written with it released. A waiter sleeps on the kit's clock
// for half a second at a time, then serves the line itself, so waiters the
// hold or the limits kept waiting are looked at again every half second and a
// fake clock drives the timed rules. Samples and the minute line count awake
// time, so a calendar clock set back inflates no rate.
class DropboxPool {
public:
    // The bytes all reads may hold together; a single larger read goes alone.
    static constexpr qint64 byteCap = 536'870'912;
    static constexpr double wakeSeconds = 0.5;
    static constexpr double minuteSeconds = 60;
    // Samples are thinned to the last minute when this many piled up or the
    // oldest is older than thinAfter.
    static constexpr std::size_t thinAtSamples = 20'000;
    static constexpr double thinAfter = 90;

    struct Rates {
        double requestsPerSecond = 0;
        double bytesPerSecond = 0;
        bool operator==(const Rates&) const = default;
    };

    // What a pool is made of; empty members take the program's own.
    struct Parts {
        std::shared_ptr<Clock> clock;     // default: the kit's clock of the moment
        RequestWindow* window = nullptr;  // default: the shared window
        Traffic* traffic = nullptr;       // default: the shared playback hold
        std::optional<int> sizeOverride;  // a fixed link limit (tests)
    };

    DropboxPool();
    explicit DropboxPool(Parts parts);
    ~DropboxPool();
    DropboxPool(const DropboxPool&) = delete;
    DropboxPool& operator=(const DropboxPool&) = delete;

    // The program's one pool, made on first use; it installs the hold's
    // reading of its counts.
    static DropboxPool& shared();

    // Returns once a link and `bytes` (clamped to 0...byteCap) are granted;
    // the caller then owes one release() of the same amount. Throws
    // CancellationError, holding nothing and leaving no waiter, when `stop`
    // (else the thread's current stop) is requested before the grant.
    void acquire(qint64 bytes, std::stop_token stop = {});
    // Gives a link and `bytes` (clamped the same way) back; counts never go
    // below 0. Then serves the waiters.
    void release(qint64 bytes);

    // One traffic sample now: `requests` requests that carried `bytes`. May
    // write the minute line.
    void note(qint64 requests, qint64 bytes);
    // A connection an answered request came on.
    void noteConnection(int port, const std::optional<QString>& host, const std::optional<QString>& address);
    // Bytes a windowed source received (nothing for 0 or less).
    void noteReceived(qint64 bytes);
    // Requests and bytes per second over the samples of the last `seconds`;
    // divided by at least one second; 0 and 0 without samples.
    Rates rates(double seconds) const;
    // A ranged fetch ended having made `requests` requests in `seconds`: a
    // fetch of more than 19 requests in more than half a second updates the
    // running rate of one read (the first sets it, later ones weigh 0.2).
    void updatePerLink(qint64 requests, double seconds);

    // Readings, each under the lock.
    int heldLinks() const;
    qint64 heldBytes() const;
    int waiting() const;
    double perLink() const;
    // The fixed limit when set, else the window's link size.
    int linkLimit() const;
    std::optional<int> sizeOverride() const { return parts_.sizeOverride; }

private:
    struct Waiter {
        qint64 bytes = 0;
        bool granted = false;  // under the pool's lock
        // Requested by the grant or by the caller's stop: ends the sleep.
        std::stop_source wake;
    };
    struct Sample {
        double time;
        qint64 requests;
        qint64 bytes;
    };

    std::shared_ptr<Clock> clock() const;
    RequestWindow& window() const;
    Traffic& traffic() const;

    // With lock_ held.
    int linkLimitLocked() const;
    bool canGrantLocked(qint64 bytes, int limit, bool held) const;
    void grantLocked(qint64 bytes);
    Rates ratesLocked(double seconds, double now) const;

    // Grants waiters in order while the limit and the hold allow.
    void pump();

    const Parts parts_;
    mutable std::mutex lock_;
    int heldLinks_ = 0;
    qint64 heldBytes_ = 0;
    std::vector<std::shared_ptr<Waiter>> waiters_;
    qint64 grants_ = 0;
    std::deque<Sample> samples_;
    double perLink_ = 0;
    double lastMinuteLine_;
    qint64 minuteRequests_ = 0;
    qint64 minuteBytes_ = 0;
    qint64 minuteReceived_ = 0;
    std::set<int> minutePorts_;
    std::set<QString> minuteHosts_;
    std::set<QString> minuteAddresses_;
};

}  // namespace sonark::dropbox
