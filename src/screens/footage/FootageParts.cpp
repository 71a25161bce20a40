/*
 * Draws and sizes the small widgets that the Footage cards share. The buttons, the badge and the
 * box paint themselves, so each size hint has to agree with the insets its paint code uses. The
 * labels leave drawing to QLabel and change what it is given: one keeps the whole path apart from
 * the cut text on show, the other remembers heights between layout passes.
 */
#include "screens/footage/FootageParts.h"

#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "screens/kit/logic/Texts.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace sonark::footage {

SymbolButton::SymbolButton(const QString& symbol, const QString& help, QWidget* parent)
    : QPushButton(parent), symbol_(symbol) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setToolTip(kit::tooltip(help));
    setAccessibleName(help);
    // Tab reaches the button, but a click does not take the keyboard focus from where it was.
    setFocusPolicy(Qt::TabFocus);
}

// A repaint is enough, since the size hint is fixed and does not depend on the symbol.
void SymbolButton::setSymbol(const QString& symbol) {
    if (symbol_ == symbol) return;
    symbol_ = symbol;
    update();
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() && isEnabled()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kit::colour(Palette::cardPressed));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
    const int px = 17;
    const QColor ink = kit::colour(Palette::inkMuted, isEnabled() ? 1.0 : 0.4);
    const QPixmap symbol = kit::symbols::pixmap(symbol_, ink, px, devicePixelRatioF());
    // Centres the symbol by whole-number division: in a button 26 wide, (26 - 17) / 2 gives 4.
    const QRect at((width() - px) / 2, (height() - px) / 2, px, px);
    painter.drawPixmap(at, symbol);
}

LinkButton::LinkButton(const QString& title, int px, QWidget* parent)
    : QPushButton(parent), title_(title), px_(px) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFont(kit::font(px, QFont::DemiBold));
    // QPushButton reads "&" as a shortcut mark, so its text goes through menuText(). Measuring and
    // painting use title_, where "&" is drawn as it stands.
    setText(kit::menuText(title));
    setAccessibleName(title);
    setFocusPolicy(Qt::TabFocus);
}

QSize LinkButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // The 4 extra are the 2 that paintEvent() leaves free on each side: a title 50 wide asks for
    // 54 and is drawn in 50.
    return {metrics.horizontalAdvance(title_) + 4, metrics.height() + 4};
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(kit::colour(Palette::accent, isEnabled() ? 1.0 : 0.4));
    painter.drawText(rect().adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title_);
}

Badge::Badge(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(kit::font(10, QFont::Medium));
}

QSize Badge::sizeHint() const {
    const QFontMetrics metrics(font());
    // Leaves 6 on either side of the centred text, the same as the corner radius.
    return {metrics.horizontalAdvance(text()) + 12, metrics.height() + 4};
}

void Badge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit::colour(Palette::brand, 0.14));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    painter.setFont(font());
    painter.setPen(kit::colour(Palette::accent));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

PathLine::PathLine(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    QFont mono = kit::font(11, QFont::Medium);
    mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    mono.setStyleHint(QFont::Monospace);
    setFont(mono);
    kit::tint(this, Palette::inkFaint);
    // Key events go to the widget with focus, so without this Ctrl+C would not reach
    // keyPressEvent() after a click.
    setFocusPolicy(Qt::ClickFocus);
    // Ignoring the text's width lets the layout make the line narrower than the path; otherwise a
    // long path would push the card wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void PathLine::setPath(const QString& path) {
    if (path_ == path) return;
    path_ = path;
    setToolTip(kit::tooltip(path));
    setAccessibleName(path);
    fit();
}

void PathLine::copyWhole() const {
    if (QClipboard* clipboard = QApplication::clipboard()) clipboard->setText(path_);
}

// The cut depends on the width, so it is made again from the whole path at each resize; a line
// that grows gets its letters back.
void PathLine::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void PathLine::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("Copy"), this, [this] { copyWhole(); });
    menu.exec(event->globalPos());
}

void PathLine::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copyWhole();
        return;
    }
    QLabel::keyPressEvent(event);
}

void PathLine::fit() {
    const QString shown = QFontMetrics(font()).elidedText(path_, Qt::ElideMiddle, std::max(width(), 40));
    // Setting a text makes the label ask for a new layout, so an unchanged cut is not set again.
    if (text() != shown) setText(shown);
}

SurfaceBox::SurfaceBox(int radius, bool dashed, QWidget* parent) : QFrame(parent), radius_(radius), dashed_(dashed) {}

void SurfaceBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side keeps the 1-wide dashed outline inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(kit::colour(Palette::card));
    if (dashed_) {
        QPen pen(kit::colour(Palette::hairline), 1);
        pen.setDashPattern({6, 5});
        painter.setPen(pen);
    } else {
        painter.setPen(Qt::NoPen);
    }
    painter.drawRoundedRect(box, radius_, radius_);
}

// Answers from the last four widths measured. Asked for 300, 285 and 300 again, it measures twice
// and takes the third from the first slot; a fifth different width overwrites the oldest slot.
int WrapLabel::heightForWidth(int width) const {
    // QLabel::setText() is not virtual, so a new text is noticed here, at the next question, and
    // empties the cache.
    if (text() != measured_) {
        heights_.fill(Measured{});
        measured_ = text();
    }
    for (const Measured& known : heights_)
        if (known.width == width) return known.height;
    Measured& slot = heights_[static_cast<std::size_t>(next_)];
    next_ = (next_ + 1) % int(heights_.size());
    slot = Measured{width, QLabel::heightForWidth(width)};
    return slot.height;
}

void WrapLabel::changeEvent(QEvent* event) {
    // These changes alter the height while the text stays equal, so the comparison in
    // heightForWidth() would miss them. The cache is emptied before QLabel reacts.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::ContentsRectChange)
        heights_.fill(Measured{});
    QLabel::changeEvent(event);
}

QLabel* wrappingLabel(const QString& text, int px, const Shade& shade, QWidget* parent, bool medium) {
    auto* label = new WrapLabel(parent);
    // Plain text keeps names that look like markup from being rendered as such.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(kit::font(px, medium ? QFont::Medium : QFont::Normal));
    kit::tint(label, shade);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

}  // namespace sonark::footage
