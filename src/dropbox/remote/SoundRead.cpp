/*
 * Reads the sound of one Dropbox movie into a new local movie file and hands its path and figures
 * to the caller. A read waits for playback to pause and for a planning turn, makes the plan, may
 * be put off or sent to the whole-read lane, gains admission and only then fetches. The fetch runs
 * in attempts: pieces go either to a resumable store or to a cutter, a watch times each attempt,
 * and a failure ends in a wait and a new attempt or in giving up. Turns, pool bytes and the stage
 * note are held by objects on the stack of the read, so a throw at any step gives them back. The
 * port at the end puts the same read behind the application's interface.
 */
#include "dropbox/remote/SoundRead.h"

#include "core/NetworkFailure.h"
#include "core/RemoteAudioFailure.h"
#include "core/WholeSpan.h"
#include "dropbox/WholeSpan.h"
#include "dropbox/client/LinkSide.h"
#include "dropbox/remote/BatchFetch.h"
#include "dropbox/remote/DropboxPlans.h"
#include "dropbox/remote/ReadWording.h"
#include "footage/FileError.h"
#include "foundation/Journal.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/CurrentStop.h"
#include "foundation/concurrency/FetchClock.h"
#include "foundation/concurrency/TimeoutError.h"
#include "index/LinkFootage.h"
#include "scan/ReadStages.h"

#include <QVariantMap>

#include <algorithm>
#include <numeric>
#include <utility>

namespace sonark::dropbox::DropboxAudio {

namespace {

using RemoteAudio::Range;

// Everything the read resolved once, at its start.
struct Resolved {
    // The references below are borrowed, so parts handed in by a caller must outlive the read.
    std::shared_ptr<Clock> clock;
    Traffic& hold;
    RequestWindow& window;
    DropboxPool& pool;
    WholeSpan::Reads& whole;
    std::shared_ptr<Turns> planning;
    ReadStages& stages;
    Watch::Ticker* ticker;
    LinkTraffic* linkTraffic;  // null: the installed link side's, asked when needed
};

// The installed link side is looked up only at the moment there is traffic to count, so a read
// without link traffic never asks for it.
LinkTraffic& linkTrafficOf(const Resolved& r) {
    return r.linkTraffic ? *r.linkTraffic : LinkSide::current()->traffic();
}

// Gives the first half of a target that starts with "l:" and can be split. Any other target gives
// nothing, and countLinkTraffic then counts nothing for it.
std::optional<QString> linkSourceOf(const QString& target) {
    if (!target.startsWith(QStringLiteral("l:"))) return std::nullopt;
    if (const auto split = LinkFootage::splitVideoID(target)) return split->first;
    return std::nullopt;
}

qint64 rangeBytes(const std::vector<Range>& ranges) {
    // The start value is a qint64 because std::accumulate sums in the type of its start value; a
    // plain 0 would cut the running sum down to int.
    return std::accumulate(ranges.begin(), ranges.end(), qint64{0},
                           [](qint64 sum, const Range& r) { return sum + r.length(); });
}

// A stop of the caller, in any of its shapes.
bool isCancellation(const std::exception_ptr& error) { return error && why(error) == u"cancelled"; }

// The error as the caller gets it: a remote failure with a lasting text
// becomes a Placeholder with it.
[[noreturn]] void throwConverted(const std::exception_ptr& error) {
    // Rethrowing is how the type behind the pointer is found. Errors of other types are not caught
    // here and leave unchanged, as does a remote failure without a lasting text.
    try {
        std::rethrow_exception(error);
    } catch (const RemoteAudio::Failure& failure) {
        if (const auto text = lastingText(failure)) throw Placeholder(*text);
        throw;
    }
}

// Fills the "permanent" field of the failure journal. A Placeholder counts as lasting because
// throwConverted makes one from a lasting failure.
bool isLasting(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const RemoteAudio::Failure& failure) {
        return lastingText(failure).has_value();
    } catch (const Placeholder&) {
        return true;
    } catch (...) {
    }
    return false;
}

void tellInLine(const std::shared_ptr<FetchClock>& fetchClock, const Clock& clock) {
    if (fetchClock) fetchClock->enterLine(clock.awake());
}

// The playback hold: sleeps in quarter seconds while it is on.
void waitForHold(const Resolved& r, const std::stop_token& stop, const std::function<void()>& onWait) {
    // The hold is looked at again after each sleep, so the wait ends at most about one step after
    // playback lets go. A sleep that returns false was cut short by the stop.
    while (r.hold.active()) {
        if (onWait) onWait();
        if (!r.clock->sleep(holdStep, stop)) throw CancellationError();
    }
}

// One fetch: the movie, the pieces, the cutter, the attempts and their end.
class Fetch {
public:
    // Keeps references to the plan, its facts and the resolved parts, so all of them must stay
    // alive until run() has returned or thrown.
    Fetch(Planned& plan, const Resolved& r, const FetchContext* context, std::stop_token stop, double started)
        : plan_(plan), f_(plan.facts()), r_(r), context_(context), stop_(std::move(stop)), started_(started) {}

