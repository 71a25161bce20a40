/*
 * Builds a scrolling column of header, suggestion card and either the painted release list or a
 * card for the empty state, and keeps it in step with the model. A ViewBinding runs refresh when a
 * watched model field changes; refresh turns the releases into row texts, fits the list's height
 * to them and hands the card its lines. The delegate paints from those prepared texts and works
 * out no wording of its own. The list only reports release ids, and the screen turns them into
 * model calls through a QPointer, so input that arrives after the model is gone does nothing.
 */
#include "screens/releases/ReleasesView.h"

#include "exports/SendRequest.h"
#include "model/AppModel.h"
#include "model/home/HomeInputs.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Menus.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "screens/kit/logic/Texts.h"
#include "screens/home/HomeLink.h"
#include "screens/releases/ReleasesPaint.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace sonark {

namespace releases_view {

// One row, painted: number, name over origin and detail, the counts, what
// waits for review and the chevron. A divider above every row but the first.
class RowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // The height is what counts, and it must stay ReleaseList::rowHeight: the list's own size
        // hint multiplies that constant by the row count. The width is only nominal, as painting
        // follows option.rect.
        return {400, ReleaseList::rowHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The cast is unchecked, so this delegate works only on a view whose model is a
        // ReleaseListModel itself. A sorting or filtering proxy in between would make it read the
        // wrong type.
        const auto* rows = static_cast<const ReleaseListModel*>(index.model());
        const ReleaseRowText& row = rows->rowText(index.row());
        p->save();
        QRect r = option.rect;
        if (index.row() > 0) p->fillRect(QRect(r.left() + 12, r.top(), r.width() - 24, 1), kit::colour(Palette::hairline));
        // The divider's pixel is taken off the first row too, though none is drawn there, so the
        // text sits at the same height in each row.
        r.adjust(0, 1, 0, 0);
        if (option.state & QStyle::State_MouseOver)
            releases_paint::surface(*p, r, 12, kit::colour(Palette::cardPressed), Qt::transparent, 0);
        // The accent ring marks the keyboard's row: it needs both focus and selection, so it goes
        // when the list loses focus. It is drawn over the hover fill and adds only a border.
        if (option.state & QStyle::State_HasFocus && option.state & QStyle::State_Selected)
            releases_paint::surface(*p, r, 12, Qt::transparent, kit::colour(Palette::accent, 0.6), 1.5);
        const QRect in = r.adjusted(12, 10, -12, -10);
        int x = in.left();

        // The model gives one width for the whole list, so the names line up below each other. It
        // is capped, which is why the number may still need an ellipsis here.
        const int numberWidth = rows->numberWidth();
        p->setFont(releases_paint::mono(13, QFont::Bold));
        p->setPen(kit::colour(Palette::accent));
        p->drawText(QRect(x, in.top(), numberWidth, in.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    releases_paint::elided(*p, row.number, numberWidth));
        x += numberWidth + 14;

        // The right side first: the name and detail take what is left.
        int right = in.right();
        // The pixmap is made for the device's pixel ratio, so the chevron stays sharp on
        // high-density screens.
        const QPixmap chevron = kit::symbols::pixmap(QStringLiteral("chevron.right"), kit::colour(Palette::inkFaint), 10,
                                                     p->device()->devicePixelRatioF());
        right -= 10;
        p->drawPixmap(QPoint(right, in.center().y() - 5), chevron);
        right -= 14;
        // With nothing to review no space is kept, and the counts move right into its place.
        if (!row.toReview.isEmpty()) {
            p->setFont(kit::font(12, QFont::DemiBold));
            p->setPen(kit::colour(Palette::accent));
            const int w = p->fontMetrics().horizontalAdvance(row.toReview);
            p->drawText(QRect(right - w, in.top(), w, in.height()), Qt::AlignRight | Qt::AlignVCenter, row.toReview);
            right -= w + 14;
        }
        p->setFont(releases_paint::monoAt(11.5, QFont::Medium));
        p->setPen(kit::colour(Palette::inkFaint));
        const int countsWidth = p->fontMetrics().horizontalAdvance(row.counts);
        p->drawText(QRect(right - countsWidth, in.top(), countsWidth, in.height()), Qt::AlignRight | Qt::AlignVCenter,
                    row.counts);
        right -= countsWidth + 12;

        // What is left between the two sides. In a row 400 wide with a 44 wide number, x is 12 +
        // 44 + 14 = 70; with nothing to review and counts 80 wide, right is 387 - 24 - 80 - 12 =
        // 271, so the name gets 201. In a very narrow row the difference turns negative and
        // becomes 0.
        const int width = std::max(right - x, 0);
        p->setFont(kit::font(14, QFont::DemiBold));
        p->setPen(kit::colour(Palette::ink));
        p->drawText(QRect(x, in.top(), width, 18), Qt::AlignLeft | Qt::AlignVCenter, releases_paint::elided(*p, row.name, width));
        const int lineY = in.top() + 20;
        p->setFont(releases_paint::mono(9, QFont::Bold, 1.1));
        p->setPen(kit::colour(row.originFaint ? Palette::inkFaint : Palette::accent));
        // The origin goes before the detail: it takes its full width up to all there is, and the
        // detail gets the rest after a gap of 6. If the origin fills the line, that rest is
        // negative and is held at 0 below.
        const int originWidth = std::min(p->fontMetrics().horizontalAdvance(row.origin), width);
        p->drawText(QRect(x, lineY, originWidth, 16), Qt::AlignLeft | Qt::AlignVCenter, row.origin);
        const int detailX = x + originWidth + 6;
        p->setFont(kit::font(12));
        p->setPen(kit::colour(Palette::inkMuted));
        p->drawText(QRect(detailX, lineY, std::max(x + width - detailX, 0), 16), Qt::AlignLeft | Qt::AlignVCenter,
                    releases_paint::elided(*p, row.detail, x + width - detailX));
        p->restore();
    }
};

}  // namespace releases_view

