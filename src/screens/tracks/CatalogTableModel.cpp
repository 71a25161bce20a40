/*
 * Supplies the track table's cells and paints them. The model owns the rows and the clip counts;
 * the delegate fetches the row, the ink and the font of a cell through extra roles of data() and
 * draws from those. Rows and inks travel as plain addresses inside a QVariant, so a row's address
 * must be used at once and not kept across a setRows() that replaces the list. New data either
 * resets the whole table or touches single rows, depending on whether the ids and their order
 * stayed the same.
 */
#include "screens/tracks/CatalogTableModel.h"

#include "screens/kit/Fonts.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "screens/kit/logic/Texts.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace sonark {


namespace catalogtable {

// Roles the delegate paints with beside the text.
constexpr int shadeRole = Qt::UserRole + 2;   // the text's Shade, as a pointer
constexpr int fontRole = Qt::UserRole + 3;    // the cell's QFont

// The style hint lets Qt choose another monospaced font where the named family is not installed.
QFont monoFont(int px, QFont::Weight weight) {
    QFont font = kit::font(px, weight);
    font.setFamily(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    return font;
}

// Returns the address of a Palette colour, not of a local copy, so it stays good after the call
// when passed through a role.
const Shade* statusShade(tracks::cell::StatusTone tone) {
    switch (tone) {
    case tracks::cell::StatusTone::muted: return &Palette::inkMuted;
    case tracks::cell::StatusTone::attention: return &Palette::warnInk;
    case tracks::cell::StatusTone::good: return &Palette::goodInk;
    }
    return &Palette::ink;
}

}  // namespace catalogtable

CatalogTableModel::CatalogTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void CatalogTableModel::setRows(std::vector<tracks::CatalogRow> rows, std::map<QString, qint64> clipsPerTrack) {
    bool sameIDs = rows.size() == rows_.size();
    // Stops at the first difference. The size comparison above must come first, as it keeps
    // rows_[i] within range.
    for (size_t i = 0; sameIDs && i < rows.size(); ++i) sameIDs = rows[i].id() == rows_[i].id();
    if (!sameIDs) {
        beginResetModel();
        rows_ = std::move(rows);
        // Rows, counts and the id lookup all change between the begin and end of the reset, so a
        // view that reads afterwards finds them in agreement.
        clipsPerTrack_ = std::move(clipsPerTrack);
        rowOfID_.clear();
        rowOfID_.reserve(qsizetype(rows_.size()));
        for (size_t i = 0; i < rows_.size(); ++i) rowOfID_.insert(rows_[i].id(), int(i));
        endResetModel();
        return;
    }
    // The same rows in the same order: tell only the rows whose cells changed.
    const std::map<QString, qint64> before = std::exchange(clipsPerTrack_, std::move(clipsPerTrack));
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString& id = rows[i].id();
        const auto was = before.find(id);
        const auto now = clipsPerTrack_.find(id);
        // True when the track gained or lost its entry, or when both entries exist and differ:
        // none to 3 and 3 to 5 count, none to none does not. The second half reads now only after
        // the first half has shown that both are present.
        const bool foundChanged = (was == before.end()) != (now == clipsPerTrack_.end()) ||
                                  (was != before.end() && was->second != now->second);
        if (rows[i] == rows_[i] && !foundChanged) continue;
        // The element is assigned in place, so its address and its entry in rowOfID_ both remain
        // right.
        rows_[i] = std::move(rows[i]);
        emit dataChanged(index(int(i), 0), index(int(i), columnCount_ - 1));
    }
}

// Returns null for any row out of range, including the -1 of an invalid index. The pointer leads
// into rows_.
const tracks::CatalogRow* CatalogTableModel::rowAt(int row) const {
    return row >= 0 && size_t(row) < rows_.size() ? &rows_[size_t(row)] : nullptr;
}

int CatalogTableModel::rowOf(const QString& id) const { return rowOfID_.value(id, -1); }

std::optional<tracks::SortKey> CatalogTableModel::sortKey(int column) {
    switch (column) {
    case artist: return tracks::SortKey::artist;
    case title: return tracks::SortKey::title;
    case release: return tracks::SortKey::release;
    case length: return tracks::SortKey::length;
    default: return std::nullopt;
    }
}

