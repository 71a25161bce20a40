/*
 * Shows the skipped videos as a tree of groups, each with a header, a row that opens onto its
 * videos, and a note, and acts on the header buttons and the row menu. A change in the model runs
 * refresh, which builds the groups here or on a worker and passes them to showGroups; that fills
 * the tree model and then restores which groups are open. The delegate paints from the model's
 * roles, and the view's event filter turns clicks and keys into actions. groups_ and the tree's
 * rows must keep the same order, since a row number divided by three gives the group.
 */
#include "screens/notread/SkippedView.h"

#include "foundation/Wording.h"
#include "model/AppModel.h"
#include "model/Notice.h"
#include "model/Runtime.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Menus.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "screens/kit/ViewBinding.h"

#include <QCoreApplication>
#include <QFuture>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QTextLayout>
#include <QTreeView>
#include <QVBoxLayout>

namespace sonark {

namespace skippedview {

// The internal id of rows without a parent. A video row carries its group number plus one instead,
// so the videos of group 0 have id 1 and cannot be mistaken for top-level rows.
constexpr quintptr topLevel = 0;

// Shared by paint and sizeHint, so a note is measured in the font it is drawn in.
QFont noteFont() { return kit::font(12); }

// The height of a text wrapped into `width`.
int wrappedHeight(const QString& text, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    // The great height lets the text wrap freely, and the width is held to at least 1 because a
    // narrow view can leave nothing once the margins are taken off.
    return metrics.boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, text).height();
}

}  // namespace skippedview

// MARK: the tree model

bool SkippedTreeModel::setGroups(QList<Group> groups) {
    // Equal groups leave the model untouched, because a reset makes the view drop its selection,
    // open rows and spans.
    if (groups == groups_) return false;
    beginResetModel();
    groups_ = std::move(groups);
    endResetModel();
    return true;
}

// Each group g owns the three top rows from 3g on, and its videos hang under the middle one, 3g +
// 1. Row 4, for instance, is the middle row of group 1. An invalid index answers any row or column
// outside this shape.
QModelIndex SkippedTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    if (!parent.isValid()) {
        if (row >= groups_.size() * 3) return {};
        return createIndex(row, 0, skippedview::topLevel);
    }
    if (parent.internalId() != skippedview::topLevel || parent.row() % 3 != 1) return {};
    const int group = parent.row() / 3;
    if (row >= groups_[group].videos.size()) return {};
    // The group travels in the id instead of a pointer, so parent() needs no lookup. Such an index
    // holds only until groups_ is replaced, which is why that happens inside a model reset.
    return createIndex(row, 0, quintptr(group + 1));
}

// Undoes the numbering of index(): a video with id 2 belongs to group 1, so its parent is top row
// (2 - 1) × 3 + 1 = 4.
QModelIndex SkippedTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == skippedview::topLevel) return {};
    return createIndex(int(child.internalId() - 1) * 3 + 1, 0, skippedview::topLevel);
}

int SkippedTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(groups_.size() * 3);
    // Videos have no children because their id differs from topLevel, and the first and third rows
    // of a group have none either.
    if (parent.internalId() != skippedview::topLevel || parent.row() % 3 != 1) return 0;
    return int(groups_[parent.row() / 3].videos.size());
}

int SkippedTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant SkippedTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const bool video = index.internalId() != skippedview::topLevel;
    const int groupAt = video ? int(index.internalId() - 1) : index.row() / 3;
    // A group number outside the current list yields an empty value rather than a read past the
    // end.
    if (groupAt < 0 || groupAt >= groups_.size()) return {};
    const Group& group = groups_[groupAt];
    // The remainder picks the part, so the numeric order of Part has to match the order of the
    // three rows.
    const Part part = video ? Part::video : Part(index.row() % 3);
    if (role == partRole) return int(part);
    // Part and kind are answered for top-level and video rows alike; the expansion handlers use
    // this to learn the kind from the row that was opened.
    if (role == kindRole) return int(group.kind);
    if (part == Part::video) {
        const Video& row = group.videos[index.row()];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return row.name;
        case placeRole: return row.place;
        case reasonRole: return row.reason;
        case sizeRole: return row.size;
        case idRole: return row.id;
        default: return {};
        }
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return part == Part::header ? group.header : part == Part::disclosure ? group.disclosure : group.note;
    // An empty title means there is no button to paint, click or press.
    case buttonRole: return part == Part::header ? group.button : QString();
    default: return {};
    }
}

