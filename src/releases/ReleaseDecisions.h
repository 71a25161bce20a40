#pragma once

// The user's release decisions, worked out in memory: for each operation of
// the release review a builder over the published state that gives the rows
// to write, the decision of every content key, the suggestion sets to dismiss,
// the notice text and the journal numbers, or none when there is nothing to
// do. Pure: the caller writes the result in one transaction, journals it,
// shows the notice and reloads. The clock and the id maker are given, so the
// same inputs give the same decision.

#include "core/Rows.h"
#include "index/IndexReleases.h"
#include "index/ReleaseState.h"
#include "releases/ReleasePlan.h"
#include "results/ReleaseGroups.h"
#include "results/SongGroup.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace sonark {

// The published state a decision is worked out from. Every member refers to
// the caller's values, which must outlive the inputs.
struct DecisionInputs {
    const QList<TrackRow>& tracks;              // the catalog in the model's order
    const QHash<QString, TrackRow>& trackIndex;  // the same by id
    const ReleasePlan& plan;
    const QList<ReleaseGroup>& releases;         // the published releases
    const QHash<QString, QString>& releaseOfTrack;
    const ReleaseState& state;                   // as of the last reload
    double now = 0;                              // seconds since 1970
    std::function<QString()> newID;              // "r-" and a new lower-case UUID
};

// One decision ready for the write.
struct Decision {
    std::vector<ReleaseRow> rows;
    std::map<QString, IndexReleases::ReleaseChoice> decisions;  // by content key
    QStringList dismissed;
    QString notice;
    // Journal "release.decision": kind, tracks and releases.
    QString kind;
    qint64 tracks = 0;
    qint64 releases = 0;
    // The suggestion, split and release ids this decision answers: no other
    // decision may answer them until the next publish.
    QStringList claims;

    bool operator==(const Decision&) const = default;
};

// The date argument of an accept: absent (the suggestion's own), or given,
// which may be no date.
using GivenDate = std::optional<std::optional<double>>;

namespace ReleaseDecisions {

// "r-" followed by a new UUID's 36 characters in lower case.
QString newReleaseID();

// The suggestion's artist for a release row: the exact text "Various
// artists" becomes empty, other capitals are kept.
QString rowArtist(const QString& suggestionArtist);
// A name that means various artists once lower-cased, its white space runs
// made one space and trimmed: "va", "v.a.", "v/a", "various", "various artists".
bool meansVariousArtists(const QString& name);
// A count, a space and "track" or "tracks", the count with the locale's grouping.
QString trackCount(qint64 n);

// The content keys a decision about these tracks covers: each track's own
// (its content key, else "track:" and the id), then its aliases' in the plan.
QStringList decisionKeys(const DecisionInputs& in, const QStringList& trackIDs);
// The artist all the tracks share (the first one's spelling), else empty.
QString commonArtist(const DecisionInputs& in, const QStringList& trackIDs);
// "Artist - Base title" of the first track, the base title alone without a
// common artist, "New release" when no track is known.
QString proposedReleaseName(const DecisionInputs& in, const QStringList& trackIDs);

// The published release with that id, if any.
const ReleaseGroup* published(const DecisionInputs& in, const QString& releaseID);

// Suggestions and splits.
std::optional<Decision> acceptSuggestion(const DecisionInputs& in, const ReleaseSuggestion& suggestion,
                                         const std::optional<QString>& name = std::nullopt,
                                         const std::optional<QString>& catNo = std::nullopt, const GivenDate& date = {});
std::optional<Decision> acceptSuggestions(const DecisionInputs& in, const QList<ReleaseSuggestion>& suggestions);
std::optional<Decision> splitSuggestion(const DecisionInputs& in, const ReleaseSuggestion& suggestion,
                                        const QSet<QString>& ticked, bool ownRelease);
std::optional<Decision> mergeSuggestion(const DecisionInputs& in, const ReleaseSuggestion& suggestion,
                                        const QString& releaseID);
std::optional<Decision> dismissSuggestion(const DecisionInputs& in, const ReleaseSuggestion& suggestion);
std::optional<Decision> leaveFolderUnfiled(const DecisionInputs& in, const FolderSplit& split);

// Making, moving and removing.
std::optional<Decision> makeRelease(const DecisionInputs& in, const QStringList& trackIDs,
                                    const std::optional<QString>& name = std::nullopt);
// word: "Moved " or "Added "; kind: "move" or "add".
std::optional<Decision> fileTracks(const DecisionInputs& in, const QStringList& trackIDs, const QString& releaseID,
                                   const QString& word, const QString& kind);
std::optional<Decision> putOnNoRelease(const DecisionInputs& in, const QStringList& trackIDs);
std::optional<Decision> removeFromRelease(const DecisionInputs& in, const QStringList& trackIDs,
                                          const QString& releaseID);
// The dropped ids (tracks, or songs found in `songs` and then the artists'
// songs) resolved to the tracks that are not on the release yet: a song
// dropped while release `shownRelease` is shown gives only its tracks there.
QStringList droppedTracks(const DecisionInputs& in, const QStringList& ids, const QString& releaseID,
                          const QList<SongGroup>& songs, const QList<ArtistGroup>& artists,
                          const std::optional<QString>& shownRelease);

// Editing, merging and dissolving releases.
std::optional<Decision> saveReleaseEdits(const DecisionInputs& in, const QString& releaseID, const QString& name,
                                         const QString& catNo, std::optional<double> date);
std::optional<Decision> splitOffRelease(const DecisionInputs& in, const QStringList& trackIDs, const QString& fromID,
                                        const std::optional<QString>& name = std::nullopt);
std::optional<Decision> mergeRelease(const DecisionInputs& in, const QString& goesID, const QString& staysID);
std::optional<Decision> dissolveRelease(const DecisionInputs& in, const QString& releaseID);

// Refiling typed names: under the published release of that name (case
// ignored), else a new release of it.
std::optional<Decision> refileUnderReleaseName(const DecisionInputs& in, const QSet<QString>& trackIDs,
                                               const QString& name);

}  // namespace ReleaseDecisions

}  // namespace sonark
