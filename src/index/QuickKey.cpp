#include "index/QuickKey.h"

#include "core/FileNames.h"
#include "index/LocalFiles.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark {

namespace {

// The part of each end of the file that the key covers.
constexpr qint64 edgeBytes = 1 << 20;

// An open file descriptor, closed when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads exactly count bytes at offset into the hash; false on an error or an
// early end. Each pass either moves forward or ends, so the loop is bounded.
bool hashRange(int fd, qint64 offset, qint64 count, QCryptographicHash& hash) {
    QByteArray buffer(static_cast<qsizetype>(std::min<qint64>(count, 256 * 1024)), Qt::Uninitialized);
    while (count > 0) {
        const size_t want = static_cast<size_t>(std::min<qint64>(count, buffer.size()));
        const ssize_t got = ::pread(fd, buffer.data(), want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        hash.addData(QByteArrayView(buffer.constData(), got));
        offset += got;
        count -= got;
    }
    return true;
}

}  // namespace

std::optional<QString> quickKeyOfFile(const QString& path) {
    const QByteArray name = fileSystemName(path);
    struct stat before {};
    if (::lstat(name.constData(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_size <= 0) return std::nullopt;
    // Online-only files have no content here; reading one would fetch it.
    // (There is no dataless flag on Linux: the attribute is the only mark.)
    if (hasPlaceholderAttribute(path)) return std::nullopt;

    // Without following a link and without blocking, in case the entry was
    // swapped for a link or a pipe after the look above.
    const FileDescriptor file(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    const int fd = file.get();
    if (fd < 0) return std::nullopt;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != before.st_dev ||
        opened.st_ino != before.st_ino || opened.st_size != before.st_size)
        return std::nullopt;

    const qint64 size = before.st_size;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    unsigned char sizeBytes[8];
    for (int i = 0; i < 8; ++i) sizeBytes[i] = static_cast<unsigned char>(static_cast<quint64>(size) >> (8 * i));
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(sizeBytes), 8));

    if (!hashRange(fd, 0, std::min(size, edgeBytes), hash)) return std::nullopt;
    if (size > edgeBytes) {
        const qint64 tail = size <= 2 * edgeBytes ? edgeBytes : size - edgeBytes;
        if (!hashRange(fd, tail, size - tail, hash)) return std::nullopt;
    }
    const QByteArray digest = hash.result().left(16);
    return QString::number(size) + u'-' + QString::fromLatin1(digest.toHex());
}

}  // namespace sonark
