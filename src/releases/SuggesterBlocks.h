#pragma once

// Definitions the folder rule, the scoring, the suggestion builders and the
// plan share: the set hash that names a set of tracks, the compilation words,
// the artists of a credit and whether a track is by an artist, the album key,
// the order of a group's tracks, the catalog number of a group, the record the
// suggester fills for one tracks folder, and whether a group holds recorded
// versions of one another. The artist form, the version rank and the track
// and version orders live in core/ReleaseOrder.h. Pure functions; any thread.

#include "core/ReleaseFacts.h"
#include "core/ReleaseOrder.h"
#include "index/ReleaseState.h"
#include "releases/ReleasePlan.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace sonark {

class Regex;

namespace ReleaseSuggester {

// "s-" and 20 lower-case hex digits: the first 10 bytes of the SHA-256 of the
// keys sorted by Unicode scalar values and joined by line feeds. The same
// keys in any order give the same text.
QString setHash(const QStringList& keys);

// Compilation words («various», «va», «sampler», «vol.», …) as whole words,
// case ignored: a match anywhere in a release name marks a compilation.
const Regex& compilationPattern();

// The whole folded credit, then each artist named in it (split at "&", ","
// and "+", then " x ", " feat. ", " ft. " and " vs "), those that differ from
// the whole, in order, repeats kept. Empty for a blank credit.
QStringList artistNames(const QString& credit);

// The track is by the artist: the same artist form, a remix by someone whose
// form begins with the artist's, or a shared name between the two credits.
bool isByArtist(const ReleaseFacts& track, const QString& artist);
// Every track isByArtist; true for none.
bool allByArtist(const QList<ReleaseFacts>& tracks, const QString& artist);

// The album tag's and the album-artist tag's artist forms, joined by "|".
QString albumKey(const ReleaseFacts& track);

// The one non-empty text (compared as written) the field gives for the
// group's tracks; none when it gives none or several.
template <class Field>
std::optional<QString> oneDistinctTag(const QList<ReleaseFacts>& tracks, Field field) {
    std::optional<QString> one;
    for (const ReleaseFacts& f : tracks) {
        const QString& value = field(f);
        if (value.isEmpty()) continue;
        if (one && *one != value) return std::nullopt;
        one = value;
    }
    return one;
}

// The one catalog-number tag the group's tracks carry (empty ones aside), or
// none when they carry none or several.
std::optional<QString> tagCatalogNumber(const QList<ReleaseFacts>& tracks);

// Two or more tracks, all of one song key: a group sortGroup puts in version order.
bool isOneSong(const QList<ReleaseFacts>& tracks);
// The order of a group's tracks: version order for two or more tracks of one
// song key, track order otherwise. Stable.
void sortGroup(QList<ReleaseFacts>& tracks);

// Whether one track's recorded versions list another track of the group.
bool hasKnownVersions(const QList<ReleaseFacts>& group, const std::map<QString, QSet<QString>>& versions);

// What the suggester builds and fills for one tracks folder. The fixed fields
// are shared, read-only, with every folder of the same plan (Qt containers
// share their data until written).
struct FolderWork {
    // Fixed.
    QString key;                  // the folder key
    QList<ReleaseFacts> tracks;   // the folder's pending tracks in track order; never empty
    QHash<QString, ReleaseFacts> byID;
    std::map<QString, QString> aliasOf;  // alias track id to the track it is shown as
    std::shared_ptr<const ReleaseState> state;
    QSet<QString> label;                 // the label artists, as artistNames folds them
    QHash<QString, QString> released;    // song key to the release that holds it
    QHash<QString, QString> albums;      // album key to the release that holds it
    QList<ReleaseFacts> all;
    // The facts of `all` with this folder key: decided and alias tracks too.
    // In catalog order, or in track order when they are `tracks` itself. Left
    // empty, they are worked out from `all`.
    QList<ReleaseFacts> folderAll;
    // The positions in `all` of the tracks of each ISRC tag (as written), in
    // catalog order, built once per plan by isrcIndex. Left empty, the ISRC
    // notes look through `all` instead, with the same result.
    QHash<QString, QList<qsizetype>> isrcs;
    // Filled by the builders.
    QList<ReleaseSuggestion> suggestions;
    QList<std::pair<QString, QString>> unfiled;  // track id and the reason
    std::optional<FolderSplit> split;

    // The content keys a decision on the group files: each track's key, then
    // the keys of the tracks filed as its aliases.
    QStringList keys(const QList<ReleaseFacts>& group) const;

    // The ISRC note of one track against the whole catalog (isrcNote).
    std::optional<QString> isrcNote(const ReleaseFacts& track) const;
    // What every suggestion made from the group shares: its id and keys, its
    // track ids in a group's order, the folder, the ISRC notes in the given order.
    ReleaseSuggestion suggestionOf(const QList<ReleaseFacts>& group) const;

    // The four builders of candidates resting on songs (Candidates.cpp); each
    // appends one suggestion. They neither test refusals nor touch the pool.
    // A song group (in version order) whose song is on the release.
    void joinSong(const QList<ReleaseFacts>& group, const QString& releaseID, const ReleaseRow& row);
    // A song group with no release yet, as a single.
    void suggestSingle(const QList<ReleaseFacts>& group, const QString& name, bool knownVersions);
    // One remix track whose song has no release.
    void suggestRemix(const ReleaseFacts& track, const QString& artist, bool ownTrack);
    // One track whose song is on the release.
    void joinVersion(const ReleaseFacts& track, const QString& releaseID, const ReleaseRow& row);

    // Turns the folder's unplaced tracks into smaller suggestions, by album
    // tag, catalog number, cover, song, remix and released song, taking every
    // track used out of the pool (InsideFolder.cpp).
    void suggestInside(QList<ReleaseFacts>& pool);
    // The whole folder's answer: a join to its folder release, one new
    // release, or a split with smaller suggestions and unfiled tracks
    // (FolderSuggestions.cpp).
    void suggestFolder();

private:
    // Unfiles the group with the refusal's reason when the user refused it.
    bool refused(const QList<ReleaseFacts>& group);
};

}  // namespace ReleaseSuggester

}  // namespace sonark
