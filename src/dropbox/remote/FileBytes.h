#pragma once

// A byte source over a local file, so that a movie on this computer can be
// planned exactly as a remote one (the tool's sound-plan, tests). Its length
// is the file's size when it was opened; a file that shrinks later answers
// truncated rather than fewer bytes.

#include "footage/DropboxPorts.h"

#include <QString>

#include <memory>
#include <optional>

namespace sonark::dropbox {

class FileBytes final : public ByteSource {
public:
    // The opened file; none when it cannot be opened or is not a regular file.
    static std::shared_ptr<FileBytes> open(const QString& path);
    ~FileBytes() override;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    qint64 length() const override { return length_; }
    // Throws RemoteAudio::Failure truncated when the file no longer holds the
    // range, corrupt "range outside the file" for a range that is not within
    // 0 ..< length, CancellationError when stopped before a read.
    QByteArray read(ByteRange range, std::stop_token stop) override;
    std::vector<QByteArray> readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) override;

private:
    FileBytes(int fd, qint64 length) : fd_(fd), length_(length) {}

    const int fd_;
    const qint64 length_;
};

}  // namespace sonark::dropbox
