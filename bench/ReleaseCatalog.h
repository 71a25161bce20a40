#pragma once

// The generated label catalog the release benchmarks share.

#include "core/ReleaseFacts.h"

#include <QHash>
#include <QList>
#include <QString>

#include <map>

namespace sonark::bench {

struct Catalog {
    QList<TrackRow> tracks;
    std::map<QString, TrackTags> tags;
    QHash<QString, ReleaseSuggester::FolderRoot> sources;
};

// 10,000 tracks in 1,500 folders of three tracks folders: release folders
// named with catalog numbers, dates and «Artist - Title», some with Masters
// folders inside, some plain; titles with version brackets, « - » versions
// and remix credits; file names numbered plainly, by vinyl side or not at
// all; tags on every other track.
inline Catalog makeCatalog(int trackCount, int folderCount) {
    static const char* const versions[] = {"", " (Extended Mix)", " - Radio Edit", " (Kestrel Remix)",
                                           " [Remastered] (Club Mix)", " (Instrumental)", " (feat. Ann Vale)"};
    Catalog c;
    for (int s = 0; s < 3; ++s) {
        const QString id = QStringLiteral("src%1").arg(s);
        c.sources.insert(id, {QStringLiteral("/media/label/Tracks %1").arg(s), QStringLiteral("Tracks %1").arg(s)});
    }
    for (int i = 0; i < trackCount; ++i) {
        const int folder = i % folderCount;
        const int place = i / folderCount + 1;
        const int source = folder % 3;
        const QString artist = QStringLiteral("Artist %1").arg(folder % 400);
        QString folderName;
        switch (folder % 4) {
        case 0: folderName = QStringLiteral("%1 %2 - Release %3").arg(folder, 3, 10, QChar(u'0')).arg(artist).arg(folder); break;
        case 1: folderName = QStringLiteral("%1 - Night Album %2 12.03.21").arg(artist).arg(folder); break;
        case 2: folderName = QStringLiteral("Loose Folder %1").arg(folder); break;
        default: folderName = QStringLiteral("VA - Summer Sampler %1").arg(folder); break;
        }
        const QString masters = folder % 5 == 0 ? QStringLiteral("/Masters") : QString();
        const QString song = QStringLiteral("Song %1").arg(i % 3000);
        const QString title = artist + QStringLiteral(" - ") + song + QString::fromUtf8(versions[i % 7]);
        const QString number = folder % 6 == 0 ? QStringLiteral("A%1 ").arg(place) : QStringLiteral("%1 ").arg(place, 2, 10, QChar(u'0'));
        const QString fileName = number + title + QStringLiteral(".wav");

        TrackRow t;
        t.seq = i + 1;
        t.id = QStringLiteral("t%1").arg(i);
        t.title = title;
        t.artist = artist;
        t.folderID = QStringLiteral("src%1").arg(source);
        t.fileName = fileName;
        t.sourcePath = c.sources[t.folderID].path + u'/' + folderName + masters + u'/' + fileName;
        t.duration = 240;
        t.contentKey = i % 10 == 0 ? QString() : QStringLiteral("ck%1").arg(i);
        c.tracks.append(t);
        if (i % 2 == 0) {
            TrackTags tags;
            tags.album = QStringLiteral("Release %1").arg(folder);
            tags.albumArtist = artist;
            tags.trackNo = place;
            c.tags.emplace(t.id, tags);
        }
    }
    return c;
}

}  // namespace sonark::bench
