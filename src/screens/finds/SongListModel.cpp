/*
 * Keeps a flat vector of row entries over nested artist and song lists, and moves it from one
 * source to the next with the smallest set of row signals the diff allows. An entry holds only
 * indexes into source_.groups, so the entries and the source must change together. apply is the
 * one place that changes either; the const readers resolve a row through its entry. Song texts are
 * made lazily into rows_, which is keyed by song id and so survives rows shifting up or down.
 */
#include "screens/finds/SongListModel.h"

#include "screens/finds/logic/OutwardSearch.h"

#include <algorithm>

namespace sonark {

SongListModel::SongListModel(QObject* parent) : QAbstractListModel(parent) {}

namespace song_list_model {

// Lines up two lists of ids: for each old position, its new position, or -1
// when the id is gone. None when the ids that stay change their order. The
// common head and tail are matched in place, so one song taken out costs a
// walk over the ids and no table.
template <typename OldId, typename NewId>
std::optional<std::vector<qsizetype>> lineUp(qsizetype oldCount, qsizetype newCount, OldId oldId, NewId newId) {
    std::vector<qsizetype> to(size_t(oldCount), -1);
    qsizetype head = 0;
    while (head < oldCount && head < newCount && oldId(head) == newId(head)) {
        to[size_t(head)] = head;
        ++head;
    }
    qsizetype tail = 0;
    // Both bounds leave out the head, so no position is matched from both ends: for [a] against
    // [a, a] the head takes the only old id and the tail stays 0.
    while (tail < oldCount - head && tail < newCount - head && oldId(oldCount - 1 - tail) == newId(newCount - 1 - tail)) {
        to[size_t(oldCount - 1 - tail)] = newCount - 1 - tail;
        ++tail;
    }
    const qsizetype newEnd = newCount - tail;
    // Only the middle needs a table. Old [a, b, c, d] against new [a, c, x, d] has head 1 and tail
    // 1; b is not found and stays -1, c is found at 1, and the result is {0, -1, 1, 3}.
    if (head < oldCount - tail && head < newEnd) {
        QHash<QString, qsizetype> at;
        at.reserve(newEnd - head);
        for (qsizetype n = head; n < newEnd; ++n) at.insert(newId(n), n);
        // Every middle match lies at head or later, so the first one found always passes the order
        // check.
        qsizetype last = head - 1;
        for (qsizetype o = head; o < oldCount - tail; ++o) {
            const auto found = at.constFind(oldId(o));
            if (found == at.cend()) continue;
            // Kept ids must keep their order (and an id met twice is a reorder).
            if (*found <= last) return std::nullopt;
            last = *found;
            to[size_t(o)] = *found;
        }
    }
    return to;
}

}  // namespace song_list_model

std::optional<SongListModel::Diff> SongListModel::diff(const QList<ArtistGroup>& before, const QList<ArtistGroup>& after) {
    using song_list_model::lineUp;
    const std::optional<std::vector<qsizetype>> groups = lineUp(
        before.size(), after.size(), [&](qsizetype g) -> const QString& { return before[g].id; },
        [&](qsizetype g) -> const QString& { return after[g].id; });
    if (!groups) return std::nullopt;
    // Running row starts of the new artists, each taking one header row plus its songs: artists
    // with 2 and 3 songs give 0, 3, 7. The extra last element is the total row count, which is 0
    // for an empty list.
    std::vector<qsizetype> afterStart(size_t(after.size()) + 1, 0);
    for (qsizetype g = 0; g < after.size(); ++g) afterStart[size_t(g) + 1] = afterStart[size_t(g)] + 1 + after[g].songs.size();
    Diff diff;
    // Every new row counts as coming until an old row is found to stay. The gone flags are instead
    // appended in old row order, so each branch below must add exactly one per row of its artist.
    diff.come.assign(size_t(afterStart.back()), 1);
    for (qsizetype g = 0; g < before.size(); ++g) {
        const QList<SongGroup>& songs = before[g].songs;
        const qsizetype n = (*groups)[size_t(g)];
        if (n < 0) {
            diff.gone.insert(diff.gone.end(), size_t(1 + songs.size()), 1);
            continue;
        }
        const QList<SongGroup>& next = after[n].songs;
        const qsizetype at = afterStart[size_t(n)];
        diff.gone.push_back(0);  // the artist's header stays
        diff.come[size_t(at)] = 0;
        // The lists handed on unchanged: every song stays.
        if (songs.isSharedWith(next)) {
            diff.gone.insert(diff.gone.end(), size_t(songs.size()), 0);
            std::fill_n(diff.come.begin() + at + 1, songs.size(), 0);
            continue;
        }
        // Songs are matched only inside their own artist, so a song that moves to another artist
        // is removed there and inserted here. A reorder within any one artist gives up the whole
        // diff.
        const std::optional<std::vector<qsizetype>> kept = lineUp(
            songs.size(), next.size(), [&](qsizetype s) -> const QString& { return songs[s].id; },
            [&](qsizetype s) -> const QString& { return next[s].id; });
        if (!kept) return std::nullopt;
        for (const qsizetype s : *kept) {
            diff.gone.push_back(s < 0);
            if (s >= 0) diff.come[size_t(at + 1 + s)] = 0;
        }
    }
    return diff;
}

std::vector<SongListModel::Entry> SongListModel::entriesOf(const QList<ArtistGroup>& groups) {
    qsizetype rows = groups.size();
    for (const ArtistGroup& group : groups) rows += group.songs.size();
    std::vector<Entry> entries;
    entries.reserve(size_t(rows));
    for (qsizetype g = 0; g < groups.size(); ++g) {
        entries.push_back({g, -1});
        for (qsizetype s = 0; s < groups[g].songs.size(); ++s) entries.push_back({g, s});
    }
    return entries;
}

// Each artist has exactly one header entry, so the entries less the artists are the songs.
void SongListModel::countSongs() { songCount_ = int(entries_.size()) - int(source_.groups.size()); }

bool SongListModel::apply(Source next) {
    // The waveforms are compared by address alone; new levels inside the same map are noticed only
    // through a changed textsGen.
    const bool textsChanged = next.textsGen != source_.textsGen || next.waveforms != source_.waveforms;
    // Lists handed on unchanged (the model's own, shared) cost one comparison.
    if (!textsChanged && next.groups.isSharedWith(source_.groups)) return false;
    std::vector<Entry> nextEntries = entriesOf(next.groups);
    const std::optional<Diff> change = diff(source_.groups, next.groups);
    // Texts are keyed by song id, so a song that stays would otherwise keep showing its old text.
    // The reset path relies on this clear.
    if (textsChanged) rows_.clear();
    if (!change) {
        beginResetModel();
        source_ = std::move(next);
        entries_ = std::move(nextEntries);
        countSongs();
        endResetModel();
        ++resets_;
        return true;
    }
    const std::vector<char>& gone = change->gone;
    const std::vector<char>& come = change->come;

    bool moved = false;
    // Removes, from the end so the earlier rows keep their numbers; the
    // views may still read the old rows meanwhile.
    for (int row = int(gone.size()) - 1; row >= 0;) {
        if (!gone[size_t(row)]) {
            --row;
            continue;
        }
        // Neighbouring rows go in one signal. Old A, a1, a2, B, b1 against new A, a2, B, b1, b2
        // flags old row 1 as gone and new row 4 as coming: one remove, then one insert.
        int first = row;
        while (first > 0 && gone[size_t(first - 1)]) --first;
        beginRemoveRows({}, first, row);
        entries_.erase(entries_.begin() + first, entries_.begin() + row + 1);
        endRemoveRows();
        moved = true;
        row = first - 1;
    }
    // The rows left are the kept ones, in the new list's order: point them
    // at the new groups, then insert what is new.
    std::vector<Entry> kept;
    // Surviving entries still hold old group and song indexes, which may have shifted. Taking them
    // from nextEntries gives the same rows in the same order with indexes valid in the new source,
    // so no signal is needed for the swap.
    kept.reserve(entries_.size());
    for (size_t i = 0; i < nextEntries.size(); ++i)
        if (!come[i]) kept.push_back(nextEntries[i]);
    source_ = std::move(next);
    entries_ = std::move(kept);
    // Inserts run front to back: everything above `row` already matches the new list, so a row
    // number here is final and also indexes nextEntries.
    for (int row = 0; row < int(come.size());) {
        if (!come[size_t(row)]) {
            ++row;
            continue;
        }
        int last = row;
        while (last + 1 < int(come.size()) && come[size_t(last + 1)]) ++last;
        beginInsertRows({}, row, last);
        entries_.insert(entries_.begin() + row, nextEntries.begin() + row, nextEntries.begin() + last + 1);
        endInsertRows();
        moved = true;
        row = last + 1;
    }
    countSongs();
    // Rows the views read while rows went and came were made from the old lists.
    if (textsChanged) rows_.clear();
    if (textsChanged && !entries_.empty()) emit dataChanged(index(0), index(int(entries_.size()) - 1));
    return moved;
}

int SongListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(entries_.size()); }

