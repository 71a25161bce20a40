/*
 * Reads byte ranges of a file that is either an open descriptor or a byte array in memory. open
 * and the constructor fix size_ once, and read cuts each request to it before choosing between the
 * two sources. One object owns the descriptor at a time: a move empties its source, and the
 * destructor closes what is left.
 */
#include "catalog/tags/TagFile.h"

#include "core/FileNames.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark::TagReader {

File File::open(const QString& path) {
    File file;
    const QByteArray native = fileSystemName(path);
    // Non-blocking so that opening a named pipe cannot hang; the flag does not
    // change reads of a regular file.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return file;
    struct stat st {};
    // Asked of the descriptor rather than the path, so the answer is about the very file that was
    // opened.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return file;
    }
    file.fd_ = fd;
    // Moving the file position does no harm, as read passes its own offset to pread.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    file.size_ = end > 0 ? static_cast<quint64>(end) : 0;
    return file;
}

File::File(QByteArray bytes) : inMemory_(true), bytes_(std::move(bytes)) {
    size_ = static_cast<quint64>(bytes_.size());
}

File::File(File&& other) noexcept
    : fd_(other.fd_), inMemory_(other.inMemory_), bytes_(std::move(other.bytes_)), size_(other.size_) {
    // Otherwise both destructors would close the same descriptor.
    other.fd_ = -1;
    other.inMemory_ = false;
    other.size_ = 0;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);  // a failure to close is of no interest to a reader
        fd_ = other.fd_;
        inMemory_ = other.inMemory_;
        bytes_ = std::move(other.bytes_);
        size_ = other.size_;
        other.fd_ = -1;
        other.inMemory_ = false;
        other.size_ = 0;
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

QByteArray File::read(quint64 offset, qint64 count) const {
    if (!isOpen() || count <= 0 || offset >= size_) return {};
    const quint64 available = size_ - offset;
    // With size_ 100, offset 90 and count 27, wanted is 10.
    const qint64 wanted = static_cast<quint64>(count) < available ? count : static_cast<qint64>(available);
    if (inMemory_) return bytes_.mid(static_cast<qsizetype>(offset), static_cast<qsizetype>(wanted));

    QByteArray out(static_cast<qsizetype>(wanted), Qt::Uninitialized);
    qint64 got = 0;
    while (got < wanted) {
        const ssize_t n = ::pread(fd_, out.data() + got, static_cast<size_t>(wanted - got),
                                  static_cast<off_t>(offset + static_cast<quint64>(got)));
        if (n < 0 && errno == EINTR) continue;
        // An error part way also discards the bytes already got.
        if (n < 0) return {};
        if (n == 0) break;  // the file shrank since it was opened
        got += n;
    }
    out.truncate(static_cast<qsizetype>(got));
    return out;
}

}  // namespace sonark::TagReader
