/*
 * Answers a player's byte requests from a video that is fetched in blocks, over several lanes,
 * around the playhead. Calls from other threads are handed to one serial queue, which owns the
 * window, blocks, reads and lanes; the player's flags and the first failure sit behind small locks
 * instead. A new playhead, seek, mode or read leads to plan(), which rebuilds the window, serves
 * reads from the head, the index or held blocks, and starts fetches for what is missing. Results
 * return through landed(), and land() stores them, tunes the lanes and plans again.
 */
#include "dropbox/stream/DropboxStream.h"

#include "core/NetworkFailure.h"
#include "dropbox/stream/StreamFetcher.h"
#include "foundation/Journal.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/Once.h"

#include <QPromise>
#include <QVariantMap>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

namespace sonark {

namespace dropbox_stream {
namespace {

double awakeNow() {
    return Clock::shared()->awake();
}

// Ranges are half-open, so [0, 10) and [10, 20) do not overlap, and an empty range overlaps
// nothing, even when it lies inside the other.
bool overlaps(const RemoteAudio::Range& a, const RemoteAudio::Range& b) {
    return a.lower < a.upper && b.lower < b.upper && a.lower < b.upper && b.lower < a.upper;
}

bool within(const RemoteAudio::Range& inner, const RemoteAudio::Range& outer) {
    return inner.lower >= outer.lower && inner.upper <= outer.upper;
}

// A fetch that ended because it was stopped records nothing: the blocks stay
// unheld and the planner decides again. A transfer cut by its stop ends as
// the network's own cancellation.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (const NetworkFailure& failure) {
        return failure.networkCode() == NetworkFailure::Code::cancelled;
    } catch (const Failure& failure) {
        return failure.code() == "cancelled";
    } catch (...) {
        return false;
    }
}

// Tuning looks at the landings of this many seconds, steps at most once in
// so many, and asks for a fetch to bring this much more than the movie's
// average bit rate.
constexpr double tuneMemory = 8.0;
constexpr double tuneEvery = 2.0;
constexpr double tuneSpare = 1.3;
constexpr int tuneMostLanes = 8;
constexpr int tuneMostPerRequest = 4;
// More links are asked for while the lanes outnumber them more than twice,
// and only up to this many.
constexpr int tuneMostLinksAsked = 3;

template <typename T>
void eraseRequest(std::vector<T>& list, const DropboxStream::Request& request) {
    list.erase(std::remove(list.begin(), list.end(), request), list.end());
}

}  // namespace
}  // namespace dropbox_stream


// The queue's tasks and the fetches take shared_from_this or weak_from_this, so the stream has to
// be owned by a shared_ptr from the start.
std::shared_ptr<DropboxStream> DropboxStream::make(Opened opened, std::shared_ptr<Fetcher> fetcher) {
    return std::shared_ptr<DropboxStream>(new DropboxStream(std::move(opened), std::move(fetcher)));
}

std::shared_ptr<DropboxStream> DropboxStream::make(Opened opened, std::shared_ptr<PlaySources> sources) {
    return make(std::move(opened), std::make_shared<StreamFetcher>(std::move(sources)));
}

// One caller's question to ready(). The queue's check, the timeout, close() and the destructor may
// each try to answer; the Once lets the first through, so the promise gets one result and the
// callback runs once.
struct DropboxStream::ReadyWait {
    Once once;
    QPromise<bool> promise;
    std::function<void(bool)> answered;

    // A wait that goes unanswered (its stream went without closing) still
    // answers, false, rather than leaving its caller a cancelled future.
    ~ReadyWait() { finish(false); }

    void finish(bool value) {
        if (!once.claim())
            return;
        promise.addResult(value);
        promise.finish();
        if (answered)
            answered(value);
    }
};

// The infinities make first comparisons come out right: no playhead is within 0.25 s of windowAt_,
// so the first updateWindow() builds a window, and the first tune() is not held back by lastTune_.
// The block size is at least 1 because offsets are divided by it, and lanes stay within 1 to 8,
// the lane numbers startFetch() can give out.
DropboxStream::DropboxStream(Opened opened, std::shared_ptr<Fetcher> fetcher)
    : length_(opened.length),
      name_(std::move(opened.name)),
      blockSize_(std::max<std::int64_t>(opened.blockSize, 1)),
      seconds_(opened.seconds),
      head_(std::move(opened.head)),
      moov_(std::move(opened.moov)),
      moovRange_(opened.moovRange),
      moovHeader_(opened.moovHeader),
      media_(std::move(opened.media)),
      fetcher_(std::move(fetcher)),
      playhead_(std::isfinite(opened.playhead) ? std::max(opened.playhead, 0.0) : 0.0),
      windowAt_(-std::numeric_limits<double>::infinity()),
      seekWanted_(-std::numeric_limits<double>::infinity()),
      bytes_(opened.bytes),
      requests_(opened.requests),
      lanes_(std::clamp(opened.lanes, 1, 8)),
      lastTune_(-std::numeric_limits<double>::infinity()),
      queue_(std::make_unique<SerialQueue>(QStringLiteral("dropbox-stream"))) {}

DropboxStream::~DropboxStream() = default;

// --- From any thread -------------------------------------------------------

bool DropboxStream::take(const Request& request) {
    if (queue_->isCurrent())
        return takeOnQueue(request);
    auto self = shared_from_this();
    return queue_->sync([self, request] { return self->takeOnQueue(request); });
}

