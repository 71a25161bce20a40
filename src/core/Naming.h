#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {

class Regex;

// What a record label's folder and file names say: catalog numbers, dates and
// release names of release folders, and the title, artist and release of a
// track file. Every operation is a pure function of its arguments, never
// fails on its input, and may run on any thread. Patterns are ICU regular
// expressions, case-sensitive unless said otherwise, with no locale; lengths
// count user-perceived characters; "trim" removes Unicode space separators
// and tabs (not line breaks) from both ends.
namespace Naming {

struct ReleaseInfo {
    // The 1 to 4 digits that open a folder name, as written («012»).
    std::optional<QString> catNo;
    // The named day at 12:00:00 in the current time zone.
    std::optional<QDateTime> date;
    // The release name left when the catalog number and any dates are cut.
    QString name;

    bool operator==(const ReleaseInfo&) const = default;
};

struct TrackNames {
    QString title;
    QString artist;
    QString release;

    bool operator==(const TrackNames&) const = default;
};

// A hyphen with white space on at least one side, or an en or em dash with
// white space on both sides: what separates «Artist - Title». A hyphen inside
// a word is no separator.
const Regex& dashSeparator();
// A path component that names a Masters folder («Masters», «master»,
// « MASTERS »), case ignored.
bool isMastersFolder(const QString& name);

// Catalog number, date and release name of a release-folder name.
ReleaseInfo releaseInfo(const QString& folderName);
// A date written as three numbers split by "." or "/": day first, or month
// first when the second number is 13 or more and the first 12 or less; a year
// below 100 is in this century; nothing for a day the calendar lacks.
std::optional<QDate> readDay(const QString& text);
// readDay's day at 12:00:00 in the current time zone.
std::optional<QDateTime> readDate(const QString& text);
// The release name of a folder name; never empty unless the name is blank.
QString releaseName(const QString& folderName);
// The artist of an «Artist - Title» name: the trimmed text before the first
// dash separator, when it is not empty, at most 60 characters, and holds a
// letter.
std::optional<QString> artistPart(const QString& name);
// The title without a leading «Artist - » when that part is the given artist
// (case ignored) and something follows it; otherwise the title unchanged.
QString bareTitle(const QString& title, const QString& artist);
// A file name without its extension, cleaned of track numbers, vinyl side
// marks and copy counters. `numbered` says the file's folder is numbered
// (numberedFolders), which lets a bare one-digit number go too.
QString cleanStem(const QString& stem, bool numbered);
// The folder key of a path: its components (empty ones dropped) without the
// last, joined by "/". The keys numberedFolders answers with.
QString folderKey(const QString& path);
// The folders (by folderKey) in which file names, once cleaned, begin with at
// least two different track numbers of one or two digits.
QSet<QString> numberedFolders(const QStringList& paths);
// The title, artist and release of a track file. `path` is the file's path
// below its tracks folder, `folderName` that folder's name; tags are passed
// only when non-empty; `numbered` is whether folderKey(path) is among the
// numberedFolders of the same batch.
TrackNames track(const QString& path, const QString& folderName, const std::optional<QString>& titleTag,
                 const std::optional<QString>& artistTag, const std::optional<QString>& albumTag,
                 bool numbered);
// The folder of a track's absolute path that names its release. With a root
// (the tracks folder's path) the path lies under: the first folder below the
// root, or the root's name (rootName, else its last path component) for a
// file straight in the root or under a Masters folder. Otherwise the folders
// from the file's outwards: the first whose name has a catalog number or a
// date, else the first that is not a Masters folder, else nothing.
std::optional<QString> releaseFolder(const QString& path, const std::optional<QString>& rootPath = std::nullopt,
                                     const std::optional<QString>& rootName = std::nullopt);
// Each lowercased name mapped to its most frequent spelling; on equal counts
// the one with fewer upper-case characters, then the one met first.
QHash<QString, QString> spellings(const QStringList& names);

}  // namespace Naming

}  // namespace sonark
