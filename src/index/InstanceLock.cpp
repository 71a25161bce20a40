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
    const int fd = ::open(fileSystemName(marker).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return Failed{errno};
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
