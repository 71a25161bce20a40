/*
 * Turns clips and the catalog into counts, a sidebar and artist lists, all derived from one set of
 * clip keys. build() refreshes the keys when the epoch changes, fills in the summary and restarts
 * the list cache; list() then groups on demand for each new scope and filter. Both must be given
 * the same clips, since the keys were computed from them.
 */
#include "model/Groups.h"

#include <algorithm>

namespace sonark {

void Groups::build(const QList<Clip>& clips, qint64 epoch) {
    if (!keys || keysEpoch != epoch) {
        keys = Grouping::clipKeys(clips, catalog, releaseOfTrack);
        keysEpoch = epoch;
    }
    Grouping::Summary summary = Grouping::summary(clips, catalog, *keys, latestCount);
    sidebar = std::move(summary.sidebar);
    sidebarRecordings = summary.sidebarRecordings;
    toReview = summary.toReview;
    latestFinds = std::move(summary.latestFinds);
    clipsPerTrack = std::move(summary.clipsPerTrack);
    for (ReleaseGroup& release : releases) {
        const Grouping::ReleaseCount count = summary.releaseCounts.value(release.id);
        release.toReview = count.toReview;
        release.videos = count.videos;
    }
    lists.clear();
    // The sidebar doubles as the unfiltered All list, so asking for that key needs no grouping.
    lists.append({GroupKey{GroupScope{GroupScope::All{}}, ClipFilter{}}, sidebar});
}

// Clips are not part of the cache key, and the returned reference points into lists, which build()
// clears.
const QList<ArtistGroup>& Groups::list(const GroupScope& scope, const ClipFilter& filter, const QList<Clip>& clips) {
    const GroupKey key{scope, filter};
    const auto cached = std::find_if(lists.cbegin(), lists.cend(), [&](const auto& entry) { return entry.first == key; });
    if (cached != lists.cend()) return cached->second;
    if (!keys) keys = Grouping::clipKeys(clips, catalog, releaseOfTrack);
    {
        std::lock_guard guard(Counter::lock);
        ++Counter::n;
    }
    const ClipFilter chosen = scopedFilter(scope, filter);
    std::optional<QList<qint32>> positions;
    if (const auto* release = std::get_if<GroupScope::Release>(&scope.what)) positions = keys->clipsOfRelease(release->id);
    const Grouping::RowView view = Grouping::rowView(clips, *keys, positions);
    Grouping::ArtistList artists = Grouping::artistGroups(clips, catalog, chosen, *keys, view);
    lists.append({key, std::move(artists.artists)});
    return lists.back().second;
}

ClipFilter Groups::scopedFilter(const GroupScope& scope, ClipFilter filter) {
    if (const auto* fresh = std::get_if<GroupScope::New>(&scope.what)) {
        filter.since = fresh->since;
    } else if (std::holds_alternative<GroupScope::ToReview>(scope.what)) {
        filter.answer = ClipFilter::Answer::open;
        // Raises the rank floor to at least 1: 0 becomes 1, while 3 stays 3.
        filter.minRank = std::max(filter.minRank, 1);
    }
    return filter;
}

}  // namespace sonark
