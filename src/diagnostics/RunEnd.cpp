/*
 * Gathers what is known of a run that left its marker behind. journalTail picks the run's lines
 * from the end of the journal, and fromMarker stores such lines in a CrashSummary and dates it by
 * the last one, so they must come oldest first. journalStamp reads the time of a line for both,
 * while bootTime reads /proc/stat independently of them.
 */
#include "diagnostics/RunEnd.h"

#include "diagnostics/CrashSummary.h"
#include "diagnostics/DiagnosticsFiles.h"
#include "diagnostics/JournalScrub.h"
#include "diagnostics/RunMarker.h"
#include "foundation/Files.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace sonark {

CrashSummary CrashSummary::fromMarker(const RunMarker& marker, const QStringList& journalLines) {
    CrashSummary s;
    // The same marker gives the same id each time: pid 812 launched at 1000.7 becomes
    // "exit-812-1000". The launch second tells apart runs that got the same pid.
    s.id = QStringLiteral("exit-") + QString::number(marker.pid) + u'-' +
           QString::number(static_cast<qint64>(std::floor(marker.launched)));
    s.kind = Kind::unexpectedExit;
    s.source = Source::marker;
    // The last sign of life the run left in the journal, never before its start.
    s.date = marker.launched;
    if (!journalLines.isEmpty())
        if (const auto last = journalStamp(journalLines.last()); last && *last > marker.launched) s.date = *last;
    s.version = marker.version;
    s.build = marker.build;
    s.os = marker.os;
    s.pid = marker.pid;
    s.launched = marker.launched;
    s.reason = QStringLiteral("Stopped without quitting. No crash report was written.");
    s.journal = journalLines;
    return s;
}

std::optional<double> journalStamp(const QString& line) {
    const qsizetype space = line.indexOf(u' ');
    return diagnosticsFiles::readDate(space < 0 ? QStringView(line) : QStringView(line).left(space));
}

QStringList journalTail(const QString& journalPath, double from, double to, int limit) {
    QFile file;
    if (!files::open(file, journalPath, QIODevice::ReadOnly)) return {};
    const qint64 size = std::max<qint64>(file.size(), 0);
    const qint64 n = std::min(size, journalTailBytes);
    file.seek(size - n);
    // The whole rest of the file only when its size was not known.
    const QByteArray bytes = size > 0 ? file.read(n) : file.read(journalTailBytes);
    if (bytes.isEmpty()) return {};
    QStringList lines = QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts);
    // A read that began inside the file may have cut its first line.
    if (n < size && !lines.isEmpty()) lines.removeFirst();
    // Stamps hold whole seconds, so a run launched at 100.7 may have written a line stamped 100;
    // the floor keeps it.
    const double lower = std::floor(from), upper = std::floor(to);
    QStringList kept;
    for (const QString& line : lines)
        if (const auto t = journalStamp(line); t && *t >= lower && *t < upper) kept.append(line);
    // A negative limit counts as zero and gives no lines.
    if (limit < kept.size()) kept = kept.mid(kept.size() - std::max(limit, 0));
    // Done last, so the stamps are read from the unchanged lines and only returned lines are
    // scrubbed.
    for (QString& line : kept) line = scrubJournalLine(line);
    return kept;
}

std::optional<double> bootTimeFrom(const QByteArray& procStat) {
    for (const QByteArray& line : procStat.split('\n')) {
        if (!line.startsWith("btime ")) continue;
        bool ok = false;
        const qint64 seconds = line.mid(6).trimmed().toLongLong(&ok);
        if (ok && seconds > 0) return double(seconds);
        // The first "btime" line decides; if its number is unreadable or not positive, no later
        // line is tried.
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<double> bootTime() {
    // /proc files report a size of 0: read to the end.
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
    return bootTimeFrom(stat.readAll());
}

}  // namespace sonark
