/*
 * Paints a translucent panel with an optional waveform above a symbol and a line of text. The
 * setters store a value and ask for a repaint only when it differs, so a caller may repeat them on
 * each refresh. heightForWidth and paintEvent work from the same constants and the same text
 * measure; a change to the spacing in one has to be made in the other, or the content no longer
 * fits the panel.
 */
#include "screens/player/SoundFirstBar.h"

#include "screens/kit/Fonts.h"
#include "screens/kit/Symbols.h"
#include "screens/player/logic/SoundFirstBarLogic.h"

#include <QPainter>

namespace sonark {

namespace {

// The panel sits 12 px in from the edges; its content 12 px in from the panel.
constexpr int soundBarMargin = 12;
constexpr int soundBarPadding = 12;
constexpr int soundBarGap = 8;
constexpr int soundBarSymbol = 14;
constexpr int soundBarSymbolGap = 6;

QFont soundBarFont() { return kit::font(12, QFont::Medium); }

// The line's height at `width`, at most two lines.
int soundBarTextHeight(const QString& text, int width) {
    // Measures with the font that paintEvent draws with. The 1000 px tall rectangle leaves room to
    // wrap, and the width is kept at 1 or more because a narrow bar can leave a negative text
    // width. Text that needs three lines is still given the height of two.
    const QFontMetrics metrics(soundBarFont());
    const QRect bounds = metrics.boundingRect(QRect(0, 0, std::max(1, width), 1000), Qt::TextWordWrap, text);
    return std::min(bounds.height(), metrics.lineSpacing() * 2);
}

}  // namespace

SoundFirstBar::SoundFirstBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("soundFirstBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(text());
}

// Comparing whole shapes, peaks included, spares a repaint when the same waveform is set again.
void SoundFirstBar::setWaveform(std::optional<Shape> waveform) {
    if (waveform_ == waveform) return;
    waveform_ = std::move(waveform);
    updateGeometry();
    update();
}

void SoundFirstBar::setAt(double seconds) {
    if (at_ == seconds) return;
    at_ = seconds;
    // The playhead time is used only in drawing the shape, so without a waveform nothing visible
    // changes.
    if (waveform_) update();
}

void SoundFirstBar::setSlow(bool slow) {
    if (slow_ == slow) return;
    slow_ = slow;
    // The spoken name is the painted line, so it has to follow slow_.
    setAccessibleName(text());
    updateGeometry();
    update();
}

QString SoundFirstBar::text() const { return player::soundFirstText(slow_); }

// Margin and padding take 24 px on each side. At a width of 480 the inner width is 432 and the
// text gets 412 after the symbol and its gap. The line is at least as tall as the 14 px symbol,
// and 48 px are added for top and bottom.
int SoundFirstBar::heightForWidth(int width) const {
    const int inner = width - 2 * (soundBarMargin + soundBarPadding);
    const int textWidth = inner - soundBarSymbol - soundBarSymbolGap;
    int height = std::max(soundBarTextHeight(text(), textWidth), soundBarSymbol);
    if (waveform_) height += int(player::soundFirstCanvasHeight) + soundBarGap;
    return height + 2 * (soundBarMargin + soundBarPadding);
}

QSize SoundFirstBar::sizeHint() const { return QSize(480, heightForWidth(480)); }

void SoundFirstBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF panel = QRectF(rect()).adjusted(soundBarMargin, soundBarMargin, -soundBarMargin, -soundBarMargin);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, int(0.55 * 255)));
    painter.drawRoundedRect(panel, 10, 10);

    const QRectF inner = panel.adjusted(soundBarPadding, soundBarPadding, -soundBarPadding, -soundBarPadding);
    double y = inner.top();
    if (waveform_) {
        // The shape is drawn crisp, without smoothing, as its geometry says.
        painter.setRenderHint(QPainter::Antialiasing, false);
        const QRectF canvas(inner.left(), y, inner.width(), player::soundFirstCanvasHeight);
        const player::SoundFirstShape shape = player::soundFirstShape(
            waveform_->peaks, waveform_->from, waveform_->to, at_, canvas.width(), canvas.height());
        // The shape's coordinates start at the canvas corner, hence the translation. The clip is
        // set before it, while `canvas` is still in widget coordinates. restore() undoes both,
        // along with the playhead's pen.
        painter.save();
        painter.setClipRect(canvas);
        painter.translate(canvas.topLeft());
        // player::SoundFirstBar is one painted bar with a rectangle and an opacity, not this
        // widget; the qualifier tells them apart.
        for (const player::SoundFirstBar& bar : shape.bars) {
            painter.setBrush(QColor(255, 255, 255, int(bar.opacity * 255)));
            painter.drawRoundedRect(bar.rect, 0.5, 0.5);
        }
        // The playhead is optional in the shape; when it has no x, no line is drawn.
        if (shape.playheadX) {
            painter.setPen(QPen(Qt::white, 1.5));
            painter.drawLine(QPointF(*shape.playheadX, 0), QPointF(*shape.playheadX, canvas.height()));
        }
        painter.restore();
        y += player::soundFirstCanvasHeight + soundBarGap;
    }
    const QColor ink(255, 255, 255, int(0.92 * 255));
    const int textWidth = int(inner.width()) - soundBarSymbol - soundBarSymbolGap;
    const int textHeight = std::max(soundBarTextHeight(text(), textWidth), soundBarSymbol);
    const QPixmap symbol = kit::symbols::pixmap(player::soundFirstSymbol(slow_), ink, soundBarSymbol, devicePixelRatioF());
    // Centred on the height of the text: beside a 30 px block the 14 px symbol starts 8 px down.
    painter.drawPixmap(QPointF(inner.left(), y + (textHeight - soundBarSymbol) / 2.0), symbol);
    painter.setPen(ink);
    painter.setFont(soundBarFont());
    painter.drawText(QRectF(inner.left() + soundBarSymbol + soundBarSymbolGap, y, textWidth, textHeight),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text());
}

}  // namespace sonark
