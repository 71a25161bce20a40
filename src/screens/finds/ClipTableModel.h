#pragma once

// The rows of the clip table: the chosen song's finds in the model's clip
// order, eight columns. A new list of the same finds in the same order only
// tells the rows whose data changed, and finds gone only remove their rows
// (scroll and selection stay); other lists reset. Row cells are made when
// first asked for and kept per find until it changes.
#include "screens/finds/logic/ClipRows.h"
#include "screens/finds/logic/ClipRowsOrder.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

#include <optional>

namespace sonark {

class AppModel;

class ClipTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1 };

    explicit ClipTableModel(const AppModel& model, QObject* parent = nullptr);

    // The finds of the song `songID` in their stored order (none: no song),
    // shown in `sort`'s order; the current find; the fetch fraction of each
    // find being handed out. Returns whether the rows were reset.
    bool show(const std::optional<QString>& songID, const ClipSlice& clips, const ClipSort& sort,
              const std::optional<QString>& current, const QHash<QString, double>& fetching);
    const QList<Clip>& rows() const { return rows_; }
    // The song's finds in their stored order.
    const ClipSlice& stored() const { return sorted_.stored(); }
    // Whole sorts made (tests).
    int sorts() const { return sorted_.sorts(); }
    const ClipRows::Cells& cells(int row) const;
    std::optional<double> fetching(int row) const;
    std::optional<int> rowOf(const QString& id) const;
    int resets() const { return resets_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const AppModel& model_;
    ClipRows::SortedClips sorted_;
    std::optional<QString> songID_;
    QList<Clip> rows_;  // as the views were last told
    std::optional<QString> current_;
    QHash<QString, double> fetching_;
    mutable QHash<QString, ClipRows::Cells> cells_;
    int resets_ = 0;
};

}  // namespace sonark
