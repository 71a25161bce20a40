/*
 * Shows the latest finds as a row of tiles that scrolls sideways, with mouse, menu and keyboard
 * ways to answer them. Input goes to the model; the binding then calls NewFinds::refresh(), which
 * matches tiles to clips by id, fills them and passes the row to layoutTiles(). That places the
 * tiles or animates them, and followSelection() scrolls to a newly selected one. The order
 * matters: refresh() sets tiles_ and order_, layoutTiles() derives placed_ and contentWidth_ from
 * them, and followSelection() reads those two. finishListMotion() brings a running move to its end
 * state before another starts.
 */
#include "screens/home/NewFinds.h"

#include "core/SongTitle.h"
#include "model/AppModel.h"
#include "model/home/HomeCalls.h"
#include "results/DisplayTexts.h"
#include "screens/commands/KeyboardLayout.h"
#include "screens/commands/logic/ReviewKeys.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "screens/kit/ViewBinding.h"
#include "screens/kit/logic/Motion.h"
#include "screens/kit/logic/Texts.h"
#include "screens/player/logic/PlayerLogic.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace sonark {

namespace {

// The fixed-width system font gives all digits the same width, so counts and clock times don't
// shift as their numbers change.
QFont newFindsMono(int px, QFont::Weight weight) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

// One of the three buttons on a tile's picture.
class NewFindsTileButton final : public QAbstractButton {
public:
    NewFindsTileButton(QString symbol, Shade mark, Shade fill, QWidget* parent)
        : QAbstractButton(parent), symbol_(std::move(symbol)), mark_(mark), fill_(fill) {
        setFixedSize(26, 22);
        setCursor(Qt::PointingHandCursor);
        // A click must not take the keyboard focus from the strip: NewFinds marks its selected
        // tile only while it has the focus itself.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Set before anything is drawn, so it dims the fill and the mark together.
        if (!isEnabled()) painter.setOpacity(0.4);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, kit::colour(fill_));
        const QPixmap mark = kit::symbols::pixmap(symbol_, kit::colour(mark_), 12, devicePixelRatioF());
        // Centres the 12 px mark: in a 26 by 22 button it starts at (7, 5).
        if (!mark.isNull()) painter.drawPixmap(QPointF((width() - 12) / 2.0, (height() - 12) / 2.0), mark);
    }

private:
    QString symbol_;
    Shade mark_;
    Shade fill_;
};

// A tile's move (or fade) over `ms`, easing out, as part of `group`.
void newFindsEase(QParallelAnimationGroup* group, QObject* target, const QByteArray& property, const QVariant& from,
                  const QVariant& to, int ms) {
    // The group is the parent and so owns the animation; deleting the group in finishListMotion()
    // deletes its moves as well.
    auto* move = new QPropertyAnimation(target, property, group);
    move->setDuration(ms);
    move->setEasingCurve(QEasingCurve::OutCubic);
    move->setStartValue(from);
    move->setEndValue(to);
    group->addAnimation(move);
}

void newFindsFade(QParallelAnimationGroup* group, QWidget* tile, double from, double to, int ms) {
    auto* effect = new QGraphicsOpacityEffect(tile);
    // The starting opacity is set before the group runs, so an arriving tile isn't seen at full
    // strength for a moment. The tile owns the effect, and finishListMotion() removes it from
    // tiles that stay.
    effect->setOpacity(from);
    tile->setGraphicsEffect(effect);
    newFindsEase(group, effect, "opacity", from, to, ms);
}

// Runs `fn` after the key event that asked for it has been handled.
void newFindsLater(QObject* context, std::function<void()> fn) {
    // A zero timer fires once control is back in the event loop. If `context` is destroyed before
    // that, `fn` doesn't run.
    QTimer::singleShot(0, context, std::move(fn));
}

}  // namespace

// MARK: the picture

