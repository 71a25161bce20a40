/*
 * Reads the line-based raw crash files and rewrites them as two-part JSON reports. convertFolder
 * drives the work: it loads each raw file, parses it with RawCrash::read, has report build the
 * JSON and removes the raw file once the report is written. The parser is forgiving with most
 * damaged lines, because the text comes from a process that was dying. Old reports and unreadable
 * leftovers are cleared in the same pass over the folder.
 */
#include "diagnostics/CrashConversion.h"

#include "diagnostics/CrashLedger.h"
#include "diagnostics/DiagnosticFacts.h"
#include "diagnostics/DiagnosticsFiles.h"
#include "foundation/Files.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cxxabi.h>
#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace sonark {

namespace {

std::optional<qint64> rawInteger(const QByteArray& text) {
    bool ok = false;
    const qint64 v = text.toLongLong(&ok, 10);
    return ok ? std::optional(v) : std::nullopt;
}

std::optional<quint64> rawHex(const QByteArray& text) {
    bool ok = false;
    const quint64 v = text.toULongLong(&ok, 16);
    return ok ? std::optional(v) : std::nullopt;
}

std::optional<double> rawSeconds(const QByteArray& text) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional(v) : std::nullopt;
}

// "start-end perms offset dev inode path", the path taking the rest.
std::optional<RawCrash::Mapping> rawMapping(const QByteArray& line) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    // A mapping without a path has five fields after simplifying and is dropped here.
    if (fields.size() < 6) return std::nullopt;
    const qsizetype dash = fields[0].indexOf('-');
    if (dash < 0) return std::nullopt;
    const auto start = rawHex(fields[0].left(dash));
    const auto end = rawHex(fields[0].mid(dash + 1));
    const auto offset = rawHex(fields[2]);
    // The end is exclusive, so an end at or below the start covers no address.
    if (!start || !end || !offset || *end <= *start) return std::nullopt;
    // The path as written (it may hold spaces): everything after the inode.
    qsizetype at = 0;
    // Walks past the five leading fields in the original line, since the simplified copy has runs
    // of spaces inside a path folded into one. Each round skips the spaces, then one field.
    for (int f = 0; f < 5; ++f) {
        while (at < line.size() && line[at] == ' ') ++at;
        while (at < line.size() && line[at] != ' ') ++at;
    }
    while (at < line.size() && line[at] == ' ') ++at;
    const QString path = QString::fromUtf8(line.mid(at));
    // Drops names that are not file paths, such as [stack] or [vdso]. A pc inside one of those is
    // later reported without an image.
    if (!path.startsWith(u'/')) return std::nullopt;
    return RawCrash::Mapping{*start, *end, *offset, path};
}

// A report's date text: "2025-03-01 09:30:12.34 +0000" (UTC).
QString reportDateText(double seconds) {
    // The value must be finite and in range before the cast to qint64 below, which is undefined
    // for a double that does not fit.
    const double s = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 253402300799.0) : 0.0;
    const auto ms = static_cast<qint64>(std::floor(s * 1000));
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    // The fraction is cut to hundredths, not rounded: 1.259 s has about 259 ms past the second,
    // and 259 / 10 gives ".25". The field is padded with a zero, so 40 ms gives ".04".
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(".%1 +0000").arg(ms % 1000 / 10, 2, 10, QChar(u'0'));
}

QString fileNameOf(const QString& path) { return path.section(u'/', -1); }

}  // namespace

