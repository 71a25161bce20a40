/*
 * Keeps a deduplicated list of crash reports, newest first, together with what the user-facing
 * list has dropped, and stores both as JSON. Two memories stop a dropped crash from coming back:
 * report ids, and marks of the runs they ended. add checks both before it takes a summary, and
 * prune lets reports and memories expire by the same cutoff. The static operations on a folder
 * load the ledger, change it and save it whole.
 */
#include "diagnostics/CrashLedger.h"

#include "diagnostics/DiagnosticsFiles.h"
#include "diagnostics/JsonFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace sonark {

namespace {

// The earlier source in the order of preference is the better one.
bool betterSource(CrashSummary::Source a, CrashSummary::Source b) { return int(a) < int(b); }

// Stable, so reports with equal dates keep the order they had before.
void sortNewestFirst(QList<CrashSummary>& reports) {
    std::stable_sort(reports.begin(), reports.end(),
                     [](const CrashSummary& a, const CrashSummary& b) { return a.date > b.date; });
}

QJsonObject markJson(const SessionMark& m) {
    QJsonObject o{{QStringLiteral("pid"), QJsonValue(m.pid)},
                  {QStringLiteral("date"), diagnosticsFiles::dateText(m.date)}};
    if (m.launched) o.insert(QStringLiteral("launched"), diagnosticsFiles::dateText(*m.launched));
    return o;
}

std::optional<SessionMark> markFromJson(const QJsonValue& value) {
    using namespace jsonFields;
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto pid = integerField(o.value(QStringLiteral("pid")));
    const auto date = jsonFields::dateField(o.value(QStringLiteral("date")));
    // The ok flag tells a launch date that is absent, which is allowed, from one that is present
    // but malformed, which rejects the mark.
    const auto launched = optionalField(o, QStringLiteral("launched"), jsonFields::dateField);
    if (!pid || !date || !launched.ok) return std::nullopt;
    return SessionMark{*pid, launched.value, *date};
}

}  // namespace

// Entries dated exactly at the cutoff stay. The result counts removed reports only, not the
// forgotten ids and runs that expire with them.
int CrashLedger::prune(double now) {
    const double cutoff = now - keepSeconds;
    const qsizetype before = reports.size();
    reports.removeIf([cutoff](const CrashSummary& s) { return s.date < cutoff; });
    forgotten.removeIf([cutoff](const QMap<QString, double>::iterator& it) { return it.value() < cutoff; });
    if (forgottenSessions)
        forgottenSessions->removeIf([cutoff](const SessionMark& m) { return m.date < cutoff; });
    return int(before - reports.size());
}

// Refuses a forgotten or already listed id first. For a summary that ends a run it then looks for
// the same run, as one crash can arrive from several sources under different ids; the better
// source replaces the other in place. True means the list changed.
bool CrashLedger::add(const CrashSummary& s) {
    if (forgotten.contains(s.id)) return false;
    if (std::any_of(reports.cbegin(), reports.cend(), [&](const CrashSummary& r) { return r.id == s.id; }))
        return false;
    if (s.endsRun()) {
        if (forgottenSessions && std::any_of(forgottenSessions->cbegin(), forgottenSessions->cend(),
                                             [&](const SessionMark& m) { return CrashSummary::sameRun(m, s); }))
            return false;
        const auto r = std::find_if(reports.begin(), reports.end(),
                                    [&](const CrashSummary& r) { return CrashSummary::sameRun(r, s); });
        if (r != reports.end()) {
            // An equal source is not better, so the report that came first stays.
            if (!betterSource(s.source, r->source)) return false;
            // The newcomer's id and details win, but an answer already given must survive, and a
            // journal or launch time it lacks is taken from the report it replaces.
            CrashSummary merged = s;
            merged.answered = r->answered || s.answered;
            if (merged.journal.isEmpty()) merged.journal = r->journal;
            if (!merged.launched) merged.launched = r->launched;
            *r = std::move(merged);
            // The replacement may carry another date than the old report, so its place can change.
            sortNewestFirst(reports);
            return true;
        }
    }
    reports.append(s);
    sortNewestFirst(reports);
    return true;
}