TilePicture::TilePicture(ThumbnailSource source, QWidget* parent) : QWidget(parent) {
    // Presses pass through to the frame below and, as that doesn't handle them, on to the tile.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ask_ = new ThumbnailAsk(
        std::move(source),
        [this](const std::optional<QImage>& image) {
            image_ = image;
            update();
        },
        this);
}

void TilePicture::setClip(const Clip& clip) {
    // Another clip's picture must not stay up while the new one is fetched. With the same id, as
    // when just the clip's state changed, the image stays and doesn't flicker. The reset comes
    // before ask(), so it can't wipe an image that ask() brings.
    if (clip.id() != ask_->clipID()) image_.reset();
    kind_ = clip.sourceKind;
    ask_->ask(clip);
    update();
}

void TilePicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(rect());
    // Painted first, so it backs the placeholder symbol and shows through a picture with
    // transparent parts.
    painter.fillRect(frame, kit::colour(Palette::cardPressed));
    if (image_ && !image_->isNull()) {
        painter.setClipRect(frame);
        // Cover the whole space; what overflows is cut off.
        painter.drawImage(player::placePicture(QSizeF(image_->size()), frame, false), *image_);
        return;
    }
    const int px = 14;
    const QPixmap symbol = kit::symbols::pixmap(homeview::placeholderSymbol(kind_), kit::colour(Palette::inkFaint), px,
                                                devicePixelRatioF());
    if (!symbol.isNull()) painter.drawPixmap(QPointF(frame.center().x() - px / 2.0, frame.center().y() - px / 2.0), symbol);
}

// MARK: where in the video

WhereInVideo::WhereInVideo(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(newFindsMono(11, QFont::Medium));
}

void WhereInVideo::setClip(const Clip& clip) {
    clip_ = clip;
    start_ = clockTime(clip.clipStart) + QStringLiteral(" in");
    end_ = clockTime(clip.duration);
    // The two texts decide sizeHint(), so the layout has to be told when they change.
    updateGeometry();
    update();
}

QSize WhereInVideo::sizeHint() const {
    const QFontMetrics metrics(font());
    // Both texts, a 6 px gap on either side of the bar and at least 20 px of bar. Texts 40 and 30
    // px wide ask for 40 + 30 + 12 + 20 = 102. The height is never below the bar's 8 px.
    return {metrics.horizontalAdvance(start_) + metrics.horizontalAdvance(end_) + 12 + 20, std::max(metrics.height(), 8)};
}

// The space between the two texts. At a width of 200 with texts of 40 and 30 px, the bar runs from
// 46 to 164, so it is 118 px wide. When the texts leave no room the width is 0, not negative.
QRectF WhereInVideo::barRect() const {
    const QFontMetrics metrics(font());
    const double left = metrics.horizontalAdvance(start_) + 6;
    const double right = width() - metrics.horizontalAdvance(end_) - 6;
    return QRectF(left, (height() - 8) / 2.0, std::max(0.0, right - left), 8);
}

void WhereInVideo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    painter.setPen(kit::colour(Palette::inkFaint));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, start_);
    painter.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, end_);
    const QRectF bar = barRect();
    // The shapes come back relative to the bar's own corner, so they are moved by bar.topLeft()
    // before drawing.
    const homeview::WhereBar where = homeview::whereBar(clip_, bar.width());
    QPainterPath track;
    // The 3 px track sits in the middle of the 8 px bar: 2.5 px above it and 2.5 below.
    track.addRoundedRect(QRectF(bar.x(), bar.y() + 2.5, bar.width(), 3), 1.5, 1.5);
    painter.fillPath(track, kit::colour(Palette::hairline));
    QPainterPath heard;
    heard.addRoundedRect(where.heard.translated(bar.topLeft()), 1.5, 1.5);
    painter.fillPath(heard, kit::colour(Palette::brand, 0.55));
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit::colour(Palette::brand));
    painter.drawEllipse(where.marker.translated(bar.topLeft()));
}

