#pragma once

// The generated library of the grouping benchmarks: 10,000 tracks by 2,000
// artists, 1,500 releases, a third of the tracks on no release; and 100,000
// finds of those tracks in 60,000 videos of 200 footage folders, a tenth of
// the videos sharing their recording with another, 5 % of the finds answered.

#include "core/FamilyKey.h"
#include "core/ReleaseFacts.h"
#include "results/GroupingCatalog.h"
#include "results/ReleaseGroups.h"

#include <QHash>
#include <QList>
#include <QString>

namespace sonark::bench::grouping {

struct Library {
    QList<TrackRow> tracks;
    ReleaseState state;
    QList<ReleaseFacts> facts;
    TrackAliases aliases;
    Grouping::SourcePlaces sources;
};

constexpr int kTracks = 10'000;
constexpr int kArtists = 2'000;
constexpr int kReleases = 1'500;

inline Library makeLibrary() {
    static const char* const versions[] = {"", " (Extended Mix)", " - Radio Edit", " (Club Mix)", " (Instrumental)"};
    Library lib;
    for (int s = 0; s < 3; ++s)
        lib.sources.insert(QStringLiteral("src%1").arg(s),
                           {QStringLiteral("/media/label/Tracks %1").arg(s), QStringLiteral("Tracks %1").arg(s)});
    for (int r = 0; r < kReleases; ++r) {
        ReleaseRow row;
        row.id = QStringLiteral("rel%1").arg(r);
        row.name = QStringLiteral("Release %1").arg(r);
        // Mostly an artist, some various artists, some without an artist.
        row.artist = r % 10 == 0 ? QStringLiteral("VA") : r % 10 == 1 ? QString() : QStringLiteral("Artist %1").arg(r % kArtists);
        if (r % 3 != 0) row.catNo = QStringLiteral("%1").arg(r, 3, 10, QChar(u'0'));
        if (r % 2 == 0) row.date = 1.6e9 + r * 86400.0;
        lib.state.rows[row.id] = row;
    }
    for (int i = 0; i < kTracks; ++i) {
        TrackRow t;
        t.seq = i + 1;
        t.id = QStringLiteral("track-%1").arg(i);
        t.artist = QStringLiteral("Artist %1").arg(i % kArtists);
        t.title = QStringLiteral("Song %1").arg(i / 2) + QString::fromUtf8(versions[i % 5]);
        // Imported tracks store their family key; one in a hundred (typed in
        // by hand, say) has none and the catalog makes it.
        if (i % 100 != 0) t.familyKey = makeFamilyKey(t.title);
        const int source = i % 3;
        t.folderID = QStringLiteral("src%1").arg(source);
        const bool filed = i % 3 != 0;
        const int release = (i / 3) % kReleases;
        t.sourcePath = QStringLiteral("/media/label/Tracks %1/%2/%3 %4.wav")
                           .arg(source)
                           .arg(filed ? QStringLiteral("%1 - Release %2").arg(t.artist).arg(release)
                                      : QStringLiteral("Loose %1").arg(i % 400))
                           .arg(i % 20 + 1, 2, 10, QChar(u'0'))
                           .arg(t.title);
        t.fileName = t.sourcePath.mid(t.sourcePath.lastIndexOf(u'/') + 1);
        t.contentKey = QStringLiteral("content-%1").arg(i);
        if (filed) lib.state.decisions[t.contentKey].releaseID = QStringLiteral("rel%1").arg(release);
        lib.tracks.append(t);
    }
    // One track in fifty is filed as the same recording as its neighbour.
    for (int i = 50; i < kTracks; i += 50)
        lib.aliases[QStringLiteral("track-%1").arg(i - 1)].append(QStringLiteral("track-%1").arg(i));
    QHash<QString, ReleaseSuggester::FolderRoot> roots;
    for (auto it = lib.sources.cbegin(); it != lib.sources.cend(); ++it) roots.insert(it.key(), it.value());
    lib.facts = ReleaseSuggester::facts(lib.tracks, {}, roots);
    return lib;
}

inline const Library& library() {
    static const Library lib = makeLibrary();
    return lib;
}

struct Regrouped {
    ReleaseGroups releases;
    Grouping::Catalog catalog;
};

// What the app model does with a reload's snapshot: release groups, then the
// catalog from the tracks renamed by their release and the aliases turned
// around.
inline Regrouped regroup(const Library& lib) {
    Regrouped out;
    out.releases = releaseGroups(lib.tracks, lib.state, lib.facts, lib.aliases);
    QList<TrackRow> tracks = lib.tracks;
    for (TrackRow& t : tracks) t.release = out.releases.releaseName.value(t.id);
    QHash<QString, QString> aliasOf;
    for (const auto& [canonical, ids] : lib.aliases)
        for (const QString& id : ids) aliasOf.insert(id, canonical);
    out.catalog = Grouping::Catalog(tracks, lib.sources, out.releases.creditOfTrack, aliasOf);
    return out;
}

constexpr int kFinds = 100'000;
constexpr int kVideos = 60'000;
constexpr int kFolders = 200;

inline QList<Clip> makeFinds(const Library& lib, const ReleaseGroups& releases) {
    QList<Clip> clips;
    clips.reserve(kFinds);
    for (int i = 0; i < kFinds; ++i) {
        // The index hands out the finds of one video together.
        const int v = int(qint64(i) * kVideos / kFinds);
        const TrackRow& t = lib.tracks[int((qint64(i) * 7919) % kTracks)];
        Clip c;
        c.videoID = QStringLiteral("video-%1").arg(v);
        c.trackID = t.id;
        c.title = t.title;
        c.artist = t.artist;
        c.release = releases.releaseName.value(t.id);
        c.sourceID = QStringLiteral("folder-%1").arg(v % kFolders);
        c.sourcePath = QStringLiteral("/media/footage/Shoot %1").arg(v % kFolders);
        c.relPath = QStringLiteral("Day %1/clip %2.mp4").arg(v % 30).arg(v);
        c.fileName = QStringLiteral("clip %1.mp4").arg(v);
        // A tenth of the videos are copies: pairs share a recording key.
        if (v % 10 == 0) c.recording = QStringLiteral("rec-%1").arg(v / 20);
        c.windows = 1 + i % 9;
        c.familyWindows = c.windows + i % 2;
        c.halvesAgree = i % 3 == 0;
        c.duration = 30 + v % 600;
        c.clipStart = i % 300;
        c.createdAt = 1.7e9 + i;
        c.filmed = 1.6e9 + v * 60.0;
        c.playedRate = i % 4 == 0 ? 1.02 : 0;
        if (i % 20 == 0) c.state = i % 40 == 0 ? ClipState::rejected : ClipState::confirmed;
        clips.append(c);
    }
    return clips;
}

}  // namespace sonark::bench::grouping
