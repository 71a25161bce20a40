/*
 * Turns crash report files into ledger records. CrashLedger::scanReports filters a folder's
 * entries by name, modification time and size, then hands the bytes of the rest to
 * CrashSummary::fromReport, which expects a one-line JSON header followed by a JSON body. That
 * function picks the frames and leans on frameLine, reportReason and reportDate for texts and
 * dates. A report of the wrong shape, program or type gives no record, while a missing detail in
 * an accepted one falls back to a default or stays empty. Nothing is remembered between calls;
 * what a scan changes is the ledger passed to it.
 */
#include "diagnostics/CrashReportReader.h"

#include "diagnostics/CrashLedger.h"
#include "diagnostics/CrashSummary.h"
#include "diagnostics/DiagnosticsFiles.h"
#include "diagnostics/JsonFields.h"
#include "diagnostics/Redaction.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTime>

namespace sonark {

namespace {

// Only the first ten frames of a report are looked at.
constexpr int reportFrameLimit = 10;
// Counted without the ellipsis: a symbol of 200 UTF-16 units is cut to 160 plus the ellipsis, one
// of exactly 160 stays whole.
constexpr qsizetype symbolLimit = 160;
// A report larger than this is not one of ours.
constexpr qint64 reportSizeLimit = 8 * 1024 * 1024;

const QString fatalErrorPhrase = QStringLiteral("Fatal error: ");

// A list of objects; an empty list for a missing key or any other value.
QJsonArray reportObjects(const QJsonValue& v) {
    if (!v.isArray()) return {};
    const QJsonArray list = v.toArray();
    // One item of another type empties the whole list instead of being skipped: threads and images
    // are addressed by position, and leaving one out would shift the indexes after it.
    for (const QJsonValue& item : list)
        if (!item.isObject()) return {};
    return list;
}

// The bytes must be one JSON object and nothing more: text after it is a parse error, and an array
// at the top is refused too.
std::optional<QJsonObject> reportJsonObject(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

// A path's last component, as a file name.
QString lastPathComponent(QString path) {
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    // Taking the section after the last slash would give an empty name here. "/src/audio/" has
    // already lost its trailing slash and gives "audio".
    if (path == u"/") return path;
    return path.section(u'/', -1);
}

// "+0100", "-08:00" or "Z" as seconds east of UTC.
std::optional<int> reportZoneOffset(QStringView zone) {
    if (zone == u"Z") return 0;
    if (zone.size() != 5 && zone.size() != 6) return std::nullopt;
    if (zone[0] != u'+' && zone[0] != u'-') return std::nullopt;
    QString digits = zone.mid(1).toString();
    // Both spellings end as four digits: "-08:00" becomes 0800, then 8 * 3600 = 28800, and the
    // sign makes it -28800.
    if (digits.size() == 5) {
        if (digits[2] != u':') return std::nullopt;
        digits.remove(2, 1);
    }
    // Also catches a misplaced colon: "+01:0" has an accepted length, and toInt below would turn
    // its ":0" into 0 without complaint.
    for (const QChar c : digits)
        if (c < u'0' || c > u'9') return std::nullopt;
    const int hours = digits.left(2).toInt(), minutes = digits.mid(2).toInt();
    if (hours > 23 || minutes > 59) return std::nullopt;
    const int seconds = hours * 3600 + minutes * 60;
    return zone[0] == u'-' ? -seconds : seconds;
}

}  // namespace

QString frameLine(const QJsonObject& frame, const QString& imageName) {
    if (const auto symbol = jsonFields::textField(frame.value(QStringLiteral("symbol"))); symbol && !symbol->isEmpty()) {
        QString line = symbol->size() > symbolLimit ? symbol->left(symbolLimit) + QChar(0x2026) : *symbol;
        const auto file = jsonFields::textField(frame.value(QStringLiteral("sourceFile")));
        const auto number = jsonFields::integerField(frame.value(QStringLiteral("sourceLine")));
        if (file && number) line += QStringLiteral(" · ") + lastPathComponent(*file) + u':' + QString::number(*number);
        return line;
    }
    // An offset that cannot be read counts as 0, so the frame still gets its line and later frames
    // keep their numbers. 4660 shows as "+0x1234".
    const quint64 offset = jsonFields::unsignedField(frame.value(QStringLiteral("imageOffset"))).value_or(0);
    return imageName + QStringLiteral(" +0x") + QString::number(offset, 16);
}

// The termination is consulted just when there is no exception object; the fatal error line is
// looked for in both cases. None when no part was found.
std::optional<QString> reportReason(const QJsonObject& body) {
    QStringList parts;
    if (const QJsonValue ev = body.value(QStringLiteral("exception")); ev.isObject()) {
        const QJsonObject e = ev.toObject();
        QString first = jsonFields::textField(e.value(QStringLiteral("type"))).value_or(QStringLiteral("Exception"));
        if (const auto signal = jsonFields::textField(e.value(QStringLiteral("signal"))))
            first += QStringLiteral(" (") + *signal + u')';
        parts.append(first);
        // "KERN_INVALID_ADDRESS at 0x0000000000000010" keeps its first word alone. A subtype made
        // up of addresses adds no part.
        if (const auto subtype = jsonFields::textField(e.value(QStringLiteral("subtype")))) {
            QStringList kept;
            for (const QString& word : subtype->split(u' ', Qt::SkipEmptyParts))
                if (!word.startsWith(QStringLiteral("0x")) && word != u"at") kept.append(word);
            if (!kept.isEmpty()) parts.append(redact(kept.join(u' '), 60));
        }
    } else if (const QJsonValue tv = body.value(QStringLiteral("termination")); tv.isObject()) {
        if (const auto indicator = jsonFields::textField(tv.toObject().value(QStringLiteral("indicator"))))
            parts.append(redact(*indicator, 60));
    }
    if (const QJsonValue av = body.value(QStringLiteral("asi")); av.isObject()) {
        const QJsonObject asi = av.toObject();
        bool allText = true;
        // A single value that is not a list of texts rules out the whole object, even when another
        // entry holds a fatal error line.
        for (auto it = asi.begin(); it != asi.end() && allText; ++it) allText = jsonFields::textListField(it.value()).has_value();
        if (allText) {
            bool done = false;
            for (auto it = asi.begin(); it != asi.end() && !done; ++it) {
                const QStringList lines = jsonFields::textListField(it.value()).value_or(QStringList());
                for (const QString& line : lines) {
                    const qsizetype at = line.indexOf(fatalErrorPhrase);
                    if (at < 0) continue;
                    const QString rest = line.mid(at + fatalErrorPhrase.size()).section(u'\n', 0, 0);
                    const QString scrubbed = redact(rest, 100);
                    // Nothing left after redaction: the search goes on, so a later line can still
                    // supply the message.
                    if (scrubbed.isEmpty()) continue;
                    parts.append(fatalErrorPhrase + scrubbed);
                    // The break leaves the inner loop alone; this flag ends the outer one, so at
                    // most one fatal error line is reported.
                    done = true;
                    break;
                }
            }
        }
    }
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QStringLiteral(" · "));
}

// Reads the clock time as if it were UTC, then subtracts the zone's offset: "2025-03-01
// 09:30:12.34 +0100" loses ".34", 09:30:12 less 3600 seconds is 08:30:12 UTC, and the result is
// 1740817812.
std::optional<double> reportDate(const QString& text) {
    // Fractions of the second go first: a "." followed by digits, anywhere.
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // isDigit also accepts digits of other scripts, hence the second test for ASCII.
        if (text[i] == u'.' && i + 1 < text.size() && text[i + 1].isDigit() && text[i + 1].unicode() < 128) {
            ++i;
            while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128) ++i;
            // Back to the last digit, because the loop's own ++i follows; without this the space
            // before the zone would be swallowed.
            --i;
            continue;
        }
        plain += text[i];
    }
    // Empty pieces are kept, so a doubled space gives four pieces and the text is refused.
    const QStringList pieces = plain.split(u' ');
    if (pieces.size() != 3 || pieces[0].size() != 10 || pieces[1].size() != 8) return std::nullopt;
    const QDate date = QDate::fromString(pieces[0], QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(pieces[1], QStringLiteral("HH:mm:ss"));
    const std::optional<int> offset = reportZoneOffset(pieces[2]);
    if (!date.isValid() || !time.isValid() || !offset) return std::nullopt;
    return static_cast<double>(QDateTime(date, time, Qt::UTC).toSecsSinceEpoch() - *offset);
}

