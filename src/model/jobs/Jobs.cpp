/*
 * Turns scan reasons into names and back, classes them as automatic or late joining, and picks the
 * videos that may be tried again. The functions keep no state of their own; the job runner uses
 * the two classes to decide whether an ask is held back, joined to the running scan or queued.
 */
#include "model/jobs/Jobs.h"

#include "index/ReadState.h"

#include <algorithm>
#include <array>

namespace sonark {

namespace {

// Indexed by the enum's value, so the order must match ScanAsk exactly.
constexpr std::array<const char*, 13> askNames{"button", "watcher", "photos", "listing", "connect", "settings", "woven",
                                               "rules",  "launch",  "added",  "more",    "retry",   "backoff"};

}  // namespace

QString scanAskName(ScanAsk ask) { return QString::fromLatin1(askNames.at(std::size_t(ask))); }

std::optional<ScanAsk> scanAskFromName(const QString& name) {
    for (std::size_t i = 0; i < askNames.size(); ++i)
        if (name == QLatin1String(askNames[i])) return ScanAsk(i);
    return std::nullopt;
}

bool isAutomatic(std::optional<ScanAsk> ask) {
    if (!ask) return false;
    switch (*ask) {
    case ScanAsk::watcher:
    case ScanAsk::photos:
    case ScanAsk::listing:
    case ScanAsk::more:
    case ScanAsk::backoff:
        return true;
    default:
        return false;
    }
}

bool isLateJoiner(std::optional<ScanAsk> ask) {
    if (!ask) return false;
    switch (*ask) {
    case ScanAsk::added:
    case ScanAsk::photos:
    case ScanAsk::connect:
    case ScanAsk::rules:
        return true;
    default:
        return false;
    }
}

std::vector<ScanJob> dueForRetry(const std::vector<ScanJob>& jobs, double now) {
    const std::vector<double>& waits = retryWaits();
    std::vector<ScanJob> due;
    for (const ScanJob& job : jobs) {
        if (!job.taken) {
            due.push_back(job);
            continue;
        }
        // Retries of 0 and 1 use the first wait and 2 uses the second; higher counts stop at the
        // last entry. The list of waits must not be empty.
        const std::size_t at = std::min<std::size_t>(job.retries >= 2 ? std::size_t(job.retries - 1) : 0, waits.size() - 1);
        if (now >= *job.taken + waits[at]) due.push_back(job);
    }
    return due;
}

}  // namespace sonark
