/*
 * Turns a Dropbox path or shared-link video into a ready list of byte ranges, and supplies the
 * readers that fetch them. The factory does the slow part in order: link, plan from the cache or
 * the network, choice of ranges, grouping into requests. After that, the object answers questions
 * about cost and parallelism and can swap an expired link for a new one. One lock covers the
 * current reader and the traffic figures, so totals stay continuous across a swap. Fetched bodies
 * are gathered separately, by range index, under a lock of their own.
 */
#include "dropbox/Planned.h"

#include "core/RemoteAudioFailure.h"
#include "dropbox/RangeChoice.h"
#include "dropbox/WindowedBytes.h"
#include "dropbox/client/LinkSide.h"
#include "dropbox/remote/MultiRangeCheck.h"
#include "dropbox/remote/RemoteAudio.h"
#include "foundation/Tune.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/CurrentStop.h"
#include "index/LinkFootage.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace sonark::dropbox {

namespace {

// The source id of a shared-link video id; none for a Dropbox path.
std::optional<QString> linkSourceOf(const QString& target) {
    if (!target.startsWith(QStringLiteral("l:"))) return std::nullopt;
    // An id that has the prefix but cannot be split gives none as well, and is then treated like a
    // path.
    if (const auto split = LinkFootage::splitVideoID(target)) return split->first;
    return std::nullopt;
}

LinkTraffic& linkTrafficOf(const Planned::Parts& parts) {
    return parts.traffic ? *parts.traffic : LinkSide::current()->traffic();
}

std::shared_ptr<ScanBytes> plannedReader(const QUrl& url, qint64 length, bool multi, const Planned::Parts& parts) {
    auto reader = std::make_shared<ScanBytes>(url, length, multi,
                                              ScanBytes::Parts{parts.clock, parts.sessions, parts.settings, parts.pool});
    reader->setRetryDelay(plannedRetryDelay);
    return reader;
}

Planned::Traffic trafficOf(const ScanBytes& reader) { return {reader.asked(), reader.received()}; }

std::int64_t rangeBytes(const std::vector<RemoteAudio::Range>& ranges) {
    // The start value fixes the type of the sum. A plain 0 would add up in int and could not hold
    // totals beyond 2 GiB.
    return std::accumulate(ranges.begin(), ranges.end(), std::int64_t{0},
                           [](std::int64_t sum, const RemoteAudio::Range& r) { return sum + r.length(); });
}

}  // namespace

// Doubles with each retry: 1, 2, 4, 8 for retries 1 to 4. Anything below 1 counts as the first
// retry.
double plannedRetryDelay(int retry) { return std::ldexp(1.0, std::max(retry, 1) - 1); }

