#pragma once

#include "footage/FolderWalker.h"
#include "platform/TreeWatch.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace sonark {

// Notices when something changes in the folders of the folder sources, so that
// a new video (or track) is picked up without the user asking. It drops what
// cannot matter (hidden items, code and caches, build output, the built-in
// places, files of other kinds), gathers the rest for a settle time, and then
// reports the set of sources whose folders changed: once, `settle` seconds
// after the last relevant change.
//
// Everything after start runs on the watch's own thread: the filter, the
// settle timer (on the kit's clock) and onChange, which must move its work to
// the main thread itself (and never destroys the watcher or calls sync). stop
// (also run when the watcher goes) joins that thread: no callback comes once
// it returns. The settle time runs on the kit's clock as it is when the
// watcher is made.
class FolderWatcher {
public:
    using OnChange = std::function<void(const QSet<QString>& sources)>;

    struct Options {
        FolderWalker::Places places;  // empty: FolderWalker::defaultPlaces()
        // At most this many folder watches, standing in for the per-user
        // limit (tests); 0: the system's limit.
        std::size_t watchCap = 0;
    };

    // `roots`: each watched folder's standardized path to its source id.
    // Nothing touches the file system before start.
    FolderWatcher(std::map<QString, QString> roots, double settle, OnChange onChange);
    FolderWatcher(std::map<QString, QString> roots, double settle, OnChange onChange, Options options);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Returns at once; the watches are set up on the watch's thread. Nothing
    // happens when it already runs or there is no root.
    void start();
    // Stops watching and drops a report not yet made.
    void stop();

    // Blocks until every change made before the call has been taken in (for
    // tests and tools).
    void sync();
    // Tests: while held, no events are read (the kernel's queue fills up).
    void holdReads(bool hold);
    // The folders watched now (after sync).
    std::size_t watched() const;

    // Whether an event about `path` below `root` cannot matter (yes: dropped).
    // `places` are keyed by FolderWalker::placeKey.
    static bool ignores(const QString& path, const QString& root, bool isFile, const FolderWalker::Places& places);
    // Whether the folders below `root` down to `folder` are watched at all:
    // no folder the rules drop whatever happens in it.
    static bool watchesInside(const QString& folder, const QString& root, const FolderWalker::Places& places);

    const std::map<QString, QString>& roots() const { return roots_; }

private:
    void take(const std::vector<TreeWatch::Change>& changes);
    void report();
    const FolderWalker::Places& places();

    std::unique_ptr<TreeWatch> watch_;
    std::map<QString, QString> roots_;  // root as handed in -> source id
    OnChange onChange_;
    double settle_;
    Options options_;
    // The watch thread's own.
    QSet<QString> pending_;
    std::optional<FolderWalker::Places> places_;
};

}  // namespace sonark
