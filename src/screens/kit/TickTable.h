#pragma once

// A list of rows with a tick box each, as a table: the first column ticks, the
// others show texts in fixed columns (one may stretch), each with its font,
// colour, alignment and elision (files elided mid-name). No selection: a
// click anywhere on a row, or Space on the current row, flips its tick. Rows
// are one fixed height and the table is as tall as its rows, for lists that
// sit inside a scrolling sheet.
#include "screens/kit/logic/Palette.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QSet>
#include <QStringList>
#include <QTableView>

namespace sonark::kit {

class TickTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        int width = 0;  // 0: takes the width left
        Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
        Qt::TextElideMode elide = Qt::ElideRight;
        QFont font;
        Shade shade = Palette::ink;
    };
    struct Row {
        QString id;
        QStringList cells;  // one per text column
        QString tickLabel;  // the tick box's name for assistive tools
        bool operator==(const Row&) const = default;
    };

    using QAbstractTableModel::QAbstractTableModel;

    void setColumns(QList<Column> columns);
    const QList<Column>& columns() const { return columns_; }
    // Same ids: changed rows are told; otherwise a reset. Ticks of ids no
    // longer listed stay until cleared (the owner decides what they mean).
    void setRows(const QList<Row>& rows);
    const QList<Row>& rows() const { return rows_; }

    const QSet<QString>& ticked() const { return ticked_; }
    void setTicked(const QSet<QString>& ticked);
    void flip(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void tickedChanged();

private:
    QList<Column> columns_;
    QList<Row> rows_;
    QSet<QString> ticked_;
};

class TickTable final : public QTableView {
    Q_OBJECT
public:
    static constexpr int tickWidth = 26;
    explicit TickTable(TickTableModel* model, QWidget* parent = nullptr, int rowHeight = 24);
    TickTableModel* tickModel() const { return model_; }
    int rowHeight() const { return rowHeight_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitColumns();
    void fitHeight();
    TickTableModel* model_;
    int rowHeight_;
};

}  // namespace sonark::kit
