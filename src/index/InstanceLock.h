#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace sonark {

// Only one running copy of the program may work on a data folder: an exclusive
// advisory lock (flock) on ".sonark-open" in it, holding the holder's process
// id and a newline. The lock belongs to the open descriptor: it goes when the
// object goes or the process ends, however it ends, and programs started by
// this one do not inherit it (close-on-exec). A second descriptor opened on the
// same marker, even within this process, is refused. The process id in the
// marker is for people only: nothing reads it back or signals it, since by the
// time it is read it may name an unrelated process.
//
// Locks: the flock is the only lock it owns; it guards the data folder against
// a second copy of the program, is taken once at start-up and meets no lock of
// this process (the object itself is immutable after acquire).
class InstanceLock {
public:
    struct Acquired {
        std::shared_ptr<InstanceLock> lock;
    };
    struct Failed {
        int error = 0;  // errno of the failed open or lock
    };
    struct HeldElsewhere {};
    using Outcome = std::variant<Acquired, Failed, HeldElsewhere>;

    // Takes the lock of a data folder (made first, with missing parents), on
    // its ".sonark-open" or on an explicit marker path. Returns at once.
    static Outcome acquire(const QString& folder, const std::optional<QString>& path = std::nullopt);

    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    int fd() const { return fd_; }
    const QString& url() const { return url_; }

private:
    InstanceLock(int fd, QString url) : fd_(fd), url_(std::move(url)) {}

    int fd_;
    QString url_;
};

}  // namespace sonark