// The request is marked on the caller's thread, so a plan running meanwhile can see it as
// cancelled; the lists it sits in belong to the queue and are cleared there.
void DropboxStream::cancel(const Request& request) {
    request->cancel();
    queue_->post([self = shared_from_this(), request] { self->cancelOnQueue(request); });
}

void DropboxStream::landed(Fetch fetch, Outcome outcome, double elapsed) {
    queue_->post([self = shared_from_this(), fetch = std::move(fetch), outcome = std::move(outcome), elapsed] {
        self->land(fetch, outcome, elapsed);
    });
}

void DropboxStream::setPlayhead(double seconds) {
    if (!std::isfinite(seconds))
        return;
    queue_->post([self = shared_from_this(), seconds] {
        // With the seek at 100 and the playhead at 10, a report of 10.5 is ordinary playing and
        // keeps the seek, 99.4 has reached it, and 50 is a jump elsewhere; both of the latter end
        // it. The test needs the old playhead_, so it comes before the assignment.
        const double t = std::max(seconds, 0.0);
        // A seek ends when the playhead reached it or jumped elsewhere.
        if (self->seekAt_ && (std::abs(t - *self->seekAt_) <= 1.0 || std::abs(t - self->playhead_) > 1.0))
            self->seekAt_.reset();
        self->playhead_ = t;
        self->plan();
    });
}

// Only the target is set; the playhead stays until setPlayhead() reports a new one, and the window
// covers both places meanwhile. Clearing seekFromReads_ exempts this seek from the two-second
// expiry in plan().
void DropboxStream::seek(double seconds) {
    if (!std::isfinite(seconds))
        return;
    queue_->post([self = shared_from_this(), seconds] {
        self->seekAt_ = std::max(seconds, 0.0);
        self->seekFromReads_ = false;
        self->plan();
    });
}

// From here on a read far outside the window can move it, as takeOnQueue() marks such reads only
// while followsSeeks_ is set. Reads taken earlier are not marked afterwards.
void DropboxStream::followSeeks() {
    queue_->post([self = shared_from_this()] {
        self->followsSeeks_ = true;
        self->mode_ = Mode::filling;
        self->plan();
    });
}

void DropboxStream::setMode(Mode mode) {
    queue_->post([self = shared_from_this(), mode] {
        self->mode_ = mode;
        self->plan();
    });
}

// The reach only grows: a smaller value, or one that is no number, leaves ahead_ as it was, though
// the plan still runs.
void DropboxStream::extendAhead(double seconds) {
    queue_->post([self = shared_from_this(), seconds] {
        if (seconds > self->ahead_)
            self->ahead_ = seconds;
        self->plan();
    });
}

void DropboxStream::close() {
    queue_->post([self = shared_from_this()] {
        if (self->closed_)
            return;
        // Set before the rest, so that fetches landing later give back their lane in land() and
        // store nothing. active_ is left alone here for that reason: its entries go as the stopped
        // fetches report.
        self->closed_ = true;
        for (auto& [b, stop] : self->inFlight_)
            stop.request_stop();
        self->inFlight_.clear();
        self->inFlightSerial_.clear();
        // Must follow the clearing of inFlight_: the empty map is what ends the busy span counted
        // for the rate.
        self->noteBusy();
        self->blocks_.clear();
        self->keptBytes_ = 0;
        const auto stopped = std::make_exception_ptr(CancellationError());
        for (const Request& request : self->reads_)
            if (!request->isFinished() && !request->isCancelled())
                request->fail(stopped);
        self->reads_.clear();
        self->arrived_.clear();
        self->farReads_.clear();
        self->answerWaiters(false);
    });
}

// The list is emptied before the first callback runs, so a waiter added in consequence of an
// answer cannot disturb the loop.
void DropboxStream::answerWaiters(bool value) {
    auto waiters = std::exchange(waiters_, {});
    for (Waiter& waiter : waiters)
        waiter.done(value);
}

// Answers whether the blocks from the playhead to `seconds` past it are held. A timeout that is no
// number counts as 0, and an infinite one sets no timer, leaving the answer to the planner, a
// failure, close() or the end of the wait itself.
QFuture<bool> DropboxStream::ready(double seconds, double timeout, std::function<void(bool)> answered) {
    auto wait = std::make_shared<ReadyWait>();
    wait->answered = std::move(answered);
    wait->promise.start();
    QFuture<bool> answer = wait->promise.future();
    // A span that is no number asks for nothing past the playhead.
    const double span = std::isnan(seconds) ? 0.0 : std::max(seconds, 0.0);
    queue_->post([self = shared_from_this(), span, wait] { self->checkReady(span, wait); });
    // The timer holds the wait alone: a long timeout keeps no stream alive.
    if (!(timeout >= std::numeric_limits<double>::max()))
        queue_->after(std::isnan(timeout) ? 0.0 : timeout, [wait] { wait->finish(false); });
    return answer;
}