// MARK: the tile

FindTile::FindTile(AppModel& model, ThumbnailSource source, QWidget* parent) : QWidget(parent), model_(model) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleDescription(QString::fromLatin1(homeview::tileHint));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    frame_ = new QWidget(this);
    frame_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    picture_ = new TilePicture(std::move(source), frame_);
    badge_ = new kit::NewBadge(frame_);
    buttonRow_ = new QWidget(frame_);
    auto* buttons = new QHBoxLayout(buttonRow_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    struct Face {
        const char* symbol;
        Shade mark;
        Shade fill;
        const char* tip;
        const char* name;
    } faces[] = {
        {"checkmark", Palette::onGood, Palette::good, "Yes, this track (Y)", "Yes, this track"},
        {"xmark", Palette::bad, Palette::card, "Not it (X)", "Not it"},
        {"waveform", Palette::ink, Palette::card, "Different track\u2026 (D)", "Different track"},
    };
    for (const Face& face : faces) {
        auto* button = new NewFindsTileButton(QString::fromLatin1(face.symbol), face.mark, face.fill, buttonRow_);
        button->setToolTip(kit::tooltip(QString::fromUtf8(face.tip)));
        button->setAccessibleName(QString::fromUtf8(face.name));
        buttons->addWidget(button);
        buttons_ << button;
    }
    // The handlers go by index, so the order of `faces` decides which answer a button gives. They
    // read clip_ at the time of the click, so a tile that setFind() has given newer data answers
    // for that.
    connect(buttons_[0], &QAbstractButton::clicked, this, [this] { model_.answerFromHome(clip_, ClipState::confirmed); });
    connect(buttons_[1], &QAbstractButton::clicked, this, [this] { model_.answerFromHome(clip_, ClipState::rejected); });
    connect(buttons_[2], &QAbstractButton::clicked, this, [this] { model_.askDifferentTrack({clip_}); });
    column->addWidget(frame_);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(2, 0, 2, 0);
    texts->setSpacing(3);
    title_ = new HomeFitLabel(kit::displayFont(15), Palette::ink, 1.0, this);
    // Texts let presses through, so a click on them selects the tile just like a click beside
    // them.
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title_);
    auto* confidence = new QHBoxLayout;
    confidence->setSpacing(5);
    confidenceDot_ = new kit::Dot(6, Palette::good, this);
    confidence_ = kit::plainLabel(QString(), kit::font(11, QFont::DemiBold), Palette::goodInk, this);
    artist_ = new HomeFitLabel(kit::font(11), Palette::inkMuted, 1.0, this);
    confidence->addWidget(confidenceDot_, 0, Qt::AlignVCenter);
    confidence->addWidget(confidence_);
    confidence->addWidget(artist_, 1);
    texts->addLayout(confidence);
    where_ = new WhereInVideo(this);
    texts->addWidget(where_);
    column->addLayout(texts);
    for (QWidget* w : {static_cast<QWidget*>(confidence_), static_cast<QWidget*>(where_)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FindTile::setFind(const Clip& clip, bool isNew, bool selected) {
    // An empty title means the tile may not have been filled yet, so it is filled even if the
    // arguments happen to equal the members' starting values.
    const bool same = clip == clip_ && isNew == isNew_ && selected == selected_ && !title_->text().isEmpty();
    if (same) return;
    clip_ = clip;
    isNew_ = isNew;
    selected_ = selected;
    picture_->setClip(clip);
    badge_->setVisible(isNew);
    title_->setText(Grouping::songTitle(clip.title, clip.artist));
    const Confidence tier = confidenceOf(clip);
    confidenceDot_->setShade(Palette::tierFill(tier));
    confidence_->setText(confidenceName(tier));
    kit::tint(confidence_, Palette::tierText(tier));
    artist_->setText(QStringLiteral("\u00B7 ") + clip.artist);
    where_->setClip(clip);
    // A rejected clip can't be sent to the different-track question from here; the other two
    // answers stay available.
    buttons_[2]->setEnabled(clip.state != ClipState::rejected);
    setAccessibleName(homeview::tileLabel(clip, isNew));
    // Selection can change while the pointer is elsewhere, so the buttons are brought in line here
    // as well as on enter and leave. The overlay is placed again because the badge and the button
    // row may have changed size.
    buttonRow_->setVisible(buttonsShown());
    placeOverlay(width());
    update();
}

bool FindTile::buttonsShown() const { return hover_ || selected_; }

// Lets layoutTiles() settle the width, and with it the picture's height, before it asks for the
// size hint; waiting for a resize event would give the old height.
void FindTile::fitWidth(int width) {
    setFixedWidth(width);
    placeOverlay(width);
}

void FindTile::placeOverlay(int tileWidth) {
    // The picture: 16:9 as wide as the content.
    const int w = std::max(0, tileWidth - 16);
    const int h = w * 9 / 16;
    // Setting the height makes the layout run again, which can resize the tile and lead back here;
    // the test stops that once the height is right.
    if (frame_->minimumHeight() != h) frame_->setFixedHeight(h);
    picture_->setGeometry(0, 0, w, h);
    badge_->adjustSize();
    badge_->move(6, 6);
    buttonRow_->adjustSize();
    // The row has to be at its final size first, since its place is measured from the bottom right
    // corner, 6 px in from both edges.
    buttonRow_->move(w - buttonRow_->width() - 6, h - buttonRow_->height() - 6);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, w, h), 12, 12);
    // The mask cuts the children too, so the picture gets round corners although TilePicture
    // paints a plain rectangle.
    frame_->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
}

