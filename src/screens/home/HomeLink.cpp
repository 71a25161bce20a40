/*
 * Turns a Home line into a pressable widget. setLine compares the new line with the kept one, has
 * build remake the child widgets when the form differs, and then fill writes the texts, shades and
 * spoken names into them. In the one-verb form the link itself takes the mouse and keys while its
 * children let presses through; in the two-verb form the buttons' clicks do the work. Both routes
 * end in press or pressSecond, which check linkEnabled_ before handing a link to the callback.
 */
#include "screens/home/HomeLink.h"

#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"

#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace sonark {

namespace {

// A one-line label that cuts its text at the end when it is too narrow; its
// text stays whole (what assistive tools and tests read).
class HomeLinkCutLabel final : public QLabel {
public:
    explicit HomeLinkCutLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        // The Ignored width keeps a long text from widening the card: the layout gives the label
        // what is left, and painting cuts to that.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        // The cut is worked out at each paint from the present width, so widening the card brings
        // the text back without another setText.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
};

// The system's fixed-width font, sized in pixels like the kit fonts' neighbours in the footer
// form.
QFont homeLinkMono(int px, QFont::Weight weight) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

}  // namespace

// MARK: the verb

HomeLinkVerb::HomeLinkVerb(const QString& verb, bool chevron, QWidget* parent)
    : QAbstractButton(parent), chevron_(chevron) {
    setFont(kit::font(12, QFont::DemiBold));
    setFocusPolicy(Qt::TabFocus);
    setVerb(verb);
}

// The button's width comes from its word, so a new word must have the layout measure it again; an
// equal word returns early and costs no layout pass.
void HomeLinkVerb::setVerb(const QString& verb) {
    if (text() == verb) return;
    setText(verb);
    updateGeometry();
    update();
}

QSize HomeLinkVerb::sizeHint() const {
    const QFontMetrics metrics(font());
    // The chevron adds a 3 px gap and a 9 px mark, so a 40 px word asks for 52 px. paintEvent
    // places the mark by the same numbers, so change both together.
    const int width = metrics.horizontalAdvance(text()) + (chevron_ ? 3 + 9 : 0);
    return {width, metrics.height()};
}