bool SongListModel::isHeader(int row) const { return row >= 0 && row < int(entries_.size()) && entries_[size_t(row)].song < 0; }

// Answers for song rows too, giving the artist they stand under. The pointer reaches into source_,
// so don't keep it across an apply.
const ArtistGroup* SongListModel::artist(int row) const {
    if (row < 0 || row >= int(entries_.size())) return nullptr;
    return &source_.groups[entries_[size_t(row)].group];
}

const SongGroup* SongListModel::song(int row) const {
    if (row < 0 || row >= int(entries_.size()) || entries_[size_t(row)].song < 0) return nullptr;
    const Entry& entry = entries_[size_t(row)];
    return &source_.groups[entry.group].songs[entry.song];
}

// Headers and rows out of range share one empty SongRow. Use the reference at once: a later call
// may insert into rows_, and apply may clear it.
const SongRow& SongListModel::songRow(int row) const {
    static const SongRow none;
    const SongGroup* s = song(row);
    if (!s) return none;
    auto kept = rows_.find(s->id);
    if (kept == rows_.end())
        kept = rows_.insert(s->id, SongRow::of(*s, SongRow::isTyped(*s, source_.trackIndex),
                                               source_.waveforms ? SongRow::waveformOf(*s, *source_.waveforms)
                                                                 : QList<float>()));
    return *kept;
}