// The result holds the summaries as passed in, not as merged. When a weaker source comes before a
// better one for the same run, both are in it.
QList<CrashSummary> CrashLedger::addAll(const QList<CrashSummary>& summaries, double now) {
    const double cutoff = now - keepSeconds;
    QList<CrashSummary> taken;
    for (const CrashSummary& s : summaries)
        if (s.date >= cutoff && add(s)) taken.append(s);
    return taken;
}

QByteArray CrashLedger::encode() const {
    QJsonArray list;
    for (const CrashSummary& s : reports) list.append(s.toJson());
    QJsonObject ids;
    for (auto it = forgotten.cbegin(); it != forgotten.cend(); ++it)
        ids.insert(it.key(), diagnosticsFiles::dateText(it.value()));
    QJsonObject o{{QStringLiteral("reports"), list}, {QStringLiteral("forgotten"), ids}};
    // An unset list is left out and an empty one is written as [], so decode can restore the
    // difference.
    if (forgottenSessions) {
        QJsonArray marks;
        for (const SessionMark& m : *forgottenSessions) marks.append(markJson(m));
        o.insert(QStringLiteral("forgottenSessions"), marks);
    }
    // QJsonObject keeps its keys sorted.
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// All or nothing: one malformed report, date or mark makes the whole ledger unreadable, so a
// caller never gets part of it.
std::optional<CrashLedger> CrashLedger::decode(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue list = o.value(QStringLiteral("reports"));
    const QJsonValue ids = o.value(QStringLiteral("forgotten"));
    if (!list.isArray() || !ids.isObject()) return std::nullopt;
    CrashLedger ledger;
    for (const QJsonValue& item : list.toArray()) {
        auto s = CrashSummary::fromJson(item);
        if (!s) return std::nullopt;
        ledger.reports.append(std::move(*s));
    }
    const QJsonObject idObject = ids.toObject();
    for (auto it = idObject.begin(); it != idObject.end(); ++it) {
        const auto date = jsonFields::dateField(it.value());
        if (!date) return std::nullopt;
        ledger.forgotten.insert(it.key(), *date);
    }
    const QJsonValue marks = o.value(QStringLiteral("forgottenSessions"));
    // A missing or null entry leaves the optional unset and is no error; any other value that is
    // not an array is.
    if (!marks.isUndefined() && !marks.isNull()) {
        if (!marks.isArray()) return std::nullopt;
        QList<SessionMark> read;
        for (const QJsonValue& item : marks.toArray()) {
            auto m = markFromJson(item);
            if (!m) return std::nullopt;
            read.append(*m);
        }
        ledger.forgottenSessions = std::move(read);
    }
    return ledger;
}

LoadedLedger CrashLedger::load(const QString& dir) {
    const auto bytes = diagnosticsFiles::read(dir + u'/' + fileName);
    if (!bytes) return {};
    auto ledger = decode(*bytes);
    if (!ledger) return {CrashLedger{}, FileState::undecodable};
    return {std::move(*ledger), FileState::read};
}

void CrashLedger::save(const QString& dir) const { diagnosticsFiles::write(dir, fileName, encode()); }

int CrashLedger::forgetAll(const QString& dir) {
    CrashLedger ledger = load(dir).ledger;
    // Set even when no report below qualifies, so the saved file then holds the list, if only an
    // empty one.
    if (!ledger.forgottenSessions) ledger.forgottenSessions.emplace();
    for (const CrashSummary& r : ledger.reports) {
        // Stored with the report's own date, not the current time, so prune forgets the id when
        // the report itself would have expired.
        ledger.forgotten.insert(r.id, r.date);
        // A run can be recognised later only by its process, so reports without a usable pid are
        // remembered by id alone.
        if (r.endsRun() && r.pid && *r.pid >= 1) ledger.forgottenSessions->append({*r.pid, r.launched, r.date});
    }
    // Counted before the clear below empties the list.
    const int count = int(ledger.reports.size());
    ledger.reports.clear();
    ledger.save(dir);
    return count;
}

void CrashLedger::markAnswered(const QSet<QString>& ids, const QString& dir) {
    LoadedLedger loaded = load(dir);
    // Without a ledger file there is nothing to mark, and returning here avoids creating one.
    if (loaded.state == FileState::missing) return;
    for (CrashSummary& r : loaded.ledger.reports)
        if (ids.contains(r.id)) r.answered = true;
    loaded.ledger.save(dir);
}

}  // namespace sonark