// Refusals all come before the frames are read; from there on, an unreadable field costs that
// field and not the record.
std::optional<CrashSummary> CrashSummary::fromReport(const QByteArray& bytes, const QString& fileName,
                                                     const QString& bundleID, double now) {
    const qsizetype feed = bytes.indexOf('\n');
    if (feed < 0) return std::nullopt;
    const std::optional<QJsonObject> header = reportJsonObject(bytes.left(feed));
    if (!header) return std::nullopt;
    // A header without a bundleID is refused here too, since an empty optional is unequal to a
    // text.
    if (jsonFields::textField(header->value(QStringLiteral("bundleID"))) != bundleID) return std::nullopt;
    const QJsonValue bugType = header->value(QStringLiteral("bug_type"));
    const bool crash = (bugType.isString() && bugType.toString() == u"309") ||
                       (bugType.isDouble() && bugType.toDouble() == 309);
    if (!crash) return std::nullopt;
    const std::optional<QJsonObject> body = reportJsonObject(bytes.mid(feed + 1));
    if (!body) return std::nullopt;

    const QJsonArray images = reportObjects(body->value(QStringLiteral("usedImages")));
    const QJsonArray threads = reportObjects(body->value(QStringLiteral("threads")));
    std::optional<QJsonObject> failing;
    // The index comes from the file, so it is checked against the list; out of range leaves no
    // failing thread.
    if (const auto index = jsonFields::integerField(body->value(QStringLiteral("faultingThread")));
        index && *index >= 0 && *index < threads.size())
        failing = threads[*index].toObject();

    // The exception's own backtrace wins over the failing thread's frames, and the thread text
    // below follows the same choice.
    QJsonArray frames = reportObjects(body->value(QStringLiteral("lastExceptionBacktrace")));
    const bool fromException = !frames.isEmpty();
    if (!fromException && failing) frames = reportObjects(failing->value(QStringLiteral("frames")));

    std::optional<QString> ownUuid, ownFrame;
    QStringList lines;
    for (qsizetype i = 0; i < frames.size() && i < reportFrameLimit; ++i) {
        const QJsonObject frame = frames[i].toObject();
        std::optional<QJsonObject> image;
        if (const auto index = jsonFields::integerField(frame.value(QStringLiteral("imageIndex")));
            index && *index >= 0 && *index < images.size())
            image = images[*index].toObject();
        const QString name =
            image ? jsonFields::textField(image->value(QStringLiteral("name"))).value_or(QStringLiteral("???"))
                  : QStringLiteral("???");
        // Stays open when the matching image has no uuid, so a later frame among the first ten can
        // still supply it.
        if (!ownUuid && image && name.startsWith(QStringLiteral("Sonark")))
            ownUuid = jsonFields::textField(image->value(QStringLiteral("uuid")));
        if (!ownFrame) {
            if (const auto offset = jsonFields::unsignedField(frame.value(QStringLiteral("imageOffset"))))
                ownFrame = makeOwnFrame(name, *offset);
        }
        lines.append(frameLine(frame, name));
    }

    std::optional<QString> thread;
    if (fromException) {
        thread = QStringLiteral("where the exception was thrown");
    } else if (failing) {
        auto text = jsonFields::textField(failing->value(QStringLiteral("queue")));
        if (!text) text = jsonFields::textField(failing->value(QStringLiteral("name")));
        if (text) thread = redact(*text, 80);
    }

    auto headerText = [&](const char* key) { return jsonFields::textField(header->value(QLatin1String(key))); };
    auto bodyText = [&](const char* key) { return jsonFields::textField(body->value(QLatin1String(key))); };

    CrashSummary s;
    // The ledger remembers forgotten records by id, so the same report must get the same id at
    // each scan. With the file name as last resort, a renamed file counts as a new record.
    if (const auto incident = headerText("incident_id")) s.id = QStringLiteral("ips-") + *incident;
    else if (const auto bodyIncident = bodyText("incident")) s.id = QStringLiteral("ips-") + *bodyIncident;
    else s.id = QStringLiteral("ips-") + fileName;
    s.kind = Kind::crash;
    s.source = Source::crashReport;
    std::optional<double> date;
    if (const auto captured = bodyText("captureTime")) date = reportDate(*captured);
    if (!date) {
        if (const auto stamp = headerText("timestamp")) date = reportDate(*stamp);
    }
    // With neither date readable the record is dated now and passes the age check in scanReports,
    // which then rests on the file's modification time.
    s.date = date.value_or(now);
    s.version = headerText("app_version").value_or(QStringLiteral("?"));
    s.build = headerText("build_version").value_or(QStringLiteral("?"));
    s.os = headerText("os_version").value_or(QStringLiteral("Linux"));
    // Without a pid the record matches no other run in sameRun.
    s.pid = jsonFields::integerField(body->value(QStringLiteral("pid")));
    if (const auto launched = bodyText("procLaunch")) s.launched = reportDate(*launched);
    s.reason = reportReason(*body);
    s.thread = thread;
    s.frames = lines;
    s.binary = ownUuid ? ownUuid : headerText("slice_uuid");
    s.ownFrame = ownFrame;
    s.reportFile = fileName;
    s.duringTests = headerText("mode") == QStringLiteral("tests");
    s.answered = false;
    return s;
}

