#pragma once

#include "recognition/CatalogSnapshot.h"
#include "recognition/MatcherSession.h"
#include "recognition/Moments.h"

#include <QByteArray>
#include <QList>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace sonark {

// Matcher sessions for every shard of one catalog snapshot, shared by all the
// reading lanes of a run: a match borrows one session of each shard in turn,
// runs the window matching with it under a time limit and gives it back. Each
// session serves one request at a time; sessions are made once per run, and
// every session thrown away (stuck past its limit) is replaced by a new one of
// the same shard, so the pool never shrinks or grows.
//
// Thread-safe: the idle lists, the waiters and the turn are guarded by one
// lock; the matching itself runs outside it, so matches on different sessions
// run in parallel. take() and match() block their calling thread.
class SessionPool {
public:
    using Session = std::shared_ptr<MatcherSession>;
    // Makes a new session on a shard's catalog (shard index given for tests).
    using Maker = std::function<Session(const CatalogSnapshot::Shard& shard, std::size_t index)>;

    // Callers ask for this many sessions per shard: enough for the reading
    // lanes to spread over the shards without queuing.
    static constexpr qint64 requestedSessions = 4;
    // Warming one session is given this long (awake time).
    static constexpr double warmLimit = 60;
    // The first windows of a video whose query work (triplets and lookups,
    // some 0.4 MB a window) the first shard's session keeps
    // for the sessions of the other shards: a six-minute video's. Later windows are worked
    // out again for each shard, as with a single shard.
    static constexpr qsizetype sharedWindows = 64;

    // The sessions per shard that a quarter of the memory allows for these
    // shards, capped by `requested`, at least 1. `memoryBytes` is the
    // machine's physical memory when not given.
    static qint64 sessionsPerShard(const std::vector<CatalogSnapshot::Shard>& shards, qint64 requested,
                                   std::optional<double> memoryBytes = std::nullopt);
    // The time limit of matching one video: 30 s plus 0.5 s per window.
    static double matchLimit(qint64 windows);

    // The signature of 12 s of faint noise that warms every session; made once
    // per process; none when it cannot be made.
    static const std::optional<Signature>& warmSignature();

    // No sessions yet: warmUp() makes them. `size` is 0 without shards, else
    // `sessionsPerShard` raised to at least 1. Without a maker, sessions are
    // the signature engine's on the shard's catalog.
    SessionPool(CatalogSnapshot catalog, qint64 sessionsPerShard, Maker maker = {});
    ~SessionPool();
    SessionPool(const SessionPool&) = delete;
    SessionPool& operator=(const SessionPool&) = delete;

    // Makes all sessions, has each one match the warm-up signature once (all
    // at once, each within warmLimit; a session stuck past it is replaced by a
    // fresh one and journaled "match.warmTimeout"), fills the idle lists and
    // returns the whole warm-up's wall-clock time in milliseconds. Called once,
    // before the first match.
    qint64 warmUp();

    // An idle session of the shard, the one given back last; blocks until one
    // is given back when none is idle.
    Session take(std::size_t shard);
    // Gives a session back: to the shard's oldest waiter, else onto its idle list.
    void release(Session session, std::size_t shard);

    // The heard moments of one video's windows over all shards, its first shard
    // one further on each match; with a snapshot of the tracks alone
    // (`queryCopies`), of the video and of each of its own copies, every
    // shard-pass within `limit`. Nothing when the match did not happen: the
    // matching on one shard passed `limit` seconds (journaled "match.timeout";
    // the stuck session is replaced), or the engine could read or match none of
    // the windows. Callers keep the video's finds as they were then. When
    // given, *timedOut tells the first case (worth trying again) from the
    // second (the same windows fail again).
    std::optional<Moments::Heard> match(const QList<QByteArray>& windows, double limit, bool* timedOut = nullptr);

    const CatalogSnapshot& catalog() const { return catalog_; }
    qint64 size() const { return size_; }
    qint64 total() const { return total_; }
    qint64 turn() const;
    std::size_t idleCount(std::size_t shard) const;
    std::size_t waiterCount(std::size_t shard) const;

private:
    struct Waiter {
        Session given;
    };

    Session make(std::size_t shard) const;
    // Each shard's session listening to `queries` in turn from `first`, each
    // within `limit`. None when one passed it (the session replaced and
    // *timedOut set) or, with `asHeard`, when one could match no window.
    // With `reachCommon`, the sessions read the buckets their catalogs keep
    // for common keys. `alsoAround`, when given, holds for each shard in that
    // order the windows it reads whatever its glances show
    // (Moments::listen).
    std::optional<std::vector<Moments::Listened>> listenAll(
        const std::shared_ptr<Moments::Queries>& queries, std::size_t first, double limit, bool asHeard,
        bool* timedOut, bool reachCommon = false, const std::vector<std::vector<qint64>>* alsoAround = nullptr);

    // Immutable after construction.
    const CatalogSnapshot catalog_;
    const Maker maker_;
    const qint64 size_;
    const qint64 total_;

    // Guarded by lock_, on which waiters wait through handed_. A leaf lock:
    // sessions are made, matched and warmed, and the journal written, with it
    // released.
    mutable std::mutex lock_;
    std::condition_variable handed_;
    std::vector<std::vector<Session>> free_;
    std::vector<std::deque<std::shared_ptr<Waiter>>> waiters_;
    qint64 turn_ = 0;
};

}  // namespace sonark
