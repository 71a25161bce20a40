/*
 * Picks the content by testing cases in a fixed order, where the first that holds wins. pane asks
 * selectedSong, so a stale id counts as no selection there too, and both work on the caller's
 * hint.
 */
#include "screens/finds/logic/FindsContent.h"

#include "screens/finds/logic/OutwardSearch.h"

#include <algorithm>

namespace sonark::FindsContent {

Main main(qint64 catalogTracks, qint64 videos) {
    // Tested before the videos: 0 tracks and 0 videos give emptyCatalog.
    if (catalogTracks <= 0) return Main::emptyCatalog;
    if (videos <= 0) return Main::noFootage;
    return Main::panes;
}

// The result points into `songs`, so it is good only while that list lives unchanged.
const SongGroup* selectedSong(const QList<SongGroup>& songs, const std::optional<QString>& selectedSongID,
                              qsizetype* hint) {
    if (!selectedSongID) return nullptr;
    const std::optional<qsizetype> at = searchOutwards(songs.size(), hint ? *hint : 0,
                                                       [&](qsizetype i) { return songs[i].id == *selectedSongID; });
    if (!at) return nullptr;
    // A failed search leaves the hint where it was.
    if (hint) *hint = *at;
    return &songs[*at];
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