// A hit becomes the next walk's start, also when `near` was given; a miss leaves the hint as it
// was.
std::optional<int> SongListModel::rowOfSong(const QString& id, std::optional<int> near) const {
    const std::optional<qsizetype> row =
        searchOutwards(qsizetype(entries_.size()), near.value_or(int(rowHint_)), [&](qsizetype r) {
            const Entry& entry = entries_[size_t(r)];
            return entry.song >= 0 && source_.groups[entry.group].songs[entry.song].id == id;
        });
    if (!row) return std::nullopt;
    rowHint_ = *row;
    return int(*row);
}

// With headers of 30 and songs of 58, the row after an artist with two songs starts at 30 + 58 +
// 58 = 146. A row past the end gives the height of the whole list.
qint64 SongListModel::offsetOf(int row, int headerHeight, int songHeight) const {
    qint64 offset = 0;
    for (int i = 0; i < row && i < int(entries_.size()); ++i) offset += entries_[size_t(i)].song < 0 ? headerHeight : songHeight;
    return offset;
}

QVariant SongListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(entries_.size())) return {};
    const int row = index.row();
    const bool header = isHeader(row);
    // The range check and `header` together guarantee that the artist and song pointers used below
    // are not null.
    switch (role) {
    case HeaderRole: return header;
    case IdRole: return header ? artist(row)->id : song(row)->id;
    case CountRole: return header ? SongSections::countText(artist(row)->clipCount) : QVariant();
    case Qt::DisplayRole: return header ? artist(row)->name : songRow(row).title;
    case Qt::AccessibleTextRole:
        if (header) return artist(row)->name + QStringLiteral(", ") + SongSections::countText(artist(row)->clipCount);
        return songRow(row).title + QStringLiteral(", ") + songRow(row).detail.trimmed() + QStringLiteral(", ") +
               songRow(row).clipsRead;
    default: return {};
    }
}

Qt::ItemFlags SongListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // A header is never chosen.
    if (isHeader(index.row())) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

}  // namespace sonark
