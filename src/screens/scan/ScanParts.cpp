/*
 * Paints the scan screen's live strip, block bars and tile pictures with QPainter, turning shapes
 * worked out by scangeometry into fills. Setters store new state and ask for a repaint; the paint
 * handlers then compute the geometry afresh from that state and the current size, so no shape is
 * kept between frames. The live strip also runs a timer, and its follow() brings that timer into
 * line with moving() when the running state or visibility changes. A tile picks one of three
 * drawings from its item, and the helpers in scan_parts supply the shared card, chip, font and
 * pixel snapping.
 */
#include "screens/scan/ScanParts.h"

#include "screens/kit/Fonts.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "screens/kit/logic/Motion.h"
#include "screens/scan/logic/ScanTexts.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace sonark {

namespace scan_parts {

// A rectangle on whole device pixels, so unantialiased fills keep crisp edges
// and equal widths.
QRectF snapped(const QRectF& rect, qreal ratio) {
    // Edges are rounded in device pixels and divided back to logical ones. At ratio 2 a left edge
    // of 3.3 becomes 6.6, then 7, then 3.5.
    const auto at = [ratio](double v) { return std::round(v * ratio) / ratio; };
    const double left = at(rect.left());
    const double top = at(rect.top());
    // At least one device pixel stays in each direction, or a thin bar would vanish. At ratio 2,
    // edges 3.3 and 3.4 both snap to 3.5, so the right one is pushed to 4.0.
    const double right = std::max(at(rect.right()), left + 1 / ratio);
    const double bottom = std::max(at(rect.bottom()), top + 1 / ratio);
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// Fills a rounded card and, when a border is given, strokes the same path with a one-pixel pen.
// The painter's state is saved and restored, so callers keep their own pen and hints.
void surface(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const std::optional<QColor>& border) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A pen is centred on its path, so half a pixel of inset keeps the whole one-pixel border
    // inside `rect`.
    const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    path.addRoundedRect(inner, radius, radius);
    painter.fillPath(path, fill);
    if (border) {
        painter.setPen(QPen(*border, 1));
        painter.drawPath(path);
    }
    painter.restore();
}

// Takes size and weight from kit::font, then replaces its families with fixed-width ones, so
// digits keep their columns as figures change.
QFont mono(int px, QFont::Weight weight) {
    QFont font = kit::font(px, weight);
    font.setStyleHint(QFont::Monospace);
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    return font;
}

// A key chip of the strip: a dot and its label on a capsule.
double chip(QPainter& painter, QPointF at, const QString& text, const QColor& dot, bool fromBottom) {
    // Returns the chip's width so the caller can place the next one beside it. With `fromBottom`,
    // at.y() is the chip's bottom edge instead of its top.
    const QFont font = mono(9, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    // Left padding 6, dot 6, gap 5, the text, right padding 6. The label therefore starts at 6 + 6
    // + 5 = 17, the offset used when it is drawn below; change the two together.
    const double width = 6 + 6 + 5 + metrics.horizontalAdvance(text) + 6;
    const double height = std::max(6.0, metrics.height()) + 4;
    const QRectF box(at.x(), fromBottom ? at.y() - height : at.y(), width, height);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(box, height / 2, height / 2);
    painter.fillPath(capsule, kit::colour(Palette::card, 0.85));
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot);
    painter.drawEllipse(QRectF(box.left() + 6, box.center().y() - 3, 6, 6));
    painter.setFont(font);
    painter.setPen(kit::colour(Palette::inkFaint));
    painter.drawText(QRectF(box.left() + 17, box.top(), width - 17, height), Qt::AlignVCenter | Qt::AlignLeft, text);
    painter.restore();
    return width;
}

}  // namespace scan_parts

// MARK: live strip

LiveStrip::LiveStrip(std::shared_ptr<LiveLevels> levels, std::function<double()> awakeNow, QWidget* parent)
    : QWidget(parent), levels_(std::move(levels)), awakeNow_(std::move(awakeNow)) {
    // `height` here is the class constant, 96, which hides QWidget::height().
    setFixedHeight(height);
    setAccessibleName(QStringLiteral("The sound being read"));
    // The card has rounded corners, so the parent must still be painted beneath them.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(frameMs);
    // Each tick just asks for a repaint; the position in time is read from the clock in
    // paintEvent, so a late or dropped tick does not slow the strip down.
    connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

// Qt still counts a widget in a minimised window as visible, hence the separate test for that.
bool LiveStrip::moving() const {
    return scangeometry::strip::moves(running_, kit::motion::enabled(), isVisible() && !window()->isMinimized());
}

void LiveStrip::setRunning(bool running) {
    // Asked again with each snapshot, so a change of the motion setting is
    // followed too; a still strip redraws only when something changed.
    const bool changed = running != running_;
    running_ = running;
    if (changed || moving() != timer_.isActive()) follow();
}

void LiveStrip::follow() {
    if (moving()) {
        // Starting an active timer would restart its interval and put off the next frame.
        if (!timer_.isActive()) timer_.start();
    } else {
        timer_.stop();
    }
    // Still or moving, the next frame shows the new state (a still strip
    // draws this once).
    update();
}

void LiveStrip::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    follow();
}

