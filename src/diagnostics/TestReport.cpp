/*
 * Builds a plain-text report in two stages: composeTestReport lays out the fixed parts with a
 * placeholder events header, and writeTestReport later replays the journal and swaps that header
 * for the counted one with its lines. The replay types the key=value words of each journal line
 * inside the window, sends them through usage::route and prints the events that come back. One
 * tally and one pace last for a whole replay, so lines must pass in file order: reads and failed
 * files noted on earlier lines surface at a later scan.end.
 */
#include "diagnostics/TestReport.h"

#include "core/Failure.h"
#include "diagnostics/DiagnosticsFiles.h"

#include <QDateTime>
#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <cstdint>

namespace sonark::testReport {

namespace testreportfile {

// The whole text as a whole number: an optional sign and decimal digits that
// fit in 64 bits.
std::optional<qint64> wholeNumber(const QString& text) {
    qsizetype at = 0;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) at = 1;
    // Empty text (0 of 0) and a lone sign (1 of 1) both end here, so text[0] below exists.
    if (at == text.size()) return std::nullopt;
    for (qsizetype i = at; i < text.size(); ++i)
        if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
    // A "+" is no part of what from_chars reads.
    const QByteArray digits = (text[0] == u'+' ? text.mid(1) : text).toLatin1();
    std::int64_t value = 0;
    // Only digits are left by now, so what can still fail is the range: 9223372036854775808 is one
    // too many for 64 bits and gives none, after which journalFieldValue reads it as a real.
    const auto [end, error] = std::from_chars(digits.constData(), digits.constData() + digits.size(), value);
    if (error != std::errc() || end != digits.constData() + digits.size()) return std::nullopt;
    return qint64(value);
}

// The whole text as a real number in the C locale ("2.5", "-1e3", ".5",
// "inf", "nan"); an optional "+" as the system's reader takes it.
std::optional<double> realNumber(const QString& text) {
    QString plain = text;
    // from_chars takes no plus, so one is dropped: "+2.5" is read as "2.5". A lone "+", "+-1" and
    // "++1" keep theirs and fail in from_chars.
    if (plain.startsWith(u'+') && plain.size() > 1 && plain[1] != u'-' && plain[1] != u'+') plain.remove(0, 1);
    if (plain.isEmpty()) return std::nullopt;
    for (const QChar c : plain)
        if (c.unicode() > 0x7f) return std::nullopt;
    const QByteArray bytes = plain.toLatin1();
    double value = 0;
    // from_chars stops at the first character it cannot use; without the test on end, "12ms" would
    // pass as 12.
    const auto [end, error] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    // Out of range (1e999) reads as text: the journal writes no such number.
    if (error != std::errc() || end != bytes.constData() + bytes.size()) return std::nullopt;
    return value;
}

// QString::number ignores the user's locale, so the decimal sign is a point everywhere.
QString twoDecimals(double value) { return QString::number(value, 'f', 2); }

// Both the placeholder and the counted header come from here, since withEvents finds the
// placeholder by its exact text. A count of 3 gives "EVENTS, LAST 14 DAYS (3)" and a newline.
QString headerText(qsizetype count) {
    return QStringLiteral("EVENTS, LAST ") + QString::number(days) + QStringLiteral(" DAYS (") + QString::number(count) +
           QStringLiteral(")\n");
}

// The empty piece after a final newline is not counted: "a\n\nb\n" gives 2. A line of spaces does
// count.
int nonEmptyLines(const QString& text) {
    int n = 0;
    for (const QStringView line : QStringView(text).split(u'\n'))
        if (!line.isEmpty()) ++n;
    return n;
}

// The journal as text; bytes that are no UTF-8 (a line cut in two when the
// journal was shortened) become replacement characters on that line alone.
QString readJournal(const QString& path) {
    const std::optional<QByteArray> bytes = diagnosticsFiles::read(path);
    return bytes ? QString::fromUtf8(*bytes) : QString();
}

// The writer's failure in the report's words: what the user is shown.
[[noreturn]] void writeFailed(const QString& folder, const QString& name, const diagnosticsFiles::WriteOutcome& outcome) {
    using Failed = diagnosticsFiles::WriteOutcome::Failed;
    // Only this outcome names the file; all others are told as a failure to make the folder.
    if (outcome.failed == Failed::file)
        throw Failure((QStringLiteral("The file \u201c") + name + QStringLiteral("\u201d couldn\u2019t be saved: ") +
                       outcome.reason + u'.')
                          .toStdString(),
                      "write");
    const QString why =
        outcome.failed == Failed::folderTaken ? QStringLiteral("a file of that name is in its place") : outcome.reason;
    // The message shows the last part of the folder's path, not the whole path.
    throw Failure((QStringLiteral("The folder \u201c") + QFileInfo(folder).fileName() +
                   QStringLiteral("\u201d couldn\u2019t be made: ") + why + u'.')
                      .toStdString(),
                  "folder");
}

}  // namespace testreportfile

