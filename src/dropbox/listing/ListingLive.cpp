// The registry of listing activity and waits, and the words of listing failures.
#include "dropbox/listing/ListingLive.h"

#include "dropbox/listing/DropboxListing.h"
#include "dropbox/listing/DropboxListingEvents.h"

#include "core/DropboxFailure.h"
#include "core/NetworkFailure.h"
#include "foundation/concurrency/Clock.h"

#include <cmath>
#include <vector>

namespace sonark::dropbox::DropboxListing {

namespace {

// An exception_ptr can only be looked into by throwing it again. Any kind of Failure gives its
// code; a null pointer or another exception gives an empty one.
std::string waitingCode(const std::exception_ptr& underlying) {
    if (!underlying) return {};
    try {
        std::rethrow_exception(underlying);
    } catch (const Failure& failure) {
        return failure.code();
    } catch (...) {
    }
    return {};
}

// Calls `judge` with the failure a Waiting stands for (the error itself for
// any other error); `judge` gets null for an exception that is no
// std::exception.
template <class Judge>
auto throughWaiting(const std::exception& error, Judge judge) {
    // Looks through one level only: if the underlying failure is itself a Waiting, `judge` gets
    // that Waiting. A Waiting without an underlying failure is judged as itself.
    const auto* waiting = dynamic_cast<const Waiting*>(&error);
    if (!waiting || !waiting->underlying()) return judge(&error);
    try {
        std::rethrow_exception(waiting->underlying());
    } catch (const std::exception& underlying) {
        // The pointer is good only while this handler runs, so `judge` must not keep it.
        return judge(&underlying);
    } catch (...) {
    }
    return judge(nullptr);
}

// Turns a stored exception into a reference for `judge`. Null is tested first because rethrowing a
// null exception_ptr is undefined. Null and exceptions of foreign types are judged as a plain
// runtime_error, which isPassing calls not passing.
template <class Judge>
auto judgeListingFailure(const std::exception_ptr& error, Judge judge) {
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return judge(e);
        } catch (...) {
        }
    }
    return judge(std::runtime_error("unknown failure"));
}

}  // namespace

// The base class is initialised first, so it reads `why` and `underlying` before the members below
// move them away.
Waiting::Waiting(QString why, double at, std::exception_ptr underlying)
    : Failure(why.toStdString(), waitingCode(underlying)),
      why_(std::move(why)),
      at_(at),
      underlying_(std::move(underlying)) {}

// --- the registry ---

Live& Live::shared() {
    // Never deleted, so threads still running while the program exits can go on using the registry
    // and its lock.
    static Live* live = new Live;
    return *live;
}

bool Live::set(const std::optional<Activity>& value, const QString& key) {
    const auto it = activity.constFind(key);
    if (!value) {
        if (it == activity.cend()) return false;
        activity.erase(it);
        return true;
    }
    // Equality covers the kind and its fields: storing Listing with 5 videos twice reports a
    // change only the first time.
    if (it != activity.cend() && it.value() == *value) return false;
    activity.insert(key, *value);
    return true;
}

void Live::settle(const QString& key) {
    tries.insert(key, 0);
    activity.remove(key);
    cut.remove(key);
    if (const auto it = waiting.find(key); it != waiting.end()) {
        // Copied out first, since erasing makes `it` invalid. Copies of a stop source share one
        // stop state, so cancelling the copy reaches the job. request_stop runs stop callbacks on
        // this thread while the caller holds `lock`, so such a callback must not take it.
        Retry retry = it.value();
        waiting.erase(it);
        retry.cancel();
    }
}

std::optional<Waiting> Live::recentCut(const QString& key, double seconds) const {
    if (!waiting.contains(key)) return std::nullopt;
    const auto it = cut.constFind(key);
    if (it == cut.cend()) return std::nullopt;
    const double now = Clock::shared()->wall();
    // With 60 seconds and a cut at 1000, the Waiting is returned up to just before 1060 and no
    // longer at 1060 itself.
    if (now - it->at < seconds) return it->why;
    return std::nullopt;
}

bool Live::promote(const QString& key, const Retry& self) {
    if (self.stop.stop_requested()) return false;
    const auto it = waiting.find(key);
    // stopAll empties the maps before it cancels, so a retry waking in between has no stop request
    // yet; the missing entry is what turns it away here.
    if (it == waiting.end()) return false;
    // Inserted before the erase, which would make `it` invalid. Both happen under one lock, so
    // stopAll finds the retry in one map or the other.
    running.insert(key, it.value());
    waiting.erase(it);
    return true;
}

