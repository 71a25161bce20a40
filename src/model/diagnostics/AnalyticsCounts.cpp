// The launch, crash and review counts of the usage store.
#include "diagnostics/UsageCounts.h"
#include "foundation/Journal.h"
#include "model/FieldWrites.h"
#include "model/diagnostics/Analytics.h"

#include <algorithm>

namespace sonark {

QVariantMap Analytics::appOpenProps(double now) {
    QVariantMap props;
    // Read before lastOpen is overwritten below, since the hours are measured from the previous
    // launch.
    const std::optional<double> last = state.get().lastOpen;
    props.insert(QStringLiteral("first"), !last.has_value());
    if (last) props.insert(QStringLiteral("hoursSinceLast"), usage::hoursSince(*last, now));
    if (gate_.open()) {
        FieldWrites::modify(state, [now](State& s) { s.lastOpen = now; });
        saveState();
    }
    return props;
}

// Crashes are marked as counted even when the answer is no, so a later yes does not report them.
void Analytics::noteCrashes(const QList<CrashSummary>& summaries, double now) {
    if (!gate_.open()) return;
    if (!state.get().countingSince) {
        // What is already there when counting begins is never reported.
        FieldWrites::modify(state, [&](State& s) {
            s.countingSince = now;
            s.counted.clear();
            for (const CrashSummary& c : summaries) s.counted.append(usage::countedOf(c));
        });
        saveState();
        return;
    }
    const QList<CrashSummary> fresh =
        usage::freshSummaries(summaries, state.get().counted, state.get().countingSince, now);
    // Old entries are forgotten only after freshSummaries has compared against them; one exactly
    // countedSeconds old stays.
    FieldWrites::modify(state, [&](State& s) {
        for (const CrashSummary& c : fresh) s.counted.append(usage::countedOf(c));
        s.counted.removeIf([&](const Counted& c) { return c.date < now - usage::countedSeconds; });
    });
    // Saved before the report, so an end in between loses the report instead of repeating it at
    // the next launch.
    saveState();
    if (fresh.isEmpty()) return;
    const QVariantMap props = usage::diagnosticProps(fresh);
    journal(QStringLiteral("metrics.diagnostic"), props);
    if (consent.get() != false) record(QStringLiteral("metrics.diagnostic"), usage::cleanProps(props));
}

void Analytics::countUsage(const QString& key, qint64 amount) { tally_.add(key, amount); }

// Taking the tallies empties them even when nothing may be recorded; the counts then reach only
// the journal, and the result is still true.
bool Analytics::flushCounts() {
    const QHash<QString, qint64> taken = tally_.take();
    if (taken.isEmpty()) return false;
    const QString screenPrefix = QStringLiteral("screen.");
    QVariantMap review;
    QVariantMap screens;
    for (auto it = taken.cbegin(); it != taken.cend(); ++it) {
        // A key "screen.x" counted 3 times becomes "x": 3 in the screen event; keys without the
        // prefix go to the review event unchanged.
        if (it.key().startsWith(screenPrefix))
            screens.insert(it.key().mid(screenPrefix.size()), it.value());
        else
            review.insert(it.key(), it.value());
    }
    const auto report = [this](const QString& name, const QVariantMap& props) {
        // With only screen keys taken, the review event is left out rather than sent empty.
        if (props.isEmpty()) return;
        journal(name, props);
        if (recording()) record(name, usage::cleanProps(props));
    };
    report(QStringLiteral("review.session"), review);
    report(QStringLiteral("screen.open"), screens);
    return true;
}

}  // namespace sonark
