#pragma once

// What is known of the contents of each shared-link source: the link's name
// and kind, the videos found in it and the state of the folder walk that finds
// them, kept in memory and in one JSON file per listing key in "Dropbox
// Listings" of the data folder, so that a walk cut short (by quitting, its
// time budget, a failure or a stop) carries on where it stopped. The key is
// the link source's id, or the id the add-a-link sheet previews a link under.
//
// Besides, the live walking counts: how many videos the walk running for a
// key has found so far, announced through the change callback.
//
// Locks: the memory lock (copies and counts) and the file lock (every read,
// write and removal of a listing file) are leaf locks, never held together,
// across a request, a journal line or the change callback. Any thread; the
// walk blocks (run it on a pool thread, never on the Qt main thread).

#include "core/DropboxEntry.h"
#include "dropbox/client/LinkMeta.h"
#include "dropbox/client/LinkSide.h"
#include "foundation/concurrency/Clock.h"
#include "links/LinkRef.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace sonark::links {

class LinkLister;
class LinkSecrets;
class LinkTraffic;

class LinkListing {
public:
    // One video of a link. Dates are seconds since 1970.
    struct Video {
        QString id;  // Dropbox's file id; never empty
        QString name;
        // Its folder's path, "/" and its name; empty for the file of a
        // single-file link.
        QString relPath;
        qint64 size = 0;  // bytes, at least 1
        std::optional<double> modified;
        std::optional<QString> rev;          // absent when Dropbox gave an empty one
        std::optional<QString> contentHash;  // absent when Dropbox gave an empty one
        bool operator==(const Video&) const = default;
    };

    // The folder walk under way or last finished. Folder paths are relative
    // to the link's root: the root is "", a folder in it "/" + its name.
    struct Walk {
        QStringList pending{QString()};  // still to list, in order
        QSet<QString> visited;           // listed to the end, refused ones included
        QSet<QString> seen;              // ids of the videos found during this walk
        bool complete = false;           // nothing pending and the walk closed
        QSet<QString> skipped;           // refused by Dropbox (also in visited)
        bool operator==(const Walk&) const = default;
    };

    // The whole content of one listing file.
    struct State {
        QString hash;  // the link's hash (SharedLink::hash); "none" when no URL
        QString name;
        bool isFolder = true;
        QHash<QString, Video> videos;  // by id
        std::optional<Walk> walk;
        std::optional<double> listedAt;   // a walk last finished
        std::optional<double> checkedAt;  // a walk last had the link's metadata
        std::optional<double> expires;    // the link's expiry
        bool operator==(const State&) const = default;

        // A fresh listing of a link: its hash, a folder, nothing else.
        static State fresh(const QString& hash);
    };

    // One link video addressed for reading. The link is a secret.
    struct File {
        LinkRef link;
        QString sourceID;
        QString id;
        QString name;
        QString path;  // the video's relPath
        QString rev;   // empty when it has none
        qint64 size = 0;
        bool operator==(const File&) const = default;

        // The same as the Dropbox client's port has it.
        dropbox::LinkFile linkFile() const;
    };

    // The number of videos in the listing, after every finished folder.
    using Progress = std::function<void(int videos)>;
    using JournalFunction = std::function<void(const QString& event, const QVariantMap& fields)>;

    // A listing file larger than this reads as no listing.
    static constexpr qint64 largestFile = qint64(1) << 30;
    // A walk saves at most this often (awake seconds) while folders remain: a
    // save rewrites the whole file, and a link of many videos in many small
    // folders would otherwise write gigabytes. It always saves when it ends.
    static constexpr double defaultSaveEvery = 5;

    struct Parts {
        std::shared_ptr<LinkSecrets> secrets;
        std::shared_ptr<LinkTraffic> traffic;      // none: requests are not counted
        std::shared_ptr<Clock> clock;              // default: the kit's clock when made
        std::function<QString()> dataFolder;       // default: the program's data folder
        JournalFunction journal;                   // default: the program's journal
        double saveEvery = defaultSaveEvery;       // awake seconds between saves of a walk
    };
    explicit LinkListing(Parts parts);
    LinkListing(const LinkListing&) = delete;
    LinkListing& operator=(const LinkListing&) = delete;

