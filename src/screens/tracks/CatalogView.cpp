/*
 * Builds the track table screen and keeps it in step with the model. A model change reaches
 * refresh(), which sets the header, banner and empty state and then calls applyRows(). That builds
 * and sorts the rows, here or on a worker, and showRows() puts them in the table and reselects.
 * Clicks and keys travel the other way: the chosen ids are held in selection_ by id, passed on
 * through CatalogAsks, and handed to the menu, whose items end in run(). The applying_ flag
 * separates selection changes made by the code from those made by the user.
 */
#include "screens/tracks/CatalogView.h"

#include "exports/SendRequest.h"
#include "model/AppModel.h"
#include "model/Runtime.h"
#include "model/finds/WindowAsks.h"
#include "model/tracks/CatalogAsks.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Menus.h"
#include "screens/kit/Messages.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "screens/kit/ViewBinding.h"
#include "screens/kit/logic/Texts.h"
#include "screens/tracks/CatalogTableModel.h"
#include "screens/tracks/RenameSheet.h"
#include "screens/window/Panels.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QFuture>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QStackedLayout>
#include <QTableView>
#include <QVBoxLayout>

#include <climits>
#include <utility>

namespace sonark {

namespace catalogview {

// Up to this many tracks the rows are built on the main thread, at once (a
// few milliseconds); a larger catalog builds them on a worker.
constexpr qsizetype rowsBuiltHereUpTo = 5000;

// A figure of the header: a value over its label.
QWidget* figure(const QString& label, QLabel*& value, QWidget* parent) {
    // The box belongs to `parent`; `value` is an out parameter that receives the upper label, so
    // the caller can name it and refresh() can find it later. It reads "0" until the first
    // refresh.
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    QFont mono = kit::font(15, QFont::Bold);
    mono.setFamily(QStringLiteral("DejaVu Sans Mono"));
    value = kit::plainLabel(QStringLiteral("0"), mono, Palette::ink, box);
    column->addWidget(value);
    column->addWidget(kit::plainLabel(label, kit::font(11), Palette::inkMuted, box));
    return box;
}

}  // namespace catalogview

// The order matters in three places: the table gets its model before its selection model is
// connected, the figures get their object names before refresh() looks them up, and the binding
// comes last because refresh() touches nearly all the widgets made above it.
CatalogView::CatalogView(AppModel& model, std::shared_ptr<Panels> panels, QWidget* parent)
    : QWidget(parent), model_(model), panels_(std::move(panels)) {
    setObjectName(QStringLiteral("catalogView"));
    setAutoFillBackground(true);
    kit::tint(this, Palette::panel, QPalette::Window);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header.
    auto* header = new QWidget(this);
    header->setAutoFillBackground(true);
    kit::tint(header, Palette::canvas, QPalette::Window);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 14, 20, 14);
    headerRow->setSpacing(16);
    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(4);
    titleBlock->addWidget(new kit::Eyebrow(QStringLiteral("Catalog"), Palette::accent, header));
    count_ = kit::plainLabel(QStringLiteral("0 tracks"), kit::displayFont(26), Palette::ink, header);
    count_->setObjectName(QStringLiteral("trackCount"));
    titleBlock->addWidget(count_);
    headerRow->addLayout(titleBlock);
    auto* divider = new QFrame(header);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(34);
    kit::tint(divider, Palette::hairline, QPalette::WindowText);
    headerRow->addWidget(divider);
    QLabel* artistsValue = nullptr;
    QLabel* releasesValue = nullptr;
    QLabel* offValue = nullptr;
    headerRow->addWidget(catalogview::figure(QStringLiteral("artists"), artistsValue, header));
    headerRow->addWidget(catalogview::figure(QStringLiteral("releases"), releasesValue, header));
    headerRow->addWidget(catalogview::figure(QStringLiteral("switched off"), offValue, header));
    // These names are more than labels for lookup from outside: the three figures have no member,
    // and refresh() finds them by exactly these strings. A name changed here but not there makes
    // findChild() return null, which refresh() dereferences.
    artistsValue->setObjectName(QStringLiteral("artistsFigure"));
    releasesValue->setObjectName(QStringLiteral("releasesFigure"));
    offValue->setObjectName(QStringLiteral("switchedOffFigure"));
    headerRow->addStretch(1);