void FindTile::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlay(width());
}

void FindTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double border = selected_ ? 2 : 1;
    // A pen is centred on its path, so the box is drawn in by half the border: 1 px for a selected
    // tile, 0.5 otherwise. Without that the outer half would be cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    QPainterPath shape;
    shape.addRoundedRect(box, 16, 16);
    painter.fillPath(shape, kit::colour(hover_ ? Palette::cardPressed : Palette::card));
    painter.setPen(QPen(kit::colour(selected_ ? Palette::brand : Palette::hairline), border));
    painter.drawPath(shape);
}

void FindTile::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hover_ = true;
    buttonRow_->setVisible(true);
    update();
}

void FindTile::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hover_ = false;
    // Leaving hides the buttons unless the tile is selected, hence buttonsShown() and not plain
    // false.
    buttonRow_->setVisible(buttonsShown());
    update();
}

void FindTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked(clip_.id());
    QWidget::mousePressEvent(event);
}

// Doesn't call the base class, which would treat the second press as an ordinary one and emit
// clicked() again. A double click therefore gives clicked() once, then doubleClicked().
void FindTile::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit doubleClicked(clip_.id());
}

void FindTile::contextMenuEvent(QContextMenuEvent* event) { emit menuAsked(clip_.id(), event->globalPos()); }

// MARK: the strip

