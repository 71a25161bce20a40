/*
 * Joins the kept-sound cache and the thumbnail cache behind the playback port, turning their
 * results into the port's own types. Kept-sound figures come from two places: files and bytes from
 * the cache, rows from the index when one is given. A thumbnail request ends either with a file
 * that exists on disk or with a text saying why there is none.
 */
#include "model/playback/ProgramPlayback.h"

#include "core/DropboxFailure.h"
#include "core/DropboxPlayText.h"
#include "footage/ClipPlace.h"
#include "footage/FileError.h"
#include "foundation/Files.h"
#include "index/Index.h"
#include "index/IndexLinks.h"
#include "index/LocalFiles.h"
#include "index/RemoteKeys.h"
#include "playback/ThumbnailCache.h"
#include "recognition/KeptSound.h"

#include <QFileInfo>

namespace sonark {

ProgramPlayback::ProgramPlayback() : ProgramPlayback(KeptSoundCache::shared(), ThumbnailCache::shared()) {}

// Both caches are held by reference, so those passed in must outlive this object.
ProgramPlayback::ProgramPlayback(KeptSoundCache& kept, ThumbnailCache& thumbnails)
    : kept_(kept), thumbnails_(thumbnails) {}

bool ProgramPlayback::keptSoundOverCap() const { return kept_.keptSoundOverCap(); }

// Trims without an index, and passes an absent cap on as it is instead of filling in
// keptSoundCap().
void ProgramPlayback::trimKeptSound(std::optional<qint64> capBytes) { trimKeptSoundFiles(nullptr, capBytes); }

void ProgramPlayback::forgetThumbnails(const QStringList& keys) { thumbnails_.forget(keys); }

PlaybackPort::KeptSoundState ProgramPlayback::keptSound(Index* index) const {
    KeptSoundState state;
    for (const auto& file : kept_.keptSoundFiles()) {
        ++state.files;
        state.bytes += file.bytes;
    }
    if (index) {
        try {
            for (const auto& use : index->links().keptSoundSummary()) state.rows += use.rows;
        } catch (const std::exception&) {
            // Counted as none.
        }
    }
    state.capGB = kept_.keptSoundCapGB();
    return state;
}

std::optional<qint64> ProgramPlayback::keptSoundCap() const { return kept_.capBytes(); }

PlaybackPort::Removed ProgramPlayback::trimKeptSoundFiles(Index* index, std::optional<qint64> capBytes) {
    // Nothing kept, nothing to trim: the index is not even asked.
    if (kept_.keptSoundFiles().empty()) return {};
    const auto trimmed = kept_.trimKeptSound(index, capBytes, double(QDateTime::currentSecsSinceEpoch()));
    return {trimmed.files, trimmed.bytes};
}

PlaybackPort::Removed ProgramPlayback::removeKeptSounds(const QStringList& files) {
    const auto removed = kept_.removeKeptFiles(files);
    return {removed.files, removed.bytes};
}

PlaybackPort::Picture ProgramPlayback::thumbnail(const Clip& clip) {
    Picture picture;
    // Blocks until the cache has answered, so the calling thread waits for as long as the picture
    // takes.
    if (auto image = thumbnails_.thumbnail(clip).wait()) {
        const QString file = thumbnails_.fileOf(thumbnailKey(clip.videoID, clip.clipStart));
        // The caller gets a path and not the image, so an image whose file is not on disk falls
        // through to the problem texts.
        if (QFileInfo::exists(file)) {
            picture.file = file;
            return picture;
        }
    }
    // The order decides the text: a playable local file means the picture itself failed, and only
    // without one is it asked whether Dropbox is the sole way to the clip.
    if (playableFile(clip)) {
        picture.problem = QStringLiteral("No picture could be taken from this video.");
    } else if (ClipPlace::onlyThroughDropbox(clip, std::nullopt)) {
        // No Dropbox client here: its moments cannot be fetched.
        picture.problem = dropboxPlayText(clip, std::make_exception_ptr(DropboxFailure(DropboxFailure::Kind::notConnected)));
    } else {
        picture.problem =
            dropboxPlayText(clip, std::make_exception_ptr(FileError(FileError::Code::fileReadNoSuchFile)));
    }
    return picture;
}

}  // namespace sonark