Qt::ItemFlags SkippedTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Only videos can be selected, so the ids behind the row menu always stand for videos.
    if (index.internalId() != skippedview::topLevel) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Headers take the focus (Return presses their button); notes cannot be chosen.
    return Qt::ItemIsEnabled;
}

// MARK: the delegate

SkippedDelegate::SkippedDelegate(QTreeView* view) : QStyledItemDelegate(view), view_(view) {}

// The pill at the right end of a header: as wide as its title plus 12 on each side, 22 high and 8
// in from the edge. paint and eventFilter both pass the row with the same insets, so a change to
// one must be made in the other or clicks will miss the painted button.
QRect SkippedDelegate::buttonRect(const QRect& row, const QString& title) {
    const QFontMetrics metrics(kit::font(12, QFont::Medium));
    const int width = metrics.horizontalAdvance(title) + 24;
    return QRect(row.right() - width - 8, row.center().y() - 11, width, 22);
}

void SkippedDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    using Part = SkippedTreeModel::Part;
    const Part part = Part(index.data(SkippedTreeModel::partRole).toInt());
    const auto kind = SkipGroup::Kind(index.data(SkippedTreeModel::kindRole).toInt());
    const QString text = index.data(Qt::DisplayRole).toString();
    // Restored after the switch, since each part changes the font and pen and the same painter
    // goes on to other rows.
    painter->save();
    const QRect rect = option.rect;
    switch (part) {
    case Part::header: {
        const QColor tint = kit::colour(notread::headerShade(kind));
        const QRect inner = rect.adjusted(4, 6, -4, 0);
        // Made for the device's pixel ratio but drawn into a 14 by 14 logical square, which keeps
        // the symbol sharp on scaled screens.
        const QPixmap symbol = kit::symbols::pixmap(SkipGroup::icon(kind), tint, 14, painter->device()->devicePixelRatioF());
        if (!symbol.isNull()) painter->drawPixmap(QRect(inner.left(), inner.center().y() - 7, 14, 14), symbol);
        painter->setFont(kit::font(13, QFont::DemiBold));
        painter->setPen(tint);
        const QString button = index.data(SkippedTreeModel::buttonRole).toString();
        // Without a button an empty rectangle at the right edge stands in, so the text width below
        // needs only one formula.
        const QRect buttonAt = button.isEmpty() ? QRect(inner.right(), 0, 0, 0) : SkippedDelegate::buttonRect(inner, button);
        // The text starts 22 from the left, past the symbol, and ends 10 before the button, hence
        // 22 + 10 = 32. A very narrow row gives a width of 0, not a negative one.
        const QRect textAt(inner.left() + 22, inner.top(), std::max(0, buttonAt.left() - inner.left() - 32), inner.height());
        painter->drawText(textAt, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                          QFontMetrics(painter->font()).elidedText(text, Qt::ElideRight, textAt.width()));
        if (!button.isEmpty()) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(kit::colour(Palette::hairline), 1));
            painter->setBrush(kit::colour(Palette::card));
            // Moving the edges in by half a pixel puts the thin outline on whole pixels.
            painter->drawRoundedRect(QRectF(buttonAt).adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
            painter->setFont(kit::font(12, QFont::Medium));
            painter->setPen(kit::colour(Palette::ink));
            painter->drawText(buttonAt, Qt::AlignCenter | Qt::TextSingleLine, button);
            // The ring goes round the button, because that is what Return presses; a header
            // without one shows no focus.
            if (option.state & QStyle::State_HasFocus) {
                painter->setPen(QPen(kit::colour(Palette::accent), 2));
                painter->setBrush(Qt::NoBrush);
                painter->drawRoundedRect(QRectF(buttonAt).adjusted(-1, -1, 1, 1), 12, 12);
            }
        }
        break;
    }
    case Part::disclosure:
        painter->setFont(kit::font(12));
        painter->setPen(kit::colour(Palette::inkMuted));
        painter->drawText(rect.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
        break;
    case Part::note:
        painter->setFont(skippedview::noteFont());
        painter->setPen(kit::colour(Palette::inkMuted));
        painter->drawText(rect.adjusted(4, 2, -12, -6), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        break;
    case Part::video: {
        if (option.state & QStyle::State_Selected) painter->fillRect(rect, kit::colour(Palette::accent, 0.16));
        const QRect inner = rect.adjusted(4, 2, -12, -2);
        const QString size = index.data(SkippedTreeModel::sizeRole).toString();
        const QString reason = index.data(SkippedTreeModel::reasonRole).toString();
        QFont sizeFont = kit::font(11);
        sizeFont.setFamily(QStringLiteral("DejaVu Sans Mono"));
        const int sizeWidth = size.isEmpty() ? 0 : QFontMetrics(sizeFont).horizontalAdvance(size);
        // Beside a reason the name gets a third of the row but at least 180: 260 of 780, yet 180
        // of 400. Without a reason it gets everything up to 8 before the size.
        const int nameWidth = reason.isEmpty() ? inner.width() - sizeWidth - 8 : std::max(180, inner.width() / 3);
        const QFont nameFont = kit::font(12, QFont::Medium);
        painter->setFont(nameFont);
        painter->setPen(kit::colour(Palette::ink));
        // The name sits at the bottom of the upper half and the place at the top of the lower
        // half, so the two lines meet in the middle.
        const QRect nameAt(inner.left(), inner.top(), nameWidth, inner.height() / 2);
        painter->drawText(nameAt, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                          QFontMetrics(nameFont).elidedText(text, Qt::ElideRight, nameWidth));
        const QFont placeFont = kit::font(10);
        painter->setFont(placeFont);
        painter->setPen(kit::colour(Palette::inkFaint));
        // Cut at the start, so the end of the folder path stays in view.
        painter->drawText(QRect(inner.left(), inner.center().y() + 1, nameWidth, inner.height() / 2),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          QFontMetrics(placeFont).elidedText(index.data(SkippedTreeModel::placeRole).toString(),
                                                             Qt::ElideLeft, nameWidth));
        if (!reason.isEmpty()) {
            painter->setFont(kit::font(11));
            painter->setPen(kit::colour(Palette::inkMuted));
            // Starts 10 after the name column and stops 18 before the size, together the 28 taken
            // off.
            const QRect reasonAt(inner.left() + nameWidth + 10, inner.top(), inner.width() - nameWidth - sizeWidth - 28, inner.height());
            painter->drawText(reasonAt, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, reason);
        }
        if (!size.isEmpty()) {
            painter->setFont(sizeFont);
            painter->setPen(kit::colour(Palette::inkFaint));
            painter->drawText(inner, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, size);
        }
        break;
    }
    }
    painter->restore();
}

