#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace sonark {

// Watches whole folder trees for changes, over one inotify instance: one watch
// per folder, added by walking each root without following links below it.
// One thread reads the events (and waits on an eventfd to stop); every
// callback runs on that thread. New folders, made or moved in, get their
// watches at once and are looked through, so that nothing made in them before
// their watch is missed; a folder moved away loses its watches. A kernel queue
// overflow makes every root's watches again; a file system mounted or
// unmounted at, below or above a root makes that root's watches again.
//
// The thread also keeps one alarm on the kit's clock (setAlarm), so that work
// timed from events, such as a settle time, runs on the same thread. The clock
// is the kit's shared one when the watch is made.
//
// A callback may call stop, but never sync, and never destroys the watch.
class TreeWatch {
public:
    struct Change {
        enum class Kind {
            item,      // an item in a watched folder was made, removed, written, moved or changed its attributes
            rootGone,  // the root itself was deleted, moved away or unmounted (said once)
            rebuilt,   // a mount at, below or above the root changed; its watches were made again
            overflow,  // events were lost; every root's watches were made again
        };
        Kind kind = Kind::item;
        QString root;      // the root as handed in (empty for overflow)
        QString rootPath;  // the root as resolved when it was watched
        QString path;      // the item, below rootPath; the root itself for rootGone and rebuilt
        bool isFile = false;  // the item is not a folder
    };

    struct Options {
        QStringList roots;  // the folders watched with everything below them
        // Whether a folder below a root is watched (and walked); `rootPath` is
        // the innermost resolved root that holds it. Empty: every folder.
        std::function<bool(const QString& folder, const QString& rootPath)> enters;
        // Each batch of changes read at once, in order.
        std::function<void(const std::vector<Change>&)> onChanges;
        // The alarm set with setAlarm has come.
        std::function<void()> onAlarm;
        // At most this many watches, as if the per-user limit were reached
        // there (tests); 0: only the system's limit.
        std::size_t watchCap = 0;
    };

    explicit TreeWatch(Options options);
    // Stops.
    ~TreeWatch();
    TreeWatch(const TreeWatch&) = delete;
    TreeWatch& operator=(const TreeWatch&) = delete;

    // Returns at once; the thread sets the watches up. Nothing happens when it
    // already runs or there is no root.
    void start();
    // Joins the thread: no callback runs once this returns, and every
    // descriptor of the watch is closed. A pending alarm is dropped. Called
    // from a callback, it only asks the thread to end.
    void stop();

    // From a callback only: onAlarm runs once `seconds` of awake time (the
    // kit's clock) have passed; replaces the alarm set before.
    void setAlarm(double seconds);
    void cancelAlarm();

    // Blocks until every change made before the call has been taken in (the
    // events read and handled, the mount table looked at); at once when the
    // watch does not run. For tests and tools.
    void sync();
    // While held, the thread reads no events, so they pile up in the kernel's
    // queue (tests of an overflow).
    void holdReads(bool hold);
    // The folders watched now (after sync, for tests and benchmarks).
    std::size_t watched() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sonark