    importBlock_ = new QWidget(header);
    importBlock_->setObjectName(QStringLiteral("importBlock"));
    auto* importColumn = new QVBoxLayout(importBlock_);
    importColumn->setContentsMargins(0, 0, 0, 0);
    importColumn->setSpacing(4);
    importLine_ = kit::plainLabel({}, kit::font(12, QFont::DemiBold), Palette::ink, importBlock_);
    importLine_->setAlignment(Qt::AlignRight);
    importBar_ = new QProgressBar(importBlock_);
    importBar_->setFixedSize(180, 6);
    importBar_->setTextVisible(false);
    kit::tint(importBar_, Palette::brand, QPalette::Highlight);
    QFont fileFont = kit::font(10, QFont::Medium);
    fileFont.setFamily(QStringLiteral("DejaVu Sans Mono"));
    importFile_ = kit::plainLabel({}, fileFont, Palette::inkFaint, importBlock_);
    importFile_->setAlignment(Qt::AlignRight);
    importFile_->setMaximumWidth(220);
    importColumn->addWidget(importLine_, 0, Qt::AlignRight);
    importColumn->addWidget(importBar_, 0, Qt::AlignRight);
    importColumn->addWidget(importFile_, 0, Qt::AlignRight);
    importBlock_->hide();
    headerRow->addWidget(importBlock_);
    auto* addFolder = new kit::KitButton(QStringLiteral("Add Tracks Folder\u2026"), kit::SecondaryButtonStyle{}, header);
    connect(addFolder, &QPushButton::clicked, this, [this] {
        if (panels_) panels_->chooseTrackFolders();
    });
    headerRow->addWidget(addFolder);
    column->addWidget(header);

    // The release banner.
    banner_ = new QFrame(this);
    banner_->setObjectName(QStringLiteral("releaseBanner"));
    banner_->setAutoFillBackground(true);
    kit::tint(banner_, Palette::warn, QPalette::Window, 0.08);
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(20, 8, 20, 8);
    bannerRow->setSpacing(10);
    auto* sparkles = new QLabel(banner_);
    sparkles->setPixmap(kit::symbols::pixmap(QStringLiteral("sparkles.rectangle.stack"), kit::colour(Palette::warnInk), 16));
    bannerRow->addWidget(sparkles);
    summary_ = kit::plainLabel({}, kit::font(12, QFont::Medium), Palette::ink, banner_);
    summary_->setObjectName(QStringLiteral("planSummary"));
    bannerRow->addWidget(summary_);
    bannerRow->addStretch(1);
    unfiledOnly_ = new QCheckBox(kit::menuText(QStringLiteral("Unfiled only")), banner_);
    unfiledOnly_->setFont(kit::font(12));
    unfiledOnly_->setToolTip(kit::tooltip(QStringLiteral("Only the tracks no release holds")));
    // The filter is view state, not model state, so toggling it rebuilds the rows directly and
    // leaves the header and banner alone.
    connect(unfiledOnly_, &QCheckBox::toggled, this, [this] { applyRows(); });
    bannerRow->addWidget(unfiledOnly_);
    review_ = new kit::KitButton(QStringLiteral("Review\u2026"), kit::SecondaryButtonStyle{}, banner_);
    // The plan is read when the button is clicked, so the folder opened follows the plan of that
    // moment rather than the one the banner was built with.
    connect(review_, &QPushButton::clicked, this,
            [this] { WindowAsks::openSuggestionsOn(model_, tracks::reviewFolder(model_.releasePlan())); });
    bannerRow->addWidget(review_);
    banner_->hide();
    column->addWidget(banner_);