const QString& testReportBlurb() {
    static const QString text = QStringLiteral("Writes the anonymous numbers of the last ") + QString::number(days) +
                                QStringLiteral(" days to a file and shows it in the file manager: counts, timings and "
                                               "yes/no, never a name or a path. Nothing is sent: attach it to an email "
                                               "if you are testing Sonark for us.");
    return text;
}

// The name goes down to the minute, so two reports made within the same minute share it and the
// later one replaces the earlier.
QString testReportFileName(double now, const QTimeZone& zone) {
    // Casting a NaN or an infinity to an integer is undefined, so those count as 0. floor rounds
    // down before 1970 as well: -0.5 becomes -1, where the cast alone would give 0.
    const auto seconds = static_cast<qint64>(std::floor(std::isfinite(now) ? now : 0));
    // A format string reads the C locale's digits and nothing of the user's language.
    return QStringLiteral("Sonark test report ") +
           QDateTime::fromSecsSinceEpoch(seconds, zone).toString(QStringLiteral("yyyy-MM-dd HHmm")) + QStringLiteral(".txt");
}

// The order of the tests decides the type: "4" stops at the whole number, "4.0" goes on to the
// real one, and "yes" fails both before it becomes a bool. The bridge filters by these stored
// types, so a change of order changes which fields get through.
QVariant journalFieldValue(const QString& text) {
    if (const std::optional<qint64> whole = testreportfile::wholeNumber(text)) return *whole;
    if (const std::optional<double> real = testreportfile::realNumber(text)) return *real;
    if (text == QLatin1String("yes")) return true;
    if (text == QLatin1String("no")) return false;
    return text;
}

std::optional<RoutedLine> routeJournalLine(const QString& line, usage::Tally& tally, usage::Paced& paced, double now) {
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 2) return std::nullopt;
    QVariantMap fields;
    for (qsizetype i = 2; i < words.size(); ++i) {
        // Split at the first equals sign, so "a=b=c" gives the key a with "b=c". When a key comes
        // twice in a line, the last value wins.
        const qsizetype equals = words[i].indexOf(u'=');
        if (equals < 0) continue;
        fields.insert(words[i].left(equals), journalFieldValue(words[i].mid(equals + 1)));
    }
    // The fallback does not arise for testReportEvents, which drops lines with an unreadable stamp
    // before it calls this.
    const double at = diagnosticsFiles::readDate(words[0]).value_or(now);
    QList<usage::BridgedEvent> events = usage::route(words[1], fields, at, tally, paced);
    // None does not mean the line had no effect: a dropbox.read line yields no event but has
    // already moved the tally.
    if (events.isEmpty()) return std::nullopt;
    return RoutedLine{words[0], std::move(events)};
}

QString eventValueText(const usage::Value& value) {
    return std::visit(
        [](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, qint64>) {
                return QString::number(v);
            } else if constexpr (std::is_same_v<T, double>) {
                // 12.0 prints as 12, 12.5 as 12.50, and 1e9 as 1000000000.00. The limit also keeps
                // the cast to qint64 within range.
                if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e9) return QString::number(qint64(v));
                return testreportfile::twoDecimals(v);
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? QStringLiteral("yes") : QStringLiteral("no");
            } else {
                return v.text;
            }
        },
        value.value);
}

QString eventLine(const QString& stamp, const usage::BridgedEvent& event) {
    QString line = stamp + u' ' + event.name;
    // Props are a map: their keys come sorted.
    for (auto it = event.props.cbegin(); it != event.props.cend(); ++it)
        line += u' ' + it.key() + u'=' + eventValueText(it.value());
    return line;
}

QStringList testReportEvents(const QString& journal, double now) {
    usage::Tally tally;
    usage::Paced paced(pacedEvery);
    QStringList lines;
    for (const QString& line : journal.split(u'\n', Qt::SkipEmptyParts)) {
        // The first word, as routeJournalLine splits it.
        qsizetype first = 0;
        while (first < line.size() && line[first] == u' ') ++first;
        const qsizetype space = line.indexOf(u' ', first);
        const std::optional<double> at =
            diagnosticsFiles::readDate(QStringView(line).mid(first, (space < 0 ? line.size() : space) - first));
        // Lines before the window never reach the tally, so a scan.end just inside it sums only
        // reads that are inside as well. There is no upper bound: a stamp later than now passes.
        if (!at || *at < now - window) continue;
        const std::optional<RoutedLine> routed = routeJournalLine(line, tally, paced, now);
        if (!routed) continue;
        for (const usage::BridgedEvent& event : routed->events) lines << eventLine(routed->stamp, event);
    }
    // The cut comes after routing, so the dropped lines have still fed the tally and the pace. Of
    // 650 lines the first 50 go.
    if (lines.size() > lineLimit) lines = lines.mid(lines.size() - lineLimit);
    return lines;
}

