#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace sonark {

class Index;
class SettingsStore;

// A use-count register of files, keyed by the file's clean absolute path: a
// file with an entry is in use and must not be removed.
class LiveFiles {
public:
    void use(const QString& path);
    // One use less; the entry goes at zero.
    void done(const QString& path);
    bool contains(const QString& path) const;

private:
    static QString keyOf(const QString& path);
    mutable std::mutex lock_;
    QHash<QString, int> uses_;
};

// The kept file's name for a target (the remote file's identity) and its
// revision: "s-", the first 12 bytes of SHA-256 of target "|" revision in
// lower-case hex, ".mov".
QString keptSoundName(const QString& target, const QString& revision);

// One kept file, counted in use while the handle lives (two handles over one
// file count twice). Made only through KeptSoundCache::open.
class KeptSoundFile {
public:
    KeptSoundFile(const KeptSoundFile&) = delete;
    KeptSoundFile& operator=(const KeptSoundFile&) = delete;
    ~KeptSoundFile();

    const QString& path() const { return path_; }
    const QString& rev() const { return rev_; }
    // The size when the handle was made; 0 when it could not be read.
    qint64 bytes() const { return bytes_; }
    // Found in the cache (true) or kept just now (false).
    bool fromCache() const { return fromCache_; }

private:
    friend class KeptSoundCache;
    KeptSoundFile(std::shared_ptr<LiveFiles> register_, QString path, QString rev, bool fromCache);

    std::shared_ptr<LiveFiles> register_;
    QString path_;
    QString rev_;
    qint64 bytes_ = 0;
    bool fromCache_ = false;
};

// The sound of Dropbox videos kept on this computer after a read, in one
// private folder ("Dropbox Sound" of the data folder) under a size limit (the
// setting "dropbox.soundCapGB", decimal gigabytes; 2 when absent or not an
// integer; negative: no limit). Past the limit the least recently used files
// go first; a file in use is never removed. The index's sounds table is kept
// in step when files go. Nothing here reads or writes the movies' content.
//
// Every operation is synchronous, may be called from any thread and never
// fails: file-system failures are ignored as each says.
class KeptSoundCache {
public:
    struct Listed {
        QString path;
        qint64 bytes = 0;
        QDateTime modified;
    };
    struct Trimmed {
        qint64 files = 0;
        qint64 bytes = 0;
        bool operator==(const Trimmed&) const = default;
    };

    // The one cache of the process over the data folder and the shared settings.
    static KeptSoundCache& shared();
    // A cache of its own (tests): `settings` outlives it.
    KeptSoundCache(QString folder, SettingsStore& settings);

    const QString& folder() const { return folder_; }
    const std::shared_ptr<LiveFiles>& inUse() const { return inUse_; }

    // The kept file for the target and revision if it exists now; stamps its
    // modification date. None for an empty revision.
    std::optional<QString> keptSoundURL(const QString& target, const QString& revision);
    // Moves a freshly read sound-only movie into the cache under its name
    // (copying it when the source lies on another file system) and answers
    // where it is now; none when nothing was kept, the source left in place.
    // A name already kept removes the source and keeps the old file.
    std::optional<QString> keepSoundFile(const QString& target, const QString& revision, const QString& source);
    // A handle over a kept file, in use until it goes.
    std::shared_ptr<KeptSoundFile> open(const QString& path, const QString& rev, bool fromCache);

    // The ".mov" files of the folder (the extension in exactly that case).
    std::vector<Listed> keptSoundFiles() const;
    qint64 keptSoundCapGB() const;
    // The cap in bytes; none for no limit, also when the gigabytes overflow.
    std::optional<qint64> capBytes() const;
    bool keptSoundOverCap();
    // A trim in the background when over the limit and none started here runs.
    void trimKeptSoundSoon(std::shared_ptr<Index> index);
    // Removes orphans unused for a day and, past `cap`, the least recently
    // used files not in use; keeps the sounds table in step; journals
    // "dropbox.soundTrim" when it removed any. `now`: seconds since 1970.
    Trimmed trimKeptSound(Index* index, std::optional<qint64> cap, double now);

    // Removes the named files (bare names, as the sounds table keeps them)
    // that are not in use, from the folder only when it is ours; the running
    // total is counted again at the next look.
    Trimmed removeKeptFiles(const QStringList& names);

    // Files went behind the cache's back (a removed source's): the total is
    // counted again at the next look.
    void forgetRunningTotal();

    // Tests: whether a background trim runs, and the running total.
    bool trimming() const;
    std::optional<qint64> runningTotal() const;

private:
    void stamp(const QString& path) const;

    QString folder_;
    SettingsStore& settings_;
    std::shared_ptr<LiveFiles> inUse_ = std::make_shared<LiveFiles>();
    // Guards total_ and trimming_; never held while listing or removing.
    mutable std::mutex totalLock_;
    std::optional<qint64> total_;
    bool trimming_ = false;
};

}  // namespace sonark
