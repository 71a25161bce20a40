// DropboxWords::estimate: the count behind the folder browser's estimate.

#include "dropbox/DropboxWords.h"
#include "dropbox/listing/DropboxFolders.h"
#include "footage/FolderWalker.h"
#include "foundation/concurrency/CancellationError.h"

namespace sonark::dropbox::DropboxWords {

namespace {

// Either set of video extensions counts: a camera's MTS is footage too.
bool isCountedVideo(const DropboxEntry& entry) {
    if (entry.isFolder || entry.isDeleted || entry.size < 1) return false;
    const qsizetype dot = entry.name.lastIndexOf(u'.');
    if (dot <= 0) return false;
    const QString extension = entry.name.mid(dot + 1).toLower();
    return FolderWalker::videoExtensions().contains(extension) ||
           FolderWalker::otherVideoExtensions().contains(extension);
}

}  // namespace

Estimate estimate(const QString& path, DropboxFolders& folders, qint64 limit, std::stop_token stop) {
    // Dropbox names its root by the empty path.
    DropboxFolders::Page page = folders.listFolder(path == u"/" ? QString() : path, true, stop);
    Estimate counted;
    qint64 seen = 0;
    for (;;) {
        for (const DropboxEntry& entry : page.entries) {
            if (!isCountedVideo(entry)) continue;
            ++counted.videos;
            counted.bytes += entry.size;
        }
        seen += qint64(page.entries.size());
        if (stop.stop_requested()) throw CancellationError();
        if (!page.hasMore || seen >= limit) break;
        page = folders.listFolderContinue(page.cursor, stop);
    }
    counted.atLeast = page.hasMore;
    return counted;
}

}  // namespace sonark::dropbox::DropboxWords
