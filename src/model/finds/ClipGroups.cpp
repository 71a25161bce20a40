// The model's side of grouping: when groups are rebuilt, and what of them is
// published.

#include "index/SnapshotReads.h"
#include "model/AppModel.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace sonark {

void AppModel::regroup() {
    const double startedAt = scheduler().now();
    Groups fresh(catalog, releases(), releaseOfTrack);
    if (groups.keysEpoch == clipsEpoch && groups.catalog.trackByID.size() == catalog.trackByID.size()) {
        fresh.keys = groups.keys;
        fresh.keysEpoch = groups.keysEpoch;
    }
    fresh.releaseName = groups.releaseName;
    fresh.plan = groups.plan;
    // The lists the screen shows are grouped beside the summary.
    QList<GroupKey> shown;
    if (screen().listsFinds()) {
        shown.append({GroupScope{GroupScope::All{}}, filter()});
        if (const std::optional<GroupScope> scope = groupScope(screen(), newFrom())) shown.append({*scope, filter()});
    }
    fresh.build(clips(), clipsEpoch, shown, &groups);
    if (testHooks.duringRegroup) testHooks.duringRegroup();
    applyGroups(std::move(fresh));
    noteSlowRegroup(startedAt);
}

void AppModel::noteSlowRegroup(double startedAt) {
    // Whole microseconds, so that a clock's rounding never makes 100 ms more.
    const qint64 micros = std::llround((scheduler().now() - startedAt) * 1e6);
    if (micros <= std::llround(slowRegroupSeconds * 1e6)) return;
    services_.journal(QStringLiteral("ui.regroup"),
                      {{QStringLiteral("ms"), micros / 1000}, {QStringLiteral("clips"), qint64(clips().size())}});
}

void AppModel::applyGroups(Groups fresh) {
    releases.set(fresh.releases);
    sidebarArtists.set(fresh.sidebar);
    sidebarRecordings.set(fresh.sidebarRecordings);
    toReviewCount.set(fresh.toReview);
    // The published counts are always those of the groups in use: equal
    // counts (most answers) need no sorted copy.
    if (groupsGen < 0 || fresh.clipsPerTrack != groups.clipsPerTrack)
        clipsPerTrack.set(ById<qint64>(fresh.clipsPerTrack.keyValueBegin(), fresh.clipsPerTrack.keyValueEnd()));
    latestFinds.set(fresh.latestFinds);
    const std::optional<double> from = newFrom();
    newCount.set(from ? countNew(*from) : 0);
    // The groups given up often hold the last reference to the finds they
    // were made from: freeing them is left to the pool.
    auto given = std::make_shared<Groups>(std::exchange(groups, std::move(fresh)));
    offMain([given = std::move(given)]() mutable { given.reset(); });
    groupsGen = dataGen;
}

std::optional<QList<float>> AppModel::decodeWaveform(const QByteArray& bytes) {
    const qsizetype count = bytes.size() / qsizetype(sizeof(float));
    if (count == 0) return std::nullopt;
    QList<float> values(count);
    for (qsizetype i = 0; i < count; ++i) values[i] = qFromLittleEndian<float>(bytes.constData() + i * sizeof(float));
    return values;
}

QCoro::Task<void> AppModel::loadWaveforms() {
    const std::shared_ptr<Index> library = index();
    if (!library) co_return;
    const QPointer<AppModel> self(this);
    QFuture<ById<QList<float>>> reading = offMain([library] {
        ById<QList<float>> decoded;
        const QHash<QString, QByteArray> stored = trackWaveforms(*library);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            if (auto values = decodeWaveform(it.value())) decoded.emplace(it.key(), std::move(*values));
        return decoded;
    });
    ById<QList<float>> decoded = co_await reading;
    if (!self) co_return;
    waveforms.set(std::move(decoded));
}

std::optional<ReleaseGroup> AppModel::releaseGroup(const QString& id) const {
    const QList<ReleaseGroup>& all = releases();
    const auto found = std::find_if(all.cbegin(), all.cend(), [&](const ReleaseGroup& r) { return r.id == id; });
    return found != all.cend() ? std::optional(*found) : std::nullopt;
}

std::optional<double> AppModel::newFrom() const {
    if (newSince()) return newSince();
    return runStart();
}

}  // namespace sonark
