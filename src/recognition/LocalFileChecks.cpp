#include "recognition/LocalFileChecks.h"

#include "core/FileNames.h"
#include "core/ReasonTexts.h"
#include "foundation/concurrency/Probe.h"
#include "index/LocalFiles.h"

#include <QFile>

#include <cmath>
#include <sys/stat.h>
#include <sys/statfs.h>

namespace sonark {

namespace {

// File system types whose calls go over a network or through a user-space
// daemon, from linux/magic.h (not included: its names differ between kernel
// header versions).
constexpr std::int64_t kNetworkTypes[] = {
    0x6969,      // NFS_SUPER_MAGIC
    0x517B,      // SMB_SUPER_MAGIC
    0xFF534D42,  // CIFS_SUPER_MAGIC
    0xFE534D42,  // SMB2_SUPER_MAGIC
    0x65735546,  // FUSE_SUPER_MAGIC (sshfs, rclone, cloud drives)
    0x5346414F,  // AFS_SUPER_MAGIC
    0x6B414653,  // AFS_FS_MAGIC
    0x00C36400,  // CEPH_SUPER_MAGIC
    0x73757245,  // CODA_SUPER_MAGIC
    0x01021997,  // V9FS_MAGIC
    0x564C,      // NCP_SUPER_MAGIC
};

// Times within this many seconds count as the same: the listing and the
// check may read the time through different calls and roundings.
constexpr double kSameTime = 1.0;

std::optional<struct stat> linkStatus(const QString& path) {
    struct stat status {};
    if (::lstat(fileSystemName(path).constData(), &status) != 0) return std::nullopt;
    return status;
}

double modified(const struct stat& status) {
    return static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
}

}  // namespace

const QStringList& onlineOnlyReasons() { return ReasonText::onlineOnlyReasons(); }

std::optional<QString> localFileProblem(const QString& path) {
    const auto status = linkStatus(path);
    if (!status) return std::nullopt;
    if (hasPlaceholderAttribute(path)) return onlineOnlyReasons().at(0);
    // There is no dataless flag here: online-only files carry the attribute above.
    if (status->st_size == 0) return ReasonText::emptyFile.toString();
    return std::nullopt;
}

bool isOnlineOnly(const QString& path) {
    const auto problem = localFileProblem(path);
    return problem && onlineOnlyReasons().contains(*problem);
}

bool fileUnchanged(const QString& path, std::int64_t expectedSize, bool placeholderAllowed, double expectedTime) {
    const auto status = linkStatus(path);
    if (!status) return false;
    const bool sameTime = std::fabs(modified(*status) - expectedTime) < kSameTime;
    if (static_cast<std::int64_t>(status->st_size) == expectedSize) return sameTime;
    if (status->st_size == 0 && placeholderAllowed && hasPlaceholderAttribute(path)) return sameTime;
    return false;
}

bool isNetworkFileSystem(std::int64_t type) {
    // f_type is a signed word on some architectures: compare the low 32 bits.
    const auto low = static_cast<std::uint32_t>(type);
    for (std::int64_t t : kNetworkTypes)
        if (static_cast<std::uint32_t>(t) == low) return true;
    return false;
}

bool rootIsReachable(const QString& path) {
    if (path.isEmpty()) return false;
    const QByteArray name = fileSystemName(path);
    struct statfs fs {};
    if (::statfs(name.constData(), &fs) != 0) return false;
    struct stat status {};
    if (::stat(name.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    Probe::setNetworkRoot(path, isNetworkFileSystem(static_cast<std::int64_t>(fs.f_type)));
    // An empty mount point of an unplugged drive is a folder on the system
    // disk: reading it would make every video under the root look gone.
    return rootIsPresent(path);
}

std::optional<bool> rootIsGone(const QString& path, double timeout) {
    const auto reachable = run(timeout, QStringLiteral("root:") + path, [path] { return rootIsReachable(path); });
    if (!reachable) return std::nullopt;
    return !*reachable;
}

}  // namespace sonark
