#pragma once

// One crash, hang, resource report or run that ended without quitting, as the
// crash ledger keeps it and the report mail prints it.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace sonark {

struct DiagnosticFacts;
struct RunMarker;
struct SessionMark;

struct CrashSummary {
    enum class Kind { crash, hang, cpu, diskWrites, unexpectedExit };
    // In order of preference: the earlier is the better source of one event.
    enum class Source { crashReport, metricKit, marker };

    QString id;
    Kind kind = Kind::crash;
    Source source = Source::crashReport;
    double date = 0;  // seconds since 1970
    QString version;
    QString build;
    QString os;
    std::optional<qint64> pid;
    std::optional<double> launched;
    std::optional<QString> reason;
    std::optional<QString> thread;
    QStringList frames;
    std::optional<QString> binary;
    std::optional<QString> ownFrame;
    std::optional<QString> reportFile;
    QStringList journal;
    bool duringTests = false;
    bool answered = false;

    bool operator==(const CrashSummary&) const = default;

    // A crash or an unexpected exit ended its run; only those take part in run matching.
    bool endsRun() const;

    // Whether two records tell of one run: both end a run, both process ids are
    // known, equal and above 0, and their launch times (or, lacking those, their
    // dates) lie close enough together.
    static bool sameRun(const CrashSummary& a, const CrashSummary& b);
    // The same for a run the user has forgotten and a record.
    static bool sameRun(const SessionMark& mark, const CrashSummary& s);

    // The record of a run whose marker was left behind, with its last journal
    // lines (oldest first, already scrubbed).
    static CrashSummary fromMarker(const RunMarker& marker, const QStringList& journalLines);

    // The record of one crash report (header line, line feed, body) of this
    // program (`bundleID`) with bug type 309; none for any other bytes. A
    // report without a date is dated `now`.
    static std::optional<CrashSummary> fromReport(const QByteArray& bytes, const QString& fileName,
                                                  const QString& bundleID, double now);

    // The record of one diagnostic of an earlier run (source metricKit).
    static CrashSummary fromFacts(const DiagnosticFacts& facts);

    // The block of this record in the report mail, its lines joined by line feeds.
    QString reportText(const QTimeZone& zone) const;

    // The stored form: one JSON object, optional fields left out.
    QJsonObject toJson() const;
    // Strict: every required key with its type, a known kind and source; none
    // otherwise. Unknown keys are ignored; a null optional reads as absent.
    static std::optional<CrashSummary> fromJson(const QJsonValue& value);
};

QString toText(CrashSummary::Kind kind);
std::optional<CrashSummary::Kind> kindFromText(const QString& text);
QString toText(CrashSummary::Source source);
std::optional<CrashSummary::Source> sourceFromText(const QString& text);
// The kind's title in the report ("Crash", "Hang", …).
QString kindLabel(CrashSummary::Kind kind);

// A date as the report's header shows it, "3 Mar 2025, 14:02 +0100", in the
// given time zone, with fixed English month names whatever the locale.
QString crashDateText(double seconds, const QTimeZone& zone);

}  // namespace sonark
