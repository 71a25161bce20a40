#pragma once

// The test report: a plain-text file that says what the anonymous usage
// numbers of the last 14 days would have held, for a tester to attach to an
// email by hand. Nothing is sent. Its events are recomputed from the journal
// through the same route table as the live usage bridge, each run with a tally
// and a pace of its own; beside them stand the library's numbers, the watched
// settings, the facts line and the install code. Only counts, timings, yes/no
// and short codes: never a name, a title or a path.
//
// Pure texts, and one writer (writeTestReport) that reads the journal and
// writes the file: call it off the main thread.

#include "diagnostics/UsageBridge.h"
#include "diagnostics/UsageValue.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace sonark::testReport {

// The window of the events: 14 days before the moment of writing.
inline constexpr int days = 14;
inline constexpr double window = 1'209'600;
// At most the newest this many event lines.
inline constexpr int lineLimit = 600;
// The pace of the report's own "ui.slow": one a minute, as the bridge's.
inline constexpr double pacedEvery = 60;

inline const QString folderName = QStringLiteral("Diagnostics");
inline const QString journalEvent = QStringLiteral("diag.testReport");

// The help text under the settings row "Test report" (made once).
const QString& testReportBlurb();
inline const QString& testReportHelp() { return testReportBlurb(); }

// "Sonark test report 2026-03-04 0915.txt": the local date and time of `now`
// (seconds) in `zone`, with Latin digits whatever the user's language.
QString testReportFileName(double now, const QTimeZone& zone = QTimeZone::systemTimeZone());

// A journal field's value text typed as the journal wrote it: a whole number
// (optional sign, decimal digits, within 64 bits), a real number (the whole
// text, C locale), yes or no, else the text itself.
QVariant journalFieldValue(const QString& text);

// One journal line routed: its time text and the usage events it yields.
struct RoutedLine {
    QString stamp;
    QList<usage::BridgedEvent> events;
    bool operator==(const RoutedLine&) const = default;
};
// The line split at runs of spaces: time text, event, then key=value words
// (words without "=" ignored). A time text that does not read as the
// journal's stamp counts as `now`. None with fewer than two words or when
// the route yields no usage event. Advances the tally and the pace.
std::optional<RoutedLine> routeJournalLine(const QString& line, usage::Tally& tally, usage::Paced& paced, double now);

// A usage value as an event line writes it: whole numbers in decimal, reals
// that are whole and below 1e9 as whole numbers, other reals with two
// decimals, yes/no, tokens as they stand.
QString eventValueText(const usage::Value& value);
// "STAMP NAME key=value key=value", keys sorted.
QString eventLine(const QString& stamp, const usage::BridgedEvent& event);

// The event lines of the journal text at `now` (seconds): the lines of the
// last 14 days (a line exactly 14 days old counts) routed in file order with
// one fresh tally and pace; lines with an unreadable stamp add nothing. The
// newest 600 when there are more.
QStringList testReportEvents(const QString& journal, double now);

// A library or settings value as its report line: "key=yes", "key=4",
// "key=4.00" (every real with two decimals), "key=token"; none for a text
// that is no token or a value of any other kind.
std::optional<QString> testReportValue(const QString& key, const QVariantMap& props);
// The lines of every key that gives one, in key order.
QStringList testReportLines(const QVariantMap& props);

// The header of the events part before they are counted.
QString placeholderHeader();
// What the report says beside its events.
struct Contents {
    double made = 0;             // seconds
    QString address;             // the support address
    QString factsLine;
    QString installCode;         // empty: this build sends no numbers
    bool numbersOn = false;
    QVariantMap library;
    QVariantMap settings;
};
// The whole text with the placeholder header and no events.
QString composeTestReport(const Contents& contents);
// Every placeholder header replaced by the counted header and the lines.
QString withEvents(const QString& text, const QStringList& events);

// What the writer reads and where.
struct Writing {
    QString journalPath;
    // Waits, within a limit, until every journal line queued so far is in
    // the file.
    std::function<void()> flushJournal;
    double now = 0;  // the moment of writing (seconds)
};
// The written report: its path and its non-empty lines.
struct Written {
    QString path;
    int lines = 0;
};
// Flushes and reads the whole journal (unreadable: no events), puts the events
// into the text, makes `folder` (0700, with its parents) and writes the file
// `name` in it atomically, readable by its owner only; a report of the same
// name is replaced. Throws Failure, with a text for the user, when the
// folder cannot be made or the file cannot be written; nothing is left
// behind then. Off the main thread.
Written writeTestReport(const QString& text, const QString& folder, const QString& name, const Writing& writing);

}  // namespace sonark::testReport
