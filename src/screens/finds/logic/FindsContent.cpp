#include "screens/finds/logic/FindsContent.h"

#include <algorithm>

namespace sonark::FindsContent {

Main main(qint64 catalogTracks, qint64 videos) {
    if (catalogTracks <= 0) return Main::emptyCatalog;
    if (videos <= 0) return Main::noFootage;
    return Main::panes;
}

const SongGroup* selectedSong(const QList<SongGroup>& songs, const std::optional<QString>& selectedSongID,
                              qsizetype* hint) {
    if (!selectedSongID) return nullptr;
    const qsizetype n = songs.size();
    const qsizetype from = hint ? std::clamp<qsizetype>(*hint, 0, std::max<qsizetype>(n - 1, 0)) : 0;
    // Outwards from the hint: from, from + 1, from - 1, from + 2, ...
    for (qsizetype step = 0; step < 2 * n; ++step) {
        const qsizetype i = step % 2 == 0 ? from + step / 2 : from - (step + 1) / 2;
        if (i < 0 || i >= n) continue;
        if (songs[i].id == *selectedSongID) {
            if (hint) *hint = i;
            return &songs[i];
        }
    }
    return nullptr;
}

Pane pane(const QList<SongGroup>& songs, const std::optional<QString>& selectedSongID, qsizetype* hint) {
    if (selectedSong(songs, selectedSongID, hint)) return Pane::song;
    return songs.isEmpty() ? Pane::nothingListed : Pane::pickATrack;
}

std::optional<ReleaseGroup> headerRelease(const Screen& screen, const QList<ReleaseGroup>& releases) {
    if (screen.kind != Screen::Kind::release || !screen.id) return std::nullopt;
    for (const ReleaseGroup& release : releases)
        if (release.id == *screen.id) return release;
    return std::nullopt;
}

}  // namespace sonark::FindsContent
