// The resumable walk of a link's folders.
#include "links/LinkListing.h"

#include "core/DropboxFailure.h"
#include "footage/FolderWalker.h"
#include "foundation/concurrency/CancellationError.h"
#include "links/LinkLister.h"
#include "links/LinkTraffic.h"
#include "links/SharedLink.h"

#include <exception>

namespace sonark::links {

namespace link_walk {

bool hasVideoExtension(const QString& name) {
    const QString extension = FolderWalker::extensionOf(name);
    return FolderWalker::videoExtensions().contains(extension) ||
           FolderWalker::otherVideoExtensions().contains(extension);
}

void throwIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancellationError();
}

// The Dropbox failure in `error`, none for any other.
std::optional<DropboxFailure> dropboxFailureIn(const std::exception_ptr& error) {
    try {
        // Rethrowing is how the type inside an exception_ptr is found. A cancellation ends in the
        // catch-all, so it never passes for a Dropbox refusal.
        std::rethrow_exception(error);
    } catch (const DropboxFailure& failure) {
        return failure;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace link_walk

// What one call of the walk holds besides the state.
struct LinkListing::FolderWalk {
    // References to arguments and locals of walk(): this object must not outlive that call.
    LinkLister& lister;
    const QString& link;
    const std::optional<QString>& password;
    std::stop_token stop;
    const Progress& progress;
};

bool LinkListing::isVideo(const DropboxEntry& entry) {
    // The id is required because videos are stored under it.
    return !entry.isDeleted && !entry.isFolder && !entry.name.isEmpty() && !entry.id.isEmpty() && entry.size >= 1 &&
           link_walk::hasVideoExtension(entry.name);
}

// Decides, at the end of a walk, whether a known video stays. One that was not seen stays only
// below a skipped folder, where the walk could not look. The added slash keeps neighbours apart:
// skipping "/a/b" keeps "/a/b/x.mp4" but not "/a/bc/x.mp4".
bool LinkListing::keepAfterWalk(const Video& video, const Walk& walk) {
    if (walk.seen.contains(video.id)) return true;
    for (const QString& folder : walk.skipped)
        if (video.relPath.startsWith(folder + u'/')) return true;
    return false;
}

std::pair<LinkListing::State, dropbox::LinkMeta> LinkListing::walk(const QString& key, const QString& link,
                                                                   const std::optional<QString>& password,
                                                                   double budget, LinkLister& lister,
                                                                   std::stop_token stop) {
    return walk(key, link, password, budget, lister, stop, Progress());
}

// Picks up the state saved under the key, asks Dropbox about the link, then enters the single file
// or walks the folders. A walk that runs out of budget returns normally with its walk not
// complete; calling again with the same key and link goes on from there.
std::pair<LinkListing::State, dropbox::LinkMeta> LinkListing::walk(const QString& key, const QString& link,
                                                                   const std::optional<QString>& password,
                                                                   double budget, LinkLister& lister,
                                                                   std::stop_token stop, const Progress& progress) {
    const QString hash = SharedLink::hash(link);
    std::optional<State> loaded = load(key);
    // A state saved for a different link is dropped whole, with its videos and its unfinished
    // walk.
    State state = loaded && loaded->hash == hash ? std::move(*loaded) : State::fresh(hash);
    // An empty password is none.
    const std::optional<QString> secret = password && !password->isEmpty() ? password : std::nullopt;

    link_walk::throwIfStopped(stop);
    // Counted before the request is sent, so a request that fails counts as well.
    if (parts_.traffic) parts_.traffic->count(key, 1, 0);
    const dropbox::LinkMeta meta = lister.metadata(link, secret, true, stop);
    // Thrown before the state is changed or saved, so the stored listing stays as it was.
    if (!meta.allowDownload) throw DropboxFailure(DropboxFailure::Kind::linkNoDownloads);
    state.name = meta.name;
    state.isFolder = meta.isFolder;
    state.expires = meta.expires;
    state.checkedAt = parts_.clock->wall();

    if (!meta.isFolder) {
        state.videos.clear();
        Walk walk;
        // A finished walk has no folders left to visit.
        walk.pending.clear();
        walk.visited.insert(QString());
        walk.complete = true;
        // A file that is no usable video still gives a complete listing, an empty one.
        if (link_walk::hasVideoExtension(meta.name) && !meta.id.isEmpty() && meta.size >= 1) {
            Video video{meta.id, meta.name, QString(), meta.size, meta.modified,
                        meta.rev.isEmpty() ? std::nullopt : std::optional<QString>(meta.rev),
                        meta.contentHash.isEmpty() ? std::nullopt : std::optional<QString>(meta.contentHash)};
            state.videos.insert(meta.id, std::move(video));
            walk.seen.insert(meta.id);
        }
        state.walk = std::move(walk);
        state.listedAt = parts_.clock->wall();
        save(state, key);
        if (progress) progress(int(state.videos.size()));
        return {std::move(state), meta};
    }

    // Only an unfinished walk that has visited a folder is resumed. A new walk leaves state.videos
    // filled, so the known videos remain listed until its end shows which are gone.
    if (!state.walk || state.walk->complete || state.walk->visited.isEmpty()) state.walk = Walk();
    noteWalking(int(state.videos.size()), key);
    FolderWalk through{lister, link, secret, stop, progress};
    try {
        walkFolders(state, key, budget, through);
    } catch (...) {
        // Keeps the folders done so far. The one that failed is still first in pending, so the
        // next call reads it again from its first page.
        save(state, key);
        throw;
    }
    if (state.walk && state.walk->complete) {
        // Set only by a complete walk; one stopped by its budget keeps the earlier time.
        state.listedAt = parts_.clock->wall();
        const Walk& walk = *state.walk;
        // Skipped folders are in visited too, so they are subtracted: 10 visited with 2 skipped
        // gives 8 listed.
        if (!walk.skipped.isEmpty())
            parts_.journal(QStringLiteral("link.folderSkipped"),
                           {{QStringLiteral("link"), hash},
                            {QStringLiteral("folders"), int(walk.skipped.size())},
                            {QStringLiteral("listed"), int(walk.visited.size() - walk.skipped.size())},
                            {QStringLiteral("videos"), int(state.videos.size())}});
    }
    save(state, key);
    return {std::move(state), meta};
}

// Goes breadth first: takes the front folder, reads all its pages and queues its subfolders at the
// back. Returns with walk.complete set when nothing is pending, or without it when the budget is
// used up.
void LinkListing::walkFolders(State& state, const QString& key, double budget, FolderWalk& through) {
    // Worked on in place: the sets hold every id of a large link, and a copy
    // per folder would cost more than the listing.
    if (!state.walk) state.walk = Walk();
    Walk& walk = *state.walk;
    // A set for quick lookup beside the ordered list. Paths are not taken out again, since a
    // folder that leaves pending is in visited by then.
    QSet<QString> queued(walk.pending.cbegin(), walk.pending.cend());
    const double started = parts_.clock->awake();
    const double deadline = started + budget;
    double savedAt = started;
    for (;;) {
        if (walk.pending.isEmpty()) {
            // Videos are removed only here: before the last folder is done, one not yet seen may
            // still turn up.
            for (auto it = state.videos.begin(); it != state.videos.end();) {
                if (keepAfterWalk(*it, walk)) ++it;
                else it = state.videos.erase(it);
            }
            walk.complete = true;
            return;
        }
        const QString folder = walk.pending.front();
        if (walk.visited.contains(folder)) {
            walk.pending.removeFirst();
            continue;
        }
        // Queued only after the folder is finished, so a failure that ends the walk halfway leaves
        // no subfolders behind. If a later page is refused, those found on earlier pages are still
        // walked.
        QStringList subfolders;
        try {
            link_walk::throwIfStopped(through.stop);
            if (parts_.traffic) parts_.traffic->count(key, 1, 0);
            LinkLister::Page page = through.lister.firstPage(through.link, through.password, folder, through.stop);
            for (;;) {
                for (const DropboxEntry& entry : page.entries) {
                    if (entry.isDeleted || entry.name.isEmpty()) continue;
                    // The root is the empty path, so its entries become "/name" and those of "/a"
                    // become "/a/name".
                    const QString path = folder + u'/' + entry.name;
                    if (entry.isFolder) {
                        subfolders << path;
                    } else if (isVideo(entry)) {
                        // Stored by id: reading a folder twice adds no duplicates, and a moved or
                        // renamed video replaces its old entry.
                        state.videos.insert(
                            entry.id, Video{entry.id, entry.name, path, entry.size, entry.modified,
                                            entry.rev.isEmpty() ? std::nullopt : std::optional<QString>(entry.rev),
                                            entry.contentHash.isEmpty() ? std::nullopt
                                                                        : std::optional<QString>(entry.contentHash)});
                        walk.seen.insert(entry.id);
                    }
                }
                if (!page.hasMore) break;
                link_walk::throwIfStopped(through.stop);
                if (parts_.traffic) parts_.traffic->count(key, 1, 0);
                page = through.lister.nextPage(page.cursor, through.stop);
            }
        } catch (...) {
            const std::optional<DropboxFailure> failure = link_walk::dropboxFailureIn(std::current_exception());
            const bool notFound = failure && failure->kind() == DropboxFailure::Kind::notFound;
            const bool root = folder.isEmpty();
            // The root not being found means the link itself is gone, while below it the same
            // answer concerns one folder.
            if (root && notFound) throw DropboxFailure(DropboxFailure::Kind::linkGone);
            // Dropbox refused one folder inside the link: it is skipped, the walk goes on.
            const bool refused =
                notFound || (failure && failure->kind() == DropboxFailure::Kind::http && failure->status() == 409);
            // Other failures, cancellation among them, leave the folder pending for the next call.
            if (root || !refused) throw;
            walk.skipped.insert(folder);
        }
        walk.pending.removeFirst();
        walk.visited.insert(folder);
        for (const QString& sub : std::as_const(subfolders)) {
            if (walk.visited.contains(sub) || queued.contains(sub)) continue;
            walk.pending << sub;
            queued.insert(sub);
        }
        const int count = int(state.videos.size());
        noteWalking(count, key);
        if (through.progress) through.progress(count);
        // Back to the top before the budget is checked, so a walk whose last folder used up the
        // time is still marked complete.
        if (walk.pending.isEmpty()) continue;
        const double now = parts_.clock->awake();
        // Checked after a folder and not before, so even a budget of 0 gets a call past one folder
        // if nothing throws.
        if (now > deadline) return;  // the caller saves
        if (now - savedAt >= parts_.saveEvery) {
            save(state, key);
            // Read anew after saving, so a slow save does not use up the wait before the next one.
            savedAt = parts_.clock->awake();
        }
    }
}

}  // namespace sonark::links
