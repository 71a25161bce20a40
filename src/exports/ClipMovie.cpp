#include "exports/ClipMovie.h"

#include "core/FileNames.h"
#include "exports/ExportTemp.h"
#include "foundation/Journal.h"
#include "foundation/concurrency/CancellationError.h"
#include "media/MediaError.h"

#include <QElapsedTimer>
#include <QStringList>

#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace sonark {

namespace {

// The time scale the range is given in by every caller: 1/600 s divides
// every common frame rate.
constexpr double kTimeScale = 600;

double onScale(double seconds) { return std::round(seconds * kTimeScale) / kTimeScale; }

MovieCut::Way wayOf(ClipExporter::Preset preset) {
    return preset == ClipExporter::Preset::passthrough ? MovieCut::Way::passthrough : MovieCut::Way::reencode;
}

// The target made again, empty and ours, for the next preset: never through
// a link, never over something that appeared meanwhile.
bool remake(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

QString whyOf(const std::exception& e) {
    if (const auto* media = dynamic_cast<const MediaError*>(&e)) return QString::fromStdString(media->why());
    if (const auto* failure = dynamic_cast<const Failure*>(&e); failure && !failure->code().empty())
        return QString::fromStdString(failure->code());
    return QStringLiteral("other");
}

}  // namespace

QString ClipExporter::toText(Preset preset) {
    switch (preset) {
    case Preset::passthrough: return QStringLiteral("passthrough");
    case Preset::highestQuality: return QStringLiteral("highestQuality");
    }
    return {};
}

QString ClipExporter::exportMovie(ExportTemp& temp, const QString& input, TimeRange range, const QString& name,
                                  std::optional<double> filmed, bool smaller, const QList<Preset>& presets,
                                  std::stop_token stop, const MovieCutter& cutter) {
    (void)smaller;
    if (stop.stop_requested()) throw CancellationError();
    QElapsedTimer clock;
    clock.start();
    QStringList failures;  // "<preset>:<why>" of each preset that failed
    const auto ended = [&](const QString& result, const std::optional<Preset>& made) {
        journal(QStringLiteral("clip.movie"),
                {{QStringLiteral("result"), result},
                 {QStringLiteral("preset"), made ? toText(*made) : QStringLiteral("none")},
                 {QStringLiteral("failed"), failures.join(u',')},
                 {QStringLiteral("seconds"), onScale(range.end) - onScale(range.start)},
                 {QStringLiteral("ms"), clock.elapsed()}});
    };

    // A folder that cannot be made fails like every write into it.
    const std::optional<QString> target = temp.exportTempFile(name);
    const QByteArray path = target ? fileSystemName(*target) : QByteArray();
    bool fresh = true;  // the claimed empty file is there
    for (const Preset preset : presets) {
        if (stop.stop_requested()) break;
        if (!target) break;
        if (!fresh && !remake(path)) {
            failures << toText(preset) + QStringLiteral(":target");
            continue;
        }
        MovieCut::Request request;
        request.input = fileSystemName(input).toStdString();
        request.start = onScale(range.start);
        request.end = onScale(range.end);
        request.output = path.toStdString();
        request.way = wayOf(preset);
        request.filmed = filmed;
        try {
            if (cutter) cutter(request, stop);
            else MovieCut::cut(request, stop);
            ended(QStringLiteral("done"), preset);
            return *target;
        } catch (const std::exception& e) {
            failures << toText(preset) + u':' + whyOf(e);
        }
        // Whatever the failed try left goes (an error here changes nothing).
        ::unlink(path.constData());
        fresh = false;
    }
    if (target && fresh) ::unlink(path.constData());
    if (stop.stop_requested()) {
        ended(QStringLiteral("cancelled"), std::nullopt);
        throw CancellationError();
    }
    ended(QStringLiteral("failed"), std::nullopt);
    throw MovieWriteFailed();
}

}  // namespace sonark
