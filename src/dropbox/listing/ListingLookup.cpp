// Lookups against the saved listings: the added folders, the covering folder
// of a path and the Dropbox file id of a video at a path.
#include "dropbox/listing/DropboxListing.h"

#include "core/FileNames.h"
#include "footage/DropboxRoots.h"

#include <limits>
#include <sys/stat.h>

namespace sonark::dropbox::DropboxListing {

namespace {

// The parent folder of a normalised path ("/a/b" → "/a", "/a" → "/").
QString listingParentFolder(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    // No slash gives -1 and a top-level path gives 0, so both "a" and "/a" yield "/". "/" is its
    // own parent, so a caller climbing with this must end its loop itself.
    if (slash <= 0) return QStringLiteral("/");
    return path.left(slash);
}

// Size, modification time (seconds and nanoseconds) and inode of the file,
// without following a link; none when there is no such file.
std::optional<QString> listingStamp(const QString& path) {
    struct stat st {};
    if (::lstat(fileSystemName(path).constData(), &st) != 0) return std::nullopt;
    return QStringLiteral("%1.%2.%3.%4")
        .arg(qint64(st.st_size))
        .arg(qint64(st.st_mtim.tv_sec))
        .arg(qint64(st.st_mtim.tv_nsec))
        .arg(quint64(st.st_ino));
}

}  // namespace

// Maps each normalised folder to its spelling in the source. A Dropbox source overwrites an
// existing entry while a video folder only fills a gap, so the Dropbox spelling wins in either
// order of the sources.
QHash<QString, QString> folders(const std::vector<SourceRow>& sources, const QStringList& localDropboxFolders) {
    QHash<QString, QString> added;
    for (const SourceRow& source : sources) {
        if (!source.enabled) continue;
        if (source.kind == SourceRow::Kind::dropbox) {
            const QString written = source.path == u"/" ? QString() : source.path;
            added.insert(normalizedPath(written), written);
        } else if (source.kind == SourceRow::Kind::videoFolder) {
            for (const DropboxRoots::Part& part : DropboxRoots::parts(source.path, localDropboxFolders)) {
                const QString folder = part.around ? QString() : part.folder;
                if (!added.contains(folder)) added.insert(folder, folder);
            }
        }
    }
    return added;
}

Covering coveringFolder(const QString& path, const std::vector<SourceRow>& sources,
                        const QStringList& localDropboxFolders) {
    const QString n = normalizedFolder(path);
    QHash<QString, QString> d = folders(sources, localDropboxFolders);
    // Added only when absent, so a source's own spelling of the folder is kept over the caller's.
    if (!d.contains(n)) d.insert(n, path);
    std::optional<QString> winner;
    for (auto it = d.cbegin(); it != d.cend(); ++it) {
        const QString& k = it.key();
        // The character after k must be a slash: "/a" covers "/a/b" but not "/ab". The size test
        // keeps at() within n.
        const bool covers = k.isEmpty() || k == n || (n.startsWith(k) && n.size() > k.size() && n.at(k.size()) == u'/');
        // The shortest key is the outermost folder. Two covering keys of equal length would be the
        // same prefix of n, so the hash's order cannot change the winner.
        if (covers && (!winner || k.size() < winner->size())) winner = k;
    }
    // n covers itself, so there is always a winner.
    return {folderKey(*winner), d.value(*winner)};
}

// Climbs from the file's folder to the root, for "/a/b/c.mov" trying "/a/b", "/a" and "", and
// takes the id from the most recently dated listing that holds the path. On equal dates the deeper
// folder wins.
std::optional<QString> video(const QString& path) {
    const QString p = normalizedPath(path);
    QString f = listingParentFolder(p);
    std::optional<std::pair<double, QString>> best;
    for (;;) {
        const QString g = f == u"/" ? QString() : f;
        if (const std::optional<Memo::Entry> entry = Memo::shared().entry(folderKey(g))) {
            if (const auto id = entry->ids.constFind(p); id != entry->ids.cend())
                if (!best || entry->at > best->first) best = std::make_pair(entry->at, id.value());
        }
        // Tested after the lookup, so the listing of the whole Dropbox is tried too.
        if (g.isEmpty()) break;
        f = listingParentFolder(g);
    }
    if (!best) return std::nullopt;
    return best->second;
}

Memo& Memo::shared() {
    static Memo* memo = new Memo;
    return *memo;
}

std::optional<Memo::Entry> Memo::entry(const QString& key) {
    const QString file = folderPath() + u'/' + fileName(key);
    // Taken before the read: if the file is replaced in between, the newer content is kept under
    // the old stamp and the next call reads again. The other order could keep stale ids.
    const std::optional<QString> stamp = listingStamp(file);
    if (!stamp) return std::nullopt;
    {
        std::lock_guard guard(lock_);
        if (const auto kept = ids_.constFind(file); kept != ids_.cend() && kept->stamp == *stamp) return kept->entry;
    }
    // Read without the lock, so other lookups go on; two threads may both read the file, and the
    // later insert stays.
    const std::optional<State> state = readSaved(key);
    if (!state) return std::nullopt;
    Entry made;
    // A listing without a date loses to any dated one in video().
    made.at = state->listedAt.value_or(-std::numeric_limits<double>::infinity());
    made.ids.reserve(state->videos.size());
    for (const Video& v : state->videos) {
        const QString normal = normalizedPath(v.path);
        if (!made.ids.contains(normal)) made.ids.insert(normal, v.id);
    }
    std::lock_guard guard(lock_);
    ids_.insert(file, Kept{*stamp, made});
    return made;
}

}  // namespace sonark::dropbox::DropboxListing