// The needed blocks are fixed now, from the present playhead, and do not follow it later. An empty
// list counts as held, so a span the index cannot place answers true at once. The waiter does not
// add blocks to fetch: plan() brings them if a read wants them, or if they lie in the window while
// filling.
void DropboxStream::checkReady(double seconds, const std::shared_ptr<ReadyWait>& wait) {
    if (closed_) {
        wait->finish(false);
        return;
    }
    const std::vector<std::int64_t> needed = blockIndexes(rangesOf(std::max(playhead_, 0.0), playhead_ + seconds));
    if (heldWhole(needed)) {
        wait->finish(true);
        return;
    }
    waiters_.push_back(Waiter{std::set<std::int64_t>(needed.begin(), needed.end()),
                              [wait](bool value) { wait->finish(value); },
                              [wait] { return wait->once.isDone(); }});
    plan();
}

// The rate is bytes over the time in which at least one fetch was in flight, so parallel fetches
// count their shared time once: 8 MB landed in 2 busy seconds give 4 MB/s. A span still running is
// added in, and up to 0.05 busy seconds the rate reads 0.
DropboxStream::Stats DropboxStream::stats() const {
    const auto measure = [this] {
        double busy = busy_;
        if (busySince_)
            busy += dropbox_stream::awakeNow() - *busySince_;
        Stats s;
        s.bytes = bytes_;
        s.requests = requests_;
        s.rate = busy > 0.05 ? static_cast<double>(bytes_) / busy : 0.0;
        return s;
    };
    return queue_->isCurrent() ? measure() : queue_->sync(measure);
}

DropboxStream::LaneSettings DropboxStream::laneSettings() const {
    const auto read = [this] { return LaneSettings{lanes_, perRequest_}; };
    return queue_->isCurrent() ? read() : queue_->sync(read);
}

// The three flags are copies that plan() refreshes under handLock_, so the player can poll them
// without waiting for the queue. They are as fresh as the last completed plan.
bool DropboxStream::soonHere() const {
    std::lock_guard guard(handLock_);
    return soonHere_;
}

bool DropboxStream::aheadHere() const {
    std::lock_guard guard(handLock_);
    return aheadHere_;
}

bool DropboxStream::seekPending() const {
    std::lock_guard guard(handLock_);
    return seekPending_;
}

std::exception_ptr DropboxStream::failure() const {
    std::lock_guard guard(failureLock_);
    return failure_;
}

// Copies the queue's state in one turn, so the fields agree with each other. It must be called
// from another thread than the queue's, as it has no direct path like that of stats().
DropboxStream::Snapshot DropboxStream::snapshot() const {
    return queue_->sync([this] {
        Snapshot s;
        s.playhead = playhead_;
        s.mode = mode_;
        s.ahead = ahead_;
        s.windowAt = windowAt_;
        s.window = window_;
        s.windowBlocks = windowBlocks_;
        s.seekAt = seekAt_;
        s.seekFromReads = seekFromReads_;
        s.seekSet = seekSet_;
        s.reads = reads_;
        for (const auto& [request, t] : arrived_)
            s.arrived.push_back(request);
        s.farReads.assign(farReads_.begin(), farReads_.end());
        for (const auto& [b, block] : blocks_)
            s.blocks[b] = Held{block.start, block.data.size(), block.used, block.whole, block.data};
        s.keptBytes = keptBytes_;
        s.inFlight = inFlightSerial_;
        s.active = active_;
        for (const auto& [b, error] : failedBlocks_)
            s.failedBlocks.insert(b);
        s.soonBlocks = soonBlocks_;
        s.aheadBlocks = aheadBlocks_;
        s.closed = closed_;
        s.busy = busy_;
        s.lanes = lanes_;
        s.perRequest = perRequest_;
        s.waiters = waiters_.size();
        s.growingLinks = growingLinks_;
        s.lastTune = lastTune_;
        return s;
    });
}

// --- Blocks ----------------------------------------------------------------

DropboxStream::Range DropboxStream::blockSpan(std::int64_t b) const {
    const std::int64_t lower = std::max(b * blockSize_, headCount());
    const std::int64_t upper = std::min((b + 1) * blockSize_, length_);
    return {lower, std::max(lower, upper)};
}

// Lists the blocks the ranges touch, without duplicates and in the order first met, which callers
// use as the fetch order. Ranges are half-open: with blocks of 100, [250, 400) gives 2 and 3 but
// not 4, hence the upper - 1.
std::vector<std::int64_t> DropboxStream::blockIndexes(const std::vector<Range>& ranges) const {
    std::vector<std::int64_t> out;
    std::set<std::int64_t> seen;
    for (const Range& range : ranges) {
        const std::int64_t lower = std::max(range.lower, headCount());
        if (lower >= range.upper)
            continue;
        for (std::int64_t b = lower / blockSize_; b <= (range.upper - 1) / blockSize_; ++b) {
            if (!seen.insert(b).second)
                continue;
            // Bytes of the index are always answered from the moov.
            const Range span = blockSpan(b);
            if (span.lower < span.upper && dropbox_stream::within(span, moovRange_))
                continue;
            out.push_back(b);
        }
    }
    return out;
}

bool DropboxStream::isWhole(std::int64_t b) const {
    const auto it = blocks_.find(b);
    return it != blocks_.end() && it->second.whole;
}

bool DropboxStream::heldWhole(const std::vector<std::int64_t>& blocks) const {
    return std::all_of(blocks.begin(), blocks.end(), [&](std::int64_t b) { return isWhole(b); });
}

bool DropboxStream::inOneMedia(const Range& span) const {
    return std::any_of(media_.begin(), media_.end(), [&](const Range& m) { return dropbox_stream::within(span, m); });
}

