#include "model/finds/Groups.h"

#include <algorithm>
#include <future>

namespace sonark {

void Groups::build(const QList<Clip>& clips, qint64 epoch, const QList<GroupKey>& alongside) {
    if (!keys || keysEpoch != epoch) {
        keys = Grouping::clipKeys(clips, catalog, releaseOfTrack);
        keysEpoch = epoch;
    }
    const GroupKey all{GroupScope{GroupScope::All{}}, ClipFilter{}};
    QList<GroupKey> others;
    for (const GroupKey& key : alongside)
        if (!(key == all) && !others.contains(key)) others.append(key);
    // The other lists read only values this thread does not change while
    // they are grouped: the finds, the catalog and the keys.
    std::future<QList<QList<ArtistGroup>>> beside;
    if (!others.isEmpty())
        beside = std::async(std::launch::async, [&others, &clips, this] {
            QList<QList<ArtistGroup>> made;
            for (const GroupKey& key : others) made.append(grouped(key, clips, catalog, *keys));
            return made;
        });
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
    lists.append({all, sidebar});
    if (beside.valid()) {
        QList<QList<ArtistGroup>> made = beside.get();
        for (qsizetype i = 0; i < others.size(); ++i) lists.append({others[i], std::move(made[i])});
    }
}

QList<ArtistGroup> Groups::grouped(const GroupKey& key, const QList<Clip>& clips, const Grouping::Catalog& catalog,
                                   const Grouping::ClipKeys& keys) {
    {
        std::lock_guard guard(Counter::lock);
        ++Counter::n;
    }
    const ClipFilter chosen = scopedFilter(key.scope, key.filter);
    std::optional<QList<qint32>> positions;
    if (const auto* release = std::get_if<GroupScope::Release>(&key.scope.what)) positions = keys.clipsOfRelease(release->id);
    const Grouping::RowView view = Grouping::rowView(clips, keys, positions);
    return Grouping::artistGroups(clips, catalog, chosen, keys, view).artists;
}

const QList<ArtistGroup>& Groups::list(const GroupScope& scope, const ClipFilter& filter, const QList<Clip>& clips) {
    const GroupKey key{scope, filter};
    const auto cached = std::find_if(lists.cbegin(), lists.cend(), [&](const auto& entry) { return entry.first == key; });
    if (cached != lists.cend()) return cached->second;
    if (!keys) keys = Grouping::clipKeys(clips, catalog, releaseOfTrack);
    lists.append({key, grouped(key, clips, catalog, *keys)});
    return lists.back().second;
}

ClipFilter Groups::scopedFilter(const GroupScope& scope, ClipFilter filter) {
    if (const auto* fresh = std::get_if<GroupScope::New>(&scope.what)) {
        filter.since = fresh->since;
    } else if (std::holds_alternative<GroupScope::ToReview>(scope.what)) {
        filter.answer = ClipFilter::Answer::open;
        filter.minRank = std::max(filter.minRank, 1);
    }
    return filter;
}

}  // namespace sonark
