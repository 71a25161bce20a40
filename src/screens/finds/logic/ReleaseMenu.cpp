/*
 * Works out the release actions for the chosen songs: it finds the shown release, gathers the
 * songs' tracks filed on it, then enables the actions from that list.
 */
#include "screens/finds/logic/ReleaseMenu.h"

#include <QSet>

namespace sonark {

std::optional<ReleaseMenu> releaseMenu(const Screen& screen, const QList<SongGroup>& songs, const QStringList& menuSongs,
                                       const QList<ReleaseGroup>& releases) {
    if (screen.kind != Screen::Kind::release || !screen.id) return std::nullopt;
    const ReleaseGroup* shown = nullptr;
    for (const ReleaseGroup& release : releases)
        if (release.id == *screen.id) {
            shown = &release;
            break;
        }
    if (!shown) return std::nullopt;

    ReleaseMenu menu;
    menu.releaseID = shown->id;
    const QSet<QString> chosen(menuSongs.cbegin(), menuSongs.cend());
    const QSet<QString> onRelease(shown->trackIDs.cbegin(), shown->trackIDs.cend());
    for (const SongGroup& song : songs) {
        if (!chosen.contains(song.id)) continue;
        // A song can have tracks on several releases; with a and b chosen but only a on this one,
        // just a is acted on.
        for (const QString& track : song.trackIDs)
            if (onRelease.contains(track)) menu.tracks << track;
    }
    const bool any = !menu.tracks.isEmpty();
    menu.splitEnabled = any;
    menu.noneEnabled = any;
    // Moving needs a second release as its target, whereas splitting and removing need only a
    // track.
    menu.moveEnabled = any && releases.size() >= 2;
    for (const ReleaseGroup& release : releases)
        if (release.id != shown->id) menu.moveTargets << ReleaseMenu::Target{release.id, release.title()};
    return menu;
}

}  // namespace sonark