QSize SkippedDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    using Part = SkippedTreeModel::Part;
    const Part part = Part(index.data(SkippedTreeModel::partRole).toInt());
    // The viewport less one indentation is the room a top-level row has, so a note is wrapped to
    // the current window width; option.rect serves only when there is no view.
    const int width = view_ ? view_->viewport()->width() - view_->indentation() : option.rect.width();
    switch (part) {
    case Part::header: return {width, 36};
    case Part::disclosure: return {width, 24};
    case Part::note:
        // Measured 24 narrower than the row but painted only 16 narrower, and given 12 of extra
        // height where the painting takes 8, so the last line has room to spare.
        return {width, skippedview::wrappedHeight(index.data().toString(), skippedview::noteFont(), width - 24) + 12};
    case Part::video: return {width, 38};
    }
    return {width, 24};
}

// MARK: the view

SkippedView::SkippedView(AppModel& model, std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent), model_(model), openSettings_(std::move(openSettings)) {
    setObjectName(QStringLiteral("skippedView"));
    setAutoFillBackground(true);
    kit::tint(this, Palette::canvas, QPalette::Window);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(20, 14, 20, 14);
    headerColumn->setSpacing(6);
    headerColumn->addWidget(new kit::Eyebrow(notread::eyebrow, Palette::accent, header));
    title_ = kit::plainLabel(notread::title(0), kit::displayFont(26), Palette::ink, header);
    title_->setObjectName(QStringLiteral("notReadTitle"));
    headerColumn->addWidget(title_);
    summary_ = kit::plainLabel({}, kit::font(12), Palette::inkMuted, header);
    summary_->setObjectName(QStringLiteral("notReadSummary"));
    summary_->setWordWrap(true);
    headerColumn->addWidget(summary_);
    column->addWidget(header);

    auto* area = new QWidget(this);
    auto* stack = new QStackedLayout(area);
    // Keeps the list and the empty state laid over each other; refresh shows or hides the upper
    // one instead of switching pages.
    stack->setStackingMode(QStackedLayout::StackAll);
    list_ = new QTreeView(area);
    list_->setObjectName(QStringLiteral("notReadList"));
    tree_ = new SkippedTreeModel(this);
    list_->setModel(tree_);
    list_->setItemDelegate(new SkippedDelegate(list_));
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(true);
    // Notes grow with their text, so one measured height cannot stand for all rows.
    list_->setUniformRowHeights(false);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setExpandsOnDoubleClick(false);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    kit::tint(list_->viewport(), Palette::panel, QPalette::Base);
    // Mouse presses and resizes reach the viewport while keys reach the list itself, so the filter
    // has to sit on both.
    list_->viewport()->installEventFilter(this);
    list_->installEventFilter(this);
    connect(list_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        // Changes made while applying_ is set come from restoring the state and must not be
        // recorded as the user's choice.
        if (!applying_) expansion_.set(groups_, SkipGroup::Kind(index.data(SkippedTreeModel::kindRole).toInt()), true);
    });
    connect(list_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (!applying_) expansion_.set(groups_, SkipGroup::Kind(index.data(SkippedTreeModel::kindRole).toInt()), false);
    });
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { openRowMenu(list_->viewport()->mapToGlobal(pos)); });
    stack->addWidget(list_);
    empty_ = new kit::EmptyState(QStringLiteral("checkmark.circle"), notread::emptyTitle, notread::emptyLine, area);
    // Needs its own opaque background, because the list stays visible beneath it.
    empty_->setAutoFillBackground(true);
    kit::tint(empty_, Palette::panel, QPalette::Window);
    stack->addWidget(empty_);
    column->addWidget(area, 1);

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("notReadMenu"));
    kit::fillOnShow(menu_, [this](QMenu* menu) {
        // A copy taken as the menu is filled: its actions keep to these videos even if menuIDs_
        // changes before one is triggered.
        const QStringList ids = menuIDs_;
        connect(kit::addPlainAction(menu, notread::tryAgain), &QAction::triggered, this, [this, ids] { tryAgain(ids); });
        connect(kit::addPlainAction(menu, notread::showInFileManager), &QAction::triggered, this,
                [this, ids] { revealVideos(ids); });
    });

    // refresh() writes to the labels, the list and the empty state, so the binding comes after all
    // of them exist.
    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    using F = AppField;
    binding_->watch(&model_, &AppModel::changed, {F::skippedVideos, F::comeback, F::sources});
    binding_->refreshNow();
}

