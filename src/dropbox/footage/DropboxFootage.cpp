/*
 * Lists the videos of one Dropbox source and opens them for scanning, leaving out those that a
 * video folder source already reads from the local Dropbox folder. walk() picks a fresh or saved
 * listing; videos() narrows it to this source, covers() finds the local folders that overlap it,
 * split() checks the disk to part held videos from own ones, and foundRows() turns the own ones
 * into index rows. open() takes apart the row ids made there, so the two must keep one format. The
 * texts at the end tell the user what is read locally.
 */
#include "dropbox/footage/DropboxFootage.h"

#include "core/DropboxFailure.h"
#include "core/FileNames.h"
#include "core/ReasonTexts.h"
#include "dropbox/listing/DropboxFolders.h"
#include "dropbox/listing/ListingRun.h"
#include "footage/FileError.h"
#include "footage/FolderWalker.h"
#include "footage/RemoteSoundOpen.h"
#include "foundation/Journal.h"
#include "foundation/Wording.h"
#include "index/LocalFiles.h"
#include "recognition/WindowFileAsset.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <exception>

#include <sys/stat.h>

namespace sonark::dropbox {

namespace {

namespace footageListing = DropboxListing;

// Finds the local file of a Dropbox display path inside one local Dropbox
// folder: the path as spelt first (one link status), else component by
// component in comparison form, since Dropbox does not tell cases apart and a
// listing's spelling may differ from the disk's. Folder names are read once
// per split. A path with a "." or ".." component is never joined.
class DropboxSplitLookup {
public:
    struct Hit {
        QString path;
        struct stat status {};
    };

    std::optional<Hit> find(const QString& root, const QString& display) {
        const QStringList components = display.split(u'/', Qt::SkipEmptyParts);
        if (components.isEmpty()) return std::nullopt;
        for (const QString& component : components)
            if (component == u"." || component == u"..") return std::nullopt;
        Hit hit;
        hit.path = root + u'/' + components.join(u'/');
        // lstat looks at the entry itself, so a symbolic link counts as present even when its
        // target is gone.
        if (::lstat(fileSystemName(hit.path).constData(), &hit.status) == 0) return hit;
        QString found = root;
        for (const QString& component : components) {
            // The reference holds only until the next namesIn() call, which may insert and move
            // the table; the match is therefore copied into `found` before the loop goes round.
            const QHash<QString, QString>& names = namesIn(found);
            const auto match = names.constFind(footageListing::normalizedPath(component));
            if (match == names.constEnd()) return std::nullopt;
            found += u'/' + *match;
        }
        // The search by component ended at the spelling that lstat already failed on, so a second
        // status call would tell nothing new.
        if (found == hit.path) return std::nullopt;
        hit.path = found;
        if (::lstat(fileSystemName(hit.path).constData(), &hit.status) != 0) return std::nullopt;
        return hit;
    }

private:
    // The names of a folder by comparison form; the first in name order wins.
    const QHash<QString, QString>& namesIn(const QString& folder) {
        auto it = names_.find(folder);
        if (it != names_.end()) return *it;
        QHash<QString, QString> names;
        // A folder that is missing or cannot be read gives an empty list. That is kept too, so
        // later videos in it fail without another disk read.
        const QStringList entries =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : entries) {
            const QString key = footageListing::normalizedPath(name);
            if (!names.contains(key)) names.insert(key, name);
        }
        return *names_.insert(folder, std::move(names));
    }

    QHash<QString, QHash<QString, QString>> names_;
};

QString quotedFolderName(const QString& name) { return QStringLiteral("\u201C") + name + QStringLiteral("\u201D"); }

QString readThroughCount(qint64 n) {
    return QLocale().toString(n) + (n == 1 ? QStringLiteral(" video") : QStringLiteral(" videos"));
}

const QString readThroughHere = QStringLiteral("your Dropbox folder on this computer");

}  // namespace

// Both an empty path and "/" stand for the whole Dropbox and come out as an empty string, the one
// form the folder tests below check for.
QString dropboxFolder(const SourceRow& row) {
    if (row.path.isEmpty() || row.path == u"/") return QString();
    return row.path;
}