    // The table, with the empty state over it.
    auto* tableArea = new QWidget(this);
    tableStack_ = new QStackedLayout(tableArea);
    // StackAll keeps both pages laid out over the same area instead of showing only the current
    // one. The empty state therefore has to be shown, hidden and raised by hand in refresh(), and
    // its filled background is what covers the table.
    tableStack_->setStackingMode(QStackedLayout::StackAll);
    table_ = new QTableView(tableArea);
    table_->setObjectName(QStringLiteral("catalogTable"));
    rows_ = new CatalogTableModel(this);
    // setModel() gives the view a new selection model, so the selectionChanged connection further
    // down must come after it. Setting another model later would leave that connection on the old
    // selection model.
    table_->setModel(rows_);
    table_->setItemDelegate(new CatalogDelegate(table_));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->verticalHeader()->hide();
    // Fixed sections of one height mean the row heights are neither measured from the cells nor
    // changed by the user: 30 pixels for each row, the delegate's own figure.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(CatalogDelegate::rowHeight);
    QHeaderView* columns = table_->horizontalHeader();
    columns->setSectionsClickable(true);
    columns->setSortIndicatorShown(true);
    columns->setHighlightSections(false);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setMinimumSectionSize(36);
    // One width per Column value, in enum order: bars 36, artist 150, title 280 and so on to
    // status 110. The loop runs to columnCount_, so a column added to the enum needs a width here,
    // or the loop reads past the array. The last width gives way to the stretch set below.
    const int widths[] = {36, 150, 280, 220, 74, 110, 60, 110};
    for (int i = 0; i < CatalogTableModel::columnCount_; ++i) table_->setColumnWidth(i, widths[i]);
    columns->setSectionResizeMode(CatalogTableModel::bars, QHeaderView::Fixed);
    columns->setStretchLastSection(true);
    // Only the arrow is set here. The view's own sorting is not switched on; the rows are ordered
    // by order_ in applyRows(), so the arrow and order_ have to be kept in agreement by hand.
    columns->setSortIndicator(CatalogTableModel::artist, Qt::AscendingOrder);
    connect(columns, &QHeaderView::sectionClicked, this, &CatalogView::headerClicked);
    table_->setAutoFillBackground(true);
    kit::tint(table_->viewport(), Palette::panel, QPalette::Base);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &CatalogView::selectionChangedByUser);
    connect(table_, &QWidget::customContextMenuRequested, this, &CatalogView::contextMenuAt);
    // Key presses go to the table while it has the focus, not to this widget, so the menu key is
    // caught by a filter on the table.
    table_->installEventFilter(this);
    tableStack_->addWidget(table_);

    empty_ = new kit::EmptyState(
        QStringLiteral("music.note.list"), QStringLiteral("Drop in your tracks"),
        QStringLiteral("A releases folder works as it is. Sonark takes what is in each release's Masters folder, leaves "
                       "stems, samples and project files out, switches off anything over 10 minutes (a set), and makes "
                       "the speed and key copies for each track."),
        tableArea);
    empty_->setAutoFillBackground(true);
    kit::tint(empty_, Palette::canvas, QPalette::Window);
    auto* emptyFolder = new kit::KitButton(QStringLiteral("Add Tracks Folder\u2026"), kit::PrimaryButtonStyle{}, empty_);
    auto* emptyFiles = new kit::KitButton(QStringLiteral("Add Tracks\u2026"), kit::SecondaryButtonStyle{}, empty_);
    connect(emptyFolder, &QPushButton::clicked, this, [this] {
        if (panels_) panels_->chooseTrackFolders();
    });
    connect(emptyFiles, &QPushButton::clicked, this, [this] {
        if (panels_) panels_->chooseTrackFiles();
    });
    empty_->actions()->addWidget(emptyFolder);
    empty_->actions()->addWidget(emptyFiles);
    tableStack_->addWidget(empty_);
    column->addWidget(tableArea, 1);

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("trackMenu"));
    // The menu is filled when it shows, from menuIDs_ and the model as they are then, so a model
    // change needs no menu update.
    kit::fillOnShow(menu_, [this](QMenu* menu) { fillMenu(menu); });

    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    using F = AppField;
    binding_->watch(&model_, &AppModel::changed,
                    {F::tracks, F::releases, F::releasePlan, F::releaseOfTrack, F::clipsPerTrack, F::waveforms,
                     F::importProgress});
    binding_->refreshNow();
    // The menu bar's send command works on what is chosen here from the start.
    CatalogAsks::setSelectedTrackIDs(model_, {});
}