namespace skippedview {

// Up to this many videos the groups are built at once; a longer list (a
// whole archive that cannot be read) is built on a worker from copies and
// lands in one step, so the window never waits on it.
constexpr qsizetype groupsBuiltHereUpTo = 5000;

// Holds what the build reads by value, so a worker can use it while the model goes on changing.
struct GroupsAsk {
    QList<VideoRow> videos;
    QList<SourceRow> sources;
    SkipGroup::Comeback comeback;
    notread::Ports ports;
};

// Both lists have the same length and order, so one number finds a group and its display rows.
struct BuiltGroups {
    QList<SkipGroup> groups;
    QList<SkippedTreeModel::Group> shown;
};

// Reads its argument and no member of the view or the model, which lets the same function serve
// the direct path and the worker.
BuiltGroups buildGroups(const GroupsAsk& ask) {
    QHash<QString, SourceRow> sourcesByID;
    sourcesByID.reserve(ask.sources.size());
    // Indexed once so that the lookup for each video does not walk the list again. The first
    // source wins when two share an id.
    for (const SourceRow& source : ask.sources)
        if (!sourcesByID.contains(source.id)) sourcesByID.insert(source.id, source);
    // Holds the hash by reference, so it must not outlive this call. An unknown id gives no
    // source.
    const notread::SourceOf sourceOf = [&sourcesByID](const QString& id) -> std::optional<SourceRow> {
        const auto found = sourcesByID.constFind(id);
        return found == sourcesByID.cend() ? std::nullopt : std::optional(*found);
    };
    BuiltGroups built;
    built.groups = SkipGroup::groups(ask.videos);
    built.shown.reserve(built.groups.size());
    for (const SkipGroup& group : std::as_const(built.groups)) {
        SkippedTreeModel::Group row;
        row.kind = group.kind;
        row.header = notread::groupHeader(group);
        // A kind without a button becomes an empty string, the form that the delegate and the
        // event filter test for.
        row.button = notread::button(group.kind, ask.ports).value_or(QString());
        row.disclosure = notread::disclosure(group, sourceOf);
        row.note = notread::note(group, ask.comeback);
        // For kinds that show no reason the text is left empty, and the delegate then gives its
        // room to the name.
        const bool reason = notread::showsReason(group.kind);
        row.videos.reserve(group.videos.size());
        for (const VideoRow& video : group.videos)
            row.videos << SkippedTreeModel::Video{video.id, video.name, notread::place(video, sourceOf(video.sourceID)),
                                                  reason ? video.reason : QString(),
                                                  video.size > 0 ? fileSizeText(video.size) : QString()};
        built.shown << std::move(row);
    }
    return built;
}

}  // namespace skippedview