int CrashLedger::scanReports(const QString& folder, CrashLedger& ledger, double now, bool fresh,
                             const QString& bundleID) {
    const QDir dir(folder);
    if (!dir.exists()) return 0;
    const double cutoff = now - keepSeconds;
    int added = 0;
    // Hidden files and links are left out; name order keeps the first report
    // of a run when a run has two.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (!name.startsWith(QStringLiteral("Sonark")) || entry.suffix() != u"report") continue;
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid() || modified.toSecsSinceEpoch() < cutoff) continue;
        // Checked before the file is read, so that an oversized one is not loaded into memory.
        if (entry.size() > reportSizeLimit) continue;
        const std::optional<QByteArray> bytes = diagnosticsFiles::read(entry.filePath());
        if (!bytes) continue;
        std::optional<CrashSummary> record = CrashSummary::fromReport(*bytes, name, bundleID, now);
        // The file's time may be newer than the crash, for instance after a copy, so the record's
        // own date is held to the cutoff as well.
        if (!record || record->date < cutoff) continue;
        // Set before add, because the ledger holds its records by value and a later change here
        // would not reach them.
        if (fresh || record->duringTests) record->answered = true;
        // Replacing a weaker record of the same run counts as well, so the ledger may grow by less
        // than the number returned.
        if (ledger.add(*record)) ++added;
    }
    return added;
}

}  // namespace sonark
