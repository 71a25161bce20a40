#pragma once

// The release suggester's entries: the plan over the whole catalog, the joins
// of newly imported tracks to existing releases, and the checks that rest on
// the tracks' identity (copies of one recording by ISRC, clashing ISRCs,
// recorded versions of one song). Pure functions of values; any thread.

#include "core/ReleaseFacts.h"
#include "index/ReleaseState.h"
#include "releases/ReleasePlan.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>

namespace sonark::ReleaseSuggester {

struct SameRecordings {
    std::map<QString, QString> aliasOf;  // a later copy of a recording to the track that stands for it
    std::map<QString, QString> clashes;  // a track whose ISRC clashes to its warning

    bool operator==(const SameRecordings&) const = default;
};

// The state's aliases between the given tracks, plus later copies of one ISRC
// within 1 s of an earlier one; a track more than 2 s off gets a warning.
SameRecordings sameRecordings(const QList<ReleaseFacts>& tracks, const ReleaseState& state);
// ISRC as written to its tracks, in input order. Tracks without one are left out.
std::map<QString, QList<ReleaseFacts>> groupByISRC(const QList<ReleaseFacts>& tracks);
// The tracks with one song key (the smallest in plain text order) for songs
// the user recorded as versions of one another by one artist.
QList<ReleaseFacts> mergeKnownVersions(const QList<ReleaseFacts>& tracks,
                                       const std::map<QString, QSet<QString>>& versions);

// No decision of any kind for the track's key, and not an alias.
bool isUndecided(const ReleaseFacts& facts, const ReleaseState& state, const std::map<QString, QString>& aliasOf);
// Folder key to its facts in input order, keys in plain text order.
std::map<QString, QList<ReleaseFacts>> byFolder(const QList<ReleaseFacts>& facts);

// The plan over every non-typed catalog track. The same facts and state give
// the same plan, whatever order the rows were stored in.
ReleasePlan plan(const QList<ReleaseFacts>& facts, const ReleaseState& state);

// The existing releases newly imported tracks (ids in `newTracks`) belong to,
// in the order of the facts, at most one per track.
QList<Join> joins(const QList<ReleaseFacts>& facts, const QSet<QString>& newTracks, const ReleaseState& state);

// "2 singles, 1 EP by its tags, 3 to add to releases": what a folder split found.
QString kindsLine(const QList<ReleaseSuggestion>& suggestions);
// "On its own: no album tag, no other version, no release of it yet."
QString aloneReason(const QStringList& missing);

}  // namespace sonark::ReleaseSuggester