DropboxFootage::DropboxFootage(SourceRow row, QSet<QString> nested, std::vector<SourceRow> others,
                               FootageServices services, bool dropboxWait, Listings listings)
    : row_(std::move(row)),
      nested_(std::move(nested)),
      others_(std::move(others)),
      services_(std::move(services)),
      dropboxWait_(dropboxWait),
      listings_(std::move(listings)) {
    // Listing functions passed in take precedence; only the empty ones are filled here. The
    // parameters were moved from above, so this body must use the members.
    if (!listings_.list) {
        // The listing calls are the client's own; a client without them
        // cannot list.
        std::shared_ptr<DropboxFolders> client = std::dynamic_pointer_cast<DropboxFolders>(services_.dropbox);
        // The client is captured by shared pointer and stays alive with the function. A client
        // that is not a DropboxFolders fails when a listing is asked for, not when the source is
        // built.
        listings_.list = [client](const QString& key, const QString& folder, std::stop_token stop) {
            if (!client) throw DropboxFailure(DropboxFailure::Kind::notConnected);
            return footageListing::list(key, folder, client, std::move(stop));
        };
    }
    if (!listings_.load) listings_.load = [](const QString& key) { return footageListing::load(key); };
}

std::unique_ptr<FootageSource> DropboxFootage::make(const SourceRow& row, const std::vector<SourceRow>& others,
                                                    bool dropboxWait, const FootageServices& services) {
    return std::make_unique<DropboxFootage>(row, nestedFolders(row, others), others, services, dropboxWait);
}

SourceMaker DropboxFootage::maker(FootageServices services) {
    return [services = std::move(services)](const SourceRow& row, const std::vector<SourceRow>& others,
                                            bool dropboxWait) { return make(row, others, dropboxWait, services); };
}

QStringList DropboxFootage::roots() const {
    return services_.dropboxRoots ? *services_.dropboxRoots : DropboxRoots::local();
}

// Collects the enabled Dropbox sources whose folder lies below this one; videos() leaves their
// files to them. The added slash sets the border: for "/trips", "/trips/2024" is nested, while
// "/trips2" and a second source on "/trips" itself are not.
QSet<QString> DropboxFootage::nestedFolders(const SourceRow& row, const std::vector<SourceRow>& others) {
    const QString mine = footageListing::normalizedFolder(dropboxFolder(row));
    QSet<QString> nested;
    for (const SourceRow& other : others) {
        if (other.id == row.id || !other.enabled || other.kind != SourceRow::Kind::dropbox) continue;
        const QString folder = footageListing::normalizedFolder(dropboxFolder(other));
        if (folder.startsWith(mine + u'/')) nested.insert(folder);
    }
    return nested;
}

FootageListing DropboxFootage::list(std::stop_token stop) { return walk(std::move(stop)).listing; }

DropboxFootage::Walk DropboxFootage::walk(std::stop_token stop) {
    const QStringList localRoots = roots();
    std::vector<SourceRow> sources{row_};
    sources.insert(sources.end(), others_.begin(), others_.end());
    // The listing may belong to a wider folder than this source's own, chosen from all the
    // sources. Its key names the saved state, and videos() later cuts the result down to this
    // source.
    const footageListing::Covering covering = footageListing::coveringFolder(dropboxFolder(row_), sources, localRoots);

    std::optional<footageListing::State> state;
    bool offline = false;
    // While told to wait, the walk uses only the saved listing and makes no listing call; with
    // none saved it throws NotYet.
    if (services_.dropbox->isConnected() && !dropboxWait_) {
        state = listings_.load(covering.key);
        if (!state) throw footageListing::NotYet();
    } else if (services_.dropbox->isConnected()) {
        try {
            // Any exception from the listing, whatever its type, falls back to the saved state.
            // The first error is kept and thrown again only when nothing was saved.
            state = listings_.list(covering.key, covering.folder, stop);
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            journal(QStringLiteral("dropbox.listFailed"), {{QStringLiteral("why"), footageListing::whyOf(error)}});
            state = listings_.load(covering.key);
            if (!state) std::rethrow_exception(error);
        }
    } else {
        // Without a connection the saved listing still gives rows, but `offline` makes foundRows()
        // mark them with a skip reason.
        state = listings_.load(covering.key);
        if (!state) throw DropboxFailure(DropboxFailure::Kind::notConnected);
        offline = true;
    }

    const std::vector<footageListing::Video> mine = videos(*state);
    const std::vector<Cover> reaching = covers(others_, localRoots);
    Split divided = split(mine, reaching);
    if (!reaching.empty()) {
        qint64 here = 0;
        qint64 onlineOnly = 0;
        for (const auto& [id, held] : divided.held) {
            // onlineOnly is a part of `videos`, not an addition: five held videos with two online
            // only give 5 and 2.
            here += held.videos;
            onlineOnly += held.onlineOnly;
        }
        journal(QStringLiteral("dropbox.heldHere"), {{QStringLiteral("here"), here},
                                                     {QStringLiteral("onlineOnly"), onlineOnly},
                                                     {QStringLiteral("own"), qint64(divided.own.size())}});
    }

    Walk result;
    result.listing.found = foundRows(divided.own, offline);
    // The text reads divided.held, so it has to be built before the next line moves the map away.
    result.listing.throughThisMac = readThroughText(divided.held, reaching);
    result.held = std::move(divided.held);
    result.covers = reaching;
    return result;
}

