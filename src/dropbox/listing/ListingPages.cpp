// Pages of Dropbox's listing applied to a saved listing, and the export
// markers guessed for listings written before markers were kept.
#include "dropbox/listing/DropboxListing.h"

#include "footage/FolderWalker.h"

#include <set>

namespace sonark::dropbox::DropboxListing {

namespace {

// The videos of a state by path, made on the first deletion of a page and
// kept up to date while the page is applied, so that a deleted folder finds
// its videos without a pass over every video for each deletion.
class ListingPathIndex {
public:
    explicit ListingPathIndex(const QHash<QString, Video>& videos) {
        for (auto it = videos.cbegin(); it != videos.cend(); ++it) byPath_.emplace(it.value().path, it.key());
    }
    void add(const Video& v) { byPath_.emplace(v.path, v.id); }
    void remove(const Video& v) { byPath_.erase({v.path, v.id}); }

    // The ids of the videos at p or below it; they leave the index.
    QStringList take(const QString& p) {
        QStringList ids;
        // p itself, then everything under p + "/" (contiguous in this order;
        // names like "p-x" may sit between the two).
        for (auto it = byPath_.lower_bound({p, QString()}); it != byPath_.end() && it->first == p;) {
            ids << it->second;
            it = byPath_.erase(it);
        }
        const QString below = p + u'/';
        for (auto it = byPath_.lower_bound({below, QString()});
             it != byPath_.end() && it->first.startsWith(below);) {
            ids << it->second;
            it = byPath_.erase(it);
        }
        return ids;
    }

private:
    std::set<std::pair<QString, QString>> byPath_;  // (path, id)
};

bool pathAtOrBelow(const QString& path, const QString& p) {
    return path.size() >= p.size() && path.startsWith(p) && (path.size() == p.size() || path.at(p.size()) == u'/');
}

bool becomesVideo(const DropboxEntry& e) {
    if (e.id.isEmpty() || e.size <= 0) return false;
    // The folders of Dropbox's computer backup are never footage.
    if (e.pathLower.contains(QStringLiteral(".dbx-computer-backup/"))) return false;
    const QString ext = FolderWalker::extensionOf(e.name);
    return FolderWalker::videoExtensions().contains(ext) || FolderWalker::otherVideoExtensions().contains(ext);
}

Video videoOf(const DropboxEntry& e) {
    Video v;
    v.id = e.id;
    v.name = e.name;
    v.path = e.pathLower;
    v.display = e.pathDisplay;
    v.size = e.size;
    v.modified = e.modified;
    if (!e.rev.isEmpty()) v.rev = e.rev;
    v.serverModified = e.serverModified;
    if (!e.contentHash.isEmpty()) v.contentHash = e.contentHash;
    return v;
}

}  // namespace

const QSet<QString>& markerNames() {
    static const QSet<QString>* names = new QSet<QString>{QStringLiteral(".sonark-export"), QStringLiteral(".sonark-skip")};
    return *names;
}

void apply(const std::vector<DropboxEntry>& page, State& state) {
    std::optional<ListingPathIndex> index;
    for (const DropboxEntry& e : page) {
        if (e.isDeleted) {
            const QString& p = e.pathLower;
            if (!index) index.emplace(state.videos);
            for (const QString& id : index->take(p)) state.videos.remove(id);
            if (state.markers) {
                for (auto it = state.markers->begin(); it != state.markers->end();) {
                    if (pathAtOrBelow(*it, p)) it = state.markers->erase(it);
                    else ++it;
                }
            }
            continue;
        }
        if (e.isFolder) continue;
        if (markerNames().contains(e.name.toLower())) {
            if (!state.markers) state.markers = QSet<QString>();
            state.markers->insert(e.pathLower);
            continue;
        }
        if (!becomesVideo(e)) continue;
        // A file moved or renamed keeps its id and replaces its old entry.
        Video v = videoOf(e);
        if (index) {
            if (const auto old = state.videos.constFind(v.id); old != state.videos.cend()) index->remove(old.value());
            index->add(v);
        }
        state.videos.insert(v.id, std::move(v));
    }
}

QSet<QString> guessMarkers(const State& state) {
    static const QString exportPrefix = QStringLiteral("sonark export ");
    QSet<QString> markers;
    for (const Video& v : state.videos) {
        const QStringList parts = v.path.split(u'/');
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (!parts[i].startsWith(exportPrefix)) continue;
            markers.insert(parts.mid(0, i + 1).join(u'/') + QStringLiteral("/.sonark-export"));
            break;
        }
    }
    return markers;
}

}  // namespace sonark::dropbox::DropboxListing