NewFinds::NewFinds(AppModel& model, ThumbnailSource source, QWidget* parent)
    : QWidget(parent), model_(model), source_(std::move(source)) {
    // The strip takes the focus as a whole; tiles and their buttons refuse it, so keyPressEvent()
    // here gets the keys.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("New finds"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new kit::Eyebrow(QStringLiteral("New finds"), Palette::accent, this), 0, Qt::AlignBaseline);
    note_ = kit::plainLabel(QString(), newFindsMono(11, QFont::Medium), Palette::inkFaint, this);
    header->addWidget(note_, 0, Qt::AlignBaseline);
    header->addStretch(1);
    auto* all = new HomeTextButton(QStringLiteral("All finds"), kit::font(12, QFont::DemiBold), Palette::accent, this);
    all->setChevron(true);
    all->setCursor(Qt::PointingHandCursor);
    connect(all, &QAbstractButton::clicked, this, [this] { model_.setScreen(Screen::found()); });
    header->addWidget(all, 0, Qt::AlignBaseline);
    column->addLayout(header);

    empty_ = kit::plainLabel(QString(), kit::font(13), Palette::inkMuted, this);
    empty_->setMinimumHeight(60);
    empty_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    column->addWidget(empty_);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // No bar is shown, but the horizontal one still exists and holds the position that
    // scrollMotion_ animates.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    strip_ = new QWidget;
    strip_->setAutoFillBackground(false);
    scroll_->setWidget(strip_);
    column->addWidget(scroll_);
    scrollMotion_ = new QPropertyAnimation(scroll_->horizontalScrollBar(), "value", this);
    scrollMotion_->setEasingCurve(QEasingCurve::OutCubic);

    // Comes last because refreshNow() runs refresh(), which uses the labels, the scroll area, the
    // strip and scrollMotion_ made above.
    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    using F = AppField;
    binding_->watch(&model_, &AppModel::changed, {F::latestFinds, F::newSince, F::homeSelection, F::engine});
    binding_->refreshNow();
}

void NewFinds::refresh() {
    const QList<Clip>& finds = model_.latestFinds();
    const int cols = columns();
    const std::optional<QString> note = homeview::countNote(finds.size(), cols);
    note_->setText(note.value_or(QString()));
    note_->setVisible(note.has_value());
    empty_->setText(homeview::stripEmptyText(model_.engine != nullptr));
    empty_->setVisible(finds.isEmpty());
    scroll_->setVisible(!finds.isEmpty());

    QStringList keys;
    for (const Clip& clip : finds) keys << clip.id();
    // A change of the list moves the row while the windows animate: tiles
    // that come rise in from the bottom edge as they fade in, tiles that go
    // sink and fade out, the rest slide to their new places.
    const bool animate = keys != order_ && !order_.isEmpty() && !keys.isEmpty() && isVisible() &&
                         kit::motion::duration(homeview::listMotionMs) > 0;
    // Keep the tiles of finds still listed; make tiles for new ones.
    QHash<QString, FindTile*> kept;
    QList<FindTile*> arriving;
    // take() removes each tile that is still wanted, so what is left in tiles_ after this loop
    // belongs to finds that are gone.
    for (const QString& key : keys) {
        FindTile* tile = tiles_.take(key);
        if (!tile) {
            tile = new FindTile(model_, source_, strip_);
            arriving << tile;
            // The selection is set before the focus: focusInEvent() picks the first find when
            // nothing is selected, which would be the wrong tile.
            connect(tile, &FindTile::clicked, this, [this](const QString& k) {
                HomeCalls::setHomeSelection(model_, k);
                setFocus(Qt::MouseFocusReason);
            });
            // The clip is looked up by id at the time of the click, as the list may have changed
            // since the tile was made. If the find is gone, nothing happens.
            connect(tile, &FindTile::doubleClicked, this, [this](const QString& k) {
                for (const Clip& clip : model_.latestFinds())
                    if (clip.id() == k) {
                        model_.showFind(clip);
                        return;
                    }
            });
            connect(tile, &FindTile::menuAsked, this, [this](const QString& k, const QPoint& at) {
                if (QMenu* menu = menuFor(k)) {
                    // Each request makes its own menu, so it has to delete itself on closing or
                    // they would gather under the strip.
                    menu->setAttribute(Qt::WA_DeleteOnClose);
                    menu->popup(at);
                }
            });
        }
        kept.insert(key, tile);
    }
    QList<FindTile*> leaving;
    for (FindTile* gone : std::as_const(tiles_)) {
        if (!animate) {
            delete gone;
            continue;
        }
        // On its way out: no longer a tile of the strip, nothing to press.
        gone->setEnabled(false);
        leaving << gone;
    }
    tiles_ = kept;
    order_ = keys;
    // The selected look needs the strip's focus as well as the matching id, which is why
    // focusInEvent() and focusOutEvent() ask for a refresh.
    const std::optional<QString>& selection = model_.homeSelection();
    for (const Clip& clip : finds)
        tiles_.value(clip.id())->setFind(clip, homeview::isNew(clip, model_.newSince()),
                                         hasFocus() && selection == clip.id());
    layoutTiles(arriving, leaving, animate);
    // Scrolls just when the selection itself changed. A refresh for another reason, such as new
    // finds or a resize, doesn't pull the row back to the selected tile.
    if (selection != lastSelection_) {
        lastSelection_ = selection;
        followSelection();
    }
}

