/*
 * Lists the videos of a local folder and opens them for scanning, turning to Dropbox for files
 * that are online only. Listing resolves the folder, refuses marked roots, walks the tree, and
 * then lets a saved Dropbox listing clear the online-only reason of rows it can vouch for. Opening
 * checks the file again: a readable file is opened directly, an online-only one goes through kept
 * sound or a fresh Dropbox read, and other problems are thrown. Trouble with Dropbox while listing
 * leaves rows as they were, while trouble during a sound read reaches the caller.
 */
#include "footage/FolderFootage.h"

#include "core/FileNames.h"
#include "core/ReasonTexts.h"
#include "core/Text.h"
#include "footage/DropboxRoots.h"
#include "footage/FileError.h"
#include "footage/FolderLocation.h"
#include "foundation/Files.h"
#include "foundation/Journal.h"
#include "index/LocalFiles.h"
#include "recognition/WindowFileAsset.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <unistd.h>

namespace sonark {

namespace {

// The errors of one walk, in the order they came.
struct WalkErrors {
    // Guards `seen`, so that errors may be recorded from more than one thread.
    std::mutex lock;
    std::vector<std::pair<QString, int>> seen;

    void record(const QString& path, int error) {
        std::lock_guard guard(lock);
        seen.emplace_back(path, error);
    }