std::vector<footageListing::Video> DropboxFootage::videos(const footageListing::State& state) const {
    const QString folder = footageListing::normalizedFolder(dropboxFolder(row_));
    QStringList markedPrefixes;
    if (state.markers)
        for (const QString& marker : *state.markers) {
            const qsizetype slash = marker.lastIndexOf(u'/');
            // A marker shuts out its parent folder and everything below it: "/trips/x" gives the
            // prefix "/trips/". A marker at the top, such as "/x", has its slash at 0 and gives
            // "/", which matches every path that starts with a slash.
            const QString parent = slash <= 0 ? QString() : marker.left(slash);
            markedPrefixes.append(parent.isEmpty() || parent == u"/" ? QStringLiteral("/") : parent + u'/');
        }
    QStringList nestedPrefixes;
    for (const QString& nested : nested_) nestedPrefixes.append(nested + u'/');

    std::vector<footageListing::Video> kept;
    for (const footageListing::Video& video : state.videos) {
        const bool marked = std::any_of(markedPrefixes.begin(), markedPrefixes.end(),
                                        [&](const QString& prefix) { return video.path.startsWith(prefix); });
        if (marked) continue;
        const QString path = footageListing::normalizedPath(video.path);
        // An empty folder is the whole Dropbox and keeps everything. Otherwise the slash stops
        // "/trips" from taking in "/trips2/a.mov".
        if (!folder.isEmpty() && !path.startsWith(folder + u'/')) continue;
        const bool inNested = std::any_of(nestedPrefixes.begin(), nestedPrefixes.end(),
                                          [&](const QString& prefix) { return path.startsWith(prefix); });
        if (inNested) continue;
        kept.push_back(video);
    }
    return kept;
}

std::vector<DropboxFootage::Cover> DropboxFootage::covers(const std::vector<SourceRow>& sources,
                                                          const QStringList& localRoots) const {
    const QString mine = footageListing::normalizedFolder(dropboxFolder(row_));
    std::vector<Cover> found;
    for (const SourceRow& source : sources) {
        if (source.kind != SourceRow::Kind::videoFolder || !source.enabled || source.id == row_.id) continue;
        for (const DropboxRoots::Part& part : DropboxRoots::parts(source.path, localRoots)) {
            // Overlap counts in both directions. For a source on "/trips", a local part at
            // "/trips/2024" holds some of its videos and one at "/" level, with an empty folder,
            // may hold all of them. This only says a cover can matter; split() checks each file.
            const bool reaches = part.folder.isEmpty() || mine.isEmpty() || part.folder == mine ||
                                 part.folder.startsWith(mine + u'/') || mine.startsWith(part.folder + u'/');
            // One source can add several covers, one for each part of its path that reaches this
            // folder; readThroughText() names it once.
            if (reaches) found.push_back(Cover{source, part});
        }
    }
    return found;
}