std::optional<RawCrash> RawCrash::read(const QByteArray& bytes) {
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.isEmpty() || lines.first() != "sonark-crash 1") return std::nullopt;
    RawCrash raw;
    bool signalSeen = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype space = line.indexOf(' ');
        // Splits at the first space only, so values may hold spaces themselves. A line without a
        // space is all key, which is how a bare "end" is recognised.
        const QByteArray key = space < 0 ? line : line.left(space);
        const QByteArray value = space < 0 ? QByteArray() : line.mid(space + 1);
        const QString text = QString::fromUtf8(value);
        // Scalar keys that occur twice keep the last value; image, pc and map lines add up in file
        // order. A number that does not parse becomes 0 and does not reject the file.
        if (key == "incident") raw.incident = text;
        else if (key == "pid") raw.pid = rawInteger(value).value_or(0);
        else if (key == "launched") raw.launched = rawSeconds(value).value_or(0);
        else if (key == "version") raw.version = text;
        else if (key == "build") raw.build = text;
        else if (key == "system") raw.system = text;
        else if (key == "mode") raw.mode = text;
        else if (key == "executable") raw.executable = text;
        else if (key == "buildid") raw.buildId = text;
        else if (key == "image") {
            const qsizetype gap = value.indexOf(' ');
            // Needs a build id of at least one character before the space; the rest of the line is
            // the path, spaces included.
            if (gap > 0) raw.images.append({QString::fromUtf8(value.left(gap)), QString::fromUtf8(value.mid(gap + 1))});
        } else if (key == "time") raw.time = rawSeconds(value).value_or(0);
        else if (key == "signal") {
            const auto s = rawInteger(value);
            // The signal is the one field whose bad value rejects the whole file, because the
            // report's cause is built on it.
            if (!s || *s <= 0 || *s > 64) return std::nullopt;
            raw.signal = static_cast<int>(*s);
            signalSeen = true;
        } else if (key == "code") {
            const auto c = rawInteger(value);
            raw.code = c && *c >= INT_MIN && *c <= INT_MAX ? static_cast<int>(*c) : 0;
        } else if (key == "tid") raw.tid = rawInteger(value).value_or(0);
        else if (key == "thread") raw.thread = text;
        else if (key == "exception") raw.exceptionType = text;
        else if (key == "pc") {
            // Addresses past the limit are dropped while reading goes on. As the innermost come
            // first, the frames nearest the crash are the ones kept.
            if (const auto pc = rawHex(value); pc && raw.pcs.size() < maxPcs) raw.pcs.append(*pc);
        } else if (key == "map") {
            if (const auto m = rawMapping(value); m && raw.maps.size() < maxMaps) raw.maps.append(*m);
        } else if (key == "end") raw.complete = true;
    }
    // A file cut off before its signal line is rejected here, even when its first line was right.
    if (!signalSeen) return std::nullopt;
    return raw;
}

