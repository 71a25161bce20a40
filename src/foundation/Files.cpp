#include "foundation/Files.h"

#include "core/FileNames.h"
#include "foundation/OwnFolder.h"
#include "foundation/concurrency/HandOver.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark::files {

bool open(QFile& file, const QString& path, QIODevice::OpenMode mode) {
    int flags = O_CLOEXEC;
    if ((mode & QIODevice::ReadWrite) == QIODevice::ReadWrite)
        flags |= O_RDWR;
    else if (mode & QIODevice::WriteOnly)
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
    else
        flags |= O_RDONLY;
    if (mode & QIODevice::Append) flags = (flags & ~O_TRUNC) | O_APPEND;
    const int fd = ::open(fileSystemName(path).constData(), flags, 0666);
    if (fd < 0) return false;
    // ThreadSanitizer sees the open above but not Qt's close (Qt is not built
    // with it), so a later descriptor of the same number opened on another
    // thread would look like a use of this one. In that build this code closes
    // the descriptor itself, once, as the file closes; elsewhere Qt does.
    const auto ownership = handOverMarked ? QFileDevice::DontCloseHandle : QFileDevice::AutoCloseHandle;
    if (!file.open(fd, mode, ownership)) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    if constexpr (handOverMarked)
        QObject::connect(&file, &QIODevice::aboutToClose, &file, [fd] { ::close(fd); },
                         Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
    return true;
}

bool copy(const QString& from, const QString& to) {
    QFile source;
    if (!open(source, from, QIODevice::ReadOnly)) return false;
    // The target is ours to name (a copy in the tracks folder); it is written
    // under a temporary name and renamed, as QFile::copy does.
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly)) return false;
    constexpr qint64 chunk = 1 << 20;
    for (;;) {
        const QByteArray bytes = source.read(chunk);
        if (bytes.isEmpty()) {
            if (!source.atEnd() || source.error() != QFileDevice::NoError) {
                target.cancelWriting();
                return false;
            }
            break;
        }
        if (target.write(bytes) != bytes.size()) {
            target.cancelWriting();
            return false;
        }
    }
    return target.commit();
}

bool remove(const QString& path) { return ::unlink(fileSystemName(path).constData()) == 0; }

bool exists(const QString& path) { return ::access(fileSystemName(path).constData(), F_OK) == 0; }

std::optional<QString> canonical(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(fileSystemName(path).constData(), nullptr),
                                                                &std::free);
    if (!resolved) return std::nullopt;
    return fromFileSystemName(resolved.get());
}

void makePrivateFolder(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray name = fileSystemName(path);
    ::mkdir(name.constData(), 0700);
    // An existing folder is tightened only when it carries our marker: a
    // folder of the user's by that name keeps the modes the user gave it.
    struct stat status {};
    struct stat marker {};
    if (::lstat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
        (status.st_mode & 0777) != 0700 &&
        ::lstat((name + '/' + OwnFolder::markerName).constData(), &marker) == 0 && S_ISREG(marker.st_mode))
        ::chmod(name.constData(), 0700);
}

}  // namespace sonark::files
