// The find in focus on the finds screen. Many views read it on every update,
// so the answer is kept until the song, the song lists, the clip order or the
// chosen finds change.

#include "model/AppModel.h"

#include <algorithm>

namespace sonark {

namespace {

// The first find of the song in clip order that `wanted` accepts: the one a
// stable sort would put first.
template <class Wanted>
std::optional<Clip> firstInClipOrder(const ClipSlice& clips, const ClipSort& order, Wanted wanted) {
    std::optional<Clip> first;
    for (qsizetype i = 0; i < clips.size(); ++i) {
        Clip clip = clips.at(i);
        if (wanted(clip) && (!first || order.before(clip, *first))) first = std::move(clip);
    }
    return first;
}

}  // namespace

std::optional<Clip> AppModel::firstClipToFocus(const SongGroup& song) const {
    if (auto open = firstInClipOrder(song.clips, clipSort(), [](const Clip& c) { return c.state == ClipState::open; }))
        return open;
    return firstInClipOrder(song.clips, clipSort(), [](const Clip&) { return true; });
}

std::optional<Clip> AppModel::focusedClip() const {
    if (!selectedSongID()) return std::nullopt;
    const QList<SongGroup>& listed = songs();
    const auto song =
        std::find_if(listed.cbegin(), listed.cend(), [&](const SongGroup& s) { return s.id == *selectedSongID(); });
    if (song == listed.cend()) return std::nullopt;
    FocusKey key{song->id, songsGen, clipSort(), selectedClipIDs()};
    if (focusKept && focusKept->first == key) return focusKept->second;
    const QSet<QString>& chosen = selectedClipIDs();
    std::optional<Clip> focused =
        firstInClipOrder(song->clips, clipSort(), [&](const Clip& c) { return chosen.contains(c.id()); });
    if (!focused) focused = firstInClipOrder(song->clips, clipSort(), [](const Clip&) { return true; });
    focusKept.emplace(std::move(key), focused);
    return focused;
}

}  // namespace sonark
