/*
 * Draws and fills the scan screen's cards, from the shared painting helpers up to the row that
 * places the lane cards. Data flows down through setters: a lane card sets its labels and hands
 * its item ids to a keyed grid, which keeps, makes or deletes tiles, and then each tile gets its
 * item. Sizes flow the other way: the grid works out its height from its width, the eliding labels
 * give up their claim to width, and the row chooses between side by side and stacked from the
 * width it is given.
 */
#include "screens/scan/ScanCards.h"

#include "playback/ScanPictures.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/ShadedSymbol.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "screens/kit/logic/Texts.h"
#include "screens/scan/ScanParts.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace sonark {

namespace scan_cards {

QFont mono(int px, QFont::Weight weight) {
    QFont font = kit::font(px, weight);
    // The hint steers the font match to a fixed-width face when neither family below is installed.
    // `setFamilies` replaces the family of the kit's font, while size and weight stay.
    font.setStyleHint(QFont::Monospace);
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    return font;
}

// Opens its own painter on the widget, so call it only from that widget's paintEvent and with no
// other painter active there.
void surface(QWidget* widget, double radius, const QColor& fill, const std::optional<QColor>& border) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half pixel inset centres the 1 px border on whole pixels and keeps it inside the widget:
    // at a width of 100 the path runs from 0.5 to 99.5 and the pen covers 0 to 100.
    path.addRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(path, fill);
    if (border) {
        painter.setPen(QPen(*border, 1));
        painter.drawPath(path);
    }
}

QLabel* symbolLabel(const QString& name, const Shade& shade, int px, QWidget* parent) {
    return new kit::ShadedSymbol(name, shade, px, parent);
}

void setShown(QLabel* label, const std::optional<QString>& text) {
    // Without a text the label is hidden and keeps its old words, so read its visibility, not its
    // text, to tell whether it shows something.
    label->setVisible(text.has_value());
    if (text && label->text() != *text) label->setText(*text);
}

// A find's picture while the library has no clip for it: a symbol of where it came from.
class FindPlaceholder final : public QWidget {
public:
    // The same size as the thumbnail `FindCard` makes, so swapping the two doesn't move the texts
    // beside them.
    explicit FindPlaceholder(QWidget* parent) : QWidget(parent) { setFixedSize(84, 48); }
    void setRemote(bool remote) {
        remote_ = remote;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(path, kit::colour(Palette::cardPressed));
        const QPixmap symbol = kit::symbols::pixmap(remote_ ? QStringLiteral("shippingbox") : QStringLiteral("film"),
                                                    kit::colour(Palette::inkFaint), 16, devicePixelRatioF());
        // Half of the 16 px symbol is taken off the centre: in 84 by 48 it starts at 34, 16.
        painter.drawPixmap(QPointF(width() / 2.0 - 8, height() / 2.0 - 8), symbol);
    }

private:
    bool remote_ = false;
};

}  // namespace scan_cards

// MARK: keyed grid

KeyedGrid::KeyedGrid(int minColumn, int spacing, QWidget* parent) : QWidget(parent), minColumn_(minColumn), spacing_(spacing) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Brings the widgets in line with `keys`. Repeated keys count once, since one widget can't stand
// in two cells. `make` must return a widget, as the result is used without a test, and the grid
// becomes its parent.
void KeyedGrid::setKeys(const QStringList& keys, const Make& make) {
    QStringList unique;
    for (const QString& key : keys)
        if (!unique.contains(key)) unique << key;
    for (auto it = widgets_.begin(); it != widgets_.end();) {
        if (!unique.contains(it.key())) {
            // Deleted at once, so a pointer got earlier from `widget` for a key that is gone must
            // not be used after this call.
            delete it.value();
            it = widgets_.erase(it);
        } else {
            ++it;
        }
    }
    for (const QString& key : unique) {
        if (widgets_.contains(key)) continue;
        QWidget* made = make(key);
        made->setParent(this);
        // Qt leaves a child added to an already visible parent hidden until it is shown.
        made->show();
        widgets_.insert(key, made);
    }
    // Compares the order too: the same keys in a new order keep their widgets but are placed
    // again.
    const bool changed = unique != keys_;
    keys_ = unique;
    if (changed) {
        place(width(), true);
        updateGeometry();
    }
}