std::vector<DropboxStream::Range> DropboxStream::rangesOf(double from, double to) const {
    try {
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(moov_.constData()),
                                                  static_cast<std::size_t>(moov_.size()));
        return MovieIndex::sampleRanges(bytes, moovHeader_, length_, true, from, to);
    } catch (...) {
        // A span the index cannot place is simply not prefetched.
        return {};
    }
}

// useCounter_ serves as a clock that only moves on use, so a larger number means used later;
// trim() evicts by it. New blocks enter with 0 and are touched straight after being stored.
void DropboxStream::touch(std::int64_t b) {
    const auto it = blocks_.find(b);
    if (it != blocks_.end())
        it->second.used = ++useCounter_;
}

// Evicts the least recently used blocks until the kept bytes fit the cap again. The window spared
// is the one of the last updateWindow(), as land() calls this before it plans.
void DropboxStream::trim() {
    if (keptBytes_ <= kKeptCap)
        return;
    std::vector<std::pair<std::int64_t, std::int64_t>> byUse;  // (used, block)
    for (const auto& [b, block] : blocks_)
        byUse.emplace_back(block.used, b);
    std::sort(byUse.begin(), byUse.end());
    for (const auto& [used, b] : byUse) {
        if (keptBytes_ <= kKeptCap)
            break;
        // The window itself may pass the cap: its blocks are never evicted.
        if (windowSet_.count(b))
            continue;
        keptBytes_ -= blocks_[b].data.size();
        blocks_.erase(b);
    }
}

// Call after inFlight_ changes. It acts only on the step from some fetches to none, which adds the
// span to busy_, or from none to some, which starts one.
void DropboxStream::noteBusy() {
    if (inFlight_.empty() && busySince_) {
        busy_ += dropbox_stream::awakeNow() - *busySince_;
        busySince_.reset();
    } else if (!inFlight_.empty() && !busySince_) {
        busySince_ = dropbox_stream::awakeNow();
    }
}

// --- The window --------------------------------------------------------------

void DropboxStream::updateWindow() {
    const double reach = mode_ == Mode::paused ? 1.0 : ahead_;
    if (std::abs(playhead_ - windowAt_) < 0.25 && reach == windowAhead_ && mode_ == windowMode_ &&
        seekAt_ == windowSeek_)
        return;
    windowAt_ = playhead_;
    windowAhead_ = reach;
    windowMode_ = mode_;
    windowSeek_ = seekAt_;
    seekSet_.clear();

    // The order gathered here is the order of fetching. The seek comes before the playhead, and
    // for each the first three seconds come before the wider span, which starts 2 s back. With a
    // seek at 100, the playhead at 10 and a reach of 30, that is 100 to 103, 98 to 130, 10 to 13,
    // then 8 to 40; repeats are dropped below.
    std::vector<Range> ranges;
    std::vector<std::int64_t> order;
    std::vector<double> anchors;
    if (seekAt_)
        anchors.push_back(*seekAt_);
    anchors.push_back(playhead_);
    for (const double t : anchors) {
        const std::vector<Range> wide = rangesOf(std::max(t - 2, 0.0), t + reach);
        ranges.insert(ranges.end(), wide.begin(), wide.end());
        std::vector<std::int64_t> list = blockIndexes(rangesOf(std::max(t, 0.0), t + std::min(reach, 3.0)));
        const std::vector<std::int64_t> rest = blockIndexes(wide);
        list.insert(list.end(), rest.begin(), rest.end());
        if (seekSet_.empty() && seekAt_)
            seekSet_.insert(list.begin(), list.end());
        order.insert(order.end(), list.begin(), list.end());
    }
    window_ = std::move(ranges);
    windowBlocks_.clear();
    windowSet_.clear();
    for (const std::int64_t b : order)
        if (windowSet_.insert(b).second)
            windowBlocks_.push_back(b);

    // The ahead flag judges the place the player is going to, the seek if there is one, while the
    // soon flag judges the second after the playhead where it stands.
    const double p = seekAt_ ? *seekAt_ : playhead_;
    aheadBlocks_ = blockIndexes(rangesOf(std::max(p, 0.0), p + 3));
    soonBlocks_ = blockIndexes(rangesOf(std::max(playhead_, 0.0), playhead_ + 1));

    // Keep the fetches that still matter: a fetch of several blocks lives
    // while any of them is wanted.
    std::set<std::int64_t> asked;
    for (const Request& request : reads_)
        asked.insert(request->currentOffset() / blockSize_);
    const auto matters = [&](std::int64_t b) { return windowSet_.count(b) || asked.count(b); };
    std::set<int> surviving;
    for (const auto& [b, serial] : inFlightSerial_)
        if (matters(b))
            surviving.insert(serial);
    for (auto it = inFlight_.begin(); it != inFlight_.end();) {
        const auto owner = inFlightSerial_.find(it->first);
        if (matters(it->first) || (owner != inFlightSerial_.end() && surviving.count(owner->second))) {
            ++it;
            continue;
        }
        // The stop only asks: the fetch keeps its entry in active_, and so its lane, until it
        // reports to land(). With its serial gone from here, it will own no block then.
        it->second.request_stop();
        inFlightSerial_.erase(it->first);
        it = inFlight_.erase(it);
    }
    noteBusy();
}

// --- The planner ---------------------------------------------------------------

