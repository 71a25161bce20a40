/*
 * Keeps rows and a set of ticked ids in a model, and shows them in a table tall enough to hold
 * them without scrolling. A click or Space goes from the view to flip(), which changes the set and
 * signals twice: dataChanged repaints the tick cell, tickedChanged tells the owner. Column 0 is
 * the tick, so text column c sits at table column c + 1. The delegate reads fonts, shades and
 * alignment straight from the model's columns, and a model reset makes the table fit its widths
 * and height again.
 */
#include "screens/kit/TickTable.h"

#include "screens/kit/Theme.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace sonark::kit {

namespace tick_table {

// Each text cell in its column's font and colour, elided its way; the tick
// column as the style's check box.
class CellDelegate final : public QStyledItemDelegate {
public:
    CellDelegate(TickTableModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.column() == 0) {
            QStyleOptionButton box;
            box.state = QStyle::State_Enabled |
                        (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
            const QWidget* widget = option.widget;
            QStyle* style = widget ? widget->style() : nullptr;
            if (!style) return;
            const QSize size(style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget),
                             style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, widget));
            // Centres the box: an indicator 16 wide in a cell 26 wide starts 5 from the left edge.
            box.rect = QRect(QPoint(option.rect.left() + (option.rect.width() - size.width()) / 2,
                                    option.rect.top() + (option.rect.height() - size.height()) / 2),
                             size);
            style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p, widget);
            return;
        }
        const int c = index.column() - 1;
        if (c >= model_->columns().size()) return;
        const TickTableModel::Column& column = model_->columns().at(c);
        // The painter is shared with the cells drawn next, so font and pen are put back
        // afterwards. The font is set before fontMetrics() is read, or the text would be elided by
        // the measure of another font.
        p->save();
        p->setFont(column.font);
        p->setPen(colour(column.shade));
        const QRect r = option.rect.adjusted(5, 0, -5, 0);
        const QString text = p->fontMetrics().elidedText(index.data().toString(), column.elide, r.width());
        p->drawText(r, int(column.align), text);
        p->restore();
    }

private:
    TickTableModel* model_;
};

}  // namespace tick_table

void TickTableModel::setColumns(QList<Column> columns) {
    beginResetModel();
    columns_ = std::move(columns);
    endResetModel();
}

// Compares ids place by place, so the same ids in another order end in a reset. The short path
// matters because a reset drops the view's current cell, which Space needs; the row count is
// unchanged there, so the table's height still fits.
void TickTableModel::setRows(const QList<Row>& rows) {
    bool sameIDs = rows.size() == rows_.size();
    for (qsizetype i = 0; sameIDs && i < rows.size(); ++i) sameIDs = rows[i].id == rows_[i].id;
    if (sameIDs) {
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i] == rows_[i]) continue;
            rows_[i] = rows[i];
            emit dataChanged(index(i, 0), index(i, columnCount() - 1));
        }
        return;
    }
    beginResetModel();
    rows_ = rows;
    endResetModel();
}

// An equal set sends no signals, so an owner that answers tickedChanged by setting the same ticks
// does not loop. Without rows there is no cell to repaint, but the owner is still told.
void TickTableModel::setTicked(const QSet<QString>& ticked) {
    if (ticked == ticked_) return;
    ticked_ = ticked;
    if (!rows_.isEmpty()) emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, 0));
    emit tickedChanged();
}

void TickTableModel::flip(int row) {
    if (row < 0 || row >= rows_.size()) return;
    const QString& id = rows_.at(row).id;
    // remove() returns false when the id was not in the set, and then the row becomes ticked.
    if (!ticked_.remove(id)) ticked_.insert(id);
    emit dataChanged(index(row, 0), index(row, 0));
    emit tickedChanged();
}

int TickTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int TickTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(columns_.size()) + 1; }

QVariant TickTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const Row& row = rows_.at(index.row());
    if (index.column() == 0) {
        if (role == Qt::CheckStateRole) return ticked_.contains(row.id) ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::AccessibleTextRole) return row.tickLabel;
        return {};
    }
    const int c = index.column() - 1;
    // value() gives an empty string when a row has fewer cells than there are columns.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return row.cells.value(c);
    return {};
}

bool TickTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) return false;
    // A partly checked value counts as off. Asking for the state the row already has succeeds
    // without a signal.
    const bool on = value.toInt() == Qt::Checked;
    if (on == ticked_.contains(rows_.at(index.row()).id)) return true;
    flip(index.row());
    return true;
}

Qt::ItemFlags TickTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

TickTable::TickTable(TickTableModel* model, QWidget* parent, int rowHeight)
    : QTableView(parent), model_(model), rowHeight_(rowHeight) {
    setModel(model_);
    setItemDelegate(new tick_table::CellDelegate(model_, this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setWordWrap(false);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // sizeHint() multiplies the row count by rowHeight_, so the sections are held to exactly that
    // height.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(rowHeight_);
    verticalHeader()->setMinimumSectionSize(rowHeight_);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Connected after setModel(), so the view has dealt with the reset itself before the widths
    // are set.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        fitColumns();
        fitHeight();
    });
    fitColumns();
    fitHeight();
}

QSize TickTable::sizeHint() const { return {400, int(model_->rows().size()) * rowHeight_}; }

void TickTable::fitHeight() {
    setFixedHeight(sizeHint().height());
    updateGeometry();
}

// Only the first column of width 0 stretches. With a viewport 500 wide and columns of 0, 80 and
// 60, fixed is 26 + 80 + 60 = 166 and the stretching one gets 334; in a viewport 180 wide the 14
// left over is raised to 40.
void TickTable::fitColumns() {
    const auto& columns = model_->columns();
    setColumnWidth(0, tickWidth);
    int fixed = tickWidth, stretch = -1;
    for (int c = 0; c < columns.size(); ++c) {
        if (columns[c].width > 0) {
            setColumnWidth(c + 1, columns[c].width);
            fixed += columns[c].width;
        } else if (stretch < 0) {
            stretch = c + 1;
        }
    }
    if (stretch > 0) setColumnWidth(stretch, std::max(viewport()->width() - fixed, 40));
}

void TickTable::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    fitColumns();
}

void TickTable::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && currentIndex().isValid()) {
        model_->flip(currentIndex().row());
        return;
    }
    QTableView::keyPressEvent(event);
}

// Returns without the base class, which would remember the pressed cell and let the delegate
// toggle the check box on release, a second flip in the tick column.
void TickTable::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid()) {
        setCurrentIndex(index);
        model_->flip(index.row());
        return;
    }
    QTableView::mousePressEvent(event);
}

// A double click is two flips: back where it was, as two single clicks are.
void TickTable::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

}  // namespace sonark::kit