void HomeLinkVerb::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);
    const QColor tint = kit::colour(Palette::accent);
    painter.setFont(font());
    painter.setPen(tint);
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    painter.drawText(QRect(0, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (!chevron_) return;
    const QPixmap mark = kit::symbols::pixmap(QStringLiteral("chevron.right"), tint, 9, devicePixelRatioF());
    const QPointF at(textWidth + 3, (height() - 9) / 2.0);
    // Without a symbol picture the chevron is drawn as a line in the same 9 px box: after a 40 px
    // word the box starts at x 43 and the tip lies at 49.5.
    if (!mark.isNull()) {
        painter.drawPixmap(at, mark);
        return;
    }
    QPen pen(tint, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawPolyline(QPolygonF({at + QPointF(3, 1), at + QPointF(6.5, 4.5), at + QPointF(3, 8)}));
}

// MARK: the link

HomeLink::HomeLink(Style style, Follow follow, QWidget* parent)
    : QWidget(parent), style_(style), follow_(std::move(follow)) {
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// A second verb without a link, or a link without a verb, falls back to the one-verb form, so no
// button is shown that has nothing to follow.
bool HomeLink::usesTwoVerbs(const HomeCards::Line& line) { return line.verb2.has_value() && line.link2.has_value(); }

// The fallback word serves the two-verb form, where the first button is always made; in the
// one-verb form a line without a verb shows none.
QString HomeLink::firstVerb(const HomeCards::Line& line) { return line.verb.value_or(QStringLiteral("Open")); }

QString HomeLink::firstVerbLabel(const HomeCards::Line& line) { return firstVerb(line) + QStringLiteral(", ") + line.text; }

QString HomeLink::secondVerbLabel(const HomeCards::Line& line) {
    return line.verb2.value_or(QString()) + QStringLiteral(", ") + line.text;
}

const Shade& HomeLink::toneShade(HomeCards::Tone tone) {
    switch (tone) {
    case HomeCards::Tone::good: return Palette::good;
    case HomeCards::Tone::attention: return Palette::warn;
    case HomeCards::Tone::problem: return Palette::bad;
    case HomeCards::Tone::plain: break;
    }
    return Palette::brand;
}

// With two verbs even a problem's detail stays muted, so there the dot alone carries the tone.
const Shade& HomeLink::detailShade(const HomeCards::Line& line) {
    if (line.tone == HomeCards::Tone::problem && !usesTwoVerbs(line)) return Palette::bad;
    return Palette::inkMuted;
}

void HomeLink::setLine(const HomeCards::Line& line) {
    const bool two = usesTwoVerbs(line);
    // The form is which widgets exist: two verbs or one, with or without a detail, with or without
    // a verb. A detail going from "3 files" to "4 files" keeps the widgets and only runs fill,
    // while a detail appearing or vanishing rebuilds. The built_ test makes the first call build
    // even if the line equals the default one.
    const bool rebuild = !built_ || two != twoVerbs_ || line.detail.has_value() != line_.detail.has_value() ||
                         line.verb.has_value() != line_.verb.has_value();
    if (built_ && !rebuild && line == line_) return;
    // Both must be stored before build, which reads line_ and twoVerbs_ to choose what to make.
    line_ = line;
    twoVerbs_ = two;
    if (rebuild) build();
    fill();
}

// In the two-verb form focus lands on the buttons, so the first one carries the hint too. It goes
// on the button present now, so call this after setLine, which may replace the buttons.
void HomeLink::setHint(const QString& hint) {
    setAccessibleDescription(hint);
    if (verb_ && twoVerbs_) verb_->setAccessibleDescription(hint);
}

void HomeLink::setLinkEnabled(bool enabled) {
    if (linkEnabled_ == enabled) return;
    linkEnabled_ = enabled;
    // Qt then stops sending mouse and key input to the link and its children; linkEnabled_ is kept
    // as well because press and pressSecond can be called directly.
    setEnabled(enabled);
    if (enabled) {
        // Qt deletes the installed effect when it is replaced by null, so the fade needs no
        // pointer of its own.
        setGraphicsEffect(nullptr);
    } else {
        auto* faded = new QGraphicsOpacityEffect(this);
        faded->setOpacity(0.45);
        setGraphicsEffect(faded);
    }
    update();
}

// Remakes the inside from line_ and twoVerbs_ and leaves most texts empty, so fill must follow.
void HomeLink::build() {
    // Drop the inside of the other form, then lay out this one.
    if (QLayout* old = layout()) {
        while (QLayoutItem* item = old->takeAt(0)) delete item;
        // A widget holds one layout at a time, so the old one has to be gone before the new row is
        // installed.
        delete old;
    }
    // The child widgets belong to the link and not to the layout, so deleting the layout leaves
    // them behind. Direct children are enough, as each takes its own children with it.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
    // The old widgets are gone, and not every form makes all of them again: a footer has no dot,
    // for instance. fill relies on null meaning "not in this form".
    dot_ = nullptr;
    text_ = nullptr;
    detail_ = nullptr;
    verb_ = nullptr;
    verb2_ = nullptr;
    built_ = true;

    if (twoVerbs_) {
        // The texts wrap and cannot be pressed; the two verbs can.
        setFocusPolicy(Qt::NoFocus);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(6, 5, 6, 5);
        row->setSpacing(10);
        auto* dotColumn = new QVBoxLayout;
        // The top margin lowers the dot to about the middle of the first text line, and the
        // stretch below keeps it there when the text wraps.
        dotColumn->setContentsMargins(0, 5, 0, 0);
        dot_ = new kit::Dot(7, Palette::brand, this);
        dotColumn->addWidget(dot_);
        dotColumn->addStretch(1);
        row->addLayout(dotColumn);
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        text_ = kit::plainLabel(QString(), kit::font(13, QFont::DemiBold), Palette::ink, this);
        text_->setWordWrap(true);
        texts->addWidget(text_);
        if (line_.detail) {
            detail_ = kit::plainLabel(QString(), kit::font(12), Palette::inkMuted, this);
            detail_->setWordWrap(true);
            texts->addWidget(detail_);
        }
        column->addLayout(texts);
        auto* verbs = new QHBoxLayout;
        verbs->setSpacing(16);
        verb_ = new HomeLinkVerb(firstVerb(line_), true, this);
        verb2_ = new HomeLinkVerb(line_.verb2.value_or(QString()), false, this);
        verb_->setCursor(Qt::PointingHandCursor);
        verb2_->setCursor(Qt::PointingHandCursor);
        connect(verb_, &QAbstractButton::clicked, this, [this] { press(); });
        connect(verb2_, &QAbstractButton::clicked, this, [this] { pressSecond(); });
        verbs->addWidget(verb_);
        verbs->addWidget(verb2_);
        verbs->addStretch(1);
        column->addLayout(verbs);
        row->addLayout(column, 1);
        return;
    }

    // One button as a whole.
    setFocusPolicy(Qt::TabFocus);
    auto* row = new QHBoxLayout(this);
    // A row keeps side insets for its rounded hover highlight; a footer draws none and sits flush
    // with the column.
    if (style_ == Style::row) row->setContentsMargins(6, 5, 6, 5);
    else row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(10);
    if (style_ == Style::row) {
        dot_ = new kit::Dot(7, Palette::brand, this);
        row->addWidget(dot_, 0, Qt::AlignVCenter);
    }
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    text_ = new HomeLinkCutLabel(this);
    if (style_ == Style::row) {
        text_->setFont(kit::font(13, QFont::DemiBold));
        kit::tint(text_, Palette::ink);
    } else {
        text_->setFont(homeLinkMono(12, QFont::Medium));
        kit::tint(text_, Palette::inkMuted);
    }
    // Presses on the text must reach the link itself, which follows the line; the detail and the
    // verb below are set the same way.
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(text_);
    if (line_.detail) {
        detail_ = kit::plainLabel(QString(), kit::font(12), Palette::inkMuted, this);
        detail_->setWordWrap(true);
        // At most two lines.
        detail_->setMaximumHeight(2 * detail_->fontMetrics().lineSpacing());
        detail_->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(detail_);
    }
    row->addLayout(column, 1);
    row->addSpacing(8);
    if (line_.verb) {
        verb_ = new HomeLinkVerb(*line_.verb, true, this);
        verb_->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The link is the one tab stop in this form, so the verb button must not take a second.
        verb_->setFocusPolicy(Qt::NoFocus);
        row->addWidget(verb_, 0, Qt::AlignVCenter);
    }
}

// Writes line_ into whichever widgets build made. It runs after each accepted change, so anything
// that depends on the tone or text belongs here and not in build.
void HomeLink::fill() {
    if (dot_) dot_->setShade(toneShade(line_.tone));
    if (text_) text_->setText(line_.text);
    if (detail_) {
        detail_->setText(line_.detail.value_or(QString()));
        kit::tint(detail_, detailShade(line_));
    }
    if (twoVerbs_) {
        verb_->setVerb(firstVerb(line_));
        verb2_->setVerb(line_.verb2.value_or(QString()));
        // Each button's spoken name includes the line's text, since a word such as "Open" alone
        // would not tell one line from another.
        verb_->setAccessibleName(firstVerbLabel(line_));
        verb2_->setAccessibleName(secondVerbLabel(line_));
        setAccessibleName(line_.text);
    } else {
        if (verb_) verb_->setVerb(line_.verb.value_or(QString()));
        setAccessibleName(line_.accessibilityLabel());
    }
    updateGeometry();
    update();
}

void HomeLink::press() {
    if (!linkEnabled_) return;
    follow(line_.link);
}

void HomeLink::pressSecond() {
    if (!linkEnabled_ || !twoVerbs_ || !line_.link2) return;
    follow(*line_.link2);
}

void HomeLink::follow(const HomeCards::Link& link) {
    // The callback may take this link away (a refresh after the model acted).
    const Follow follow = follow_;
    // An empty callback is skipped, since calling an empty std::function throws. The local copy
    // keeps the callable alive if the link is deleted meanwhile, so touch no member after this
    // call.
    if (follow) follow(link);
}

QSize HomeLink::minimumSizeHint() const {
    QSize size = QWidget::minimumSizeHint();
    // Caps the minimum so a long verb or wide detail cannot force the card wider: 300 becomes 120,
    // while 90 stays 90.
    size.setWidth(std::min(size.width(), 120));
    return size;
}

void HomeLink::paintEvent(QPaintEvent*) {
    if (!hover_ || style_ != Style::row || twoVerbs_ || !linkEnabled_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, kit::colour(Palette::cardPressed));
}

void HomeLink::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (twoVerbs_) return;
    hover_ = true;
    update();
}

void HomeLink::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // Tests hover_ and not the form, so a highlight begun before the line changed to two verbs is
    // still cleared.
    if (!hover_) return;
    hover_ = false;
    update();
}

void HomeLink::mousePressEvent(QMouseEvent* event) {
    if (twoVerbs_ || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Accepting the press makes Qt send the matching release here, even when the pointer has left
    // the link by then.
    pressing_ = true;
    event->accept();
}

void HomeLink::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressing_ || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Cleared before press, because the callback may delete this link.
    pressing_ = false;
    event->accept();
    // Releasing outside the link drops the press, so a user can drag away to change their mind.
    if (rect().contains(event->position().toPoint())) press();
}

void HomeLink::keyPressEvent(QKeyEvent* event) {
    const bool activates = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Auto-repeat is left out so that holding a key follows the link once; the two-verb form
    // leaves keys to its buttons.
    if (!twoVerbs_ && activates && !event->isAutoRepeat()) {
        press();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace sonark
