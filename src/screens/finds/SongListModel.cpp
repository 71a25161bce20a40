#include "screens/finds/SongListModel.h"

#include <QSet>

namespace sonark {

SongListModel::SongListModel(QObject* parent) : QAbstractListModel(parent) {}

QString SongListModel::keyOf(const QList<ArtistGroup>& groups, const Entry& entry) {
    const ArtistGroup& group = groups[entry.group];
    // A header and a song never share a key, nor songs of different artists.
    if (entry.song < 0) return QStringLiteral("a\n") + group.id;
    return QStringLiteral("s\n") + group.id + QLatin1Char('\n') + group.songs[entry.song].id;
}

std::vector<SongListModel::Entry> SongListModel::entriesOf(const QList<ArtistGroup>& groups) {
    std::vector<Entry> entries;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        entries.push_back({g, -1});
        for (qsizetype s = 0; s < groups[g].songs.size(); ++s) entries.push_back({g, s});
    }
    return entries;
}

void SongListModel::rebuildIndex() {
    songRows_.clear();
    songCount_ = 0;
    songRows_.reserve(qsizetype(entries_.size()));
    for (int row = 0; row < int(entries_.size()); ++row) {
        const Entry& entry = entries_[size_t(row)];
        if (entry.song < 0) continue;
        ++songCount_;
        songRows_.insert(source_.groups[entry.group].songs[entry.song].id, row);
    }
}

bool SongListModel::apply(Source next) {
    const bool textsChanged = next.textsGen != source_.textsGen || next.waveforms != source_.waveforms;
    // Lists handed on unchanged (the model's own, shared) cost one comparison.
    if (!textsChanged && next.groups == source_.groups) return false;
    const std::vector<Entry> nextEntries = entriesOf(next.groups);
    const QStringList& oldKeys = keys_;
    const QSet<QString>& oldSet = keySet_;
    QStringList newKeys;
    newKeys.reserve(qsizetype(nextEntries.size()));
    for (const Entry& e : nextEntries) newKeys << keyOf(next.groups, e);
    const QSet<QString> newSet(newKeys.cbegin(), newKeys.cend());

    bool reset = oldSet.size() != oldKeys.size() || newSet.size() != newKeys.size();  // repeated keys: no diff
    if (!reset) {
        // The rows that stay must stay in their order.
        qsizetype j = 0;
        for (const QString& key : oldKeys) {
            if (!newSet.contains(key)) continue;
            while (j < newKeys.size() && !oldSet.contains(newKeys[j])) ++j;
            if (j >= newKeys.size() || newKeys[j] != key) {
                reset = true;
                break;
            }
            ++j;
        }
    }
    if (textsChanged) rows_.clear();
    if (reset) {
        beginResetModel();
        source_ = std::move(next);
        entries_ = nextEntries;
        keys_ = std::move(newKeys);
        keySet_ = newSet;
        rebuildIndex();
        endResetModel();
        ++resets_;
        return true;
    }

    bool moved = false;
    // Removes, from the end so the earlier rows keep their numbers; the
    // views may still read the old rows meanwhile.
    for (int row = int(oldKeys.size()) - 1; row >= 0;) {
        if (newSet.contains(oldKeys[row])) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !newSet.contains(oldKeys[first - 1])) --first;
        beginRemoveRows({}, first, row);
        entries_.erase(entries_.begin() + first, entries_.begin() + row + 1);
        endRemoveRows();
        moved = true;
        row = first - 1;
    }
    // The rows left are the kept ones, in the new list's order: point them
    // at the new groups, then insert what is new.
    std::vector<Entry> kept;
    kept.reserve(entries_.size());
    for (size_t i = 0; i < nextEntries.size(); ++i)
        if (oldSet.contains(newKeys[qsizetype(i)])) kept.push_back(nextEntries[i]);
    source_ = std::move(next);
    entries_ = std::move(kept);
    for (int row = 0; row < int(newKeys.size());) {
        if (oldSet.contains(newKeys[row])) {
            ++row;
            continue;
        }
        int last = row;
        while (last + 1 < int(newKeys.size()) && !oldSet.contains(newKeys[last + 1])) ++last;
        beginInsertRows({}, row, last);
        entries_.insert(entries_.begin() + row, nextEntries.begin() + row, nextEntries.begin() + last + 1);
        endInsertRows();
        moved = true;
        row = last + 1;
    }
    keys_ = std::move(newKeys);
    keySet_ = newSet;
    rebuildIndex();
    // Rows the views read while rows went and came were made from the old lists.
    if (textsChanged) rows_.clear();
    if (textsChanged && !entries_.empty()) emit dataChanged(index(0), index(int(entries_.size()) - 1));
    return moved;
}

int SongListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(entries_.size()); }

bool SongListModel::isHeader(int row) const { return row >= 0 && row < int(entries_.size()) && entries_[size_t(row)].song < 0; }

const ArtistGroup* SongListModel::artist(int row) const {
    if (row < 0 || row >= int(entries_.size())) return nullptr;
    return &source_.groups[entries_[size_t(row)].group];
}

const SongGroup* SongListModel::song(int row) const {
    if (row < 0 || row >= int(entries_.size()) || entries_[size_t(row)].song < 0) return nullptr;
    const Entry& entry = entries_[size_t(row)];
    return &source_.groups[entry.group].songs[entry.song];
}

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

std::optional<int> SongListModel::rowOfSong(const QString& id) const {
    const auto row = songRows_.constFind(id);
    if (row == songRows_.cend()) return std::nullopt;
    return *row;
}

qint64 SongListModel::offsetOf(int row, int headerHeight, int songHeight) const {
    qint64 offset = 0;
    for (int i = 0; i < row && i < int(entries_.size()); ++i) offset += entries_[size_t(i)].song < 0 ? headerHeight : songHeight;
    return offset;
}

QVariant SongListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(entries_.size())) return {};
    const int row = index.row();
    const bool header = isHeader(row);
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