// n columns need n * minColumn + (n - 1) * spacing, so one more spacing is added to the width
// before dividing. With 150 and 8, a width of 308 gives 316 / 158 = 2 columns and 307 gives 1. A
// narrower grid still gets one.
int KeyedGrid::columnsFor(int width) const { return std::max(1, (width + spacing_) / (minColumn_ + spacing_)); }

// Measures the grid and, with `apply`, also moves the widgets. Sharing one pass keeps the height
// reported to the parent layout equal to the height really used. Every key in `keys_` has a
// widget, which `setKeys` ensures before it calls this.
int KeyedGrid::place(int width, bool apply) const {
    if (keys_.isEmpty()) return 0;
    const int columns = columnsFor(width);
    // The division drops the remainder, so a few pixels, fewer than there are columns, can stay
    // free at the right.
    const int column = std::max(1, (width - (columns - 1) * spacing_) / columns);
    int y = 0;
    for (qsizetype start = 0; start < keys_.size(); start += columns) {
        int rowHeight = 0;
        for (qsizetype i = start; i < std::min<qsizetype>(start + columns, keys_.size()); ++i) {
            const QWidget* w = widgets_.value(keys_[i]);
            // The tallest widget sets the height of its whole row, so tiles side by side end
            // level.
            rowHeight = std::max(rowHeight, w->hasHeightForWidth() ? w->heightForWidth(column) : w->sizeHint().height());
        }
        if (apply)
            for (qsizetype i = start; i < std::min<qsizetype>(start + columns, keys_.size()); ++i)
                widgets_.value(keys_[i])->setGeometry(int(i - start) * (column + spacing_), y, column, rowHeight);
        y += rowHeight + spacing_;
    }
    // Takes back the gap added after the last row: rows of 90 and 80 with a spacing of 8 give 178,
    // not 186.
    return y - spacing_;
}

int KeyedGrid::heightForWidth(int width) const { return place(width, false); }
QSize KeyedGrid::sizeHint() const { return {minColumn_, heightForWidth(std::max(width(), minColumn_))}; }
// Zero lets the window shrink the grid below one column's width; `place` then uses a single
// narrower column.
QSize KeyedGrid::minimumSizeHint() const { return {0, 0}; }

void KeyedGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place(width(), true);
}

bool KeyedGrid::event(QEvent* event) {
    // A child's new size hint (a longer text) moves the others.
    if (event->type() == QEvent::LayoutRequest) {
        // The grid has no QLayout, so nothing else would place the children again.
        // `updateGeometry` then passes the possible change of height on to the layout above.
        place(width(), true);
        updateGeometry();
    }
    return QWidget::event(event);
}

// MARK: middle label

MiddleLabel::MiddleLabel(const QFont& font, const Shade& shade, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent), mode_(mode) {
    // A file name that looks like markup must appear as it is written.
    setTextFormat(Qt::PlainText);
    setFont(font);
    kit::tint(this, shade);
    // Ignored across, so the text's length never affects the layout; the label takes the width it
    // is given and `fit` shortens the text to it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void MiddleLabel::setFullText(const QString& text) {
    if (text == full_) return;
    full_ = text;
    setToolTip(kit::tooltip(text));
    fit();
}

QSize MiddleLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void MiddleLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void MiddleLabel::fit() {
    // Without a width yet there is nothing to fit to, so the full text goes in until the first
    // resize. Shortening always starts from `full_`, so a label that grows gets its letters back.
    const QString shown = width() > 0 ? fontMetrics().elidedText(full_, mode_, width()) : full_;
    if (shown != text()) setText(shown);
}

// MARK: item tile