CatalogView::~CatalogView() = default;

// Runs for a change in one of the watched fields and sets everything anew from the model, keeping
// no record of what changed. It ends in applyRows(), so the table follows the same facts as the
// header.
void CatalogView::refresh() {
    const tracks::HeaderFigures figures =
        tracks::headerFigures(model_.tracks(), model_.releases().size(), model_.importProgress());
    count_->setText(figures.count);
    findChild<QLabel*>(QStringLiteral("artistsFigure"))->setText(figures.artists);
    findChild<QLabel*>(QStringLiteral("releasesFigure"))->setText(figures.releases);
    findChild<QLabel*>(QStringLiteral("switchedOffFigure"))->setText(figures.switchedOff);
    importBlock_->setVisible(figures.import.has_value());
    if (figures.import) {
        importLine_->setText(figures.import->line);
        // QProgressBar counts in int while the figures are 64-bit, so both are capped: a total of
        // 3,000,000,000 becomes 2,147,483,647. The range is set before the value because the bar
        // ignores a value outside its range. A total of 0 gives the range 0 to 0, which Qt draws
        // as a busy bar.
        importBar_->setRange(0, int(std::min<qint64>(figures.import->total, INT_MAX)));
        importBar_->setValue(int(std::min<qint64>(figures.import->value, INT_MAX)));
        // 220 is the label's maximum width from the constructor; the two must change together, or
        // the text is cut by the label or shortened too early. Eliding in the middle keeps the
        // beginning and the end readable.
        importFile_->setText(importFile_->fontMetrics().elidedText(figures.import->current, Qt::ElideMiddle, 220));
    }

    const ReleasePlan& plan = model_.releasePlan();
    banner_->setVisible(tracks::bannerShown(plan));
    summary_->setText(tracks::planSummary(plan));
    review_->setEnabled(tracks::reviewEnabled(plan));

    const bool empty = tracks::showsEmptyState(model_.tracks(), model_.importProgress());
    empty_->setVisible(empty);
    // The table was added first and is the stack's current page, so being visible is not enough:
    // the empty state must be raised to lie over it.
    if (empty) empty_->raise();
    applyRows();
}

