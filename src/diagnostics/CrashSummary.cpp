/*
 * Gives crash records their rules of identity and their two written forms. Process id, launch time
 * and date are reduced to one small set of facts, from which both sameRun overloads decide whether
 * two records, or a record and a forgotten run, belong together. toJson and fromJson carry a
 * record to and from the stored ledger and must agree on keys and enum spellings. reportText
 * builds the version for people, with labels and dates of its own that are not read back.
 */
#include "diagnostics/CrashSummary.h"

#include "diagnostics/CrashLedger.h"
#include "diagnostics/DiagnosticsFiles.h"
#include "diagnostics/JsonFields.h"
#include "diagnostics/JournalScrub.h"

#include <QDateTime>
#include <QJsonArray>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/simpletz.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace sonark {

namespace {

// Launch times of one run lie less than this apart (either way).
constexpr double sameLaunchSeconds = 120;
// Without launch times: dates of one run lie less than this apart.
constexpr double sameDateSeconds = 600;
// One launch time known: the other's date may lie this much before it (the
// clocks of the sources differ a little) and less than this long after it.
constexpr double dateBeforeLaunchSeconds = 120;
constexpr double runLengthSeconds = 1'209'600;  // 14 days

// The common shape to which a CrashSummary and a SessionMark are brought, so that one comparison
// serves both.
struct RunFacts {
    std::optional<qint64> pid;
    std::optional<double> launched;
    double date = 0;
};

// The pid alone is not enough, as the system reuses pids; times must agree too. With pid 4242,
// launches at 1000 and 1100 are one run, 1000 and 1120 are not. The relation is not transitive:
// launches at 0, 100 and 200 match their neighbours, but the first does not match the last.
bool sameRunFacts(const RunFacts& a, const RunFacts& b) {
    // Zero and negative pids match nothing, which also covers a SessionMark left at its default
    // pid of 0.
    if (!a.pid || !b.pid || *a.pid != *b.pid || *a.pid <= 0) return false;
    if (a.launched && b.launched) return std::abs(*a.launched - *b.launched) < sameLaunchSeconds;
    if (!a.launched && !b.launched) return std::abs(a.date - b.date) < sameDateSeconds;
    // One side has the launch, the other lends its date. For a launch at 10000, dates from 9880 up
    // to but not including 1219600 fit.
    const double launch = a.launched ? *a.launched : *b.launched;
    const double date = a.launched ? b.date : a.date;
    return date >= launch - dateBeforeLaunchSeconds && date < launch + runLengthSeconds;
}

RunFacts runFacts(const CrashSummary& s) { return {s.pid, s.launched, s.date}; }

// An empty list gives an empty array, not a missing key, which fromJson would refuse.
QJsonArray textArray(const QStringList& list) {
    QJsonArray out;
    for (const QString& s : list) out.append(s);
    return out;
}

}  // namespace

// These spellings are stored in the ledger. Changing one makes existing records unreadable, and a
// single unreadable record costs the whole file.
QString toText(CrashSummary::Kind kind) {
    switch (kind) {
    case CrashSummary::Kind::crash: return QStringLiteral("crash");
    case CrashSummary::Kind::hang: return QStringLiteral("hang");
    case CrashSummary::Kind::cpu: return QStringLiteral("cpu");
    case CrashSummary::Kind::diskWrites: return QStringLiteral("diskWrites");
    case CrashSummary::Kind::unexpectedExit: return QStringLiteral("unexpectedExit");
    }
    return {};
}

// Compares with toText, so the spellings live in one place, but the list of kinds is kept by hand:
// a new kind left out here would be written and then refused on reading.
std::optional<CrashSummary::Kind> kindFromText(const QString& text) {
    for (auto k : {CrashSummary::Kind::crash, CrashSummary::Kind::hang, CrashSummary::Kind::cpu,
                   CrashSummary::Kind::diskWrites, CrashSummary::Kind::unexpectedExit})
        if (toText(k) == text) return k;
    return std::nullopt;
}

QString toText(CrashSummary::Source source) {
    switch (source) {
    case CrashSummary::Source::crashReport: return QStringLiteral("crashReport");
    case CrashSummary::Source::metricKit: return QStringLiteral("metricKit");
    case CrashSummary::Source::marker: return QStringLiteral("marker");
    }
    return {};
}