ItemTile::ItemTile(const Shade& tint, ScanPictures& pictures, PictureAsk::After after, QWidget* parent)
    : QFrame(parent), pictures_(pictures), after_(std::move(after)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    picture_ = new ItemTilePicture(tint, this);
    column->addWidget(picture_);
    name_ = new MiddleLabel(kit::font(11, QFont::Medium), Palette::ink, Qt::ElideMiddle, this);
    column->addWidget(name_);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    // A long stage ("Downloading from iCloud") ends in "…" before the
    // percentage rather than being cut under it.
    stage_ = new MiddleLabel(scan_cards::mono(9, QFont::Medium), Palette::inkFaint, Qt::ElideRight, this);
    percent_ = kit::plainLabel({}, scan_cards::mono(9, QFont::DemiBold), Palette::accent, this);
    row->addWidget(stage_, 1);
    row->addWidget(percent_);
    column->addLayout(row);
}

void ItemTile::setItem(const ScanProgress::Item& item) {
    // A new tile holds a default item, which could equal the first one given. The name's null text
    // shows that nothing was set yet and lets that first item through.
    if (item == item_ && !name_->fullText().isNull()) return;
    item_ = item;
    // Must come before the picture's kind is read below, which decides whether a still picture is
    // asked for.
    picture_->setItem(item);
    name_->setFullText(item.name);
    stage_->setFullText(scantexts::stageText(item));
    scan_cards::setShown(percent_, scantexts::percentText(item));
    kit::tint(percent_, item.remote ? Palette::warnInk : Palette::accent);
    // The still picture: asked once per tile, only for a picture with a file.
    if (!ask_ && picture_->kind() == ItemTilePicture::Kind::picture && item.path && !item.path->isEmpty()) {
        // The tile is the parent, so the ask ends with it. While `ask_` is set, later items, such
        // as new percentages, start no second one.
        ask_ = new PictureAsk(pictures_, item.id, *item.path, after_, this);
        connect(ask_, &PictureAsk::ready, picture_, &ItemTilePicture::setImage);
    }
}

void ItemTile::paintEvent(QPaintEvent*) { scan_cards::surface(this, 10, kit::colour(Palette::panel), std::nullopt); }

// MARK: lane card

const Shade& LaneCard::tintOf(scantexts::LaneKind kind) {
    switch (kind) {
    case scantexts::LaneKind::local: return Palette::brand;
    case scantexts::LaneKind::remote: return Palette::warn;
    case scantexts::LaneKind::cloud: return Palette::accent;
    }
    // Reached only for a value outside the enum; the switch has no default, so compilers can warn
    // when a new lane kind lacks a case.
    return Palette::brand;
}

LaneCard::LaneCard(scantexts::LaneKind kind, MakeTile makeTile, QWidget* parent)
    : QFrame(parent), kind_(kind), makeTile_(std::move(makeTile)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    title->addWidget(scan_cards::symbolLabel(scantexts::laneSymbol(kind), Palette::ink, 14, this));
    title->addWidget(kit::plainLabel(scantexts::laneTitle(kind), kit::font(13, QFont::DemiBold), Palette::ink, this));
    title->addStretch(1);
    status_ = kit::plainLabel({}, scan_cards::mono(11, QFont::DemiBold), Palette::inkMuted, this);
    title->addWidget(status_);
    column->addLayout(title);

    auto* numbers = new QHBoxLayout;
    numbers->setSpacing(6);
    done_ = kit::plainLabel({}, kit::displayFont(26), Palette::ink, this);
    of_ = kit::plainLabel({}, kit::font(13), Palette::inkMuted, this);
    pace_ = kit::plainLabel({}, scan_cards::mono(11, QFont::Medium), Palette::inkFaint, this);
    // The large number and the smaller texts beside it differ in height; the shared baseline makes
    // them read as one line.
    numbers->addWidget(done_, 0, Qt::AlignBaseline);
    numbers->addWidget(of_, 0, Qt::AlignBaseline);
    numbers->addStretch(1);
    numbers->addWidget(pace_, 0, Qt::AlignBaseline);
    column->addLayout(numbers);

    bar_ = new BlockBar(tintOf(kind), this);
    column->addWidget(bar_);

    lowSpace_ = new QWidget(this);
    auto* low = new QHBoxLayout(lowSpace_);
    low->setContentsMargins(0, 0, 0, 0);
    low->setSpacing(6);
    low->addWidget(scan_cards::symbolLabel(QStringLiteral("externaldrive.badge.exclamationmark"), Palette::warnInk, 14, lowSpace_),
                   0, Qt::AlignTop);
    lowSpaceText_ = kit::plainLabel({}, kit::font(12, QFont::Medium), Palette::warnInk, lowSpace_);
    lowSpaceText_->setWordWrap(true);
    low->addWidget(lowSpaceText_, 1);
    // Hidden widgets take no room in a box layout, so the card is shorter until a low space text
    // arrives.
    lowSpace_->hide();
    column->addWidget(lowSpace_);

    // A card 340 wide has 308 left between its margins, just enough for two columns of tiles; one
    // pixel less gives one.
    tiles_ = new KeyedGrid(150, 8, this);
    column->addWidget(tiles_);
    more_ = kit::plainLabel({}, kit::font(11), Palette::inkFaint, this);
    more_->hide();
    column->addWidget(more_);
    idle_ = kit::plainLabel({}, kit::font(12), Palette::inkFaint, this);
    idle_->setWordWrap(true);
    idle_->hide();
    column->addWidget(idle_);
}

