#pragma once

// The snapshot a reload of the grouping benchmarks' library hands the app
// model (100,000 finds of 10,000 tracks in 200 footage folders, 1,000 videos
// not read), built as the off-main build builds it, its groups warm: what
// the model and window benches publish.
#include "GroupingLibrary.h"
#include "model/AppModel.h"

namespace sonark::bench {

// The footage folders and track folders of the generated library.
inline QList<SourceRow> reloadSources(const grouping::Library& lib) {
    using namespace sonark::bench::grouping;
    QList<SourceRow> sources;
    for (int f = 0; f < kFolders; ++f) {
        SourceRow s;
        s.id = QStringLiteral("folder-%1").arg(f);
        s.kind = SourceRow::Kind::videoFolder;
        s.name = QStringLiteral("Shoot %1").arg(f);
        s.path = QStringLiteral("/media/footage/Shoot %1").arg(f);
        sources.append(s);
    }
    for (auto it = lib.sources.cbegin(); it != lib.sources.cend(); ++it) {
        SourceRow s;
        s.id = it.key();
        s.kind = SourceRow::Kind::trackFolder;
        s.name = it->name;
        s.path = it->path;
        sources.append(s);
    }
    return sources;
}

// A snapshot as the off-main build hands it over, its groups built and warm.
inline AppModel::Snapshot reloadSnapshot(qint64 epoch) {
    using namespace sonark::bench::grouping;
    const Library& lib = library();
    AppModel::Snapshot snapshot;
    snapshot.sources = reloadSources(lib);
    snapshot.tracks = lib.tracks;
    snapshot.releaseState = lib.state;
    snapshot.counts.videos = kVideos;
    snapshot.counts.indexed = kVideos;
    snapshot.counts.tracks = kTracks;
    for (int v = 0; v < 1'000; ++v) {
        VideoRow video;
        video.id = QStringLiteral("skipped-%1").arg(v);
        video.sourceID = QStringLiteral("folder-%1").arg(v % kFolders);
        video.status = VideoStatus::skipped;
        video.reason = QStringLiteral("Could not read the sound");
        snapshot.skipped.append(video);
    }
    QList<SourceRow> trackFolders;
    for (const SourceRow& s : snapshot.sources)
        if (s.kind == SourceRow::Kind::trackFolder) trackFolders.append(s);
    snapshot.groups = AppModel::buildReleases(snapshot.tracks, trackFolders, snapshot.releaseState, lib.facts);
    snapshot.clips = AppModel::fillReleaseNames(makeFinds(lib, releaseGroups(lib.tracks, lib.state, lib.facts, lib.aliases)),
                                                snapshot.groups.releaseName);
    snapshot.groups.build(snapshot.clips, epoch);
    AppModel::warmLists(snapshot.groups, snapshot.clips, {});
    return snapshot;
}

}  // namespace sonark::bench
