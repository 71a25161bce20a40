/*
 * Lists the finds of the selected song and turns clicks, keys, the context menu and drags into
 * calls on the model. Data flows one way: a change in the model or the handout board runs
 * refresh(), which updates the rows, the sort indicator, the selection and the scroll position in
 * that order. User input goes to the model and comes back by the same route, with applying_
 * marking the selection changes the table makes itself. Row pictures are asked for by painting,
 * kept in tickets_ by clip id, and dropped if their row leaves the view before the answer comes.
 */
#include "screens/finds/ClipTable.h"

#include "foundation/concurrency/MainCalls.h"
#include "model/AppModel.h"
#include "model/exports/HandoutBoard.h"
#include "model/finds/ClipTableCalls.h"
#include "model/player/PlayerController.h"
#include "screens/finds/HandoutMime.h"
#include "screens/finds/logic/FindsContent.h"
#include "screens/finds/logic/ClipMenu.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Menus.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "screens/kit/logic/Shapes.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace sonark {

// One row's picture: the ticket while it is asked, the answer once here.
struct ClipTablePicture {
    std::unique_ptr<PictureTicket> ticket;
    std::optional<QImage> image;
    // True with no image means that the answer came without a picture. The entry then stays, so
    // painting does not ask again and again.
    bool answered = false;
};

namespace clip_table {

// Shared by all clip tables of the process, so that one of them starts the sweep and the others do
// not.
std::atomic<bool> sweepStarted{false};

using namespace kit;

// Paints the eight cells of a row from the model's cells.
class ClipCellPainter final : public QStyledItemDelegate {
public:
    // The pill is never shown as a widget; it serves as a stamp that paint() sets up and renders
    // into each confidence cell.
    explicit ClipCellPainter(ClipTable& table) : QStyledItemDelegate(&table), table_(table) {
        pill_.setAttribute(Qt::WA_DontShowOnScreen);
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {0, ClipTable::rowHeight};
    }