void LiveStrip::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Stopped directly and not through follow(), since a hidden strip has nothing to redraw;
    // showEvent starts it again if it should still move.
    timer_.stop();
}

void LiveStrip::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) follow();
}

// A negative `now` means a still frame. The strip's state is left untouched, so this can draw on a
// device other than the widget, given a painter and a rectangle.
void LiveStrip::drawFrame(QPainter& painter, const QRectF& rect, double now) const {
    const QList<LiveLevels::Column> columns = levels_->snapshot();
    const double at = scangeometry::strip::now(columns, now >= 0, now);
    // Six pixels stay free above and below the bars: a strip 96 high gives a canvas 84 high.
    const QRectF canvas = rect.adjusted(0, 6, 0, -6);
    const scangeometry::strip::Frame frame = scangeometry::strip::frame(columns, at, canvas.width(), canvas.height());
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The frame's shapes are measured from (0, 0) of the canvas, so the painter's origin is moved
    // there first.
    painter.translate(canvas.topLeft());
    painter.fillRect(scan_parts::snapped(frame.divider.rect, ratio), kit::colour(frame.divider.colour));
    // One colour object per shade and opacity step is enough; the fills are plain.
    for (const scangeometry::Fill& bar : frame.bars)
        painter.fillRect(scan_parts::snapped(bar.rect, ratio), kit::colour(bar.colour, bar.opacity));
    painter.restore();
}

void LiveStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF whole = rect();
    // Back to front: the card, the moving bars, then the key chips, which must stay readable over
    // the bars.
    scan_parts::surface(painter, whole, 20, kit::colour(Palette::card), kit::colour(Palette::hairline));
    // A moving strip counts from the clock; a still one from its newest column.
    drawFrame(painter, whole, moving() ? awakeNow_() : -1);
    const double next = scan_parts::chip(painter, {8, 8}, QStringLiteral("Sound here"), kit::colour(Palette::brand), false);
    scan_parts::chip(painter, {8 + next + 12, 8}, QStringLiteral("Sound from Dropbox"), kit::colour(Palette::warn), false);
    scan_parts::chip(painter, {8, whole.height() - 8}, QStringLiteral("Dropbox pieces arriving"),
                     kit::colour(Palette::warn, 0.7), true);
    // Counted here and not in drawFrame, so frames drawn directly into another painter are left
    // out.
    ++frames_;
}

// MARK: block bar

BlockBar::BlockBar(const Shade& tint, QWidget* parent) : QWidget(parent), tint_(tint) {
    setFixedHeight(8);
    // setFraction returns early for the starting value 0, so the name for it has to be set here.
    setAccessibleName(scantexts::percentValue(0));
}

void BlockBar::setFraction(double fraction) {
    if (fraction == fraction_) return;
    fraction_ = fraction;
    setAccessibleName(scantexts::percentValue(fraction));
    update();
}

// Uses the same geometry call as paintEvent, so the count given agrees with what is painted.
int BlockBar::filled() const { return scangeometry::blockBar(fraction_, blocks, width(), height()).filled; }

void BlockBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const scangeometry::BlockBar bar = scangeometry::blockBar(fraction_, blocks, width(), height());
    const QColor on = kit::colour(tint_);
    const QColor off = kit::colour(Palette::hairline);
    for (qsizetype i = 0; i < bar.segments.size(); ++i) {
        painter.setBrush(i < bar.filled ? on : off);
        painter.drawRoundedRect(bar.segments[i], 1.5, 1.5);
    }
}

// MARK: tile picture

ItemTilePicture::Kind ItemTilePicture::kindOf(const ScanProgress::Item& item) {
    // The order matters: a remote item shows dots even if its place is the cloud. A cloud item
    // shows its download bar until its stage is exactly "Reading", and then the picture and meter.
    // Changing that stage text elsewhere would leave the tile on the download bar.
    if (item.remote) return Kind::dots;
    if (item.place == ScanProgress::Item::Place::cloud && item.stage != QLatin1String("Reading")) return Kind::cloud;
    return Kind::picture;
}

