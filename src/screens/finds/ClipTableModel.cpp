/*
 * Brings a table view up to date with a new list of finds at the least cost. show() hands the
 * finds to sorted_, which answers with what was reordered, removed or changed, and rows_ then
 * follows inside the matching begin and end calls. So sorted_ runs ahead of rows_ for a moment,
 * and data() reads rows_ alone. The cell texts are cached by find id in cells_. An entry has to be
 * dropped whenever its find or its current mark changes, or the view keeps painting the old text.
 */
#include "screens/finds/ClipTableModel.h"

#include "model/AppModel.h"

#include <algorithm>

namespace sonark {

ClipTableModel::ClipTableModel(const AppModel& model, QObject* parent) : QAbstractTableModel(parent), model_(model) {}

bool ClipTableModel::show(const std::optional<QString>& songID, const ClipSlice& clips, const ClipSort& sort,
                          const std::optional<QString>& current, const QHash<QString, double>& fetching) {
    // With no song the update is made up as a reorder, which leads into the reset branch below.
    const ClipRows::SortedClips::Update update =
        songID ? sorted_.show(*songID, clips, sort) : ClipRows::SortedClips::Update{true, {}, {}, {}};
    if (!songID) sorted_.clear();
    if (update.reordered || songID_ != songID) {
        const bool had = songID_.has_value() || !rows_.isEmpty();
        // Nothing was shown and nothing is to be shown, so the new state is noted without a reset
        // being announced or counted.
        if (!songID && !had) {
            current_ = current;
            fetching_ = fetching;
            return false;
        }
        beginResetModel();
        // Has to be worked out before songID_ is overwritten in the next line, since it compares
        // the old song with the new one.
        const bool moved = songID && songID_ == songID && update.from.size() == rows_.size();
        songID_ = songID;
        if (moved) {
            // The same finds in a new order: the rows are moved, not copied,
            // and their cells stay; a changed find is read anew.
            QList<Clip> next;
            next.reserve(rows_.size());
            // from[p] is the old row of the find now at p, or negative when it must be read anew.
            // With from = {2, 0, -1}, row 0 takes old row 2, row 1 takes old row 0, and row 2
            // comes from sorted_ with its cells dropped. An old row may be named once at most, as
            // moving it out leaves nothing for a second use.
            for (qsizetype p = 0; p < update.from.size(); ++p) {
                const int from = update.from[p];
                if (from >= 0) {
                    next.append(std::move(rows_[from]));
                } else {
                    next.append(sorted_.at(int(p)));
                    cells_.remove(next.last().id());
                }
            }
            rows_ = std::move(next);
        } else {
            rows_ = songID ? sorted_.rows() : QList<Clip>();
            cells_.clear();
        }
        // The cells of the current find and of fetches follow them.
        if (current_ != current) {
            if (current_) cells_.remove(*current_);
            if (current) cells_.remove(*current);
        }
        current_ = current;
        fetching_ = fetching;
        ++resets_;
        endResetModel();
        return true;
    }

    // Rows of finds gone leave one by one, greatest first, so the views keep
    // the scroll and the selection of the others.
    for (const int row : update.removed) {
        beginRemoveRows({}, row, row);
        // The id is read before removeAt, after which this row number names another find.
        cells_.remove(rows_[row].id());
        rows_.removeAt(row);
        endRemoveRows();
    }

    // Rows told: the finds changed, the current mark moved, a fetch moved.
    QList<int> told;
    // These row numbers count the list after the removals above, so the same number fits both
    // rows_ and sorted_.
    for (const int row : update.changed) {
        cells_.remove(rows_[row].id());
        rows_[row] = sorted_.at(row);
        told << row;
    }
    const auto mark = [&](const std::optional<QString>& id) {
        if (!id) return;
        if (const std::optional<int> row = rowOf(*id)) {
            cells_.remove(*id);
            told << *row;
        }
    };
    if (current_ != current) {
        mark(current_);
        mark(current);
    }
    // A find missing from the new map reads as -1, which differs from any fraction. So 0.25
    // turning to 0.5 and 0.25 going away both mark the row, while an unchanged 0.25 does not. The
    // second loop adds the fetches that are new.
    for (auto it = fetching_.cbegin(); it != fetching_.cend(); ++it)
        if (fetching.value(it.key(), -1) != it.value()) mark(it.key());
    for (auto it = fetching.cbegin(); it != fetching.cend(); ++it)
        if (!fetching_.contains(it.key())) mark(it.key());
    // Stored before the signals go out: a view may answer dataChanged by calling data(), and cells
    // made then must see the new current find.
    current_ = current;
    fetching_ = fetching;
    // A row can be queued twice, for instance as changed and as current, but is told once.
    std::sort(told.begin(), told.end());
    told.erase(std::unique(told.begin(), told.end()), told.end());
    for (const int row : told) emit dataChanged(index(row, 0), index(row, ClipRows::columnCount - 1));
    return false;
}

// The row must be in range. The reference points into the cache and holds until the cache next
// changes, so callers should not keep it.
const ClipRows::Cells& ClipTableModel::cells(int row) const {
    const Clip& clip = rows_[row];
    const QString id = clip.id();
    auto found = cells_.find(id);
    if (found == cells_.end()) found = cells_.insert(id, ClipRows::cellsOf(clip, model_, current_ == id));
    return *found;
}

// No value means no fetch is running, which is not the same as a fetch at 0.
std::optional<double> ClipTableModel::fetching(int row) const {
    const auto found = fetching_.constFind(rows_[row].id());
    if (found == fetching_.constEnd()) return std::nullopt;
    return *found;
}

std::optional<int> ClipTableModel::rowOf(const QString& id) const {
    // The sorted list knows every find's row; a row the views were not told
    // of yet is none.
    const std::optional<int> row = sorted_.rowOf(id);
    if (!row || *row >= rows_.size()) return std::nullopt;
    return row;
}

int ClipTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int ClipTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ClipRows::columnCount; }

QVariant ClipTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    // Answered before cells() is called, so asking for an id builds no cell texts.
    if (role == IdRole) return rows_[index.row()].id();
    const ClipRows::Cells& c = cells(index.row());
    using namespace ClipRows;
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case clip: return c.fileName;
        case filmed: return c.filmed;
        case heard: return c.heard;
        case also: return c.also;
        case played: return c.played;
        case answer: return c.answerText;
        default: return {};
        }
    }
    if (role == Qt::ToolTipRole) {
        switch (index.column()) {
        case clip: return c.placeTip;
        case filmed: return c.filmedTip;
        case heard: return c.heardTip;
        case also: return c.alsoTip;
        case played: return c.playedTip;
        case answer: return c.answerTip.isEmpty() ? QVariant() : QVariant(c.answerTip);
        default: return {};
        }
    }
    if (role == Qt::AccessibleTextRole) {
        switch (index.column()) {
        case marker: return c.currentLabel;
        case also: return c.alsoAccessible;
        default: return data(index, Qt::DisplayRole);
        }
    }
    return {};
}

QVariant ClipTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ClipRows::columnCount) return {};
    if (role == Qt::DisplayRole) return ClipRows::columns()[section].title;
    return {};
}

Qt::ItemFlags ClipTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

}  // namespace sonark