bool NewFinds::listMoving() const { return listMotion_ && listMotion_->state() != QAbstractAnimation::Stopped; }

// Holds QPointers, so a tile deleted by other means, such as with its parent, is skipped here and
// not returned as a dangling pointer.
QList<FindTile*> NewFinds::leavingTiles() const {
    QList<FindTile*> tiles;
    for (const QPointer<FindTile>& tile : leaving_)
        if (tile) tiles << tile.data();
    return tiles;
}

void NewFinds::layoutTiles(const QList<FindTile*>& arriving, const QList<FindTile*>& leaving, bool animate) {
    const int cols = columns();
    const int w = static_cast<int>(homeview::tileWidth(width_, cols));
    const int gap = static_cast<int>(homeview::tileGap);
    int height = 0;
    for (const QString& key : order_) {
        FindTile* t = tiles_.value(key);
        // The width comes first because the picture's height follows from it. The tallest hint
        // then becomes the height of the whole row.
        t->fitWidth(w);
        height = std::max(height, t->sizeHint().height());
    }
    QHash<QString, QRect> places;
    // With tiles of 200 px and a gap of 10, three tiles stand at 0, 210 and 420. x ends at 630,
    // and taking off the last gap gives a content width of 620; an empty row gives 0.
    int x = 0;
    for (const QString& key : order_) {
        places.insert(key, QRect(x, 0, w, height));
        x += w + gap;
    }
    // The moves under way already end where the tiles belong.
    if (places == placed_ && listMoving() && leaving.isEmpty()) return;
    // Ends the old move while placed_ still holds its targets, so staying tiles start the next
    // move from where they belonged. Tiles that have just arrived aren't in placed_ yet and are
    // left alone.
    finishListMotion();
    placed_ = places;
    contentWidth_ = std::max(0, x - gap);
    scroll_->setFixedHeight(height);
    const int ms = kit::motion::duration(homeview::listMotionMs);
    if (!animate || ms == 0) {
        for (const QString& key : order_) {
            FindTile* t = tiles_.value(key);
            t->setGeometry(places.value(key));
            t->show();
        }
        // Nothing will animate these tiles out, so they are deleted here; on the animated path
        // leaving_ keeps them until the move ends.
        qDeleteAll(leaving);
        strip_->resize(contentWidth_, height);
        return;
    }
    listMotion_ = new QParallelAnimationGroup(this);
    for (const QString& key : order_) {
        FindTile* t = tiles_.value(key);
        const QRect place = places.value(key);
        if (arriving.contains(t)) {
            // Starts one row height lower, just past the strip's bottom edge, where it is cut off
            // from view.
            t->setGeometry(place.translated(0, height));
            newFindsEase(listMotion_, t, "pos", t->pos(), place.topLeft(), ms);
            newFindsFade(listMotion_, t, 0, 1, ms);
        } else {
            // Read before the resize and kept as the start of the slide. A tile already in its
            // place gets no animation.
            const QPoint from = t->pos();
            t->resize(place.size());
            if (from != place.topLeft()) newFindsEase(listMotion_, t, "pos", from, place.topLeft(), ms);
        }
        t->show();
    }
    int right = contentWidth_;
    for (FindTile* t : leaving) {
        t->raise();
        newFindsEase(listMotion_, t, "pos", t->pos(), t->pos() + QPoint(0, height), ms);
        newFindsFade(listMotion_, t, 1, 0, ms);
        // A leaving tile may stand beyond the new, shorter content: with content 410 wide and a
        // tile ending at 620, the strip stays 620 wide until the move is over. finishListMotion()
        // then shrinks it.
        right = std::max(right, t->geometry().right() + 1);
        leaving_ << t;
    }
    strip_->resize(right, height);
    connect(listMotion_, &QAbstractAnimation::finished, this, [this] { finishListMotion(); });
    listMotion_->start();
}

