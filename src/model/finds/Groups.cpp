/*
 * Groups finds into artist lists and counts, either whole or by redoing just the songs touched
 * since an earlier result. build makes the keys and the row view first, because every later step
 * reads them. It then groups the default list on the calling thread while a second thread groups
 * the lists asked for alongside, and fills the counts from a summary of the default list. list
 * answers from the cache and groups on a miss. The lists kept with their parts are what a later
 * build starts from.
 */
#include "model/finds/Groups.h"

#include <algorithm>
#include <future>

namespace sonark {

namespace {

// The same catalog: its maps shared, not only equal (comparing them would
// cost more than grouping again).
bool sameCatalog(const Grouping::Catalog& a, const Grouping::Catalog& b) {
    // Maps that are equal but stored apart count as different here, which costs a full grouping
    // and not a wrong result.
    return a.trackByID.isSharedWith(b.trackByID) && a.folds.isSharedWith(b.folds)
           && a.versionsBySong.isSharedWith(b.versionsBySong) && a.spelled.isSharedWith(b.spelled)
           && a.creditBySong.isSharedWith(b.creditBySong) && a.aliasOf.isSharedWith(b.aliasOf);
}

// A release list is grouped from the rows of that release alone, so it has no parts over every
// find to keep.
bool keptFor(const GroupScope& scope) { return !std::holds_alternative<GroupScope::Release>(scope.what); }

}  // namespace

// The count is shared by every Groups and build also gets here from its second thread, hence the
// lock.
void Groups::countPass() {
    std::lock_guard guard(Counter::lock);
    ++Counter::n;
}

// Needs keys to be set already, so build calls it after making them. Equal epochs are not enough:
// keys made twice for one epoch would pass, so the song data must also be shared. A result
// promises that before, its view and at least one kept list exist, and the callers dereference
// them on that promise.
std::optional<Groups::Changes> Groups::changesSince(const Groups* before, const FindList& clips) const {
    if (!before || !before->view || !before->keys || !keys || before->keysEpoch != keysEpoch) return std::nullopt;
    if (!before->keys->song.isSharedWith(keys->song) || !sameCatalog(before->catalog, catalog)) return std::nullopt;
    if (before->kept.isEmpty()) return std::nullopt;
    std::optional<QList<qint32>> changed = Grouping::changedFinds(before->from, clips);
    if (!changed) return std::nullopt;
    QList<qint32> songs = Grouping::songsOf(*keys, *changed);
    return Changes{std::move(*changed), std::move(songs)};
}

// Starts from the old summary only if the first kept list is the default one. When the partial
// summary comes back empty, the whole one is made instead.
Grouping::Summary Groups::summaryOf(const Grouping::KeptGrouping& sidebar, const FindList& clips, const Groups* before,
                                    const std::optional<Changes>& changes) const {
    const GroupKey all{GroupScope{GroupScope::All{}}, ClipFilter{}};
    if (changes && before->kept.first().first == all) {
        const Grouping::SummaryBefore was{before->kept.first().second, before->from,          *before->view,
                                          before->toReview,            before->clipsPerTrack, before->releaseTally};
        if (std::optional<Grouping::Summary> made = Grouping::summary(was, sidebar, clips, *keys, *view,
                                                                      changes->positions, changes->songs, latestCount))
            return std::move(*made);
    }
    return Grouping::summary(sidebar, clips, *keys, *view, latestCount);
}

// before may be null as long as songs is none, which is how list calls it.
Grouping::KeptGrouping Groups::keptList(const GroupKey& key, const FindList& clips, const Groups* before,
                                        const std::optional<QList<qint32>>& songs) const {
    // A search also matches tags and notes, which change without the finds:
    // a searched list is grouped whole.
    if (songs && key.filter.searchTerms().isEmpty()) {
        // The whole key must match. A New scope since 200 does not find the list kept for since
        // 100, so it is grouped whole.
        const auto was = std::find_if(before->kept.cbegin(), before->kept.cend(),
                                      [&](const auto& entry) { return entry.first == key; });
        if (was != before->kept.cend()) return Grouping::keptGrouping(was->second, clips, catalog, *keys, *view, *songs);
    }
    return Grouping::keptGrouping(clips, catalog, scopedFilter(key.scope, key.filter), *keys, *view);
}

void Groups::build(const FindList& clips, qint64 epoch, const QList<GroupKey>& alongside, const Groups* before) {
    // Groups that already hold keys for this epoch keep them, and with them the shared song data
    // that changesSince looks for.
    if (!keys || keysEpoch != epoch) {
        keys = Grouping::clipKeys(clips, catalog, releaseOfTrack);
        keysEpoch = epoch;
    }
    const std::optional<Changes> changes = changesSince(before, clips);
    const std::optional<QList<qint32>> songs = changes ? std::optional(changes->songs) : std::nullopt;
    // songs is set only when changesSince accepted before, so before->view holds a value here.
    view = songs ? Grouping::rowView(*before->view, clips, *keys, *songs) : Grouping::rowView(clips, *keys);
    from = clips;
    const GroupKey all{GroupScope{GroupScope::All{}}, ClipFilter{}};
    QList<GroupKey> others;
    // Asking for the default list, X and X leaves just X, so no key is grouped or cached twice.
    for (const GroupKey& key : alongside)
        if (!(key == all) && !others.contains(key)) others.append(key);
    // The other lists read only values this thread does not change while
    // they are grouped: the finds, the catalog, the keys, the view and the
    // groups built before.
    using Made = std::pair<std::optional<Grouping::KeptGrouping>, QList<ArtistGroup>>;
    // Declared after everything the lambda captures by reference. A future from std::async waits
    // in its destructor, so those locals outlive the thread even if an exception leaves this
    // method early.
    std::future<QList<Made>> beside;
    if (!others.isEmpty())
        beside = std::async(std::launch::async, [&others, &clips, &songs, before, this] {
            QList<Made> made;
            for (const GroupKey& key : others) {
                if (!keptFor(key.scope)) {
                    // The empty first half keeps made in step with others, one entry per key,
                    // which the loop at the end relies on.
                    made.append({std::nullopt, grouped(key, clips, catalog, *keys)});
                    continue;
                }
                countPass();
                Grouping::KeptGrouping list = keptList(key, clips, before, songs);
                // Copied before list is moved from in the next statement.
                QList<ArtistGroup> artists = list.list.artists;
                made.append({std::move(list), std::move(artists)});
            }
            return made;
        });
    Grouping::KeptGrouping kept = keptList(all, clips, before, songs);
    Grouping::Summary summary = summaryOf(kept, clips, before, changes);
    sidebar = std::move(summary.sidebar);
    sidebarRecordings = summary.sidebarRecordings;
    toReview = summary.toReview;
    latestFinds = std::move(summary.latestFinds);
    clipsPerTrack = std::move(summary.clipsPerTrack);
    releaseTally = std::move(summary.tally);
    for (ReleaseGroup& release : releases) {
        // A release absent from the counts gets a default ReleaseCount, so numbers from an earlier
        // build do not linger.
        const Grouping::ReleaseCount count = summary.releaseCounts.value(release.id);
        release.toReview = count.toReview;
        release.videos = count.videos;
    }
    lists.clear();
    lists.append({all, sidebar});
    this->kept.clear();
    // The default list goes in first because a later summaryOf looks for it at kept.first(). The
    // local kept hides the member, hence this->.
    this->kept.append({all, std::move(kept)});
    if (beside.valid()) {
        // Waits for the second thread, and rethrows here whatever it threw.
        QList<Made> made = beside.get();
        for (qsizetype i = 0; i < others.size(); ++i) {
            lists.append({others[i], std::move(made[i].second)});
            if (made[i].first) this->kept.append({others[i], std::move(*made[i].first)});
        }
    }
}

QList<ArtistGroup> Groups::grouped(const GroupKey& key, const FindList& clips, const Grouping::Catalog& catalog,
                                   const Grouping::ClipKeys& keys) {
    countPass();
    const ClipFilter chosen = scopedFilter(key.scope, key.filter);
    // Left empty for the other scopes, which then get a view of every find.
    std::optional<QList<qint32>> positions;
    if (const auto* release = std::get_if<GroupScope::Release>(&key.scope.what)) positions = keys.clipsOfRelease(release->id);
    const Grouping::RowView view = Grouping::rowView(clips, keys, positions);
    return Grouping::artistGroups(clips, catalog, chosen, keys, view).artists;
}

// The result refers into lists, and a later miss appends there and can move it. Copy it before
// asking for another list.
const QList<ArtistGroup>& Groups::list(const GroupScope& scope, const ClipFilter& filter, const FindList& clips) {
    const GroupKey key{scope, filter};
    const auto cached = std::find_if(lists.cbegin(), lists.cend(), [&](const auto& entry) { return entry.first == key; });
    if (cached != lists.cend()) return cached->second;
    if (!keys) keys = Grouping::clipKeys(clips, catalog, releaseOfTrack);
    // A list of every find is kept with its parts for the next build, when
    // these groups were built from these finds.
    if (keptFor(scope) && view && from.sameAs(clips)) {
        countPass();
        Grouping::KeptGrouping made = keptList(key, clips, nullptr, std::nullopt);
        lists.append({key, made.list.artists});
        kept.append({key, std::move(made)});
        return lists.back().second;
    }
    lists.append({key, grouped(key, clips, catalog, *keys)});
    return lists.back().second;
}

ClipFilter Groups::scopedFilter(const GroupScope& scope, ClipFilter filter) {
    if (const auto* fresh = std::get_if<GroupScope::New>(&scope.what)) {
        // Replaces a since date already in the filter.
        filter.since = fresh->since;
    } else if (std::holds_alternative<GroupScope::ToReview>(scope.what)) {
        filter.answer = ClipFilter::Answer::open;
        // Raises the rank but does not lower it: 0 becomes 1, while 3 stays 3.
        filter.minRank = std::max(filter.minRank, 1);
    }
    return filter;
}

}  // namespace sonark