std::shared_ptr<Planned> Planned::make(const QString& target, qint64 size, const QString& version,
                                       Dropbox& dropbox, const FetchContext* context, std::stop_token stop,
                                       Parts parts) {
    stop = stopOrCurrent(std::move(stop));
    const std::shared_ptr<Clock> clock = parts.clock ? parts.clock : Clock::shared();
    // Taken before the link is fetched, so `planMs` includes the link, the range check and the
    // choice, not the planning alone.
    const double t0 = clock->awake();
    RequestWindow& window = parts.window ? *parts.window : RequestWindow::shared();
    DropboxPool& pool = parts.pool ? *parts.pool : DropboxPool::shared();
    SettingsStore& settings = parts.settings ? *parts.settings : SettingsStore::shared();

    const std::optional<QString> linkSource = linkSourceOf(target);
    // Checked before a link is asked for, so a source at its ceiling for the day costs no further
    // request.
    if (linkSource && linkTrafficOf(parts).atCeiling(*linkSource, clock->wall()))
        throw Dropbox::Failure(Dropbox::Failure::Kind::linkPausedToday);

    const DropboxPlans::ReadLink got = DropboxPlans::link(target, version, dropbox, stop, window);
    DropboxAudio::trimMovies(DropboxAudio::kMaxBytes, clock->wall());
    // The size that came with the link wins over the caller's; a size below 1 counts as unknown.
    const qint64 length = got.size >= 1 ? got.size : size;

    if (!linkSource) {
        if (parts.checkMultiRange) parts.checkMultiRange(got.url, length, stop);
        else DropboxAudio::checkMultiRange(got.url, length, stop);
    }
    // Catches a stop that came during the steps above, before a plan is loaded or read.
    if (stop.stop_requested()) throw CancellationError();

    Facts facts;
    facts.target = target;
    facts.version = version;
    // Length and version are part of the key, so a file that changed in either does not pick up
    // the plan made for its earlier content.
    facts.key = DropboxPlans::cacheKey(target, QString::number(length) + QLatin1Char('|') + version);
    facts.length = length;
    // Shared links skip the check above and never combine ranges, whatever the setting says.
    facts.multi = !linkSource && Tune::multiRange(settings) && dropboxMultiRangeWorks();
    const std::shared_ptr<ScanBytes> reader = plannedReader(got.url, length, facts.multi, parts);

    // Both the plan's success and its failure are a link's traffic.
    const auto countLink = [&] {
        if (linkSource) linkTrafficOf(parts).count(*linkSource, reader->asked(), reader->received());
    };
    // With a cached plan nothing is read for planning, so no link traffic is counted and the
    // plan's request and byte figures are not set.
    facts.prepared = DropboxPlans::load(facts.key, soundCap);
    if (facts.prepared) {
        facts.planCached = true;
    } else {
        const std::shared_ptr<Watch> watch = Watch::make(Watch::Parts{});
        // Catches everything, cancellation included, because the bytes already spent must be
        // counted before the error goes on. A failed plan is neither saved nor noted in the pool.
        try {
            facts.prepared = watch->race(
                [&](std::stop_token planning) {
                    WindowedBytes bytes(reader, RequestWindow::Kind::plan, watch,
                                        WindowedBytes::Parts{&window, &pool, parts.clock});
                    return std::make_shared<const RemoteAudio::Prepared>(
                        RemoteAudio::prepare(bytes, soundCap, std::move(planning)));
                },
                stop, parts.ticker);
        } catch (...) {
            countLink();
            throw;
        }
        // Saved before the ranges are chosen, so an error further down does not cost the plan just
        // read.
        DropboxPlans::save(facts.key, facts.prepared);
        pool.note(facts.prepared->requests, facts.prepared->fetched);
        countLink();
        facts.planRequests = facts.prepared->requests;
        facts.planBytes = facts.prepared->fetched;
    }

    Choice choice = chooseRanges(*facts.prepared, length, facts.multi, linkSource.has_value(), context,
                                 ChoiceParts{&pool, parts.whole, &settings});
    facts.ranges = std::move(choice.ranges);
    facts.strategy = choice.strategy;
    facts.sliver = choice.sliver;
    facts.rangeRequests = choice.rangeRequests;
    facts.planMs = qint64((clock->awake() - t0) * 1000);
    facts.linkMs = got.ms.value_or(0);

    std::vector<std::size_t> order(facts.ranges.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Batches hold indexes into `facts.ranges`, whose order must therefore stay as it is from here
    // on. Without combining, each range forms a batch of its own: three ranges give {0}, {1}, {2},
    // and later code can treat both cases alike.
    if (facts.strategy == Strategy::single && facts.multi) {
        facts.batches = RemoteAudio::batches(order, facts.ranges, Tune::rangesPerRequest(settings));
    } else {
        for (std::size_t index : order) facts.batches.push_back({index});
    }
    facts.started = clock->wall();
    // The traffic up to this point is handed over as already told, so the first untoldTraffic()
    // reports only what came after planning.
    const Traffic told = trafficOf(*reader);
    return std::make_shared<Planned>(std::move(facts), dropbox, reader, told, std::move(parts));
}

Planned::Planned(Facts facts, Dropbox& dropbox, std::shared_ptr<ScanBytes> link, Traffic told, Parts parts)
    : facts_(std::move(facts)), dropbox_(dropbox), parts_(std::move(parts)), link_(std::move(link)), told_(told) {}

std::shared_ptr<Clock> Planned::clock() const { return parts_.clock ? parts_.clock : Clock::shared(); }
RequestWindow& Planned::window() const { return parts_.window ? *parts_.window : RequestWindow::shared(); }
DropboxPool& Planned::pool() const { return parts_.pool ? *parts_.pool : DropboxPool::shared(); }
SettingsStore& Planned::settings() const { return parts_.settings ? *parts_.settings : SettingsStore::shared(); }

bool Planned::isLink() const { return linkSourceOf(facts_.target).has_value(); }

// Adds six requests of the largest likely size, all ranges once and the audio twice. Without
// combined ranges, a longest range of 2 MB, 10 MB of ranges and 8 MB of audio give 12 + 10 + 16 =
// 38 MB, provided `requestBytes` is not below 2 MB.
qint64 Planned::poolBytes() const {
    std::int64_t longest = 0;
    for (const RemoteAudio::Range& range : facts_.ranges) longest = std::max(longest, range.length());
    const std::int64_t perRequest = facts_.multi ? longest * Tune::rangesPerRequest(settings()) : longest;
    const std::int64_t request = std::min(perRequest, requestBytes);
    const std::int64_t audio = facts_.prepared ? facts_.prepared->audioBytes : 0;
    return 6 * request + rangeBytes(facts_.ranges) + 2 * audio;
}

double Planned::estimatedSeconds() const {
    // One second per 10 MB of file plus a minute: 1 GB gives 160 s. The other formulas can only
    // raise this, so the result is never below 60.
    const double base = double(std::max<qint64>(facts_.length, 0)) / 10'000'000 + 60;
    // Counts the ranges twice at 2 MB per second: 500 MB gives 500 + 60 = 560 s.
    if (facts_.strategy == Strategy::wholeSpan)
        return std::max(base, 2 * double(rangeBytes(facts_.ranges)) / 2'000'000 + 60);
    const double measured = pool().perLink();
    // Until the pool has measured a rate, 5 requests per second are assumed. 400 batches then take
    // 2 × 400 / 5 + 20 = 180 s.
    const double rate = measured > 0 ? measured : 5;
    return std::max(base, 2 * double(facts_.batches.size()) / rate + 20);
}

int Planned::inflight() const {
    if (facts_.strategy == Strategy::wholeSpan) return 4;
    // Worked out anew on each call, because the share of a link depends on how many links are held
    // at that moment.
    return window().perLink(pool().heldLinks());
}

std::shared_ptr<ByteSource> Planned::source(std::shared_ptr<Watch> watch) const {
    const auto kind = facts_.strategy == Strategy::wholeSpan ? RequestWindow::Kind::whole : RequestWindow::Kind::fetch;
    // Takes the reader that is current now. After a renewal a new source has to be made, since one
    // made earlier was given the old reader.
    return std::make_shared<WindowedBytes>(link(), kind, std::move(watch),
                                           WindowedBytes::Parts{parts_.window, parts_.pool, parts_.clock});
}

Planned::Traffic Planned::untoldTraffic() {
    std::lock_guard guard(lock_);
    const Traffic now = trafficOf(*link_);
    const Traffic total{earlier_.asked + now.asked, earlier_.received + now.received};
    // With 100 bytes told and 150 in total this yields 50, and an immediate second call yields 0.
    // Reading and updating under one lock keeps two callers from reporting the same bytes.
    const Traffic untold{std::max<qint64>(total.asked - told_.asked, 0),
                         std::max<qint64>(total.received - told_.received, 0)};
    told_ = total;
    return untold;
}

// Includes the planning traffic and leaves the told mark alone, so it can be called at any time
// without disturbing untoldTraffic().
Planned::Traffic Planned::totalTraffic() const {
    std::lock_guard guard(lock_);
    const Traffic now = trafficOf(*link_);
    return {earlier_.asked + now.asked, earlier_.received + now.received};
}

void Planned::renewLink(std::stop_token stop) {
    // Forgotten first, so that the call below does not hand back the link being replaced.
    DropboxPlans::forgetLink(facts_.target, facts_.version);
    const DropboxPlans::ReadLink got = DropboxPlans::link(facts_.target, facts_.version, dropbox_, std::move(stop),
                                                          window());
    // The ranges were chosen for the old length and would point at the wrong bytes in a file of
    // another size, so the partial bodies are dropped too. An unknown size, below 1, is accepted.
    if (got.size >= 1 && got.size != facts_.length) {
        DropboxPlans::dropPartial(facts_.key);
        throw RemoteAudio::Failure::of(RemoteAudio::Failure::Case::sizeChanged);
    }
    // The lock is taken only for the swap, not while waiting for the new link, so other threads
    // can go on reading the traffic.
    useLink(plannedReader(got.url, facts_.length, facts_.multi, parts_));
}

// The old reader's counts are banked in the same locked step as the swap. A new reader starts from
// nothing, and without this the total would fall back.
void Planned::useLink(std::shared_ptr<ScanBytes> link) {
    std::lock_guard guard(lock_);
    const Traffic old = trafficOf(*link_);
    earlier_.asked += old.asked;
    earlier_.received += old.received;
    link_ = std::move(link);
}

// Returns a shared pointer, so the reader stays alive for the caller even if it is replaced right
// afterwards.
std::shared_ptr<ScanBytes> Planned::link() const {
    std::lock_guard guard(lock_);
    return link_;
}

// The sum runs over the member because the parameter has already been moved from, so `bodies_`
// must be declared before `resumed_`.
Pieces::Pieces(DropboxPlans::Bodies bodies)
    : bodies_(std::move(bodies)),
      resumed_(std::accumulate(bodies_.begin(), bodies_.end(), qint64{0},
                               [](qint64 sum, const auto& entry) { return sum + entry.second.size(); })) {}

// A body added again under the same index replaces the earlier one, so repeated work is not
// counted twice.
void Pieces::add(std::size_t index, QByteArray body) {
    std::lock_guard guard(lock_);
    bodies_[index] = std::move(body);
}

// Hands out a copy, so the caller can go through it while other threads add pieces.
DropboxPlans::Bodies Pieces::bodies() const {
    std::lock_guard guard(lock_);
    return bodies_;
}

// Counts the bodies held now, including those resumed from an earlier run.
qint64 Pieces::totalBytes() const {
    std::lock_guard guard(lock_);
    qint64 total = 0;
    for (const auto& [index, body] : bodies_) total += body.size();
    return total;
}

}  // namespace sonark::dropbox