// Reached when a move ends by itself and when layoutTiles() needs to replace one; with no move
// under way it does nothing. Afterwards the staying tiles are at their final places, without
// effects, and the leaving ones are deleted.
void NewFinds::finishListMotion() {
    if (!listMotion_) return;
    // listMotion_ is cleared first, so a nested call returns at once. The group is deleted later
    // because this may be running inside its own finished() signal.
    QParallelAnimationGroup* motion = std::exchange(listMotion_, nullptr);
    motion->stop();
    motion->deleteLater();
    for (const QPointer<FindTile>& gone : std::as_const(leaving_)) delete gone.data();
    leaving_.clear();
    for (const QString& key : std::as_const(order_)) {
        FindTile* t = tiles_.value(key);
        if (!t) continue;
        // Also deletes the fade effect, so the tile paints directly again.
        t->setGraphicsEffect(nullptr);
        if (placed_.contains(key)) t->setGeometry(placed_.value(key));
    }
    strip_->resize(contentWidth_, strip_->height());
}

void NewFinds::followSelection() {
    const std::optional<QString>& selection = model_.homeSelection();
    if (!selection || !placed_.contains(*selection)) return;
    // Where the tile will stand, not where a move has it now.
    const QRect place = placed_.value(*selection);
    QScrollBar* bar = scroll_->horizontalScrollBar();
    const int visible = scroll_->viewport()->width();
    const bool scrolling = scrollMotion_->state() != QAbstractAnimation::Stopped;
    // During a scroll the reckoning starts from where it is heading, not from the position it
    // happens to pass. Quick key presses then build on each other.
    const int from = scrolling ? scrollMotion_->endValue().toInt() : bar->value();
    // The upper limit is the hidden part of the row: content of 620 in a view of 400 can scroll to
    // 220 at most. Content that fits gives 0.
    const int to = std::clamp(homeview::scrollToShow(from, visible, place.x(), place.width()), 0,
                              std::max(0, contentWidth_ - visible));
    // The running scroll already ends in the right place; starting it again would only stretch it
    // out.
    if (scrolling && to == from) return;
    scrollMotion_->stop();
    if (to == bar->value()) return;
    const int ms = kit::motion::duration(homeview::scrollMotionMs);
    if (ms == 0 || !isVisible()) {
        bar->setValue(to);
        return;
    }
    scrollMotion_->setDuration(ms);
    // Starts from the bar's real position, even if a scroll was stopped halfway, so the row
    // doesn't jump.
    scrollMotion_->setStartValue(bar->value());
    scrollMotion_->setEndValue(to);
    scrollMotion_->start();
}

