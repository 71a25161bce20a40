/*
 * Replaces the work behind a HandoutBoard with makings whose end the test decides. The callbacks
 * from runner() lead into run(), where the calling thread adds a making under lock_ and sleeps on
 * wake_ until an outcome is set. The test, on another thread, names makings by index in the order
 * they started. One mutex guards the makings and both counters, and one condition variable serves
 * the waits of both sides.
 */
#pragma once

// A handout runner the finds tests drive by hand: each making blocks on its
// own thread until the test finishes, fails or cancels it, and reports the
// progress the test gives. A making the test never ends ends with the fake
// (its destructor cancels what is left), so nothing hangs.
#include "foundation/concurrency/CancellationError.h"
#include "model/exports/HandoutBoard.h"

#include <QDeadlineTimer>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

namespace sonark::test {

class FakeHandoutRunner : public std::enable_shared_from_this<FakeHandoutRunner> {
public:
    ~FakeHandoutRunner() { cancelAll(); }

    HandoutBoard::Runner runner() {
        HandoutBoard::Runner r;
        // A shared_ptr must already own the fake when this is called. Otherwise weak is empty, and
        // each run throws CancellationError while a sweep returns 0.
        std::weak_ptr<FakeHandoutRunner> weak = weak_from_this();
        r.run = [weak](const ClipHandout::Request& request, const std::function<void(double)>& progress) {
            auto self = weak.lock();
            if (!self) throw CancellationError();
            return self->run(request, progress);
        };
        r.cancelAll = [weak] {
            if (auto self = weak.lock()) self->cancelAll();
        };
        r.sweep = [weak](double) -> qint64 {
            auto self = weak.lock();
            if (!self) return 0;
            const std::lock_guard hold(self->lock_);
            return ++self->sweeps_;
        };
        return r;
    }

    // Counts the makings started since the fake was made, ended ones included, because the list
    // never shrinks. Gives up after five seconds and returns false.
    bool waitStarted(int count) {
        std::unique_lock hold(lock_);
        return wake_.wait_for(hold, std::chrono::seconds(5), [&] { return int(makings_.size()) >= count; });
    }
    int started() {
        const std::lock_guard hold(lock_);
        return int(makings_.size());
    }
    int cancels() {
        const std::lock_guard hold(lock_);
        return cancels_;
    }
    qint64 sweeps() {
        const std::lock_guard hold(lock_);
        return sweeps_;
    }
    ClipHandout::Request request(int i) {
        const std::lock_guard hold(lock_);
        return makings_.at(std::size_t(i))->request;
    }
    void progress(int i, double fraction) {
        std::function<void(double)> report;
        {
            const std::lock_guard hold(lock_);
            // Copied under the lock and called outside it: a callback that came back to the fake,
            // say to started(), would otherwise lock the same mutex twice.
            report = makings_.at(std::size_t(i))->progress;
        }
        if (report) report(fraction);
    }
    void finish(int i, const QString& file, bool refusedWhole = false) {
        ClipHandout::Handed handed;
        handed.url = file;
        handed.refusedWhole = refusedWhole;
        end(i, handed);
    }
    void fail(int i, const QString& reason) { end(i, ClipHandout::Failure(reason)); }
    void cancelAll() {
        const std::lock_guard hold(lock_);
        // Counts the call even when nothing is pending. Makings that already have an outcome keep
        // it.
        ++cancels_;
        for (auto& m : makings_)
            if (std::holds_alternative<std::monostate>(m->outcome)) m->outcome = CancellationError();
        wake_.notify_all();
    }

private:
    using Outcome = std::variant<std::monostate, ClipHandout::Handed, ClipHandout::Failure, CancellationError>;
    struct Making {
        ClipHandout::Request request;
        std::function<void(double)> progress;
        Outcome outcome;
    };

    void end(int i, Outcome outcome) {
        const std::lock_guard hold(lock_);
        // at() throws for a making that has not started, so a test calls waitStarted() first.
        makings_.at(std::size_t(i))->outcome = std::move(outcome);
        wake_.notify_all();
    }

    ClipHandout::Handed run(const ClipHandout::Request& request, const std::function<void(double)>& progress) {
        // Held by shared_ptr, so the making stays in place while others grow the vector. The empty
        // outcome means pending.
        auto making = std::make_shared<Making>(Making{request, progress, {}});
        std::unique_lock hold(lock_);
        makings_.push_back(making);
        wake_.notify_all();
        wake_.wait(hold, [&] { return !std::holds_alternative<std::monostate>(making->outcome); });
        const Outcome outcome = making->outcome;
        // The lock goes before the last progress report and the throws, for the same reason as in
        // progress().
        hold.unlock();
        if (const auto* handed = std::get_if<ClipHandout::Handed>(&outcome)) {
            if (progress) progress(1);
            return *handed;
        }
        if (const auto* failure = std::get_if<ClipHandout::Failure>(&outcome)) throw *failure;
        throw CancellationError();
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<Making>> makings_;
    int cancels_ = 0;
    qint64 sweeps_ = 0;
};

}  // namespace sonark::test