// MARK: the rows

void ReleaseListModel::setReleases(const QList<ReleaseGroup>& releases) {
    QStringList ids;
    QList<ReleaseRowText> rows;
    ids.reserve(releases.size());
    rows.reserve(releases.size());
    for (const ReleaseGroup& release : releases) {
        ids << release.id;
        rows << ReleaseRowText::of(release);
    }
    // Catalog numbers are read whole: the column grows to the longest one.
    const QFontMetrics metrics(releases_paint::mono(13, QFont::Bold));
    // The 2 added to each measured number is slack against cutting its last digit. A longest
    // number of 60 gives a column of 62, one of 20 leaves it at 44, and one of 120 stops at 96 and
    // is shortened when painted.
    int widest = 44;
    for (const ReleaseRowText& row : rows) widest = std::max(widest, metrics.horizontalAdvance(row.number) + 2);
    const int numberWidth = std::min(widest, 96);
    if (numberWidth != numberWidth_) {
        numberWidth_ = numberWidth;
        ids_.clear();  // every row draws anew
    }
    if (ids == ids_) {
        // Telling only the changed rows keeps the current row and the selection, which a model
        // reset would drop. A refresh that alters no text causes no repaint from here.
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i] == rows_[i]) continue;
            rows_[i] = rows[i];
            emit dataChanged(index(i), index(i));
        }
        return;
    }
    // Ids and texts are swapped together between begin and end, so the view never reads a row
    // whose id belongs to another release.
    beginResetModel();
    ids_ = std::move(ids);
    rows_ = std::move(rows);
    endResetModel();
}