    // Each case ends in break and not in return, because restore() at the end must match save();
    // the confidence cell also relies on it to undo its translate().
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* rows = table_.rowsModel();
        const int row = index.row();
        const ClipRows::Cells& c = rows->cells(row);
        const QRectF r = QRectF(option.rect).adjusted(6, 0, -6, 0);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const bool selected = option.state & QStyle::State_Selected;
        // Fills the whole cell and not the padded rectangle, so the selection runs across the
        // columns without gaps.
        if (selected) p->fillRect(option.rect, colour(Palette::cardPressed));
        switch (index.column()) {
        case ClipRows::marker: {
            // Worked out for every row, though filled only for the current one, because the
            // picture is placed from it: with the cell's left at 0 the bar covers 2 to 5 and the
            // picture 8 to 64.
            const QRectF bar(option.rect.left() + 2, option.rect.center().y() - 16, 3, 32);
            if (c.current) {
                QPainterPath path;
                path.addRoundedRect(bar, 1.5, 1.5);
                p->fillPath(path, colour(Palette::brand));
            }
            const QRectF frame(bar.right() + 3, bar.top(), 56, 32);
            // Painting is what starts the loading: the first call for a clip asks for its picture
            // and returns null, and the answer repaints this cell.
            const QImage* image = table_.picture(row);
            Thumbnail::paint(*p, frame, rows->rows()[row].sourceKind, image, rows->fetching(row));
            break;
        }
        case ClipRows::clip: {
            const QFont name = font(12, c.current ? QFont::DemiBold : QFont::Medium);
            const QFont place = font(10, QFont::Normal);
            const QFontMetricsF nm(name), pm(place);
            // Centres the two lines as one block with a pixel between them: heights of 15 and 12
            // make 28, so the block starts 14 above the middle.
            const double top = r.center().y() - (nm.height() + 1 + pm.height()) / 2;
            p->setFont(name);
            p->setPen(colour(Palette::ink));
            p->drawText(QRectF(r.left(), top, r.width(), nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        nm.elidedText(c.fileName, Qt::ElideRight, r.width()));
            double x = r.left();
            const QRectF line(x, top + nm.height() + 1, r.width(), pm.height());
            // The symbol and a space move the text to the right, and the width for eliding shrinks
            // by as much, so a long place still ends inside the cell.
            if (c.placeIsLink) {
                const QPixmap link = symbols::pixmap(QStringLiteral("link"), colour(Palette::inkFaint), 9);
                p->drawPixmap(QPointF(x, line.center().y() - 4.5), link);
                x += 9 + pm.horizontalAdvance(u' ');
            }
            p->setFont(place);
            p->setPen(colour(Palette::inkFaint));
            p->drawText(QRectF(x, line.top(), r.right() - x, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        pm.elidedText(c.place, Qt::ElideMiddle, r.right() - x));
            break;
        }
        case ClipRows::filmed: text(p, r, c.filmed, font(12), Palette::inkMuted); break;
        case ClipRows::confidence: {
            // One pill is used for all rows, so it is set and resized anew for each cell before it
            // is drawn.
            pill_.setConfidence(c.tier, c.windows);
            const QSize size = pill_.sizeHint();
            pill_.resize(size);
            p->translate(r.left(), r.center().y() - size.height() / 2.0);
            // Only the children flag is passed, which leaves out the window background that would
            // cover the selection fill.
            pill_.render(p, QPoint(), QRegion(), QWidget::DrawChildren);
            break;
        }
        case ClipRows::heard: text(p, r, c.heard, mono(11, QFont::Medium), Palette::inkMuted); break;
        case ClipRows::also: text(p, r, c.also, mono(11, QFont::DemiBold), Palette::accent); break;
        case ClipRows::played:
            text(p, r, c.played, mono(11, QFont::Medium), c.playedMuted ? Palette::inkFaint : Palette::inkMuted);
            break;
        case ClipRows::answer: {
            if (c.answer == ClipRows::Cells::Answer::open) {
                text(p, r, c.answerText, font(12), Palette::inkFaint);
                break;
            }
            const Shade& shade = c.answer == ClipRows::Cells::Answer::yes ? Palette::goodInk : Palette::bad;
            const QPixmap symbol = symbols::pixmap(c.answerSymbol, colour(shade), 11);
            p->drawPixmap(QPointF(r.left(), r.center().y() - 5.5), symbol);
            // The 15 pixels are the symbol's 11 and a gap of 4.
            text(p, r.adjusted(15, 0, 0, 0), c.answerText, font(12, QFont::DemiBold), shade);
            break;
        }
        default: break;
        }
        p->restore();
    }

private:
    static QFont mono(int px, QFont::Weight weight) {
        QFont f = font(px, weight);
        f.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
        f.setStyleHint(QFont::Monospace);
        return f;
    }
    static void text(QPainter* p, const QRectF& r, const QString& t, const QFont& f, const Shade& shade) {
        p->setFont(f);
        p->setPen(colour(shade));
        p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(f).elidedText(t, Qt::ElideRight, r.width()));
    }

    ClipTable& table_;
    // Mutable because paint() is const and still has to change the pill for each row.
    mutable ConfidencePill pill_{Confidence::maybe, std::nullopt};
};

}  // namespace clip_table

ClipTable::ClipTable(AppModel& model, QWidget* parent, ThumbnailSource thumbnails)
    : QTableView(parent), model_(model), board_(HandoutBoard::of(model)),
      thumbnails_(thumbnails ? std::move(thumbnails) : sharedThumbnails()) {
    setObjectName(QStringLiteral("clipTable"));
    rows_ = new ClipTableModel(model_, this);
    setModel(rows_);
    setItemDelegate(new clip_table::ClipCellPainter(*this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setShowGrid(false);
    setWordWrap(false);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    header->setMinimumSectionSize(30);
    const QList<ClipRows::Column>& columns = ClipRows::columns();
    for (int i = 0; i < columns.size(); ++i) {
        setColumnWidth(i, columns[i].ideal);
        // A column whose least and most widths are equal cannot be dragged at all; the others are
        // held to their range when they are resized.
        if (columns[i].most && *columns[i].most == columns[i].least) header->setSectionResizeMode(i, QHeaderView::Fixed);
    }
    header->setSortIndicatorShown(true);
    // The view does not sort by itself. The click stores a new sort in the model, and the rows and
    // the indicator follow in refresh(). A column without a sort field ignores the click.
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        const std::optional<ClipSort::Field> field = ClipRows::columns().value(section).sortsBy;
        if (field) ClipTableCalls::setClipSort(model_, ClipRows::clickedSort(model_.clipSort(), *field));
    });
    // Setting the width sends this signal again, and the second pass finds the size in range and
    // stops. With a least width of 60, a drag to 40 sets 60, and the next call has nothing to do.
    connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        const ClipRows::Column column = ClipRows::columns().value(section);
        const int bounded = std::clamp(size, column.least, column.most.value_or(100000));
        if (bounded != size) setColumnWidth(section, bounded);
    });
    // Must come after setModel(), which gives the view a new selection model; a connection made
    // earlier would listen to the old one.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { userSelectionChanged(); });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) {
        playChosen(model_.selectedClipIDs());
    });
    kit::tint(this, Palette::panel, QPalette::Base);
    kit::tint(viewport(), Palette::panel, QPalette::Base);

    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    binding_->watch(&model_, &AppModel::changed,
                    {AppField::songs, AppField::selectedSongID, AppField::selectedClipIDs, AppField::clipSort,
                     AppField::sources, AppField::tracks});
    binding_->watch(&board_, &HandoutBoard::changed, {HandoutField::states});
    // Fills the table at once instead of waiting for the first change.
    binding_->refreshNow();
}

