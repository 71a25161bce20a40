/*
 * Keeps sound files in one folder under names hashed from target and revision, and trims that
 * folder towards a size cap from the settings. keepSoundFile takes a file in, keptSoundURL finds
 * it again, and open returns a handle that marks the path as in use while it lives. The first two
 * stamp the file's dates, and trimKeptSound takes the later of that date and the index's row as
 * the last use when it picks what goes. A running total guarded by totalLock_ spares a listing at
 * each cap check; when it is empty, the folder is counted again.
 */
#include "recognition/KeptSound.h"

#include "core/FileNames.h"
#include "foundation/Files.h"
#include "foundation/Journal.h"
#include "foundation/MacPaths.h"
#include "foundation/OwnFolder.h"
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/Threads.h"
#include "index/Index.h"
#include "index/IndexLinks.h"
#include "index/LocalFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark {

namespace {

const QString capKey = QStringLiteral("dropbox.soundCapGB");
// In seconds, one day, the unit trimKeptSound's `now` and last uses are in.
constexpr double orphanAge = 86'400;

QByteArray nativeName(const QString& path) { return QFile::encodeName(path); }

// Copies `source` to `destination` on another file system: the bytes go to a
// hidden name in the destination's folder, reach the disk, and only then take
// the final name, so a cut-off copy is never found as a kept file.
bool copyAcross(const QString& source, const QString& destination) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QFileInfo target(destination);
    const QString hidden = target.absolutePath() + QStringLiteral("/.") + target.fileName() + u'.' +
                           QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".part");
    QFile out(hidden);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    bool ok = true;
    for (;;) {
        const QByteArray bytes = in.read(1 << 20);
        // An empty read means either the end of the file or an error, so both are checked: a read
        // that broke off must not pass for a complete copy.
        if (bytes.isEmpty()) {
            ok = in.atEnd() && in.error() == QFileDevice::NoError;
            break;
        }
        if (out.write(bytes) != bytes.size()) {
            ok = false;
            break;
        }
    }
    // flush hands Qt's buffer to the system before fsync sends it to the disk; the other way
    // round, the last bytes could miss the sync.
    ok = ok && out.flush() && ::fsync(out.handle()) == 0;
    out.close();
    ok = ok && ::rename(nativeName(hidden).constData(), nativeName(destination).constData()) == 0;
    if (!ok) {
        QFile::remove(hidden);
        return false;
    }
    return true;
}

// The names this cache writes: kept files and their copies in progress.
bool isKeptSoundOwnName(const QByteArray& name) {
    // The lengths follow the code that builds the names: 24 hex digits are keptSoundName's 12
    // digest bytes, 32 are the Id128 UUID of copyAcross. A change to either name has to be made
    // here too.
    static const QRegularExpression own(
        QStringLiteral("^(s-[0-9a-f]{24}\\.mov|\\.s-[0-9a-f]{24}\\.mov\\.[0-9a-f]{32}\\.part)$"));
    return own.match(QString::fromLatin1(name)).hasMatch();
}

}  // namespace

// --- LiveFiles --------------------------------------------------------------