// Called when the model, the filter or the sort order changes. The catalog's size picks the path,
// before the filter is applied: 5000 tracks are built here and shown before the call returns, 5001
// go to the worker and land later, so callers must not count on the new rows being in the table.
void CatalogView::applyRows() {
    if (model_.tracks().size() <= catalogview::rowsBuiltHereUpTo) {
        // A build still on the worker must not land over these rows.
        rowAsks_.forget();
        std::vector<tracks::CatalogRow> rows = tracks::CatalogRows::build(
            {model_.tracks(), model_.releases(), model_.releasePlan(), model_.releaseOfTrack, model_.waveforms()},
            unfiledOnly_->isChecked());
        tracks::CatalogRows::sort(rows, order_);
        showRows(std::move(rows));
        return;
    }
    // A label's whole catalog: the rows are built and sorted on a worker from
    // copies of the facts and handed over in one step; the rows shown stay
    // until then, and only the latest build lands.
    tracks::CatalogRows::Ask ask{model_.tracks(), model_.releases(), model_.releasePlan(), model_.releaseOfTrack,
                                 model_.waveforms(), unfiledOnly_->isChecked(), order_};
    // The lambda owns its Ask, so the worker reads neither the model nor the widgets, both of
    // which belong to the main thread and may change while it runs.
    QFuture<std::vector<tracks::CatalogRow>> building =
        offMain([ask = std::move(ask)] { return tracks::CatalogRows::made(ask); });
    // Handed over on the main thread through the application, which outlives
    // the screen and the model (a continuation whose context went first
    // fails): a screen closed meanwhile makes its ticket stale.
    building.then(QCoreApplication::instance(), [this, ticket = rowAsks_.ask(this)](std::vector<tracks::CatalogRow> rows) {
        // The ticket is checked before `this` is touched, since the screen may be gone by now. A
        // newer ask, or forget() on the direct path, also makes it stale, so rows built with an
        // older filter or sort order are dropped. The clip counts are not part of the Ask:
        // showRows() reads them from the model when the rows land.
        if (ticket.current()) showRows(std::move(rows));
    });
}

// Both build paths end here. New rows can reset the model and with it the table's selection, so
// the selection is put back from selection_. The flag covers both steps because select() emits
// selectionChanged at once, and selectionChangedByUser() would otherwise take it for a choice of
// the user.
void CatalogView::showRows(std::vector<tracks::CatalogRow> rows) {
    applying_ = true;
    rows_->setRows(std::move(rows), model_.clipsPerTrack());
    restoreSelection();
    applying_ = false;
    // Ids that left the catalog leave the selection the model keeps.
    CatalogAsks::setSelectedTrackIDs(model_, QStringList(selection_.cbegin(), selection_.cend()));
}

// Rebuilds the table's selection from the ids in selection_. An id without a row gives a negative
// rowOf() and is passed over, but stays in selection_, so it is selected again when its row comes
// back. Callers set applying_ around this call.
void CatalogView::restoreSelection() {
    QItemSelection wanted;
    for (const QString& id : std::as_const(selection_)) {
        const int row = rows_->rowOf(id);
        // The range spans the first to the last column because selectedRows(), used in
        // selectionChangedByUser(), counts a row only when all its columns are selected.
        if (row >= 0) wanted.select(rows_->index(row, 0), rows_->index(row, CatalogTableModel::columnCount_ - 1));
    }
    // ClearAndSelect replaces the old selection in one step; with nothing wanted it simply clears
    // the table.
    table_->selectionModel()->select(wanted, QItemSelectionModel::ClearAndSelect);
}

// Turns the table's selected rows into ids. For example, with A, B and C chosen and C filtered
// out, a click on A alone gives {A}, then C is added back because it has no row, and B drops out
// because it has one: the result is {A, C}.
void CatalogView::selectionChangedByUser() {
    if (applying_) return;
    QSet<QString> chosen;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        if (const tracks::CatalogRow* row = rows_->rowAt(index.row())) chosen.insert(row->id());
    // Rows hidden by "Unfiled only" stay chosen.
    for (const QString& id : std::as_const(selection_))
        if (rows_->rowOf(id) < 0) chosen.insert(id);
    // Assigned only after the loop above, which still needs the previous selection to find the
    // hidden ids.
    selection_ = chosen;
    CatalogAsks::setSelectedTrackIDs(model_, QStringList(selection_.cbegin(), selection_.cend()));
}