namespace crashConversion {

QString signalCodeName(int signal, int code) {
    // These codes mean the same for every signal, so they are tested before the tables that depend
    // on the signal.
    switch (code) {
    case SI_USER: return QStringLiteral("SI_USER");
    case SI_KERNEL: return QStringLiteral("SI_KERNEL");
    case SI_QUEUE: return QStringLiteral("SI_QUEUE");
    case SI_TIMER: return QStringLiteral("SI_TIMER");
    case SI_MESGQ: return QStringLiteral("SI_MESGQ");
    case SI_ASYNCIO: return QStringLiteral("SI_ASYNCIO");
    case SI_SIGIO: return QStringLiteral("SI_SIGIO");
    case SI_TKILL: return QStringLiteral("SI_TKILL");
    default: break;
    }
    // The position in each list is the system's code minus 1, so the order matters: an entry put
    // in the middle would rename the codes after it.
    static const QHash<int, QStringList> words{
        {SIGSEGV, {"SEGV_MAPERR", "SEGV_ACCERR", "SEGV_BNDERR", "SEGV_PKUERR", "SEGV_ACCADI", "SEGV_ADIDERR",
                   "SEGV_ADIPERR", "SEGV_MTEAERR", "SEGV_MTESERR"}},
        {SIGBUS, {"BUS_ADRALN", "BUS_ADRERR", "BUS_OBJERR", "BUS_MCEERR_AR", "BUS_MCEERR_AO"}},
        {SIGILL, {"ILL_ILLOPC", "ILL_ILLOPN", "ILL_ILLADR", "ILL_ILLTRP", "ILL_PRVOPC", "ILL_PRVREG", "ILL_COPROC",
                  "ILL_BADSTK", "ILL_BADIADDR"}},
        {SIGFPE, {"FPE_INTDIV", "FPE_INTOVF", "FPE_FLTDIV", "FPE_FLTOVF", "FPE_FLTUND", "FPE_FLTRES", "FPE_FLTINV",
                  "FPE_FLTSUB", "FPE_FLTUNK", "FPE_CONDTRAP"}},
        {SIGTRAP, {"TRAP_BRKPT", "TRAP_TRACE", "TRAP_BRANCH", "TRAP_HWBKPT", "TRAP_UNK"}},
    };
    const QStringList list = words.value(signal);
    // SIGSEGV with code 2 gives list[1], "SEGV_ACCERR". A signal without a table yields an empty
    // list, so its codes fall through to "code N".
    if (code >= 1 && code <= list.size()) return list[code - 1];
    return QStringLiteral("code %1").arg(code);
}

QString demangledType(const QString& mangled) {
    // Only what a runtime writes as a type's name; the demangler reads the rest.
    if (mangled.isEmpty() || mangled.size() > 255) return mangled;
    // Admits ASCII letters, digits and "_" only, so the later toLatin1 loses nothing. Any other
    // character returns the name unchanged.
    for (const QChar c : mangled)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_') return mangled;
    int status = -1;
    // The demangler allocates its result with malloc, so the pointer has to release it with free,
    // not delete.
    std::unique_ptr<char, decltype(&std::free)> text(
        abi::__cxa_demangle(mangled.toLatin1().constData(), nullptr, nullptr, &status), &std::free);
    if (status != 0 || !text) return mangled;
    return QString::fromUtf8(text.get());
}

QByteArray report(const RawCrash& crash, const QString& bundleID) {
    // The images the stack passes through, in order of first use.
    QJsonArray images;
    // Maps a path to its position in `images`, so several mappings of one file share a single
    // entry.
    QHash<QString, int> imageIndex;
    QHash<QString, QString> buildIds;
    for (const RawCrash::Image& image : crash.images) buildIds.insert(image.path, image.buildId);
    // Inserted last so that the executable's own build id replaces one given for the same path by
    // an image line.
    if (!crash.executable.isEmpty() && !crash.buildId.isEmpty()) buildIds.insert(crash.executable, crash.buildId);

    QJsonArray frames;
    for (const quint64 pc : crash.pcs) {
        QJsonObject frame;
        // Stays null when no mapping holds the address; the first match wins.
        const RawCrash::Mapping* in = nullptr;
        for (const RawCrash::Mapping& m : crash.maps) {
            if (pc >= m.start && pc < m.end) {
                in = &m;
                break;
            }
        }
        if (!in) {
            // Without a mapping the frame has no imageIndex, and its offset is the bare address. A
            // double keeps an address in the upper half of the 64-bit range from turning negative.
            frame.insert(QStringLiteral("imageOffset"), static_cast<double>(pc));
            frames.append(frame);
            continue;
        }
        auto found = imageIndex.find(in->path);
        if (found == imageIndex.end()) {
            QJsonObject image;
            image.insert(QStringLiteral("name"),
                         in->path == crash.executable ? QStringLiteral("Sonark") : fileNameOf(in->path));
            image.insert(QStringLiteral("path"), in->path);
            if (const QString id = buildIds.value(in->path); !id.isEmpty()) image.insert(QStringLiteral("uuid"), id);
            // Takes the size before the append, which is the index the new image is about to get.
            found = imageIndex.insert(in->path, static_cast<int>(images.size()));
            images.append(image);
        }
        frame.insert(QStringLiteral("imageIndex"), *found);
        // The offset is a position in the image's file: with a mapping at 0x7000 of file offset
        // 0x1000, pc 0x7234 gives 0x234 + 0x1000 = 0x1234.
        frame.insert(QStringLiteral("imageOffset"), static_cast<qint64>(pc - in->start + in->offset));
        frames.append(frame);
    }

    const QString signal = signalName(crash.signal);
    const std::optional<QString> uncaught =
        crash.exceptionType.isEmpty() ? std::nullopt
                                      : std::optional(QStringLiteral("uncaught ") + demangledType(crash.exceptionType));
    const QString captured = reportDateText(crash.time);

    QJsonObject header{
        {"app_name", "Sonark"},
        {"name", "Sonark"},
        {"bundleID", bundleID},
        {"bug_type", "309"},
        {"incident_id", crash.incident},
        {"timestamp", captured},
        {"app_version", crash.version},
        {"build_version", crash.build},
        {"os_version", crash.system},
        {"platform", "linux"},
        {"mode", crash.mode},
    };
    if (!crash.buildId.isEmpty()) header.insert(QStringLiteral("slice_uuid"), crash.buildId);

    QJsonObject thread{{"id", crash.tid}, {"triggered", true}, {"frames", frames}};
    if (!crash.thread.isEmpty()) thread.insert(QStringLiteral("name"), crash.thread);

    // An uncaught exception is the useful second word of the cause; the
    // si_code of the abort that followed it says nothing more.
    QJsonObject exception{{"type", signal}, {"subtype", uncaught.value_or(signalCodeName(crash.signal, crash.code))}};

    QJsonObject body{
        {"bug_type", "309"},
        {"incident", crash.incident},
        {"captureTime", captured},
        {"pid", crash.pid},
        {"procName", "Sonark"},
        {"procPath", crash.executable},
        {"usedImages", images},
        {"threads", QJsonArray{thread}},
        {"faultingThread", 0},
        {"exception", exception},
    };
    // 0 stands for a launch time that was absent or unreadable, so the field is left out and no
    // 1970 date appears.
    if (crash.launched > 0) body.insert(QStringLiteral("procLaunch"), reportDateText(crash.launched));
    if (uncaught) body.insert(QStringLiteral("termination"), QJsonObject{{"indicator", *uncaught}});

    // Compact JSON holds no raw line feed, since those inside texts are escaped. The first line
    // feed of the result therefore ends the header, while the body may span many lines.
    return QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n' +
           QJsonDocument(body).toJson(QJsonDocument::Indented);
}

int convertFolder(const QString& folder, const QString& bundleID, double now) {
    const QDir dir(folder);
    if (!dir.exists()) return 0;
    const double cutoff = now - CrashLedger::keepSeconds;
    int written = 0;
    // The listing is taken once, up front, so reports and ".bad" files made in the loop are not
    // visited until the next call.
    const QFileInfoList entries =
        dir.entryInfoList({QStringLiteral("Sonark*")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        const QString suffix = entry.suffix();
        // "Sonark-1-2.raw" has 14 characters, and 14 - 3 - 1 leaves "Sonark-1-2". The stem is used
        // in the raw branch alone, where a suffix is certain.
        const QString stem = name.left(name.size() - suffix.size() - 1);
        if (suffix == u"raw") {
            const std::optional<QByteArray> bytes = diagnosticsFiles::read(entry.filePath());
            // A file that cannot be read now keeps its name, so the next call tries it again.
            if (!bytes) continue;
            const std::optional<RawCrash> raw = RawCrash::read(*bytes);
            if (!raw) {
                // Kept for a person to look at, out of the way of the next
                // launch; it ages out with the reports.
                QFile::rename(entry.filePath(), dir.filePath(stem + QStringLiteral(".bad")));
                continue;
            }
            // The raw file goes only after its report is written. When the write fails it stays
            // for the next call, which would use the same report name again.
            if (!diagnosticsFiles::write(folder, stem + QStringLiteral(".report"), report(*raw, bundleID))) continue;
            ++written;
            files::remove(entry.filePath());
        } else if (suffix == u"bad" || suffix == u"report") {
            // Age is the file's modification date, not the crash time inside; a file with no valid
            // date is kept.
            const QDateTime modified = entry.lastModified();
            if (modified.isValid() && modified.toSecsSinceEpoch() < cutoff) files::remove(entry.filePath());
        }
    }
    return written;
}

}  // namespace crashConversion

}  // namespace sonark