QString LiveFiles::keyOf(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Uses are counted, not just flagged: a path opened twice stays in use until done has been called
// twice. keyOf makes the different spellings of one path share a count.
void LiveFiles::use(const QString& path) {
    std::lock_guard lock(lock_);
    ++uses_[keyOf(path)];
}

void LiveFiles::done(const QString& path) {
    const QString key = keyOf(path);
    std::lock_guard lock(lock_);
    auto it = uses_.find(key);
    if (it == uses_.end()) return;
    // The entry goes with its last use, since contains looks only for the key and not at the
    // count.
    if (--*it <= 0) uses_.erase(it);
}

bool LiveFiles::contains(const QString& path) const {
    const QString key = keyOf(path);
    std::lock_guard lock(lock_);
    return uses_.contains(key);
}

// --- names and handles ------------------------------------------------------

QString keptSoundName(const QString& target, const QString& revision) {
    // The separator keeps pairs apart that would otherwise join to the same text: "a" with "bc"
    // hashes "a|bc", "ab" with "c" hashes "ab|c". A new revision gives a new name, so an older
    // revision's file is never returned for it.
    const QByteArray digest =
        QCryptographicHash::hash((target + u'|' + revision).toUtf8(), QCryptographicHash::Sha256).left(12);
    return QStringLiteral("s-") + QString::fromLatin1(digest.toHex()) + QStringLiteral(".mov");
}

// The handle shares ownership of the register, so its destructor can still release the path if the
// cache is gone by then. The size is read once, here, and is 0 for a missing file.
KeptSoundFile::KeptSoundFile(std::shared_ptr<LiveFiles> liveFiles, QString path, QString rev, bool fromCache)
    : register_(std::move(liveFiles)), path_(std::move(path)), rev_(std::move(rev)), fromCache_(fromCache) {
    const QFileInfo info(path_);
    bytes_ = info.exists() ? info.size() : 0;
    register_->use(path_);
}

KeptSoundFile::~KeptSoundFile() { register_->done(path_); }

// --- the cache --------------------------------------------------------------

KeptSoundCache& KeptSoundCache::shared() {
    static KeptSoundCache cache(MacPaths::folder(QStringLiteral("Dropbox Sound")), SettingsStore::shared());
    return cache;
}

KeptSoundCache::KeptSoundCache(QString folder, SettingsStore& settings)
    : folder_(std::move(folder)), settings_(settings) {
    // Other users of the machine have no business reading what was listened
    // to; a link in the folder's place goes before anything is kept through it.
    OwnFolder::claim(folder_, isKeptSoundOwnName);
}

// Null times set both the access and the modification date to now; trimKeptSound reads the latter
// as a last use.
void KeptSoundCache::stamp(const QString& path) const {
    ::utimensat(AT_FDCWD, nativeName(path).constData(), nullptr, 0);  // a failure is ignored
}

// Without a revision there is no telling which version a file holds, so nothing is looked up. The
// path returned is not yet marked as in use; open does that.
std::optional<QString> KeptSoundCache::keptSoundURL(const QString& target, const QString& revision) {
    if (revision.isEmpty()) return std::nullopt;
    const QString path = folder_ + u'/' + keptSoundName(target, revision);
    if (!QFileInfo::exists(path)) return std::nullopt;
    stamp(path);
    return path;
}

// On success the source is gone, moved, copied and removed, or dropped because the file was
// already kept. When none is returned for an empty revision or a failed move, the source is left
// in place.
std::optional<QString> KeptSoundCache::keepSoundFile(const QString& target, const QString& revision,
                                                     const QString& source) {
    if (revision.isEmpty()) return std::nullopt;
    const QString destination = folder_ + u'/' + keptSoundName(target, revision);
    if (QFileInfo::exists(destination)) {
        QFile::remove(source);
        stamp(destination);
        return destination;
    }
    if (::rename(nativeName(source).constData(), nativeName(destination).constData()) != 0) {
        // The reader's temporary folder is often on another file system.
        if (errno != EXDEV || !copyAcross(source, destination)) return std::nullopt;
        QFile::remove(source);
    }
    stamp(destination);
    const QFileInfo info(destination);
    const qint64 size = info.exists() ? info.size() : 0;
    std::lock_guard lock(totalLock_);
    // An unknown total stays unknown: the count that later fills it in finds this file in the
    // folder. A file that was already kept returned earlier and is not added twice.
    if (total_) *total_ += size;
    return destination;
}

std::shared_ptr<KeptSoundFile> KeptSoundCache::open(const QString& path, const QString& rev, bool fromCache) {
    return std::shared_ptr<KeptSoundFile>(new KeptSoundFile(inUse_, path, rev, fromCache));
}

std::vector<KeptSoundCache::Listed> KeptSoundCache::keptSoundFiles() const {
    std::vector<Listed> listed;
    // Only a folder that is ours is listed, without following links: a folder
    // of the user's by this name counts as empty and loses nothing.
    const OwnFolder folder = OwnFolder::claim(folder_, isKeptSoundOwnName);
    const QString absolute = QFileInfo(folder_).absoluteFilePath();
    for (const OwnFolder::Entry& entry : folder.entries()) {
        // Copies in progress end in ".part", so they are neither counted nor trimmed.
        if (!entry.name.endsWith(".mov") || entry.name == ".mov") continue;  // "MOV" or no extension: not ours
        if (!S_ISREG(entry.status.st_mode) && !S_ISLNK(entry.status.st_mode)) continue;
        // A link is listed so that it can be removed, but counts 0 bytes, as the size of what it
        // points to is not the folder's.
        const qint64 bytes = S_ISREG(entry.status.st_mode) ? qint64(entry.status.st_size) : 0;
        const QDateTime modified = QDateTime::fromMSecsSinceEpoch(
            qint64(entry.status.st_mtim.tv_sec) * 1000 + entry.status.st_mtim.tv_nsec / 1'000'000, Qt::UTC);
        listed.push_back({absolute + u'/' + fromFileSystemName(entry.name), bytes, modified});
    }
    return listed;
}

qint64 KeptSoundCache::keptSoundCapGB() const { return settings_.integer(capKey, 2); }

// None means no limit: for a negative setting, or one too large to express in bytes. A setting of
// 2 gives 2,000,000,000 bytes; 0 is a real cap that any kept byte exceeds.
std::optional<qint64> KeptSoundCache::capBytes() const {
    const qint64 gb = keptSoundCapGB();
    constexpr qint64 unit = 1'000'000'000;
    if (gb < 0 || gb > std::numeric_limits<qint64>::max() / unit) return std::nullopt;
    return gb * unit;
}

bool KeptSoundCache::keptSoundOverCap() {
    const auto cap = capBytes();
    if (!cap) return false;
    {
        std::lock_guard lock(totalLock_);
        // A total equal to the cap is not over it, the same strict comparison that trimKeptSound
        // makes.
        if (total_) return *cap < *total_;
    }
    qint64 sum = 0;
    for (const Listed& file : keptSoundFiles()) sum += file.bytes;
    std::lock_guard lock(totalLock_);
    total_ = sum;
    return *cap < sum;
}

// The flag is tested and set under one lock, so of several callers only one queues a trim. The
// task shares ownership of the index but holds the cache by plain pointer, so the cache must
// outlive it.
void KeptSoundCache::trimKeptSoundSoon(std::shared_ptr<Index> index) {
    if (!keptSoundOverCap()) return;
    {
        std::lock_guard lock(totalLock_);
        if (trimming_) return;
        trimming_ = true;
    }
    TaskThreads::shared().enqueue([this, index = std::move(index)] {
        // No exception may leave the task before the flag is cleared below, or every later call
        // would return early and no trim would be queued again.
        try {
            trimKeptSound(index.get(), capBytes(), Clock::shared()->wall());
        } catch (...) {
            // Nothing is reported; the next kept file tries again.
        }
        std::lock_guard lock(totalLock_);
        trimming_ = false;
    });
}

KeptSoundCache::Trimmed KeptSoundCache::trimKeptSound(Index* index, std::optional<qint64> cap, double now) {
    const std::vector<Listed> listed = keptSoundFiles();

    // No map and an empty map differ: without one the rows are unknown and no file is an orphan,
    // while an empty one makes each file an orphan candidate.
    std::optional<QHash<QString, double>> usedAt;
    if (index) {
        try {
            // Filled apart and moved over only when complete, so an error halfway cannot leave
            // some files looking as if they had no row.
            QHash<QString, double> map;
            for (const auto& use : index->links().keptSoundSummary()) {
                auto it = map.find(use.file);
                if (it == map.end()) map.insert(use.file, use.usedAt);
                else *it = std::max(*it, use.usedAt);
            }
            usedAt = std::move(map);
        } catch (const std::exception&) {
            // Unread: no orphans are removed, last use is the file dates alone.
        }
    }

    struct Kept {
        QString path;
        qint64 bytes;
        double lastUse;
    };
    std::vector<Kept> kept;
    std::vector<std::pair<QString, qint64>> removal;
    for (const Listed& file : listed) {
        const QString name = QFileInfo(file.path).fileName();
        const double modified = double(file.modified.toMSecsSinceEpoch()) / 1000;
        const double rowUse = usedAt ? usedAt->value(name, 0) : 0;
        const double lastUse = std::max(rowUse, modified);
        // A file without a row goes once its last stamp is over a day old: at 90,000 s it is
        // removed, at 80,000 s it stays and counts towards the cap.
        if (usedAt && !usedAt->contains(name) && now - lastUse > orphanAge && !inUse_->contains(file.path)) {
            removal.emplace_back(file.path, file.bytes);
            continue;
        }
        kept.push_back({file.path, file.bytes, lastUse});
    }

    qint64 total = 0;
    for (const Kept& file : kept) total += file.bytes;
    if (cap && *cap < total) {
        std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.lastUse < b.lastUse; });
        // Oldest use first, until the rest fits: with a cap of 100 and files of 50, 40 and 30, the
        // first goes and 70 remain. A file in use is passed over but still counted, so younger
        // ones go instead and the total can stay above the cap.
        for (const Kept& file : kept) {
            if (!(*cap < total)) break;
            if (inUse_->contains(file.path)) continue;
            removal.emplace_back(file.path, file.bytes);
            total -= file.bytes;
        }
    }

    QStringList removedNames;
    qint64 removedBytes = 0;
    const OwnFolder folder =
        removal.empty() ? OwnFolder() : OwnFolder::claim(folder_, isKeptSoundOwnName);
    for (const auto& [path, bytes] : removal) {
        const QString name = QFileInfo(path).fileName();
        if (!isOnePathComponent(name)) continue;
        if (!folder.remove(fileSystemName(name))) continue;
        // Only names really removed are noted, so a file that could not be deleted keeps its rows
        // in the index.
        removedNames.append(name);
        removedBytes += bytes;
    }
    if (index && !removedNames.isEmpty()) {
        try {
            index->links().forgetKeptSounds(removedNames);
        } catch (const std::exception&) {
            // The rows are orphans now; a later trim of the table finds them.
        }
    }
    {
        std::lock_guard lock(totalLock_);
        total_ = total;
    }
    if (!removedNames.isEmpty()) {
        // A capMB of 0 is written both for no cap and for a cap of 0.
        journal(QStringLiteral("dropbox.soundTrim"), {{QStringLiteral("files"), qint64(removedNames.size())},
                                                      {QStringLiteral("kb"), removedBytes / 1000},
                                                      {QStringLiteral("keptKB"), total / 1000},
                                                      {QStringLiteral("capMB"), cap ? *cap / 1'000'000 : qint64(0)}});
    }
    return {qint64(removedNames.size()), removedBytes};
}