// Title, summary and empty state change at once, while the list follows through showGroups. For a
// long list that is only when the worker has finished, and until then the earlier groups stay in
// view.
void SkippedView::refresh() {
    const QList<VideoRow>& videos = model_.skippedVideos();
    title_->setText(notread::title(videos.size()));
    const std::optional<QString> summary = notread::summary(videos);
    summary_->setVisible(summary.has_value());
    summary_->setText(summary.value_or(QString()));
    empty_->setVisible(videos.isEmpty());
    // The list is the stack's current widget and would otherwise lie on top.
    if (videos.isEmpty()) empty_->raise();

    skippedview::GroupsAsk ask{videos, model_.sources(), model_.comeback(),
                               notread::Ports{model_.services().dropbox && model_.services().dropbox->available(),
                                              // Picking a link's videos is not built here: "Read Them" stays hidden.
                                              false}};
    // Exactly 5000 videos are still built here; 5001 go to the worker.
    if (videos.size() <= skippedview::groupsBuiltHereUpTo) {
        // A build still on the worker must not land over these groups.
        groupAsks_.forget();
        skippedview::BuiltGroups built = skippedview::buildGroups(ask);
        showGroups(std::move(built.groups), std::move(built.shown));
        return;
    }
    QFuture<skippedview::BuiltGroups> building =
        offMain([ask = std::move(ask)] { return skippedview::buildGroups(ask); });
    // Handed over on the main thread through the application, which outlives
    // the screen and the model (a continuation whose context went first
    // fails): a screen closed meanwhile makes its ticket stale.
    building.then(QCoreApplication::instance(), [this, ticket = groupAsks_.ask(this)](skippedview::BuiltGroups built) {
        // Tested before any member is used, because the screen may have been closed while the
        // worker ran.
        if (ticket.current()) showGroups(std::move(built.groups), std::move(built.shown));
    });
}

void SkippedView::showGroups(QList<SkipGroup> groups, QList<SkippedTreeModel::Group> shown) {
    // Replaced before the tree is reset, so whatever the reset sets off already finds the groups
    // that match the new rows.
    groups_ = std::move(groups);
    applying_ = true;
    tree_->setGroups(std::move(shown));
    applying_ = false;
    // Runs even when setGroups found nothing new, so the open rows agree with expansion_ in either
    // case.
    applyExpansion();
}

void SkippedView::applyExpansion() {
    applying_ = true;
    for (int i = 0; i < groups_.size(); ++i) {
        list_->setExpanded(tree_->disclosureIndex(i), expansion_.isOpen(groups_[i]));
        // The third row of each group is its note: row 5 for group 1. A reset clears the view's
        // spans, so they are set again each time.
        list_->setFirstColumnSpanned(i * 3 + 2, {}, true);
    }
    applying_ = false;
}

// Walks the current skipped videos, so the result follows the model's order, not that of the ids,
// and an id that is no longer skipped drops out.
QList<VideoRow> SkippedView::videosWithIDs(const QStringList& ids) const {
    const QSet<QString> wanted(ids.cbegin(), ids.cend());
    QList<VideoRow> found;
    for (const VideoRow& video : model_.skippedVideos())
        if (wanted.contains(video.id)) found << video;
    return found;
}

QStringList SkippedView::selectedIDs() const {
    QStringList ids;
    // An internal id other than 0 marks a video row, the only kind with an id to collect.
    for (const QModelIndex& index : list_->selectionModel()->selectedRows())
        if (index.internalId() != 0) ids << index.data(SkippedTreeModel::idRole).toString();
    return ids;
}

