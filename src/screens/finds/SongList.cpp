/*
 * Shows the songs under their headers in a painted list and keeps its selection and the model's in
 * step. Model changes reach refresh, which hands new rows to the list model, holds the scroll
 * position and then mirrors the model's selection into the view. A user's choice goes the other
 * way, through chosen to the model. following_ is raised while the code itself changes rows or
 * selection, so that these changes aren't taken for a user's choice. The delegate paints from
 * texts and waveform tiles it keeps between paints.
 */
#include "screens/finds/SongList.h"

#include "model/AppModel.h"
#include "screens/commands/TrackDragging.h"
#include "screens/finds/ShapedLines.h"
#include "screens/finds/logic/ReleaseMenu.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Menus.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "screens/kit/ViewBinding.h"
#include "screens/kit/logic/Shapes.h"
#include "screens/kit/logic/Texts.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <cmath>

namespace sonark {

namespace song_list {

// The maybe tone leaves the switch and shares the faint fallback below it.
const Shade& badgeShade(SongRow::Tone tone) {
    switch (tone) {
    case SongRow::Tone::strong: return Palette::good;
    case SongRow::Tone::likely: return Palette::warn;
    case SongRow::Tone::maybe: break;
    }
    return Palette::inkFaint;
}

void paintHeader(QPainter* p, const QRect& rect, const QModelIndex& index, ShapedLines& lines) {
    const QRect r = rect.adjusted(14, 0, -14, 0);
    const QFont countFont = kit::font(10, QFont::Normal);
    const QString count = index.data(SongListModel::CountRole).toString();
    // The count is measured first because the name gets what is left: on a header 272 px wide
    // inside its margins, a count of 20 px leaves 272 - 20 - 8 = 244 for the name.
    const int countWidth = lines.advance(countFont, count);
    p->setPen(kit::colour(Palette::inkFaint));
    // QRect::right() is the last pixel inside the rect, so starting countWidth before it with a
    // width of countWidth + 1 ends the box exactly on that edge.
    lines.draw(p, QRect(r.right() - countWidth, r.top() + 4, countWidth + 1, r.height() - 4),
               Qt::AlignVCenter | Qt::AlignRight, countFont, count);
    const QFont nameFont = kit::font(12, QFont::DemiBold);
    p->setPen(kit::colour(Palette::ink));
    const QRect nameRect(r.left(), r.top() + 4, r.width() - countWidth - 8, r.height() - 4);
    lines.draw(p, nameRect, Qt::AlignVCenter | Qt::AlignLeft, nameFont, index.data(Qt::DisplayRole).toString(),
               nameRect.width());
}

// Tiles kept before all are let go (a long scroll meets many waveforms once).
constexpr qsizetype tilesLimit = 512;

// Returns a tile from the cache, drawing it on the first request. The reference points into the
// hash and may dangle after the next call, which can insert or clear, so it has to be used at
// once.
const QPixmap& waveformTile(QHash<QByteArray, QPixmap>& tiles, const QList<float>& levels, QSize size, qreal dpr,
                            const QColor& colour) {
    // The key is made of the raw bytes of all that shapes the picture: levels, size, device pixel
    // ratio and colour. A change in any of them finds another tile, so nothing has to be
    // invalidated by hand. The bytes are copied, so the key doesn't depend on the list's lifetime.
    QByteArray key(reinterpret_cast<const char*>(levels.constData()), levels.size() * qsizetype(sizeof(float)));
    const QRgb rgba = colour.rgba();
    const int w = size.width(), h = size.height();
    key.append(reinterpret_cast<const char*>(&w), sizeof w)
        .append(reinterpret_cast<const char*>(&h), sizeof h)
        .append(reinterpret_cast<const char*>(&dpr), sizeof dpr)
        .append(reinterpret_cast<const char*>(&rgba), sizeof rgba);
    if (const auto it = tiles.constFind(key); it != tiles.cend()) return *it;
    if (tiles.size() >= tilesLimit) tiles.clear();
    // Fractional scales round up so that the bars aren't cut: 34 by 26 at a ratio of 1.25 is 42.5
    // by 32.5, which becomes 43 by 33 device pixels.
    QPixmap tile(QSize(int(std::ceil(w * dpr)), int(std::ceil(h * dpr))));
    // The ratio has to be set before painting starts, so the painter below works in the same
    // logical units as the bar rects.
    tile.setDevicePixelRatio(dpr);
    tile.fill(Qt::transparent);
    QPainter q(&tile);
    q.setRenderHint(QPainter::Antialiasing);
    q.setPen(Qt::NoPen);
    q.setBrush(colour);
    const std::vector<float> bars(levels.cbegin(), levels.cend());
    for (const QRectF& bar : kit::waveformBarRects(bars, size)) q.drawRoundedRect(bar, bar.width() / 2, bar.width() / 2);
    // Painting is ended before the pixmap is copied into the hash, as a pixmap shouldn't be shared
    // while a painter is active on it.
    q.end();
    return *tiles.insert(key, tile);
}

// Places everything by hand from the row's rect: the tile at the left, the count at the right, and
// the three text lines in the width between them.
void paintSong(QPainter* p, const QStyleOptionViewItem& option, const SongRow& row, ShapedLines& lines,
               QHash<QByteArray, QPixmap>& tiles) {
    const QRect r = option.rect.adjusted(8, 4, -8, -4);
    const bool selected = option.state & QStyle::State_Selected;
    // Selection wins over hover: a selected row gets the full fill whether or not the mouse is
    // over it, a hovered one half of it.
    if (selected || option.state & QStyle::State_MouseOver) {
        QPainterPath path;
        path.addRoundedRect(r, 8, 8);
        p->fillPath(path, kit::colour(Palette::cardPressed, selected ? 1.0 : 0.5));
    }
    int x = r.left() + 6;
    const int cy = r.center().y();
    // The tile: 34 by 26 inside 5 of inset, on the chip fill.
    const QRect tile(x, cy - 18, 44, 36);
    QPainterPath tilePath;
    tilePath.addRoundedRect(tile, 6, 6);
    p->fillPath(tilePath, kit::colour(Palette::cardPressed));
    if (selected) p->fillPath(tilePath, kit::colour(Palette::panel, 0.6));
    const QRect content = tile.adjusted(5, 5, -5, -5);
    // A song without waveform bars gets a pencil in place of the tile's picture.
    if (!row.bars.isEmpty()) {
        p->drawPixmap(content.topLeft(), waveformTile(tiles, row.bars, content.size(), p->device()->devicePixelRatioF(),
                                                       kit::colour(Palette::brand, 0.85)));
    } else {
        const QPixmap pencil = kit::symbols::pixmap(QStringLiteral("pencil"), kit::colour(Palette::inkFaint), 12,
                                                    p->device()->devicePixelRatioF());
        if (!pencil.isNull()) p->drawPixmap(content.center() - QPoint(6, 6), pencil);
    }
    // The tile's last pixel plus 11 leaves a gap of 10 px before the text.
    x = tile.right() + 11;

    // The clip count at the trailing edge.
    const QFont countFont = kit::displayFont(20);
    const int countWidth = lines.advance(countFont, row.clips);
    const int right = r.right() - 8;
    p->setPen(kit::colour(Palette::ink));
    lines.draw(p, QRect(right - countWidth, r.top(), countWidth + 1, r.height()), Qt::AlignVCenter | Qt::AlignRight,
               countFont, row.clips);
    // In a row 300 px wide starting at 0, the text begins at 68 and the count's right edge is 283;
    // a count 20 px wide leaves 283 - 20 - 4 - 68 = 191. The floor of 10 keeps the width positive
    // in a very narrow list.
    const int textWidth = std::max(right - countWidth - 4 - x, 10);

    // Title, details, counts: three lines of 16, 14 and 13 px with 3 between.
    const int top = cy - 25;
    const QFont titleFont = kit::font(13, QFont::DemiBold);
    p->setPen(kit::colour(Palette::ink));
    // The three boxes are 17, 15 and 13 px high with 2 px between them, 49 in all, which centres
    // the block on cy.
    lines.draw(p, QRect(x, top, textWidth, 17), Qt::AlignVCenter | Qt::AlignLeft, titleFont, row.title, textWidth);
    const QFont detailFont = kit::font(11);
    p->setPen(kit::colour(Palette::inkMuted));
    lines.draw(p, QRect(x, top + 19, textWidth, 15), Qt::AlignVCenter | Qt::AlignLeft, detailFont, row.detail, textWidth);
    const QRect line(x, top + 36, textWidth, 13);
    int bx = line.left();
    const QFont badgeFont = kit::font(10);
    for (const SongRow::Badge& badge : row.badges) {
        p->setPen(Qt::NoPen);
        p->setBrush(kit::colour(badgeShade(badge.tone)));
        p->drawEllipse(QRectF(bx, line.center().y() - 2.5, 6, 6));
        // A badge takes 9 px for its dot and gap, then its text, then 8 px: with a text 20 px wide
        // the next one starts 37 px on. Badges aren't elided, so bx can pass the end of the line.
        bx += 9;
        const int w = lines.advance(badgeFont, badge.text);
        p->setPen(kit::colour(Palette::inkMuted));
        lines.draw(p, QRect(bx, line.top(), w + 1, line.height()), Qt::AlignVCenter | Qt::AlignLeft, badgeFont, badge.text);
        bx += w + 8;
    }
    if (!row.review.isEmpty()) {
        const QFont reviewFont = kit::font(10, QFont::Medium);
        p->setPen(kit::colour(Palette::accent));
        // The clamp matters beyond the rect: ShapedLines::draw reads a negative elide width as no
        // eliding, so a negative rest would draw the text uncut.
        const int width = std::max(line.right() - bx, 0);
        lines.draw(p, QRect(bx, line.top(), width, line.height()), Qt::AlignVCenter | Qt::AlignLeft, reviewFont, row.review,
                   width);
    }
}

}  // namespace song_list

void SongRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* list = qobject_cast<const SongListModel*>(index.model());
    if (!list) return;
    // The painter is shared with the view and the other rows; saving it keeps this row's pens,
    // brushes, fonts and render hint from leaking into them.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (list->isHeader(index.row())) song_list::paintHeader(painter, option.rect, index, lines_);
    else song_list::paintSong(painter, option, list->songRow(index.row()), lines_, tiles_);
    painter->restore();
}

