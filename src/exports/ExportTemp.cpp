#include "exports/ExportTemp.h"

#include "core/FileNames.h"
#include "core/Rows.h"
#include "foundation/MacPaths.h"
#include "foundation/OwnFolder.h"
#include "index/LocalFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark {

namespace {

bool ownedByMe(const struct stat& status) { return status.st_uid == ::geteuid(); }

double wallClock() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

QString randomPart() { return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8); }

bool makeFile(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

QString ExportTemp::defaultFolder() {
    // A library chosen on purpose (-dataDir, the environment, tests, the
    // tool's scratch folder) keeps its temporaries inside itself.
    if (keepsItsOwnFiles()) return MacPaths::base() + QStringLiteral("/Export Temp");
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache)) cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/Sonark/Export");
}

ExportTemp::ExportTemp(QString folder, std::function<bool(const struct stat&)> ours, std::function<double()> now)
    : folder_(std::move(folder)), ours_(ours ? std::move(ours) : ownedByMe), now_(now ? std::move(now) : wallClock) {}

bool ExportTemp::isOwnName(const QByteArray& name) {
    // What an earlier build left: subfolders of 8 random characters, movies
    // and their parts in progress.
    static const QRegularExpression own(
        QStringLiteral("^([0-9a-f]{8}|.+\\.(mov|mp4|m4v|m4a|wav|part))$"), QRegularExpression::CaseInsensitiveOption);
    return own.match(QString::fromUtf8(name)).hasMatch();
}

bool ExportTemp::prepare() {
    if (prepared_) return true;
    const QByteArray path = fileSystemName(folder_);
    QDir().mkpath(QFileInfo(folder_).path());
    struct stat status {};
    if (::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode) && !ours_(status)) {
        // Another user's folder cannot be emptied or trusted: it is moved
        // aside, never into, and a fresh one takes its place.
        ::rename(path.constData(), fileSystemName(folder_ + u'-' + randomPart()).constData());
    }
    // A link in its place goes as a link; a folder of the user's files by
    // this name is used for new files only and never cleaned.
    const OwnFolder folder = OwnFolder::claim(folder_, isOwnName);
    if (folder.standing() == OwnFolder::Standing::failed) return false;
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || !ours_(status) ||
        (folder.isOurs() && (status.st_mode & 0777) != 0700))
        return false;
    prepared_ = true;
    if (folder.isOurs()) removeLeftovers(folder);
    return true;
}

void ExportTemp::removeLeftovers(const OwnFolder& folder) {
    const double oldest = now_() - leftoverAge;
    for (const OwnFolder::Entry& entry : folder.entries())
        if (S_ISLNK(entry.status.st_mode) || double(entry.status.st_mtim.tv_sec) < oldest) folder.remove(entry.name);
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
