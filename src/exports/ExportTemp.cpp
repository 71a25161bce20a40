#include "exports/ExportTemp.h"

#include "core/FileNames.h"
#include "core/Rows.h"
#include "index/LocalFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark {

namespace {

bool ownedByMe(const struct stat& status) { return status.st_uid == ::geteuid(); }

double wallClock() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

int removeEntry(const char* path, const struct stat*, int type, struct FTW*) {
    // Depth first and physical: links are removed as links, never followed.
    if (type == FTW_DP) ::rmdir(path);
    else ::unlink(path);
    return 0;
}

// Removes `path` and, for a folder, everything under it, without following links.
void removeTree(const QByteArray& path) {
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0) return;
    if (!S_ISDIR(status.st_mode)) {
        ::unlink(path.constData());
        return;
    }
    ::nftw(path.constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

QString randomPart() { return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8); }

bool makeFile(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

QString ExportTemp::defaultFolder() {
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache)) cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/Sonark/Export");
}

ExportTemp::ExportTemp(QString folder, std::function<bool(const struct stat&)> ours, std::function<double()> now)
    : folder_(std::move(folder)), ours_(ours ? std::move(ours) : ownedByMe), now_(now ? std::move(now) : wallClock) {}

bool ExportTemp::prepare() {
    if (prepared_) return true;
    const QByteArray path = fileSystemName(folder_);
    QDir().mkpath(QFileInfo(folder_).path());
    struct stat status {};
    if (::lstat(path.constData(), &status) == 0) {
        const bool usable = S_ISDIR(status.st_mode) && ours_(status);
        if (!usable) {
            // A link is removed as a link; a folder of someone else is moved
            // aside (it cannot be emptied), and a fresh one takes its place.
            if (S_ISLNK(status.st_mode) || !S_ISDIR(status.st_mode)) ::unlink(path.constData());
            else ::rename(path.constData(), fileSystemName(folder_ + u'-' + randomPart()).constData());
        } else if ((status.st_mode & 0777) != 0700) {
            ::chmod(path.constData(), 0700);
        }
    }
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || !ours_(status) ||
        (status.st_mode & 0777) != 0700)
        return false;
    prepared_ = true;
    removeLeftovers();
    return true;
}

void ExportTemp::removeLeftovers() {
    const QByteArray path = fileSystemName(folder_);
    DIR* dir = ::opendir(path.constData());
    if (!dir) return;
    const double oldest = now_() - leftoverAge;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..") continue;
        const QByteArray child = path + '/' + name;
        struct stat status {};
        if (::lstat(child.constData(), &status) != 0) continue;
        if (S_ISLNK(status.st_mode) || double(status.st_mtim.tv_sec) < oldest) removeTree(child);
    }
    ::closedir(dir);
}

std::optional<QString> ExportTemp::exportTempFolder() {
    std::lock_guard guard(lock_);
    if (!prepare()) return std::nullopt;
    return folder_;
}

std::optional<QString> ExportTemp::exportTempFile(const QString& name) {
    if (!isOnePathComponent(name)) return std::nullopt;
    std::lock_guard guard(lock_);
    if (!prepare()) return std::nullopt;
    const QString direct = appendPath(folder_, name);
    if (!claimed_.contains(direct) && makeFile(fileSystemName(direct))) {
        claimed_.insert(direct);
        return direct;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString sub = appendPath(folder_, randomPart());
        if (::mkdir(fileSystemName(sub).constData(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        const QString file = appendPath(sub, name);
        if (!makeFile(fileSystemName(file))) return std::nullopt;
        claimed_.insert(file);
        return file;
    }
    return std::nullopt;
}

}  // namespace sonark