// The heights are the same two constants that SongList::refresh uses for its offsets. If they
// differed, the scroll correction there would be wrong.
QSize SongRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const auto* list = qobject_cast<const SongListModel*>(index.model());
    return {200, list && list->isHeader(index.row()) ? headerHeight : rowHeight};
}

// Describes the current row as a drag, with the song's id and its shown title. It is empty when
// there is no current row or the row holds no song, and startDrag then does nothing.
std::optional<SongListView::SongDrag> SongListView::songDrag() const {
    const auto* list = qobject_cast<const SongListModel*>(model());
    const QModelIndex current = currentIndex();
    if (!list || !current.isValid()) return std::nullopt;
    const SongGroup* song = list->song(current.row());
    if (!song) return std::nullopt;
    return SongDrag{{song->id}, list->songRow(current.row()).title};
}

void SongListView::startDrag(Qt::DropActions) {
    if (const std::optional<SongDrag> drag = songDrag()) TrackDragging::start(this, drag->ids, drag->title);
}

SongList::SongList(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("songList"));
    view_ = new SongListView(this);
    view_->setObjectName(QStringLiteral("songs"));
    list_ = new SongListModel(view_);
    view_->setModel(list_);
    view_->setItemDelegate(new SongRowDelegate(view_));
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setMouseTracking(true);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setDragEnabled(true);
    view_->setDragDropMode(QAbstractItemView::DragOnly);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The list lies on the pane's card colour; the view draws no ground of its own.
    view_->setAutoFillBackground(false);
    view_->viewport()->setAutoFillBackground(false);
    view_->setAttribute(Qt::WA_TranslucentBackground);

    empty_ = kit::plainLabel(noTracksHere, kit::font(12), Palette::inkFaint, this);
    empty_->setObjectName(QStringLiteral("noTracks"));
    empty_->setAlignment(Qt::AlignCenter);
    // The label covers the whole list, so it has to let the mouse through for the view beneath to
    // get its clicks.
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
    empty_->hide();

    // setModel gives the view a new selection model, so this connection has to come after it.
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { chosen(); });
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = view_->indexAt(at);
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        if (!fillMenu(menu, index.isValid() ? std::optional(index.row()) : std::nullopt)) {
            // A menu that is never shown is never closed, so WA_DeleteOnClose wouldn't free it; it
            // is deleted here.
            delete menu;
            return;
        }
        menu->popup(view_->viewport()->mapToGlobal(at));
    });

    connect(&model_, &AppModel::changed, this, [this](AppField field) {
        // Connected ahead of the binding, so the counter has risen before the binding hears of the
        // same change. In refresh it is added to songsGen times 1,000,003: generation 2 with 3
        // changes gives 2,000,009.
        if (field == AppField::waveforms || field == AppField::tracks) ++textsChanges_;
    });
    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    binding_->watch(&model_, &AppModel::changed,
                    {AppField::screen, AppField::artists, AppField::screenGroups, AppField::songs, AppField::selectedSongID,
                     AppField::waveforms, AppField::tracks});
    binding_->refreshNow();
}

