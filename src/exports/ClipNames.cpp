#include "exports/ClipNames.h"

#include "exports/ExportNames.h"

#include "core/FileNames.h"

#include <QTextBoundaryFinder>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace sonark {

namespace {

// Room kept for a " NNNN" step.
constexpr qsizetype stepRoom = 5;
// Room kept by a base name asked for without its extension: "." and four.
constexpr qsizetype extensionRoom = 5;
// The title part is cut down to this many bytes before the stem is cut.
constexpr qsizetype titleFloor = 60;

qsizetype utf8Size(const QString& s) { return s.toUtf8().size(); }

// The longest run of whole user-perceived characters from the start that
// takes at most `bytes` UTF-8 bytes, trimmed of spaces and full stops.
QString cutToBytes(const QString& s, qsizetype bytes) {
    if (utf8Size(s) <= bytes) return s;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype kept = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        if (utf8Size(s.left(end)) > bytes) break;
        kept = end;
    }
    QString out = s.left(kept);
    while (!out.isEmpty() && (out.back() == u' ' || out.back() == u'.')) out.chop(1);
    while (!out.isEmpty() && (out.front() == u' ' || out.front() == u'.')) out.remove(0, 1);
    return out;
}

QString baseName(const Clip& find, const QString& title, qsizetype room) {
    const QString separator = QStringLiteral(" - ");
    QString first = ClipExporter::safeName(find.artist + separator + title, QStringLiteral("Untitled"), 120);
    const QString day = ClipExporter::dayString(find.filmed);
    const qsizetype dot = find.fileName.lastIndexOf(u'.');
    QString stem = ClipExporter::safeName(dot > 0 ? find.fileName.left(dot) : find.fileName, QStringLiteral("Clip"), 60);

    const qsizetype budget = ClipExporter::nameBytesLimit - room - utf8Size(day) - 2 * utf8Size(separator);
    if (utf8Size(first) + utf8Size(stem) > budget) {
        const qsizetype firstBytes = std::max(budget - utf8Size(stem), std::min(titleFloor, utf8Size(first)));
        first = cutToBytes(first, firstBytes);
        stem = cutToBytes(stem, budget - utf8Size(first));
    }
    if (first.isEmpty()) first = QStringLiteral("Untitled");
    if (stem.isEmpty()) stem = QStringLiteral("Clip");
    return first + separator + day + separator + stem;
}

QByteArray systemPath(const QString& folder, const QString& name) { return fileSystemName(appendPath(folder, name)); }

// A rename that fails with EEXIST rather than replace. Where the file system
// does not know RENAME_NOREPLACE, a hard link (which never replaces) and an
// unlink of the old name do the same.
bool renameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(from.constData(), to.constData()) != 0) return false;
    ::unlink(from.constData());
    return true;
}

// The process's umask, read without changing it (umask() sets it while it
// reads, which races other threads that create files); 022 when unknown.
mode_t exportUmask() {
    FILE* status = std::fopen("/proc/self/status", "re");
    if (!status) return 022;
    mode_t mask = 022;
    std::array<char, 256> line{};
    while (std::fgets(line.data(), int(line.size()), status)) {
        unsigned int value = 0;
        if (std::sscanf(line.data(), "Umask: %o", &value) == 1) {
            mask = mode_t(value) & 0777;
            break;
        }
    }
    std::fclose(status);
    return mask;
}

// A file moved in from our private working folder (made 0600 there) gets the
// mode of a file the user makes: others on a shared drive can open it as they
// can the rest. Never through a link.
void giveUserMode(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    ::fchmod(fd, 0666 & ~exportUmask());
    ::close(fd);
}

// Tries `attempt` on the name, then on " 2", " 3" … while it fails with EEXIST.
template <typename Attempt>
std::optional<QString> stepping(const QString& folder, const QString& name, Attempt attempt) {
    for (qint64 n = 1;; ++n) {
        const QString candidate = n == 1 ? name : ClipExporter::numberedName(name, n);
        if (attempt(systemPath(folder, candidate))) return appendPath(folder, candidate);
        if (errno != EEXIST) return std::nullopt;
    }
}

bool copyBytes(const QByteArray& from, const QByteArray& to) {
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = ::open(to.constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (out < 0) {
        const int saved = errno;
        ::close(in);
        errno = saved;
        return false;
    }
    std::array<char, 1 << 16> buffer{};
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t written = 0; written < got && ok;) {
            const ssize_t w = ::write(out, buffer.data() + written, size_t(got - written));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) ok = false;
            else written += w;
        }
        if (!ok) break;
    }
    if (ok && ::fsync(out) != 0) ok = false;
    const int saved = errno;
    ::close(in);
    if (::close(out) != 0) ok = false;
    if (!ok) errno = saved ? saved : EIO;
    return ok;
}

}  // namespace