// Gives each video to exactly one side: to the first cover under which its file is found on disk,
// or else to `own`. A path match alone is not enough, so a video that local sync has left out is
// still read from Dropbox.
DropboxFootage::Split DropboxFootage::split(const std::vector<footageListing::Video>& videos,
                                            const std::vector<Cover>& covers) {
    Split result;
    if (covers.empty()) {
        result.own = videos;
        return result;
    }
    std::vector<Cover> sorted = covers;
    // Longer folder paths go first, so a video in "/trips/2024" is counted for a source on that
    // folder before one on "/trips". The stable sort keeps the given order for equal lengths.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Cover& a, const Cover& b) { return a.part.folder.size() > b.part.folder.size(); });
    // One lookup serves the whole split, so folder names read for one video are reused for the
    // next.
    DropboxSplitLookup lookup;
    for (const footageListing::Video& video : videos) {
        const QString path = footageListing::normalizedPath(video.path);
        bool held = false;
        for (const Cover& cover : sorted) {
            if (!cover.part.folder.isEmpty() && !path.startsWith(cover.part.folder + u'/')) continue;
            // The root stands for the top of Dropbox, so the whole display path is joined to it,
            // not just the part below the cover's folder.
            const auto hit = lookup.find(cover.part.root, video.display);
            if (!hit) continue;
            Held& counts = result.held[cover.source.id];
            ++counts.videos;
            // An online-only file still counts as held: it has an entry on disk, and the local
            // source reads it.
            if (sonark::hasPlaceholderAttribute(hit->path)) ++counts.onlineOnly;
            held = true;
            // Stopping at the first hit keeps a video from being counted for two sources.
            break;
        }
        if (!held) result.own.push_back(video);
    }
    return result;
}

std::vector<IndexWalk::Found> DropboxFootage::foundRows(const std::vector<footageListing::Video>& own,
                                                        bool offline) const {
    // The folder's components are dropped by count, not by comparing text, so a difference in case
    // does no harm. For "/Trips/2024" the depth is 2, and "/Trips/2024/Rome/a.mov" becomes
    // "Rome/a.mov".
    const qsizetype depth = dropboxFolder(row_).split(u'/', Qt::SkipEmptyParts).size();
    std::vector<const footageListing::Video*> sorted;
    sorted.reserve(own.size());
    // The pointers refer into `own`, which must stay unchanged until the rows are built; sorting
    // them avoids copying the videos.
    for (const footageListing::Video& video : own) sorted.push_back(&video);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const footageListing::Video* a, const footageListing::Video* b) { return a->path < b->path; });
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;

    std::vector<IndexWalk::Found> rows;
    rows.reserve(sorted.size());
    for (const footageListing::Video* video : sorted) {
        IndexWalk::Found row;
        // For source "s1" and Dropbox id "id:abc" this gives "d:s1:id:abc".
        row.id = QStringLiteral("d:") + row_.id + u':' + video->id;
        const QStringList parts = video->display.split(u'/', Qt::SkipEmptyParts);
        row.relPath = parts.mid(depth).join(u'/');
        if (row.relPath.isEmpty()) row.relPath = video->name;
        row.name = video->name;
        row.size = video->size;
        // A missing date gives 0 here, which stays the same from one listing to the next, while
        // `created` falls back to the time of this walk, one value shared by all its rows.
        row.mtime = video->modified.value_or(0);
        row.created = video->modified.value_or(now);
        row.duration = 0;
        const qsizetype dot = video->name.lastIndexOf(u'.');
        const QString extension = dot < 0 ? QString() : video->name.mid(dot + 1).toLower();
        // An unsupported format is tested before the connection, since connecting again would not
        // make such a file readable. "CLIP.MKV" is looked up as "mkv"; a name without a dot skips
        // this test.
        if (dot >= 0 && FolderWalker::otherVideoExtensions().contains(extension))
            row.skipReason = ReasonText::dropboxCantRead(extension);
        else if (offline)
            row.skipReason = ReasonText::dropboxNotConnected.toString();
        row.rev = video->rev.value_or(QString());
        row.contentKey = video->contentHash ? QStringLiteral("dbx:") + *video->contentHash : QString();
        row.hasLocation = -1;
        rows.push_back(std::move(row));
    }
    return rows;
}