    // The top-most folders below `folder` that could not be read, and why the
    // first error (wherever it was) happened.
    std::pair<QStringList, std::optional<FolderWalker::Unreadable::Why>> unreadable(const QString& folder) {
        // Working on a copy keeps the lock free during the disk lookup and sorting below.
        std::vector<std::pair<QString, int>> copy;
        {
            std::lock_guard guard(lock);
            copy = seen;
        }
        const QString plain = QDir::cleanPath(folder);
        // Errors may name the folder as given or with its links resolved, so both prefixes are
        // tried. The resolved path is empty when the folder is gone; without the check for that,
        // the prefix would be "/" and match every absolute path.
        const QString resolved = QFileInfo(folder).canonicalFilePath();
        QStringList below;
        for (const auto& [path, error] : copy) {
            const QString p = QDir::cleanPath(path);
            if (p.startsWith(plain + u'/')) below << p.mid(plain.size() + 1);
            else if (!resolved.isEmpty() && p.startsWith(resolved + u'/')) below << p.mid(resolved.size() + 1);
        }
        // Equal paths do not hide each other in the test below, so duplicates must go first. From
        // "a", "a/b" and "c" the result is "a" and "c".
        below.removeDuplicates();
        std::sort(below.begin(), below.end());
        QStringList topMost;
        for (const QString& p : below)
            if (std::none_of(below.begin(), below.end(), [&](const QString& other) { return p.startsWith(other + u'/'); }))
                topMost << p;
        std::optional<FolderWalker::Unreadable::Why> why;
        // This takes the first error of the whole walk, even one on the folder itself, so a reason
        // can be present while the list of folders is empty.
        if (!copy.empty()) why = FolderWalker::Unreadable::whyFrom(copy.front().second);
        return {topMost, why};
    }
};

// A relPath read back from the library that would lead out of the root.
bool leadsOutside(const QString& relPath) { return !staysInside(relPath); }

}  // namespace

FolderFootage::FolderFootage(SourceRow row, QSet<QString> nested, std::vector<SourceRow> others,
                             FootageServices services, bool dropboxWait)
    : row_(std::move(row)),
      nested_(std::move(nested)),
      others_(std::move(others)),
      services_(std::move(services)),
      dropboxWait_(dropboxWait) {}

// A list set in the services wins even when it is empty; otherwise the disk is asked on each call.
QStringList FolderFootage::roots() const {
    return services_.dropboxRoots ? *services_.dropboxRoots : DropboxRoots::local();
}

QStringList FolderFootage::drives() const { return services_.drives ? *services_.drives : driveFolders(); }

// Only enabled video folders strictly below this one count, so the videos of a disabled nested
// source are not left out of this listing on its account. The slash keeps "/v/clips2" from
// counting as nested in "/v/clips".
QSet<QString> FolderFootage::nestedSources(const SourceRow& row, const std::vector<SourceRow>& others) {
    QSet<QString> nested;
    for (const SourceRow& other : others)
        if (other.id != row.id && other.kind == SourceRow::Kind::videoFolder && other.enabled &&
            other.path.startsWith(row.path + u'/'))
            nested.insert(other.path);
    return nested;
}

FootageListing FolderFootage::list(std::stop_token stop) {
    const auto resolved = FolderWalker::resolveBookmark(row_, drives());
    if (!resolved) throw FileError(FileError::Code::fileReadNoSuchFile);
    const QString folder = resolved->path;

    const std::pair<const char*, FolderWalker::Skip> markers[] = {
        {".sonark-skip", FolderWalker::Skip::marked},
        {".sonark-export", FolderWalker::Skip::exports},
        {".git", FolderWalker::Skip::codeProject},
    };
    // The order of the table decides which reason is thrown when a folder carries several markers.
    for (const auto& [name, skip] : markers)
        if (files::exists(QDir(folder).filePath(QLatin1String(name)))) throw FolderWalker::SkippedRoot(skip);

    FolderWalker::checkReadable(folder, openFolder);

    FootageListing listing;
    WalkErrors errors;
    FolderWalker::Options options;
    options.kind = FolderWalker::Kind::video;
    for (const QString& path : nested_) options.skipping.insert(QDir::cleanPath(path));
    options.stop = [stop] { return stop.stop_requested(); };
    // This callback and onError hold references to locals of this method, so `listing` and
    // `errors` must outlive the walk.
    options.onSkip = [&listing](FolderWalker::Skip skip, const QString&) { ++listing.leftOut[skip]; };
    options.settle = true;
    options.onError = [&errors](const QString& path, int error) { errors.record(path, error); };
    options.openFolder = openFolder;

    const QList<FolderWalker::Entry> entries = FolderWalker::walk(folder, options);
    listing.found.reserve(size_t(entries.size()));
    for (const FolderWalker::Entry& entry : entries) {
        IndexWalk::Found row;
        // The source's id is part of the row's id, so the same relative path in two sources stays
        // two rows: "a/b.mp4" in source "7" becomes "f:7:a/b.mp4".
        row.id = QStringLiteral("f:") + row_.id + u':' + entry.relPath;
        row.relPath = entry.relPath;
        row.name = QFileInfo(entry.relPath).fileName();
        row.size = entry.size;
        row.mtime = entry.mtime;
        row.created = entry.created;
        row.skipReason = entry.skipReason;
        row.path = QDir::cleanPath(entry.url);
        listing.found.push_back(std::move(row));
    }

    auto [unreadable, why] = errors.unreadable(folder);
    if (!unreadable.isEmpty())
        journal(QStringLiteral("walk.unreadable"), {{QStringLiteral("folders"), qint64(unreadable.size())}});
    listing.unreadable = std::move(unreadable);
    listing.unreadableWhy = why;

    // The copy is taken before the Dropbox step, so `walked` keeps the sizes and skip reasons
    // found on disk while `found` may have them replaced.
    listing.walked = listing.found;
    listing.root = folder;
    listing.found = onlineOnlyFromDropbox(std::move(listing.found), folder, stop);
    return listing;
}

OpenedVideo FolderFootage::open(const ScanJob& job, bool, std::stop_token stop, const FetchContext* fetch) {
    // The relative path comes from the library, so it is checked before it is joined to the root;
    // a refused path looks like a missing file to the caller.
    if (leadsOutside(job.relPath)) {
        journal(QStringLiteral("footage.pathRefused"), {{QStringLiteral("source"), job.sourceID}});
        throw FileError(FileError::Code::fileReadNoSuchFile);
    }
    const QString path = QDir::cleanPath(job.root + u'/' + job.relPath);
    const FolderWalker::FileProblem found = FolderWalker::fileProblem(path);
    // Refused access keeps its own code; every other error is reported as a missing file.
    if (found.error == EACCES || found.error == EPERM) throw FileError(FileError::Code::fileReadNoPermission);
    if (found.error != 0) throw FileError(FileError::Code::fileReadNoSuchFile);
    if (!found.problem) {
        // A file without a known problem can still be closed to this user, which is reported here
        // before an asset is made.
        if (::access(fileSystemName(path).constData(), R_OK) != 0)
            throw FileError(FileError::Code::fileReadNoPermission);
        return OpenedVideo{std::make_shared<WindowReader::FileAsset>(fileSystemName(path).toStdString()), {}};
    }
    // Only online-only files have a second way in. Any other problem is final and is thrown with
    // its own text.
    if (ReasonText::onlineOnlyReasons().contains(*found.problem))
        return openThroughDropbox(job, path, *found.problem, stop, fetch);
    throw Placeholder(*found.problem);
}

// Returns the same rows in the same order, changing only those that match the Dropbox listing.
// Every early return hands them back untouched, so files that cannot be confirmed keep their
// reason for being skipped.
std::vector<IndexWalk::Found> FolderFootage::onlineOnlyFromDropbox(std::vector<IndexWalk::Found> rows,
                                                                   const QString& folder,
                                                                   std::stop_token stop) const {
    const QStringList dropboxRoots = roots();
    if (dropboxRoots.isEmpty()) return rows;
    // Each candidate keeps its index into `rows` and its Dropbox path in comparison form, which is
    // also the form of the map's keys below.
    std::vector<std::pair<size_t, QString>> candidates;
    for (size_t i = 0; i < rows.size(); ++i) {
        const IndexWalk::Found& row = rows[i];
        if (!row.skipReason || !ReasonText::onlineOnlyReasons().contains(*row.skipReason)) continue;
        const QString local = row.path.isEmpty() ? QDir(folder).filePath(row.relPath) : row.path;
        const auto path = DropboxRoots::dropboxPath(local, dropboxRoots);
        if (path && !path->isEmpty()) candidates.emplace_back(i, *path);
    }
    if (candidates.empty()) return rows;
    const QList<DropboxRoots::Part> parts = DropboxRoots::parts(folder, dropboxRoots);
    if (parts.isEmpty()) return rows;

    std::optional<DropboxListingState> state;
    try {
        if (!services_.dropbox->isConnected()) return rows;
        std::vector<SourceRow> sources{row_};
        sources.insert(sources.end(), others_.begin(), others_.end());
        const auto covering = services_.listing->coveringFolder(parts.front().folder, sources);
        if (!covering) return rows;
        // With waiting allowed the listing is brought up to date first, and a failed update falls
        // back to the saved one. Otherwise only the saved listing is consulted.
        if (dropboxWait_) {
            try {
                state = services_.listing->update(*covering, *services_.dropbox, stop);
            } catch (const std::exception& error) {
                journal(QStringLiteral("dropbox.listFailed"),
                        {{QStringLiteral("why"), failureWhy(error)}, {QStringLiteral("synced"), true}});
                state = services_.listing->load(*covering);
            }
        } else {
            state = services_.listing->load(*covering);
        }
    } catch (const std::exception&) {
        // The saved listing is a help, not a need: without it the rows keep
        // their online-only reasons.
        return rows;
    }
    if (!state) return rows;

    // The values point into `state->videos`, so that vector must not change while the map is in
    // use.
    QHash<QString, const DropboxVideo*> byPath;
    // insert() keeps the last of equal keys; the first one met is wanted.
    for (auto it = state->videos.rbegin(); it != state->videos.rend(); ++it)
        byPath.insert(text::lowercased(text::nfc(it->path)), &*it);

    qint64 read = 0;
    for (const auto& [index, path] : candidates) {
        const auto hit = byPath.constFind(path);
        if (hit == byPath.constEnd()) continue;
        const DropboxVideo& video = **hit;
        IndexWalk::Found& row = rows[index];
        // Either Dropbox date may match, by less than two seconds: for a file time of 1000.0,
        // 1001.9 fits and 1002.0 does not. A video with neither date never matches.
        const auto near = [&](const std::optional<double>& date) { return date && std::fabs(*date - row.mtime) < 2; };
        if (!near(video.modified) && !near(video.serverModified)) continue;
        // A local size of 0 counts as unknown and passes; any other size must equal the listed
        // one.
        if (row.size != 0 && row.size != video.size) continue;
        // Clearing the reason goes together with taking over Dropbox's size and revision, since
        // opening later uses both to name the version. The revision is empty when the listing has
        // none.
        row.size = video.size;
        row.skipReason.reset();
        row.rev = video.rev.value_or(QString());
        ++read;
    }
    journal(QStringLiteral("dropbox.onlineOnly"),
            {{QStringLiteral("read"), read}, {QStringLiteral("left"), qint64(candidates.size()) - read}});
    return rows;
}

OpenedVideo FolderFootage::openThroughDropbox(const ScanJob& job, const QString& path, const QString& problem,
                                              std::stop_token stop, const FetchContext* fetch) const {
    // Outside every root, at a root itself or without a connection, the file's original problem is
    // thrown, so the user sees why the file is unreadable here.
    const auto dropboxPath = DropboxRoots::dropboxPath(path, roots());
    if (!dropboxPath || dropboxPath->isEmpty()) throw Placeholder(problem);
    if (!services_.dropbox->isConnected()) throw Placeholder(problem);
    const QString name = services_.listing->video(*dropboxPath).value_or(*dropboxPath);
    std::optional<QString> versionTag;
    // The fraction of a second is cut off: size 1000 and time 12.7 give "1000|12".
    if (job.mtime) versionTag = QString::number(job.size) + u'|' + QString::number(qint64(std::trunc(*job.mtime)));

    const auto asset = [](const QString& file) {
        return std::make_shared<WindowReader::FileAsset>(fileSystemName(file).toStdString());
    };
    // Sound kept for this name and revision is used before any read is asked for. The `true` in
    // its facts marks it as coming from an earlier read.
    if (const auto kept = services_.kept->keptSoundFile(name, job.rev)) {
        journal(QStringLiteral("dropbox.soundUsed"), {{QStringLiteral("kb"), QFileInfo(*kept).size() / 1000},
                                                      {QStringLiteral("sizeMB"), job.size / 1'000'000}});
        return OpenedVideo{asset(*kept), KeptSoundFacts{*kept, job.rev, true}};
    }
    const DropboxSoundRead read = services_.audio->read(name, job.size, versionTag, *services_.dropbox, fetch, stop);
    // The read's temporary file may be discarded only after the sound has been kept, and the asset
    // then opens the kept file.
    if (const auto kept = services_.kept->keepSoundFile(read, name, job.rev)) {
        services_.audio->done(read);
        return OpenedVideo{asset(*kept), KeptSoundFacts{*kept, job.rev, false}};
    }
    // Nothing was kept, so the asset reads the temporary file itself; calling `done` here would
    // discard it while it is still needed.
    return OpenedVideo{asset(read.file), {}};
}

}  // namespace sonark
