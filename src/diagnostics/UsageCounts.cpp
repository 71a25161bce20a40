/*
 * Picks the crash summaries that still need counting and boils them down to the properties of one
 * diagnostic event. Earlier counted entries are reshaped into summaries, so one test tells whether
 * a run's end was counted before or appears twice in the list at hand. Nothing is kept between
 * calls: the outcome rests on the counted entries passed in.
 */
#include "diagnostics/UsageCounts.h"

#include "core/Regex.h"
#include "diagnostics/Redaction.h"
#include "diagnostics/UsageValue.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace sonark::usage {

namespace {

// The shape of a counted entry that ended its run, for run matching.
CrashSummary endedRunOf(const Counted& c) {
    CrashSummary s;
    s.id = c.id;
    // A counted entry stores only that the run ended, not how, so crash stands in for an
    // unexpected exit too.
    s.kind = CrashSummary::Kind::crash;
    s.date = c.date;
    s.pid = c.pid;
    s.launched = c.launched;
    return s;
}

std::optional<qint64> decimalInteger(const QString& text) {
    // The pattern is checked first because toLongLong alone also accepts white space around the
    // digits.
    static const Regex pattern(u"[+-]?[0-9]+");
    if (!pattern.matchesWhole(text)) return std::nullopt;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    // Digits past the 64-bit range match the pattern but fail here: 9223372036854775808 gives
    // none.
    if (!ok) return std::nullopt;
    return v;
}

}  // namespace

Counted countedOf(const CrashSummary& s) { return Counted{s.id, s.date, s.pid, s.launched, s.endsRun()}; }

qint64 hoursSince(double last, double now) {
    // Rounding down makes 7199 seconds 1 hour and 3599 seconds 0.
    const double hours = std::floor((now - last) / 3600);
    return hours < 1 ? 0 : static_cast<qint64>(hours);
}

QList<CrashSummary> freshSummaries(const QList<CrashSummary>& summaries, const QList<Counted>& counted,
                                   std::optional<double> since, double now) {
    QSet<QString> known;
    QList<CrashSummary> ended;
    for (const Counted& c : counted) {
        known.insert(c.id);
        if (c.endedApp) ended.append(endedRunOf(c));
    }
    // Oldest first, so the earliest report of a run's end is the one kept; equal dates keep their
    // given order.
    QList<CrashSummary> sorted = summaries;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CrashSummary& a, const CrashSummary& b) { return a.date < b.date; });
    QList<CrashSummary> fresh;
    QSet<QString> taken;
    for (const CrashSummary& s : sorted) {
        if (s.duringTests || (since && s.date < *since) || known.contains(s.id) || taken.contains(s.id)) continue;
        if (s.date < now - countedSeconds) continue;
        // Reports that end no run skip this test, so several from one run all count if their ids
        // differ.
        if (s.endsRun()) {
            const auto same = [&](const CrashSummary& other) { return CrashSummary::sameRun(other, s); };
            if (std::any_of(ended.cbegin(), ended.cend(), same)) continue;
            if (std::any_of(fresh.cbegin(), fresh.cend(), same)) continue;
        }
        taken.insert(s.id);
        fresh.append(s);
    }
    return fresh;
}

QVariantMap diagnosticProps(const QList<CrashSummary>& fresh) {
    using Kind = CrashSummary::Kind;
    QVariantMap props;
    const std::pair<Kind, const char*> kinds[] = {{Kind::crash, "crashes"},
                                                  {Kind::hang, "hangs"},
                                                  {Kind::cpu, "cpuExceptions"},
                                                  {Kind::diskWrites, "diskExceptions"},
                                                  {Kind::unexpectedExit, "exits"}};
    for (const auto& entry : kinds) {
        const Kind kind = entry.first;
        const auto n = std::count_if(fresh.cbegin(), fresh.cend(), [kind](const CrashSummary& s) { return s.kind == kind; });
        if (n > 0) props.insert(QLatin1String(entry.second), static_cast<qint64>(n));
    }
    // The strict comparison keeps the first of two crashes with equal dates. Unexpected exits are
    // counted above but never supply the details below.
    const CrashSummary* latest = nullptr;
    for (const CrashSummary& s : fresh)
        if (s.kind == Kind::crash && (!latest || s.date > latest->date)) latest = &s;
    if (!latest) return props;

    static const Regex exception(u"\\bEXC_[A-Z_]+\\b");
    static const Regex signal(u"\\bSIG[A-Z]+\\b");
    // A reason such as "EXC_BAD_ACCESS (SIGSEGV)" gives EXC_BAD_ACCESS as the exception and
    // SIGSEGV as the signal.
    const QString reason = latest->reason.value_or(QString());
    if (auto m = exception.firstMatch(reason)) props.insert(QStringLiteral("exception"), m->text(reason));
    if (auto m = signal.firstMatch(reason)) props.insert(QStringLiteral("signal"), m->text(reason));
    if (auto build = decimalInteger(latest->build)) props.insert(QStringLiteral("crashBuild"), *build);
    // The frame noted in the summary wins; the frame list is searched only when that is absent or
    // empty.
    const std::optional<QString> top =
        latest->ownFrame && !latest->ownFrame->isEmpty() ? latest->ownFrame : findOwnFrame(latest->frames);
    if (top && isToken(*top)) props.insert(QStringLiteral("top"), *top);
    return props;
}

}  // namespace sonark::usage