double DropboxStream::timeOfOffset(std::int64_t offset) {
    if (!chunkTimesTried_) {
        chunkTimesTried_ = true;
        try {
            const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(moov_.constData()),
                                                      static_cast<std::size_t>(moov_.size()));
            chunkTimes_ = MovieIndex::chunkTimes(bytes, moovHeader_);
        } catch (...) {
            chunkTimes_.reset();  // never asked again
        }
    }
    if (chunkTimes_ && !chunkTimes_->offsets.empty()) {
        const auto& offsets = chunkTimes_->offsets;
        const auto n = std::upper_bound(offsets.begin(), offsets.end(), offset) - offsets.begin();
        if (n > 0)
            return chunkTimes_->seconds[static_cast<std::size_t>(n - 1)];
    }
    if (seconds_ > 0)
        return seconds_ * static_cast<double>(offset) / static_cast<double>(std::max<std::int64_t>(length_, 1));
    return playhead_;
}

// Runs on the queue after each change and works from the state alone, so an extra call does no
// harm. It updates the window first, serves the reads, and may turn far reads into a seek or drop
// an old one; either restarts the plan, since the window then changed. After that it starts
// fetches, refreshes the player's flags and answers waiters.
void DropboxStream::plan() {
    assert(queue_->isCurrent());
    if (closed_)
        return;
    updateWindow();
    const double now = dropbox_stream::awakeNow();
    Work work;

    std::vector<Request> still;
    for (const Request& request : reads_)
        if (!serve(request, now, work))
            still.push_back(request);
    reads_ = std::move(still);

    // Far reads that waited: the latest burst of them makes one seek.
    if (!work.far.empty()) {
        // Reads that arrived within 0.1 s of the newest form the burst, and the earliest movie
        // time among them is the target. With arrivals at 10.00, 11.00 and 11.05, only the last
        // two count.
        double latest = -std::numeric_limits<double>::infinity();
        for (const Far& f : work.far)
            latest = std::max(latest, f.arrival);
        double target = std::numeric_limits<double>::infinity();
        for (const Far& f : work.far)
            if (f.arrival >= latest - 0.1)
                target = std::min(target, timeOfOffset(f.offset));
        // Each far read is spent here, older ones too, so that it can ask for a seek once only. A
        // target within 0.5 s of the present seek leaves that seek in place.
        for (const Far& f : work.far)
            farReads_.erase(f.request);
        if (!seekAt_ || std::abs(*seekAt_ - target) > 0.5) {
            seekAt_ = target;
            seekFromReads_ = true;
            seekWanted_ = now;
            plan();
            return;
        }
    }

    // A seek made from reads lives while some request wants its blocks.
    if (seekAt_ && seekFromReads_) {
        // seekWanted_ is renewed while a read stands at one of the seek's blocks. If the last such
        // moment was 10.0, the wake comes at 12.05, just past the 2.0 s limit, so that plan finds
        // the seek expired and drops it.
        for (const Request& request : reads_)
            if (seekSet_.count(request->currentOffset() / blockSize_))
                seekWanted_ = now;
        if (now - seekWanted_ > 2.0) {
            seekAt_.reset();
            plan();
            return;
        }
        const double due = seekWanted_ + 2.05;
        work.wake = work.wake ? std::min(*work.wake, due) : due;
    }

    if (work.wake && !rechecking_) {
        // One timer is pending at a time; the plan it starts sets the next if one is still due. It
        // holds the stream weakly, so a pending wake does not keep it alive.
        rechecking_ = true;
        std::weak_ptr<DropboxStream> weak = weak_from_this();
        queue_->after(std::max(*work.wake - now, 0.02), [weak] {
            if (auto self = weak.lock()) {
                self->rechecking_ = false;
                self->plan();
            }
        });
    }

    for (const Direct& d : work.direct) {
        if (inFlight_.count(d.block))
            continue;
        // Lanes are counted by active_, not inFlight_: a stopped fetch still occupies its lane
        // until it lands, and a fetch of several blocks occupies one.
        if (static_cast<int>(active_.size()) >= lanes_)
            break;
        startFetch({d.block}, d.from, d.to, false);
    }

    // Blocks that waiting reads stand at come before the window's. While paused the window is not
    // fetched at all, only what reads ask for.
    std::vector<std::int64_t> candidates = work.wanted;
    if (mode_ == Mode::filling)
        candidates.insert(candidates.end(), windowBlocks_.begin(), windowBlocks_.end());
    for (const std::int64_t b : candidates) {
        if (isWhole(b) || inFlight_.count(b) || failedBlocks_.count(b))
            continue;
        if (static_cast<int>(active_.size()) >= lanes_)
            break;
        fetchBlock(b);
    }

    {
        // Worked out before the lock is taken, so a player thread waits for three assignments at
        // most. An empty block list counts as held.
        const bool soon = heldWhole(soonBlocks_);
        const bool ahead = heldWhole(aheadBlocks_);
        std::lock_guard guard(handLock_);
        soonHere_ = soon;
        aheadHere_ = ahead;
        seekPending_ = seekAt_.has_value();
    }

    std::vector<Waiter> waiting;
    std::vector<Waiter> ready;
    for (Waiter& waiter : waiters_) {
        if (waiter.answered && waiter.answered())
            continue;  // its time ran out: the caller has its answer
        const bool all = std::all_of(waiter.blocks.begin(), waiter.blocks.end(), [&](std::int64_t b) { return isWhole(b); });
        (all ? ready : waiting).push_back(std::move(waiter));
    }
    // The list is settled before any waiter is answered. Waiters whose time ran out are dropped
    // here, on the first plan after it, rather than by their timer.
    waiters_ = std::move(waiting);
    for (Waiter& waiter : ready)
        waiter.done(true);
}

