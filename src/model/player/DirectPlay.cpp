// A direct play's source: the temporary link is asked for off the main
// thread, then read through the playback byte reader behind our own byte
// input, so nothing but that reader ever holds the link.
#include "model/player/DirectPlay.h"

#include "dropbox/play/PlayBytes.h"
#include "footage/FileError.h"
#include "footage/FootageSource.h"
#include "model/AppModel.h"

#include <cmath>

namespace sonark::DirectPlay {

double byteRate(qint64 size, double duration) {
    if (size <= 0 || !std::isfinite(duration) || duration <= 0) return 0;
    return static_cast<double>(size) / duration;
}

MediaSource source(std::shared_ptr<ByteSource> bytes, double duration, const QString& fileName,
                   SourceByteInput::Options options) {
    options.bytesPerSecond = byteRate(bytes->length(), duration);
    MediaSource s;
    s.name = fileName.toStdString();
    s.input = std::make_shared<SourceByteInput>(std::move(bytes), options, s.name);
    return s;
}

MediaSource open(const Clip& clip, const ClipServices& services, const std::optional<QStringList>& roots) {
    const QUrl url = ClipPlace::dropboxLink(clip, services, roots);
    // The size the index recorded for the chosen copy, else the clip's own.
    qint64 size = ClipPlace::chooseCandidate(ClipPlace::remoteCandidates(clip, roots, *services.listing)).size;
    if (size <= 0) size = clip.size;
    if (size <= 0) throw FileError(FileError::Code::fileReadNoSuchFile);
    const QString name = clip.fileName.isEmpty() ? QStringLiteral("video") : clip.fileName;
    return source(services.playBytes(url, size), clip.duration, name);
}

std::function<MediaSource(const Clip&)> opener(const AppModel& model) {
    ClipServices clips;
    std::optional<QStringList> roots;
    if (const auto& footage = model.services().footage) {
        clips.dropbox = footage->dropbox;
        clips.listing = footage->listing;
        roots = footage->dropboxRoots;
    }
    clips.playBytes = dropbox::PlayBytes::maker();
    return [clips = std::move(clips), roots = std::move(roots)](const Clip& clip) { return open(clip, clips, roots); };
}

}  // namespace sonark::DirectPlay
