#pragma once

// What each member of a copy group most likely is, and which member to keep.
// Pure; any thread.

#include "copies/NearCopiesVideos.h"

#include <QList>
#include <QSet>

#include <map>
#include <optional>

namespace sonark::NearCopies {

// One kind per member. `screenIDs`: members whose picture had to be cropped
// to match another, or that a group already lists as screen recordings.
std::map<QString, Kind> kinds(const QList<Video>& videos, const QSet<QString>& screenIDs);

// The member to keep: not a messenger copy or screen recording, with camera
// facts, the better rate per pixel, the older, the longer, not in Dropbox,
// the smaller id, in that order. None only for no members.
std::optional<Video> keeper(const QList<Video>& videos, const std::map<QString, Kind>& kinds);

}  // namespace sonark::NearCopies
