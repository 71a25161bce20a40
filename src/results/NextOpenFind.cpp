#include "results/NextOpenFind.h"

#include "core/Confidence.h"
#include "core/Text.h"

#include <QSet>

#include <algorithm>

namespace sonark {

namespace {

template <typename T>
int compareValues(const T& a, const T& b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

int compareBy(ClipSort::Field field, const Clip& a, const Clip& b) {
    switch (field) {
    case ClipSort::Field::filmed: return compareValues(a.filmed, b.filmed);
    case ClipSort::Field::createdAt: return compareValues(a.createdAt, b.createdAt);
    case ClipSort::Field::title: return text::compareLocalizedCaseInsensitive(a.title, b.title);
    case ClipSort::Field::artist: return text::compareLocalizedCaseInsensitive(a.artist, b.artist);
    case ClipSort::Field::fileName: return text::compareFileManagerOrder(a.fileName, b.fileName);
    case ClipSort::Field::windows: return compareValues(a.bestWindows(), b.bestWindows());
    // A surer band has the higher rank.
    case ClipSort::Field::confidence: return compareValues(confidenceRank(confidenceOf(a)), confidenceRank(confidenceOf(b)));
    case ClipSort::Field::clipStart: return compareValues(a.clipStart, b.clipStart);
    case ClipSort::Field::duration: return compareValues(a.duration, b.duration);
    }
    return 0;
}

const SongGroup* songWithID(const QList<SongGroup>& songs, const QString& id) {
    const auto found = std::find_if(songs.cbegin(), songs.cend(), [&](const SongGroup& s) { return s.id == id; });
    return found != songs.cend() ? &*found : nullptr;
}

}  // namespace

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
                for (qsizetype i = at + 1; i < shownFindIDs.size(); ++i)
                    if (open.contains(shownFindIDs[i])) return NextFind{song->id, shownFindIDs[i]};
            }
        }
    }

    // 2. The songs below, then above, then the song itself; then new songs.
    QStringList order;
    const qsizetype selectedAt = selectedSongID ? shownSongIDs.indexOf(*selectedSongID) : -1;
    if (selectedAt >= 0) {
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
        QList<Clip> clips = song->clips;
        sort.sort(clips);
        const auto open = std::find_if(clips.cbegin(), clips.cend(), [](const Clip& c) { return c.state == ClipState::open; });
        if (open != clips.cend()) return NextFind{song->id, open->id()};
    }
    return std::nullopt;
}

}  // namespace sonark