OpenedVideo DropboxFootage::open(const ScanJob& job, bool, std::stop_token stop, const FetchContext* fetch) {
    const QString prefix = QStringLiteral("d:") + row_.id + u':';
    // An id of another source, or one with nothing after the prefix, is answered as a missing file
    // before Dropbox is asked.
    if (!job.videoID.startsWith(prefix) || job.videoID.size() == prefix.size())
        throw FileError(FileError::Code::fileReadNoSuchFile);
    // Only the prefix is cut, so colons inside the Dropbox id survive: "d:s1:id:abc" loses five
    // characters and leaves "id:abc".
    const QString id = job.videoID.mid(prefix.size());
    return openRemoteSound(job, id, id,
                           {services_.dropbox, services_.audio, services_.kept,
                            [](const QString& event, const QVariantMap& fields) { journal(event, fields); }},
                           std::move(stop), fetch);
}

// --- The read-through texts ------------------------------------------------------

QString DropboxFootage::coverText(const Cover& cover) {
    const QString name = quotedFolderName(cover.source.name);
    // `around` is tested first and so wins over a part that also has a folder. The three forms
    // read: "your Dropbox folder on this computer (in “Videos”)", "“Trips” in your Dropbox folder
    // on this computer" and "your Dropbox folder on this computer (“Dropbox”)".
    if (cover.part.around) return readThroughHere + QStringLiteral(" (in ") + name + u')';
    if (!cover.part.folder.isEmpty()) return name + u' ' + QStringLiteral("in ") + readThroughHere;
    return readThroughHere + QStringLiteral(" (") + name + u')';
}

QString DropboxFootage::onlineText(qint64 videos, qint64 onlineOnly) {
    // Zero is tested before equality, so the "all online only" wording needs at least one such
    // video. Counts of 5 and 2 reach the last line and give "2 of them online only, read from
    // Dropbox".
    if (onlineOnly == 0) return QStringLiteral("all on this computer");
    if (onlineOnly == videos)
        return videos == 1 ? QStringLiteral("online only, read from Dropbox")
                           : QStringLiteral("all online only, read from Dropbox");
    return QLocale().toString(onlineOnly) + QStringLiteral(" of them online only, read from Dropbox");
}

// Words the notice in two ways: with `held` it tells counts and names only sources that hold a
// video; without it, when no split was made, it names every source that reaches the folder. None
// means there is nothing to tell.
std::optional<QString> DropboxFootage::readThroughText(const std::optional<std::map<QString, Held>>& held,
                                                       const std::vector<Cover>& covers) {
    std::vector<const Cover*> once;
    QSet<QString> seen;
    // The first cover of a source stands for it, so its wording follows that part even when the
    // source has several.
    for (const Cover& cover : covers)
        if (!seen.contains(cover.source.id)) {
            seen.insert(cover.source.id);
            once.push_back(&cover);
        }

    if (held) {
        std::vector<std::pair<const Cover*, Held>> holding;
        // Going through the covers rather than the map keeps the order of the sources, not the
        // order of their ids.
        for (const Cover* cover : once) {
            const auto it = held->find(cover->source.id);
            if (it != held->end() && it->second.videos >= 1) holding.emplace_back(cover, it->second);
        }
        if (holding.empty()) return std::nullopt;
        // A single source gets the full description of its place, as in "Read through “Trips” in
        // your Dropbox folder on this computer: 3 videos, all on this computer."
        if (holding.size() == 1) {
            const auto& [cover, counts] = holding.front();
            return QStringLiteral("Read through ") + coverText(*cover) + QStringLiteral(": ") +
                   readThroughCount(counts.videos) + QStringLiteral(", ") + onlineText(counts.videos, counts.onlineOnly) +
                   u'.';
        }
        QStringList items;
        // With several sources the shared place is said once in front, and each item carries only
        // its count, name and state, such as "3 videos in “Trips” (all on this computer)".
        for (const auto& [cover, counts] : holding)
            items.append(readThroughCount(counts.videos) + QStringLiteral(" in ") + quotedFolderName(cover->source.name) +
                         QStringLiteral(" (") + onlineText(counts.videos, counts.onlineOnly) + u')');
        return QStringLiteral("Read through ") + readThroughHere + QStringLiteral(": ") + listInWords(items) + u'.';
    }

    if (once.empty()) return std::nullopt;
    if (once.size() == 1) return QStringLiteral("Read through ") + coverText(*once.front()) + u'.';
    QStringList names;
    for (const Cover* cover : once) names.append(quotedFolderName(cover->source.name));
    return QStringLiteral("Read through ") + readThroughHere + QStringLiteral(", in ") + listInWords(names) + u'.';
}

}  // namespace sonark::dropbox
