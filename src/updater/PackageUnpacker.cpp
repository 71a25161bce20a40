/*
 * Unpacks a tar package, with xz decompression, into a folder the caller has already opened.
 * Members are taken in archive order: the name, type and mode are checked first, then the parent
 * folders are opened or made one by one from the root, and last the folder, link or file itself is
 * created. Creation is relative to open descriptors and does not follow links, so a link unpacked
 * earlier cannot redirect a later member. The first outcome other than unpacked ends the run, and
 * what was written by then stays in the folder for the caller to deal with.
 */
#include "updater/PackageUnpacker.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark::PackageUnpacker {
namespace {

using Outcome = PackageUnpacker::Outcome;

// Owns one file descriptor and closes it at the end of its life; -1 means none. Declaring the
// moves rules out copies, which would close the same number twice.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int value) : fd(value) {}
    Descriptor(Descriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        // The old descriptor goes to the moved-from object, whose destructor closes it.
        std::swap(fd, other.fd);
        return *this;
    }
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The components of a member's name, or none when it may not be unpacked.
// "./" and repeated slashes are how archivers write names and mean nothing;
// ".." and a leading "/" leave the folder.
std::optional<QList<QByteArray>> memberComponents(const char* name) {
    // An empty list and none differ: "./" gives an empty list, meaning the root folder itself,
    // while none means refused. "./usr//bin/app" gives usr, bin, app.
    if (name == nullptr || *name == '\0' || *name == '/') return std::nullopt;
    QList<QByteArray> parts;
    for (const QByteArray& part : QByteArray(name).split('/')) {
        if (part.isEmpty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        parts.append(part);
    }
    return parts;
}

// Whether a link at `parts` pointing at `target` stays inside the folder,
// judged on the names alone (the walk never follows links while writing).
bool linkStaysInside(const QList<QByteArray>& parts, const char* target) {
    if (target == nullptr || *target == '\0' || *target == '/') return false;
    qsizetype depth = parts.size() - 1;  // the folder that holds the link
    for (const QByteArray& part : QByteArray(target).split('/')) {
        if (part.isEmpty() || part == ".") continue;
        if (part == "..") {
            // Checked at each step, not at the end, so a target that leaves the folder and comes
            // back is refused too. For a link at a/b/link the depth starts at 2: "../../x" goes 1,
            // 0, 1 and passes, while a third ".." reaches -1.
            if (--depth < 0) return false;
        } else {
            ++depth;
        }
    }
    return true;
}

// Separates trouble with the disk (full, over quota, failing, file too large) from a package that
// cannot be accepted. Callers pass errno straight after the failed call, before another call can
// change it.
bool isWriteTrouble(int error) { return error == ENOSPC || error == EDQUOT || error == EIO || error == EFBIG; }

// Opens (making it when missing) each folder of `parts` but the last,
// starting at `root`, never through a link.
std::pair<Descriptor, Outcome> openParent(int root, const QList<QByteArray>& parts) {
    // Works on a duplicate, because the loop closes each folder it leaves and the caller's root
    // must stay open. A name with one component gets this duplicate as its parent.
    Descriptor current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (current.fd < 0) return {Descriptor(), Outcome::noRoom};
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const char* name = parts[i].constData();
        int next = ::openat(current.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Archives may list a file before its folder, so a missing folder is made here. Opening it
        // again with the same flags still refuses a link that appears under that name.
        if (next < 0 && errno == ENOENT) {
            if (::mkdirat(current.fd, name, 0700) != 0)
                return {Descriptor(), isWriteTrouble(errno) ? Outcome::noRoom : Outcome::refused};
            next = ::openat(current.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        // A link or a file where a folder should be.
        if (next < 0) return {Descriptor(), Outcome::refused};
        // The swap in the move leaves the previous folder with the temporary, which closes it at
        // once, so a deep path holds few descriptors open.
        current = Descriptor(next);
    }
    return {std::move(current), Outcome::unpacked};
}

Outcome writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        // A signal can interrupt a write before any byte is written; the same bytes are then tried
        // again. A short write is not an error either: the loop goes on with the rest.
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return Outcome::noRoom;
        data += put;
        size -= static_cast<size_t>(put);
    }
    return Outcome::unpacked;
}

Outcome unpackFile(archive* a, int parent, const char* name, mode_t mode) {
    // O_EXCL makes an existing name an error, so a second member of the same name is refused and
    // does not overwrite the first. The file is private to its owner until its content is
    // complete.
    const Descriptor file(::openat(parent, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.fd < 0) return isWriteTrouble(errno) ? Outcome::noRoom : Outcome::refused;
    // One buffer per thread, kept between files, so that a package of many small files does not
    // allocate a megabyte for each.
    static thread_local QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const la_ssize_t got = archive_read_data(a, buffer.data(), static_cast<size_t>(buffer.size()));
        // libarchive's warnings are negative as well, so damaged data ends the unpacking even
        // where reading on might be possible.
        if (got < 0) return Outcome::refused;
        if (got == 0) break;
        if (writeAll(file.fd, buffer.constData(), static_cast<size_t>(got)) != Outcome::unpacked) return Outcome::noRoom;
    }
    // Set on the open file, so the process's umask does not alter it. The mask keeps the nine
    // permission bits: 0100755 becomes 0755.
    if (::fchmod(file.fd, mode & 0777) != 0) return Outcome::noRoom;
    return Outcome::unpacked;
}

Outcome unpackMember(archive* a, archive_entry* entry, int root) {
    const auto parts = memberComponents(archive_entry_pathname(entry));
    if (!parts) return Outcome::refused;
    // A hard link names another member in place of carrying its own data; none are accepted, which
    // also leaves one path fewer to check.
    if (archive_entry_hardlink(entry) != nullptr) return Outcome::refused;
    const mode_t mode = archive_entry_mode(entry);
    if (mode & (S_ISUID | S_ISGID)) return Outcome::refused;
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) return Outcome::refused;
    if (parts->isEmpty()) return type == AE_IFDIR ? Outcome::unpacked : Outcome::refused;  // "./" itself
    if (type == AE_IFLNK && !linkStaysInside(*parts, archive_entry_symlink(entry))) return Outcome::refused;

    const auto [parent, opened] = openParent(root, *parts);
    if (opened != Outcome::unpacked) return opened;
    const char* name = parts->last().constData();
    switch (type) {
    case AE_IFDIR: {
        // The owner's bits are added so that later members can still be written inside: a recorded
        // 0555 is asked for as 0755, before the umask.
        if (::mkdirat(parent.fd, name, (mode & 0777) | 0700) == 0) return Outcome::unpacked;
        if (isWriteTrouble(errno)) return Outcome::noRoom;
        // Already made for an earlier member inside it: fine, unless it is not a folder.
        struct stat status {};
        // The status is taken without following links, so a link to a folder does not pass for a
        // folder.
        return errno == EEXIST && ::fstatat(parent.fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISDIR(status.st_mode)
                   ? Outcome::unpacked
                   : Outcome::refused;
    }
    case AE_IFLNK:
        // symlinkat does not replace an existing name, so a duplicate is refused here too.
        if (::symlinkat(archive_entry_symlink(entry), parent.fd, name) == 0) return Outcome::unpacked;
        return isWriteTrouble(errno) ? Outcome::noRoom : Outcome::refused;
    // Just regular files get here, as the type check above let through three types and the other
    // two have their own cases.
    default:
        return unpackFile(a, parent.fd, name, mode);
    }
}

}  // namespace

Outcome unpack(const QString& package, int folderFd) {
    const Descriptor file(::open(QFile::encodeName(package).constData(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) return Outcome::refused;
    // Declared after the file, so the archive is freed before its descriptor is closed;
    // archive_read_open_fd leaves that closing to us.
    std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), archive_read_free);
    if (!a) return Outcome::refused;
    archive_read_support_filter_xz(a.get());
    archive_read_support_format_tar(a.get());
    if (archive_read_open_fd(a.get(), file.fd, 1024 * 1024) != ARCHIVE_OK) return Outcome::refused;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) return Outcome::unpacked;
        // ARCHIVE_WARN is refused along with real errors, so a header libarchive could read just
        // in part is not unpacked.
        if (r != ARCHIVE_OK) return Outcome::refused;
        const Outcome outcome = unpackMember(a.get(), entry, folderFd);
        if (outcome != Outcome::unpacked) return outcome;
    }
}

}  // namespace sonark::PackageUnpacker