// A click on the column that already sorts first turns its direction round; another column starts
// ascending. With title ascending in front, a click on title gives descending, and a click on
// artist then gives artist ascending. order_ must not be empty, since its first entry is read on
// both paths.
void CatalogView::headerClicked(int column) {
    const std::optional<tracks::SortKey> key = CatalogTableModel::sortKey(column);
    QHeaderView* columns = table_->horizontalHeader();
    if (!key) {
        // Columns that do not sort leave the indicator where it was.
        const tracks::SortOrder& first = order_.first();
        // Qt's header moves its arrow to the clicked section before it emits sectionClicked, so
        // the arrow is set back to the key that really sorts first.
        columns->setSortIndicator(CatalogTableModel::columnOf(first.key), first.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        return;
    }
    const bool ascending = order_.first().key == *key ? !order_.first().ascending : true;
    order_ = tracks::CatalogRows::clicked(order_, *key, ascending);
    columns->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    applyRows();
}

// For a scroll area such as the table, Qt gives this position in viewport coordinates, which is
// what indexAt() expects and why the viewport does the mapping to the screen.
void CatalogView::contextMenuAt(const QPoint& pos) {
    const QModelIndex index = table_->indexAt(pos);
    QSet<QString> ids;
    if (const tracks::CatalogRow* row = index.isValid() ? rows_->rowAt(index.row()) : nullptr)
        ids = selection_.contains(row->id()) ? selection_ : QSet<QString>{row->id()};
    openTrackMenu(ids, table_->viewport()->mapToGlobal(pos));
}

void CatalogView::openTrackMenu(const QSet<QString>& ids, const QPoint& globalPos) {
    // On empty space the menu has no items, so it does not open.
    if (ids.isEmpty()) return;
    // Set before popup(), because fillMenu() reads these ids while the menu is being shown.
    menuIDs_ = ids;
    menu_->popup(globalPos);
}

bool CatalogView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Menu) {
            const QModelIndex current = table_->currentIndex();
            // The menu opens at the lower left of the current cell. With no current cell, or one
            // scrolled out of sight, it opens at the point (8, 8) of the viewport instead, so it
            // does not appear away from the table. The position comes from the current cell, but
            // the ids come from selection_, which may be empty; then nothing opens.
            QRect place = current.isValid() ? table_->visualRect(current) : QRect();
            if (!place.isValid() || !table_->viewport()->rect().intersects(place)) place = QRect(QPoint(8, 8), QSize(1, 1));
            openTrackMenu(selection_, table_->viewport()->mapToGlobal(place.bottomLeft()));
            // The key counts as handled even when no menu opened, so the table does not see it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CatalogView::fillMenu(QMenu* menu) {
    const QList<tracks::TrackMenuItem> items =
        tracks::TrackMenu::build(menuIDs_, {model_.tracks(), model_.releases(), model_.releaseState.aliases});
    addItems(menu, items);
}

// Calls itself for submenus, so nesting can go to any depth. Disabled items are still added,
// greyed out, with their help as a tooltip.
void CatalogView::addItems(QMenu* menu, const QList<tracks::TrackMenuItem>& items) {
    for (const tracks::TrackMenuItem& item : items) {
        if (item.divider()) {
            menu->addSeparator();
        } else if (item.submenu()) {
            QMenu* sub = menu->addMenu(kit::menuText(item.title));
            sub->setEnabled(item.enabled);
            sub->menuAction()->setEnabled(item.enabled);
            addItems(sub, item.items);
        } else {
            QAction* action = kit::addPlainAction(menu, item.title);
            action->setEnabled(item.enabled);
            if (!item.help.isEmpty()) action->setToolTip(kit::tooltip(item.help));
            // The item is captured by value: the list belongs to fillMenu() and is gone by the
            // time an action is triggered. The action thus carries the ids it was built with,
            // whatever happens to menuIDs_ afterwards.
            connect(action, &QAction::triggered, this, [this, item] { run(item); });
        }
    }
    // QMenu does not show the tooltips of its actions unless told to, and the setting holds for
    // one menu only, so it is made at each level of the recursion.
    menu->setToolTipsVisible(true);
}

