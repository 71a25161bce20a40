#pragma once

// The candidates the Different Track sheet offers: the other finds heard in
// the recording of the finds being corrected, and one searchable entry per
// song of the catalog with its folded texts. The pure half runs on any
// thread over values copied out of the model; the model half reads the
// model's published lists on the main thread.

#include "core/Rows.h"
#include "core/TrackSearch.h"
#include "model/review/RetrackRequest.h"
#include "results/GroupingCatalog.h"
#include "results/ReleaseGroups.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace sonark {

class AppModel;
class FindList;

namespace TrackCandidates {

// What an entry needs besides the song's tracks; copied out of the model so
// that the entries can be built off the main thread.
struct EntryFacts {
    QHash<QString, QString> releaseOfTrack;  // track id to release id
    QList<ReleaseGroup> releases;
    std::map<QString, qint64> clipsPerTrack;
};

// The track ids' places in the recent list (most recent first, from 0).
QHash<QString, qint64> recentPositions(const QStringList& recentIDs);

// One song as the search sees it: the first track not excluded stands for
// it (the first track when all are); none for an empty list of tracks.
std::optional<TrackSearch::Entry> searchEntry(const QString& songKey, const QList<TrackRow>& tracks,
                                              const QHash<QString, qint64>& recent, const EntryFacts& facts);

// One entry per song of the catalog, in no particular order.
QList<TrackSearch::Entry> searchEntries(const Grouping::Catalog& catalog, const QStringList& recentIDs,
                                        const EntryFacts& facts);

// The entries' recency set again from a newer recent list (the rest of an
// entry does not depend on it).
void applyRecency(QList<TrackSearch::Entry>& entries, const QStringList& recentIDs);

// The other finds of the one recording the request's finds were heard in:
// not rejected, not of the request's songs, the most windows first (ties in
// list order), one per song. Empty when the request spans several recordings.
QList<Clip> alsoHeard(const QList<Clip>& request, const FindList& clips, const Grouping::Catalog& catalog);

// A find's song key against the catalog.
QString songKeyOf(const Clip& clip, const Grouping::Catalog& catalog);

// The model's half, on the main thread: the request's also-heard finds from
// the published finds and catalog.
QList<Clip> alsoHeardClips(const AppModel& model, const RetrackRequest& request);
// The facts of the model's current publish.
EntryFacts entryFactsOf(const AppModel& model);

}  // namespace TrackCandidates
}  // namespace sonark
