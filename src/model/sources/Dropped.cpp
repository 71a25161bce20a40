/*
 * Sorts dropped paths into sound files, track folders and footage folders, and groups files by the
 * folder they lie in. sortDropped looks at each path on disk and asks folderKindByContent about a
 * folder when the caller named no kind. No model state is read or written, so the work can run off
 * the main thread.
 */
#include "model/AppModel.h"

#include "foundation/AppPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace sonark {

namespace {

// Counted entries of a folder's content before its kind is decided.
constexpr int contentLookLimit = 800;

QString lowerSuffix(const QString& path) { return QFileInfo(path).suffix().toLower(); }

bool isSoundFile(const QString& path) { return FolderWalker::soundExtensions().contains(lowerSuffix(path)); }

bool isVideoFile(const QString& path) {
    const QString extension = lowerSuffix(path);
    return FolderWalker::videoExtensions().contains(extension) || FolderWalker::otherVideoExtensions().contains(extension);
}

}  // namespace

AppModel::FolderKind AppModel::folderKindByContent(const QString& folder) {
    // Without QDir::Hidden and FollowSymlinks the iterator neither lists nor
    // enters hidden items, and does not follow links into other folders.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    int examined = 0;
    int sounds = 0;
    int videos = 0;
    // Each entry counts towards the limit, subfolders and other files included, so a large folder
    // is judged by the part seen first.
    while (examined < contentLookLimit && it.hasNext()) {
        const QString path = it.next();
        ++examined;
        if (isSoundFile(path))
            ++sounds;
        else if (isVideoFile(path))
            ++videos;
    }
    // A tie goes to footage, and so does a folder with neither kind.
    return videos < sounds ? FolderKind::trackFolder : FolderKind::footageFolder;
}

AppModel::Dropped AppModel::sortDropped(const QStringList& paths, std::optional<FolderKind> kind) {
    Dropped dropped;
    QStringList footage;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists()) continue;
        if (info.isDir()) {
            // A kind given by the caller applies to folders alone; files go by their extension.
            const FolderKind folderKind = kind ? *kind : folderKindByContent(path);
            (folderKind == FolderKind::trackFolder ? dropped.trackFolders : footage) << path;
        } else if (isSoundFile(path)) {
            dropped.audioFiles << path;
        } else if (isVideoFile(path)) {
            // A video stands for its whole parent folder, so two videos from one folder name it
            // twice. The loop below keeps the first.
            footage << info.absolutePath();
        }
    }
    QSet<QString> seen;
    for (const QString& folder : footage)
        if (!seen.contains(AppPaths::canonicalPath(folder))) {
            seen.insert(AppPaths::canonicalPath(folder));
            dropped.footageFolders << folder;
        }
    return dropped;
}

// Only the path text is used here, so links are not resolved and missing files are grouped too.
std::map<QString, QStringList> AppModel::filesByFolder(const QStringList& files) {
    std::map<QString, QStringList> byFolder;
    for (const QString& file : files) byFolder[QFileInfo(QDir::cleanPath(file)).absolutePath()] << file;
    return byFolder;
}

}  // namespace sonark
