#include "dropbox/remote/MultiRangeCheck.h"

#include "dropbox/client/DropboxClient.h"
#include "foundation/Journal.h"
#include "foundation/concurrency/CurrentStop.h"
#include "platform/ranges/Multipart.h"

#include <QVariantMap>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace sonark::dropbox {

namespace {

// The two ranges a probe asks, and the bytes it expects of each.
constexpr qint64 probeSlice = 16;
constexpr qint64 smallestProbed = 33;

MultiRange classifyProbe(const ScanSession::Reply& reply, const std::vector<RemoteAudio::Range>& asked) {
    using Case = RemoteAudio::FailureCase;
    if (!reply.refused) {
        if (!reply.boundary) return MultiRange::no;
        try {
            const std::vector<QByteArray> slices =
                Multipart::slices(asked, Multipart::parse(reply.data, *reply.boundary), asked.back().upper, Multipart::allowance);
            const bool exact = std::all_of(slices.begin(), slices.end(),
                                           [](const QByteArray& slice) { return slice.size() == probeSlice; });
            return exact ? MultiRange::yes : MultiRange::no;
        } catch (const RemoteAudio::Failure&) {
            return MultiRange::no;
        }
    }
    if (reply.status == 206 && reply.contentRange)
        return *reply.contentRange == asked.front() ? MultiRange::first : MultiRange::coalesce;
    if (reply.refused->kind() == Case::http) return MultiRange::failed;
    return MultiRange::no;
}

// A transfer that ended without an answer to judge: the connection failed,
// or the silence limit stopped it.
bool transferFailed(const ScanSession::Reply& reply) { return !reply.refused && (reply.error || reply.idled); }

}  // namespace

// --- the check -------------------------------------------------------------------

MultiRangeCheck::MultiRangeCheck() : MultiRangeCheck(Parts{}) {}

MultiRangeCheck::MultiRangeCheck(Parts parts) : parts_(std::move(parts)) {}

MultiRangeCheck& MultiRangeCheck::shared() {
    // Never destroyed: planners on other threads may still wait while the
    // process ends.
    static MultiRangeCheck* check = new MultiRangeCheck();
    return *check;
}

std::shared_ptr<Clock> MultiRangeCheck::clock() const { return parts_.clock ? parts_.clock : Clock::shared(); }

void MultiRangeCheck::check(const QUrl& url, qint64 length, std::stop_token stop) {
    stop = stopOrCurrent(std::move(stop));
    const std::shared_ptr<Clock> clock = this->clock();
    for (;;) {
        if (stop.stop_requested()) return;
        std::unique_lock lock(lock_);
        const MultiRange state = dropboxMultiRange();
        if (state == MultiRange::failed) {
            if (lastProbe_ && clock->awake() - *lastProbe_ <= failedRetrySeconds) return;
        } else if (state != MultiRange::unknown) {
            return;
        }
        if (running_) {
            // Woken when the probe ends or the caller stops; then look again.
            ++waiting_;
            probed_.wait(lock, stop, [this] { return !running_; });
            --waiting_;
            continue;
        }
        running_ = true;
        lock.unlock();

        MultiRange found = MultiRange::failed;
        try {
            found = parts_.probe ? parts_.probe(url, length, stop) : DropboxAudio::probeMultiRange(url, length, stop);
        } catch (...) {
            // The probe never throws; a test's or a future one's failure is no answer.
            found = MultiRange::failed;
        }
        // A probe that failed because its caller stopped says nothing of Dropbox.
        const bool recorded = !(found == MultiRange::failed && stop.stop_requested());
        lock.lock();
        if (recorded) {
            setDropboxMultiRange(found);
            lastProbe_ = clock->awake();
        }
        running_ = false;
        lock.unlock();
        probed_.notify_all();
        if (recorded) journal(QStringLiteral("dropbox.multiRange"), {{QStringLiteral("state"), toText(found)}});
        return;
    }
}

int MultiRangeCheck::waiting() const {
    std::lock_guard lock(lock_);
    return waiting_;
}

bool MultiRangeCheck::probing() const {
    std::lock_guard lock(lock_);
    return running_;
}

namespace DropboxAudio {

void checkMultiRange(const QUrl& url, qint64 length, std::stop_token stop) {
    MultiRangeCheck::shared().check(url, length, std::move(stop));
}

// --- the probe -------------------------------------------------------------------

MultiRange probeMultiRange(const QUrl& url, qint64 size, std::stop_token stop, ScanSession::Pool& sessions) {
    if (size < smallestProbed) return MultiRange::failed;
    const std::vector<RemoteAudio::Range> asked{{0, probeSlice}, {size - probeSlice, size}};
    const std::shared_ptr<Clock> clock = Clock::shared();
    const auto send = [&]() -> ScanSession::Reply {
        HttpRequest request = DropboxClient::byteRequest(url, probeTimeout);
        request.headers.emplace_back("Range", "bytes=0-" + std::to_string(probeSlice - 1) + "," +
                                                  std::to_string(size - probeSlice) + "-" + std::to_string(size - 1));
        // The session sets its own long limits; the probe's silence limit is
        // kept here, on the kit's clock, from the last sign of life.
        auto heard = std::make_shared<std::atomic<double>>(clock->awake());
        const auto onBytes = [heard, clock](std::int64_t) { heard->store(clock->awake()); };
        const auto idle = [heard, clock] { return clock->awake() - heard->load() > probeTimeout; };
        std::shared_ptr<ScanSession> session = sessions.take();
        ScanSession::Reply reply = session->fetch(std::move(request), asked, onBytes, idle, stop);
        sessions.giveBack(std::move(session));
        return reply;
    };
    ScanSession::Reply reply = send();
    if (transferFailed(reply)) {
        // The pause may end early on a stop; the second try is made all the same.
        clock->sleep(probeRetryPause, stop);
        reply = send();
        if (transferFailed(reply)) return MultiRange::failed;
    }
    return classifyProbe(reply, asked);
}

// --- the merge gap -----------------------------------------------------------------

int mergeGapFor(double bytesPerSecond, int heldLinks) {
    const double gap = std::trunc(bytesPerSecond / std::max(heldLinks, 1) * 0.15);
    if (!(gap > minMergeGap)) return minMergeGap;
    if (gap >= maxMergeGap) return maxMergeGap;
    return int(gap);
}

int mergeGap(const DropboxPool& pool) {
    // Two readings, each under the pool's lock, none held between them.
    const double bytesPerSecond = pool.rates(20).bytesPerSecond;
    return mergeGapFor(bytesPerSecond, pool.heldLinks());
}

}  // namespace DropboxAudio
}  // namespace sonark::dropbox
