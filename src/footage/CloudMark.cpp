/*
 * Keeps the furthest point a download reached, with the time it got there, and turns free-space
 * readings into a paused flag. Reports go through progress, which changes fraction and time
 * together under the lock. Readers copy both under the same lock, so sinceGrowth subtracts a time
 * that belongs to one whole mark.
 */
#include "footage/CloudMark.h"

#include "foundation/concurrency/Clock.h"

#include <QString>

namespace sonark {

CloudMark::CloudMark(std::function<double()> clock)
    : clock_(clock ? std::move(clock) : std::function<double()>([] { return Clock::shared()->awake(); })) {
    mark_.at = clock_();
}

void CloudMark::progress(double fraction) {
    std::lock_guard guard(lock_);
    // Written as a negation so that NaN is dropped too: once stored, no later fraction would
    // compare larger.
    if (!(fraction > mark_.fraction)) return;
    mark_.fraction = fraction;
    mark_.at = clock_();
}

CloudMark::Reading CloudMark::read() const {
    std::lock_guard guard(lock_);
    return mark_;
}

double CloudMark::sinceGrowth() const { return clock_() - read().at; }

void CloudMark::note(double fraction, const std::function<void(double)>& forward) {
    progress(fraction);
    if (forward) forward(fraction);
}

CloudStalled::CloudStalled(double seconds, double fraction)
    : Failure(QStringLiteral("iCloud sent nothing for %1 s (%2 % downloaded).")
                  .arg(seconds)
                  .arg(qRound(fraction * 100))
                  .toStdString(),
              "cloudStalled"),
      seconds_(seconds),
      fraction_(fraction) {}

void CloudDiskGate::apply(std::optional<qint64> freeBytes) {
    if (!freeBytes) return;
    // With pauseBelow 10 and resumeAbove 20, readings of 9, 15 and 20 give paused, still paused,
    // open.
    if (!paused && *freeBytes < pauseBelow)
        paused = true;
    else if (paused && *freeBytes >= resumeAbove)
        paused = false;
}

}  // namespace sonark
