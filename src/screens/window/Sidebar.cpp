/*
 * Shows the navigation rows in a flat, one-column tree view, with a status card and a data folder
 * note below it. When a watched field changes, refresh() computes the full list of rows, merges it
 * into SidebarModel by id, updates the card and then highlights the row of the current screen.
 * Picks run the other way, from the view's current row through picked() to setScreen(). The
 * selecting_ flag separates the two directions: while it is set, picked() ignores changes of the
 * current row. SidebarDelegate paints the rows, and the event filter uses the delegate's chevron
 * geometry to catch clicks that open or close a group.
 */
#include "screens/window/Sidebar.h"

#include "exports/SendRequest.h"
#include "foundation/AppPaths.h"
#include "foundation/SettingsStore.h"
#include "model/AppModel.h"
#include "model/finds/WindowAsks.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "screens/kit/ViewBinding.h"
#include "screens/kit/logic/Texts.h"
#include "screens/window/WindowActions.h"
#include "screens/window/logic/WindowInputs.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace sonark {

// MARK: the item model

int SidebarModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

// The help text is offered twice: HelpRole gives it as it is, ToolTipRole passes it through
// kit::tooltip() for display. An index without a row gives an invalid QVariant.
QVariant SidebarModel::data(const QModelIndex& index, int role) const {
    const SidebarRow* row = rowAt(index.row());
    if (!row) return {};
    switch (role) {
    case Qt::DisplayRole: return row->text;
    case Qt::ToolTipRole: return kit::tooltip(row->help);
    case Qt::AccessibleTextRole: return row->accessibleName;
    case HelpRole: return row->help;
    case IdRole: return row->id;
    default: return {};
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const {
    const SidebarRow* row = rowAt(index.row());
    if (!row) return Qt::NoItemFlags;
    // The suggestions row is a button: it opens the suggestions and is never selected.
    return row->selects ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}

// Returns the first match, or -1 when no row has the id; showScreen() relies on -1 to clear the
// highlight.
int SidebarModel::rowOf(const QString& id) const {
    for (qsizetype i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id) return int(i);
    return -1;
}

// Turns the difference between two lists into at most one removal and one insertion, so the view
// keeps its scroll position and the state of untouched rows, which a model reset would lose. Ids
// a, b, c, d becoming a, x, c, d give prefix 1 and suffix 2, so gone and added are both 1: row 1
// is removed and a new row 1 inserted.
void SidebarModel::setRows(const QList<SidebarRow>& next) {
    const qsizetype oldSize = rows_.size();
    qsizetype prefix = 0;
    while (prefix < oldSize && prefix < next.size() && rows_[prefix].id == next[prefix].id) ++prefix;
    qsizetype suffix = 0;
    // Both bounds leave out the prefix so that no row is counted at both ends. For a becoming a, a
    // the prefix is 1 and the suffix must stay 0; counting the old row again would make added 0
    // and lose the new row.
    while (suffix < oldSize - prefix && suffix < next.size() - prefix &&
           rows_[oldSize - 1 - suffix].id == next[next.size() - 1 - suffix].id)
        ++suffix;
    const qsizetype gone = oldSize - prefix - suffix;
    const qsizetype added = next.size() - prefix - suffix;
    if (gone > 0) {
        // Qt takes the first and the last row, both inclusive, hence the -1. The announcement has
        // to come before the rows change.
        beginRemoveRows({}, int(prefix), int(prefix + gone - 1));
        rows_.remove(prefix, gone);
        endRemoveRows();
    }
    if (added > 0) {
        beginInsertRows({}, int(prefix), int(prefix + added - 1));
        // Makes room with empty rows and fills them before endInsertRows(), so the view reads only
        // finished rows.
        rows_.insert(prefix, added, SidebarRow{});
        for (qsizetype i = 0; i < added; ++i) rows_[prefix + i] = next[prefix + i];
        endInsertRows();
    }
    // By now rows_ and next have the same length and the same ids at each position. Rows kept by
    // id may still differ in text, badge or open state, so those are compared in full and
    // announced one by one. The inserted range is skipped because it was copied from next just
    // above.
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (i >= prefix && i < prefix + added) continue;
        if (rows_[i] == next[i]) continue;
        rows_[i] = next[i];
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

// MARK: the painted rows

namespace {

// The view's own indentation is set to 0, so the delegate shifts sub-rows by this amount itself.
constexpr int sidebarIndent = 14;
constexpr int sidebarIcon = 16;

// Any kind but main counts, so release, suggested and Dropbox rows are indented alike.
bool isSubRow(const SidebarRow& row) { return row.kind != SidebarRow::Kind::main; }

// The symbols rows draw, made once per name, colour and size: a row is
// painted often and reading an SVG each time would be wasted.
QPixmap rowSymbol(const QString& name, const QColor& colour, int px, qreal ratio) {
    // Kept for the life of the process. Colour with alpha and pixel ratio are part of the key, so
    // a change of palette or a move to a denser display makes a new entry instead of reusing a
    // wrong one. Null pixmaps are stored too, so a symbol without a file is looked up once per
    // key.
    static QHash<QString, QPixmap> made;
    const QString key = name + u'|' + colour.name(QColor::HexArgb) + u'|' + QString::number(px) + u'|' +
                        QString::number(ratio);
    if (auto it = made.constFind(key); it != made.cend()) return *it;
    const QPixmap pixmap = kit::symbols::pixmap(name, colour, px, ratio);
    made.insert(key, pixmap);
    return pixmap;
}

// 0 is good, 1 is a warning, and any other value counts as bad.
QColor toneColour(int tone) {
    if (tone == 0) return kit::colour(Palette::good);
    if (tone == 1) return kit::colour(Palette::warn);
    return kit::colour(Palette::bad);
}

}  // namespace

// Takes the full row rectangle, not the inset one paint() fills, and is shared by painting and hit
// testing so that the two agree. A 200 by 28 row at the origin has right() 199 and a centre y of
// 13, which puts the chevron at x 177, y 6.
QRect SidebarDelegate::chevronRect(const QRect& row) {
    return QRect(row.right() - 8 - 14, row.center().y() - 7, 14, 14);
}

// The same size for every row, as the view's uniform row heights require.
QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {200, 28}; }

// Works inward from both edges: x moves right past the icon or number, right moves left past the
// chevron and badge, and the text gets what is left between them. Under any model other than
// SidebarModel, a proxy included, nothing is drawn.
void SidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const SidebarModel*>(index.model());
    const SidebarRow* row = model ? model->rowAt(index.row()) : nullptr;
    if (!row) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The inset leaves a gap around the rounded highlight, so neighbouring rows do not touch.
    const QRect r = option.rect.adjusted(6, 1, -6, -1);
    const bool selected = option.state & QStyle::State_Selected;
    const bool suggested = row->kind == SidebarRow::Kind::suggested;
    if (selected) {
        QPainterPath path;
        path.addRoundedRect(r, 6, 6);
        painter->fillPath(path, kit::colour(Palette::cardPressed));
    } else if (option.state & QStyle::State_MouseOver) {
        QPainterPath path;
        path.addRoundedRect(r, 6, 6);
        painter->fillPath(path, kit::colour(Palette::cardPressed, 0.5));
    }
    const QColor ink = suggested ? kit::colour(Palette::warnInk) : kit::colour(Palette::ink);
    // For a row starting at 0 the inset makes r.left() 6, so a main row's icon starts at 14 and a
    // sub-row's at 28.
    int x = r.left() + 8 + (isSubRow(*row) ? sidebarIndent : 0);
    const int cy = r.center().y();

    // The icon place: a symbol, or a release's catalog number.
    if (row->kind == SidebarRow::Kind::release) {
        const QFont f = kit::font(10, QFont::DemiBold);
        painter->setFont(f);
        painter->setPen(kit::colour(Palette::inkMuted));
        const QString number = QFontMetrics(f).elidedText(row->iconText, Qt::ElideRight, 56);
        const int w = QFontMetrics(f).horizontalAdvance(number);
        painter->drawText(QRect(x, r.top(), w, r.height()), Qt::AlignVCenter | Qt::AlignLeft, number);
        // A short number still takes the width of an icon, which lines its text up with the rows
        // that have a symbol: 10 wide advances by 16 + 7 = 23, 40 wide by 47.
        x += std::max(w, sidebarIcon) + 7;
    } else {
        const QColor tint = suggested ? kit::colour(Palette::warnInk) : kit::colour(Palette::accent);
        const QPixmap icon = rowSymbol(row->symbol, tint, sidebarIcon, painter->device()->devicePixelRatioF());
        if (!icon.isNull()) painter->drawPixmap(QPoint(x, cy - sidebarIcon / 2), icon);
        // Advances even when the pixmap is null, so a missing symbol leaves a gap and the texts
        // stay aligned.
        x += sidebarIcon + 7;
    }

    // The trailing edge: the chevron of a main row that opens, then the badge.
    int right = r.right() - 8;
    // An optional: without a value the row has no chevron at all, with one the value says whether
    // the group is open.
    if (row->open) {
        const QRect chevron = chevronRect(option.rect);
        const QString name = *row->open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
        const QPixmap mark = rowSymbol(name, kit::colour(Palette::inkFaint), 9, painter->device()->devicePixelRatioF());
        if (!mark.isNull()) {
            painter->drawPixmap(chevron.center() - QPoint(4, 4), mark);
        } else {
            // Drawn by hand while the symbol has no file.
            QPen pen(kit::colour(Palette::inkFaint), 1.6);
            pen.setCapStyle(Qt::RoundCap);
            painter->setPen(pen);
            const QPointF c = QRectF(chevron).center();
            if (*row->open) painter->drawPolyline(QPolygonF({c + QPointF(-3.5, -1.5), c + QPointF(0, 2), c + QPointF(3.5, -1.5)}));
            else painter->drawPolyline(QPolygonF({c + QPointF(-1.5, -3.5), c + QPointF(2, 0), c + QPointF(-1.5, 3.5)}));
        }
        // A badge on the same row now ends 4 left of the chevron instead of at the row's edge.
        right = chevron.left() - 4;
    }
    if (!row->badge.isEmpty()) {
        const QFont f = kit::font(11, QFont::DemiBold);
        painter->setFont(f);
        painter->setPen(suggested ? kit::colour(Palette::warnInk) : kit::colour(Palette::inkMuted));
        const int w = QFontMetrics(f).horizontalAdvance(row->badge);
        painter->drawText(QRect(right - w, r.top(), w, r.height()), Qt::AlignVCenter | Qt::AlignRight, row->badge);
        right -= w + 8;
    }

    // The text, and the Dropbox row's dot after it.
    const QFont f = kit::font(13, row->kind == SidebarRow::Kind::main ? QFont::Medium : QFont::Normal);
    painter->setFont(f);
    painter->setPen(ink);
    // The 13 is the 6 gap plus the 7 wide dot. Taking it off before eliding keeps the dot visible
    // behind a long text.
    const int dotRoom = row->kind == SidebarRow::Kind::dropbox ? 13 : 0;
    // Once badge and chevron have used up a narrow row the difference can fall below 0, so it is
    // held at 0.
    const QString text = QFontMetrics(f).elidedText(row->text, Qt::ElideRight, std::max(0, right - x - dotRoom));
    painter->drawText(QRect(x, r.top(), right - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    if (dotRoom) {
        // Measures the elided text, so the dot follows what is really drawn.
        const int tx = x + QFontMetrics(f).horizontalAdvance(text) + 6;
        painter->setPen(Qt::NoPen);
        painter->setBrush(toneColour(row->tone));
        painter->drawEllipse(QRectF(tx, cy - 3.5, 7, 7));
    }
    // The view paints its rows with one painter, so the pen, brush and font set here must not leak
    // into the next row.
    painter->restore();
}

// MARK: the status card

StatusCard::StatusCard(AppModel& model, QAction* scan, QWidget* parent)
    : QFrame(parent), model_(model), scan_(scan) {
    setObjectName(QStringLiteral("statusCard"));
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    // An empty widget that only reserves the place in the layout; paintEvent() draws the dot over
    // its geometry.
    dot_ = new QWidget(this);
    dot_->setFixedSize(7, 7);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(kit::font(12, QFont::DemiBold));
    kit::tint(title_, Palette::ink);
    pause_ = new QToolButton(this);
    pause_->setAutoRaise(true);
    pause_->setFixedSize(18, 18);
    // Child widgets inherit the card's pointing hand, so the button sets its own cursor to stand
    // apart from the card's click area.
    pause_->setCursor(Qt::ArrowCursor);
    // Runs the same action as the toolbar's scan button. The button keeps the click to itself, so
    // the card does not open the scan screen as well.
    connect(pause_, &QToolButton::clicked, scan_, &QAction::trigger);
    top->addWidget(dot_);
    top->addWidget(title_);
    top->addStretch();
    top->addWidget(pause_);
    layout->addLayout(top);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(5);
    bar_->setRange(0, 1000);
    layout->addWidget(bar_);
    detail_ = new QLabel(this);
    detail_->setTextFormat(Qt::PlainText);
    QFont mono = kit::font(11, QFont::Medium);
    mono.setStyleHint(QFont::Monospace);
    mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    detail_->setFont(mono);
    kit::tint(detail_, Palette::inkMuted);
    // One line that never widens the sidebar; the whole text is its tooltip.
    detail_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(detail_);
    refresh();
}

// Not bound to the model itself: it runs from the constructor and from Sidebar::refresh(). Without
// a status the card is hidden and its old contents stay until the next status replaces them.
void StatusCard::refresh() {
    const auto status = SidebarStatus::status(WindowInputs::status(model_));
    setVisible(status.has_value());
    if (!status) return;
    paused_ = model_.isPaused();
    if (title_->text() != status->title) title_->setText(status->title);
    if (detail_->text() != status->detail) {
        detail_->setText(status->detail);
        detail_->setToolTip(kit::tooltip(status->detail));
    }
    if (status->indeterminate) {
        // Qt shows a bar with the range 0 to 0 as busy, without a value.
        bar_->setRange(0, 0);
    } else {
        // The range comes back before the value, because a QProgressBar ignores a value outside
        // its range. The bar counts in thousandths, cut to a whole number: 0.4375 becomes 437.
        bar_->setRange(0, 1000);
        bar_->setValue(int(status->fraction * 1000));
    }
    pause_->setVisible(model_.engine != nullptr);
    const auto button = SidebarStatus::pauseButton(paused_, WindowActions::keyText(scan_));
    if (kit::symbols::exists(button.symbol)) {
        pause_->setIcon(kit::symbols::icon(button.symbol, kit::colour(Palette::inkMuted), 10));
    } else {
        // Clearing the icon makes the tool button show its text instead, even in the default
        // icon-only style.
        pause_->setIcon({});
        pause_->setText(paused_ ? QStringLiteral("\u25B6") : QStringLiteral("\u2016"));
    }
    pause_->setToolTip(kit::tooltip(button.help));
    // The button is normally an icon alone, so a screen reader needs the help text as its name.
    pause_->setAccessibleName(button.help);
    // The dot's colour depends on paused_ and is painted by the card itself, so a change there
    // needs an explicit repaint.
    update();
}

void StatusCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The 1 wide pen is centred on the path; moving the path in by half a pixel keeps the whole
    // outline inside the widget and sharp.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(card, kit::colour(Palette::card, 0.7));
    p.setPen(QPen(kit::colour(Palette::hairline), 1));
    p.drawPath(card);
    p.setPen(Qt::NoPen);
    p.setBrush(paused_ ? kit::colour(Palette::warn) : kit::colour(Palette::brand));
    p.drawEllipse(QRectF(dot_->geometry()));
}

void StatusCard::mouseReleaseEvent(QMouseEvent* event) {
    // The release arrives even after the pointer has been dragged away, so the position is
    // checked: letting go outside the card cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        model_.setScreen(Screen(Screen::Kind::scan));
    QFrame::mouseReleaseEvent(event);
}

// MARK: the sidebar

Sidebar::Sidebar(AppModel& model, QAction* scan, QWidget* parent) : QWidget(parent), model_(model), scan_(scan) {
    setObjectName(QStringLiteral("sidebar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    rows_ = new SidebarModel(this);
    list_ = new QTreeView(this);
    list_->setObjectName(QStringLiteral("sidebarList"));
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    // Together with the undecorated root this makes the tree a flat list; the delegate draws the
    // indent and the chevrons.
    list_->setIndentation(0);
    list_->setUniformRowHeights(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setItemDelegate(new SidebarDelegate(list_));
    list_->setModel(rows_);
    // A right click asks for the menu of the row under the pointer, the Menu
    // key (or Shift+F10) for the current row's: both reach the filter.
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
    list_->setAccessibleName(QStringLiteral("Sidebar"));
    list_->setAutoFillBackground(false);
    list_->viewport()->setAutoFillBackground(false);
    layout->addWidget(list_, 1);

    auto* bottom = new QVBoxLayout;
    bottom->setContentsMargins(10, 10, 10, 10);
    bottom->setSpacing(6);
    card_ = new StatusCard(model_, scan_, this);
    bottom->addWidget(card_);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("dataFolderNote"));
    note_->setTextFormat(Qt::PlainText);
    note_->setFont(kit::font(11));
    kit::tint(note_, Palette::warnInk);
    bottom->addWidget(note_);
    layout->addLayout(bottom);

    // Read once at construction; refresh() does not touch the note again.
    const AppPaths::Resolution& resolution = AppPaths::resolved();
    if (const auto note = DataFolderNote::note(resolution.isRealStore, resolution.url)) {
        note_->setText(note->text);
        note_->setToolTip(kit::tooltip(note->help));
    } else {
        note_->hide();
    }

    // Must follow setModel(), which gives the view a new selection model. The current row changes
    // with the mouse and with the arrow keys, so one connection covers both.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) { picked(index); });
    // The suggested row cannot be selected and picked() passes over it. The click signal also
    // fires when the row is already current, so it can be opened again and again.
    connect(list_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        const SidebarRow* row = rows_->rowAt(index.row());
        if (row && row->kind == SidebarRow::Kind::suggested) WindowAsks::openSuggestions(model_);
    });
    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    using F = AppField;
    // Covers the rows and the status card together, since both are updated by the one refresh().
    binding_->watch(&model_, &AppModel::changed,
                    {F::releases, F::tracks, F::sidebarRecordings, F::newCount, F::newSince, F::toReviewCount,
                     F::sidebarArtists, F::counts, F::sources, F::skippedVideos, F::failedCount, F::releasePlan,
                     F::scanPhase, F::scanProgress, F::screen, F::importProgress, F::rematchProgress,
                     F::engineUpgrade, F::engine});
    using D = DropboxField;
    binding_->watch(&model_.dropboxUI(), &DropboxUI::changed,
                    {D::connected, D::locked, D::stuck, D::accountName, D::synced, D::problems, D::lines});
    binding_->refreshNow();
}

// A key that was never stored counts as true, so both groups start out open.
bool Sidebar::flag(const QString& key) const { return model_.services().settings->boolValue(key, true); }

void Sidebar::refresh() {
    KeyTexts keys;
    keys.scan = WindowActions::keyText(scan_);
    // Rows coming and going move the view's current row: that is no pick.
    selecting_ = true;
    rows_->setRows(SidebarRows::rows(WindowInputs::sidebar(model_, flag(releasesOpenKey), flag(artistsOpenKey), keys)));
    selecting_ = false;
    card_->refresh();
    // Comes after setRows() because it looks up the row's position in the new list, and the row
    // may just have been removed and inserted again.
    showScreen();
}

// Moves the highlight to the row of the model's screen. A screen without a row gives -1 and an
// invalid index, which ends in no current row and no selection.
void Sidebar::showScreen() {
    const int row = rows_->rowOf(SidebarRows::idOf(model_.screen()));
    const QModelIndex index = rows_->index(row);
    // Being current is not enough: a row can be current without being selected, and then the
    // highlight would be missing.
    if (list_->currentIndex() == index && (row < 0 || list_->selectionModel()->isSelected(index))) return;
    selecting_ = true;
    if (row < 0) list_->selectionModel()->clear();
    else list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    selecting_ = false;
}

void Sidebar::picked(const QModelIndex& index) {
    if (selecting_) return;
    const SidebarRow* row = rows_->rowAt(index.row());
    if (!row || !row->selects) return;
    // Picked here, the sidebar keeps the keyboard focus.
    model_.fromSidebar = true;
    // The flag is true just for the length of this call, so only code that setScreen() runs
    // directly can see that the change came from here.
    model_.setScreen(*row->selects);
    model_.fromSidebar = false;
}

void Sidebar::toggleDisclosure(int row) {
    const SidebarRow* r = rows_->rowAt(row);
    if (!r || !r->open) return;
    // The row with the id releases has its own key; any other row that opens falls to the artists
    // key.
    const QString key = r->id == QStringLiteral("releases") ? releasesOpenKey : artistsOpenKey;
    model_.services().settings->set(key, !*r->open);
    // Settings are not among the watched fields, so the refresh has to be asked for. It may
    // replace the rows, so r must not be used after it.
    binding_->refreshNow();
}

// Returns null for any row that is not a release with an id. The caller shows the menu and
// arranges for its deletion. The id is copied because the rows can change while the menu is open.
QMenu* Sidebar::releaseMenu(int row) {
    const SidebarRow* r = rows_->rowAt(row);
    if (!r || r->kind != SidebarRow::Kind::release || !r->selects || !r->selects->id) return nullptr;
    const QString id = *r->selects->id;
    auto* menu = new QMenu(this);
    menu->addAction(kit::menuText(QStringLiteral("Edit…")), this, [this, id] { model_.releaseReview.edit.open(id); });
    // The track ids are looked up when the entry is picked, so they are current then and not as of
    // the menu's opening.
    menu->addAction(kit::menuText(QStringLiteral("Send to iPhone…")), this,
                    [this, id] { SendRequest::make(model_, model_.releaseTrackIDs(id)); });
    return menu;
}

bool Sidebar::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == list_ || watched == list_->viewport()) && event->type() == QEvent::ContextMenu) {
        auto* asked = static_cast<QContextMenuEvent*>(event);
        const bool byKey = asked->reason() == QContextMenuEvent::Keyboard;
        // An event sent to the list has its position in the list's coordinates, while indexAt()
        // expects the viewport's.
        const QPoint at = watched == list_ ? list_->viewport()->mapFrom(list_, asked->pos()) : asked->pos();
        const QModelIndex index = byKey ? list_->currentIndex() : list_->indexAt(at);
        if (QMenu* menu = index.isValid() ? releaseMenu(index.row()) : nullptr) {
            // popup() returns while the menu is still open, so the menu has to delete itself when
            // it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            // The keyboard gives no useful pointer position, so the menu opens at the middle of
            // the current row.
            const QPoint where = byKey ? list_->visualRect(index).center() : at;
            menu->popup(list_->viewport()->mapToGlobal(where));
        }
        // Consumed even when the row has no menu, so the request goes no further.
        return true;
    }
    if (watched == list_->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        const QModelIndex index = list_->indexAt(at);
        const SidebarRow* row = rows_->rowAt(index.row());
        // The chevron's 14 pixel square grows by 4 on each side to a 22 pixel target: x 177 to 190
        // becomes 173 to 194 in a row 200 wide at the origin.
        if (row && row->open && SidebarDelegate::chevronRect(list_->visualRect(index)).adjusted(-4, -4, 4, 4).contains(at)) {
            // The chevron shows or hides the sub-rows and leaves the screen as it is.
            if (event->type() == QEvent::MouseButtonPress) toggleDisclosure(index.row());
            // Consuming the press keeps the view from making the row current, which would switch
            // the screen. The second press of a double click arrives as its own event type and is
            // swallowed without a toggle, so the group does not flip straight back.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace sonark