ClipTable::~ClipTable() = default;

bool ClipTable::swept() { return clip_table::sweepStarted.load(); }
void ClipTable::forgetSweepForTests() { clip_table::sweepStarted = false; }

// The rows come first, because applySelection() and follow() look clips up by their row. When
// show() returns true the pictures are dropped as well, and painting asks for the visible ones
// again.
void ClipTable::refresh() {
    const SongGroup* song = FindsContent::selectedSong(model_.songs(), model_.selectedSongID(), &songHint_);
    songID_ = song ? std::optional(song->id) : std::nullopt;
    songTitle_ = song ? song->title : QString();

    // Only the clips being fetched are passed on, with their progress; the board's other states
    // are left out.
    QHash<QString, double> fetching;
    for (auto it = board_.states().cbegin(); it != board_.states().cend(); ++it)
        if (const auto* f = std::get_if<HandoutBoard::Fetching>(&it.value())) fetching.insert(it.key(), f->progress);
    const std::optional<QString> current = model_.selectedClipID();
    // The rows follow the song's finds: an answer replaces its row where it
    // stands; only a new song, new finds or a moved key sort them again.
    if (rows_->show(songID_, song ? song->clips : ClipSlice(), model_.clipSort(), current, fetching)) tickets_.clear();

    // The sort indicator follows the first key when it is a column's.
    const ClipSort sort = model_.clipSort();
    // Stays at -1 when the first key belongs to no column, and then no header carries the arrow.
    int section = -1;
    if (!sort.keys.isEmpty())
        for (int i = 0; i < ClipRows::columns().size(); ++i)
            if (ClipRows::columns()[i].sortsBy == sort.keys.first().field) section = i;
    horizontalHeader()->setSortIndicator(section, !sort.keys.isEmpty() && sort.keys.first().ascending
                                                      ? Qt::AscendingOrder
                                                      : Qt::DescendingOrder);
    applySelection();
    follow();
}

// Copies the model's selection to the view; chosen ids without a row here are skipped. applying_
// is set around it, as the view's signals would otherwise be taken for the user's choice and
// written back to the model.
void ClipTable::applySelection() {
    const QSet<QString> chosen = model_.selectedClipIDs();
    QItemSelection selection;
    for (const QString& id : chosen)
        if (const std::optional<int> row = rows_->rowOf(id))
            selection.select(rows_->index(*row, 0), rows_->index(*row, ClipRows::columnCount - 1));
    applying_ = true;
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (const std::optional<QString> current = model_.selectedClipID()) {
        if (const std::optional<int> row = rows_->rowOf(*current)) {
            // The view's own scroll to a new current row would leave it at an
            // edge; the row follow below centres it instead.
            const bool autoScrolls = hasAutoScroll();
            setAutoScroll(false);
            // NoUpdate moves the current row alone and leaves the selection just made as it is.
            selectionModel()->setCurrentIndex(rows_->index(*row, 0), QItemSelectionModel::NoUpdate);
            setAutoScroll(autoScrolls);
        }
    }
    applying_ = false;
}

void ClipTable::userSelectionChanged() {
    if (applying_) return;
    QSet<QString> ids;
    // selectedRows() counts only rows selected in all their columns, which is why applySelection()
    // selects from the first column to the last.
    for (const QModelIndex& index : selectionModel()->selectedRows()) ids.insert(rows_->rows()[index.row()].id());
    // Rows of other songs stay out of it: the table only lists this song's.
    if (ids == model_.selectedClipIDs()) return;
    model_.selectClips(ids);
}