// The list needs a new source added by hand, as in kindFromText.
std::optional<CrashSummary::Source> sourceFromText(const QString& text) {
    for (auto s : {CrashSummary::Source::crashReport, CrashSummary::Source::metricKit, CrashSummary::Source::marker})
        if (toText(s) == text) return s;
    return std::nullopt;
}

// For display: the stored form comes from toText, so wording can change here without touching
// existing ledgers.
QString kindLabel(CrashSummary::Kind kind) {
    switch (kind) {
    case CrashSummary::Kind::crash: return QStringLiteral("Crash");
    case CrashSummary::Kind::hang: return QStringLiteral("Hang");
    case CrashSummary::Kind::cpu: return QStringLiteral("Heavy CPU use");
    case CrashSummary::Kind::diskWrites: return QStringLiteral("Heavy disk writing");
    case CrashSummary::Kind::unexpectedExit: return QStringLiteral("Closed without quitting");
    }
    return {};
}

// Hangs and heavy CPU or disk use leave the program running, so one run may have several of them;
// they are kept out of sameRun by this.
bool CrashSummary::endsRun() const { return kind == Kind::crash || kind == Kind::unexpectedExit; }

bool CrashSummary::sameRun(const CrashSummary& a, const CrashSummary& b) {
    return a.endsRun() && b.endsRun() && sameRunFacts(runFacts(a), runFacts(b));
}

bool CrashSummary::sameRun(const SessionMark& mark, const CrashSummary& s) {
    return s.endsRun() && sameRunFacts({mark.pid, mark.launched, mark.date}, runFacts(s));
}

// 1740817812 in Europe/Berlin gives "1 Mar 2025, 09:30 +0100". Empty text when ICU cannot set up
// the format.
QString crashDateText(double seconds, const QTimeZone& zone) {
    // ICU's pattern letters: Qt's date formats have no "xx" (offset as +0100).
    UErrorCode status = U_ZERO_ERROR;
    // The fixed locale keeps English month names whatever the user's language.
    icu::SimpleDateFormat format(icu::UnicodeString(u"d MMM yyyy, HH:mm xx"), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return {};
    const QByteArray id = zone.isValid() ? zone.id() : QByteArray("UTC");
    // The caller owns the zone returned. For an unknown name ICU answers with its "unknown" zone
    // rather than null, hence the comparison below.
    icu::TimeZone* icuZone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.constData()));
    if (*icuZone == icu::TimeZone::getUnknown()) {
        // A zone ICU does not name (a fixed offset such as "UTC+05:30"): its offset at that moment.
        delete icuZone;
        const QDateTime at = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(seconds)), Qt::UTC);
        // Qt gives the offset in seconds, ICU wants milliseconds: +05:30 is 19800, passed as
        // 19800000.
        icuZone = new icu::SimpleTimeZone(zone.isValid() ? zone.offsetFromUtc(at) * 1000 : 0, icu::UnicodeString(u"fixed"));
    }
    // The format takes ownership of the zone here, so it must not be deleted afterwards.
    format.adoptTimeZone(icuZone);
    icu::UnicodeString out;
    // ICU counts in milliseconds. floor, unlike a cast, also rounds times before 1970 downwards:
    // -0.5 becomes -1.
    format.format(std::floor(seconds) * 1000.0, out);
    // The buffer need not end in a zero, so the length is passed; QString copies the text before
    // out goes away.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

// Optional details that are absent leave no line behind, not even a label. Frame numbers start at
// 0 and follow the stored order.
QString CrashSummary::reportText(const QTimeZone& zone) const {
    QStringList lines;
    lines.append(kindLabel(kind) + QStringLiteral(" · ") + crashDateText(date, zone) + QStringLiteral(" · Sonark ") +
                 version + QStringLiteral(" (") + build + QStringLiteral(") · ") + os);
    if (duringTests) lines.append(QStringLiteral("During a test run"));
    if (reason) lines.append(*reason);
    if (thread) lines.append(QStringLiteral("Thread: ") + *thread);
    for (qsizetype i = 0; i < frames.size(); ++i)
        lines.append(QStringLiteral("  ") + QString::number(i) + QStringLiteral("  ") + frames[i]);
    if (binary) lines.append(QStringLiteral("Binary: ") + *binary);
    if (reportFile) lines.append(QStringLiteral("Crash report: ") + *reportFile);
    if (!journal.isEmpty()) {
        lines.append(QStringLiteral("Last journal lines:"));
        // Scrubbed once more: a ledger written by an older build may hold more.
        for (const QString& line : journal) lines.append(QStringLiteral("  ") + scrubJournalLine(line));
    }
    return lines.join(u'\n');
}

