#include "index/LocalFiles.h"

#include "core/FileNames.h"
#include "foundation/Files.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace sonark {

namespace {

// A mount point as the kernel writes it in mountinfo: space, tab, newline and
// backslash come as three octal digits after a backslash.
QByteArray unescapedMountPoint(const std::string& field) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(field.size()));
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out.append(static_cast<char>(std::stoi(digits, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return out;
}

// The mount points of this process's mount table, or none when it cannot be read.
std::optional<QList<QByteArray>> mountPoints() {
    std::ifstream table("/proc/self/mountinfo");
    if (!table) return std::nullopt;
    QList<QByteArray> points;
    std::string line;
    while (std::getline(table, line)) {
        // mount ID, parent ID, major:minor, root, mount point, ...
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (fields >> id >> parent >> device >> root >> point) points.append(unescapedMountPoint(point));
    }
    if (points.isEmpty()) return std::nullopt;
    return points;
}

// The path at or inside the folder (both without a trailing "/").
bool atOrUnder(const QByteArray& path, const QByteArray& folder) {
    if (folder == "/") return path.startsWith('/');
    return path == folder || path.startsWith(folder + '/');
}

QString withoutTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
}

}  // namespace

bool hasPlaceholderAttribute(const QString& path) {
    const QByteArray name = fileSystemName(path);
    return ::lgetxattr(name.constData(), dropboxPlaceholderAttribute, nullptr, 0) >= 0;
}

bool staysInside(const QString& relPath) {
    if (relPath.isEmpty() || relPath.startsWith(u'/')) return false;
    const QStringList parts = relPath.split(u'/');
    return std::none_of(parts.begin(), parts.end(), [](const QString& part) { return part == u".."; });
}

std::optional<QString> playableFile(const Clip& clip) {
    for (const ClipCopy& place : clip.places()) {
        if (isRemote(place.sourceKind)) continue;
        if (!staysInside(place.relPath)) continue;
        const QString path = appendPath(place.sourcePath, place.relPath);
        if (::access(fileSystemName(path).constData(), R_OK) != 0) continue;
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

std::optional<QString> mountPointAbove(const QString& path) {
    if (!path.startsWith(u'/')) return std::nullopt;
    const auto points = mountPoints();
    if (!points) return std::nullopt;
    const QByteArray name = fileSystemName(withoutTrailingSlash(path));
    const QByteArray* best = nullptr;
    for (const QByteArray& point : *points)
        if (atOrUnder(name, point) && (!best || point.size() > best->size())) best = &point;
    if (!best) return std::nullopt;
    return QString::fromUtf8(*best);
}

bool rootIsPresent(const QString& path, const QStringList& drives) {
    if (path.isEmpty()) return false;
    struct stat status;
    // Follows links: missing, unreadable or not a folder.
    if (::stat(fileSystemName(path).constData(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    const std::optional<QString> canonical = files::canonical(path);
    if (!canonical) return false;
    const QByteArray resolved = fileSystemName(*canonical);
    QList<QByteArray> insideDrives;
    for (const QString& drive : drives) {
        const std::optional<QString> driveFolder = files::canonical(drive);
        if (!driveFolder) continue;
        const QByteArray folder = fileSystemName(withoutTrailingSlash(*driveFolder));
        if (atOrUnder(resolved, folder)) insideDrives.append(folder);
    }
    if (insideDrives.isEmpty()) return true;
    // Inside a drive folder the root is on a drive only when the file system it
    // lies on is mounted at or below that drive folder (a drive mounted at /mnt
    // itself counts); a bare folder there lies on the disk that holds /mnt.
    const std::optional<QList<QByteArray>> points = mountPoints();
    if (!points) return false;  // unknown: never take the files under it as gone
    QByteArray nearest;
    for (const QByteArray& point : *points)
        if (atOrUnder(resolved, point) && point.size() > nearest.size()) nearest = point;
    if (nearest.isEmpty()) return false;
    for (const QByteArray& folder : insideDrives)
        if (!atOrUnder(nearest, folder)) return false;
    return true;
}

bool isOnePathComponent(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

}  // namespace sonark