void SongList::refresh() {
    SongListModel::Source source;
    source.groups = model_.songListGroups();
    source.trackIndex = model_.trackIndex;
    source.waveforms = &model_.waveforms();
    // Any change in what the texts are made from makes a new number.
    source.textsGen = model_.songsGen * 1'000'003 + textsChanges_;
    // The song at the top of the view stays where it is when rows above it
    // come or go (an answer taking a song out of the list).
    // Worked out from the rows' heights, so the view lays its rows out once.
    const auto offsetOf = [this](int row) {
        return list_->offsetOf(row, SongRowDelegate::headerHeight, SongRowDelegate::rowHeight);
    };
    struct Anchor {
        QString id;
        int row = 0;
        qint64 offset = 0;
    };
    std::optional<Anchor> anchor;
    // Looks down the middle of the view, a header's height at a time, for the first row with a
    // song; headers are passed over, and an invalid index means the rows have ended. This has to
    // happen before apply, since it needs the old rows and their offsets.
    for (int y = 0; y < view_->viewport()->height() && !anchor; y += SongRowDelegate::headerHeight) {
        const QModelIndex at = view_->indexAt(QPoint(view_->viewport()->width() / 2, y));
        if (!at.isValid()) break;
        if (const SongGroup* song = list_->song(at.row())) anchor = Anchor{song->id, at.row(), offsetOf(at.row())};
    }
    bool moved = false;
    {
        // Changing the rows can change the view's selection. With following_ raised, chosen
        // ignores that instead of writing it to the model; the old value returns at the end of the
        // block.
        const QScopedValueRollback<bool> follow(following_, true);
        moved = list_->apply(std::move(source));
    }
    if (anchor && moved)
        if (const std::optional<int> row = list_->rowOfSong(anchor->id, anchor->row)) {
            // If a row of 60 px above the anchor goes, its offset falls from 300 to 240. The shift
            // of -60 takes the bar from 310 to 250, and the song stays at the same height on
            // screen.
            const qint64 shift = offsetOf(*row) - anchor->offset;
            if (shift != 0) {
                // The view sets the range for the new rows when it lays them
                // out; until then the old one must not cut the value.
                QScrollBar* bar = view_->verticalScrollBar();
                bar->setMaximum(std::max<qint64>(bar->maximum(), bar->value() + shift));
                bar->setValue(int(bar->value() + shift));
            }
        }
    empty_->setVisible(model_.songs().isEmpty());
    placeEmpty();
    // Comes after the new rows are in, as the selected song is looked up among them.
    mirrorSelection();
}

