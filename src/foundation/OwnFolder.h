#pragma once

// Our own working folders (thumbnails, kept sound, exports, handouts, export
// temporaries, staging, the catalog's copies): folders that the program makes,
// fills and cleans up by itself. A clean-up deletes files, so it must be sure
// the folder really is ours: a folder of the user's that happens to carry the
// same name (video projects often have a "Thumbnails" folder), or a link in
// its place pointing at the user's files, is never cleaned.
//
// `OwnFolder::claim` makes the folder (0700, with a ".sonark-folder" marker)
// when it is missing; a link in its place is removed as a link and the folder
// made again; an existing folder is ours when it carries the marker or is
// empty (it then gets the marker), or, for a folder an earlier build made
// without the marker, when every name in it is one of ours. Anything else is
// left alone: the clean-up is skipped, one journal line "folder.notOurs" is
// written per folder and run, and the folder is listed for a notice
// (`refusedFolders`). The folder is held open (O_NOFOLLOW), and everything is
// listed and removed relative to that handle: a link inside is removed as a
// link, never followed, and a rename of the folder cannot redirect a removal.
// Any thread; one instance is used by one thread at a time.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace sonark {

class OwnFolder {
public:
    static constexpr char markerName[] = ".sonark-folder";

    // Whether a bare entry name (as the system gives it) is one of ours.
    using Names = std::function<bool(const QByteArray& name)>;

    enum class Standing {
        ours,     // made, marked or adopted: it may be cleaned
        notOurs,  // a folder of someone else's files, or another user's: left alone
        failed,   // cannot be made or opened (read-only disk, a file in its place)
    };

    struct Entry {
        QByteArray name;
        struct stat status {};  // of the entry itself, a link not followed
    };

    // Makes or checks the folder at `path`. `ours` tells the names that an
    // earlier build may have left in it; only such a folder is adopted.
    static OwnFolder claim(const QString& path, const Names& ours);
    // The same for the folder `name` inside `parent`, reached through the
    // parent's handle (a link anywhere above is never followed).
    static OwnFolder claimInside(const OwnFolder& parent, const QString& name, const Names& ours);

    OwnFolder() = default;
    OwnFolder(OwnFolder&& other) noexcept;
    OwnFolder& operator=(OwnFolder&& other) noexcept;
    OwnFolder(const OwnFolder&) = delete;
    OwnFolder& operator=(const OwnFolder&) = delete;
    ~OwnFolder();

    Standing standing() const { return standing_; }
    bool isOurs() const { return standing_ == Standing::ours; }
    const QString& path() const { return path_; }
    // The open folder's descriptor (-1 unless ours).
    int handle() const { return fd_; }

    // Every entry but ".", ".." and the marker; empty unless ours.
    std::vector<Entry> entries() const;
    // Removes one entry: a file or a link (as a link); a folder with what it
    // holds, opened without following links at every level. Names with "/"
    // and entries of another user are refused.
    bool remove(const QByteArray& name) const;

private:
    static OwnFolder claimAt(int dirFd, const QString& relative, const QString& path, const Names& ours);

    QString path_;
    int fd_ = -1;
    Standing standing_ = Standing::failed;
};

// Folders left alone in this run because they were not ours, in the order
// first met. The text a person reads about one of them.
QStringList refusedFolders();
QString refusedFolderNotice(const QString& path);
// Told of each folder left alone from now on, once per folder and run, on the
// thread whose clean-up left it (after its journal line). One hook at a time;
// an empty one stops telling.
void setRefusedFolderHook(std::function<void(const QString& path)> hook);

// The entries of a folder open as `fd` ("." and ".." left out, links not
// followed); none when it cannot be read.
std::optional<std::vector<OwnFolder::Entry>> listEntriesAt(int fd);

// Whether the data folder was chosen for this run (-dataDir; the
// environment, tests' and the tool's own folders outside the application):
// its settings and export temporaries then live inside it, not in the
// user's shared folders.
bool keepsItsOwnFiles();

// Removes `name` inside the folder open as `dirFd`, never following a link:
// a folder's contents are removed the same way, depth first. False when
// anything could not be removed.
bool removeEntryAt(int dirFd, const QByteArray& name);

}  // namespace sonark