KeptSoundCache::Trimmed KeptSoundCache::removeKeptFiles(const QStringList& names) {
    Trimmed removed;
    const OwnFolder folder = names.isEmpty() ? OwnFolder() : OwnFolder::claim(folder_, isKeptSoundOwnName);
    for (const QString& name : names) {
        // Names come from the library: one that is not a plain name is never a path to remove.
        if (!isOnePathComponent(name)) continue;
        const QString path = folder_ + u'/' + name;
        if (inUse_->contains(path)) continue;
        struct stat status {};
        const QByteArray bytes = fileSystemName(name);
        // The status is read before the removal, while there is still a size to read, and without
        // following links, so a link counts 0 bytes. Missing files and folders are skipped.
        if (folder.handle() < 0 || ::fstatat(folder.handle(), bytes.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            S_ISDIR(status.st_mode))
            continue;
        if (!folder.remove(bytes)) continue;
        ++removed.files;
        removed.bytes += S_ISREG(status.st_mode) ? qint64(status.st_size) : 0;
    }
    // The total is dropped, not reduced; the next keptSoundOverCap with a cap counts the folder
    // afresh.
    forgetRunningTotal();
    return removed;
}

void KeptSoundCache::forgetRunningTotal() {
    std::lock_guard lock(totalLock_);
    total_.reset();
}

bool KeptSoundCache::trimming() const {
    std::lock_guard lock(totalLock_);
    return trimming_;
}

std::optional<qint64> KeptSoundCache::runningTotal() const {
    std::lock_guard lock(totalLock_);
    return total_;
}

}  // namespace sonark