void SongList::mirrorSelection() {
    const QScopedValueRollback<bool> follow(following_, true);
    const std::optional<QString> id = model_.selectedSongID();
    const int row = id ? list_->rowOfSong(*id).value_or(-1) : -1;  // -1: not listed
    QItemSelectionModel* selection = view_->selectionModel();
    const QModelIndexList now = selection->selectedIndexes();
    // Compares the view's selection with the wanted row, where an unlisted song should match an
    // empty selection. Returning early also avoids scrollTo, so a refresh that leaves the
    // selection alone doesn't undo the user's scrolling.
    const bool same = row >= 0 ? (now.size() == 1 && now.first().row() == row) : now.isEmpty();
    if (same) return;
    if (row < 0) {
        selection->clear();
        return;
    }
    const QModelIndex index = list_->index(row);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    // A choice the model made (an answer moving on, a find shown) comes into view.
    view_->scrollTo(index);
}

void SongList::chosen() {
    // Selection changes made by refresh or mirrorSelection end here; without this they would go
    // back to the model as choices.
    if (following_) return;
    const QModelIndexList now = view_->selectionModel()->selectedIndexes();
    const SongGroup* song = now.size() == 1 ? list_->song(now.first().row()) : nullptr;
    if (!song) {
        // Empty space chooses nothing: the model's choice shows again.
        mirrorSelection();
        return;
    }
    // A song the model already has selected isn't selected again, which spares a needless round of
    // changes.
    if (model_.selectedSongID() != song->id) model_.selectSong(song->id);
}

