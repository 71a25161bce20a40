/*
 * Builds and paints the pieces of the home screen: the greeting with its totals, the two list
 * cards and the quick action tiles. Each setter takes values worked out elsewhere, and the header,
 * the lists and the tiles skip work when nothing changed. A click travels back as a link through
 * the Follow callback given at construction; NeedsYouCard puts its own step in between to unfold
 * its list. The text widgets measure and paint themselves, so the numbers in their size hints must
 * agree with those in their paint code.
 */
#include "screens/home/HomeCardViews.h"

#include "screens/kit/Fonts.h"
#include "screens/kit/KeyedCards.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "screens/kit/logic/Texts.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace sonark {

namespace {

// Sizes in pixels, not points, so the text matches the pixel measures used by the widgets here.
QFont homeCardMono(int px, QFont::Weight weight) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

}  // namespace

// MARK: labels and buttons

HomeFitLabel::HomeFitLabel(const QFont& font, const Shade& shade, double least, QWidget* parent)
    : QLabel(parent), least_(least) {
    // Plain text keeps markup characters in the text from being read as formatting.
    setTextFormat(Qt::PlainText);
    setFont(font);
    kit::tint(this, shade);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Measured at the full font size, even when the text is drawn smaller, so shrinking never feeds
// back into the layout.
QSize HomeFitLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()), metrics.height()};
}

// A width of 0 lets a layout make the label narrower than its text; without it the shrinking in
// paintEvent would not get its chance.
QSize HomeFitLabel::minimumSizeHint() const { return {0, QFontMetrics(font()).height()}; }

double HomeFitLabel::drawnScale() const {
    const int full = QFontMetrics(font()).horizontalAdvance(text());
    if (full <= width() || full == 0) return 1.0;
    // Text 400 wide in a label 300 wide gives 0.75. In a label 200 wide it would give 0.5, which a
    // least_ of 0.7 raises to 0.7; the rest is then cut by paintEvent.
    return std::max(least_, static_cast<double>(width()) / full);
}

void HomeFitLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont f = font();
    const double scale = drawnScale();
    // Needs a font set in pixels, as pixelSize() is -1 for one set in points. The size is cut down
    // to a whole pixel: 34 at 0.75 is 25.5, drawn at 25.
    if (scale < 1.0) f.setPixelSize(std::max(1, static_cast<int>(font().pixelSize() * scale)));
    painter.setFont(f);
    painter.setPen(palette().color(QPalette::WindowText));
    // Measured again with the smaller font, so the ellipsis appears only when shrinking was not
    // enough.
    const QString shown = QFontMetrics(f).elidedText(text(), Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

HomeTextButton::HomeTextButton(const QString& text, const QFont& font, const Shade& shade, QWidget* parent)
    : QAbstractButton(parent), shade_(shade) {
    setText(text);
    setFont(font);
    // Reached with the Tab key, but a click does not take the focus.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(text);
}

void HomeTextButton::setChevron(bool on) {
    chevron_ = on;
    // The chevron is part of the size hint, so the layout has to ask for it again.
    updateGeometry();
}

QSize HomeTextButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // 3 is the gap and 9 the chevron's side, the same numbers paintEvent uses: text 80 wide asks
    // for 92 with the chevron.
    return {metrics.horizontalAdvance(text()) + (chevron_ ? 3 + 9 : 0), metrics.height()};
}

void HomeTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!isEnabled()) painter.setOpacity(0.45);
    const QColor ink = kit::colour(shade_);
    painter.setFont(font());
    painter.setPen(ink);
    const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
    painter.drawText(QRect(0, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (!chevron_) return;
    const QPixmap mark = kit::symbols::pixmap(QStringLiteral("chevron.right"), ink, 9, devicePixelRatioF());
    if (!mark.isNull()) painter.drawPixmap(QPointF(textWidth + 3, (height() - 9) / 2.0), mark);
}

// MARK: the header

HomeHeader::HomeHeader(HomeLink::Follow follow, QWidget* parent) : QWidget(parent), follow_(std::move(follow)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    // The stretch gives the greeting the width the totals leave over, and it shrinks to 0.7 of its
    // size before it is cut.
    greeting_ = new HomeFitLabel(kit::displayFont(34), Palette::ink, 0.7, this);
    greeting_->setAccessibleDescription(QStringLiteral("Heading"));
    row->addWidget(greeting_, 1, Qt::AlignBottom);
    row->addSpacing(12);
    totalsRow_ = new QHBoxLayout;
    totalsRow_->setSpacing(6);
    row->addLayout(totalsRow_);
}

void HomeHeader::show(const homeview::Header& header) {
    // An unchanged header returns here and keeps its buttons, along with any focus or hover on
    // them.
    if (!shown_.update(header)) return;
    greeting_->setText(header.greeting);
    greeting_->updateGeometry();
    // takeAt() hands over the layout item, but the widget still belongs to the header, so both are
    // removed. deleteLater() lets a button finish its click if this runs from inside it.
    while (QLayoutItem* item = totalsRow_->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    // Drops the pointers to the buttons that are about to go.
    totals_.clear();
    bool first = true;
    for (const homeview::Total& total : header.totals) {
        // Dots go between totals, so three totals make five widgets in the row.
        if (!first) {
            QLabel* dot = kit::plainLabel(QStringLiteral("\u00B7"), kit::font(13), Palette::inkFaint, this);
            dot->setAccessibleName(QString());
            totalsRow_->addWidget(dot);
        }
        first = false;
        auto* button = new HomeTextButton(total.text, homeCardMono(13, QFont::DemiBold), Palette::inkMuted, this);
        button->setCursor(Qt::PointingHandCursor);
        button->setAccessibleDescription(total.hint);
        button->setToolTip(kit::tooltip(total.hint));
        // The link is copied into the handler, so it doesn't depend on the header value passed in
        // here.
        connect(button, &QAbstractButton::clicked, this, [this, link = total.link] {
            if (follow_) follow_(link);
        });
        totalsRow_->addWidget(button);
        totals_ << button;
    }
}

// MARK: list cards

HomeListCard::HomeListCard(const QString& eyebrow, const QString& empty, const QString& accessibleName,
                           HomeLink::Follow follow, QWidget* parent)
    : kit::Card(16, parent), follow_(std::move(follow)) {
    setAccessibleName(accessibleName);
    body()->setSpacing(10);
    body()->addWidget(new kit::Eyebrow(eyebrow, Palette::accent, this));
    empty_ = kit::plainLabel(empty, kit::font(13), Palette::inkMuted, this);
    empty_->setWordWrap(true);
    // The card's column sits at its left at the width its content asks for;
    // a wrapping line asks for less than the card has, so it would wrap
    // early. It takes the whole width instead.
    QSizePolicy fill = empty_->sizePolicy();
    fill.setHorizontalPolicy(QSizePolicy::Expanding);
    empty_->setSizePolicy(fill);
    body()->addWidget(empty_);
    rows_ = new kit::KeyedCards(this, 2);
    body()->addWidget(rows_);
    body()->addStretch(1);
}

void HomeListCard::showRows(const homeview::ListRows& shown) {
    if (!shown_.update(shown)) return;
    // The empty line and the rows take turns; exactly one of them is set visible.
    empty_->setVisible(shown.rows.isEmpty());
    rows_->setVisible(!shown.rows.isEmpty());
    QStringList ids;
    for (const HomeCards::Line& line : shown.rows) ids << line.id;
    // The handler reads follow_ when a row is pressed, not when it is made, so a subclass may set
    // it after this class is constructed. The factory must make HomeLinks only: the casts here and
    // in row() are unchecked.
    rows_->setKeys(ids, [this](const QString&) -> QWidget* {
        return new HomeLink(HomeLink::Style::row, [this](const HomeCards::Link& link) { follow_(link); });
    });
    // Content is set on each row after the keys, so a row that was kept also gets its new line. A
    // row with no entry in pressable can be pressed.
    for (qsizetype i = 0; i < shown.rows.size(); ++i) {
        auto* link = static_cast<HomeLink*>(rows_->card(shown.rows[i].id));
        link->setLine(shown.rows[i]);
        link->setLinkEnabled(shown.pressable.value(i, true));
    }
}

HomeLink* HomeListCard::row(const QString& id) const { return static_cast<HomeLink*>(rows_->card(id)); }

// isHidden() tells only what setVisible() set on the rows, not whether the window is showing, so
// the ids are right before the card is on screen.
QStringList HomeListCard::rowIDs() const { return rows_->isHidden() ? QStringList() : rows_->keys(); }

NeedsYouCard::NeedsYouCard(HomeLink::Follow follow, QWidget* parent)
    : HomeListCard(QStringLiteral("Needs you"), QString::fromLatin1(homeview::needsYouEmpty), QStringLiteral("Needs you"),
                   {}, parent) {
    // The "more" row unfolds here; every other row carries out its link.
    follow_ = [this, follow = std::move(follow)](const HomeCards::Link& link) {
        // While folded, a link to "home" means unfold and is not passed on. Once unfolded_ is set,
        // the same link goes to the caller like the others.
        if (link == HomeCards::Link::to(QStringLiteral("home")) && !unfolded_) {
            unfolded_ = true;
            showRows(homeview::needsYouRows(lines_, unfolded_, dropboxAvailable_));
            return;
        }
        if (follow) follow(link);
    };
}

void NeedsYouCard::setLines(const QList<HomeCards::Line>& lines, bool dropboxAvailable) {
    // Kept so that the "more" row can rebuild the list later without new data. unfolded_ is left
    // as it is, so an unfolded card stays unfolded through updates.
    lines_ = lines;
    dropboxAvailable_ = dropboxAvailable;
    showRows(homeview::needsYouRows(lines_, unfolded_, dropboxAvailable_));
}

SourcesCard::SourcesCard(HomeLink::Follow follow, QWidget* parent)
    : HomeListCard(QStringLiteral("Sources"), QString::fromLatin1(homeview::sourcesEmpty), QStringLiteral("Sources"),
                   std::move(follow), parent) {}

void SourcesCard::setLines(const QList<HomeCards::Line>& lines, bool dropboxAvailable) {
    showRows(homeview::sourceRows(lines, dropboxAvailable));
}

// MARK: quick actions

ActionTile::ActionTile(QWidget* parent) : QAbstractButton(parent) {
    setFont(kit::font(13, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    detail_ = kit::plainLabel(QString(), homeCardMono(11, QFont::Medium), Palette::inkFaint, this);
    // The label lies on top of the button; without this it would take the clicks meant for the
    // tile.
    detail_->setAttribute(Qt::WA_TransparentForMouseEvents);
    detail_->hide();
}

void ActionTile::setTile(const homeview::Tile& tile) {
    // The text check lets the first call through even if the tile equals the default one already
    // held.
    if (tile == tile_ && !text().isEmpty()) return;
    tile_ = tile;
    setText(tile.text);
    setAccessibleName(tile.text);
    setEnabled(tile.enabled);
    detail_->setText(tile.detail.value_or(QString()));
    detail_->setVisible(tile.detail.has_value());
    // The label is in no layout, so it has to be given its size by hand; sizing and painting rely
    // on it.
    detail_->adjustSize();
    updateGeometry();
    update();
}

QSize ActionTile::sizeHint() const {
    const QFontMetrics metrics(font());
    const int detail = tile_.detail ? detail_->sizeHint().width() + 6 : 0;
    // 16 for the symbol, 8 and 6 for gaps, then the detail with its own 6. Text 90 wide with a
    // detail 40 wide asks for 24 + 90 + 6 + 46 = 166.
    return {16 + 8 + metrics.horizontalAdvance(text()) + 6 + detail, std::max(metrics.height(), 16) + 8};
}

// Lets a column get narrower than the text, which paintEvent then cuts with an ellipsis.
QSize ActionTile::minimumSizeHint() const { return {60, sizeHint().height()}; }

void ActionTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.4);
    const int cy = height() / 2;
    const QPixmap mark = kit::symbols::pixmap(tile_.symbol, kit::colour(Palette::accent), 12, devicePixelRatioF());
    // A 12 pixel mark at x 2 sits in the middle of its 16 pixel place.
    if (!mark.isNull()) painter.drawPixmap(QPoint(2, cy - 6), mark);
    painter.setFont(font());
    painter.setPen(kit::colour(Palette::ink));
    const int detailWidth = tile_.detail ? detail_->width() + 6 : 0;
    const int textLeft = 16 + 8;
    // A tile 160 wide with a detail 40 wide leaves 160 - 24 - 46 = 90 for the text; a very narrow
    // tile gives 0, not a negative width.
    const int textWidth = std::max(0, width() - textLeft - detailWidth);
    const QString shown = QFontMetrics(font()).elidedText(text(), Qt::ElideRight, textWidth);
    painter.drawText(QRect(textLeft, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (tile_.detail) detail_->move(width() - detail_->width(), (height() - detail_->height()) / 2);
}

ActionsCard::ActionsCard(HomeLink::Follow follow, QWidget* parent) : kit::Card(16, parent), follow_(std::move(follow)) {
    setAccessibleName(QStringLiteral("Quick actions"));
    body()->setSpacing(6);
    body()->addWidget(new kit::Eyebrow(QStringLiteral("Quick actions"), Palette::accent, this));
    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(10);
    grid_->setVerticalSpacing(2);
    grid_->setColumnStretch(0, 1);
    grid_->setColumnStretch(1, 1);
    body()->addLayout(grid_);
    body()->addStretch(1);
}

void ActionsCard::setTiles(const QList<homeview::Tile>& tiles) {
    QStringList ids;
    for (const homeview::Tile& tile : tiles) ids << tile.id;
    // The same ids in another order also count as a change. Ids have to be unique, as tiles are
    // stored by id.
    if (ids != order_) {
        // Another set of tiles: keep the tiles of ids seen before, lay them out anew.
        QHash<QString, ActionTile*> kept;
        for (const QString& id : ids) {
            // Taking each reused tile out leaves in tiles_ only those no longer wanted, which are
            // deleted after the loop.
            ActionTile* tile = tiles_.take(id);
            if (!tile) {
                tile = new ActionTile(this);
                connect(tile, &QAbstractButton::clicked, this, [this, tile] {
                    // Reads the link at the click, so a reused tile follows the one it was given
                    // last.
                    if (follow_) follow_(tile->tile().link);
                });
            }
            kept.insert(id, tile);
        }
        for (ActionTile* gone : std::as_const(tiles_)) gone->deleteLater();
        tiles_ = kept;
        while (QLayoutItem* item = grid_->takeAt(0)) delete item;
        // Two columns, filled row by row: the tile at index 3 goes to row 1, column 1.
        for (qsizetype i = 0; i < ids.size(); ++i) grid_->addWidget(tiles_.value(ids[i]), int(i / 2), int(i % 2));
        order_ = ids;
    }
    // Runs even when the ids are unchanged, since a tile's text, detail or enabled state may
    // differ. It must follow the block above, which makes sure each id has a tile.
    for (const homeview::Tile& tile : tiles) tiles_.value(tile.id)->setTile(tile);
}

}  // namespace sonark