    // --- the file ---
    // "link-", the key with every character but letters, numbers, "-" and "_"
    // turned into "_", and ".link".
    static QString fileName(const QString& key);
    // Compact JSON, dates in seconds since 2001, absent optionals without
    // their keys; none when a date is not finite.
    static std::optional<QByteArray> encode(const State& state);
    // Tolerant: unknown keys are ignored and missing ones take their defaults,
    // but "hash" and a video's "id", "name", "relPath" and "size" are
    // required, and a value of the wrong type makes the whole file no
    // listing. Outside bytes: never crashes, whatever they are.
    static std::optional<State> decode(const QByteArray& bytes);

    // "Dropbox Listings" in the data folder.
    QString folderPath() const;
    // The key's file in `folder` (default: folderPath()).
    QString fileURL(const QString& key, const std::optional<QString>& folder = std::nullopt) const;

    // The key's listing: the memory copy, else the file (then kept in memory);
    // none when missing or unreadable, or when a link stands in the listings
    // folder's place.
    std::optional<State> load(const QString& key);
    // Keeps the state in memory and writes the file whole (QSaveFile), the
    // listings folder made 0700 when missing. Does nothing at all while the
    // folder holding the listings folder (the data folder) is missing; a
    // failed write is silent (the next walk writes it again).
    void save(const State& state, const QString& key, const std::optional<QString>& folder = std::nullopt);
    // The listing saved under the preview's key goes to the source's key; the
    // old file, memory copy and walking count go (no callback).
    void move(const QString& oldKey, const QString& newKey);
    // A removed link source: its memory copy and walking count (no callback),
    // its file, its two secrets and its traffic counts go.
    void forget(const QString& key);
    // A video of the source's saved listing with the link's secrets; none when
    // the listing, the video or the link is missing. Throws KeyringUnavailable
    // when the keyring cannot answer.
    std::optional<File> file(const QString& sourceID, const QString& videoID);

    // Sets (a number) or clears (none) the key's walking count; calls back
    // when the value changed.
    void noteWalking(std::optional<int> count, const QString& key);
    std::optional<int> walking(const QString& key) const;
    QHash<QString, int> walkingCounts() const;
    // Called outside the lock, on the thread that changed a count.
    void setChanged(std::function<void()> changed);

    // --- the walk ---
    // Whether a listing entry is a video: a file, not deleted, with a name, an
    // id, at least one byte and a video extension.
    static bool isVideo(const DropboxEntry& entry);
    // The closing rule: seen in this walk, or under a refused folder.
    static bool keepAfterWalk(const Video& video, const Walk& walk);

    // Lists the link into the key's listing and saves it: the metadata, then
    // the single file, or a breadth-first walk of the folders that resumes
    // where the saved walk stopped. The budget (awake seconds) is looked at
    // between folders only. Throws the lister's failures (metadata: nothing
    // saved), linkNoDownloads, linkGone (root not found), a cancellation once
    // `stop` is requested (checked before every page); a failure after the
    // metadata saves the listing first. Callers hold the key in the runtime's
    // walk gate around it.
    std::pair<State, dropbox::LinkMeta> walk(const QString& key, const QString& link,
                                             const std::optional<QString>& password, double budget,
                                             LinkLister& lister, std::stop_token stop = {});
    std::pair<State, dropbox::LinkMeta> walk(const QString& key, const QString& link,
                                             const std::optional<QString>& password, double budget,
                                             LinkLister& lister, std::stop_token stop, const Progress& progress);

private:
    struct FolderWalk;
    void walkFolders(State& state, const QString& key, double budget, FolderWalk& through);

    const Parts parts_;

    // Guards states_ and counts_; a leaf lock.
    mutable std::mutex memoryLock_;
    QHash<QString, State> states_;  // by the file's full path
    QHash<QString, int> counts_;    // by key, while a walk runs
    std::function<void()> changed_;

    // Around every read, write and removal of a listing file; a leaf lock.
    std::mutex fileLock_;
};

}  // namespace sonark::links
