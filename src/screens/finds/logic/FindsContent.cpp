#include "screens/finds/logic/FindsContent.h"

namespace sonark::FindsContent {

Main main(qint64 catalogTracks, qint64 videos) {
    if (catalogTracks <= 0) return Main::emptyCatalog;
    if (videos <= 0) return Main::noFootage;
    return Main::panes;
}

const SongGroup* selectedSong(const QList<SongGroup>& songs, const std::optional<QString>& selectedSongID) {
    if (!selectedSongID) return nullptr;
    for (const SongGroup& song : songs)
        if (song.id == *selectedSongID) return &song;
    return nullptr;
}

Pane pane(const QList<SongGroup>& songs, const std::optional<QString>& selectedSongID) {
    if (selectedSong(songs, selectedSongID)) return Pane::song;
    return songs.isEmpty() ? Pane::nothingListed : Pane::pickATrack;
}

std::optional<ReleaseGroup> headerRelease(const Screen& screen, const QList<ReleaseGroup>& releases) {
    if (screen.kind != Screen::Kind::release || !screen.id) return std::nullopt;
    for (const ReleaseGroup& release : releases)
        if (release.id == *screen.id) return release;
    return std::nullopt;
}

}  // namespace sonark::FindsContent