void stopAll() {
    std::vector<Retry> retries;
    {
        Live& live = Live::shared();
        std::lock_guard guard(live.lock);
        for (const Retry& r : std::as_const(live.waiting)) retries.push_back(r);
        for (const Retry& r : std::as_const(live.running)) retries.push_back(r);
        live.waiting.clear();
        live.running.clear();
        live.cut.clear();
        live.tries.clear();
        live.activity.clear();
        live.problems.clear();
    }
    // Done with the lock released, because cancelling can run stop callbacks and the signal can
    // run slots on this thread, and either may want the lock.
    for (Retry& r : retries) r.cancel();
    emit DropboxListingEvents::shared().changed();
}

std::optional<QString> problem(const QString& key) {
    Live& live = Live::shared();
    {
        std::lock_guard guard(live.lock);
        if (const auto it = live.problems.constFind(key); it != live.problems.cend()) return it.value();
    }
    // Read without the lock, which must not be held during file work. readSaved is used and not
    // load, since load drops states without `listedAt`, such as one setProblem made just to hold a
    // problem.
    const std::optional<State> state = readSaved(key);
    const std::optional<QString> text = state ? state->problem : std::nullopt;
    std::lock_guard guard(live.lock);
    // Having no problem, or no readable file, is remembered too, so the file isn't read again on
    // each call.
    live.problems.insert(key, text);
    return text;
}

// --- failures and their words ---

bool isPassing(const std::exception& error) {
    return throughWaiting(error, [](const std::exception* e) {
        // A null `e` is fine here: dynamic_cast of a null pointer gives null, so both tests fail
        // and the answer is false.
        if (const auto* dropbox = dynamic_cast<const DropboxFailure*>(e)) return dropbox->isPassing();
        if (const auto* network = dynamic_cast<const NetworkFailure*>(e)) return network->isPassing();
        return false;
    });
}

bool isPassing(const std::exception_ptr& error) {
    return judgeListingFailure(error, [](const std::exception& e) { return isPassing(e); });
}

QString retryText(double seconds) {
    // The limit keeps "1 minutes" from appearing: 90 seconds is 1.5 minutes and rounds to 2, and
    // 300 gives 5.
    if (seconds < 90) return QStringLiteral("Sonark will try again in a minute.");
    // std::round rounds halves away from zero.
    return QStringLiteral("Sonark will try again in %1 minutes.").arg(qint64(std::round(seconds / 60)));
}

QString failureText(const std::exception& error, std::optional<double> wait) {
    return throughWaiting(error, [wait](const std::exception* e) {
        const QString tail = wait ? retryText(*wait) : QStringLiteral("Sonark tries again on the next scan.");
        if (const auto* dropbox = dynamic_cast<const DropboxFailure*>(e)) {
            using Kind = DropboxFailure::Kind;
            if (dropbox->kind() == Kind::http) {
                const int status = dropbox->status();
                // Must come before the general 429 line. A wait of 60 or 120 gets the short text,
                // 300 gets "in 5 minutes", and no wait at all points to the next scan.
                if (status == 429 && wait && *wait <= 120) return QStringLiteral("Dropbox is busy. Trying again shortly.");
                if (status == 429) return QStringLiteral("Dropbox is busy. ") + tail;
                if (status >= 500) return QStringLiteral("Dropbox's servers had a problem. ") + tail;
                return QStringLiteral("Dropbox couldn't list this folder. ") + tail;
            }
            if (dropbox->kind() == Kind::badResponse) return QStringLiteral("Dropbox sent something unexpected. ") + tail;
            // The remaining kinds bring their own words and get no sentence about trying again.
            return QString::fromStdString(dropbox->userText());
        }
        // Everything that isn't a DropboxFailure ends here, including a null `e`, not only network
        // failures.
        if (!wait) return QStringLiteral("Dropbox couldn't be reached. It is tried again on the next scan.");
        return QStringLiteral("Dropbox couldn't be reached. ") + tail;
    });
}

QString failureText(const std::exception_ptr& error, std::optional<double> wait) {
    return judgeListingFailure(error, [wait](const std::exception& e) { return failureText(e, wait); });
}

QString listingProblem(const std::exception& error) {
    // Tested before failureText, which would look through the Waiting and, given no wait, promise
    // the next scan although a retry is already due.
    if (const auto* waiting = dynamic_cast<const Waiting*>(&error)) return waiting->why();
    return failureText(error, std::nullopt);
}

QString listingProblem(const std::exception_ptr& error) {
    return judgeListingFailure(error, [](const std::exception& e) { return listingProblem(e); });
}

}  // namespace sonark::dropbox::DropboxListing
