#pragma once

// What one regrouping of the finds produced: the catalog and releases it was
// made from, the library-wide counts, and a cache of artist lists per scope
// and filter. A value: built off the main thread, published on it.

#include "results/ArtistGroups.h"
#include "results/ClipFilter.h"
#include "results/ClipKeys.h"
#include "results/GroupingCatalog.h"
#include "results/ReleaseGroups.h"
#include "releases/ReleasePlan.h"

#include <QHash>
#include <QList>
#include <QString>

#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace sonark {

// Which finds a list covers.
struct GroupScope {
    struct Release {
        QString id;
        bool operator==(const Release&) const = default;
    };
    struct New {
        double since = 0;
        bool operator==(const New&) const = default;
    };
    struct All {
        bool operator==(const All&) const = default;
    };
    struct ToReview {
        bool operator==(const ToReview&) const = default;
    };
    std::variant<Release, New, All, ToReview> what;

    bool operator==(const GroupScope&) const = default;
};

// The key of a cached list.
struct GroupKey {
    GroupScope scope;
    ClipFilter filter;
    bool operator==(const GroupKey&) const = default;
};

struct Groups {
    Groups() = default;
    Groups(Grouping::Catalog catalog, QList<ReleaseGroup> releases, QHash<QString, QString> releaseOfTrack)
        : catalog(std::move(catalog)), releases(std::move(releases)), releaseOfTrack(std::move(releaseOfTrack)) {}

    Grouping::Catalog catalog;
    QList<ReleaseGroup> releases;
    QHash<QString, QString> releaseOfTrack;
    QHash<QString, QString> releaseName;  // carried over by a regrouping
    ReleasePlan plan;                     // carried over like releaseName
    QList<ArtistGroup> sidebar;
    qint64 sidebarRecordings = 0;
    qint64 toReview = 0;
    QHash<QString, qint64> clipsPerTrack;
    QList<Clip> latestFinds;
    QList<std::pair<GroupKey, QList<ArtistGroup>>> lists;  // few entries: looked up in order
    std::optional<Grouping::ClipKeys> keys;
    qint64 keysEpoch = -1;  // never reused by the first grouping
    // What a later build after a few finds changed starts from: the finds
    // these groups were built from, the rows of every find, and the lists of
    // every find (the default one first) kept with what each song gave them.
    FindList from;
    std::optional<Grouping::RowView> view;
    QList<std::pair<GroupKey, Grouping::KeptGrouping>> kept;
    // What the release counts were tallied from, for counting again only
    // the release rows of the finds that changed.
    Grouping::ReleaseTally releaseTally;

    // How many grouping passes ran, in every model (a measure for tests and
    // benchmarks).
    struct Counter {
        static inline std::mutex lock;
        static inline qint64 n = 0;
        static qint64 value() {
            std::lock_guard guard(lock);
            return n;
        }
    };

    // The newest finds kept for Home.
    static constexpr qsizetype latestCount = 12;

    // Fills the groups from the finds of the epoch: the keys (reused when
    // built for that epoch), the summary, each release's counts, and the one
    // list of all finds under the default filter.
    //
    // `alongside`: lists the screen will ask for at once, grouped on another
    // thread while the summary is made on this one, so a regrouping after an
    // answer costs the main thread about one grouping pass, not two.
    //
    // `before`: the groups in use, when these are built with their keys. If
    // they were made from the same keys and catalog, only the songs of the
    // finds that changed since are grouped again; the rest is reused.
    void build(const FindList& clips, qint64 epoch, const QList<GroupKey>& alongside = {},
               const Groups* before = nullptr);
    // The artists for the scope and filter, from the cache or grouped now and
    // cached. `clips` must be the finds the groups were built from.
    const QList<ArtistGroup>& list(const GroupScope& scope, const ClipFilter& filter, const FindList& clips);
    // One list grouped from the given parts, outside any cache; any thread.
    static QList<ArtistGroup> grouped(const GroupKey& key, const FindList& clips, const Grouping::Catalog& catalog,
                                      const Grouping::ClipKeys& keys);
    // The filter a scope groups by: since its date for the new finds; open
    // answers of at least rank 1 for the finds to review.
    static ClipFilter scopedFilter(const GroupScope& scope, ClipFilter filter);

private:
    // The finds that differ from those `before` was built from, and their
    // songs.
    struct Changes {
        QList<qint32> positions;
        QList<qint32> songs;
    };
    // None when `before` cannot be built on (other keys or catalog, no view).
    std::optional<Changes> changesSince(const Groups* before, const FindList& clips) const;
    // The summary built on `before`'s, else made whole.
    Grouping::Summary summaryOf(const Grouping::KeptGrouping& sidebar, const FindList& clips, const Groups* before,
                                const std::optional<Changes>& changes) const;
    // A list of every find with its parts: made again from `before`'s when
    // it has one for the key and `songs` are known, else grouped whole.
    Grouping::KeptGrouping keptList(const GroupKey& key, const FindList& clips, const Groups* before,
                                    const std::optional<QList<qint32>>& songs) const;
    static void countPass();
};

}  // namespace sonark
