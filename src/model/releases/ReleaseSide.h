#pragma once

// The release side of a snapshot as the model's build reads it: the tracks'
// release facts over the track folders they lie in.

#include "core/ReleaseFacts.h"
#include "core/Rows.h"
#include "index/ReleaseState.h"

#include <QHash>
#include <QList>

namespace sonark {

// Track folder id to its root and name, the first of repeated ids kept.
QHash<QString, ReleaseSuggester::FolderRoot> folderRoots(const QList<SourceRow>& trackFolders);

// Every track's release facts, with the tags the release state holds.
QList<ReleaseFacts> releaseFactsOf(const QList<TrackRow>& tracks, const QList<SourceRow>& trackFolders,
                                   const ReleaseState& state);

// The facts of the tracks not typed by hand: those the plan and the folder
// rule look at.
QList<ReleaseFacts> untypedFacts(const QList<TrackRow>& tracks, const QList<ReleaseFacts>& facts);

}  // namespace sonark