// --- Serving the player's requests ---------------------------------------------

bool DropboxStream::takeOnQueue(const Request& request) {
    // Offsets come from a demuxer reading the file's own data: one before
    // the file's start, or a negative length, is no request for bytes.
    if (closed_ || request->requestedOffset() < 0 || request->requestedLength().value_or(0) < 0)
        return false;
    // The request joins reads_ before the window is updated, so that a rebuild counts its block as
    // asked for and does not stop a fetch already bringing it. isFar() then needs the updated
    // window, and plan() needs the arrival time.
    reads_.push_back(request);
    updateWindow();
    if (followsSeeks_ && isFar(*request))
        farReads_.insert(request);
    arrived_[request] = dropbox_stream::awakeNow();
    plan();
    return true;
}

// No plan follows: a fetch made for this request goes on until it lands or a window rebuild finds
// it unneeded.
void DropboxStream::cancelOnQueue(const Request& request) {
    dropbox_stream::eraseRequest(reads_, request);
    forget(request);
}

void DropboxStream::forget(const Request& request) {
    arrived_.erase(request);
    farReads_.erase(request);
}

// Gives a request as many bytes as are at hand, resuming at its current offset. True means it is
// done with, whether finished, failed or cancelled, and leaves reads_; false means it waits for
// bytes, with what it lacks noted in `work` if something should be done about it.
bool DropboxStream::serve(const Request& request, double now, Work& work) {
    if (request->isCancelled() || request->isFinished()) {
        forget(request);
        return true;
    }
    // Past the file's end a request ends where the file does (a length near
    // the largest integer never overflows the sum).
    const std::int64_t offset = request->requestedOffset();
    // In a file of 1000, a request for 300 bytes at 900 ends at 1000. One that starts at or past
    // the file's end skips the loop and finishes without data.
    const std::int64_t end = request->toEnd() || *request->requestedLength() >= length_ - offset
                                 ? length_
                                 : offset + *request->requestedLength();
    std::int64_t cur = request->currentOffset();
    while (cur < end) {
        if (cur < headCount()) {
            const std::int64_t to = std::min(headCount(), end);
            request->respond(head_.mid(cur, to - cur));
            cur = to;
            continue;
        }
        if (inMoov(cur)) {
            const std::int64_t to = std::min(moovRange_.upper, end);
            request->respond(moov_.mid(cur - moovRange_.lower, to - cur));
            cur = to;
            continue;
        }
        const std::int64_t b = cur / blockSize_;
        const auto held = blocks_.find(b);
        // A held block may be only a piece, so the test is on its bytes: with 700 to 760 held, a
        // read at 760 falls through and is treated as missing.
        if (held != blocks_.end() && cur >= held->second.start &&
            cur < held->second.start + held->second.data.size()) {
            touch(b);
            const Block& block = held->second;
            const std::int64_t to = std::min<std::int64_t>(block.start + block.data.size(), end);
            request->respond(block.data.mid(cur - block.start, to - cur));
            cur = to;
            continue;
        }

        // The bytes are missing: decide about block b.
        const auto failed = failedBlocks_.find(b);
        // A failed block is reported to the reader instead of being fetched again, unless a fetch
        // of it is under way.
        if (failed != failedBlocks_.end() && !inFlight_.count(b)) {
            request->fail(failed->second);
            forget(request);
            return true;
        }
        if (inFlight_.count(b))
            return false;
        if (isWanted(b)) {
            const Range span = blockSpan(b);
            // One piece is kept per block. Where a piece is held that lacks these bytes, the whole
            // block is asked for, instead of a second piece that would replace the first.
            if (inOneMedia(span) || held != blocks_.end()) {
                work.wanted.push_back(b);
            } else {
                // Only the bytes this request needs, never into the index.
                const std::int64_t stop = cur < moovRange_.lower ? std::min(end, moovRange_.lower) : end;
                work.direct.push_back(Direct{b, cur, std::min(stop, span.upper)});
            }
            return false;
        }
        const auto arrival = arrived_.find(request);
        if (farReads_.count(request) && arrival != arrived_.end()) {
            // A far read must have waited 0.4 s before it counts as a seek, so one that is
            // cancelled sooner never moves the window. Until then the plan is only asked to wake
            // when that time is up.
            if (now - arrival->second >= 0.4) {
                work.far.push_back(Far{request, cur, arrival->second});
            } else {
                const double due = arrival->second + 0.4;
                work.wake = work.wake ? std::min(*work.wake, due) : due;
            }
        }
        return false;
    }
    request->finish();
    forget(request);
    return true;
}

// Empty spans and spans inside the index need no fetch. Blocks wholly in media are wanted only
// where they touch the window's ranges, which keeps a stray read from pulling in distant media.
bool DropboxStream::isWanted(std::int64_t b) const {
    const Range span = blockSpan(b);
    if (span.lower >= span.upper || dropbox_stream::within(span, moovRange_))
        return false;
    if (!inOneMedia(span))
        return true;  // header boxes, other boxes, the file's tail
    return std::any_of(window_.begin(), window_.end(), [&](const Range& r) { return dropbox_stream::overlaps(span, r); });
}