ItemTilePicture::ItemTilePicture(const Shade& tint, QWidget* parent) : QWidget(parent), tint_(tint) { setFixedHeight(64); }

void ItemTilePicture::setItem(const ScanProgress::Item& item) {
    if (item == item_) return;
    item_ = item;
    // kind_ is derived from the item and must be set along with it, because paintEvent switches on
    // kind_ alone.
    kind_ = kindOf(item);
    update();
}

// A null image is allowed and brings back the film symbol.
void ItemTilePicture::setImage(const QImage& image) {
    image_ = image;
    update();
}

void ItemTilePicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF area = rect();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(area, 8, 8);
    // The clip rounds the corners for all three kinds and also cuts off the parts of a picture
    // that reach beyond the tile.
    painter.setClipPath(clip);
    painter.fillRect(area, kit::colour(Palette::cardPressed));
    switch (kind_) {
    case Kind::dots: paintDots(painter, area.adjusted(8, 8, -8, -8)); break;
    case Kind::cloud: paintCloud(painter, area.adjusted(8, 8, -8, -8)); break;
    case Kind::picture: paintPicture(painter, area); break;
    }
}

void ItemTilePicture::paintDots(QPainter& painter, const QRectF& area) const {
    const scangeometry::PieceDots dots =
        scangeometry::pieceDots(item_.piecesDone, item_.piecesPlanned, area.width(), area.height());
    painter.setPen(Qt::NoPen);
    const QColor on = kit::colour(tint_);
    const QColor off = kit::colour(Palette::hairline);
    for (qsizetype k = 0; k < dots.dots.size(); ++k) {
        painter.setBrush(k < dots.filled ? on : off);
        // Dot positions are relative to the area, so they are shifted by its top left corner.
        painter.drawEllipse(dots.dots[k].translated(area.topLeft()));
    }
    if (dots.spinner) {
        // A plan is being made: a small open ring at the top right.
        const QRectF ring(area.right() - 10, area.top(), 10, 10);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(kit::colour(Palette::inkFaint), 1.5));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. From
        // 90 over 270 degrees leaves the top right quarter open.
        painter.drawArc(ring, 90 * 16, 270 * 16);
    }
}

void ItemTilePicture::paintCloud(QPainter& painter, const QRectF& area) const {
    const QPixmap symbol =
        kit::symbols::pixmap(QStringLiteral("icloud.and.arrow.down"), kit::colour(tint_), 16, devicePixelRatioF());
    painter.drawPixmap(QPointF(area.left(), area.top()), symbol);
    // Without a size text, only the symbol stands above the track.
    if (const auto size = scantexts::cloudSizeText(item_.bytes)) {
        painter.setFont(scan_parts::mono(9, QFont::DemiBold));
        painter.setPen(kit::colour(Palette::inkMuted));
        // 20 leaves room for the 16-pixel symbol and a gap of 4.
        painter.drawText(QRectF(area.left() + 20, area.top(), area.width() - 20, 16), Qt::AlignVCenter | Qt::AlignRight,
                         *size);
    }
    const QRectF track(area.left(), area.top() + 16 + 6, area.width(), 5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit::colour(Palette::hairline));
    painter.drawRoundedRect(track, 2.5, 2.5);
    painter.setBrush(kit::colour(tint_));
    // The fill shares the track's origin and height, so only its width follows the download.
    painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(scangeometry::cloudFillWidth(item_.fraction, track.width()), 5)),
                            2.5, 2.5);
}

void ItemTilePicture::paintPicture(QPainter& painter, const QRectF& area) const {
    if (!image_.isNull()) {
        // Aspect fill, faint.
        const QSizeF scaled = QSizeF(image_.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(area.center().x() - scaled.width() / 2, area.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        painter.setOpacity(0.55);
        painter.drawImage(target, image_);
        // Back to full opacity, or the meter bars below would be faint too.
        painter.setOpacity(1);
    } else {
        const QPixmap film = kit::symbols::pixmap(QStringLiteral("film"), kit::colour(Palette::inkFaint), 14, devicePixelRatioF());
        painter.drawPixmap(QPointF(area.center().x() - 7, area.center().y() - 7), film);
    }
    // A band 22 high, 6 pixels in from the sides and the bottom: on a tile 64 high it runs from 36
    // to 58.
    const QRectF meter = area.adjusted(6, area.height() - 6 - 22, -6, -6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit::colour(tint_, 0.95));
    for (const QRectF& bar : scangeometry::meterBars(item_.meter, meter.width(), meter.height()))
        painter.drawRoundedRect(bar.translated(meter.topLeft()), 1, 1);
}

}  // namespace sonark