void ClipTable::follow() {
    // The scroll probe: one posted try when the current row changed and is
    // not fully visible (the rows are laid out at once, so one try is enough).
    const std::optional<QString> token = model_.selectedClipID();
    const std::optional<int> row = token ? rows_->rowOf(*token) : std::nullopt;
    if (!row) return;
    // Each pair of row and clip is followed once, so a refresh for some other reason, such as a
    // fetch moving on, does not pull the view back after the user has scrolled away.
    if (askedRow_ == row && askedToken_ == token) return;
    askedRow_ = row;
    askedToken_ = token;
    QPointer<ClipTable> self(this);
    // Runs after the current event, when a newer request may have replaced this one or the rows
    // may have become fewer, so both are checked again.
    QTimer::singleShot(0, this, [self, row = *row, token] {
        if (!self || self->askedToken_ != token || self->askedRow_ != row) return;
        if (row >= self->rows_->rowCount()) return;
        const QModelIndex index = self->rows_->index(row, 0);
        if (ClipRows::rowFullyVisible(QRectF(self->viewport()->rect()), QRectF(self->visualRect(index)), 0)) return;
        ++self->scrolls_;
        self->scrollTo(index, QAbstractItemView::PositionAtCenter);
    });
}

// Plays one clip even when several are chosen: the first match in the order of stored(). If none
// of the ids is there, nothing happens.
void ClipTable::playChosen(const QSet<QString>& ids) {
    const ClipSlice& stored = rows_->stored();
    for (qsizetype i = 0; i < stored.size(); ++i)
        if (ids.contains(stored.undated(i).id())) {
            model_.player().play(stored.at(i));
            return;
        }
}

// The answer is given at once, while the cancelling waits until the current key event is done, so
// the board's changes do not run inside the key handler.
bool ClipTable::cancelFetches() {
    if (!board_.anyFetching()) return false;
    QPointer<ClipTable> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->board_.cancelAll();
    });
    return true;
}

void ClipTable::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (cancelFetches()) {
            event->accept();
            return;
        }
        // With nothing to cancel, Escape is ignored so that it passes to the parent widget; the
        // table's own key handling does not see it.
        event->ignore();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        playChosen(model_.selectedClipIDs());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void ClipTable::fillMenu(QMenu& menu, const std::optional<QString>& clicked) {
    const QSet<QString> ids = ClipMenu::actedOn(model_.selectedClipIDs(), clicked);
    const QList<Clip> picked = ClipMenu::picked(rows_->rows(), ids);
    for (const ClipMenu::Item& item : ClipMenu::items(picked)) {
        if (item.action == ClipMenu::Action::divider) {
            menu.addSeparator();
            continue;
        }
        QAction* action = kit::addPlainAction(&menu, item.title);
        action->setEnabled(item.enabled);
        // first() needs a non-empty list, so ClipMenu::items() must offer actions only when at
        // least one clip was picked.
        const Clip first = picked.first();
        // The clips and ids are captured by value, because the rows can change while the menu is
        // open.
        connect(action, &QAction::triggered, this, [this, item, picked, ids, first] {
            switch (item.action) {
            case ClipMenu::Action::yes:
            case ClipMenu::Action::notIt:
            case ClipMenu::Action::clear: {
                const ClipState state = ClipMenu::stateOf(item.action);
                model_.answer(ClipMenu::answered(picked, state), state, false);
                break;
            }
            case ClipMenu::Action::different: model_.askDifferentTrack(picked); break;
            case ClipMenu::Action::reveal: model_.revealClip(first); break;
            case ClipMenu::Action::revealAll: model_.revealClipFiles(first); break;
            case ClipMenu::Action::open: model_.openClip(first); break;
            // Asks for the markers kind first and then goes on through the same steps as the clip
            // export.
            case ClipMenu::Action::exportMarkers: model_.askExportKind(ExportKind::markers); [[fallthrough]];
            case ClipMenu::Action::exportClips:
                // The chosen rows are the export's; the clip does not start
                // playing behind the sheet.
                model_.selectClips(ids);
                ClipTableCalls::takePersonPicked(model_);
                model_.openExport(ExportScope{ExportScope::Selected{}});
                break;
            case ClipMenu::Action::divider: break;
            }
        });
    }
}

