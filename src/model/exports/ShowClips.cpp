// Showing a find's video where it lives, or opening it: Dropbox and shared-link
// finds on the web site, local finds in the file manager or their default
// application. The disk is looked at off the main thread and for 4 s at most,
// so that a drive that stopped answering cannot hold the window.

#include "footage/ClipPlace.h"
#include "foundation/concurrency/Probe.h"
#include "model/AppModel.h"
#include "model/dropbox/DropboxLife.h"
#include "platform/DesktopHandoff.h"

#include <QFileInfo>

namespace sonark {

namespace {

std::optional<QString> playableOnDisk(const Clip& clip) {
    const ClipPlace place = ClipPlace::lookOnDisk(clip, std::nullopt);
    if (place.kind() != ClipPlace::Case::here) return std::nullopt;
    return place.value();
}

// The file to hand over: the playable copy when the look found one in time,
// else the find's own file (none for a find that has no local file).
QCoro::Task<void> handOverClipFile(TaskGuard guard, Clip clip,
                                   std::function<std::optional<QString>(const Clip&)> look,
                                   std::shared_ptr<DesktopHandoff> desktop, bool open) {
    QFuture<std::optional<QString>> looking = offMain([clip, look] {
        const std::optional<std::optional<QString>> found =
            run(AppModel::clipLookSeconds, std::nullopt, [clip, look] { return look ? look(clip) : playableOnDisk(clip); });
        return found ? *found : std::nullopt;
    });
    const std::optional<QString> found = co_await guard(std::move(looking));
    const std::optional<QString> file = found ? found : clip.fileURL();
    if (!file) co_return;
    if (open)
        desktop->openPath(*file);
    else
        desktop->reveal({*file});
}

}  // namespace

std::optional<TaskHandle> AppModel::revealClip(const Clip& clip) {
    using K = SourceRow::Kind;
    switch (clip.sourceKind) {
    case K::dropboxLink:
        if (sourceRow(clip.sourceID))
            if (const auto address = services_.links->linkAddress(clip.sourceID)) services_.desktop->openWebAddress(*address);
        return std::nullopt;
    case K::dropbox:
        DropboxLife::showInDropbox(*this, clip);
        return std::nullopt;
    default: break;
    }
    // A find in the photo library: there is no photo library application on
    // this system to show it in.
    if (!clip.fileURL()) return std::nullopt;
    return spawnMain(this, [clip, look = playableLook, desktop = services_.desktop](TaskGuard guard) {
        return handOverClipFile(std::move(guard), clip, look, desktop, false);
    });
}

std::optional<TaskHandle> AppModel::openClip(const Clip& clip) {
    if (clip.sourceKind == SourceRow::Kind::dropboxLink || clip.sourceKind == SourceRow::Kind::dropbox)
        return revealClip(clip);
    return spawnMain(this, [clip, look = playableLook, desktop = services_.desktop](TaskGuard guard) {
        return handOverClipFile(std::move(guard), clip, look, desktop, true);
    });
}

}  // namespace sonark