    // Each turn of the loop is one attempt. The finish sits in a try of its own, so a failure
    // while writing the movie takes the same way through retryOrFail as a failed fetch. The loop
    // goes on only if retryOrFail returns.
    Read run() {
        movie_ = newMovie();
        fetchStart_ = r_.clock->wall();
        if (f_.strategy == Strategy::single) {
            // Pieces stored by an earlier read of the same key and ranges are loaded first; their
            // number is journaled later as "resumed".
            pieces_ = std::make_unique<Pieces>(DropboxPlans::loadPartial(f_.key, f_.ranges));
            resumed_ = pieces_->bodies().size();
        } else {
            try {
                cutter_ = std::make_unique<WholeSpan::Cutter>(*f_.prepared, f_.ranges);
            } catch (...) {
                return giveUp(std::current_exception(), std::nullopt, false);
            }
        }
        if (f_.strategy == Strategy::wholeSpan && context_ && context_->wholeLane && !plan_.isLink() &&
            f_.rangeRequests) {
            // The speed test is set up only in the whole lane, for a plan that is not a link and
            // knows how many range requests the other way would take. Without that number there is
            // nothing to compare with, and slow_ stays empty.
            const qint64 total = rangeBytes(f_.ranges);
            const qint64 byRange = *f_.rangeRequests;
            DropboxPool* pool = &r_.pool;
            // The pool's per-link rate is asked at each test, not captured, so a rate learned by
            // other reads in the meantime counts.
            slow_ = [total, byRange, pool](qint64 bytes, double flown) {
                return wholeIsSlow(bytes, flown, total, byRange, pool->perLink());
            };
        }
        for (;;) {
            std::exception_ptr failure;
            std::vector<QByteArray> bodies;
            attemptStart_ = r_.clock->awake();
            // A watch serves one attempt. The flown time of the earlier attempts is passed in, so
            // it is not lost with their watches.
            watch_ = Watch::make(Watch::Parts{flownBefore_, FetchClock::current(), slow_});
            try {
                bodies = attempt();
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure) {
                try {
                    return finish(bodies);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            retryOrFail(failure);
        }
    }

private:
    std::vector<QByteArray> attempt() {
        RemoteAudio::BatchFetch batch;
        batch.ranges = f_.ranges;
        batch.batches = f_.batches;
        batch.source = plan_.source(watch_);
        // A function rather than a number, so the limit can change during the fetch: with a plan
        // that allows 8 at once it gives 8, and 1 while the playback hold is on.
        batch.limit = [this] { return r_.hold.active() ? 1 : plan_.inflight(); };
        if (cutter_) {
            std::lock_guard guard(cutter_->lock());
            // Pieces cut in an earlier attempt are marked as held with empty bodies; their bytes
            // stay in the cutter, from which finish() writes the movie.
            for (std::size_t index : cutter_->cutPieces()) batch.held.emplace(index, QByteArray());
        } else {
            batch.held = pieces_->bodies();
        }
        // Bodies are wanted back only without a cutter, since finish() does not use them
        // otherwise.
        batch.retain = !cutter_;
        batch.onBody = [this](std::size_t index, const QByteArray& body) { keepPiece(index, body); };
        batch.onBatch = [this](std::int64_t bytes) { noteBatch(bytes); };
        return watch_->race([&](std::stop_token stop) { return RemoteAudio::fetchBatches(batch, std::move(stop)); },
                            stop_, r_.ticker);
    }

    // Takes over each piece as it arrives, which is what lets a later attempt start from the
    // pieces already there.
    void keepPiece(std::size_t index, const QByteArray& body) {
        if (cutter_) {
            {
                std::lock_guard guard(cutter_->lock());
                cutter_->cut(index, body);
            }
            // Asked after the piece is stored and the lock is released. If the network no longer
            // allows whole reads, the throw ends the attempt, but the piece just cut is not lost.
            if (const auto block = r_.whole.networkBlock()) throw WholeSpan::Waiting(*block);
        } else {
            pieces_->add(index, body);
        }
        // Reports zero bytes with the present time: the piece is a sign of life for the watch but
        // adds nothing to its byte count.
        watch_->received(0, r_.clock->awake());
    }

    void noteBatch(std::int64_t bytes) {
        // Each batch counts as one request in the pool, whatever number of ranges it joined.
        r_.pool.note(1, bytes);
        if (context_ && context_->report) context_->report(FetchEvents::Progress{bytes});
        if (cutter_) sampleSpeed();
    }

    void sampleSpeed() {
        const qint64 bytes = watch_->bytes();
        const double flown = watch_->flown();
        // Attempts with no bytes or less than 2 seconds of flown time give no sample, so a short
        // burst does not pass for a speed.
        if (bytes > 0 && flown >= 2) r_.whole.sampleSpeed(bytes, flown);
    }

    qint64 have() const {
        if (pieces_) return qint64(pieces_->bodies().size());
        std::lock_guard guard(cutter_->lock());
        return qint64(cutter_->cutPieces().size());
    }

    Read finish(const std::vector<QByteArray>& bodies) {
        if (cutter_) {
            // The lock is held for the whole write because the bodies are read from the cutter
            // itself.
            std::lock_guard guard(cutter_->lock());
            writeMovieFromCutter(*f_.prepared, cutter_->bodies(), movie_);
        } else {
            writeMovie(*f_.prepared, f_.ranges, bodies, movie_);
        }
        // Must come before the stored pieces are dropped: a stop during the write then leaves them
        // on hand and reaches retryOrFail as a cancellation.
        if (stop_.stop_requested()) throw CancellationError();
        DropboxPlans::dropPartial(f_.key);

        const double now = r_.clock->wall();
        const qint64 ms = qint64((now - started_) * 1000);
        // The wall clock can be set back during a fetch, hence the floor of 0.
        const double fetchSeconds = std::max(now - fetchStart_, 0.0);
        // The time between the start and the fetch that was not planning. With a start at 100.0 s,
        // a fetch at 103.5 s and 1200 ms of planning, it is 3500 - 1200 = 2300 ms.
        const qint64 waitMs = qint64((fetchStart_ - started_) * 1000) - f_.planMs;
        const std::shared_ptr<ScanBytes> link = plan_.link();
        const ScanBytes::Stats stats = link->stats();
        qint64 cutBytes = 0;
        if (cutter_) {
            std::lock_guard guard(cutter_->lock());
            cutBytes = cutter_->fetched();
        }
        // Counts only what this read brought in. With 70,000 plan bytes, 5,000,000 bytes of pieces
        // and 2,000,000 of them resumed, the result is 3,070,000.
        const qint64 fetched = cutter_ ? f_.planBytes + cutBytes
                                       : f_.planBytes + pieces_->totalBytes() - pieces_->resumedBytes();
        // Whole reads are left out, so the rate that wholeIsSlow uses for the range way is not fed
        // by the whole way.
        if (!cutter_) r_.pool.updatePerLink(stats.requests, fetchSeconds);

        Read read;
        read.url = movie_;
        read.fetched = fetched;
        read.requests = f_.planRequests + stats.requests;
        read.ranges = qint64(f_.ranges.size());
        read.audio = f_.prepared ? f_.prepared->audioBytes : 0;
        read.size = f_.length;
        read.ms = ms;
        read.strategy = f_.strategy;

        QVariantMap fields{
            {QStringLiteral("bytes"), fetched},
            {QStringLiteral("requests"), read.requests},
            {QStringLiteral("ranges"), read.ranges},
            {QStringLiteral("audioKB"), read.audio / 1000},
            {QStringLiteral("sizeMB"), f_.length / 1'000'000},
            {QStringLiteral("ms"), ms},
            {QStringLiteral("linkMs"), f_.linkMs},
            {QStringLiteral("multi"), f_.multi},
            {QStringLiteral("strategy"), toText(f_.strategy)},
            {QStringLiteral("inflight"), plan_.inflight()},
            {QStringLiteral("W"), qint64(r_.window.width())},
            {QStringLiteral("planned"), qint64(f_.batches.size())},
            {QStringLiteral("reqPerSec"), fetchSeconds > 0 ? double(stats.requests) / fetchSeconds : 0.0},
            {QStringLiteral("proto"), link->protocolName().value_or(QStringLiteral("-"))},
            {QStringLiteral("reqP50"), stats.p50},
            {QStringLiteral("reqP90"), stats.p90},
            {QStringLiteral("reqMax"), stats.slowest},
            {QStringLiteral("retries"), stats.retries},
            {QStringLiteral("timeouts"), stats.timeouts},
            {QStringLiteral("result"), QStringLiteral("ok")},
            {QStringLiteral("planCached"), f_.planCached},
            {QStringLiteral("kind"), f_.sliver ? QStringLiteral("sliver") : QStringLiteral("normal")},
            {QStringLiteral("fetchMs"), qint64(fetchSeconds * 1000)},
            {QStringLiteral("waitMs"), waitMs},
            {QStringLiteral("conns"), link->connections()},
        };
        // The next fields appear only when they say something. attemptNumber_ counts from 0, so a
        // read that succeeds on its second attempt is journaled with 2.
        if (resumed_ != 0) fields.insert(QStringLiteral("resumed"), qint64(resumed_));
        if (attemptNumber_ > 0) fields.insert(QStringLiteral("attempts"), attemptNumber_ + 1);
        if (plan_.isLink())
            fields.insert(QStringLiteral("route"),
                          link->url().fragment().startsWith(QStringLiteral("sonark-b-")) ? QStringLiteral("b")
                                                                                         : QStringLiteral("a"));
        journal(QStringLiteral("dropbox.read"), fields);
        countLinkTraffic();
        if (cutter_) r_.whole.record(cutBytes, ms);
        return read;
    }

    // Called on success and from giveUp. The slow deferral in retryOrFail goes without it, as
    // slow_ is never set for a link plan.
    void countLinkTraffic() {
        const Planned::Traffic untold = plan_.untoldTraffic();
        if (const auto source = linkSourceOf(f_.target); source && (untold.asked > 0 || untold.received > 0))
            linkTrafficOf(r_).count(*source, untold.asked, untold.received);
    }

    // Sums the waits already slept. With attemptNumber_ at 2 these are entries 0 and 1; the wait
    // about to start is added by the caller.
    double retryWaitsSoFar() const {
        double sum = 0;
        for (int i = 0; i < attemptNumber_; ++i) sum += retryWaits[std::size_t(i)];
        return sum;
    }

    // Returns when the next attempt may start; otherwise throws.
    void retryOrFail(const std::exception_ptr& error) {
        // Taken before the retry wait, so that elapsed holds the time of the attempt alone.
        const double elapsed = r_.clock->awake() - attemptStart_;
        const double flown = watch_->flown();
        const bool cancelled = stop_.stop_requested() || isCancellation(error);
        const std::optional<std::string> watchWhy = watch_->why();
        if (cutter_) sampleSpeed();

        // A verdict of the watch goes before the error that came out of the race, and it is never
        // retried: both branches throw.
        if (watchWhy) {
            // Too slow is not a failure of the movie. It is noted for the video, the unfinished
            // file goes, and the deferral carries the number of range requests the other way
            // needs.
            if (*watchWhy == "slow" && slow_ && !cancelled) {
                const qint64 rx = watch_->bytes();
                const QString videoID = context_ ? context_->videoID : QString();
                r_.whole.noteSlow(videoID);
                discard(movie_);
                journal(QStringLiteral("dropbox.wholeSpanSlow"),
                        {{QStringLiteral("kbPerSec"), flown > 0 ? double(rx) / flown / 1000 : 0.0},
                         {QStringLiteral("rx"), rx},
                         {QStringLiteral("sizeMB"), f_.length / 1'000'000},
                         {QStringLiteral("planned"), qint64(f_.batches.size())},
                         {QStringLiteral("byRange"), f_.rangeRequests.value_or(0)}});
                throw RemoteAudio::Failure::deferred(f_.rangeRequests.value_or(0));
            }
            giveUp(std::make_exception_ptr(TimeoutError(*watchWhy)), QString::fromStdString(*watchWhy), cancelled);
        }
        // Retries stop once the attempts together have used up the plan's estimate. With an
        // estimate of 90 s, 40 s before and 60 s now, 90 > 100 is false and the read gives up. The
        // size test comes first and also keeps the index into retryWaits in range.
        const bool retry = attemptNumber_ < int(retryWaits.size()) && !cancelled && isWorthRetry(error) &&
                           plan_.estimatedSeconds() > elapsedBefore_ + elapsed;
        if (!retry) giveUp(error, std::nullopt, cancelled);

        const double wait = retryWaits[std::size_t(attemptNumber_)];
        // The allowance must grow before the sleep, since the wait itself uses up time. An
        // estimate of 100 s gives 150 + 120 = 270 s, plus all waits including this one.
        if (const auto fetchClock = FetchClock::current())
            fetchClock->raiseAllowed(plan_.estimatedSeconds() * 1.5 + 120 + retryWaitsSoFar() + wait);
        journal(QStringLiteral("dropbox.readRetry"), {{QStringLiteral("why"), why(error)},
                                                      {QStringLiteral("attempt"), attemptNumber_ + 1},
                                                      {QStringLiteral("wait"), wait},
                                                      {QStringLiteral("have"), have()},
                                                      {QStringLiteral("of"), qint64(f_.ranges.size())}});
        if (!r_.clock->sleep(wait, stop_)) giveUp(error, std::nullopt, true);
        // The link is renewed after the wait, right before it is needed. If that fails the movie
        // is discarded here, because this way out does not pass through giveUp.
        if (isStaleLink(error)) {
            try {
                plan_.renewLink(stop_);
            } catch (...) {
                discard(movie_);
                throw;
            }
        }
        // Moved on last: the wait, the allowance and the journal line above all use the number of
        // the attempt that just failed.
        elapsedBefore_ += elapsed;
        flownBefore_ += flown;
        ++attemptNumber_;
    }

    // Ends the fetch by rethrowing the error it was given. The Read return type only lets run()
    // write it as a return. `cancelled` changes the journaled reason and keeps a stopped whole
    // read from being counted as failed, but not the error thrown.
    [[noreturn]] Read giveUp(const std::exception_ptr& error, const std::optional<QString>& whyText, bool cancelled) {
        discard(movie_);
        const qint64 held = have();
        // Only a partly filled set is stored for a later read: with none there is nothing to keep,
        // and a complete set is not written. Pieces in a cutter are not stored at all.
        if (pieces_ && held > 0 && held < qint64(f_.ranges.size()))
            DropboxPlans::keepPartial(f_.key, f_.ranges, pieces_->bodies());
        const QString reason = cancelled ? QStringLiteral("cancelled") : whyText ? *whyText : why(error);
        countLinkTraffic();
        const std::shared_ptr<ScanBytes> link = plan_.link();
        const Planned::Traffic total = plan_.totalTraffic();
        journal(QStringLiteral("dropbox.readFailed"),
                {{QStringLiteral("why"), reason},
                 {QStringLiteral("sizeMB"), f_.length / 1'000'000},
                 {QStringLiteral("requests"), link->stats().requests},
                 {QStringLiteral("planned"), qint64(f_.batches.size())},
                 {QStringLiteral("have"), held},
                 {QStringLiteral("strategy"), toText(f_.strategy)},
                 {QStringLiteral("rx"), total.received},
                 {QStringLiteral("result"), QStringLiteral("fail")},
                 {QStringLiteral("permanent"), isLasting(error)},
                 {QStringLiteral("kind"), f_.sliver ? QStringLiteral("sliver") : QStringLiteral("normal")},
                 {QStringLiteral("ms"), qint64((r_.clock->wall() - started_) * 1000)},
                 {QStringLiteral("bytes"), f_.planBytes}});
        if (cutter_ && !cancelled)
            journal(QStringLiteral("dropbox.wholeSpan"), {{QStringLiteral("files"), 0}, {QStringLiteral("failed"), 1}});
        std::rethrow_exception(error);
    }

    Planned& plan_;
    const Planned::Facts& f_;
    const Resolved& r_;
    const FetchContext* context_;
    const std::stop_token stop_;
    const double started_;

    QString movie_;
    double fetchStart_ = 0;
    // Made for the single strategy; otherwise cutter_ is made, and the steps above branch on which
    // of the two is set.
    std::unique_ptr<Pieces> pieces_;
    std::size_t resumed_ = 0;
    std::unique_ptr<WholeSpan::Cutter> cutter_;
    Watch::Slow slow_;
    std::shared_ptr<Watch> watch_;
    double attemptStart_ = 0;
    int attemptNumber_ = 0;
    // The sums over finished attempts; the current attempt is added to them only once a retry is
    // certain.
    double elapsedBefore_ = 0;
    double flownBefore_ = 0;
};

// The stage note and the planning ticket, given back on every path.
struct Holdings {
    explicit Holdings(ReadStages& table) : stages(table) {}
    // A copy would share the id, and its destructor would remove the stage note while the read
    // still runs.
    Holdings(const Holdings&) = delete;
    Holdings& operator=(const Holdings&) = delete;
    ReadStages& stages;
    // Its own id for each read, so that reads running side by side do not overwrite each other's
    // note in the shared table.
    const QUuid id = QUuid::createUuid();
    std::optional<Turns::Turn> ticket;
    ~Holdings() { stages.remove(id); }
    void stage(const QString& text) { stages.set(id, text); }
};

}  // namespace

// One set of turns for the whole process, made at the first call; reads that bring no planTurns of
// their own line up here together.
const std::shared_ptr<Turns>& planTurns() {
    static const std::shared_ptr<Turns> turns = Turns::make(planTurnCount);
    return turns;
}

// Compares the time left at the present rate with 1.5 times the time the range way would take.
// With 10 MB of 100 MB after 50 s, the rate is 200,000 bytes a second and 450 s are left; 600
// requests at 4 a second take 150 s, so the limit is 225 s and the read is slow. Before slowAfter
// it gives no verdict.
bool wholeIsSlow(qint64 bytes, double flown, qint64 total, qint64 rangeRequests, double perLink) {
    if (flown < slowAfter) return false;
    const double remaining = double(std::max<qint64>(total - bytes, 0));
    // The floor of 1 byte a second avoids a division by zero when nothing has arrived; the time
    // left then becomes huge and the read counts as slow.
    const double rate = std::max(double(bytes) / flown, 1.0);
    const double left = remaining / rate;
    // Until the pool has measured a rate, the assumed one stands in.
    const double links = perLink > 0 ? perLink : WholeSpan::assumedPerLink;
    return left > double(rangeRequests) / links * 1.5;
}

Read read(const QString& path, qint64 size, const std::optional<QString>& version, Dropbox& dropbox,
          const FetchContext* context, std::stop_token stop, ReadParts parts) {
    stop = stopOrCurrent(std::move(stop));
    // The values follow the field order of Resolved, so a field added or moved there must be moved
    // here too. What the caller leaves out comes from the shared objects, except the ticker and
    // the link traffic, which may stay null.
    const Resolved r{parts.planned.clock ? parts.planned.clock : Clock::shared(),
                     parts.hold ? *parts.hold : Traffic::shared(),
                     parts.planned.window ? *parts.planned.window : RequestWindow::shared(),
                     parts.planned.pool ? *parts.planned.pool : DropboxPool::shared(),
                     parts.planned.whole ? *parts.planned.whole : WholeSpan::Reads::shared(),
                     parts.planTurns ? parts.planTurns : planTurns(),
                     parts.stages ? *parts.stages : ReadStages::shared(),
                     parts.planned.ticker,
                     parts.planned.traffic};
    const std::shared_ptr<FetchClock> fetchClock = FetchClock::current();
    Holdings holdings(r.stages);

    // 1. The playback hold, then a planning turn.
    waitForHold(r, stop, [&] {
        holdings.stage(QStringLiteral("playback"));
        tellInLine(fetchClock, *r.clock);
    });
    holdings.stage(QStringLiteral("planTurn"));
    tellInLine(fetchClock, *r.clock);
    // A read in the whole lane does not line up for planning.
    if (!(context && context->wholeLane)) {
        holdings.ticket = r.planning->acquire(stop);
        if (!holdings.ticket) throw CancellationError();
    }

    // 2. The plan.
    holdings.stage(QStringLiteral("plan"));
    // Taken after the hold and the planning turn, so the journaled "ms" leaves out the time in
    // those two lines.
    const double started = r.clock->wall();
    std::shared_ptr<Planned> plan;
    try {
        plan = Planned::make(path, size, version.value_or(QString()), dropbox, context, stop, parts.planned);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // A stop is no failure and is not journaled as one.
        if (!isCancellation(error) && !stop.stop_requested()) {
            journal(QStringLiteral("dropbox.readFailed"), {{QStringLiteral("why"), why(error)},
                                                           {QStringLiteral("stage"), QStringLiteral("plan")},
                                                           {QStringLiteral("sizeMB"), size / 1'000'000},
                                                           {QStringLiteral("permanent"), isLasting(error)}});
        }
        throwConverted(error);
    }
    // The facts belong to the plan, which therefore has to live until the end of the read.
    const Planned::Facts& f = plan->facts();
    const qint64 planBytes = rangeBytes(f.ranges);
    if (context && context->report)
        context->report(FetchEvents::Planned{qint64(f.batches.size()), planBytes, toText(f.strategy)});

    // 3. May it run now?
    waitForHold(r, stop, {});
    if (f.strategy == Strategy::wholeSpan) {
        // Outside the whole lane the read ends here with its size and batch count, for the caller
        // to bring back in that lane. Without a context it goes straight on.
        if (context && !context->wholeLane) throw WholeSpan::Next(planBytes, qint64(f.batches.size()));
        if (const auto block = r.whole.networkBlock()) throw WholeSpan::Waiting(*block);
        if (const auto spent = r.whole.spentReason(context ? context->videoID : QString()))
            throw WholeSpan::Waiting(*spent);
    } else if (context && context->firstPass && f.sliver) {
        // The first pass puts such a read off and passes on its number of batches as the cost.
        journal(QStringLiteral("dropbox.deferred"), {{QStringLiteral("requests"), qint64(f.batches.size())},
                                                     {QStringLiteral("sizeMB"), f.length / 1'000'000},
                                                     {QStringLiteral("strategy"), QStringLiteral("single")}});
        throw RemoteAudio::Failure::deferred(qint64(f.batches.size()));
    }

    // 4. Admission: a whole-read turn or the pool's grant.
    tellInLine(fetchClock, *r.clock);
    std::optional<Turns::Turn> wholeTurn;
    // Armed only after the pool has granted the bytes, so a throw from acquire releases nothing,
    // while later exits release exactly the amount taken.
    struct Grant {
        DropboxPool* pool = nullptr;
        qint64 bytes = 0;
        ~Grant() {
            if (pool) pool->release(bytes);
        }
    } grant;
    if (f.strategy == Strategy::wholeSpan) {
        holdings.stage(QStringLiteral("wholeTurn"));
        wholeTurn = r.whole.turns()->acquire(stop);
        if (!wholeTurn) throw CancellationError();
        // Asked again because the wait for the turn may have been long enough for the network to
        // change.
        if (const auto block = r.whole.networkBlock()) throw WholeSpan::Waiting(*block);
    } else {
        holdings.stage(QStringLiteral("link"));
        const qint64 bytes = plan->poolBytes();
        r.pool.acquire(bytes, stop);
        grant.pool = &r.pool;
        grant.bytes = bytes;
    }
    // The planning turn is given back only after admission. Reads waiting for the pool thus still
    // hold theirs, which bounds how many finished plans queue up at once.
    holdings.ticket.reset();
    holdings.stage(f.strategy == Strategy::wholeSpan ? QStringLiteral("wholeFetch") : QStringLiteral("fetch"));
    if (fetchClock) {
        fetchClock->leaveLine(r.clock->awake());
        // The time in line does not count as fetch time, and the allowance now follows the plan:
        // an estimate of 40 s allows 60 + 120 = 180 s.
        fetchClock->raiseAllowed(plan->estimatedSeconds() * 1.5 + 120);
    }
    if (context && context->report) context->report(FetchEvents::Started{});

    // 5. The fetch.
    Read result;
    try {
        result = Fetch(*plan, r, context, stop, started).run();
    } catch (...) {
        throwConverted(std::current_exception());
    }
    // A stop after the movie was finished: the caller will get no Read and so could not remove the
    // file, which is why it is discarded here.
    if (stop.stop_requested()) {
        discard(result.url);
        throw CancellationError();
    }
    return result;
}

namespace {

class ReadPort final : public ::sonark::DropboxAudio {
public:
    explicit ReadPort(ReadParts parts) : parts_(std::move(parts)) {}

    DropboxSoundRead read(const QString& name, qint64 size, const std::optional<QString>& versionTag,
                          Dropbox& dropbox, const FetchContext* fetch, std::stop_token stop) override {
        // The full name is needed because the member of the same name hides the free function.
        // Failures pass through to the caller as read() throws them.
        const Read done = ::sonark::dropbox::DropboxAudio::read(name, size, versionTag, dropbox, fetch, std::move(stop), parts_);
        return {done.url, done.fetched, done.requests, done.ranges, done.audio, done.size, done.ms,
                toText(done.strategy)};
    }
    // The file of a successful read belongs to the caller until this call, which discards it. A
    // result without a file is let through.
    void done(const DropboxSoundRead& read) override {
        if (!read.file.isEmpty()) discard(read.file);
    }

private:
    // Used again for each read of this port, so the objects it points to must live as long as the
    // port.
    const ReadParts parts_;
};

}  // namespace

std::shared_ptr<::sonark::DropboxAudio> port(ReadParts parts) { return std::make_shared<ReadPort>(std::move(parts)); }

}  // namespace sonark::dropbox::DropboxAudio
