#include "foundation/OwnFolder.h"

#include "core/FileNames.h"
#include "foundation/AppPaths.h"
#include "foundation/Journal.h"

#include <QVariantMap>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <vector>
#include <unistd.h>
#include <utility>

namespace sonark {

namespace {

// Deep enough for any folder we make (at most a day folder and a subfolder
// below the working folder); a deeper tree is left, never overflowing the stack.
constexpr int deepestRemoval = 32;

struct Refusals {
    std::mutex lock;  // a leaf lock
    QStringList paths;
    std::function<void(const QString&)> hook;
};

Refusals& refusals() {
    static auto* r = new Refusals;
    return *r;
}

// Journals a folder left alone, once per folder and run.
void noteRefused(const QString& path, const char* why) {
    std::function<void(const QString&)> hook;
    {
        Refusals& r = refusals();
        std::lock_guard guard(r.lock);
        if (r.paths.contains(path)) return;
        r.paths.append(path);
        hook = r.hook;
    }
    journal(QStringLiteral("folder.notOurs"),
            {{QStringLiteral("path"), shownFileName(path)}, {QStringLiteral("why"), QString::fromLatin1(why)}});
    // Outside the lock: the hook may take locks of its own.
    if (hook) hook(path);
}

// Makes every missing folder above `path` (0700: they are ours to make).
void makeParents(const QByteArray& path) {
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0700);
}

// The names in an open folder, "." and ".." left out; none when unreadable.
std::optional<std::vector<OwnFolder::Entry>> listAt(int fd) {
    const int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return std::nullopt;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return std::nullopt;
    }
    std::vector<OwnFolder::Entry> out;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..") continue;
        OwnFolder::Entry e;
        e.name = name;
        if (::fstatat(fd, entry->d_name, &e.status, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        out.push_back(std::move(e));
    }
    ::closedir(dir);
    return out;
}

bool isPlainName(const QByteArray& name) {
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

bool removeAt(int dirFd, const QByteArray& name, int depth) {
    if (!isPlainName(name)) return false;
    struct stat status {};
    if (::fstatat(dirFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(status.st_mode)) return ::unlinkat(dirFd, name.constData(), 0) == 0;
    if (depth >= deepestRemoval) return false;
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool all = true;
    if (const auto entries = listAt(fd)) {
        for (const OwnFolder::Entry& entry : *entries) all = removeAt(fd, entry.name, depth + 1) && all;
    } else {
        all = false;
    }
    ::close(fd);
    return ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) == 0 && all;
}

bool writeMarker(int fd) {
    const int marker = ::openat(fd, OwnFolder::markerName, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (marker < 0) return false;
    static constexpr char text[] = "Made by Sonark: its files are cleaned up by Sonark.\n";
    const bool written = ::write(marker, text, sizeof text - 1) == ssize_t(sizeof text - 1);
    ::close(marker);
    return written;
}

}  // namespace

OwnFolder OwnFolder::claim(const QString& path, const Names& ours) { return claimAt(AT_FDCWD, path, path, ours); }

OwnFolder OwnFolder::claimInside(const OwnFolder& parent, const QString& name, const Names& ours) {
    const QString path = parent.path_ + u'/' + name;
    if (parent.fd_ < 0 || !isPlainName(fileSystemName(name))) {
        OwnFolder folder;
        folder.path_ = path;
        return folder;
    }
    return claimAt(parent.fd_, name, path, ours);
}

OwnFolder OwnFolder::claimAt(int dirFd, const QString& relative, const QString& path, const Names& ours) {
    OwnFolder folder;
    folder.path_ = path;
    const QByteArray name = fileSystemName(relative);
    if (name.isEmpty() || name.contains('\0')) return folder;
    struct stat status {};
    for (int attempt = 0;; ++attempt) {
        if (attempt == 3) return folder;  // something keeps replacing it: leave it
        if (::fstatat(dirFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return folder;
            if (dirFd == AT_FDCWD) makeParents(name);
            if (::mkdirat(dirFd, name.constData(), 0700) != 0 && errno != EEXIST) return folder;
            continue;
        }
        if (S_ISLNK(status.st_mode)) {
            // A link is removed as a link; where it pointed stays untouched.
            ::unlinkat(dirFd, name.constData(), 0);
            continue;
        }
        break;
    }
    if (!S_ISDIR(status.st_mode)) {
        // A file of the user's by that name: never ours to remove.
        folder.standing_ = Standing::notOurs;
        noteRefused(path, "notAFolder");
        return folder;
    }
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return folder;
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return folder;
    }
    if (status.st_uid != ::geteuid()) {
        ::close(fd);
        folder.standing_ = Standing::notOurs;
        noteRefused(path, "anotherUser");
        return folder;
    }
    struct stat marker {};
    bool mine = ::fstatat(fd, markerName, &marker, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(marker.st_mode);
    if (!mine) {
        // Empty, or made by an earlier build that wrote no marker: every name
        // in it must be one of ours before it is adopted.
        const auto entries = listAt(fd);
        bool onlyOurs = entries.has_value();
        bool markedMeanwhile = false;
        if (entries)
            for (const Entry& entry : *entries) {
                // Another thread or process claiming the same fresh folder
                // marked it between the look above and this listing.
                if (entry.name == markerName && S_ISREG(entry.status.st_mode)) {
                    markedMeanwhile = true;
                    break;
                }
                if (!ours || !ours(entry.name)) onlyOurs = false;
            }
        mine = markedMeanwhile || (onlyOurs && writeMarker(fd));
        if (!mine) {
            ::close(fd);
            folder.standing_ = Standing::notOurs;
            noteRefused(path, "othersFiles");
            return folder;
        }
    }
    // What is kept here is nobody else's business.
    if ((status.st_mode & 07777) != 0700) ::fchmod(fd, 0700);
    folder.fd_ = fd;
    folder.standing_ = Standing::ours;
    return folder;
}

OwnFolder::OwnFolder(OwnFolder&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), standing_(other.standing_) {}

OwnFolder& OwnFolder::operator=(OwnFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        standing_ = other.standing_;
    }
    return *this;
}

OwnFolder::~OwnFolder() {
    if (fd_ >= 0) ::close(fd_);
}

std::vector<OwnFolder::Entry> OwnFolder::entries() const {
    if (fd_ < 0) return {};
    std::vector<Entry> out = listAt(fd_).value_or(std::vector<Entry>{});
    std::erase_if(out, [](const Entry& e) { return e.name == markerName; });
    return out;
}

bool OwnFolder::remove(const QByteArray& name) const {
    if (fd_ < 0 || name == markerName) return false;
    return removeAt(fd_, name, 0);
}

bool removeEntryAt(int dirFd, const QByteArray& name) { return removeAt(dirFd, name, 0); }

std::optional<std::vector<OwnFolder::Entry>> listEntriesAt(int fd) { return listAt(fd); }

bool keepsItsOwnFiles() {
    using O = AppPaths::Resolution::Origin;
    const O origin = AppPaths::resolved().origin;
    if (origin == O::argument || origin == O::tests || origin == O::tool) return true;
    return origin == O::environment && AppPaths::currentContext().mode != AppPaths::Mode::app;
}

QStringList refusedFolders() {
    Refusals& r = refusals();
    std::lock_guard guard(r.lock);
    return r.paths;
}

void setRefusedFolderHook(std::function<void(const QString& path)> hook) {
    Refusals& r = refusals();
    std::lock_guard guard(r.lock);
    r.hook = std::move(hook);
}

QString refusedFolderNotice(const QString& path) {
    return QStringLiteral("Left the folder ") + shownFileName(path) +
           QStringLiteral(" alone: it holds files Sonark did not make, so Sonark cleans nothing up there.");
}

}  // namespace sonark