std::optional<QString> testReportValue(const QString& key, const QVariantMap& props) {
    const QVariant value = props.value(key);
    const QString head = key + u'=';
    switch (value.typeId()) {
    case QMetaType::Bool: return head + (value.toBool() ? QStringLiteral("yes") : QStringLiteral("no"));
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return head + QString::number(value.toLongLong());
    // Unsigned kinds have their own branch because values above the signed 64-bit maximum would
    // not survive toLongLong.
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
        return head + QString::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return head + testreportfile::twoDecimals(value.toDouble());
    case QMetaType::QString:
        // This test keeps free text, such as a name with spaces, from reaching the report through
        // the library or settings maps.
        if (usage::isToken(value.toString())) return head + value.toString();
        return std::nullopt;
    // A key missing from props lands here too, since its QVariant is invalid.
    default:
        return std::nullopt;
    }
}

QStringList testReportLines(const QVariantMap& props) {
    QStringList lines;
    // A QVariantMap keeps its keys sorted.
    for (auto it = props.cbegin(); it != props.cend(); ++it)
        if (std::optional<QString> line = testReportValue(it.key(), props)) lines << *line;
    return lines;
}

QString placeholderHeader() { return testreportfile::headerText(0); }

QString composeTestReport(const Contents& c) {
    QString text = QStringLiteral("Sonark test report\n");
    text += QStringLiteral("Made ") + diagnosticsFiles::dateText(c.made) +
            QStringLiteral(" on this computer. Nothing was sent: attach this file to an email to ") + c.address +
            QStringLiteral(".\n");
    text += QStringLiteral(
        "It holds only counts, timings, yes/no and short codes, the same as Sonark's anonymous numbers: no track, "
        "file, folder or Dropbox name, no path, no video or audio. Recognition runs on this computer. Sonark never "
        "uploads your videos or your music.\n\n");
    text += c.factsLine + u'\n';
    text += QStringLiteral("Install code: ") +
            (c.installCode.isEmpty() ? QStringLiteral("none (this build sends no numbers)") : c.installCode) + u'\n';
    text += QStringLiteral("Anonymous numbers switched ") + (c.numbersOn ? QStringLiteral("on") : QStringLiteral("off")) +
            QStringLiteral("\n\n");
    text += QStringLiteral("LIBRARY\n") + testReportLines(c.library).join(u'\n') + QStringLiteral("\n\n");
    const QStringList settings = testReportLines(c.settings);
    text += QStringLiteral("SETTINGS\n") +
            (settings.isEmpty() ? QStringLiteral("all at their defaults") : settings.join(u'\n')) + QStringLiteral("\n\n");
    // The placeholder stands last so that the events end the report. It brings its own newline;
    // the extra one here closes the last event line once withEvents has put the lines in between.
    text += placeholderHeader() + u'\n';
    return text;
}

// A text without the placeholder comes back unchanged and the events are lost, so pass what
// composeTestReport made. With no events the result equals the input.
QString withEvents(const QString& text, const QStringList& events) {
    QString out = text;
    return out.replace(placeholderHeader(), testreportfile::headerText(events.size()) + events.join(u'\n'));
}

Written writeTestReport(const QString& text, const QString& folder, const QString& name, const Writing& writing) {
    // Must come before the read, or lines still queued would be missing from the report. Calling
    // an empty std::function throws, hence the test.
    if (writing.flushJournal) writing.flushJournal();
    const QString journal = testreportfile::readJournal(writing.journalPath);
    const QString full = withEvents(text, testReportEvents(journal, writing.now));
    // It names counts of the user's library: the writer lets only the owner read it.
    if (const diagnosticsFiles::WriteOutcome outcome = diagnosticsFiles::write(folder, name, full.toUtf8()); !outcome)
        testreportfile::writeFailed(folder, name, outcome);
    const QString path = folder + u'/' + name;
    // The count covers the whole report, headings and prose included, not the events alone.
    return {path, testreportfile::nonEmptyLines(full)};
}

}  // namespace sonark::testReport
