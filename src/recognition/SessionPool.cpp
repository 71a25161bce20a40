#include "recognition/SessionPool.h"

#include "foundation/Journal.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/TimeoutError.h"
#include "foundation/concurrency/WithTimeout.h"
#include "recognition/QueryCopies.h"
#include "recognition/WindowCutter.h"
#include "signature/LineAgreement.h"
#include "signature/SignatureGenerator.h"

#include <QVariantMap>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <utility>

namespace sonark {

namespace {

// Memory a session costs, in MiB: a fixed part and a part per fingerprint of
// its shard (the rule the program has always sized its pools by; the engine's
// sessions share their catalog's table, so it errs on the safe side).
constexpr double sessionBaseMiB = 30;
constexpr double sessionMiBPerFingerprint = 0.17;
// Sessions may take a quarter of the machine's memory.
constexpr double memoryShare = 0.25;
// Matching one video: 30 s, plus 0.5 s per window for long videos.
constexpr double matchBaseSeconds = 30;
constexpr double matchSecondsPerWindow = 0.5;
// The warm-up noise: a fixed xorshift32 seed, so every run warms with the
// same sound, and a level of -26 dBFS, faint but not silent.
constexpr std::uint32_t warmSeed = 0x92D68CA2u;
constexpr float warmLevel = 0.05f;

double physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return double(pages) * double(pageSize);
}

std::optional<Signature> makeWarmSignature() {
    try {
        std::vector<float> noise(static_cast<std::size_t>(WindowCutter::win));
        std::uint32_t state = warmSeed;
        for (float& sample : noise) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            sample = (float(state % 2000u) / 1000.0f - 1.0f) * warmLevel;
        }
        return SignatureGenerator::sign(noise);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

qint64 SessionPool::sessionsPerShard(const std::vector<CatalogSnapshot::Shard>& shards, qint64 requested,
                                     std::optional<double> memoryBytes) {
    double cost = 0;
    for (const auto& shard : shards)
        cost += sessionBaseMiB + sessionMiBPerFingerprint * double(shard.fingerprints);
    const double budget = memoryBytes.value_or(physicalMemory()) / (1024.0 * 1024.0) * memoryShare;
    const double quotient = budget / std::max(cost, 1.0);
    const qint64 n = quotient >= double(requested) ? requested : qint64(std::trunc(quotient));
    return std::max<qint64>(1, std::min(requested, n));
}

double SessionPool::matchLimit(qint64 windows) { return matchBaseSeconds + matchSecondsPerWindow * double(windows); }

const std::optional<Signature>& SessionPool::warmSignature() {
    static const std::optional<Signature> signature = makeWarmSignature();
    return signature;
}

SessionPool::SessionPool(CatalogSnapshot catalog, qint64 sessionsPerShard, Maker maker)
    : catalog_(std::move(catalog)),
      maker_(maker ? std::move(maker)
                   : Maker([](const CatalogSnapshot::Shard& shard, std::size_t) -> Session {
                         return std::make_shared<EngineSession>(shard.catalog);
                     })),
      size_(catalog_.shards.empty() ? 0 : std::max<qint64>(1, sessionsPerShard)),
      total_(size_ * qint64(catalog_.shards.size())),
      free_(catalog_.shards.size()),
      waiters_(catalog_.shards.size()) {}

SessionPool::~SessionPool() = default;

SessionPool::Session SessionPool::make(std::size_t shard) const { return maker_(catalog_.shards[shard], shard); }

qint64 SessionPool::warmUp() {
    const double start = Clock::shared()->wall();
    const std::size_t n = catalog_.shards.size();
    std::vector<std::vector<Session>> made(n);
    for (std::size_t s = 0; s < n; ++s)
        for (qint64 i = 0; i < size_; ++i)
            made[s].push_back(make(s));

    const auto& warm = warmSignature();
    if (n > 0 && warm) {
        struct Stuck {
            std::size_t shard;
            std::size_t position;
        };
        std::vector<std::future<std::optional<Stuck>>> children;
        for (std::size_t s = 0; s < n; ++s)
            for (std::size_t i = 0; i < made[s].size(); ++i)
                children.push_back(std::async(std::launch::async, [session = made[s][i], s, i,
                                                                   query = *warm]() -> std::optional<Stuck> {
                    try {
                        withTimeout(warmLimit, [session, query] { session->result(query); });
                    } catch (const TimeoutError&) {
                        return Stuck{s, i};
                    } catch (const std::exception&) {
                        // The answer is not looked at; an engine error is no reason to replace it.
                    }
                    return std::nullopt;
                }));
        std::vector<Stuck> stuck;
        for (auto& child : children)
            if (auto result = child.get())
                stuck.push_back(*result);
        for (const Stuck& one : stuck) {
            made[one.shard][one.position] = make(one.shard);  // the stuck one is dropped, not awaited
            journal(QStringLiteral("match.warmTimeout"), {{QStringLiteral("shard"), qint64(one.shard)}});
        }
    }
    {
        std::lock_guard guard(lock_);
        for (std::size_t s = 0; s < n; ++s)
            free_[s] = std::move(made[s]);
    }
    return qint64(std::trunc((Clock::shared()->wall() - start) * 1000.0));
}

SessionPool::Session SessionPool::take(std::size_t shard) {
    std::unique_lock guard(lock_);
    auto& idle = free_.at(shard);
    if (!idle.empty()) {
        Session session = std::move(idle.back());
        idle.pop_back();
        return session;
    }
    auto waiter = std::make_shared<Waiter>();
    waiters_[shard].push_back(waiter);
    handed_.wait(guard, [&] { return waiter->given != nullptr; });
    return std::move(waiter->given);
}

void SessionPool::release(Session session, std::size_t shard) {
    {
        std::lock_guard guard(lock_);
        auto& queue = waiters_.at(shard);
        if (queue.empty()) {
            free_[shard].push_back(std::move(session));
            return;
        }
        queue.front()->given = std::move(session);
        queue.pop_front();
    }
    handed_.notify_all();
}

std::optional<std::vector<Moments::Listened>> SessionPool::listenAll(
    const std::shared_ptr<Moments::Queries>& queries, std::size_t first, double limit, bool asHeard, bool* timedOut,
    bool reachCommon, const std::vector<std::vector<qint64>>* alsoAround) {
    const std::size_t n = catalog_.shards.size();
    std::vector<Moments::Listened> shards;
    shards.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t s = (first + i) % n;
        Session session = take(s);
        // Set at every take: only this call uses the pool's sessions.
        session->reachCommon(reachCommon);
        // Copied: a session stuck past its limit may still be reading them.
        std::vector<qint64> around;
        if (alsoAround && i < alsoAround->size())
            around = (*alsoAround)[i];
        Moments::Listened listened;
        try {
            listened = withTimeout(limit, [session, queries, around = std::move(around)](std::stop_token stop) {
                return Moments::listen(*queries, *session, stop, around);
            });
        } catch (const TimeoutError&) {
            // The stuck session may still be working: it is dropped, never given back.
            release(make(s), s);
            journal(QStringLiteral("match.timeout"),
                    {{QStringLiteral("windows"), qint64(queries->size())}, {QStringLiteral("shard"), qint64(s)}});
            if (timedOut)
                *timedOut = true;
            return std::nullopt;
        } catch (...) {
            release(std::move(session), s);
            throw;
        }
        release(std::move(session), s);
        // A moved copy's windows may hold too little to match; only the
        // video as heard tells whether anything could be matched.
        if (asHeard && listened.nothingMatched())
            return std::nullopt;
        shards.push_back(std::move(listened));
    }
    return shards;
}

std::optional<Moments::Heard> SessionPool::match(const QList<QByteArray>& windows, double limit, bool* timedOut) {
    if (timedOut)
        *timedOut = false;
    if (size_ <= 0 || windows.isEmpty())
        return Moments::Heard{};
    const std::size_t n = catalog_.shards.size();
    std::size_t first = 0;
    {
        std::lock_guard guard(lock_);
        first = std::size_t(turn_ % qint64(n));
        ++turn_;
    }
    // Shared with the matching of each shard in turn; a session stuck past its
    // time limit may still be reading it after this returns. Over several
    // shards each glances at the windows first: most hold none of the video's
    // music.
    const auto queriesOf = [n](QList<QByteArray> w, std::uint32_t neighbourVotes = lineagreement::glanceVotes) {
        return std::make_shared<Moments::Queries>(std::move(w), n > 1 ? sharedWindows : 0, n > 1, neighbourVotes);
    };
    const auto queries = queriesOf(windows);
    auto shards = listenAll(queries, first, limit, true, timedOut);
    if (!shards || !catalog_.queryCopies)
        return shards ? std::optional(Moments::judged(std::move(*shards))) : std::nullopt;

    // The shards hold the tracks alone: the video is heard again as each copy
    // would have heard it, and each shard's matches of every pass are grouped
    // together, as the copies of one track in one shard would be.
    // A change of tempo the track's own line reaches (4 %) is heard by the
    // passes of the speed and stretch copies too, whose glances ask more of a
    // line (lineagreement::glanceNeighbourVotes): they read around the
    // windows where the video as heard matched a track on their shard.
    std::vector<std::vector<qint64>> matchedAsHeard(n);
    std::vector<Moments::Listened> joined(n);
    for (std::size_t i = 0; i < n; ++i) {
        matchedAsHeard[i] = QueryCopies::matchedWindows((*shards)[i]);
        QueryCopies::add(joined[i], std::move((*shards)[i]), nullptr);
    }
    for (const Variants::Row& row : Variants::rows()) {
        QList<QByteArray> moved = QueryCopies::movedWindows(*queries, row);
        if (moved.isEmpty())
            continue;
        // The passes moved in key alone also read the common keys' buckets
        // a tracks-alone shard keeps (CatalogSnapshot::tracksAloneKept), and
        // keep the glances' usual line: a semitone snippet under a voice shows
        // weakly in their glances (lineagreement::glanceNeighbourVotes).
        const bool inKey = row.family == Variants::Family::pitch;
        std::vector<std::vector<qint64>> around;
        if (!inKey)
            for (const std::vector<qint64>& windows : matchedAsHeard)
                around.push_back(QueryCopies::movedIndices(windows, row));
        const auto movedQueries =
            queriesOf(std::move(moved), inKey ? lineagreement::glanceVotes : lineagreement::glanceNeighbourVotes);
        auto heard = listenAll(movedQueries, first, limit, false, timedOut, inKey, inKey ? nullptr : &around);
        if (!heard)
            return std::nullopt;
        for (std::size_t i = 0; i < n; ++i)
            QueryCopies::add(joined[i], std::move((*heard)[i]), &row);
    }
    for (Moments::Listened& shard : joined)
        shard = QueryCopies::grouped(std::move(shard));
    return Moments::judged(std::move(joined));
}

qint64 SessionPool::turn() const {
    std::lock_guard guard(lock_);
    return turn_;
}

std::size_t SessionPool::idleCount(std::size_t shard) const {
    std::lock_guard guard(lock_);
    return free_.at(shard).size();
}

std::size_t SessionPool::waiterCount(std::size_t shard) const {
    std::lock_guard guard(lock_);
    return waiters_.at(shard).size();
}

}  // namespace sonark
