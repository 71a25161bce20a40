/*
 * Reduces what a video file says about itself to the few values the marker export works with,
 * snapping its rate to a standard one. A timed request goes from `facts` through `videoFacts`,
 * which runs the file check and the read under a limit and a key shared by files of the same root
 * or mount, and then to `fromVideo`. `readFacts` takes the same last step without a limit.
 * Unreadable files and expired limits both come back as no value.
 */
#include "exports/MarkerExportFacts.h"

#include "core/FileNames.h"
#include "foundation/concurrency/Probe.h"
#include "index/LocalFiles.h"
#include "media/MediaError.h"

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark::MarkerExport {

namespace {

bool readableFile(const QString& path) {
    const QByteArray name = fileSystemName(path);
    struct stat status;
    // stat follows symbolic links, so a link to a regular file passes while a folder or a pipe
    // does not.
    return ::stat(name.constData(), &status) == 0 && S_ISREG(status.st_mode) && ::access(name.constData(), R_OK) == 0;
}

}  // namespace

FrameRate FrameRate::nearest(double fps) {
    if (!std::isfinite(fps) || fps <= 0) return FrameRate{};
    FrameRate best = standardRates[0];
    double bestDistance = std::fabs(static_cast<double>(best.den) / static_cast<double>(best.num) - fps);
    for (const FrameRate& r : standardRates) {
        const double d = std::fabs(static_cast<double>(r.den) / static_cast<double>(r.num) - fps);
        // The strict comparison leaves a tie with the earlier row. A measured 29.98 is 0.01 from
        // 30000/1001 and 0.02 from 30, so it becomes 29.97.
        if (d < bestDistance) {
            best = r;
            bestDistance = d;
        }
    }
    return best;
}

std::optional<Facts> fromVideo(const VideoFacts& v) {
    // Written as a negated comparison so that NaN is refused as well.
    if (!(v.duration > 0) || !std::isfinite(v.duration)) return std::nullopt;
    Facts f;
    f.duration = v.duration;
    f.hasVideo = v.hasVideo;
    f.hasAudio = v.hasAudio;
    if (v.hasVideo) {
        // Without a picture the rate stays at the default 30 fps.
        f.rate = FrameRate::nearest(v.measuredRate);
        f.width = v.width;
        f.height = v.height;
    }
    if (v.hasTimecode) {
        f.tcStart = v.tcStart;
        // Drop frame exists only at the 1001-based rates of timebase 30 and 60.
        const qint64 timebase = std::llround(static_cast<double>(f.rate.den) / 1001.0);
        // 30000/1001 rounds to 30 and keeps the flag; 24000/1001 rounds to 24 and loses it.
        f.dropFrame = v.dropFrame && f.rate.num == 1001 && (timebase == 30 || timebase == 60);
    }
    return f;
}

std::optional<Facts> readFacts(const QString& path, std::stop_token stop) {
    try {
        return fromVideo(VideoFacts::read(fileSystemName(path).toStdString(), std::move(stop)));
    } catch (const MediaError&) {
        return std::nullopt;
    }
}

QString readKey(const QString& path, const QString& sourceRoot) {
    if (!sourceRoot.isEmpty()) return QStringLiteral("root:") + sourceRoot;
    if (const auto mount = mountPointAbove(path)) return QStringLiteral("root:") + *mount;
    return QStringLiteral("path:") + path;
}

std::optional<VideoFacts> videoFacts(const QString& path, double limit, const QString& sourceRoot,
                                     const Reader& given) {
    Reader reader = given ? given : Reader([](const std::string& p) { return VideoFacts::read(p); });
    // Path and reader are captured by value because the work may outlive this call.
    auto answer = run(limit, readKey(path, sourceRoot), [path, reader]() -> std::optional<VideoFacts> {
        if (!readableFile(path)) return std::nullopt;
        try {
            return reader(fileSystemName(path).toStdString());
        } catch (const MediaError&) {
            return std::nullopt;
        }
    });
    // The outer value is missing when the limit ran out, the inner one when the file could not be
    // read.
    if (!answer) return std::nullopt;
    return *answer;
}

std::optional<Facts> facts(const QString& path, double limit, const QString& sourceRoot, const Reader& reader) {
    const auto video = videoFacts(path, limit, sourceRoot, reader);
    if (!video) return std::nullopt;
    return fromVideo(*video);
}

}  // namespace sonark::MarkerExport
