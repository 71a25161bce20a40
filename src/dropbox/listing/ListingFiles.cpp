// The listing files in "Dropbox Listings": reading, writing, pruning.
#include "dropbox/listing/DropboxListing.h"
#include "dropbox/listing/DropboxListingEvents.h"
#include "dropbox/listing/ListingLive.h"

#include "core/FileNames.h"
#include "foundation/Files.h"
#include "foundation/MacPaths.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark::dropbox::DropboxListing {

namespace {

// The listings lock: around every read (bytes and decoding) and every write
// of a listing file. A leaf lock.
std::mutex& listingsLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Whether the folder is a real folder, not a link: a link is never followed.
bool listingsFolderUsable(const QString& folder) {
    struct stat status {};
    return ::lstat(fileSystemName(folder).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Makes "Dropbox Listings" (0700) when it is missing; one that is a link, or
// not a folder, is removed as a link (never followed) and made again.
QString madeListingsFolder() {
    const QString folder = folderPath();
    const QByteArray name = fileSystemName(folder);
    struct stat status {};
    if (::lstat(name.constData(), &status) == 0 && !S_ISDIR(status.st_mode)) ::unlink(name.constData());
    files::makePrivateFolder(folder);
    return folder;
}

QString listingFile(const QString& folder, const QString& key) { return folder + u'/' + fileName(key); }

// The state in one listing file; the caller holds the listings lock.
std::optional<State> readFileLocked(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    if (file.size() > largestFile) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return decode(bytes);
}

// Replaces the file with `bytes` whole, or leaves it as it was; the caller
// holds the listings lock.
void writeFileLocked(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) file.commit();
    else file.cancelWriting();
}

}  // namespace

QString folderPath() { return MacPaths::base() + QStringLiteral("/Dropbox Listings"); }

std::optional<State> readSaved(const QString& key) {
    const QString folder = folderPath();
    if (!listingsFolderUsable(folder)) return std::nullopt;
    return readSavedFile(listingFile(folder, key));
}

std::optional<State> readSavedFile(const QString& path) {
    std::lock_guard guard(listingsLock());
    return readFileLocked(path);
}

std::optional<State> load(const QString& key) {
    std::optional<State> state = readSaved(key);
    if (!state || !state->listedAt) return std::nullopt;
    return state;
}

void save(const State& state, const QString& key) {
    const QString folder = madeListingsFolder();
    if (const std::optional<QByteArray> bytes = encode(state)) {
        std::lock_guard guard(listingsLock());
        writeFileLocked(listingFile(folder, key), *bytes);
    }
    Live& live = Live::shared();
    std::lock_guard guard(live.lock);
    live.problems.insert(key, state.problem);
}

void setProblem(const std::optional<QString>& problem, const QString& key, const QString& folder) {
    std::optional<State> state = readSaved(key);
    if (!state) {
        state = State{};
        state->folder = normalizedFolder(folder);
        state->markers = QSet<QString>();
    }
    if (state->problem == problem) return;
    state->problem = problem;
    save(*state, key);
    emit DropboxListingEvents::shared().changed();
}

void removeSaved(const QString& key) { QFile::remove(listingFile(folderPath(), key)); }

QStringList savedFiles() {
    const QString folder = folderPath();
    if (!listingsFolderUsable(folder)) return {};
    const QDir dir(folder);
    QStringList found;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (name.endsWith(QStringLiteral(".json")) && name.size() > 5) found << folder + u'/' + name;
    return found;
}

void prune(const QSet<QString>& keep) {
    QSet<QString> names;
    for (const QString& key : keep) names << fileName(key) << fileName(partialKey(key));
    for (const QString& path : savedFiles()) {
        if (names.contains(path.mid(path.lastIndexOf(u'/') + 1))) continue;
        std::lock_guard guard(listingsLock());
        QFile::remove(path);
    }
    Live& live = Live::shared();
    std::lock_guard guard(live.lock);
    for (auto it = live.problems.begin(); it != live.problems.end();) {
        if (keep.contains(it.key())) ++it;
        else it = live.problems.erase(it);
    }
}

void dropSavedCursors() {
    for (const QString& path : savedFiles()) {
        const QString key = path.mid(path.lastIndexOf(u'/') + 1).chopped(5);  // ".json"
        std::lock_guard guard(listingsLock());
        if (key.endsWith(QStringLiteral("-partial"))) {
            QFile::remove(path);
            continue;
        }
        std::optional<State> state = readFileLocked(path);
        if (!state || (!state->cursor && !state->complete)) continue;
        state->cursor.reset();
        state->complete = false;
        if (const std::optional<QByteArray> bytes = encode(*state)) writeFileLocked(path, *bytes);
    }
}

bool hasPartial() {
    for (const QString& path : savedFiles())
        if (path.endsWith(QStringLiteral("-partial.json"))) return true;
    return false;
}

}  // namespace sonark::dropbox::DropboxListing
