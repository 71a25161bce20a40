#pragma once

// The Tracks table's rows as an item model, and the delegate that paints
// them. The rows come built and sorted (CatalogRows); the model only hands
// out their texts, colours and help, and the delegate draws each cell with
// nothing heavier than a text and ten bars, so scrolling stays cheap.
#include "screens/tracks/logic/CatalogRows.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

#include <map>
#include <vector>

namespace sonark {

class CatalogTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { bars, artist, title, release, length, copies, found, status, columnCount_ };
    // The CatalogRow behind an index (a pointer valid until the next setRows).
    static constexpr int rowRole = Qt::UserRole + 1;

    explicit CatalogTableModel(QObject* parent = nullptr);

    // New rows: the same ids in the same order change only the rows that
    // differ; anything else resets the model.
    void setRows(std::vector<tracks::CatalogRow> rows, std::map<QString, qint64> clipsPerTrack);
    const std::vector<tracks::CatalogRow>& rows() const { return rows_; }
    const tracks::CatalogRow* rowAt(int row) const;
    int rowOf(const QString& id) const;

    // The key a column sorts by, none for the columns that do not sort.
    static std::optional<tracks::SortKey> sortKey(int column);
    static int columnOf(tracks::SortKey key);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString text(const tracks::CatalogRow& row, int column) const;
    QString help(const tracks::CatalogRow& row, int column) const;

    std::vector<tracks::CatalogRow> rows_;
    std::map<QString, qint64> clipsPerTrack_;
    QHash<QString, int> rowOfID_;
};

class CatalogDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 30;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace sonark