// The reverse of sortKey() for the four sortable columns.
int CatalogTableModel::columnOf(tracks::SortKey key) {
    switch (key) {
    case tracks::SortKey::artist: return artist;
    case tracks::SortKey::title: return title;
    case tracks::SortKey::release: return release;
    case tracks::SortKey::length: return length;
    }
    return artist;
}

// A table has no child rows, so a valid parent must give 0, as Qt's item models expect.
int CatalogTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int CatalogTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QString CatalogTableModel::text(const tracks::CatalogRow& row, int column) const {
    switch (column) {
    case artist: return row.track.artist;
    case title: return row.shownTitle;
    case release: return tracks::cell::release(row).text;
    case length: return tracks::cell::length(row.track);
    case copies: return tracks::cell::copies(row.track);
    // The dash stands wherever found() gives no text. The ink and the font in data() make the same
    // test, so the three should change together.
    case found: return tracks::cell::found(clipsPerTrack_, row.id()).value_or(tracks::cell::enDash);
    case status: return tracks::cell::status(row.track).text;
    // The bars column ends here with no text, since the delegate draws it.
    default: return {};
    }
}

QString CatalogTableModel::help(const tracks::CatalogRow& row, int column) const {
    switch (column) {
    case bars: return row.track.isTyped ? tracks::cell::typedHelp : QString();
    case release: return tracks::cell::release(row).help;
    case copies: return tracks::cell::copiesHelp;
    case status: return tracks::cell::status(row.track).help;
    default: return {};
    }
}

QVariant CatalogTableModel::data(const QModelIndex& index, int role) const {
    const tracks::CatalogRow* row = rowAt(index.row());
    if (!row || !index.isValid()) return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole: return text(*row, column);
    case Qt::ToolTipRole: {
        const QString shown = help(*row, column);
        // An invalid QVariant means no tooltip, where an empty tooltip text might still be wrapped
        // by kit::tooltip.
        return shown.isEmpty() ? QVariant() : QVariant(kit::tooltip(shown));
    }
    case Qt::AccessibleTextRole: return text(*row, column);
    case rowRole: return QVariant::fromValue(reinterpret_cast<quintptr>(row));
    case catalogtable::shadeRole: {
        // In the text columns, exclusion fades the title alone; the delegate fades the bars by
        // itself.
        const bool off = row->track.excluded;
        const Shade* shade = &Palette::ink;
        switch (column) {
        case artist: shade = &Palette::ink; break;
        case title: shade = off ? &Palette::inkFaint : &Palette::ink; break;
        case release:
            // Accepted releases are muted, suggested ones stand out in the warning ink, and all
            // others are faint.
            shade = row->filed == tracks::CatalogRow::Filed::accepted    ? &Palette::inkMuted
                    : row->filed == tracks::CatalogRow::Filed::suggested ? &Palette::warnInk
                                                                 : &Palette::inkFaint;
            break;
        case length: shade = row->track.isTyped ? &Palette::inkFaint : &Palette::inkMuted; break;
        case copies: shade = &Palette::inkFaint; break;
        case found: shade = tracks::cell::found(clipsPerTrack_, row->id()) ? &Palette::ink : &Palette::inkFaint; break;
        case status: shade = catalogtable::statusShade(tracks::cell::status(row->track).tone); break;
        default: break;
        }
        return QVariant::fromValue(reinterpret_cast<quintptr>(shade));
    }
    case catalogtable::fontRole:
        switch (column) {
        case title: return kit::font(12, QFont::Medium);
        case length: return catalogtable::monoFont(11, QFont::Medium);
        case copies:
        case status: return kit::font(11);
        case found:
            return tracks::cell::found(clipsPerTrack_, row->id()) ? catalogtable::monoFont(12, QFont::DemiBold)
                                                                 : kit::font(12);
        default: return kit::font(12);
        }
    default: return {};
    }
}

QVariant CatalogTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case artist: return QStringLiteral("Artist");
    case title: return QStringLiteral("Track");
    case release: return QStringLiteral("Release");
    case length: return QStringLiteral("Length");
    case copies: return QStringLiteral("Copies");
    case found: return QStringLiteral("Found");
    case status: return QStringLiteral("Status");
    default: return {};
    }
}

void CatalogDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The variant holds the row's address as a number; an index without a row yields 0 and nothing
    // is painted.
    const auto* row = reinterpret_cast<const tracks::CatalogRow*>(index.data(CatalogTableModel::rowRole).value<quintptr>());
    if (!row) return;
    painter->save();
    // Filled before the content and mostly transparent, so the text keeps its own ink on a
    // selected row.
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, kit::colour(Palette::accent, 0.16));
    const QRect inner = option.rect.adjusted(8, 0, -8, 0);
    if (index.column() == CatalogTableModel::bars) {
        const QRect frame(inner.left(), option.rect.center().y() - 8, 28, 16);
        // A typed track shows a pencil in place of the bars, even if it has some.
        if (row->track.isTyped) {
            // Rendered at the device's pixel ratio, so the small symbol stays sharp on a scaled
            // screen.
            const QPixmap pencil = kit::symbols::pixmap(QStringLiteral("pencil"), kit::colour(Palette::inkFaint), 10,
                                                        painter->device()->devicePixelRatioF());
            if (!pencil.isNull()) painter->drawPixmap(QRect(frame.center().x() - 5, frame.center().y() - 5, 10, 10), pencil);
        } else if (!row->bars.isEmpty()) {
            const QColor tint = row->track.excluded ? kit::colour(Palette::inkFaint) : kit::colour(Palette::brand, 0.8);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(tint);
            const int n = int(row->bars.size());
            // The bars share the 28 pixels evenly: 7 bars give a step of 4 and a width of 3,
            // leaving a gap of 1. With 28 bars the step is 1 and the minimum width of 1.5 makes
            // neighbours overlap. The empty case was ruled out above, so n is not 0.
            const double step = double(frame.width()) / n;
            for (int i = 0; i < n; ++i) {
                const double level = std::clamp(double(row->bars[i]), 0.0, 1.0);
                // Heights grow both ways from the middle line: level 0.5 gives 8 pixels, level 1
                // gives 16, and level 0 still shows a 2-pixel mark.
                const double h = std::max(2.0, level * frame.height());
                painter->drawRoundedRect(QRectF(frame.left() + i * step, frame.center().y() - h / 2, std::max(1.5, step - 1), h), 1, 1);
            }
        }
        painter->restore();
        return;
    }
    const auto* shade = reinterpret_cast<const Shade*>(index.data(catalogtable::shadeRole).value<quintptr>());
    QFont font = index.data(catalogtable::fontRole).value<QFont>();
    painter->setFont(font);
    painter->setPen(kit::colour(shade ? *shade : Palette::ink));
    QString shown = index.data(Qt::DisplayRole).toString();
    QRect textRect = inner;
    if (index.column() == CatalogTableModel::release && row->filed == tracks::CatalogRow::Filed::suggested) {
        // The question mark says there is help to read under the pointer.
        const QPixmap mark = kit::symbols::pixmap(QStringLiteral("questionmark.circle"), kit::colour(Palette::warnInk), 10,
                                                  painter->device()->devicePixelRatioF());
        const QFontMetrics metrics(font);
        // The 14 pixels are the 10-pixel mark and the gap of 4 before it. With 100 pixels inside,
        // the text gets up to 86 and the mark ends at the edge. The lower bound of 0 covers
        // columns narrower than the mark.
        const QString elided = metrics.elidedText(shown, Qt::ElideRight, std::max(0, inner.width() - 14));
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, elided);
        // Measured on the shortened text, so the mark follows directly after what is really drawn.
        const int x = inner.left() + metrics.horizontalAdvance(elided) + 4;
        if (!mark.isNull()) painter->drawPixmap(QRect(x, inner.center().y() - 5, 10, 10), mark);
        painter->restore();
        return;
    }
    const QFontMetrics metrics(font);
    shown = metrics.elidedText(shown, Qt::ElideRight, inner.width());
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    painter->restore();
}

QSize CatalogDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The height is the same for every row, whatever the font; only the width comes from the base
    // class.
    return {QStyledItemDelegate::sizeHint(option, index).width(), rowHeight};
}

}  // namespace sonark
