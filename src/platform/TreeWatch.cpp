#include "platform/TreeWatch.h"

#include "core/FileNames.h"
#include "foundation/Journal.h"
#include "foundation/concurrency/Clock.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>
#include <unordered_map>
#include <utility>

namespace sonark {

namespace {

// What every folder watch listens to: items made, removed, written and closed,
// moved in or out, attributes changed (a placeholder turning local), and the
// folder's own deletion or move. Unmounts, overflows and removed watches
// always come.
constexpr uint32_t watchMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                               IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// A tree deeper than this below its root is not watched further: only a loop
// of bind mounts gets there.
constexpr int maxDepth = 200;

// Reads handled for one wake-up of the thread, so that a flood of events
// cannot keep it from stopping.
constexpr int readsPerWake = 64;
// A sync reads until the queue is empty, within this bound.
constexpr int readsPerSync = 4096;

QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

bool below(const QString& path, const QString& folder) {
    if (folder == u"/") return path.startsWith(u'/');
    return path.size() > folder.size() && path.startsWith(folder) && path[folder.size()] == u'/';
}

bool atOrBelow(const QString& path, const QString& folder) { return path == folder || below(path, folder); }

void closeFD(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The mount points of this process's mount table, with the id of each mount,
// so that a file system mounted again at the same place counts as a change.
using Mounts = std::set<std::pair<int, QString>>;

// A mount point as /proc/self/mountinfo writes it: space, tab, line feed and
// backslash as three octal digits after a backslash.
QString unescapeMountPoint(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return fromFileSystemName(out);
}

Mounts readMounts(int fd) {
    Mounts mounts;
    if (fd < 0) return mounts;
    QByteArray text;
    char buffer[16384];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, n);
        offset += n;
    }
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5) continue;
        bool ok = false;
        const int id = fields[0].toInt(&ok);
        if (ok) mounts.emplace(id, unescapeMountPoint(fields[4]));
    }
    return mounts;
}

}  // namespace

class TreeWatch::Impl {
public:
    explicit Impl(Options options) : options_(std::move(options)), clock_(Clock::shared()) {
        for (const QString& root : options_.roots) {
            if (root.isEmpty()) continue;
            roots_.push_back(Root{root, QString()});
        }
    }

    ~Impl() { stop(); }

    void start() {
        std::lock_guard guard(lock_);
        if (thread_.joinable() || roots_.empty()) return;
        wakeFD_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFD_ < 0) {
            journal(QStringLiteral("watch.unavailable"), {{QStringLiteral("why"), QString::fromLocal8Bit(std::strerror(errno))}});
            return;
        }
        stopping_ = false;
        stopAsked_ = false;
        ended_ = false;
        alarmAt_.reset();
        alarmFired_ = false;
        thread_ = std::thread([this] { run(); });
        alarmThread_ = std::thread([this] { alarmLoop(); });
    }

    void stop() {
        std::unique_lock guard(lock_);
        if (!thread_.joinable()) return;
        stopping_ = true;
        stopAsked_ = true;
        alarmSleep_.request_stop();
        changed_.notify_all();
        wake();
        if (std::this_thread::get_id() == thread_.get_id()) return;  // asked from a callback: the owner joins later
        guard.unlock();
        thread_.join();
        alarmThread_.join();
        guard.lock();
        closeFD(wakeFD_);
    }

    void setAlarm(double seconds) {
        std::lock_guard guard(lock_);
        alarmAt_ = clock_->awake() + seconds;
        ++alarmGeneration_;
        alarmSleep_.request_stop();
        changed_.notify_all();
    }

    void cancelAlarm() {
        std::lock_guard guard(lock_);
        alarmAt_.reset();
        ++alarmGeneration_;
        alarmSleep_.request_stop();
        changed_.notify_all();
    }

    void sync() {
        std::unique_lock guard(lock_);
        if (!thread_.joinable() || ended_) return;
        const uint64_t ticket = ++syncAsked_;
        wake();
        changed_.wait(guard, [&] { return syncDone_ >= ticket || ended_; });
    }

    void holdReads(bool hold) {
        std::lock_guard guard(lock_);
        holdWanted_ = hold;
        wake();
    }

    std::size_t watched() const { return watchedCount_.load(); }