// A click below the rows passes no clip, and the menu then works from the selection alone. The
// menu lives on the stack, which is enough because exec() returns only when it closes.
void ClipTable::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    const std::optional<QString> clicked =
        index.isValid() ? std::optional(rows_->rows()[index.row()].id()) : std::nullopt;
    QMenu menu(this);
    fillMenu(menu, clicked);
    if (menu.isEmpty()) return;
    menu.exec(event->globalPos());
}

// Returns null for a row outside the table; otherwise the caller owns the result, and startDrag()
// hands it to QDrag.
QMimeData* ClipTable::dragData(int row) {
    if (row < 0 || row >= rows_->rowCount()) return nullptr;
    // A copy and not a reference, since fetch() may change the board's states, and the refresh
    // that follows may replace the rows.
    const Clip clip = rows_->rows()[row];
    // The drag starts the making; the drop takes the file only when it is
    // here already, so nothing waits.
    if (!board_.readyFile(clip.id())) board_.fetch(clip, songTitle_);
    return new HandoutMime(clip, songTitle_, board_);
}

// Replaces the view's own drag, which would carry the selected cells. Only the current row is
// dragged, even when several are selected, and only as a copy.
void ClipTable::startDrag(Qt::DropActions) {
    const QModelIndex index = currentIndex();
    if (!index.isValid()) return;
    QMimeData* data = dragData(index.row());
    if (!data) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void ClipTable::showEvent(QShowEvent* event) {
    QTableView::showEvent(event);
    // Old handouts go once a run, when a clip table first shows.
    if (!clip_table::sweepStarted.exchange(true)) board_.sweepOld();
}

// The base class scrolls first, so the rows looked up afterwards are those now in view;
// resizeEvent() keeps the same order.
void ClipTable::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    dropHiddenPictures();
}

void ClipTable::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    dropHiddenPictures();
}

void ClipTable::dropHiddenPictures() {
    // Tickets of rows off screen are dropped: the cache stops their work.
    const int first = rowAt(0);
    int last = rowAt(viewport()->height() - 1);
    // rowAt() gives -1 below the last row. Three rows of 40 in a view 500 high give -1 at the
    // bottom, and last becomes 2. In an empty table it stays at -1 and the loop does not run.
    if (last < 0) last = rows_->rowCount() - 1;
    QSet<QString> shown;
    for (int row = std::max(first, 0); row >= 0 && row <= last && row < rows_->rowCount(); ++row)
        shown.insert(rows_->rows()[row].id());
    for (auto it = tickets_.begin(); it != tickets_.end();) {
        // Answered entries stay, so scrolling back shows their pictures at once; only those still
        // waiting are dropped. erase() returns the next entry, so the loop steps on by itself in
        // the other case alone.
        if (!shown.contains(it.key()) && !it.value()->answered) it = tickets_.erase(it);
        else ++it;
    }
}

// Returns null while the picture is on its way and also when none came. The pointer leads into the
// entry in tickets_, so use it at once and do not keep it.
const QImage* ClipTable::picture(int row) {
    const Clip& clip = rows_->rows()[row];
    const QString id = clip.id();
    auto found = tickets_.find(id);
    if (found == tickets_.end()) {
        auto picture = std::make_shared<ClipTablePicture>();
        found = tickets_.insert(id, picture);
        picture->ticket = std::make_unique<PictureTicket>(thumbnails_(clip));
        QPointer<ClipTable> self(this);
        // Weak, because the entry owns the ticket and the ticket may hold this callback: a strong
        // pointer could keep both alive after the entry is dropped. An answer for a dropped entry
        // finds nothing to lock and ends there.
        std::weak_ptr<ClipTablePicture> weak = picture;
        picture->ticket->then([self, weak, id](const std::optional<QImage>& image) {
            // The entry and the view are touched on the main thread only, whichever thread the
            // answer comes on.
            postToMain([self, weak, id, image] {
                const auto held = weak.lock();
                if (!self || !held) return;
                held->image = image;
                held->answered = true;
                held->ticket.reset();
                // The row is looked up again by id, because sorting or new finds may have moved
                // the clip since the picture was asked for.
                if (const std::optional<int> at = self->rows_->rowOf(id))
                    self->viewport()->update(self->visualRect(self->rows_->index(*at, ClipRows::marker)));
            });
        });
    }
    return (*found)->image ? &*(*found)->image : nullptr;
}

}  // namespace sonark
