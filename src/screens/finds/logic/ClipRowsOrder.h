#pragma once

// The clip table's rows: one song's finds in the clip order, kept from one
// list of finds to the next. An answer changes one find: its row is replaced
// where it stands, and the rows are sorted again only when its sort key moved
// it. Finds gone from the list leave their rows without a new sort. It holds
// the order, not copies of the finds. The sort
// keys are made once per find (texts as collation keys), so a sort compares
// numbers and bytes; the order is the one ClipSort::sort gives. Pure; main
// thread.
#include "results/NextOpenFind.h"
#include "results/SongGroup.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sonark::ClipRows {

class SortedClips {
public:
    struct Update {
        // Rows came or moved: the whole list is new (a reset).
        bool reordered = false;
        // Otherwise: the rows gone, as positions in the rows before, greatest
        // first; then the rows whose finds changed, as positions after.
        QList<int> removed;
        QList<int> changed;
        // A new order of the same finds: for each row, the row before that
        // held its find; -1 for a find that changed. Empty otherwise.
        QList<int> from;

        bool operator==(const Update&) const = default;
    };

    // Shows `clips`, the finds of the song `songID` in their stored order,
    // sorted by `sort`, and says what changed in the rows.
    Update show(const QString& songID, const ClipSlice& clips, const ClipSort& sort);
    void clear();

    int size() const { return int(order_.size()); }
    // The find in the row, dated as the stored list dates it.
    Clip at(int row) const { return stored_.at(order_[std::size_t(row)]); }
    // All rows (tests; a copy of every find).
    QList<Clip> rows() const;
    // The finds in their stored order.
    const ClipSlice& stored() const { return stored_; }
    std::optional<int> rowOf(const QString& id) const;
    // Whole sorts made so far (tests: an answer that moves nothing makes none).
    int sorts() const { return sorts_; }

private:
    struct KeyColumn {
        ClipSort::Field field = ClipSort::Field::filmed;
        bool text = false;
        bool collated = false;  // text keys made; else the texts are compared
        std::vector<double> numbers;
        std::string bytes;  // the text keys one after another
        std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;  // per find: offset, length
        std::size_t builtBytes = 0;
    };

    void rebuild(const QString& songID, const ClipSlice& clips, const ClipSort& sort);
    std::size_t column(ClipSort::Field field);
    void useSort(const ClipSort& sort);
    void fillColumn(KeyColumn& column) const;
    void makeKey(KeyColumn& column, int index);
    int compareAt(const KeyColumn& column, int a, int b) const;
    bool less(int a, int b) const;
    void sortAll();
    bool inOrderAround(int position) const;
    void placeRows();
    Update sortedAgain(const std::vector<int>& before, const QList<int>& changedIndexes, bool sameRows);

    bool shown_ = false;
    QString songID_;
    ClipSort sort_;
    ClipSlice stored_;
    std::vector<KeyColumn> columns_;
    std::vector<std::size_t> sortColumns_;        // per key of sort_: its column
    std::vector<int> order_;                      // position → stored index
    std::vector<int> position_;                   // stored index → position
    QHash<QString, int> indexOf_;                 // id → stored index
    int sorts_ = 0;
};

}  // namespace sonark::ClipRows