void LaneCard::setCard(const LaneCardModel& card) {
    if (status_->text() != card.status) status_->setText(card.status);
    kit::tint(status_, card.statusGood ? Palette::goodInk : Palette::inkMuted);
    if (done_->text() != card.done) done_->setText(card.done);
    if (of_->text() != card.ofTotal) of_->setText(card.ofTotal);
    if (pace_->text() != card.pace) pace_->setText(card.pace);
    bar_->setFraction(card.fraction);
    // The text is set only when there is one; the hidden box keeps its last words.
    lowSpace_->setVisible(card.lowSpace.has_value());
    if (card.lowSpace) lowSpaceText_->setText(*card.lowSpace);

    QStringList ids;
    for (const ScanProgress::Item& item : card.tiles) ids << item.id;
    const Shade& tint = tintOf(kind_);
    // The grid comes first, because `widget` finds nothing for an id it doesn't know. Tiles are
    // made blank with only the lane's tint and filled in the loop below; a video still in hand
    // keeps its tile and the picture it already has.
    tiles_->setKeys(ids, [&](const QString&) -> QWidget* { return makeTile_(tint); });
    for (const ScanProgress::Item& item : card.tiles)
        if (auto* tile = qobject_cast<ItemTile*>(tiles_->widget(item.id))) tile->setItem(item);
    // An empty grid that stayed visible would still cost the column one spacing.
    tiles_->setVisible(!ids.isEmpty());
    scan_cards::setShown(more_, card.more);
    scan_cards::setShown(idle_, card.idle);
}

void LaneCard::paintEvent(QPaintEvent*) {
    scan_cards::surface(this, 20, kit::colour(Palette::card), kit::colour(Palette::hairline));
}

// MARK: find card

