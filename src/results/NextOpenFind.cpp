/*
 * Widens the search step by step: first the ids after the answered one in the shown list, then
 * each song in a wrap-around order, taking its first open clip under the given sort. The shown
 * lists give only the order; whether a find is open is read from the regrouped songs, so an id
 * that is gone from them is passed over. ClipSort compares through compareBy, one key at a time.
 */
#include "results/NextOpenFind.h"

#include "results/ClipSortFields.h"

#include <QSet>

#include <algorithm>

namespace sonark {

namespace {

int compareBy(ClipSort::Field field, const Clip& a, const Clip& b) {
    if (clipSortFields::isText(field))
        return clipSortFields::compareTexts(field, clipSortFields::textOf(field, a), clipSortFields::textOf(field, b));
    const double x = clipSortFields::numberOf(field, a, a.createdAt);
    const double y = clipSortFields::numberOf(field, b, b.createdAt);
    return x < y ? -1 : y < x ? 1 : 0;
}

// The pointer leads into the caller's list and holds only while that list is unchanged.
const SongGroup* songWithID(const QList<SongGroup>& songs, const QString& id) {
    const auto found = std::find_if(songs.cbegin(), songs.cend(), [&](const SongGroup& s) { return s.id == id; });
    return found != songs.cend() ? &*found : nullptr;
}

}  // namespace

// The first key that tells the clips apart decides, and a descending key turns its result round.
// Equal clips give false both ways, as std::stable_sort requires.
bool ClipSort::before(const Clip& a, const Clip& b) const {
    for (const Key& k : keys)
        if (const int c = compareBy(k.field, a, b)) return k.ascending ? c < 0 : c > 0;
    return false;
}

void ClipSort::sort(QList<Clip>& clips) const {
    std::stable_sort(clips.begin(), clips.end(), [this](const Clip& a, const Clip& b) { return before(a, b); });
}

std::optional<NextFind> nextOpenFind(const QString& answeredID, const QStringList& shownFindIDs,
                                     const std::optional<QString>& selectedSongID, const QList<SongGroup>& songs,
                                     const QStringList& shownSongIDs, const ClipSort& sort) {
    // 1. Further down the same song.
    if (selectedSongID) {
        if (const SongGroup* song = songWithID(songs, *selectedSongID)) {
            const qsizetype at = shownFindIDs.indexOf(answeredID);
            if (at >= 0) {
                QSet<QString> open;
                for (const Clip& c : song->clips)
                    if (c.state == ClipState::open) open.insert(c.id());
                // With a, b, c, d shown and b answered, c and then d are tried; a is left to the
                // search by songs below.
                for (qsizetype i = at + 1; i < shownFindIDs.size(); ++i)
                    if (open.contains(shownFindIDs[i])) return NextFind{song->id, shownFindIDs[i]};
            }
        }
    }

    // 2. The songs below, then above, then the song itself; then new songs.
    QStringList order;
    const qsizetype selectedAt = selectedSongID ? shownSongIDs.indexOf(*selectedSongID) : -1;
    if (selectedAt >= 0) {
        // Shown A, B, C, D with B selected gives C, D, A, B.
        order = shownSongIDs.mid(selectedAt + 1) + shownSongIDs.mid(0, selectedAt);
        order.append(*selectedSongID);
    } else {
        order = shownSongIDs;
    }
    QSet<QString> listed(order.cbegin(), order.cend());
    for (const SongGroup& s : songs)
        if (!listed.contains(s.id)) {
            listed.insert(s.id);
            order.append(s.id);
        }

    // 3. The first open find of each song in the clip order.
    for (const QString& id : order) {
        const SongGroup* song = songWithID(songs, id);
        if (!song) continue;
        // The sort works in place, so it gets a copy and the caller's songs keep their order.
        QList<Clip> clips = song->clips;
        sort.sort(clips);
        const auto open = std::find_if(clips.cbegin(), clips.cend(), [](const Clip& c) { return c.state == ClipState::open; });
        if (open != clips.cend()) return NextFind{song->id, open->id()};
    }
    return std::nullopt;
}

}  // namespace sonark