// Fields fromJson demands are written even when empty; the optional ones below appear just when
// they hold a value.
QJsonObject CrashSummary::toJson() const {
    QJsonObject o{
        {QStringLiteral("id"), id},
        {QStringLiteral("kind"), toText(kind)},
        {QStringLiteral("source"), toText(source)},
        {QStringLiteral("date"), diagnosticsFiles::dateText(date)},
        {QStringLiteral("version"), version},
        {QStringLiteral("build"), build},
        {QStringLiteral("os"), os},
        {QStringLiteral("frames"), textArray(frames)},
        {QStringLiteral("journal"), textArray(journal)},
        {QStringLiteral("duringTests"), duringTests},
        {QStringLiteral("answered"), answered},
    };
    if (pid) o.insert(QStringLiteral("pid"), QJsonValue(*pid));
    if (launched) o.insert(QStringLiteral("launched"), diagnosticsFiles::dateText(*launched));
    if (reason) o.insert(QStringLiteral("reason"), *reason);
    if (thread) o.insert(QStringLiteral("thread"), *thread);
    if (binary) o.insert(QStringLiteral("binary"), *binary);
    if (ownFrame) o.insert(QStringLiteral("ownFrame"), *ownFrame);
    if (reportFile) o.insert(QStringLiteral("reportFile"), *reportFile);
    return o;
}

// Either a complete record or none. Unknown keys are ignored and so vanish at the next write. A
// newly added field should be optional: demanding it would refuse the records already stored.
std::optional<CrashSummary> CrashSummary::fromJson(const QJsonValue& value) {
    using namespace jsonFields;
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto id = textField(o.value(QStringLiteral("id")));
    const auto kindText = textField(o.value(QStringLiteral("kind")));
    const auto sourceText = textField(o.value(QStringLiteral("source")));
    const auto kind = kindText ? kindFromText(*kindText) : std::nullopt;
    const auto source = sourceText ? sourceFromText(*sourceText) : std::nullopt;
    const auto date = jsonFields::dateField(o.value(QStringLiteral("date")));
    const auto version = textField(o.value(QStringLiteral("version")));
    const auto build = textField(o.value(QStringLiteral("build")));
    const auto os = textField(o.value(QStringLiteral("os")));
    const auto frames = textListField(o.value(QStringLiteral("frames")));
    const auto journal = textListField(o.value(QStringLiteral("journal")));
    const auto duringTests = boolField(o.value(QStringLiteral("duringTests")));
    const auto answered = boolField(o.value(QStringLiteral("answered")));
    if (!id || !kind || !source || !date || !version || !build || !os || !frames || !journal || !duringTests ||
        !answered)
        return std::nullopt;
    const auto pid = optionalField(o, QStringLiteral("pid"), integerField);
    const auto launched = optionalField(o, QStringLiteral("launched"), jsonFields::dateField);
    const auto reason = optionalField(o, QStringLiteral("reason"), textField);
    const auto thread = optionalField(o, QStringLiteral("thread"), textField);
    const auto binary = optionalField(o, QStringLiteral("binary"), textField);
    const auto ownFrame = optionalField(o, QStringLiteral("ownFrame"), textField);
    const auto reportFile = optionalField(o, QStringLiteral("reportFile"), textField);
    // A field that is present but malformed refuses the record too; ok is kept apart from value so
    // that this is not mistaken for an absent field.
    if (!pid.ok || !launched.ok || !reason.ok || !thread.ok || !binary.ok || !ownFrame.ok || !reportFile.ok)
        return std::nullopt;
    CrashSummary s;
    s.id = *id;
    s.kind = *kind;
    s.source = *source;
    s.date = *date;
    s.version = *version;
    s.build = *build;
    s.os = *os;
    s.pid = pid.value;
    s.launched = launched.value;
    s.reason = reason.value;
    s.thread = thread.value;
    s.frames = *frames;
    s.binary = binary.value;
    s.ownFrame = ownFrame.value;
    s.reportFile = reportFile.value;
    s.journal = *journal;
    s.duringTests = *duringTests;
    s.answered = *answered;
    return s;
}

}  // namespace sonark
