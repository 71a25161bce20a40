#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace sonark::TagReader {

// The open file a tag read works on, reached only through positioned reads so
// that a large master costs a few small reads. It either owns a read-only file
// descriptor or, for tests and fuzzing, holds the bytes of a file in memory.
class File {
public:
    // Opens `path` read-only. Anything but a regular file (a pipe, a device, a
    // folder) counts as a file that cannot be opened, since reading one could
    // block forever. The result's isOpen() says whether it worked.
    static File open(const QString& path);

    // A file whose content is `bytes`.
    explicit File(QByteArray bytes);

    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool isOpen() const { return fd_ >= 0 || inMemory_; }

    // The file's length in bytes; 0 when it is not open or its size could not be found.
    quint64 size() const { return size_; }

    // Up to `count` bytes from `offset`: fewer near the end of the file, none
    // when the offset is at or past the end, the count is not positive, or
    // the read fails. Never reads past the size found when the file was opened.
    QByteArray read(quint64 offset, qint64 count) const;

private:
    File() = default;

    int fd_ = -1;
    bool inMemory_ = false;
    QByteArray bytes_;
    quint64 size_ = 0;
};

}  // namespace sonark::TagReader