private:
    struct Root {
        QString given;
        QString resolved;  // empty while it is not watched
        bool gone = false;
        bool journaled = false;
    };

    // Called with lock_ held (or before the thread starts).
    void wake() {
        if (wakeFD_ < 0) return;
        const uint64_t one = 1;
        while (::write(wakeFD_, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    // The alarm thread sleeps on the kit's clock until the alarm is due and
    // then wakes the watch thread, which checks the time again and runs it.
    void alarmLoop() {
        std::unique_lock guard(lock_);
        uint64_t seen = 0;
        for (;;) {
            changed_.wait(guard, [&] { return stopping_ || (alarmAt_ && alarmGeneration_ != seen); });
            if (stopping_) return;
            seen = alarmGeneration_;
            const double at = *alarmAt_;
            alarmSleep_ = std::stop_source();
            const std::stop_token token = alarmSleep_.get_token();
            guard.unlock();
            const bool passed = clock_->sleep(at - clock_->awake(), token);
            guard.lock();
            if (stopping_) return;
            if (passed && alarmGeneration_ == seen) {
                alarmFired_ = true;
                wake();
            }
        }
    }

    void run() {
        inotifyFD_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotifyFD_ < 0)
            journal(QStringLiteral("watch.unavailable"), {{QStringLiteral("why"), QString::fromLocal8Bit(std::strerror(errno))}});
        mountFD_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        mounts_ = readMounts(mountFD_);
        for (Root& root : roots_) setUpRoot(root);
        loop();
        closeFD(inotifyFD_);
        closeFD(mountFD_);
        pathOf_.clear();
        wdAt_.clear();
        watchedCount_ = 0;
        std::lock_guard guard(lock_);
        ended_ = true;
        changed_.notify_all();
    }

    void loop() {
        bool held = false;
        for (;;) {
            pollfd fds[3] = {{wakeFD_, POLLIN, 0},
                             {held ? -1 : inotifyFD_, POLLIN, 0},
                             {mountFD_, POLLPRI, 0}};
            if (::poll(fds, 3, -1) < 0) {
                if (errno == EINTR) continue;
                return;  // cannot happen with valid descriptors; end rather than spin
            }
            if (fds[0].revents & POLLIN) {
                uint64_t count = 0;
                (void)!::read(wakeFD_, &count, sizeof count);
            }
            uint64_t syncTicket = 0;
            bool alarmDue = false;
            {
                std::lock_guard guard(lock_);
                if (stopping_) return;
                held = holdWanted_;
                syncTicket = syncAsked_;
                alarmDue = std::exchange(alarmFired_, false);
            }
            if (fds[2].revents & (POLLPRI | POLLERR)) checkMounts();
            if (!held && (fds[1].revents & POLLIN)) readEvents(readsPerWake);
            if (alarmDue) runAlarmWhenDue();
            if (syncTicket > syncDoneSeen_) {
                if (!held) readEvents(readsPerSync);
                checkMounts();
                syncDoneSeen_ = syncTicket;
                std::lock_guard guard(lock_);
                syncDone_ = syncTicket;
                changed_.notify_all();
            }
        }
    }

    void runAlarmWhenDue() {
        {
            std::lock_guard guard(lock_);
            // A later alarm may have replaced the one that woke us.
            if (!alarmAt_ || clock_->awake() + 1e-9 < *alarmAt_) return;
            alarmAt_.reset();
        }
        if (options_.onAlarm) options_.onAlarm();
    }

    // Reads and handles the queued events: at most `reads` reads, or until
    // the queue is empty.
    void readEvents(int reads) {
        alignas(inotify_event) char buffer[65536];
        for (int i = 0; i < reads && inotifyFD_ >= 0; ++i) {
            const ssize_t n = ::read(inotifyFD_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            std::vector<Change> changes;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    // Events were lost: whatever else this read holds belongs
                    // to the watches about to be made again.
                    rebuildAll();
                    changes.push_back(Change{Change::Kind::overflow, {}, {}, {}, false});
                    break;
                }
                handle(*event, changes);
            }
            deliver(changes);
        }
    }

    void deliver(const std::vector<Change>& changes) {
        if (!changes.empty() && options_.onChanges) options_.onChanges(changes);
    }

    void handle(const inotify_event& event, std::vector<Change>& changes) {
        const auto found = pathOf_.find(event.wd);
        if (found == pathOf_.end()) return;  // a watch already dropped
        const QString folder = found->second;
        if (event.mask & IN_IGNORED) {
            forget(event.wd, folder);
            return;
        }
        if (event.len == 0 || event.name[0] == '\0') {
            if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) rootLost(folder, event.mask, changes);
            return;
        }
        const QString path = joined(folder, fromFileSystemName(QByteArray(event.name)));
        const bool isFolder = event.mask & IN_ISDIR;
        itemChanged(path, !isFolder, changes);
        if (!isFolder) return;
        if (event.mask & (IN_MOVED_FROM | IN_DELETE)) removeTree(path);
        if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
            // Watched before it is read: what appears later has an event,
            // what was there already is found by the walk.
            if (const Root* root = rootFor(path); root && enters(path, *root)) addTree(path, *root, &changes);
        }
    }

    void itemChanged(const QString& path, bool isFile, std::vector<Change>& changes) {
        if (const Root* root = rootFor(path))
            changes.push_back(Change{Change::Kind::item, root->given, root->resolved, path, isFile});
    }

    // A folder's own deletion, move or unmount: it matters only for a root,
    // and is said once.
    void rootLost(const QString& folder, uint32_t mask, std::vector<Change>& changes) {
        for (Root& root : roots_) {
            if (root.resolved != folder) continue;
            if (!root.gone) changes.push_back(Change{Change::Kind::rootGone, root.given, root.resolved, root.resolved, false});
            root.gone = true;
            // Moved away, its watches would report under the old place.
            if (mask & IN_MOVE_SELF) removeTree(folder);
        }
    }

    // The innermost watched root that holds the path.
    Root* rootFor(const QString& path) {
        Root* best = nullptr;
        for (Root& root : roots_) {
            if (root.resolved.isEmpty() || !atOrBelow(path, root.resolved)) continue;
            if (!best || root.resolved.size() > best->resolved.size()) best = &root;
        }
        return best;
    }

    bool enters(const QString& folder, const Root& root) {
        return !options_.enters || options_.enters(folder, root.resolved);
    }

    // Resolves the root and watches it; said in the journal once when it
    // cannot be watched.
    bool setUpRoot(Root& root) {
        root.gone = false;
        int error = 0;
        if (inotifyFD_ < 0) return false;
        if (char* real = ::realpath(fileSystemName(root.given).constData(), nullptr)) {
            root.resolved = fromFileSystemName(real);
            std::free(real);
            error = addTree(root.resolved, root, nullptr);
        } else {
            error = errno;
        }
        if (error == 0) return true;
        root.resolved.clear();
        if (!root.journaled)
            journal(QStringLiteral("watch.rootSkipped"), {{QStringLiteral("root"), root.given},
                                                          {QStringLiteral("why"), QString::fromLocal8Bit(std::strerror(error))}});
        root.journaled = true;
        return false;
    }

    // Watches the folder and every folder below it that `enters` allows;
    // with `changes`, every item found counts as changed (a folder that just
    // appeared). Returns the error of watching the top folder, or 0.
    int addTree(const QString& top, const Root& root, std::vector<Change>* changes) {
        std::vector<std::pair<QString, int>> stack{{top, 0}};
        int topError = 0;
        while (!stack.empty() && !stopAsked_) {
            auto [folder, depth] = std::move(stack.back());
            stack.pop_back();
            const bool isRoot = folder == root.resolved;
            const int added = addWatch(folder, isRoot);
            if (added < 0) {
                if (folder == top) topError = -added;
                continue;
            }
            if (added == 0) continue;  // watched already: walked before
            const int fd = ::open(fileSystemName(folder).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW));
            if (fd < 0) continue;
            DIR* dir = ::fdopendir(fd);
            if (!dir) {
                ::close(fd);
                continue;
            }
            while (const dirent* item = ::readdir(dir)) {
                const char* name = item->d_name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
                bool isFolder = item->d_type == DT_DIR;
                if (item->d_type == DT_UNKNOWN) {
                    struct stat st {};
                    if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                    isFolder = S_ISDIR(st.st_mode);
                }
                const QString path = joined(folder, fromFileSystemName(name));
                if (changes) itemChanged(path, !isFolder, *changes);
                if (!isFolder || depth + 1 > maxDepth) continue;
                const Root* inner = rootFor(path);
                if (inner && enters(path, *inner)) stack.emplace_back(path, depth + 1);
            }
            ::closedir(dir);
        }
        return topError;
    }

    // 1: watched now; 0: this folder was watched already (under this or
    // another path, as a bind mount shows it twice); -errno: not watched.
    int addWatch(const QString& folder, bool isRoot) {
        int wd = -1;
        if (options_.watchCap > 0 && pathOf_.size() >= options_.watchCap) {
            errno = ENOSPC;
        } else {
            wd = ::inotify_add_watch(inotifyFD_, fileSystemName(folder).constData(),
                                     watchMask | (isRoot ? 0 : IN_DONT_FOLLOW));
        }
        if (wd < 0) {
            const int error = errno;
            if (error == ENOSPC) limitReached();
            return -error;
        }
        if (pathOf_.count(wd)) return 0;
        pathOf_.emplace(wd, folder);
        wdAt_[folder] = wd;
        watchedCount_ = pathOf_.size();
        return 1;
    }

    // The per-user watch limit: said once; the folders watched so far stay
    // watched.
    void limitReached() {
        if (limitJournaled_) return;
        limitJournaled_ = true;
        journal(QStringLiteral("watch.limit"), {{QStringLiteral("watched"), qint64(pathOf_.size())}});
    }

    void forget(int wd, const QString& folder) {
        pathOf_.erase(wd);
        if (const auto at = wdAt_.find(folder); at != wdAt_.end() && at->second == wd) wdAt_.erase(at);
        watchedCount_ = pathOf_.size();
    }

    // Drops the watches of the folder and of everything below it.
    void removeTree(const QString& folder) {
        const QString prefix = folder == u"/" ? folder : folder + u'/';
        auto at = wdAt_.find(folder);
        if (at == wdAt_.end()) at = wdAt_.lower_bound(prefix);
        while (at != wdAt_.end() && (at->first == folder || at->first.startsWith(prefix))) {
            ::inotify_rm_watch(inotifyFD_, at->second);
            pathOf_.erase(at->second);
            at = wdAt_.erase(at);
        }
        watchedCount_ = pathOf_.size();
    }

    // Events were lost: a fresh instance, every root watched again.
    void rebuildAll() {
        closeFD(inotifyFD_);
        pathOf_.clear();
        wdAt_.clear();
        watchedCount_ = 0;
        inotifyFD_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        for (Root& root : roots_) setUpRoot(root);
    }

    // A mount at, below or above a root changes what the root's folders are:
    // its watches are made again and it is reported. A root that could not
    // be watched is tried again (its drive may be back).
    void checkMounts() {
        Mounts now = readMounts(mountFD_);
        if (now == mounts_) return;
        std::vector<std::pair<int, QString>> mounted;
        std::set_symmetric_difference(now.begin(), now.end(), mounts_.begin(), mounts_.end(),
                                      std::back_inserter(mounted));
        mounts_ = std::move(now);
        std::vector<QString> changed;
        for (const auto& [id, point] : mounted) changed.push_back(point);
        std::vector<Change> changes;
        for (Root& root : roots_) {
            const QString place = root.resolved.isEmpty() ? QDir::cleanPath(root.given) : root.resolved;
            const bool touched = root.resolved.isEmpty() ||
                                 std::any_of(changed.begin(), changed.end(), [&](const QString& point) {
                                     return atOrBelow(point, place) || below(place, point);
                                 });
            if (!touched) continue;
            if (!root.resolved.isEmpty()) removeTree(root.resolved);
            const bool wasWatched = !root.resolved.isEmpty();
            if (setUpRoot(root) || wasWatched)
                changes.push_back(Change{Change::Kind::rebuilt, root.given, root.resolved, root.resolved, false});
        }
        // Roots inside a rebuilt one lost their watches with it.
        for (Root& root : roots_)
            if (!root.resolved.isEmpty() && !wdAt_.count(root.resolved)) setUpRoot(root);
        deliver(changes);
    }

    Options options_;
    std::shared_ptr<Clock> clock_;
    std::vector<Root> roots_;

    // Guards everything below that two threads touch.
    std::mutex lock_;
    std::condition_variable changed_;
    std::thread thread_;
    std::thread alarmThread_;
    int wakeFD_ = -1;
    bool stopping_ = false;
    bool ended_ = false;
    bool holdWanted_ = false;
    uint64_t syncAsked_ = 0;
    uint64_t syncDone_ = 0;
    std::optional<double> alarmAt_;
    uint64_t alarmGeneration_ = 0;
    std::stop_source alarmSleep_;
    bool alarmFired_ = false;
    std::atomic<std::size_t> watchedCount_{0};
    std::atomic<bool> stopAsked_{false};  // ends a long walk early

    // The watch thread's own.
    int inotifyFD_ = -1;
    int mountFD_ = -1;
    Mounts mounts_;
    std::unordered_map<int, QString> pathOf_;
    std::map<QString, int> wdAt_;
    bool limitJournaled_ = false;
    uint64_t syncDoneSeen_ = 0;
};

TreeWatch::TreeWatch(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
TreeWatch::~TreeWatch() { impl_->stop(); }
void TreeWatch::start() { impl_->start(); }
void TreeWatch::stop() { impl_->stop(); }
void TreeWatch::setAlarm(double seconds) { impl_->setAlarm(seconds); }
void TreeWatch::cancelAlarm() { impl_->cancelAlarm(); }
void TreeWatch::sync() { impl_->sync(); }
void TreeWatch::holdReads(bool hold) { impl_->holdReads(hold); }
std::size_t TreeWatch::watched() const { return impl_->watched(); }

}  // namespace sonark