// The list is flat: a valid parent is a row, and rows have no children.
int ReleaseListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant ReleaseListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const ReleaseRowText& row = rows_.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return row.name;
    case Qt::AccessibleTextRole: return row.accessible;
    case Qt::AccessibleDescriptionRole: return ReleaseRowText::hint();
    // The id is how the list's signals name a release. Row numbers would go stale with the next
    // reset.
    case idRole: return ids_.at(index.row());
    default: break;
    }
    return {};
}

// MARK: the list

ReleaseList::ReleaseList(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("releaseList"));
    setFrameShape(QFrame::NoFrame);
    // All rows are equally tall, so the view can measure one and use that for the rest.
    setUniformItemSizes(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Tracking and the hover attribute make the viewport follow the pointer with no button
    // pressed; the delegate's hover fill depends on it.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setItemDelegate(new releases_view::RowDelegate(this));
    setContextMenuPolicy(Qt::CustomContextMenu);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu key asks at the current row; the mouse at the row under it.
        QModelIndex index = indexAt(at);
        if (!index.isValid()) index = currentIndex();
        if (!index.isValid()) return;
        // The menu opens at the middle of the row, whichever way it was asked for. visualRect is
        // in viewport coordinates, so the viewport does the mapping, not the list.
        emit menuAsked(index.data(ReleaseListModel::idRole).toString(), viewport()->mapToGlobal(visualRect(index).center()));
    });
}

QSize ReleaseList::sizeHint() const {
    // Three rows give 168. Before a model is set the height is 0.
    const int rows = model() ? model()->rowCount() : 0;
    return {400, rows * rowHeight};
}

void ReleaseList::keyPressEvent(QKeyEvent* event) {
    // A held Return opens the release once: its repeats go to the base class and emit no
    // openAsked, as does Return without a current row.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid() &&
        !event->isAutoRepeat()) {
        emit openAsked(currentIndex().data(ReleaseListModel::idRole).toString());
        return;
    }
    QListView::keyPressEvent(event);
}

void ReleaseList::mouseReleaseEvent(QMouseEvent* event) {
    // The base class finishes its own mouse handling first, because openAsked makes the screen ask
    // the model for another page.
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) emit openAsked(index.data(ReleaseListModel::idRole).toString());
}

// MARK: the suggested card

SuggestedCard::SuggestedCard(AppModel& model, QWidget* parent) : QFrame(parent), model_(model) {
    setObjectName(QStringLiteral("suggestedCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    eyebrow_ = new kit::Eyebrow(QString(), Palette::warnInk, this);
    column->addWidget(eyebrow_);
    auto* lines = new QWidget(this);
    lines_ = new QVBoxLayout(lines);
    lines_->setContentsMargins(0, 0, 0, 0);
    lines_->setSpacing(4);
    column->addWidget(lines);
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 2, 0, 0);
    actions->setSpacing(8);
    review_ = new kit::KitButton(SuggestedCardModel::reviewTitle(), kit::PrimaryButtonStyle{}, this);
    review_->setAutoDefault(false);
    actions->addWidget(review_);
    sure_ = kit::plainLabel(QString(), kit::font(12), Palette::inkMuted, this);
    actions->addWidget(sure_, 1);
    column->addLayout(actions);
    // The handlers hold a guarded pointer instead of model_, since a reference could not tell them
    // that the model has been destroyed.
    const QPointer<AppModel> held(&model_);
    // Every folder's suggestions: the folder cleared, then the sheet.
    connect(review_, &QPushButton::clicked, this, [held] {
        if (held) held->followHomeLink(HomeCards::Link::suggestions(std::nullopt));
    });
    // Starts hidden; the first apply with something to show brings it up.
    setVisible(false);
}

void SuggestedCard::apply(const SuggestedCardModel& card) {
    // isVisibleTo asks whether the card itself is hidden, not whether it is on screen, so an
    // unchanged card is also skipped while its screen is out of sight.
    if (card == shown_ && isVisibleTo(parentWidget())) return;
    // Compared before shown_ is overwritten; afterwards the two would be equal and the lines would
    // never be rebuilt.
    const bool linesChanged = card.lines != shown_.lines;
    shown_ = card;
    setVisible(card.shown);
    if (!card.shown) return;
    eyebrow_->setEyebrowText(card.eyebrow);
    sure_->setText(card.sureSentence.value_or(QString()));
    sure_->setVisible(card.sureSentence.has_value());
    if (linesChanged) {
        // takeAt hands over the layout item but not its widget, so each is disposed of separately.
        // deleteLater keeps a line alive until control is back in the event loop, in case its own
        // click is still being handled.
        while (QLayoutItem* item = lines_->takeAt(0)) {
            if (QWidget* w = item->widget()) w->deleteLater();
            delete item;
        }
        const QPointer<AppModel> held(&model_);
        for (const HomeCards::Line& line : card.lines) {
            auto* link = new HomeLink(
                HomeLink::Style::row,
                [held](const HomeCards::Link& to) {
                    if (held) held->followHomeLink(to);
                },
                lines_->parentWidget());
            link->setObjectName(QStringLiteral("suggestedLine:") + line.id);
            link->setLine(line);
            lines_->addWidget(link);
        }
    }
}

void SuggestedCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    releases_paint::surface(p, rect(), 20, kit::colour(Palette::warn, 0.08), kit::colour(Palette::warn, 0.45), 1);
}