FindCard::FindCard(ThumbnailSource thumbnails, QWidget* parent) : QFrame(parent), thumbnails_(std::move(thumbnails)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(12);
    placeholder_ = new scan_cards::FindPlaceholder(this);
    row->addWidget(placeholder_, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    title_ = new MiddleLabel(kit::font(13, QFont::DemiBold), Palette::ink, Qt::ElideRight, this);
    artist_ = kit::plainLabel({}, kit::font(11), Palette::inkMuted, this);
    // Like the eliding labels, a long artist name must not widen the card; this plain label is cut
    // off instead of ending in "…".
    artist_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    heard_ = new MiddleLabel(scan_cards::mono(10, QFont::Medium), Palette::inkFaint, Qt::ElideMiddle, this);
    column->addWidget(title_);
    column->addWidget(artist_);
    column->addWidget(heard_);
    row->addLayout(column, 1);
    row->addWidget(scan_cards::symbolLabel(QStringLiteral("music.note"), Palette::goodInk, 13, this), 0, Qt::AlignVCenter);
}

// May be called again as the library learns more: first without track and clip, later with them.
// The texts come from the find and, when given, the track's title and artist; the clip decides
// only which picture shows.
void FindCard::setFind(const ScanProgress::Find& find, const std::optional<TrackRow>& track, const std::optional<Clip>& clip) {
    std::optional<std::pair<QString, QString>> known;
    if (track) known = std::pair{track->title, track->artist};
    const scantexts::FindCardTexts texts = scantexts::findCardTexts(find, known);
    title_->setFullText(texts.title);
    scan_cards::setShown(artist_, texts.artist);
    heard_->setFullText(texts.heard);
    // A missing artist leaves two spaces in a row, which `simplified` reduces to one.
    setAccessibleName(QStringList{texts.title, texts.artist.value_or(QString()), texts.heard}.join(u' ').simplified());
    remote_ = find.remote;
    // The member is declared as a plain QWidget because the class is known only in this source
    // file. The constructor puts nothing else there, which the cast relies on.
    static_cast<scan_cards::FindPlaceholder*>(placeholder_)->setRemote(find.remote);
    if (clip) {
        // Made with the first clip and then kept, hidden when a later call has no clip. It goes in
        // at index 0, before the placeholder; only one of the two is visible, so the texts start
        // at the same place.
        if (!thumbnail_) {
            thumbnail_ = new Thumbnail(84, 48, thumbnails_, this);
            static_cast<QBoxLayout*>(layout())->insertWidget(0, thumbnail_, 0, Qt::AlignVCenter);
        }
        thumbnail_->setClip(*clip);
        thumbnail_->show();
        placeholder_->hide();
    } else {
        if (thumbnail_) thumbnail_->hide();
        placeholder_->show();
    }
}

void FindCard::paintEvent(QPaintEvent*) {
    scan_cards::surface(this, 16, kit::colour(Palette::card), kit::colour(Palette::good, 0.35));
}

// MARK: lane row

LaneCardRow::LaneCardRow(QWidget* parent) : QWidget(parent) {
    layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(16);
    // The row's own minimum is the stacked one (below): the row's width must
    // follow the window down for the cards to stack at all.
    layout_->setSizeConstraint(QLayout::SetNoConstraint);
}

// The width is that of the widest card, not the sum: three cards that need 200 each report 200.
// The layout's own minimum while side by side would add them up and keep the window too wide ever
// to stack them.
QSize LaneCardRow::minimumSizeHint() const {
    int width = 0;
    for (LaneCard* card : cards_) width = std::max(width, card->minimumSizeHint().width());
    return {width, layout_->minimumSize().height()};
}

void LaneCardRow::setCards(const QList<LaneCard*>& cards, int minWidth) {
    if (cards == cards_ && minWidth == minWidth_) return;
    // These are plain pointers that `minimumSizeHint` follows, so a card must stay alive for as
    // long as it is in the list. Taking the old layout items out below deletes the items only, not
    // the cards; a card left out of the new list is neither hidden nor deleted here.
    cards_ = cards;
    while (QLayoutItem* item = layout_->takeAt(0)) delete item;
    for (LaneCard* card : cards) {
        card->setParent(this);
        // Equal stretch shares the width evenly, and the top alignment lets each card keep its own
        // height instead of growing to the tallest.
        layout_->addWidget(card, 1, Qt::AlignTop);
        card->show();
    }
    count_ = int(cards.size());
    minWidth_ = minWidth;
    // New cards or a new minimum can change the direction without any resize, so the choice is
    // made again here.
    arrange(width());
}

bool LaneCardRow::stacked() const { return layout_->direction() == QBoxLayout::TopToBottom; }

void LaneCardRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(width());
}

void LaneCardRow::arrange(int width) {
    // Cards never carry a minimum width of their own: the choice is made here
    // from the width offered, so a narrow window is never pushed wider.
    const int needed = count_ * minWidth_ + std::max(0, count_ - 1) * layout_->spacing();
    // Three cards at 340 with gaps of 16 need 3 * 340 + 2 * 16 = 1052: at 1052 they stand side by
    // side, at 1051 they stack. An empty row needs 0 and stays left to right.
    const auto direction = width >= needed ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (layout_->direction() != direction) layout_->setDirection(direction);
}

}  // namespace sonark
