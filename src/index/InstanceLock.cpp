#include "index/InstanceLock.h"

#include "core/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark {

namespace {

// The data folder holds the user's file names: only its owner may read it.
void makeFolder(const QString& folder) {
    QDir().mkpath(QFileInfo(folder).absolutePath());
    ::mkdir(fileSystemName(folder).constData(), 0700);
}

}  // namespace

InstanceLock::Outcome InstanceLock::acquire(const QString& folder, const std::optional<QString>& path) {
    makeFolder(folder);  // a failure shows in the open below
    const QString marker = path ? *path : QDir(folder).filePath(QStringLiteral(".sonark-open"));
    // Never through a link: a link in the marker's place (planted, or left by
    // a copy of the folder) is removed as a link, its target untouched, and a
    // marker of our own is made.
    const QByteArray name = fileSystemName(marker);
    constexpr int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(name.constData(), flags, 0600);
    if (fd < 0 && errno == ELOOP && ::unlink(name.constData()) == 0) fd = ::open(name.constData(), flags, 0600);
    if (fd < 0) return Failed{errno};
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return Failed{EINVAL};
    }
    if ((status.st_mode & 0077) != 0 && status.st_uid == ::geteuid()) ::fchmod(fd, 0600);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return HeldElsewhere{};
        return Failed{error};
    }
    // Only the holder writes the marker; what it says is for people, nothing reads it back.
    const std::string pid = std::to_string(::getpid()) + "\n";
    [[maybe_unused]] const int truncated = ::ftruncate(fd, 0);
    [[maybe_unused]] const ssize_t wrote = ::pwrite(fd, pid.data(), pid.size(), 0);
    return Acquired{std::shared_ptr<InstanceLock>(new InstanceLock(fd, marker))};
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace sonark
