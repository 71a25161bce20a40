#pragma once

#include "recognition/Moments.h"
#include "recognition/VariantMaker.h"

#include <QByteArray>
#include <QList>

#include <vector>

namespace sonark {

// A large catalog matched without its tracks' copies: each video is matched
// as heard and then once more for every copy, its own sound moved back by the
// copy's change, against the tracks alone. A track's six copies take six
// sevenths of a catalog's memory; moving the query instead costs one match
// of the tracks per copy, about what the copies' shards cost once a catalog
// fills several shards, in a seventh of the memory.
namespace QueryCopies {

// The windows of the video whose windows `video` holds, as they would be cut
// from the video played with `row`'s change undone: the windows' peaks joined
// into one stream (each window giving the 6 s around its middle, the first
// and last their edges too), their times x the row's rate, their frequencies
// / its key factor, thinned back to a query's peaks a second where moving
// crowds them, and cut as a scan cuts a sound of the moved length. Windows
// that could not be read give no peaks; none when no window could.
QList<QByteArray> movedWindows(const Moments::Queries& video, const Variants::Row& row);

// The landmarks of a window's own match before a line through it from
// another pass gives way to it (`add`).
inline constexpr double heardOverLine = 30;

// Adds what one shard heard in one pass to what it heard in the video's
// other passes: the pass's matches (`row` null: the video as heard) placed
// at the video's windows, each with the track time of that window's start,
// and those of a moved pass marked as matches of the row's copy. The tracks
// are left ungrouped (in `loose`); `grouped` groups them once all passes are
// in. The pass as heard comes first: its windows and unreadable windows are
// the video's, and the moved passes' are placed among them. A line that
// only its neighbours confirm gives way, in its window, to another pass's
// match of the same track with `heardOverLine` landmarks or more, whichever
// came first. The tracks that the halves of a one-window video agree on are
// those of any pass.
void add(Moments::Listened& into, Moments::Listened pass, const Variants::Row* row);

// The windows in which `pass` matched a track (a window's own match, a line
// nearby windows confirm, a bass line), in order, each once.
std::vector<qint64> matchedWindows(const Moments::Listened& pass);

// The windows of the pass moved by `row` (`movedWindows`) nearest the
// video's windows `windows`, in order, each once.
std::vector<qint64> movedIndices(const std::vector<qint64>& windows, const Variants::Row& row);

// Every track's matches of all the passes grouped into its hit, as `listen`
// groups one pass's (its line, else two neighbouring windows on one); the
// tracks that group into none are dropped.
Moments::Listened grouped(Moments::Listened joined);

}  // namespace QueryCopies

}  // namespace sonark
