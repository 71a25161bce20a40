/*
 * Keeps the size of the request window in step with how the server answers: trouble lowers it at
 * once, while growth waits for the end of an epoch. Refusals, time-outs and slowness all go
 * through one cutting routine, which enforces the spacing and the limits. The caller passes the
 * current time to each operation and must not let it run backwards, because the lookups rely on
 * answers being in time order. A returned change means that the size really moved.
 */
#include "dropbox/Governor.h"

#include <algorithm>
#include <cstddef>

namespace sonark::dropbox {

QString Governor::toText(Why why) {
    switch (why) {
        case Why::refusal: return QStringLiteral("429");
        case Why::timeout: return QStringLiteral("timeout");
        case Why::slow: return QStringLiteral("slow");
        case Why::clean: return QStringLiteral("clean");
        case Why::rested: return QStringLiteral("rested");
    }
    return {};
}

std::vector<Governor::Answer>::const_iterator Governor::firstWithin(double within, double now) const {
    // Answers come in time order (the window's clock only moves forward), so
    // those within the span are the tail of the list.
    return std::partition_point(answers.begin(), answers.end(), [&](const Answer& a) { return now - a.t > within; });
}

std::optional<double> Governor::quantile(double q, double within, double now) const {
    std::vector<double> times;
    for (auto it = firstWithin(within, now); it != answers.end(); ++it) times.push_back(it->ms);
    if (times.empty()) return std::nullopt;
    // The index is q times n, rounded down and capped at the last element. At q = 0.9, 10 answers
    // give index 9, the slowest, and 20 give index 18, the second slowest.
    const std::size_t n = times.size();
    // The element a full sort would put at this index.
    const auto at = times.begin() + std::ptrdiff_t(std::min(n - 1, static_cast<std::size_t>(q * double(n))));
    std::nth_element(times.begin(), at, times.end());
    return *at;
}

double Governor::served(double within, double now) const {
    const auto first = firstWithin(within, now);
    if (first == answers.end()) return 0;
    const auto n = answers.end() - first;
    // Divides by the age of the oldest answer in the span, so a short history is not diluted: 30
    // answers since 3 s ago give 10 per second even for a span of 10. The minimum of 1 s keeps one
    // fresh answer from looking like a huge rate.
    return double(n) / std::max(std::min(now - first->t, within), 1.0);
}

bool Governor::underPressure(double now) const {
    // Ages are checked again here because old refusals are removed only when a new one arrives.
    const auto r = std::count_if(refusals.begin(), refusals.end(), [now](double t) { return now - t <= refusalSpan; });
    if (r < 2) return false;
    const auto a = answers.end() - firstWithin(refusalSpan, now);
    // Two refusals beside 98 answers are exactly 2 % and do not press; beside 97 they do.
    return double(r) / double(r + a) > 0.02;
}

void Governor::noteAnswer(double ms, double now) {
    const bool trim = answers.size() >= trimCount || (!answers.empty() && now - answers.front().t > trimSeconds);
    answers.push_back({now, ms});
    if (trim)
        answers.erase(std::remove_if(answers.begin(), answers.end(), [now](const Answer& a) { return now - a.t > keptSeconds; }),
                      answers.end());
}

std::optional<Governor::Change> Governor::note429(double now, bool certain) {
    refusals.push_back(now);
    refusals.erase(std::remove_if(refusals.begin(), refusals.end(), [now](double t) { return now - t > refusalSpan; }),
                   refusals.end());
    // An uncertain refusal that cuts nothing stays in the list, so it can help the next one reach
    // the threshold.
    if (!certain && !underPressure(now)) return std::nullopt;
    // Counted even when the spacing refuses the cut: the epoch cannot grow.
    ++epoch429;
    return cut(Why::refusal, w * refusalCut, now);
}

std::optional<Governor::Change> Governor::noteTimeout(double now) {
    ++epochTimeouts;
    return cut(Why::timeout, w * timeoutCut, now);
}

std::optional<Governor::Change> Governor::cut(Why why, double target, double now) {
    // Refusals arriving together lower the window once: 24 goes to 12, not on to 6. The first cut
    // always passes, since `lastCut` starts at minus infinity.
    if (now - lastCut < cutSpacing) return std::nullopt;
    const double old = w;
    w = std::max(std::min(target, ceiling), smallest);
    lastCut = now;
    // The epoch's refusal and time-out counts are left standing, so the epoch begun here cannot
    // grow after either; the next one can.
    epochStart = now;
    saturated = false;
    if (w == old) return std::nullopt;
    return Change{old, w, why};
}

std::optional<Governor::Change> Governor::step(double now) {
    const std::optional<double> p = quantile(0.9, slowSeconds, now);
    if (p && *p > slowMs) {
        if (!slowSince) slowSince = now;
        // Slowness must last 5 s and the last cut be 5 s old. Restarting `slowSince` after a cut
        // asks for another 5 s before the next.
        if (now - *slowSince >= slowSeconds && now - lastCut >= slowSeconds) {
            if (auto change = cut(Why::slow, w * slowCut, now)) {
                slowSince = now;
                return change;
            }
        }
    } else {
        slowSince.reset();
    }
    if (now - epochStart < epochSeconds) return std::nullopt;
    const std::optional<double> e = quantile(0.9, now - epochStart, now);
    const bool grows = epoch429 == 0 && epochTimeouts == 0 && !underPressure(now) && saturated && e && *e < calmMs &&
                       now - lastCut >= cutSpacing && w < ceiling;
    const double old = w;
    if (grows) w = std::min(w + growth, ceiling);
    // Must follow the growth test, which reads the flags and counts cleared here.
    newEpoch(now);
    if (!grows) return std::nullopt;
    return Change{old, w, Why::clean};
}

std::optional<Governor::Change> Governor::rest(double now) {
    // Only the age of the last cut is tested; that the window has been idle is for the caller to
    // know.
    if (now - lastCut < restSeconds) return std::nullopt;
    newEpoch(now);
    slowSince.reset();
    const double target = std::min(startWindow, ceiling);
    if (w >= target) return std::nullopt;
    const double old = w;
    w = target;
    return Change{old, w, Why::rested};
}

void Governor::newEpoch(double now) {
    epochStart = now;
    saturated = false;
    epoch429 = 0;
    epochTimeouts = 0;
}

}  // namespace sonark::dropbox