// Fills the menu for the song in the given row and returns false when releaseMenu offers nothing;
// the menu is then still untouched. With no row, or a row without a song, the list of songs stays
// empty and releaseMenu decides.
bool SongList::fillMenu(QMenu* menu, std::optional<int> row) {
    QStringList songs;
    if (row)
        if (const SongGroup* song = list_->song(*row)) songs << song->id;
    const std::optional<ReleaseMenu> items = releaseMenu(model_.screen(), model_.songs(), songs, model_.releases());
    if (!items) return false;
    // The actions fire after this method has returned, so they capture the model's pointer and
    // copies of the tracks, not references to locals.
    AppModel* model = &model_;
    QAction* split = kit::addPlainAction(menu, ReleaseMenu::split);
    split->setEnabled(items->splitEnabled);
    connect(split, &QAction::triggered, menu, [model, tracks = items->tracks] { model->makeRelease(tracks); });
    QMenu* move = menu->addMenu(kit::menuText(ReleaseMenu::move));
    move->setEnabled(items->moveEnabled);
    // Filled as it opens, in one scrolling column however many releases there are.
    kit::fillOnShow(move, [model, items = *items](QMenu* sub) {
        for (const ReleaseMenu::Target& target : items.moveTargets) {
            QAction* action = kit::addPlainAction(sub, target.label);
            QObject::connect(action, &QAction::triggered, sub,
                             [model, tracks = items.tracks, id = target.id] { model->moveTracks(tracks, id); });
        }
    });
    QAction* none = kit::addPlainAction(menu, ReleaseMenu::none);
    none->setEnabled(items->noneEnabled);
    connect(none, &QAction::triggered, menu, [model, tracks = items->tracks] { model->putOnNoRelease(tracks); });
    return true;
}

// Called after each refresh and resize, so the label covers the whole list and stays above the
// view.
void SongList::placeEmpty() {
    empty_->setGeometry(rect());
    empty_->raise();
}

void SongList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // There is no layout here, so the view has to be given the full rect by hand at each resize.
    view_->setGeometry(rect());
    placeEmpty();
}

void SongList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Paints the ground for the view, which is set to be translucent.
    p.fillRect(rect(), kit::colour(Palette::panel));
}

}  // namespace sonark
