#pragma once

// The small helpers of the suggestions inside one folder: taking tracks out
// of the pool, grouping a pool by album, key or song, and the release date a
// group's date tags agree on. Pure functions.

#include "core/ReleaseFacts.h"

#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace sonark::ReleaseSuggester {

// The reason of every track of a group the user refused as a release.
inline constexpr char16_t refusedReason[] = u"You said it isn't a release.";

// Takes every track of the group (by id) out of the pool; the rest keep their order.
void removeTracks(const QList<ReleaseFacts>& group, QList<ReleaseFacts>& pool);

// Key text to the tracks with that key, each list in input order; the map
// walks its keys in plain text order. Every track is grouped, an empty key too.
std::map<QString, QList<ReleaseFacts>> groupByKey(const QList<ReleaseFacts>& tracks,
                                                  const std::function<QString(const ReleaseFacts&)>& key);
std::map<QString, QList<ReleaseFacts>> groupByAlbum(const QList<ReleaseFacts>& tracks);
std::map<QString, QList<ReleaseFacts>> groupBySong(const QList<ReleaseFacts>& tracks);
// The catalog-number tag upper-cased; the cover hash as it is.
QString catalogKey(const ReleaseFacts& track);
QString coverKey(const ReleaseFacts& track);

// When the group's non-empty date tags are one text that opens with
// "yyyy-MM-dd", "yyyy-MM" or "yyyy" (tried in that order): that day at 12:00
// local time, in seconds since 1970; when the clock skips 12:00 that day, the
// first time after the gap. Else none.
std::optional<double> tagDate(const QList<ReleaseFacts>& tracks);

}  // namespace sonark::ReleaseSuggester
