/*
 * Makes handouts on pool threads while the asking thread blocks, and lets askers with the same key
 * share one result. run() looks for a file made earlier, then for a making under way, and only
 * then starts a new one. The asker that started it waits like the others, but also records the
 * result, writes the journal and removes the running entry through finish().
 */
#include "exports/HandoutRunner.h"

#include "core/FileNames.h"
#include "foundation/Journal.h"
#include "foundation/concurrency/CancellationError.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <cmath>
#include <sys/stat.h>

namespace sonark {

namespace {

// Half away from zero, to two decimals.
double round2(double value) { return std::round(value * 100) / 100; }

// stat follows links, so a link that leads nowhere counts as absent, as does a path that cannot be
// examined.
bool fileExists(const QString& path) {
    struct stat st {};
    return !path.isEmpty() && ::stat(fileSystemName(path).constData(), &st) == 0;
}

// An exception_ptr does not show its type, so it is rethrown and caught here to find out.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

HandoutRunner::HandoutRunner(Make make, Label label, std::function<double()> now)
    : make_(std::move(make)),
      label_(std::move(label)),
      now_(now ? std::move(now) : [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }),
      pool_(ThreadPool::Options{QStringLiteral("handout"), 4, 0, 60}) {}

HandoutRunner::~HandoutRunner() { cancelAll(); }

QString HandoutRunner::key(const ClipHandout::Request& request) {
    return request.clip.id() + u'|' + ClipHandout::toText(request.mode);
}

ClipHandout::Handed HandoutRunner::run(const ClipHandout::Request& request, Progress progress) {
    const QString key = HandoutRunner::key(request);
    std::shared_future<ClipHandout::Handed> result;
    // 0 marks a joiner: real tokens start at 1, because nextToken_ is raised before use.
    quint64 token = 0;
    {
        std::unique_lock guard(lock_);
        const auto made = made_.constFind(key);
        if (made != made_.cend()) {
            // Copied because another thread may change made_ once the lock is released, which
            // would leave the iterator invalid.
            const ClipHandout::Handed handed = *made;
            guard.unlock();
            // Looked at outside the lock: the disk may be slow.
            if (fileExists(handed.url)) return handed;
            // Locked again before running_ is searched: the search and the insertion of a new
            // entry happen under one hold, so two askers cannot both start a making.
            guard.lock();
        }
        const auto running = running_.find(key);
        if (running != running_.end()) {
            result = running->second.result;
        } else {
            token = ++nextToken_;
            auto promise = std::make_shared<std::promise<ClipHandout::Handed>>();
            auto stop = std::make_shared<std::stop_source>();
            result = promise->get_future().share();
            running_[key] = {token, result, stop};
            // The job captures copies and shared pointers, not the runner itself, so it touches
            // none of the guarded state. The time is taken now, not when a thread gets to the job.
            // Only the starter's progress is passed on; a joiner's is never called.
            pool_.enqueue([promise, stop, make = make_, request, now = now_(), progress = std::move(progress)] {
                std::exception_ptr failure;
                try {
                    promise->set_value(make(request, now, progress, stop->get_token()));
                } catch (...) {
                    // Whatever the making throws is kept for the promise, so that get() rethrows
                    // it to the starter and to each joiner.
                    failure = std::current_exception();
                }
                if (failure) promise->set_exception(failure);
            });
        }
    }
    // A joiner waits and journals nothing.
    if (token == 0) return result.get();

    QElapsedTimer clock;
    clock.start();
    const QString label = label_ ? label_(request.clip) : QString();
    try {
        const ClipHandout::Handed handed = result.get();
        {
            std::lock_guard guard(lock_);
            // Stored before finish() removes the running entry. In the other order, an asker
            // arriving in between would find neither and make the clip again.
            made_.insert(key, handed);
        }
        // Sizes are in millions of bytes: 2,345,678 fetched bytes are written as 2.35.
        journal(QStringLiteral("clip.handout"),
                {{QStringLiteral("kind"), ClipHandout::toText(handed.mode)},
                 {QStringLiteral("from"), handed.source},
                 {QStringLiteral("mb"), round2(double(handed.fetched) / 1'000'000.0)},
                 {QStringLiteral("s"), round2(double(clock.nsecsElapsed()) / 1e9)},
                 {QStringLiteral("result"), handed.refusedWhole ? QStringLiteral("refusedWhole") : QStringLiteral("ok")}});
        finish(key, token);
        return handed;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        journal(QStringLiteral("clip.handout"),
                {{QStringLiteral("kind"), ClipHandout::toText(request.mode)},
                 {QStringLiteral("from"), label},
                 {QStringLiteral("mb"), 0.0},
                 {QStringLiteral("s"), round2(double(clock.nsecsElapsed()) / 1e9)},
                 {QStringLiteral("result"), isCancellation(error) ? QStringLiteral("cancelled") : QStringLiteral("failed")}});
        finish(key, token);
        throw;
    }
}

void HandoutRunner::cancelAll() {
    std::lock_guard guard(lock_);
    // This only asks: entries stay until their run() ends. Stop callbacks already registered on a
    // token run on this thread with the lock held, so they must not call back into the runner.
    for (auto& [key, running] : running_) running.stop->request_stop();
}

void HandoutRunner::finish(const QString& key, quint64 token) {
    std::lock_guard guard(lock_);
    const auto running = running_.find(key);
    // With token 7 stored, a call with token 5 changes nothing, and neither does a second call
    // after the entry has gone.
    if (running != running_.end() && running->second.token == token) running_.erase(running);
}

}  // namespace sonark