// MARK: the screen

ReleasesView::ReleasesView(AppModel& model, QWidget* parent) : QScrollArea(parent), model_(model) {
    setObjectName(QStringLiteral("releasesScreen"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the column's width, and so its line breaks, from changing
    // as the list grows past the window.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("releasesContent"));
    auto* outer = new QHBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* columnHost = new QWidget(content);
    // On a wide window the column stops at mostWidth and the stretch after it takes the rest,
    // which keeps the column at the left.
    columnHost->setMaximumWidth(mostWidth);
    outer->addWidget(columnHost, 1, Qt::AlignTop);
    outer->addStretch(0);
    auto* column = new QVBoxLayout(columnHost);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(16);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(new kit::Eyebrow(QStringLiteral("Releases"), Palette::accent, columnHost));
    headline_ = kit::plainLabel(QString(), kit::displayFont(34), Palette::ink, columnHost);
    headline_->setObjectName(QStringLiteral("releasesHeadline"));
    headline_->setAccessibleDescription(QStringLiteral("heading"));
    header->addWidget(headline_);
    QLabel* about = kit::plainLabel(
        QStringLiteral("The label's own folders (number, artist, title, date) are releases by themselves; anything else "
                       "Sonark suggests, with why, for you to decide. Newest first."),
        kit::font(13), Palette::inkMuted, columnHost);
    about->setWordWrap(true);
    header->addWidget(about);
    column->addLayout(header);

    card_ = new SuggestedCard(model_, columnHost);
    column->addWidget(card_);

    listCard_ = new kit::Card(6, columnHost);
    listCard_->body()->setSpacing(0);
    rows_ = new ReleaseListModel(this);
    list_ = new ReleaseList(listCard_);
    list_->setModel(rows_);
    listCard_->body()->addWidget(list_);
    column->addWidget(listCard_);

    emptyCard_ = new kit::Card(16, columnHost);
    emptyCard_->setObjectName(QStringLiteral("releasesEmpty"));
    emptyCard_->body()->setSpacing(10);
    emptyCard_->body()->addWidget(kit::plainLabel(QStringLiteral("No releases yet"), kit::displayFont(20), Palette::ink, emptyCard_));
    QLabel* howTo = kit::plainLabel(QStringLiteral("Add your releases folder as it is. “004 Lumen Vale - Paper Harbours "
                                                   "04.02.26” is release 004, by Lumen Vale, out 4 Feb 2026."),
                                    kit::font(13), Palette::inkMuted, emptyCard_);
    howTo->setWordWrap(true);
    emptyCard_->body()->addWidget(howTo);
    auto* add = new kit::KitButton(QStringLiteral("Add Tracks Folder…"), kit::PrimaryButtonStyle{}, emptyCard_);
    add->setObjectName(QStringLiteral("addTracksFolder"));
    add->setAutoDefault(false);
    emptyCard_->body()->addWidget(add, 0, Qt::AlignLeft);
    column->addWidget(emptyCard_);
    column->addStretch(1);
    connect(add, &QPushButton::clicked, this, [this] {
        // Looked up at the click, so the window can set it after construction; while it is unset
        // the button does nothing.
        if (chooseTrackFolders) chooseTrackFolders();
    });

    // The content was made without a parent; from here the scroll area owns it.
    setWidget(content);
    kit::tint(content, Palette::canvas, QPalette::Window);
    content->setAutoFillBackground(true);

    const QPointer<AppModel> held(&model_);
    connect(list_, &ReleaseList::openAsked, this, [held](const QString& id) {
        if (held) held->setScreen(Screen::release(id));
    });
    connect(list_, &ReleaseList::menuAsked, this, [this](const QString& id, const QPoint& at) {
        QMenu* menu = menuFor(id);
        // popup returns at once, so the menu can't be deleted here. Without this attribute each
        // one asked for would stay as a child of the view until the view goes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });

    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    // The list and the card; the card's lines also follow the folder rule's
    // answer (releaseReview.edit's ruleSaid).
    binding_->watch(&model_, &AppModel::changed, {AppField::releases, AppField::releasePlan, AppField::releaseOfTrack});
    binding_->watch(&model_.releaseReview.edit, &ReleaseEditUI::changed, {ReleaseEditField::ruleSaid});
    // Fills the screen for the first time. It comes last because refresh uses the headline, the
    // list and all three cards.
    binding_->refreshNow();
}

QMenu* ReleasesView::menuFor(const QString& releaseID) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("releaseMenu"));
    // A QMenu does not show its actions' tooltips unless told to.
    menu->setToolTipsVisible(true);
    const QPointer<AppModel> held(&model_);
    QAction* edit = menu->addAction(kit::menuText(QStringLiteral("Edit…")));
    // The id is copied into the handler, so the action still means this release if the list is
    // reset while the menu is open.
    connect(edit, &QAction::triggered, menu, [held, releaseID] {
        if (held) held->releaseReview.edit.open(releaseID);
    });
    QAction* send = menu->addAction(kit::menuText(QStringLiteral("Send to iPhone…")));
    send->setToolTip(kit::tooltip(QStringLiteral("Sonark on the phone listens for them")));
    connect(send, &QAction::triggered, menu, [held, releaseID] {
        // The tracks are looked up when the action is chosen, not when the menu opens, so the
        // request has the release as it is then.
        if (held) SendRequest::make(*held, held->releaseTrackIDs(releaseID));
    });
    return menu;
}

void ReleasesView::refresh() {
    const QList<ReleaseGroup>& releases = model_.releases();
    headline_->setText(releasesHeadline(releases.size()));
    headline_->setAccessibleName(headline_->text());
    // Must come before the height is taken: the size hint counts the model's rows, so in the other
    // order the list would keep the height of the previous releases.
    rows_->setReleases(releases);
    list_->updateGeometry();
    // The fixed height shows every row without scrolling inside the list: 12 releases make it 672
    // tall, and the screen scrolls past them.
    list_->setFixedHeight(list_->sizeHint().height());
    listCard_->setVisible(!releases.isEmpty());
    emptyCard_->setVisible(releases.isEmpty());
    // The card is updated on each refresh, with or without releases, since suggestions can wait
    // while the list is still empty. Its apply drops calls that change nothing.
    card_->apply(SuggestedCardModel::of(HomeCards::releaseLines(model_.homeInputs(false)), model_.releasePlan()));
}

}  // namespace sonark

