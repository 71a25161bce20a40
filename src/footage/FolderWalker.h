#pragma once

#include "core/Failure.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace sonark::FolderWalker {

// What a walk looks for.
enum class Kind { video, audio };

// Why a folder was left out, in this order.
enum class Skip { library, system, trash, appData, marked, exports, codeProject, buildOutput, codeAndCaches };
QString toText(Skip skip);
std::optional<Skip> skipFromText(const QString& text);
QList<Skip> allSkips();

// Folders left out wherever a walk meets them, by path key.
using Places = std::map<QString, Skip>;

// One file found by a walk.
struct Entry {
    QString url;       // the file's absolute path
    QString relPath;   // below the walked folder, components joined by "/"
    qint64 size = 0;   // bytes
    double mtime = 0;  // content modification time, seconds since 1970
    double created = 0;  // birth time, else mtime, else the time of the walk
    std::optional<QString> skipReason;  // why the file cannot be read now

    bool operator==(const Entry&) const = default;
};

// How a walk opens a folder: at a folder descriptor (or AT_FDCWD) with
// open(2) flags; a descriptor, or -errno. The real one is openat(2); tests put
// in one that refuses chosen folders, since a test run as root can read any.
using OpenFolder = std::function<int(int atFD, const char* name, int flags, const QString& path)>;
OpenFolder systemOpenFolder();

struct Options {
    Kind kind = Kind::video;
    QSet<QString> skipping;  // standardized folder paths not to enter
    std::function<bool()> stop;  // asked once per item; yes ends the walk
    Places places;               // empty: the built-in places
    std::function<void(Skip, const QString& folder)> onSkip;  // every folder left out (and a marked root)
    std::function<void(const QString& folder)> onFolder;      // every folder entered
    bool settle = false;         // hold back files still being written
    // Every folder that could not be read, once, with its errno.
    std::function<void(const QString& path, int error)> onError;
    OpenFolder openFolder;       // empty: systemOpenFolder()
};

// Lower-cased file extensions a walk lists: the common video formats, the
// other video formats (listed once they look like real videos, see
// keepsOtherVideo) and the sound formats of tracks.
const QSet<QString>& videoExtensions();
const QSet<QString>& otherVideoExtensions();
const QSet<QString>& soundExtensions();

// Walks the folder for files of the kind and returns them in walk order. Never
// fails: what it cannot read goes to onError, and the walk goes on. Hidden
// items (a leading ".") are never listed or entered; symbolic links are never
// followed below the root; the root's own place is not checked.
QList<Entry> walk(const QString& root, const Options& options);

// The folder chosen by the user holds a marker file.
class SkippedRoot : public Failure {
public:
    explicit SkippedRoot(Skip kind);
    Skip kind() const { return kind_; }
    static QString text(Skip kind);

private:
    Skip kind_;
};

// A folder (or folders below it) that cannot be read.
class Unreadable : public Failure {
public:
    enum class Why { notAllowed, noPermission, driveError };

    Unreadable(Why why, qint64 inside);
    Why why() const { return why_; }
    qint64 inside() const { return inside_; }
    // EPERM: refused to the program; EACCES: refused to this user; else the drive.
    static Why whyFrom(int error);
    static QString message(Why why, qint64 inside);

    bool operator==(const Unreadable& other) const { return why_ == other.why_ && inside_ == other.inside_; }

private:
    Why why_;
    qint64 inside_;
};

// Lists the folder once; throws Unreadable (inside 0) when it cannot.
void checkReadable(const QString& folder, const OpenFolder& openFolder = {});

// The fixed sets of the rules: extensions in lower case, folder names as
// they are spelt.
const QSet<QString>& videoExtensions();
const QSet<QString>& otherVideoExtensions();  // formats outside the common few
const QSet<QString>& soundExtensions();
const QSet<QString>& codeAndCacheNames();
// ".sonark-skip", ".sonark-export" or ".git".
bool isMarker(const QString& name);
// The lower-cased extension of a file name; none for a name whose only dot
// leads it.
QString extensionOf(const QString& name);

// The key under which a folder is matched against places. placeKey only
// standardizes the text (case counts, as on the file systems here); keyOf
// first resolves the links of the path's existing part.
QString placeKey(const QString& path);
QString keyOf(const QString& path);
// The folders every walk leaves out (see the .cpp for each).
Places defaultPlaces();
// Callers' places keyed again by placeKey.
Places keyedPlaces(const Places& places);

// The folder rule for a folder met below the root; none means enter it.
// `hasItem` says whether the folder directly holds an item of that name.
std::optional<Skip> folderSkip(const QString& key, const QString& name, const QString& parentName,
                               const Places& places, const std::function<bool(const char*)>& hasItem);

// The path below the root, or none when the path lies outside it.
std::optional<QString> relativePath(const QString& path, const QString& root);

// Why a file of this size at this path cannot be read now; none when it can.
std::optional<QString> fileProblemOf(const QString& path, qint64 size);
// For opening one file: lstat's errno (0 when it succeeded) and the problem.
struct FileProblem {
    int error = 0;
    std::optional<QString> problem;
};
FileProblem fileProblem(const QString& path);

// Files of the other video formats: drops code files and small or unsound
// files that only carry a video extension.
bool keepsOtherVideo(const QString& path, const QString& extension, qint64 size, bool noProblem);

// Holds back files written moments before `end` until they are `settle`
// seconds old; a file that changed meanwhile is marked as still being copied.
void markStillCopying(QList<Entry>& entries, double end, const std::function<bool()>& stop, double settle);
// 10 s, or 0 in a test run.
double settleSeconds();

}  // namespace sonark::FolderWalker
