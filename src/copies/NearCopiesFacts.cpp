/*
 * Copies the facts the near-copy pass needs out of a movie's header, answering none alike for a
 * read that throws MediaError and for a file without a picture track.
 */
#include "copies/NearCopiesFacts.h"

#include "core/FileNames.h"

#include "media/MediaError.h"
#include "media/VideoFacts.h"

namespace sonark::NearCopies {

std::optional<Facts> readFacts(const QString& path, std::stop_token stop) {
    VideoFacts v;
    try {
        v = VideoFacts::readHeader(fileSystemName(path).toStdString(), std::move(stop));
    } catch (const MediaError&) {
        return std::nullopt;
    }
    // A sound-only file can be read without an error, so it is turned away here.
    if (!v.hasVideo) return std::nullopt;
    Facts f;
    f.width = v.width;
    f.height = v.height;
    f.bitrate = v.bitrate;
    f.codec = QString::fromStdString(v.codec);
    f.make = QString::fromStdString(v.make);
    f.model = QString::fromStdString(v.model);
    f.hasLocation = v.hasLocation ? 1 : 0;
    return f;
}

}  // namespace sonark::NearCopies
