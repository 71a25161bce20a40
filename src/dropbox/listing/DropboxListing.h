#pragma once

// The saved listing of every Dropbox folder the program lists: one JSON file
// per folder in "Dropbox Listings" of the data folder, the rule that turns a
// page of Dropbox entries into changes of a listing, and the lookups made
// against the saved listings (which listed folder covers a path, which Dropbox
// file id a video at a path has).
//
// Every operation is synchronous, may be called from any thread and never
// throws: a missing, unreadable or undecodable file reads as no listing.
//
// Locks: the listings lock (around each file read and each file write), the id
// memo's lock and the Live lock (ListingLive.h) are leaf locks: none is held
// while another is taken or a signal is emitted.

#include "core/DropboxEntry.h"
#include "core/Failure.h"
#include "core/Rows.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace sonark::dropbox::DropboxListing {

// --- Values ----------------------------------------------------------------

// One listed video. Dates are seconds since 1970.
struct Video {
    QString id;       // the Dropbox file id
    QString name;
    QString path;     // Dropbox's lower-case path
    QString display;  // the path as the user spells it
    qint64 size = 0;  // bytes, above 0
    std::optional<double> modified;
    std::optional<QString> rev;  // absent when Dropbox gave an empty one
    std::optional<double> serverModified;
    std::optional<QString> contentHash;  // absent when Dropbox gave an empty one

    bool operator==(const Video&) const = default;
};

// One folder's saved listing.
struct State {
    QString folder;                 // normalised path; "" for the whole Dropbox
    std::optional<QString> cursor;  // where Dropbox's change feed stands
    bool complete = false;          // the last pass reached the end of the listing
    QHash<QString, Video> videos;   // by Dropbox file id, the folder's subfolders included
    std::optional<double> listedAt;  // when the last complete pass ended (seconds since 1970)
    std::optional<QString> problem;  // the failure the last listing gave up on
    // Lower-case paths of the marker files inside the folder; absent in
    // listings written before markers were kept.
    std::optional<QSet<QString>> markers;

    bool operator==(const State&) const = default;
};

// The folder has no usable saved listing yet: no file, an unreadable one, or
// a first pass that never completed. Callers show no text for it.
class NotYet : public Failure {
public:
    NotYet();
};

// --- Keys and names --------------------------------------------------------

// The comparison form of a Dropbox path: canonical composition, then the full
// Unicode lower case, independent of the locale.
QString normalizedPath(const QString& path);
// As normalizedPath, "/" being the whole Dropbox (the empty path).
QString normalizedFolder(const QString& folder);
// "l-" + the first 8 bytes of the SHA-256 of the normalised folder, in hex.
QString folderKey(const QString& folder);
// Letters, numbers, "-" and "_" stay, anything else becomes "_"; + ".json".
QString fileName(const QString& key);
// The key of a first listing's partial state.
QString partialKey(const QString& key);

// --- The file format ---------------------------------------------------------

// The state as a listing file's bytes (compact JSON, dates in seconds since
// 2001, absent optionals without their keys); none when a date is not finite.
std::optional<QByteArray> encode(const State& state);
// The state in a listing file's bytes; none when the bytes are not such a
// file (malformed JSON, a missing required key, a value of the wrong type).
// Unknown keys are ignored and a null counts as absent.
std::optional<State> decode(const QByteArray& bytes);
// Pieces of the encoding, shared with the other listing files of the data
// folder: a JSON string (quotes, backslashes and control characters escaped),
// a date as seconds since 2001 (false when not finite), and an object's key
// (a comma first unless `first`, which it clears).
void writeListingString(QByteArray& out, const QString& text);
bool writeListingDate(QByteArray& out, double seconds1970);
void writeListingKey(QByteArray& out, const char* key, bool& first);
// A file larger than this reads as unreadable.
inline constexpr qint64 largestFile = qint64(1) << 30;

// --- Saved listings ----------------------------------------------------------

// "Dropbox Listings" in the data folder (not created).
QString folderPath();
// The saved state of the key; none when the file is missing or unreadable.
std::optional<State> readSaved(const QString& key);
// The state in one listing file, under the listings lock; none when it is
// missing, larger than largestFile or unreadable.
std::optional<State> readSavedFile(const QString& path);
// readSaved, and none as well when the state has no listedAt.
std::optional<State> load(const QString& key);
// Writes the state to the key's file atomically, then records its problem as
// the key's memoized problem (ListingLive.h), whether or not the write worked.
void save(const State& state, const QString& key);
// Records the problem of a folder's listing: saves it and emits
// DropboxListingEvents::changed when it differs from the saved one.
void setProblem(const std::optional<QString>& problem, const QString& key, const QString& folder);
// Deletes the key's file; failures are ignored.
void removeSaved(const QString& key);
// The ".json" files in "Dropbox Listings" (full paths); none when it cannot
// be read.
QStringList savedFiles();
// Deletes every saved listing but those of the kept keys and their partial
// states, then trims the problem memo to the kept keys.
void prune(const QSet<QString>& keep);
// Deletes every partial file and drops the cursor and the completeness of
// every other listing file that has either (the videos, dates, problem and
// markers stay); files that do not read are left alone, failures ignored.
void dropSavedCursors();
// Whether a first listing's partial state is saved (false when the folder
// cannot be read).
bool hasPartial();

// --- Pages -------------------------------------------------------------------

// ".sonark-export" and ".sonark-skip".
const QSet<QString>& markerNames();
// Applies one page of Dropbox's listing, in order, to the state.
void apply(const std::vector<DropboxEntry>& page, State& state);
// The export markers guessed for a listing written before markers were kept:
// each video inside a folder named "sonark export …" gives that folder's
// ".sonark-export".
QSet<QString> guessMarkers(const State& state);

// --- Lookups -----------------------------------------------------------------

// The added Dropbox folders of the enabled sources, by normalised path, each
// as written in its source ("" for the whole Dropbox); local folders give the
// Dropbox folders they reach through this computer's Dropbox folders.
QHash<QString, QString> folders(const std::vector<SourceRow>& sources, const QStringList& localDropboxFolders);

struct Covering {
    QString key;
    QString folder;

    bool operator==(const Covering&) const = default;
};
// The listing that covers a Dropbox path: the outermost added folder that
// holds it, else the path itself as passed.
Covering coveringFolder(const QString& path, const std::vector<SourceRow>& sources,
                        const QStringList& localDropboxFolders);

// The Dropbox file id of the video at the path according to the saved
// listings of its folder and every folder above it; the latest listing wins.
std::optional<QString> video(const QString& path);

// The decoded ids of each listing file, kept while the file is unchanged (its
// size, modification time and inode), so that path lookups decode a file only
// after it changed.
class Memo {
public:
    struct Entry {
        double at = 0;                  // listedAt; the most distant past when undated
        QHash<QString, QString> ids;    // normalised video path → Dropbox file id
    };
    static Memo& shared();
    // The key's memoized entry, read again when the file changed; none when
    // there is no readable file.
    std::optional<Entry> entry(const QString& key);

private:
    struct Kept {
        QString stamp;
        Entry entry;
    };
    std::mutex lock_;  // leaf: the file is read with it released
    QHash<QString, Kept> ids_;
};

// How many listing files were decoded in this process (a test seam: lookups of
// unchanged files decode none).
std::uint64_t decodedFiles();

}  // namespace sonark::dropbox::DropboxListing
