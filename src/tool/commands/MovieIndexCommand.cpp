// sonark-tool movie-index FILE [--at SECONDS] [--from A --to B] [--json]:
// reads a local movie's top-level boxes and its index as a Dropbox video's
// index is read for a moment or for playback, and prints the movie's length,
// the picture keyframe at --at (its bytes and the time it is shown), the byte
// ranges of the window (whole movie by default) per sample and per chunk run,
// and the number of chunk times. Opens no library.
#include "dropbox/remote/RemoteAudio.h"
#include "media/movie/MovieIndex.h"
#include "tool/ToolCommand.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <optional>
#include <vector>

namespace sonark::tool {
namespace {

using Range = RemoteAudio::Range;

// Walks a movie's top-level boxes to its moov, loads that box whole and answers the rest from
// memory through MovieIndex. readIndex returns the moov together with its header size and the
// file's length, and the queries rely on these three belonging to the same file. movieIndex runs
// every query before it prints, so a failure in one of them leaves no partial result on the
// output. The window's ranges are boiled down to a Summary, which the JSON and the text output
// share.
struct IndexOfFile {
    std::int64_t length = 0;
    // The whole box, its own header included.
    std::vector<std::uint8_t> moov;
    // How many bytes of moov are that header: 8, or 16 when the box has a 64-bit size.
    std::int64_t header = 8;
};

// The first "moov" among the file's top-level boxes, read header by header.
// A file whose boxes cannot be listed up to a moov is no movie; a fragment
// before the moov makes it a streaming one.
IndexOfFile readIndex(QFile& file) {
    IndexOfFile out;
    out.length = file.size();
    // Fewer than 8 bytes cannot hold a box header, so an empty file or a short tail ends the loop
    // and counts as no movie.
    for (std::int64_t pos = 0; pos + 8 <= out.length;) {
        if (!file.seek(pos)) throw MovieFailure::notMovie();
        const QByteArray head = file.read(16);
        const RemoteAudio::Bytes bytes(reinterpret_cast<const std::uint8_t*>(head.constData()),
                                       static_cast<std::size_t>(head.size()));
        const std::int64_t size32 = RemoteAudio::uint32(0, bytes);
        const std::string type = RemoteAudio::fourCC(4, bytes);
        std::int64_t header = 8;
        // A 32-bit size of 0 means that the box runs to the end of the file: at 400 in a file of
        // 1000 bytes it is 600 long. A size of 1 means that the real size follows the type as 64
        // bits.
        std::int64_t size = size32 == 0 ? out.length - pos : size32;
        if (size32 == 1) {
            if (head.size() < 16) throw MovieFailure::notMovie();
            header = 16;
            size = RemoteAudio::uint64(8, bytes);
        }
        // A size of at least the header keeps pos moving forward, so the loop ends; it also turns
        // away a negative size. The upper bound is written as a subtraction because pos + size
        // could overflow with a huge 64-bit size. At 400 of 1000 bytes, a size of 700 is more than
        // the 600 left and is refused.
        if (size < header || size > out.length - pos) throw MovieFailure::notMovie();
        // Fragments after the moov are not noticed, since the walk returns at the moov.
        if (type == "moof") throw MovieFailure::fragmented();
        if (type == "moov") {
            // Checked before the resize, so that a damaged size cannot ask for a huge allocation.
            // The message rounds down to whole megabytes.
            if (size > RemoteAudio::kMaxMoovBytes)
                throw MovieFailure::unsupported("index " + std::to_string(size / 1'000'000) + " MB");
            out.header = header;
            out.moov.resize(static_cast<std::size_t>(size));
            // Reading the head has moved the file position on, so go back to the start of the box
            // to get its header too.
            if (!file.seek(pos) ||
                file.read(reinterpret_cast<char*>(out.moov.data()), size) != static_cast<qint64>(size))
                throw MovieFailure::truncated();
            return out;
        }
        // Skips the box's contents unread, so a large media box ahead of the moov costs one small
        // read.
        pos += size;
    }
    throw MovieFailure::notMovie();
}

std::optional<double> seconds(const QString& text) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0) return std::nullopt;
    return v;
}

struct Summary {
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    Range first;
    Range last;
};

// For [100, 200) and [200, 260) this gives count 2 and bytes 160. With no ranges, first and last
// are not set, so count must be looked at before they are given a meaning.
Summary summary(const std::vector<Range>& ranges) {
    Summary s;
    s.count = static_cast<std::int64_t>(ranges.size());
    for (const Range& r : ranges) s.bytes += r.length();
    if (!ranges.empty()) {
        s.first = ranges.front();
        s.last = ranges.back();
    }
    return s;
}

QJsonArray jsonRange(const Range& r) { return {qint64(r.lower), qint64(r.upper)}; }

QJsonObject jsonSummary(const Summary& s) {
    return {{QStringLiteral("count"), qint64(s.count)},
            {QStringLiteral("bytes"), qint64(s.bytes)},
            {QStringLiteral("first"), jsonRange(s.first)},
            {QStringLiteral("last"), jsonRange(s.last)}};
}