// Acts on the whole group as last shown, whatever is selected. `group` counts from 0 in groups_,
// and a number outside the list does nothing.
void SkippedView::pressButton(int group) {
    if (group < 0 || group >= groups_.size()) return;
    const SkipGroup& shown = groups_[group];
    const notread::SourceOf sourceOf = [this](const QString& id) { return model_.sourceRow(id); };
    QStringList ids;
    for (const VideoRow& video : shown.videos) ids << video.id;
    using Kind = SkipGroup::Kind;
    switch (shown.kind) {
    case Kind::retrying:
    case Kind::failed:
    case Kind::other: model_.retryFailedVideos(ids); break;
    case Kind::onlineOnly: {
        // Reveals what notread::folders finds, where the format case reveals the files themselves;
        // without paths nothing is opened.
        const notread::RevealTargets targets = notread::folders(shown.videos, sourceOf);
        if (!targets.paths.isEmpty()) model_.revealFiles(targets.paths);
        break;
    }
    case Kind::dropboxNotConnected: {
        const std::shared_ptr<DropboxPort>& dropbox = model_.services().dropbox;
        // The same test decides in refresh whether the port counts as available; it is repeated
        // because that can change while the button is on screen.
        if (!dropbox || !dropbox->available()) break;
        // A sign-in already stored: read them now rather than signing in again.
        if (dropbox->isConnected())
            model_.enqueue(Job::scan(), ScanAsk::button);
        else
            model_.connectDropbox(QStringLiteral("footage"));
        break;
    }
    case Kind::iCloudPhotos:
        // Calling an empty std::function would throw, so without a callback the button does
        // nothing.
        if (openSettings_) openSettings_();
        break;
    case Kind::format: {
        const notread::RevealTargets targets = notread::files(shown.videos, sourceOf, false);
        if (!targets.paths.isEmpty()) model_.revealFiles(targets.paths);
        break;
    }
    // Nothing to do for these kinds. Naming them instead of using a default lets the compiler
    // point out a kind added later.
    case Kind::notChosen:
    case Kind::waiting:
    case Kind::dropboxDownload:
    case Kind::nothingToRead: break;
    }
}

void SkippedView::tryAgain(const QStringList& ids) {
    if (!ids.isEmpty()) model_.retryFailedVideos(ids);
}

void SkippedView::revealVideos(const QStringList& ids) {
    // The ids are looked up when the action is triggered, so videos that have left the skipped
    // list since the menu opened are passed over.
    const notread::RevealTargets targets =
        notread::files(videosWithIDs(ids), [this](const QString& id) { return model_.sourceRow(id); }, true);
    if (!targets.paths.isEmpty()) model_.revealFiles(targets.paths);
    // Independent of the paths: one request can both reveal files and show a notice.
    if (targets.notice) model_.showNotice(Notice::info(*targets.notice));
}

void SkippedView::openRowMenu(const QPoint& globalPos) {
    // Stored before the popup, since filling the menu reads these ids. With no video selected no
    // menu opens, wherever the click was.
    menuIDs_ = selectedIDs();
    if (menuIDs_.isEmpty()) return;
    menu_->popup(globalPos);
}

// Returns true for a press or key it has dealt with, which stops the event there; the rest goes on
// to the list.
bool SkippedView::eventFilter(QObject* watched, QEvent* event) {
    // The notes wrap to the list's width: a new width lays the rows out again.
    if (watched == list_->viewport() && event->type() == QEvent::Resize) list_->doItemsLayout();
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = list_->indexAt(mouse->position().toPoint());
        if (index.isValid() && index.internalId() == 0) {
            const auto part = SkippedTreeModel::Part(index.data(SkippedTreeModel::partRole).toInt());
            if (part == SkippedTreeModel::Part::header) {
                const QString button = index.data(SkippedTreeModel::buttonRole).toString();
                const QRect row = list_->visualRect(index).adjusted(4, 6, -4, 0);
                // A press on the header beside the button falls through to the list's usual
                // handling.
                if (!button.isEmpty() && SkippedDelegate::buttonRect(row, button).contains(mouse->position().toPoint())) {
                    pressButton(index.row() / 3);
                    return true;
                }
            }
        }
    }
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = list_->currentIndex();
        // Return and the keypad's Enter do what a click on the button does; on a header without a
        // button the key passes on to the list.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && current.isValid() &&
            current.internalId() == 0 &&
            SkippedTreeModel::Part(current.data(SkippedTreeModel::partRole).toInt()) == SkippedTreeModel::Part::header &&
            !current.data(SkippedTreeModel::buttonRole).toString().isEmpty()) {
            pressButton(current.row() / 3);
            return true;
        }
        if (key->key() == Qt::Key_Menu) {
            const QRect place = list_->visualRect(current);
            // With no current row the rectangle is invalid, and the menu opens 8 in from the
            // viewport's top left corner. The current row only places the menu; its videos are the
            // selected ones.
            openRowMenu(list_->viewport()->mapToGlobal(place.isValid() ? place.bottomLeft() : QPoint(8, 8)));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace sonark
