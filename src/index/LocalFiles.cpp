#include "index/LocalFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace sonark {

namespace {

std::optional<dev_t> deviceOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return std::nullopt;
    return status.st_dev;
}

// The path at or inside the folder (both without a trailing "/").
bool atOrUnder(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + u'/');
}

QString withoutTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
}

}  // namespace

bool hasPlaceholderAttribute(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    return ::lgetxattr(name.constData(), dropboxPlaceholderAttribute, nullptr, 0) >= 0;
}

std::optional<QString> playableFile(const Clip& clip) {
    for (const ClipCopy& place : clip.places()) {
        if (isRemote(place.sourceKind)) continue;
        const QString path = appendPath(place.sourcePath, place.relPath);
        if (::access(QFile::encodeName(path).constData(), R_OK) != 0) continue;
        if (hasPlaceholderAttribute(path)) continue;
        // There is no dataless flag here: online-only files carry the attribute above.
        if (place.size == 0) continue;
        return place.fileURL();
    }
    return std::nullopt;
}

const QStringList& driveFolders() {
    static const QStringList folders{QStringLiteral("/media"), QStringLiteral("/run/media"), QStringLiteral("/mnt")};
    return folders;
}

bool rootIsPresent(const QString& path, const QStringList& drives) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    if (!info.isDir()) return false;  // follows links: missing, unreadable or not a folder
    const QString resolved = info.canonicalFilePath();
    const std::optional<dev_t> device = deviceOf(resolved);
    if (resolved.isEmpty() || !device) return false;
    for (const QString& drive : drives) {
        const QString folder = withoutTrailingSlash(QFileInfo(drive).canonicalFilePath());
        if (folder.isEmpty() || !atOrUnder(resolved, folder)) continue;
        // A drive mounted there has a device of its own; a bare folder shares the
        // device of the system disk or of the folder that holds the drive folder.
        QStringList hosts{QStringLiteral("/"), QFileInfo(folder).absolutePath()};
        if (resolved != folder) hosts << folder;
        for (const QString& host : hosts)
            if (deviceOf(host) == device) return false;
    }
    return true;
}

bool isOnePathComponent(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

}  // namespace sonark
