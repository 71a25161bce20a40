// The model's side of grouping: when groups are rebuilt, and what of them is
// published.

#include "model/AppModel.h"

namespace sonark {

void AppModel::regroup() {
    Groups fresh(catalog, releases(), releaseOfTrack);
    // Keys are carried over only while the clips epoch and the number of tracks are unchanged;
    // otherwise build() computes them anew.
    if (groups.keysEpoch == clipsEpoch && groups.catalog.trackByID.size() == catalog.trackByID.size()) {
        fresh.keys = groups.keys;
        fresh.keysEpoch = groups.keysEpoch;
    }
    fresh.releaseName = groups.releaseName;
    fresh.build(clips(), clipsEpoch);
    applyGroups(std::move(fresh));
}

// Publishes from fresh before the move into groups empties it; groupsGen then records which
// dataGen these groups belong to.
void AppModel::applyGroups(Groups fresh) {
    releases.set(fresh.releases);
    sidebarArtists.set(fresh.sidebar);
    sidebarRecordings.set(fresh.sidebarRecordings);
    toReviewCount.set(fresh.toReview);
    clipsPerTrack.set(ById<qint64>(fresh.clipsPerTrack.keyValueBegin(), fresh.clipsPerTrack.keyValueEnd()));
    latestFinds.set(fresh.latestFinds);
    const std::optional<double> from = newFrom();
    newCount.set(from ? countNew(*from) : 0);
    groups = std::move(fresh);
    groupsGen = dataGen;
}

// A newSince value wins over the run start; with neither, applyGroups() sets newCount to 0.
std::optional<double> AppModel::newFrom() const {
    if (newSince()) return newSince();
    return runStart();
}

}  // namespace sonark
