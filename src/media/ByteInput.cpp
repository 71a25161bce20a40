/*
 * Reads a local file at any offset through one descriptor that the constructor opens and checks
 * and the destructor closes, with interrupts answered from an atomic flag.
 */
#include "media/ByteInput.h"

#include "media/MediaError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark {

FileByteInput::FileByteInput(const std::string& path) {
    const std::string cannot = "The file could not be opened.";
    // c_str() would end at an embedded NUL and open a different name than the one given.
    if (path.empty() || path.find('\0') != std::string::npos) throw MediaError(MediaCode::cannotOpen, cannot);
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw MediaError(MediaCode::cannotOpen, cannot);
    struct stat st {};
    // The destructor does not run when a constructor throws, so the descriptor is closed here.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw MediaError(MediaCode::cannotOpen, cannot);
    }
    length_ = static_cast<std::int64_t>(st.st_size);
    const auto slash = path.find_last_of('/');
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
}

FileByteInput::~FileByteInput() {
    if (fd_ >= 0) ::close(fd_);
}

std::int64_t FileByteInput::read(std::int64_t offset, std::span<std::uint8_t> buffer) {
    // The exchange clears the flag as it reads it, so several interrupts before one read end just
    // that read.
    if (interruptPending_.exchange(false)) return interrupted;
    if (offset < 0 || offset >= length_ || buffer.empty()) return endOfInput;
    for (;;) {
        const ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::int64_t>(n);
        if (errno == EINTR) continue;
        throw MediaError(MediaCode::sourceLost, "The file could not be read.");
    }
}

void FileByteInput::interrupt() { interruptPending_.store(true); }

}  // namespace sonark
