#include "footage/FolderWatcher.h"

#include <QDir>

#include <algorithm>
#include <utility>

namespace sonark {

namespace {

using FolderWalker::Places;

// The parts of a path below its root that no change inside can matter for:
// hidden items, code and caches, build output.
bool namesDrop(const QStringList& parts) {
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.startsWith(u'.') || FolderWalker::codeAndCacheNames().contains(part) || part == u"DerivedData" ||
            part.toLower().endsWith(QStringLiteral(".xcarchive")))
            return true;
        if (part == u"Build" && i + 1 < parts.size() && parts[i + 1] == u"Products") return true;
    }
    return false;
}

// The path lies in one of the places below the root (places above it do not
// stop a folder the user chose).
bool inPlace(const QString& path, const QString& root, const Places& places) {
    const QString pathKey = FolderWalker::placeKey(path);
    const QString rootKey = FolderWalker::placeKey(root);
    const QString rootPrefix = rootKey == u"/" ? rootKey : rootKey + u'/';
    for (const auto& [key, skip] : places) {
        const QString place = FolderWalker::placeKey(key);
        if (!place.startsWith(rootPrefix)) continue;
        if (pathKey == place || pathKey.startsWith(place + u'/')) return true;
    }
    return false;
}

bool kept(const QString& extension) {
    return FolderWalker::videoExtensions().contains(extension) ||
           FolderWalker::otherVideoExtensions().contains(extension) ||
           FolderWalker::soundExtensions().contains(extension);
}

}  // namespace

FolderWatcher::FolderWatcher(std::map<QString, QString> roots, double settle, OnChange onChange)
    : FolderWatcher(std::move(roots), settle, std::move(onChange), Options()) {}

FolderWatcher::FolderWatcher(std::map<QString, QString> roots, double settle, OnChange onChange, Options options)
    : onChange_(std::move(onChange)), settle_(settle), options_(std::move(options)) {
    for (const auto& [path, source] : roots) roots_[QDir::cleanPath(path)] = source;
    TreeWatch::Options watch;
    for (const auto& [path, source] : roots_) watch.roots << path;
    watch.enters = [this](const QString& folder, const QString& root) { return watchesInside(folder, root, places()); };
    watch.onChanges = [this](const std::vector<TreeWatch::Change>& changes) { take(changes); };
    watch.onAlarm = [this] { report(); };
    watch.watchCap = options_.watchCap;
    watch_ = std::make_unique<TreeWatch>(std::move(watch));
}

FolderWatcher::~FolderWatcher() { stop(); }

void FolderWatcher::start() { watch_->start(); }

void FolderWatcher::stop() {
    watch_->stop();
    pending_.clear();
}

void FolderWatcher::sync() { watch_->sync(); }

void FolderWatcher::holdReads(bool hold) { watch_->holdReads(hold); }

std::size_t FolderWatcher::watched() const { return watch_->watched(); }

bool FolderWatcher::ignores(const QString& path, const QString& root, bool isFile, const Places& places) {
    // The root itself (its deletion, move or unmount) always counts.
    const std::optional<QString> rest = FolderWalker::relativePath(path, root);
    if (!rest) return false;
    const QStringList parts = rest->split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty()) return false;
    // Adding or removing a marker file always counts, unless it lies in a
    // hidden folder.
    if (FolderWalker::isMarker(parts.last()) &&
        std::none_of(parts.begin(), parts.end() - 1, [](const QString& part) { return part.startsWith(u'.'); }))
        return false;
    if (namesDrop(parts) || inPlace(path, root, places)) return true;
    if (isFile) return !kept(FolderWalker::extensionOf(parts.last()));
    return false;
}

bool FolderWatcher::watchesInside(const QString& folder, const QString& root, const Places& places) {
    const std::optional<QString> rest = FolderWalker::relativePath(folder, root);
    if (!rest) return true;
    return !namesDrop(rest->split(u'/', Qt::SkipEmptyParts)) && !inPlace(folder, root, places);
}

const Places& FolderWatcher::places() {
    // Keyed on the watch's thread: keys resolve links on disk.
    if (!places_)
        places_ = options_.places.empty() ? FolderWalker::defaultPlaces() : FolderWalker::keyedPlaces(options_.places);
    return *places_;
}

void FolderWatcher::take(const std::vector<TreeWatch::Change>& changes) {
    bool added = false;
    const auto add = [&](const QString& root) {
        if (const auto found = roots_.find(root); found != roots_.end()) {
            pending_.insert(found->second);
            added = true;
        }
    };
    for (const TreeWatch::Change& change : changes) {
        switch (change.kind) {
        case TreeWatch::Change::Kind::overflow:
            // Events were lost: any source may have changed.
            for (const auto& [root, source] : roots_) add(root);
            break;
        case TreeWatch::Change::Kind::rootGone:
        case TreeWatch::Change::Kind::rebuilt: add(change.root); break;
        case TreeWatch::Change::Kind::item:
            if (!ignores(change.path, change.rootPath, change.isFile, places())) add(change.root);
            break;
        }
    }
    // Only a relevant change pushes the report back: a stream of dropped
    // events (a build writing below a root) must not hold it off for ever.
    if (added) watch_->setAlarm(settle_);
}

void FolderWatcher::report() {
    const QSet<QString> changed = std::exchange(pending_, {});
    if (!changed.isEmpty() && onChange_) onChange_(changed);
}

}  // namespace sonark
