#include "dropbox/remote/FileBytes.h"

#include "core/FileNames.h"
#include "core/RemoteAudioFailure.h"
#include "foundation/concurrency/CancellationError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark::dropbox {

std::shared_ptr<FileBytes> FileBytes::open(const QString& path) {
    // Non-blocking, so a named pipe given by mistake cannot hang the open;
    // it makes no difference to reads of a regular file.
    const int fd = ::open(fileSystemName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<FileBytes>(new FileBytes(fd, status.st_size));
}

FileBytes::~FileBytes() { ::close(fd_); }

QByteArray FileBytes::read(ByteRange range, std::stop_token stop) {
    if (stop.stop_requested()) throw CancellationError();
    if (range.offset < 0 || range.length < 0 || range.offset > length_ || range.length > length_ - range.offset)
        throw RemoteAudio::Failure::corrupt(QStringLiteral("range outside the file"));
    QByteArray bytes(range.length, Qt::Uninitialized);
    qint64 got = 0;
    while (got < range.length) {
        // pread keeps no shared file position: reads from several threads are safe.
        const ssize_t n = ::pread(fd_, bytes.data() + got, static_cast<size_t>(range.length - got), range.offset + got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw RemoteAudio::Failure::of(RemoteAudio::Failure::Case::truncated);
        got += n;
    }
    return bytes;
}

std::vector<QByteArray> FileBytes::readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) {
    return readRangesOneByOne(*this, ranges, std::move(stop));
}

}  // namespace sonark::dropbox