// The block just after a window block is not far, since reading on past the window's edge is no
// jump: with blocks 10 to 14 in the window, a read in 15 is near and one in 16 is far.
bool DropboxStream::isFar(const LoadingRequest& request) const {
    const std::int64_t o = request.requestedOffset();
    if (o < headCount() || inMoov(o))
        return false;
    if (!std::any_of(media_.begin(), media_.end(), [&](const Range& m) { return o >= m.lower && o < m.upper; }))
        return false;
    const std::int64_t b = o / blockSize_;
    return !windowSet_.count(b) && !windowSet_.count(b - 1);
}

// --- Fetching ------------------------------------------------------------------

DropboxStream::Range DropboxStream::fetchSpan(std::int64_t b) const {
    const Range span = blockSpan(b);
    const Range& m = moovRange_;
    if (!dropbox_stream::overlaps(span, m))
        return span;
    if (m.lower <= span.lower && span.lower < m.upper)
        return {m.upper, span.upper};
    if (m.lower < span.upper && span.upper <= m.upper)
        return {span.lower, m.lower};
    return span;  // the index lies inside: its bytes come again
}

// Extends the request over the blocks that follow b, up to perRequest_, and stops at the first
// that is outside the window or not wholly in one media range, or is held, in flight or failed.
// The group therefore has no gaps, and one byte range covers it.
void DropboxStream::fetchBlock(std::int64_t b) {
    std::vector<std::int64_t> group{b};
    if (perRequest_ >= 2 && inOneMedia(blockSpan(b))) {
        for (std::int64_t j = b + 1; static_cast<int>(group.size()) < perRequest_; ++j) {
            if (!windowSet_.count(j) || !inOneMedia(blockSpan(j)) || isWhole(j) || inFlight_.count(j) ||
                failedBlocks_.count(j))
                break;
            group.push_back(j);
        }
    }
    if (group.size() >= 2) {
        const std::int64_t from = blockSpan(group.front()).lower;
        const std::int64_t to = blockSpan(group.back()).upper;
        startFetch(std::move(group), from, to, true);
        return;
    }
    const Range span = fetchSpan(b);
    startFetch({b}, span.lower, span.upper, true);
}

void DropboxStream::startFetch(std::vector<std::int64_t> group, std::int64_t from, std::int64_t to, bool whole) {
    Fetch fetch;
    // Fetches take the links in turn; a missing fetcher or a count below 1 is treated as one link,
    // so the division is defined.
    fetch.link = nextLink_ % std::max(fetcher_ ? fetcher_->links() : 1, 1);
    ++nextLink_;
    if (inFlight_.empty() && !busySince_)
        busySince_ = dropbox_stream::awakeNow();
    fetch.serial = ++serial_;
    fetch.lane = 0;
    // Takes the lowest free lane number. plan() starts a fetch only while fewer than lanes_ are
    // active, and lanes_ is at most 8, so one is free.
    for (int lane = 0; lane < 8; ++lane) {
        const bool taken = std::any_of(active_.begin(), active_.end(), [&](const auto& a) { return a.second == lane; });
        if (!taken) {
            fetch.lane = lane;
            break;
        }
    }
    active_[fetch.serial] = fetch.lane;
    fetch.group = std::move(group);
    fetch.from = from;
    fetch.to = to;
    fetch.whole = whole;
    // The group's blocks share this stop source, so a stop through one of them ends the whole
    // request. That is why updateWindow() spares a group while any of its blocks matters.
    std::stop_source stop;
    for (const std::int64_t b : fetch.group) {
        // A block in flight for an older fetch now belongs to this one.
        inFlightSerial_[b] = fetch.serial;
        inFlight_[b] = stop;
    }
    if (fetcher_)
        fetcher_->start(weak_from_this(), fetch, stop.get_token());
}

// The first failure stays; later ones are not recorded over it.
void DropboxStream::setFailure(std::exception_ptr error) {
    std::lock_guard guard(failureLock_);
    if (!failure_)
        failure_ = std::move(error);
}

