#include "footage/FolderLocation.h"

#include "core/FileNames.h"
#include "foundation/Journal.h"
#include "index/IndexSources.h"
#include "index/LocalFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark::FolderWalker {

namespace {

// Marks a record as ours; a record without it (a Mac's bookmark) is none.
constexpr auto recordFormat = "sonark.folder";
constexpr int recordVersion = 1;

struct Identity {
    quint64 device = 0;
    quint64 inode = 0;
    std::optional<double> birth;
};

struct Record {
    QString path;
    Identity identity;
};

std::optional<Identity> identityOf(const QString& path) {
    struct statx st {};
    if (::statx(AT_FDCWD, fileSystemName(path).constData(), AT_NO_AUTOMOUNT, STATX_INO | STATX_BTIME, &st) != 0)
        return std::nullopt;
    if (!S_ISDIR(st.stx_mode)) return std::nullopt;
    Identity identity;
    identity.device = (quint64(st.stx_dev_major) << 32) | st.stx_dev_minor;
    identity.inode = st.stx_ino;
    if (st.stx_mask & STATX_BTIME) identity.birth = double(st.stx_btime.tv_sec) + double(st.stx_btime.tv_nsec) / 1e9;
    return identity;
}

std::optional<Record> readRecord(const std::optional<QByteArray>& bytes) {
    if (!bytes || bytes->isEmpty()) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject()) return std::nullopt;
    const QJsonObject o = document.object();
    if (o.value(QLatin1String(recordFormat)).toInt(-1) != recordVersion) return std::nullopt;
    Record record;
    record.path = o.value(QStringLiteral("path")).toString();
    // Numbers past 2^53 do not survive JSON doubles; they are kept as text.
    bool deviceOK = false;
    bool inodeOK = false;
    record.identity.device = o.value(QStringLiteral("device")).toString().toULongLong(&deviceOK);
    record.identity.inode = o.value(QStringLiteral("inode")).toString().toULongLong(&inodeOK);
    if (record.path.isEmpty() || !deviceOK || !inodeOK) return std::nullopt;
    if (const QJsonValue birth = o.value(QStringLiteral("birth")); birth.isDouble()) record.identity.birth = birth.toDouble();
    return record;
}

bool sameFolder(const Identity& a, const Identity& b) {
    if (a.device != b.device || a.inode != b.inode) return false;
    // Inodes are reused: where both know the birth time it must agree too.
    return !a.birth || !b.birth || *a.birth == *b.birth;
}

QString standardized(const QString& path) {
    QString cleaned = QDir::cleanPath(path);
    while (cleaned.size() > 1 && cleaned.endsWith(u'/')) cleaned.chop(1);
    return cleaned;
}

// Whether anything is at the path, following links. Paths go to the system
// as their bytes: a folder whose name is not UTF-8 is found like any other.
bool locationExists(const QString& path) {
    struct stat st {};
    return ::stat(fileSystemName(path).constData(), &st) == 0;
}

// The names of the folders (not links to folders) in a folder, hidden ones
// too; none when it cannot be read.
QStringList foldersIn(const QString& folder) {
    const QByteArray folderName = fileSystemName(folder);
    const int fd = ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {};
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return {};
    }
    QStringList names;
    for (;;) {
        const dirent* item = ::readdir(dir);
        if (!item) break;
        const QByteArray name(item->d_name);
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
        names << fromFileSystemName(name);
    }
    ::closedir(dir);
    names.sort();
    return names;
}

}  // namespace

std::optional<QByteArray> folderRecord(const QString& path) {
    const QString folder = standardized(path);
    const auto identity = identityOf(folder);
    if (!identity) return std::nullopt;
    QJsonObject o;
    o.insert(QLatin1String(recordFormat), recordVersion);
    o.insert(QStringLiteral("path"), folder);
    o.insert(QStringLiteral("device"), QString::number(identity->device));
    o.insert(QStringLiteral("inode"), QString::number(identity->inode));
    if (identity->birth) o.insert(QStringLiteral("birth"), *identity->birth);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<Resolved> resolveBookmark(const SourceRow& row, const std::optional<QStringList>& drives) {
    const QStringList driveList = drives ? *drives : driveFolders();
    const QString path = standardized(row.path);
    const auto record = readRecord(row.bookmark);

    if (!path.isEmpty() && locationExists(path)) {
        // There, but perhaps only the empty mount point of an unplugged drive.
        if (!rootIsPresent(path, driveList)) return std::nullopt;
        Resolved resolved{path, std::nullopt};
        if (record) {
            const auto identity = identityOf(path);
            if (identity && (!sameFolder(record->identity, *identity) || record->path != path))
                resolved.renewed = folderRecord(path);
        }
        return resolved;
    }
    if (!record || path.isEmpty()) return std::nullopt;

    // Gone from its path: a folder of the same identity beside it is the
    // same folder under a new name.
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) return std::nullopt;
    const QString parent = slash == 0 ? QStringLiteral("/") : path.left(slash);
    for (const QString& name : foldersIn(parent)) {
        const QString candidate = standardized(parent == u"/" ? parent + name : parent + u'/' + name);
        const auto identity = identityOf(candidate);
        if (!identity || !sameFolder(record->identity, *identity)) continue;
        if (!rootIsPresent(candidate, driveList)) return std::nullopt;
        return Resolved{candidate, folderRecord(candidate)};
    }
    return std::nullopt;
}

std::optional<QString> refreshSourceLocation(SourceRow& row, IndexSources* index,
                                             const std::optional<QStringList>& drives) {
    const auto resolved = resolveBookmark(row, drives);
    if (!resolved) return std::nullopt;
    const bool moved = resolved->path != standardized(row.path);
    if (!moved && !resolved->renewed) return resolved->path;

    if (moved) {
        row.path = resolved->path;
        if (auto record = resolved->renewed ? resolved->renewed : folderRecord(resolved->path)) row.bookmark = record;
    } else {
        row.bookmark = resolved->renewed;
    }
    if (!index) return resolved->path;
    try {
        index->setSourceLocation(row.id, row.path, row.bookmark);
    } catch (const std::exception& error) {
        // Not stored: the next refresh finds the move again, so no move is told.
        journal(QStringLiteral("source.locationFailed"),
                {{QStringLiteral("kind"), toText(row.kind)}, {QStringLiteral("moved"), moved}});
        return resolved->path;
    }
    if (moved) journal(QStringLiteral("source.moved"), {{QStringLiteral("kind"), toText(row.kind)}});
    return resolved->path;
}

}  // namespace sonark::FolderWalker
