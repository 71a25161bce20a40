#pragma once

// The live side of Dropbox folder listings: what each folder's listing is
// doing now, how a listing that failed for a passing reason waits and carries
// on, the words a failure is told in, and the memo of saved problem texts.
// Everything is keyed by folder key (DropboxListing.h).

#include "core/Failure.h"

#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>

namespace sonark::dropbox::DropboxListing {

// A folder's listing failed for a passing reason and waits before it tries
// again. Its user text is `why`; its journal code is the underlying failure's.
class Waiting : public Failure {
public:
    Waiting(QString why, double at, std::exception_ptr underlying);

    const QString& why() const noexcept { return why_; }
    double at() const noexcept { return at_; }  // when the next try starts, seconds since 1970
    const std::exception_ptr& underlying() const noexcept { return underlying_; }

private:
    QString why_;
    double at_;
    std::exception_ptr underlying_;
};

// What a folder's listing is doing.
struct Listing {
    qint64 videos = 0;  // found so far
    bool operator==(const Listing&) const = default;
};
struct WaitingFor {
    QString why;
    double at = 0;  // seconds since 1970
    bool operator==(const WaitingFor&) const = default;
};
using Activity = std::variant<Listing, WaitingFor>;

// A scheduled retry of a folder's listing: the stop source that ends it and
// which job it is. The listing run starts the job; cancelling never waits for it.
struct Retry {
    std::stop_source stop;
    std::uint64_t job = 0;

    void cancel() { stop.request_stop(); }
    bool operator==(const Retry& other) const { return job == other.job && stop == other.stop; }
};

// A folder's last listing cut short by a passing failure.
struct Cut {
    double at;  // seconds since 1970
    Waiting why;
};

// The waits before the first, second, third and fourth retry, in seconds.
inline constexpr std::array<double, 4> waits{60, 120, 300, 600};

// The registry of listing activity and waits. Its lock is a leaf lock: never
// held while a listing runs, a file is read, another lock is taken or a signal
// is emitted.
class Live {
public:
    static Live& shared();

    std::mutex lock;
    // Guarded by lock:
    QHash<QString, Activity> activity;   // no entry when idle
    QHash<QString, int> tries;           // passing failures in a row
    QHash<QString, Retry> waiting;       // retries asleep until their time
    QHash<QString, Cut> cut;
    QHash<QString, Retry> running;       // retries while they list
    // The problem saved with each folder's listing: an entry holding none
    // means no problem, no entry means the file was not read yet.
    QHash<QString, std::optional<QString>> problems;

    // The four below expect the caller to hold `lock`.
    // Stores (or, given none, removes) the folder's activity; whether it changed.
    bool set(const std::optional<Activity>& activity, const QString& key);
    // Ends a folder's wait chain: no tries, activity or cut; the waiting retry
    // is removed and cancelled.
    void settle(const QString& key);
    // The folder's Waiting when a retry is pending and its cut happened less
    // than `seconds` ago.
    std::optional<Waiting> recentCut(const QString& key, double seconds) const;
    // Whether the retry `self` may go on: false when it is stopped or the
    // folder has no waiting retry; otherwise the retry moves to `running`.
    bool promote(const QString& key, const Retry& self);
};

// Returns every folder to idle: the retries are taken out and cancelled after
// the lock is released, the problem memo is forgotten, and `changed` is emitted.
void stopAll();
// The folder's saved problem text, read from its file on first ask.
std::optional<QString> problem(const QString& key);

// --- Failures and their words ---------------------------------------------------

// Whether a failure is worth a retry (a Waiting by its underlying failure).
bool isPassing(const std::exception& error);
bool isPassing(const std::exception_ptr& error);
// "Sonark will try again in a minute." below 90 s, else in N minutes.
QString retryText(double seconds);
// The user text of a listing failure; `wait` is the wait before the retry,
// none when the listing gives up.
QString failureText(const std::exception& error, std::optional<double> wait);
QString failureText(const std::exception_ptr& error, std::optional<double> wait);
// The user text of a folder's listing failure: a Waiting's `why`, else the
// text of a listing that gave up.
QString listingProblem(const std::exception& error);
QString listingProblem(const std::exception_ptr& error);

}  // namespace sonark::dropbox::DropboxListing