QString ClipExporter::fileExtension(const QString& path) {
    const QString file = path.section(u'/', -1);
    const qsizetype dot = file.lastIndexOf(u'.');
    return dot > 0 ? file.mid(dot + 1) : QString();
}

QString ClipExporter::systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString ClipExporter::clipBaseName(const Clip& find, const QString& title) {
    return baseName(find, title, stepRoom + extensionRoom);
}

QString ClipExporter::clipFileName(const Clip& find, const QString& title, const QString& extension) {
    if (extension.isEmpty()) return baseName(find, title, stepRoom);
    return baseName(find, title, stepRoom + 1 + utf8Size(extension)) + u'.' + extension.toLower();
}

QString ClipExporter::numberedName(const QString& name, qint64 n) {
    // The last extension only, kept in its case; a leading dot is no extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0) return name + u' ' + QString::number(n);
    return name.left(dot) + u' ' + QString::number(n) + name.mid(dot);
}

std::optional<QString> ClipExporter::claimName(const QString& folder, const QString& name, Claim kind) {
    return stepping(folder, name, [kind](const QByteArray& path) {
        if (kind == Claim::folder) return ::mkdir(path.constData(), 0777) == 0;
        // The umask decides the mode, as for any file the user makes.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    });
}

std::optional<QString> ClipExporter::placeFile(const QString& file, const QString& folder, const QString& name) {
    const QByteArray from = fileSystemName(file);
    const auto moved = stepping(folder, name, [&](const QByteArray& path) {
        if (!renameNoReplace(from, path)) return false;
        giveUserMode(path);
        return true;
    });
    if (moved || errno != EXDEV) return moved;

    const auto part = claimName(folder, name + QStringLiteral(".part"));
    if (!part) return std::nullopt;
    const QByteArray partPath = fileSystemName(*part);
    std::optional<QString> placed;
    if (copyBytes(from, partPath)) {
        placed = stepping(folder, name, [&](const QByteArray& path) {
            return renameNoReplace(partPath, path);
        });
    }
    const int saved = errno;
    if (!placed) ::unlink(partPath.constData());
    else ::unlink(from.constData());
    errno = saved;
    return placed;
}

// Whole copies
bool ClipExporter::cloneOrCopyBytes(int from, int to) {
    if (::ioctl(to, FICLONE, from) == 0) return true;
    for (;;) {
        const ssize_t moved = ::copy_file_range(from, nullptr, to, nullptr, size_t(1) << 30, 0);
        if (moved == 0) return true;
        if (moved > 0) continue;
        if (errno == EINTR) continue;
        // File systems (and kernels) that cannot copy in the kernel.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
        break;
    }
    // Nothing was written by a copy_file_range that failed at once; a part
    // written before a refusal is written again from the start.
    if (::lseek(from, 0, SEEK_SET) < 0 || ::ftruncate(to, 0) != 0 || ::lseek(to, 0, SEEK_SET) < 0) return false;
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        for (ssize_t written = 0; written < got;) {
            const ssize_t w = ::write(to, buffer.data() + written, size_t(got - written));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                if (w == 0) errno = EIO;
                return false;
            }
            written += w;
        }
    }
}

std::optional<QString> ClipExporter::placeCopy(const QString& file, const QString& folder, const QString& name,
                                               const ByteCopier& copier) {
    const int in = ::open(fileSystemName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return std::nullopt;
    const auto part = claimName(folder, u'.' + name + QStringLiteral(".part"));
    if (!part) {
        const int saved = errno;
        ::close(in);
        errno = saved;
        return std::nullopt;
    }
    const QByteArray partPath = fileSystemName(*part);
    const int out = ::open(partPath.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = out >= 0 && copier(in, out);
    int saved = errno;
    if (ok && ::fsync(out) != 0) {
        ok = false;
        saved = errno;
    }
    if (out >= 0 && ::close(out) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    ::close(in);
    std::optional<QString> placed;
    if (ok) {
        placed = stepping(folder, name, [&](const QByteArray& path) { return renameNoReplace(partPath, path); });
        if (!placed) saved = errno;
    }
    if (!placed) ::unlink(partPath.constData());
    errno = saved ? saved : EIO;
    return placed;
}

}  // namespace sonark