// Works from the item alone, not from the current selection. Rename and remove open a window
// first; the others go straight on to the model or the send request.
void CatalogView::run(const tracks::TrackMenuItem& item) {
    using Call = tracks::TrackMenuItem::Call;
    switch (item.call) {
    case Call::none: break;
    case Call::switchOn: model_.switchTracks(item.ids, true); break;
    case Call::switchOff: model_.switchTracks(item.ids, false); break;
    case Call::rename: openRenameSheet(QSet<QString>(item.ids.cbegin(), item.ids.cend())); break;
    case Call::moveTracks: model_.moveTracks(item.ids, item.target); break;
    case Call::makeRelease: model_.makeRelease(item.ids); break;
    case Call::setAlias:
        // An empty target means no alias and is passed as nullopt, not as an empty string.
        // value(0) gives an empty id for an empty list, where first() would be invalid.
        model_.setAlias(item.ids.value(0), item.target.isEmpty() ? std::nullopt : std::optional<QString>(item.target));
        break;
    case Call::putOnNoRelease: model_.putOnNoRelease(item.ids); break;
    case Call::useFile:
        // A task of its own: the menu closes at once and the model's notice tells the outcome.
        model_.useFileForTypedTrack(item.ids.value(0), item.target, QString());
        break;
    case Call::send: SendRequest::make(model_, item.ids); break;
    case Call::reveal:
        if (!item.paths.isEmpty()) model_.revealFiles(item.paths);
        break;
    case Call::remove: askRemoval(item.ids); break;
    }
}

void CatalogView::openRenameSheet(const QSet<QString>& ids) {
    // The sheet works on the rows the menu was opened for: they become the selection.
    selection_ = ids;
    applying_ = true;
    restoreSelection();
    applying_ = false;
    CatalogAsks::setSelectedTrackIDs(model_, QStringList(selection_.cbegin(), selection_.cend()));
    // One sheet at a time. open() returns at once, so an earlier sheet may still be up; it deletes
    // itself after closing, and the QPointer turns null when a sheet is destroyed, so the test
    // here never meets a dangling pointer.
    if (renaming_) renaming_->close();
    renaming_ = new RenameSheet(model_, ids, this);
    renaming_->setAttribute(Qt::WA_DeleteOnClose);
    renaming_->open();
}

// Returns before the question appears; the box is built when the counts arrive. The asks have
// their own LatestAsk, apart from the one for rows, so rebuilding the table does not discard a
// pending question.
void CatalogView::askRemoval(const QStringList& ids) {
    // The counts are read off the main thread; only the latest ask opens a question.
    CatalogAsks::tracksRemovalQuestion(model_, ids, removalAsks_.answer(this, [this](CatalogAsks::RemovalQuestion question) {
        if (removing_) removing_->close();
        QMessageBox* box =
            kit::plainMessageBox(this, QMessageBox::Warning, question.ask.title, question.ask.title, question.ask.message);
        box->setObjectName(QStringLiteral("removalQuestion"));
        QPushButton* remove = kit::addPlainButton(box, question.ask.button.isEmpty() ? QStringLiteral("Remove") : question.ask.button,
                                                  QMessageBox::DestructiveRole);
        QPushButton* cancel = kit::addPlainButton(box, QStringLiteral("Cancel"), QMessageBox::RejectRole);
        // Return cancels: removing is never the default.
        box->setDefaultButton(cancel);
        // Escape and closing the window count as Cancel too, so a box closed in favour of a newer
        // question removes nothing.
        box->setEscapeButton(cancel);
        const QPointer<AppModel> held(&model_);
        // The ids come from the answer, so what is removed is what the shown counts speak of. They
        // are copied because `question` ends with this callback while the box stays open.
        const QStringList ids = question.ids;
        // open() does not block, so the click comes later, and the QPointer makes it do nothing if
        // the model has been destroyed by then.
        connect(remove, &QPushButton::clicked, this, [held, ids] {
            if (held) held->removeTracks(ids);
        });
        removing_ = box;
        box->open();
    }));
}

}  // namespace sonark