// Takes in a fetch's end, whatever it was. The lane is freed first, then the blocks still
// registered to this serial are released. A fetch that was stopped, or whose block passed to a
// newer one, owns nothing: its error is ignored, yet bytes it did bring are still stored.
void DropboxStream::land(const Fetch& fetch, const Outcome& outcome, double elapsed) {
    active_.erase(fetch.serial);
    std::set<std::int64_t> owned;
    for (const std::int64_t b : fetch.group) {
        const auto owner = inFlightSerial_.find(b);
        if (owner != inFlightSerial_.end() && owner->second == fetch.serial) {
            owned.insert(b);
            inFlightSerial_.erase(owner);
            inFlight_.erase(b);
        }
    }
    noteBusy();
    if (closed_)
        return;

    if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) {
        if (!owned.empty() && !dropbox_stream::isCancellation(*error)) {
            for (const std::int64_t b : owned)
                failedBlocks_[b] = *error;
            // After a real failure all waiters are told false, also those that need other blocks.
            // Of the reads, only those standing at a failed block fail; the others go on.
            setFailure(*error);
            answerWaiters(false);
            std::vector<Request> still;
            for (const Request& request : reads_) {
                const std::int64_t cur = request->currentOffset();
                if (!request->isFinished() && !request->isCancelled() && cur >= headCount() && !inMoov(cur) &&
                    owned.count(cur / blockSize_)) {
                    request->fail(*error);
                    forget(request);
                } else {
                    still.push_back(request);
                }
            }
            reads_ = std::move(still);
        }
        plan();
        return;
    }

    const QByteArray& data = std::get<QByteArray>(outcome);
    const std::int64_t n = data.size();
    bytes_ += n;
    ++requests_;
    recent_.push_back(Landed{dropbox_stream::awakeNow(), n, elapsed});
    if (fetch.group.size() == 1) {
        const std::int64_t b = fetch.group.front();
        // Bytes fetched directly for one read never replace a whole block. In any other case the
        // new data takes the place of what was held, and its size is subtracted from the count.
        if (fetch.whole || !isWhole(b)) {
            const auto before = blocks_.find(b);
            keptBytes_ += n - (before != blocks_.end() ? before->second.data.size() : 0);
            // A short answer is kept as part of a block, so that the bytes it
            // lacks are fetched again rather than promised and never given.
            blocks_[b] = Block{fetch.from, data, 0, fetch.whole && n >= fetch.to - fetch.from};
            failedBlocks_.erase(b);
            touch(b);
        }
    } else {
        // Cuts the answer into its blocks. With blocks of 100, a group of 3, 4 and 5 and only 250
        // bytes received, 3 and 4 are whole and 5 keeps 50 bytes as a piece; with 200 received, 5
        // is skipped and can be planned again.
        for (const std::int64_t b : fetch.group) {
            const Range span = blockSpan(b);
            const std::int64_t lo = span.lower - fetch.from;
            const std::int64_t hi = std::min(span.upper - fetch.from, n);
            if (lo < 0 || lo >= hi)
                continue;
            const auto before = blocks_.find(b);
            keptBytes_ += (hi - lo) - (before != blocks_.end() ? before->second.data.size() : 0);
            blocks_[b] = Block{span.lower, data.mid(lo, hi - lo), 0, hi - lo == span.upper - span.lower};
            failedBlocks_.erase(b);
            touch(b);
        }
    }
    trim();
    // Tuning comes before the plan so that a raised lane count is used at once.
    tune();
    plan();
}

// --- Tuning ----------------------------------------------------------------------

void DropboxStream::tune() {
    const double now = dropbox_stream::awakeNow();
    recent_.erase(std::remove_if(recent_.begin(), recent_.end(),
                                 [&](const Landed& l) { return now - l.t > dropbox_stream::tuneMemory; }),
                  recent_.end());
    if (mode_ != Mode::filling || seconds_ <= 0 || now - lastTune_ < dropbox_stream::tuneEvery || recent_.size() < 3)
        return;
    // Starved: a window block waits for a free lane.
    const bool starved = std::any_of(windowBlocks_.begin(), windowBlocks_.end(), [&](std::int64_t b) {
        return !isWhole(b) && !inFlight_.count(b) && !failedBlocks_.count(b);
    });
    if (!starved)
        return;
    std::vector<double> rates;
    for (const Landed& l : recent_)
        rates.push_back(static_cast<double>(l.bytes) / std::max(l.seconds, 0.05));
    // The median keeps one stalled or very quick fetch from deciding; with an even count it is the
    // upper of the middle two.
    std::sort(rates.begin(), rates.end());
    const double median = rates[rates.size() / 2];
    const double need = static_cast<double>(length_) * dropbox_stream::tuneSpare / seconds_;
    const double capacity = lanes_ * median;
    if (need <= capacity)
        return;

    // Noted even when nothing is left to raise, so the sums are not repeated at every landing.
    // Lanes go up one by one to 8, and after that perRequest_ doubles until it reaches 4.
    lastTune_ = now;
    if (lanes_ < dropbox_stream::tuneMostLanes)
        ++lanes_;
    else if (perRequest_ < dropbox_stream::tuneMostPerRequest)
        perRequest_ *= 2;
    else
        return;  // nothing left to raise
    // Two links serve up to four lanes; the fifth lane is what asks for another link.
    const int links = fetcher_ ? fetcher_->links() : 1;
    if (links * 2 < lanes_ && links <= dropbox_stream::tuneMostLinksAsked && !growingLinks_)
        growLinks();
    // The lanes noted are those after this step, while the bytes per second are the capacity
    // before it.
    journal(QStringLiteral("dropbox.playTune"),
            {{QStringLiteral("lanes"), lanes_},
             {QStringLiteral("perRequest"), perRequest_},
             {QStringLiteral("links"), fetcher_ ? fetcher_->links() : 1},
             {QStringLiteral("bytesPerSec"), static_cast<qint64>(capacity)},
             {QStringLiteral("need"), static_cast<qint64>(need)}});
}

void DropboxStream::growLinks() {
    if (!fetcher_)
        return;
    // Set before the request goes out, so tune() does not ask again meanwhile. The answer clears
    // it on the queue, where the flag is read, and does nothing if the stream is gone.
    growingLinks_ = true;
    std::weak_ptr<DropboxStream> weak = weak_from_this();
    fetcher_->grow([weak] {
        if (auto self = weak.lock())
            self->queue_->post([self] { self->growingLinks_ = false; });
    });
}

}  // namespace sonark