QString textRange(const Range& r) { return QStringLiteral("[%1, %2)").arg(r.lower).arg(r.upper); }

QString textSummary(const Summary& s) {
    return QStringLiteral("%1 ranges, %2 bytes, first %3, last %4")
        .arg(s.count)
        .arg(s.bytes)
        .arg(textRange(s.first), textRange(s.last));
}

// Fixed decimals, because the default format keeps six significant digits and would print
// 3723.123456 as 3723.12.
QString textSeconds(double v) { return QString::number(v, 'f', 6); }

int movieIndex(const QStringList& args, QTextStream& out, QTextStream& err) {
    const QString usage = QStringLiteral("usage: sonark-tool movie-index FILE [--at SECONDS] [--from A --to B] [--json]\n");
    QString path;
    bool json = false;
    double at = 0;
    std::optional<double> from, to;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--json") {
            json = true;
        } else if ((a == u"--at" || a == u"--from" || a == u"--to") && i + 1 < args.size()) {
            const std::optional<double> v = seconds(args[++i]);
            if (!v) {
                err << usage;
                return 1;
            }
            if (a == u"--at") at = *v;
            else if (a == u"--from") from = v;
            else to = v;
        } else if (path.isEmpty() && !a.startsWith(u"--")) {
            path = a;
        } else {
            err << usage;
            return 1;
        }
    }
    // --from and --to go together or not at all; equal times are allowed.
    if (path.isEmpty() || from.has_value() != to.has_value() || (from && *to < *from)) {
        err << usage;
        return 1;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "sonark-tool movie-index: " << path << ": no such file\n";
        return 1;
    }
    try {
        // Two nested tries are needed: the inner handler turns a MovieFailure into the exception
        // toMoment makes of it, and a handler beside it on the same try would not catch what it
        // throws.
        try {
            const IndexOfFile index = readIndex(file);
            const double length = MovieIndex::duration(index.moov, index.header);
            const double windowFrom = from.value_or(0);
            // The default end is the movie's length, so the duration has to be read before the
            // ranges.
            const double windowTo = to.value_or(length);
            const std::optional<MovieIndex::Keyframe> key =
                MovieIndex::keyframe(index.moov, index.header, index.length, at);
            const Summary perSample = summary(
                MovieIndex::sampleRanges(index.moov, index.header, index.length, false, windowFrom, windowTo));
            const Summary perChunk = summary(
                MovieIndex::sampleRanges(index.moov, index.header, index.length, true, windowFrom, windowTo));
            const std::size_t chunkTimes = MovieIndex::chunkTimes(index.moov, index.header).offsets.size();
            if (json) {
                // Stays null when no keyframe is found, so that the key is present in the object
                // either way.
                QJsonValue keyframe = QJsonValue::Null;
                if (key)
                    keyframe = QJsonObject{{QStringLiteral("range"), jsonRange(key->range)},
                                           {QStringLiteral("seconds"), key->seconds}};
                // QJsonObject keeps its keys sorted, so the printed order is not the order written
                // here.
                const QJsonObject object{
                    {QStringLiteral("duration"), length},
                    {QStringLiteral("at"), at},
                    {QStringLiteral("keyframe"), keyframe},
                    {QStringLiteral("from"), windowFrom},
                    {QStringLiteral("to"), windowTo},
                    {QStringLiteral("perSample"), jsonSummary(perSample)},
                    {QStringLiteral("perChunk"), jsonSummary(perChunk)},
                    {QStringLiteral("chunkTimes"), qint64(chunkTimes)},
                };
                out << QJsonDocument(object).toJson(QJsonDocument::Compact) << "\n";
            } else {
                out << "duration: " << textSeconds(length) << " s\n";
                out << "keyframe at " << textSeconds(at) << " s: ";
                if (key)
                    out << textRange(key->range) << " (" << key->range.length() << " bytes), shown at "
                        << textSeconds(key->seconds) << " s\n";
                else
                    out << "none\n";
                out << "window: " << textSeconds(windowFrom) << " s to " << textSeconds(windowTo) << " s\n"
                    << "per sample: " << textSummary(perSample) << "\n"
                    << "per chunk run: " << textSummary(perChunk) << "\n"
                    << "chunk times: " << chunkTimes << "\n";
            }
            return 0;
        } catch (const MovieFailure& failure) {
            std::rethrow_exception(RemoteAudio::toMoment(failure));
        }
    } catch (const Failure& failure) {
        err << "problem: " << QString::fromStdString(failure.userText()) << "\n";
        return 4;
    }
}

const ToolCommand::Register registered({
    QStringLiteral("movie-index"),
    QStringLiteral("movie-index FILE [--at SECONDS] [--from A --to B] [--json]"),
    QStringLiteral("read a local movie's index as a Dropbox video's: length, keyframe, window ranges, chunk times"),
    movieIndex,
});

}  // namespace
}  // namespace sonark::tool
