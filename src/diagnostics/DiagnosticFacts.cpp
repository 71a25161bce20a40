/*
 * Turns the JSON record of a diagnostic into typed facts, and those facts into a crash summary
 * with a one-line reason. Reading is lenient: broken JSON, an unreadable date or the
 * unexpectedExit kind refuses the record, while an optional field of the wrong type is dropped on
 * its own. The call stack stays JSON text until the summary is made; then one path through its
 * tree becomes the frame lines, which also feed the summary's id and its own frame. Nothing here
 * keeps state between calls.
 */
#include "diagnostics/DiagnosticFacts.h"

#include "diagnostics/JsonFields.h"
#include "diagnostics/Redaction.h"
#include "foundation/Wording.h"

#include <QJsonDocument>

#include <cmath>

namespace sonark {

namespace {

std::optional<double> finiteNumber(const QJsonValue& v) {
    if (!v.isDouble() || !std::isfinite(v.toDouble())) return std::nullopt;
    return v.toDouble();
}

// Rounded to a whole number, halves away from zero, within a range where the
// conversion is exact.
long long roundedSeconds(double seconds) { return std::llround(std::clamp(seconds, -1e15, 1e15)); }

}  // namespace

std::optional<DiagnosticFacts> DiagnosticFacts::fromHangRecord(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    const std::optional<double> date = jsonFields::dateField(o.value(QStringLiteral("date")));
    if (!date) return std::nullopt;

    DiagnosticFacts f;
    // A missing or unknown kind reads as a hang, so such a record is still kept.
    f.kind = kindFromText(o.value(QStringLiteral("kind")).toString()).value_or(CrashSummary::Kind::hang);
    // An unexpected exit is told by the marker a run leaves behind, not by a record of this sort.
    if (f.kind == CrashSummary::Kind::unexpectedExit) return std::nullopt;
    f.date = *date;
    // The default stands in for a missing value or one that is not a text; an empty text is kept
    // as it is.
    f.version = o.value(QStringLiteral("version")).toString(QStringLiteral("?"));
    f.build = o.value(QStringLiteral("build")).toString(QStringLiteral("?"));
    f.os = o.value(QStringLiteral("os")).toString(QStringLiteral("Linux"));
    // An id below 1 is left out, as matching two records to one run needs ids above 0.
    if (const auto pid = jsonFields::integerField(o.value(QStringLiteral("pid"))); pid && *pid >= 1) f.pid = pid;
    f.exceptionType = jsonFields::integerField(o.value(QStringLiteral("exceptionType")));
    f.signal = jsonFields::integerField(o.value(QStringLiteral("signal")));
    f.terminationReason = jsonFields::textField(o.value(QStringLiteral("terminationReason")));
    f.objcException = jsonFields::textField(o.value(QStringLiteral("exception")));
    f.hangSeconds = finiteNumber(o.value(QStringLiteral("hangSeconds")));
    f.cpuSeconds = finiteNumber(o.value(QStringLiteral("cpuSeconds")));
    f.sampledSeconds = finiteNumber(o.value(QStringLiteral("sampledSeconds")));
    f.writtenBytes = finiteNumber(o.value(QStringLiteral("writtenBytes")));
    // Without a tree the bytes stay empty. They then fail to parse in callStackFrames, and the
    // summary simply has no frames.
    if (const QJsonValue stack = o.value(QStringLiteral("callStack")); stack.isObject())
        f.callStack = QJsonDocument(stack.toObject()).toJson(QJsonDocument::Compact);
    return f;
}

std::optional<QJsonObject> heaviestFrame(const QJsonArray& level) {
    if (level.isEmpty()) return std::nullopt;
    qsizetype best = 0;
    qint64 bestCount = 0;
    for (qsizetype i = 0; i < level.size(); ++i) {
        const qint64 count = jsonFields::integerField(level[i].toObject().value(QStringLiteral("sampleCount"))).value_or(0);
        // Strictly greater, so the earlier of two equals wins: counts 3, 7, 7 choose index 1. When
        // no frame has a count above 0, the first one is taken.
        if (count > bestCount) {
            best = i;
            bestCount = count;
        }
    }
    return level[best].toObject();
}

CallStackFrames callStackFrames(const QByteArray& callStack, int limit) {
    CallStackFrames out;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(callStack, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return out;
    const std::optional<QJsonArray> stacks = jsonFields::objectListField(doc.object().value(QStringLiteral("callStacks")));
    if (!stacks || stacks->isEmpty()) return out;

    // The first stack serves only until one marked as the attributed thread is found.
    QJsonObject chosen = stacks->first().toObject();
    for (const QJsonValue& s : *stacks) {
        if (s.toObject().value(QStringLiteral("threadAttributed")).toBool(false)) {
            chosen = s.toObject();
            break;
        }
    }
    QJsonArray level = jsonFields::objectListField(chosen.value(QStringLiteral("callStackRootFrames"))).value_or(QJsonArray());
    // Each turn adds one line and goes down one level, choosing the heaviest frame among the
    // children of the last choice, not in the tree as a whole. It ends at the limit or at a level
    // without frames, which is also how a missing or malformed list reads.
    while (out.lines.size() < limit) {
        const std::optional<QJsonObject> f = heaviestFrame(level);
        if (!f) break;
        const QString image = jsonFields::textField(f->value(QStringLiteral("binaryName"))).value_or(QStringLiteral("???"));
        const quint64 offset = jsonFields::unsignedField(f->value(QStringLiteral("offsetIntoBinaryTextSegment"))).value_or(0);
        // An offset of 4660 in an image named "libfoo" reads "libfoo +0x1234".
        out.lines.append(image + QStringLiteral(" +0x") + QString::number(offset, 16));
        // Once an id is found, later frames leave it alone. If a matching frame has no readable
        // id, the next match on the path can still supply it.
        if (!out.binary && image.startsWith(QStringLiteral("Sonark")))
            out.binary = jsonFields::textField(f->value(QStringLiteral("binaryUUID")));
        level = jsonFields::objectListField(f->value(QStringLiteral("subFrames"))).value_or(QJsonArray());
    }
    return out;
}

QString exceptionName(qint64 type) { return QStringLiteral("Exception %1").arg(type); }

QString signalName(qint64 signal) {
    // The numbers are those of Linux on common processors; other systems number some signals
    // differently, SIGBUS among them.
    switch (signal) {
    case 4: return QStringLiteral("SIGILL");
    case 5: return QStringLiteral("SIGTRAP");
    case 6: return QStringLiteral("SIGABRT");
    case 7: return QStringLiteral("SIGBUS");
    case 8: return QStringLiteral("SIGFPE");
    case 9: return QStringLiteral("SIGKILL");
    case 11: return QStringLiteral("SIGSEGV");
    case 13: return QStringLiteral("SIGPIPE");
    default: return QStringLiteral("Signal %1").arg(signal);
    }
}

std::optional<QString> crashReason(const DiagnosticFacts& facts) {
    QStringList parts;
    // Type 1 with signal 11 gives "Exception 1 (SIGSEGV)"; either one alone gives just its own
    // name.
    if (facts.exceptionType && facts.signal)
        parts.append(exceptionName(*facts.exceptionType) + QStringLiteral(" (") + signalName(*facts.signal) + u')');
    else if (facts.exceptionType)
        parts.append(exceptionName(*facts.exceptionType));
    else if (facts.signal)
        parts.append(signalName(*facts.signal));
    // Free text passes through redact before it enters the reason, as the reason ends up in the
    // report.
    if (facts.objcException) parts.append(redact(*facts.objcException, 80));
    if (facts.terminationReason && !facts.terminationReason->isEmpty()) parts.append(redact(*facts.terminationReason, 100));
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QStringLiteral(" · "));
}

QString durationText(double seconds) {
    // Written as a negation so that NaN lands here too, since every comparison with it is false.
    // NaN and negative infinity both print "0.0 s".
    if (!(seconds >= 10)) return QString::asprintf("%.1f s", std::isfinite(seconds) ? seconds : 0.0);
    // Rounding before the split into minutes keeps the seconds below 60: 119.6 becomes 120 and
    // reads "2 min", not "1 min 60 s".
    const long long n = roundedSeconds(seconds);
    if (seconds < 60) return QStringLiteral("%1 s").arg(n);
    const long long m = n / 60, r = n % 60;
    if (r == 0) return QStringLiteral("%1 min").arg(m);
    return QStringLiteral("%1 min %2 s").arg(m).arg(r);
}

CrashSummary CrashSummary::fromFacts(const DiagnosticFacts& facts) {
    const CallStackFrames frames = callStackFrames(facts.callStack, 10);
    std::optional<QString> reason;
    switch (facts.kind) {
    case Kind::crash: reason = crashReason(facts); break;
    case Kind::hang:
        if (facts.hangSeconds) reason = QStringLiteral("Not responding for ") + durationText(*facts.hangSeconds);
        break;
    case Kind::cpu:
        // The sampled time only adds to the CPU time; on its own it gives no reason.
        if (facts.cpuSeconds) {
            QString text = QStringLiteral("Used ") + durationText(*facts.cpuSeconds) + QStringLiteral(" of CPU");
            if (facts.sampledSeconds) text += QStringLiteral(" in ") + durationText(*facts.sampledSeconds);
            reason = text;
        }
        break;
    // The bound 9.2e18 lies just under 2^63, about 9.22e18, so the conversion to a 64-bit integer
    // cannot overflow.
    case Kind::diskWrites:
        // A count the system would never give (not finite, beyond 64 bits) tells nothing.
        if (facts.writtenBytes && std::isfinite(*facts.writtenBytes) && std::abs(*facts.writtenBytes) < 9.2e18)
            reason = QStringLiteral("Wrote ") + byteCountText(static_cast<qint64>(*facts.writtenBytes));
        break;
    case Kind::unexpectedExit: break;
    }

    // Clamped and cut to whole seconds, since converting a non-finite or huge double to an integer
    // is undefined. 1700000000.9 becomes 1700000000, and a date that is not finite becomes 0.
    const double whole = std::isfinite(facts.date) ? std::trunc(std::clamp(facts.date, -1e15, 1e15)) : 0.0;
    CrashSummary s;
    // Built only from the event's own data, so reading the same record again gives the same id. An
    // unknown process id counts as 0, and the hash of the frames tells apart events of one kind,
    // second and process.
    s.id = QStringLiteral("mx-%1-%2-%3-%4")
               .arg(toText(facts.kind))
               .arg(static_cast<qint64>(whole))
               .arg(facts.pid.value_or(0))
               .arg(fnv1aHex(frames.lines.join(u'|')));
    s.kind = facts.kind;
    s.source = Source::metricKit;
    // The date keeps its fraction here; only the id uses the whole second.
    s.date = facts.date;
    s.version = facts.version;
    s.build = facts.build;
    s.os = facts.os;
    s.pid = facts.pid;
    s.reason = reason;
    s.frames = frames.lines;
    s.binary = frames.binary;
    s.ownFrame = findOwnFrame(frames.lines);
    return s;
}

}  // namespace sonark