QMenu* NewFinds::menuFor(const QString& key) {
    std::optional<Clip> found;
    for (const Clip& clip : model_.latestFinds())
        if (clip.id() == key) found = clip;
    // The find may have left the list since its tile was drawn; the caller then shows no menu.
    if (!found) return nullptr;
    auto* menu = new QMenu(this);
    const QList<homeview::MenuItem> items = homeview::tileMenu(found->state);
    const Clip clip = *found;
    QPointer<NewFinds> self(this);
    // Matched to the entries of homeview::tileMenu() by index, so both lists must keep the same
    // order, and there must be an act for each entry. The clip is copied because the model's list
    // can change while the menu is open.
    const std::function<void()> acts[] = {
        [self, clip] { if (self) self->model_.answerFromHome(clip, ClipState::confirmed); },
        [self, clip] { if (self) self->model_.answerFromHome(clip, ClipState::rejected); },
        [self, clip] { if (self) self->model_.askDifferentTrack({clip}); },
        [self, clip] { if (self) self->model_.answerFromHome(clip, ClipState::open); },
        [self, clip] { if (self) self->model_.showFind(clip); },
    };
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Sets the last entry, which shows the find, apart from the answers above it.
        if (i == items.size() - 1) menu->addSeparator();
        QAction* action = menu->addAction(kit::menuText(items[i].title));
        action->setEnabled(items[i].enabled);
        connect(action, &QAction::triggered, menu, acts[i]);
    }
    return menu;
}

void NewFinds::keyPressEvent(QKeyEvent* event) {
    homeview::StripKey press;
    press.key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    press.shift = mods & Qt::ShiftModifier;
    press.ctrl = mods & Qt::ControlModifier;
    press.alt = mods & Qt::AltModifier;
    press.meta = mods & Qt::MetaModifier;
    press.autoRepeat = event->isAutoRepeat();
    const std::optional<quint32> keycode =
        event->nativeScanCode() ? std::optional<quint32>(event->nativeScanCode()) : std::nullopt;
    // Takes the scan code as well as the text, so that ReviewKeys::letter() has more to go on than
    // the typed character. A scan code of 0 counts as none.
    press.letter = ReviewKeys::letter(event->text(), keycode, KeyboardLayout::latinLetter);
    const std::optional<Clip> selected = model_.homeSelectedClip();
    const homeview::StripAction action = homeview::decideStripKey(press, selected.has_value());
    using A = homeview::StripAction::Kind;
    // The delayed actions below can run after the model is gone, so they hold a QPointer and test
    // it.
    QPointer<AppModel> model(&model_);
    switch (action.kind) {
    // Returns before accept(): the base class ignores the key, and Qt then offers it to the parent
    // widget.
    case A::pass: QWidget::keyPressEvent(event); return;
    case A::move: model_.moveHomeSelection(action.step); break;
    case A::answer:
        // `selected` is dereferenced here and in the next two cases, so decideStripKey() may
        // return these kinds only when it was told there is a selection. The clip is copied now,
        // so the answer goes to the find selected at the key press, even if the selection moves
        // before it runs.
        newFindsLater(this, [model, clip = *selected, answer = action.answer] {
            if (model) model->answerFromHome(clip, answer);
        });
        break;
    case A::different:
        newFindsLater(this, [model, clip = *selected] {
            if (model) model->askDifferentTrack({clip});
        });
        break;
    case A::open:
        newFindsLater(this, [model, clip = *selected] {
            if (model) model->showFind(clip);
        });
        break;
    }
    event->accept();
}

void NewFinds::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Arriving by keyboard with nothing selected picks the first find, so the arrow and answer
    // keys have something to act on. An empty list sets no selection.
    if (!model_.homeSelectedClip()) {
        const QList<Clip>& finds = model_.latestFinds();
        HomeCalls::setHomeSelection(model_, finds.isEmpty() ? std::nullopt : std::optional<QString>(finds.constFirst().id()));
    }
    // The selection may be unchanged, in which case the model has nothing to report, yet the
    // selected tile must gain its border now that the strip has the focus.
    binding_->refreshLater();
}

void NewFinds::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    binding_->refreshLater();
}

void NewFinds::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const double measured = event->size().width();
    // layoutTiles() sets the scroll area's height, which can resize this widget in turn. Reacting
    // to the width alone keeps that from going round in a loop.
    if (measured == width_) return;
    width_ = measured;
    // Tile width depends on width_, so the row is laid out at once. If the list is unchanged the
    // tiles go straight to their places without a move.
    binding_->refreshNow();
}

}  // namespace sonark
