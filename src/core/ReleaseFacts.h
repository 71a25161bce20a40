#pragma once

// What one catalog track's names, tags, file name and folder say about the
// release it belongs to: the record the folder rule and the release suggester
// read instead of the track itself. Pure functions; the patterns are compiled
// once per process.

#include "core/Rows.h"
#include "core/TrackTags.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace sonark {

struct ReleaseFacts {
    // A remix credit read from a bracket of the title («Lowtide (Kestrel Dub)»).
    struct Remix {
        QString by;    // who made the remix, as written
        QString word;  // the remix word as written («Remix», «VIP Mix», «Dub»)

        bool operator==(const Remix&) const = default;
    };

    // A track number read from a file name: the number (vinyl sides A to D
    // give 100 to 400 plus the position) and the text as written.
    struct Number {
        qint64 value = 0;
        QString text;

        bool operator==(const Number&) const = default;
    };

    // The folder a track's release is read from.
    struct Place {
        QString key;   // the folders from the top down to the release folder, "/"-joined
        QString name;  // the release folder's name
        bool inMasters = false;

        bool operator==(const Place&) const = default;
    };

    QString id;
    qint64 seq = 0;
    // Release decisions are stored under this: the content key, or "track:"
    // and the id when the track has none.
    QString key;
    QString title;
    QString artist;
    // The song title (Grouping::songTitle) of title and artist.
    QString song;
    QString songKey;
    QString version;
    QString fileName;
    double duration = 0;
    // The tracks folder's id, "|", and the place key.
    QString folderKey;
    QString folderName;
    bool inMasters = false;
    // Both present or both absent.
    std::optional<qint64> number;
    std::optional<QString> numberText;
    TrackTags tags;
    std::optional<Remix> remix;

    bool operator==(const ReleaseFacts&) const = default;

    // Tried in this order against the end of a bracket's text.
    static const QStringList& remixWords();
    // Words that describe a version and never name a remixer.
    static bool isVersionWord(const QString& lowercaseWord);

    // The track number that opens a file stem: «B12 - Lowtide» is 212 «B12»,
    // «007_Lowtide» is 7 «007»; four digits or a glued side («A1Lowtide»)
    // give none.
    static std::optional<Number> trackNumber(const QString& stem);
    // The lowercased artist, "|", and the song title without brackets,
    // lowercased, with every run of other characters than letters and numbers
    // as one space. When that leaves nothing, the lowercased title stands for
    // it, still after the artist: two artists' «(Intro)» are two songs.
    static QString songKeyOf(const QString& title, const QString& artist);
    // The bracketed parts and a last « - » part of a title, joined by spaces;
    // "Original" when there are none.
    static QString versionOf(const QString& title);
    // The remix credit of the last bracket that names someone besides version
    // words and numbers.
    static std::optional<Remix> remixOf(const QString& title);
    // The release folder of a track's stored path: with the tracks folder's
    // root, the innermost folder below it that reads as a release, else the
    // outermost that is not a Masters folder; outside the root, the key is
    // "~/" and the folder Naming::releaseFolder names.
    static Place folderPlace(const QString& storedPath, const std::optional<QString>& rootPath = std::nullopt,
                             const std::optional<QString>& rootName = std::nullopt);
    // The catalog number of a folder name (Naming::releaseInfo), except four
    // digits from 1900 to 2100, which are a year.
    static std::optional<QString> catalogNumber(const QString& folderName);
    // A folder name with a catalog number, a date or an «Artist - » part.
    static bool readsAsRelease(const QString& folderName);
    // The track lies straight in its tracks folder, only below Masters
    // folders, or outside its tracks folder's root.
    static bool isLooseFolder(const QString& folderKey);
};

size_t qHash(const ReleaseFacts::Remix& remix, size_t seed = 0) noexcept;
size_t qHash(const ReleaseFacts& facts, size_t seed = 0) noexcept;

namespace ReleaseSuggester {

// A tracks folder as the facts need it: where it lies and what it is called.
struct FolderRoot {
    QString path;
    QString name;
};

// One record per track, in the order of the tracks. Tags are looked up by
// track id (none stored: empty tags); sources by the track's folder id.
QList<ReleaseFacts> facts(const QList<TrackRow>& tracks, const std::map<QString, TrackTags>& tagsByTrack,
                          const QHash<QString, FolderRoot>& sources);

}  // namespace ReleaseSuggester

}  // namespace sonark
