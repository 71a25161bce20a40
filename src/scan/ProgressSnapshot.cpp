#include "scan/ProgressTracker.h"

#include <algorithm>
#include <cmath>

namespace sonark {

namespace snapshotRules {

// The model publishes a snapshot only when it differs from the last one, and
// a NaN never equals itself: every figure is made finite before it leaves.
inline void makeFinite(double& value) {
    if (!std::isfinite(value)) value = 0;
}
inline void makeFinite(std::optional<double>& value) {
    if (value && !std::isfinite(*value)) value.reset();
}
inline void makeFinite(ScanProgress::Lane& lane) {
    makeFinite(lane.etaSeconds);
    makeFinite(lane.perMinute);
    makeFinite(lane.progress);
}

void makeFinite(ScanProgress& p) {
    for (double* value : {&p.activeSeconds, &p.audioSeconds, &p.cloudBytesPerSecond, &p.requestsPerSecond,
                          &p.bytesPerSecond, &p.requestsPerMinuteRate, &p.whole.bytesPerSecond})
        makeFinite(*value);
    makeFinite(p.videosPerMinute);
    makeFinite(p.etaSeconds);
    makeFinite(p.startedAt);
    for (ScanProgress::Lane* lane : {&p.local, &p.remote, &p.cloud}) makeFinite(*lane);
    if (p.held) {
        makeFinite(p.held->since);
        makeFinite(p.held->until);
    }
    for (ScanProgress::Item& item : p.items) {
        makeFinite(item.fraction);
        for (float& level : item.meter)
            if (!std::isfinite(level)) level = 0;
    }
    for (ScanProgress::Find& find : p.finds) {
        makeFinite(find.clipStart);
        makeFinite(find.at);
    }
}

// Local tiles first, then remote ones, each by name; the id breaks ties so
// that two snapshots of one state list the same order.
inline bool shownBefore(const ScanProgress::Item& a, const ScanProgress::Item& b) {
    if (a.remote != b.remote) return !a.remote;
    if (a.name != b.name) return a.name < b.name;
    return a.id < b.id;
}

// A lane's estimate when nothing or everything is left: 0 when all its
// videos are done, none when it has none; otherwise the caller decides.
inline std::optional<std::optional<double>> settledEstimate(const ScanProgress::Lane& lane) {
    if (lane.total - lane.done > 0) return std::nullopt;
    if (lane.total <= 0) return std::optional<double>();
    return std::optional<double>(0.0);
}

// The share of a lane done, counting the fractions of its tiles in hand.
inline double laneProgress(const ScanProgress::Lane& lane, double fractionsInHand) {
    if (lane.total < 1) return 0;
    return std::min(1.0, (double(lane.done) + fractionsInHand) / double(lane.total));
}

// The whole-file lane keeps its byte samples of this many seconds.
constexpr double wholeRateSeconds = 60;

}  // namespace snapshotRules

std::optional<double> ProgressTracker::familyRate(const std::vector<double>& doneAt, double activeSeconds) {
    const std::size_t n = doneAt.size();
    if (n < 3 || !(doneAt[n - 1] - doneAt[0] > 2)) return std::nullopt;
    const std::size_t i = n >= 30 ? n - 30 : 0;
    const double span = doneAt[n - 1] - doneAt[i];
    if (span > 2) return double(n - 1 - i) / span * 60;
    return double(n) / std::max(activeSeconds, 1.0) * 60;
}

ScanProgress ProgressTracker::snapshot() {
    using namespace snapshotRules;
    using Item = ScanProgress::Item;

    // The shared traffic first, each figure under its owner's lock, none of
    // them under ours.
    const RemoteTraffic::Rates last10 = traffic_->poolRates(10);
    const RemoteTraffic::Rates last60 = traffic_->poolRates(60);
    const std::optional<qint64> sizeOverride = traffic_->poolSizeOverride();
    const qint64 heldLinks = traffic_->heldLinks();
    const double perLink = traffic_->perLink();
    const double width = traffic_->windowWidth();
    const RemoteTraffic::Counts counts = traffic_->windowCounts();
    const std::optional<double> holdUntil = traffic_->holdUntil();

    std::lock_guard lock(lock_);
    const double now = clock_->wall();
    // A wall clock set back must not make active time negative.
    const double active = std::max(0.0, activeSecondsLocked(now));
    ScanProgress r = s_.p;

    // The videos in hand, each with its meter's levels (one meter lock at a time).
    QList<Item> items = s_.inFlight.values();
    std::sort(items.begin(), items.end(), shownBefore);
    r.active.clear();
    for (Item& item : items) {
        const auto meter = s_.meters.constFind(item.id);
        item.meter = meter != s_.meters.cend() && *meter ? (*meter)->values() : QList<float>();
        r.active.append(item.name);
    }
    r.finds = s_.finds;
    r.findsTotal = s_.findsTotal;
    r.activeSeconds = active;

    // The shared remote traffic.
    r.window = std::isfinite(width) && width >= 1 ? qint64(std::min(width, 0x1p62)) : 0;
    r.links = sizeOverride ? *sizeOverride : RemoteTraffic::suggestedLinks(width);
    r.linksInUse = heldLinks;
    r.playbackHold = holdUntil && now < *holdUntil;
    r.requestsPerSecond = last10.requestsPerSecond;
    r.bytesPerSecond = last10.bytesPerSecond;
    r.requestsPerMinuteRate = last60.requestsPerSecond;
    r.refused = std::max<qint64>(0, counts.refused - s_.windowAtStart.refused);
    r.timeouts = std::max<qint64>(0, counts.timeouts - s_.windowAtStart.timeouts);
    const double perMinuteRequests = std::isfinite(r.requestsPerMinuteRate) ? r.requestsPerMinuteRate : 0;

    // The whole-file lane: bytes of the last minute, bytes still to come.
    double cameBytes = 0;
    std::optional<double> oldest;
    for (const Arrival& a : s_.wholeCame) {
        if (now - a.t > wholeRateSeconds) continue;
        cameBytes += double(a.bytes);
        oldest = oldest ? std::min(*oldest, a.t) : a.t;
    }
    r.whole.bytesPerSecond = oldest ? cameBytes / std::clamp(now - *oldest, 1.0, wholeRateSeconds) : 0;
    r.whole.bytesLeft = 0;
    for (auto it = s_.wholeBytes.cbegin(); it != s_.wholeBytes.cend(); ++it)
        r.whole.bytesLeft += std::max<qint64>(0, it.value() - s_.fetchedBytes.value(it.key(), 0));
    r.whole.inFlight = 0;

    // The lanes in hand and their progress.
    r.local.inFlight = r.remote.inFlight = r.cloud.inFlight = 0;
    double cloudFractions = 0, remoteFractions = 0;
    for (const Item& item : items) {
        if (s_.wholeIDs.contains(item.id)) r.whole.inFlight += 1;
        const double fraction = std::isfinite(item.fraction.value_or(0)) ? item.fraction.value_or(0) : 0;
        if (item.place == Item::Place::cloud) {
            r.cloud.inFlight += 1;
            cloudFractions += fraction;
        }
        if (item.remote) {
            r.remote.inFlight += 1;
            remoteFractions += fraction;
        } else if (item.place != Item::Place::cloud) {
            r.local.inFlight += 1;
        }
    }
    r.cloud.progress = laneProgress(r.cloud, cloudFractions);
    r.remote.progress = laneProgress(r.remote, remoteFractions);
    r.local.progress = laneProgress(r.local, 0);

    r.cloudBytes = s_.cloudBytes;
    r.cloudBytesPerSecond = 0;
    if (s_.cloudFirstAt && active - *s_.cloudFirstAt > 1 && s_.cloudBytes > 0)
        r.cloudBytesPerSecond = double(s_.cloudBytes) / (active - *s_.cloudFirstAt);

    r.videosPerMinute.reset();
    if (active > 0.5 && r.done > 0) r.videosPerMinute = double(r.done) / active * 60;
    r.local.perMinute = familyRate(s_.localDoneAt, active);
    r.remote.perMinute = familyRate(s_.remoteDoneAt, active);
    r.cloud.perMinute = familyRate(s_.cloudDoneAt, active);

    // iCloud: videos left at the lane's pace.
    if (const auto settled = settledEstimate(r.cloud)) {
        r.cloud.etaSeconds = *settled;
    } else {
        r.cloud.etaSeconds.reset();
        if (r.cloud.done >= 3 && r.cloud.perMinute && *r.cloud.perMinute > 0)
            r.cloud.etaSeconds = double(r.cloud.total - r.cloud.done) / *r.cloud.perMinute * 60;
    }

    // Local: bytes left at the whole scan's byte rate, blended with the
    // recent one once there are enough recent finishes.
    if (const auto settled = settledEstimate(r.local)) {
        r.local.etaSeconds = *settled;
    } else {
        r.local.etaSeconds.reset();
        if (r.local.done >= 5 && active >= 5 && s_.localWeightDone > 0) {
            double rate = s_.localWeightDone / active;
            if (s_.recent.size() >= 10) {
                const double span = s_.recent.back().t - s_.recent.front().t;
                if (span > 2) {
                    double recentWeight = 0;
                    for (auto it = s_.recent.begin() + 1; it != s_.recent.end(); ++it) recentWeight += it->w;
                    rate = 0.5 * rate + 0.5 * recentWeight / span;
                }
            }
            if (rate > 0) r.local.etaSeconds = std::max(0.0, s_.localWeightTotal - s_.localWeightDone) / rate;
        }
    }

    // Remote: range requests still to send at the last minute's request rate,
    // and no less than the whole-file bytes left at their rate.
    const qint64 remoteLeft = r.remote.total - r.remote.done;
    const qint64 wholeLeft = std::max<qint64>(0, r.whole.total - r.whole.done);
    std::optional<double> remoteETA;
    if (const auto settled = settledEstimate(r.remote)) {
        remoteETA = *settled;
    } else if (r.remote.done + s_.planned.size() >= 3 && perMinuteRequests > 0.5) {
        const double fallback = perLink > 0 ? 30 * perLink : 150;
        double perVideo = fallback;
        if (!s_.planned.isEmpty()) {
            double requests = 0;
            for (const Plan& plan : s_.planned) requests += double(plan.requests);
            perVideo = std::max(fallback, requests / double(s_.planned.size()));
        }
        double pending = 0;
        qint64 rangePlans = 0;
        for (auto it = s_.planned.cbegin(); it != s_.planned.cend(); ++it) {
            if (s_.wholeIDs.contains(it.key())) continue;
            rangePlans += 1;
            const double size = it->bytes < 2 ? 1.0 : double(it->bytes);
            const double fetched = double(s_.fetchedBytes.value(it.key(), 0));
            pending += double(it->requests) * std::max(0.0, 1 - fetched / size);
        }
        const qint64 unplanned = std::max<qint64>(0, remoteLeft - rangePlans - wholeLeft);
        remoteETA = (pending + perVideo * double(unplanned)) / perMinuteRequests;
    }
    if (remoteLeft > 0 && wholeLeft > 0 && r.whole.bytesPerSecond > 0 && std::isfinite(r.whole.bytesPerSecond))
        remoteETA = std::max(remoteETA.value_or(0), double(r.whole.bytesLeft) / r.whole.bytesPerSecond);
    makeFinite(remoteETA);
    // While a clip plays from Dropbox its fetches wait: the estimate shown
    // stands still rather than climbing.
    if (r.playbackHold && remoteLeft > 0) {
        if (s_.heldRemoteETA) remoteETA = s_.heldRemoteETA;
    } else {
        s_.heldRemoteETA = remoteETA;
    }
    r.remote.etaSeconds = remoteETA;

    // The whole scan.
    r.etaSeconds.reset();
    if (r.cloud.total != 0) {
        bool everyOne = true;
        for (const ScanProgress::Lane* lane : {&r.local, &r.remote, &r.cloud}) {
            if (lane->total <= 0) continue;
            if (!lane->etaSeconds) {
                everyOne = false;
                break;
            }
            r.etaSeconds = std::max(r.etaSeconds.value_or(0), *lane->etaSeconds);
        }
        if (!everyOne) r.etaSeconds.reset();
    } else if (r.local.etaSeconds && r.remote.etaSeconds) {
        r.etaSeconds = std::max(*r.local.etaSeconds, *r.remote.etaSeconds);
    } else if (r.remote.total == 0) {
        r.etaSeconds = r.local.etaSeconds;
    } else if (r.local.total - r.local.done <= 0) {
        r.etaSeconds = r.remote.etaSeconds;
    }

    r.items = std::move(items);
    makeFinite(r);
    return r;
}

}  // namespace sonark
