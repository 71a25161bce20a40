#include "tool/FolderArgument.h"

#include "core/FileNames.h"
#include "footage/FolderWalker.h"
#include "foundation/AppPaths.h"
#include "index/LocalFiles.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace sonark::tool {

namespace {

bool isUnder(const QString& path, const QString& folder) {
    return folder == u"/" ? path != u"/" : path.startsWith(folder + u'/');
}

// A folder on a file system of its own: a drive's root, whatever its depth.
bool isMountPoint(const QString& path) {
    struct stat self {};
    struct stat parent {};
    if (::stat(fileSystemName(path).constData(), &self) != 0) return false;
    if (::stat(fileSystemName(path + QStringLiteral("/..")).constData(), &parent) != 0) return false;
    return self.st_dev != parent.st_dev;
}

// Why the folder is too broad to be read without --read-all; none when it is not.
std::optional<QString> broadPlace(const QString& path) {
    if (path == u"/") return QStringLiteral("the whole computer is too broad to read as one folder");
    const QString home = AppPaths::canonicalPath(QDir::homePath());
    if (path == home) return QStringLiteral("the home folder is too broad to read as one folder");
    for (const QString& drives : driveFolders()) {
        const QString top = AppPaths::canonicalPath(drives);
        if (path == top) return QStringLiteral("the folder of all drives is too broad to read as one folder");
        if (!isUnder(path, top)) continue;
        const bool rightBelow = !path.mid(top.size() + 1).contains(u'/');
        if (rightBelow || isMountPoint(path)) return QStringLiteral("a whole drive is too broad to read as one folder");
    }
    return std::nullopt;
}

bool holdsSoundFile(const QString& path) {
    FolderWalker::Options options;
    options.kind = FolderWalker::Kind::audio;
    return !FolderWalker::walk(path, options).isEmpty();
}

}  // namespace

FolderArgument checkFolderArgument(const QString& argument, bool readAll, FolderNeeds needs) {
    FolderArgument checked;
    const QFileInfo info(argument);
    if (argument.isEmpty() || !info.exists()) {
        checked.refusal = QStringLiteral("no such folder");
        return checked;
    }
    if (!info.isDir()) {
        checked.refusal = QStringLiteral("a file, not a folder");
        return checked;
    }
    checked.path = AppPaths::canonicalPath(info.absoluteFilePath());
    try {
        FolderWalker::checkReadable(checked.path);
    } catch (const FolderWalker::Unreadable& unreadable) {
        checked.refusal = QStringLiteral("cannot be read: ") + QString::fromStdString(unreadable.userText());
        return checked;
    }
    if (!readAll) {
        if (std::optional<QString> broad = broadPlace(checked.path)) {
            checked.refusal = *broad + QStringLiteral(" (name a folder inside it, or add --read-all)");
            return checked;
        }
    }
    if (needs == FolderNeeds::audioFile && !holdsSoundFile(checked.path)) checked.refusal = QStringLiteral("holds no sound file");
    return checked;
}

std::optional<QStringList> checkFolderArguments(const QStringList& arguments, const QString& command, bool readAll,
                                                FolderNeeds needs, QTextStream& err) {
    QStringList paths;
    bool refused = false;
    for (const QString& argument : arguments) {
        const FolderArgument checked = checkFolderArgument(argument, readAll, needs);
        if (checked.refusal) {
            err << "sonark-tool " << command << ": " << argument << ": " << *checked.refusal << "\n";
            refused = true;
        } else if (!paths.contains(checked.path)) {
            paths << checked.path;
        }
    }
    err.flush();
    if (refused) return std::nullopt;
    return paths;
}

std::optional<QString> trackFileRefusal(const QString& argument) {
    const QFileInfo info(argument);
    if (argument.isEmpty() || !info.exists()) return QStringLiteral("no such file");
    if (!info.isFile()) return QStringLiteral("not a file");
    if (!FolderWalker::soundExtensions().contains(FolderWalker::extensionOf(info.fileName())))
        return QStringLiteral("not a sound file the catalog takes");
    if (::access(fileSystemName(info.absoluteFilePath()).constData(), R_OK) != 0) return QStringLiteral("cannot be read");
    return std::nullopt;
}

}  // namespace sonark::tool
