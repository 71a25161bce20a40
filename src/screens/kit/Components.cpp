/*
 * Paints the kit's shared widgets by hand and keeps their colours right when the application's
 * look changes. Colours take two routes: shapes ask colour() inside paintEvent, while label texts
 * get theirs from a palette role that a tint keeper refreshes. The empty state's symbol is a
 * ready-made pixmap, so it is redrawn on a palette change. Setters store their input, then call
 * updateGeometry() where the size hint depends on it and update() where the widget paints itself.
 * Size hints and paint code share the same paddings and fonts, so the two have to be changed
 * together.
 */
#include "screens/kit/Components.h"

#include "screens/kit/Fonts.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "screens/kit/logic/Shapes.h"
#include "screens/kit/logic/Texts.h"

#include "screens/kit/logic/Motion.h"

#include <QEvent>
#include <QLocale>
#include <QVariantAnimation>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace sonark::kit {

namespace {

// A button's symbol before its title: 12 px, 6 px apart.
constexpr int kitButtonSymbolPx = 12;
constexpr int kitButtonSymbolGap = 6;

// Re-applies a palette role whenever the application's colours change.
class ComponentsTintKeeper final : public QObject {
public:
    // The keeper is a child of the widget it serves: it is destroyed with the widget, and tint()
    // finds it again by looking through the widget's children.
    ComponentsTintKeeper(QWidget* widget, const Shade& shade, QPalette::ColorRole role, double opacity)
        : QObject(widget), widget_(widget), shade_(shade), role_(role), opacity_(opacity) {
        widget->installEventFilter(this);
        apply();
    }
    QPalette::ColorRole role() const { return role_; }
    void set(const Shade& shade, double opacity) {
        shade_ = shade;
        opacity_ = opacity;
        apply();
    }

protected:
    // Returning false lets the widget handle the event as well. The setPalette() call in apply()
    // raises PaletteChange, a different event from the one tested here, so the filter does not set
    // itself off again.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::ApplicationPaletteChange) apply();
        return false;
    }

private:
    // Starts from the widget's current palette and replaces one role, so keepers for other roles
    // on the same widget don't undo each other.
    void apply() {
        QPalette p = widget_->palette();
        p.setColor(role_, colour(shade_, opacity_));
        widget_->setPalette(p);
    }
    QWidget* widget_;
    Shade shade_;
    QPalette::ColorRole role_;
    double opacity_;
};

// The spacing is absolute, in pixels added after each letter, so it does not scale with the font
// size.
QFont componentsMono(int px, QFont::Weight weight, double spacing) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(px);
    f.setWeight(weight);
    f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

// A rounded rectangle with its border drawn inside the edge.
void componentsPaintSurface(QPainter& painter, QRectF rect, double radius, const QColor& fill, const QColor& border,
                            double borderWidth) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    // Either a zero width or a fully transparent colour skips the border. The NEW badge relies on
    // the first, a confirm button that is not `on` relies on the second.
    if (borderWidth > 0 && border.alpha() > 0) {
        // A pen is centred on its path, so the path moves in by half the width and the stroke's
        // outer edge lands on the rectangle's edge. With a 1.5 px border and radius 12, the path
        // is inset by 0.75 and has radius 11.25, which keeps the corners concentric with the fill.
        const double inset = borderWidth / 2;
        QPen pen(border, borderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
    }
}

}  // namespace

// Keeps at most one keeper per role on a widget: a second call for the same role updates the
// keeper it finds. The widget must not be null. The lookup uses dynamic_cast because the keeper
// has no Q_OBJECT macro for qobject_cast to work with.
void tint(QWidget* widget, const Shade& shade, QPalette::ColorRole role, double opacity) {
    for (QObject* child : widget->children())
        if (auto* keeper = dynamic_cast<ComponentsTintKeeper*>(child); keeper && keeper->role() == role) {
            // With a second keeper for the same role, both would answer the next colour change. Qt
            // runs the filter installed last first, so the older keeper would finish and bring its
            // old shade back.
            keeper->set(shade, opacity);
            return;
        }
    new ComponentsTintKeeper(widget, shade, role, opacity);
}

// The format is set before the text, so a title or file name that looks like markup is never taken
// for rich text. The colour goes through tint(), so it follows later changes of look.
QLabel* plainLabel(const QString& text, const QFont& font, const Shade& shade, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    tint(label, shade);
    return label;
}

// MARK: buttons

KitButton::KitButton(const QString& title, ButtonStyle style, QWidget* parent) : QPushButton(parent), style_(style) {
    // Inside a dialog a push button is auto-default unless told otherwise, and Enter could then
    // press it.
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setTitle(title);
    setButtonStyle(style);
}

// Two forms of the title are kept: title_ is the plain text that is measured and painted, while
// the base class gets the menuText() form. Measuring or painting text() instead could show the
// escaping.
void KitButton::setTitle(const QString& plain) {
    title_ = plain;
    setText(menuText(plain));
    updateGeometry();
    update();
}

// Also sets the font, so a font given to the button earlier is lost here. The answer pair takes
// Expanding width, the other styles stay at their hint, and only the secondary style uses the
// lighter weight.
void KitButton::setButtonStyle(ButtonStyle style) {
    style_ = style;
    const bool stretches = std::holds_alternative<ConfirmButtonStyle>(style_) || std::holds_alternative<RejectButtonStyle>(style_);
    setSizePolicy(stretches ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    const bool primaryWeight = !std::holds_alternative<SecondaryButtonStyle>(style_);
    setFont(kit::font(13, primaryWeight ? QFont::DemiBold : QFont::Medium));
    updateGeometry();
    update();
}

// The symbol adds to the width in sizeHint(), so the layout has to be asked again, not only the
// paint.
void KitButton::setSymbol(const QString& name) {
    symbol_ = name;
    updateGeometry();
    update();
}

double KitButton::drawnOpacity() const {
    if (isEnabled()) return 1.0;
    if (std::holds_alternative<PrimaryButtonStyle>(style_)) return 0.4;
    if (std::holds_alternative<SecondaryButtonStyle>(style_)) return 0.45;
    return 1.0;
}

// Measured from the title alone, without the platform style's own button padding. A 60 px title
// with a symbol gives 60 + 28 + 12 + 6 = 106 px. With a 16 px font height the button is 30 px
// high, or 32 px for the answer pair.
QSize KitButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const bool stretches = std::holds_alternative<ConfirmButtonStyle>(style_) || std::holds_alternative<RejectButtonStyle>(style_);
    const int vertical = stretches ? 8 : 7;
    int width = metrics.horizontalAdvance(title_) + 2 * 14;
    if (!symbol_.isEmpty()) width += kitButtonSymbolPx + kitButtonSymbolGap;
    return {width, metrics.height() + 2 * vertical};
}

// The minimum equals the hint, so a layout that respects it does not squeeze the title; the
// eliding in paintEvent() is for a button forced narrower than that.
QSize KitButton::minimumSizeHint() const {
    return sizeHint();
}

// Does not call the base class, so pressed, focused and disabled looks exist only as far as they
// are drawn here.
void KitButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(drawnOpacity());
    const QRectF area = rect();
    const bool pressed = isDown();
    QColor fill, border, fg;
    double borderWidth = 0;
    // The variant holds one style at a time, so one branch sets the colours. The primary branch
    // leaves the border colour unset and depends on borderWidth staying 0.
    if (const auto* primary = std::get_if<PrimaryButtonStyle>(&style_)) {
        fill = colour(primary->fill, pressed ? 0.85 : 1.0);
        fg = colour(primary->fg);
    } else if (const auto* secondary = std::get_if<SecondaryButtonStyle>(&style_)) {
        fill = colour(pressed ? Palette::cardPressed : Palette::card);
        border = colour(Palette::hairline);
        borderWidth = 1;
        fg = colour(secondary->fg);
    } else if (const auto* confirm = std::get_if<ConfirmButtonStyle>(&style_)) {
        fill = colour(Palette::good, pressed ? 0.85 : 1.0);
        border = confirm->on ? colour(Palette::onGood, 0.35) : QColor(Qt::transparent);
        borderWidth = 1.5;
        fg = colour(Palette::onGood);
    } else if (const auto* reject = std::get_if<RejectButtonStyle>(&style_)) {
        // An answer already given keeps the pressed fill, and its stronger border is what tells it
        // from a button merely held down.
        fill = colour(pressed || reject->on ? Palette::cardPressed : Palette::card);
        border = reject->on ? colour(Palette::bad, 0.6) : colour(Palette::hairline);
        borderWidth = 1;
        fg = colour(Palette::bad);
    }
    componentsPaintSurface(painter, area, 12, fill, border, borderWidth);
    // The ring is 2 px wide on a path 1 px inside, so it reaches exactly to the button's edge
    // without being clipped. Its radius 11 is the surface's 12 less that 1 px.
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        QPen ring(colour(Palette::accent, 0.6), 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), 11, 11);
    }
    painter.setPen(fg);
    painter.setFont(font());
    if (symbol_.isEmpty()) {
        // The paint allows 8 px a side where the size hint reserves 14, so there is some slack
        // before a title is cut: a 100 px title asks for 128 px and is elided only below 116.
        const QString shown = fontMetrics().elidedText(title_, Qt::ElideRight, width() - 2 * 8);
        painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, shown);
        return;
    }
    // The symbol and the title as one group in the middle, the symbol drawn
    // now in the title's colour, so it follows the look.
    const int room = std::max(0, width() - 2 * 8 - kitButtonSymbolPx - kitButtonSymbolGap);
    // The room is held at 0 or more, since a very narrow button would otherwise give a negative
    // width. At 120 px wide it is 120 - 16 - 18 = 86.
    const QString shown = fontMetrics().elidedText(title_, Qt::ElideRight, room);
    const double group = kitButtonSymbolPx + kitButtonSymbolGap + fontMetrics().horizontalAdvance(shown);
    // The group is centred by the text actually shown, after eliding. In a 120 px button a 60 px
    // title makes a group of 78, so the symbol starts at 21 and the title at 39.
    const double left = area.center().x() - group / 2;
    const QPixmap symbol = symbols::pixmap(symbol_, fg, kitButtonSymbolPx, devicePixelRatioF());
    painter.drawPixmap(QPointF(left, area.center().y() - kitButtonSymbolPx / 2.0), symbol);
    const double textLeft = left + kitButtonSymbolPx + kitButtonSymbolGap;
    painter.drawText(QRectF(textLeft, area.top(), area.right() - textLeft, area.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// MARK: card

Card::Card(int padding, QWidget* parent) : QFrame(parent), body_(new QVBoxLayout(this)) {
    body_->setContentsMargins(padding, padding, padding, padding);
    body_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The QFrame paint is not called, so a frame shape set on a card would not appear.
    componentsPaintSurface(painter, rect(), 20, colour(Palette::card), colour(Palette::hairline), 1);
}

// MARK: eyebrow, stat, badge

Eyebrow::Eyebrow(const QString& text, const Shade& shade, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setFont(componentsMono(11, QFont::Bold, 1.6));
    tint(this, shade);
    setEyebrowText(text);
}

void Eyebrow::setEyebrowText(const QString& text) {
    // The capitals are made in the stored text itself, so text() returns them and not the caller's
    // spelling.
    setText(text.toUpper());
}

Stat::Stat(const QString& value, const QString& label, const Shade& shade, QWidget* parent)
    : QWidget(parent),
      value_(plainLabel(value, displayFont(28), shade, this)),
      label_(plainLabel(label, kit::font(12), Palette::inkMuted, this)),
      target_(value) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    stack->addWidget(value_, 0, Qt::AlignLeft);
    stack->addWidget(label_, 0, Qt::AlignLeft);
    // Has to come after both labels and target_ are set, as the name is built from them.
    updateAccessibleName();
}

void Stat::setValue(const QString& value) {
    // A count that changes counts up (or down) to its new value when the
    // windows animate; any other text, or no motion, shows at once.
    target_ = value;
    const QLocale locale;
    bool wasNumber = false, isNumber = false;
    // The start is read from the drawn text, not from target_, so a value that arrives during a
    // count starts from what is on screen. Parsing uses the locale, so grouped digits count as a
    // number while a text with a unit does not.
    const qlonglong from = locale.toLongLong(value_->text(), &wasNumber);
    const qlonglong to = locale.toLongLong(value, &isNumber);
    // Stopped before either path below: a count left running would end by writing its own older
    // value over the new one. Stopping midway does not emit finished().
    if (counting_) counting_->stop();
    if (!wasNumber || !isNumber || from == to || motion::duration(400) == 0) {
        value_->setText(value);
        updateAccessibleName();
        return;
    }
    if (!counting_) {
        // Created on the first change that needs it, owned by the stat and reused afterwards.
        counting_ = new QVariantAnimation(this);
        counting_->setEasingCurve(QEasingCurve::OutCubic);
        connect(counting_, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& now) { value_->setText(QLocale().toString(now.toLongLong())); });
    }
    counting_->setStartValue(from);
    counting_->setEndValue(to);
    counting_->setDuration(motion::duration(400));
    // The final text is the caller's own (its grouping), whatever the steps showed.
    disconnect(counting_, &QVariantAnimation::finished, this, nullptr);
    // The handler captures this call's value. The previous handler is disconnected first, or one
    // more would pile up with each change and write an outdated text at the end.
    connect(counting_, &QVariantAnimation::finished, this, [this, value] { value_->setText(value); });
    counting_->start();
    // Read at once as the new value, whatever is drawn on the way.
    updateAccessibleName();
}

void Stat::setLabel(const QString& label) {
    label_->setText(label);
    updateAccessibleName();
}

QString Stat::value() const {
    // Returns the value last asked for, even while the label still shows something else.
    return target_;
}

void Stat::updateAccessibleName() {
    setAccessibleName(target_ + QLatin1Char(' ') + label_->text());
}

NewBadge::NewBadge(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(QStringLiteral("NEW"));
    setFont(componentsMono(10, QFont::Bold, 0.8));
    // The label's own size hint includes these margins, and paintEvent() draws inside
    // contentsRect(), so they are the badge's padding in both.
    setContentsMargins(5, 2, 5, 2);
    setAlignment(Qt::AlignCenter);
    setAccessibleName(QStringLiteral("New"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void NewBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    componentsPaintSurface(painter, rect(), 5, colour(Palette::brand), {}, 0);
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(contentsRect(), Qt::AlignCenter, text());
}

// MARK: empty state

EmptyState::EmptyState(const QString& symbol, const QString& title, const QString& line, QWidget* parent)
    : QWidget(parent),
      symbol_(symbol),
      symbolLabel_(new QLabel(this)),
      title_(plainLabel(title, displayFont(26), Palette::ink, this)),
      line_(plainLabel(line, kit::font(14), Palette::inkMuted, this)),
      actions_(new QHBoxLayout) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 40, 40, 40);
    // Equal stretches here and at the end keep the group in the vertical middle.
    outer->addStretch(1);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(14);
    symbolLabel_->setAlignment(Qt::AlignCenter);
    symbolLabel_->setAccessibleName(QString());
    drawSymbol();
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    line_->setAlignment(Qt::AlignCenter);
    line_->setWordWrap(true);
    stack->addWidget(symbolLabel_, 0, Qt::AlignHCenter);
    stack->addWidget(title_, 0, Qt::AlignHCenter);
    stack->addWidget(line_, 0, Qt::AlignHCenter);
    actions_->setSpacing(10);
    auto* actionsRow = new QHBoxLayout;
    actionsRow->setContentsMargins(0, 4, 0, 0);
    actionsRow->addStretch(1);
    // actions_ was created without a parent and gets its owner through this chain of layouts. The
    // stretches on both sides keep the buttons centred however many a screen adds.
    actionsRow->addLayout(actions_);
    actionsRow->addStretch(1);
    stack->addLayout(actionsRow);
    outer->addLayout(stack);
    outer->addStretch(1);
}

// The label's size is fixed for the old text, so a new text must be fitted again or it could be
// cut off; setLine() does the same.
void EmptyState::setTitle(const QString& title) {
    title_->setText(title);
    fitTexts();
}

void EmptyState::setLine(const QString& line) {
    line_->setText(line);
    fitTexts();
}

void EmptyState::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitTexts();
}

void EmptyState::fitTexts() {
    // A centred box layout sizes a wrapping label by its preferred shape, not
    // by the width it gets: each text is given its width and the height it
    // takes at that width, so no line is cut.
    const int room = std::max(width() - 80, 120);
    for (auto [label, widest] : {std::pair{title_, room}, std::pair{line_, std::min(room, 440)}}) {
        // An empty text takes no room (and a label has no height for a width
        // then).
        label->setVisible(!label->text().isEmpty());
        if (label->text().isEmpty()) continue;
        // The width the text needs on one line, plus 2 px of slack against wrapping by rounding. A
        // 300 px line gets 302 and stays on one row, while a 900 px line is held to the widest and
        // wraps.
        const int natural = label->fontMetrics().horizontalAdvance(label->text()) + 2;
        const int w = std::min(natural, widest);
        label->setFixedWidth(w);
        // A label's height for a width never comes out under its minimum
        // height: the height fixed at a narrower width would otherwise stay
        // when the state widens, spreading the texts apart.
        label->setMinimumHeight(0);
        label->setFixedHeight(label->heightForWidth(w));
    }
}

// The symbol's colour is fixed in its pixmap, so a repaint alone would keep the old accent.
void EmptyState::changeEvent(QEvent* event) {
    // Qt turns a change of the application's colours into a palette change of
    // each widget that takes them.
    if (event->type() == QEvent::PaletteChange) drawSymbol();
    QWidget::changeEvent(event);
}

void EmptyState::drawSymbol() {
    symbolLabel_->setPixmap(symbols::pixmap(symbol_, colour(Palette::accent), 40, devicePixelRatioF()));
}

// MARK: level bars

WaveformBars::WaveformBars(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QString());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Only a repaint is needed, as the size hint does not depend on the bars.
void WaveformBars::setBars(std::vector<float> bars) {
    bars_ = std::move(bars);
    update();
}

void WaveformBars::setTint(const Shade& shade) {
    tint_ = shade;
    update();
}

void WaveformBars::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour(tint_));
    // The bars are laid out from the current size at each paint, so resizing needs no stored
    // geometry. A radius of half the bar's width gives round ends.
    for (const QRectF& bar : waveformBarRects(bars_, size())) {
        const double radius = bar.width() / 2;
        painter.drawRoundedRect(bar, radius, radius);
    }
}

// MARK: confidence pill

namespace {
// These measures and the two fonts below serve both sizeHint() and paintEvent(); using a different
// value in one of them would clip the pill or push its content off centre.
constexpr int pillDot = 6;
constexpr int pillSpacing = 5;
constexpr double pillHorizontal = 7;
constexpr double pillVertical = 2.5;
QFont pillNameFont() { return font(11, QFont::DemiBold); }
QFont pillSecondsFont() { return componentsMono(10, QFont::Medium, 0); }
}  // namespace

ConfidencePill::ConfidencePill(Confidence tier, std::optional<qint64> windows, QWidget* parent)
    : QWidget(parent), tier_(tier), windows_(windows) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(confidencePill(tier_, windows_).accessibleName);
}

void ConfidencePill::setConfidence(Confidence tier, std::optional<qint64> windows) {
    // The same pill again (a pane refreshed for another reason) lays nothing out.
    if (tier == tier_ && windows == windows_) return;
    tier_ = tier;
    windows_ = windows;
    setAccessibleName(confidencePill(tier_, windows_).accessibleName);
    // The seconds can appear or vanish and the name can change length, so the fixed-size pill
    // needs a new hint.
    updateGeometry();
    update();
}

// With a name of 40 px and seconds of 24, the width is 6 + 5 + 40 + 5 + 24 = 80, plus 14 of
// padding, so 94. Without seconds their gap goes too, leaving 51 + 14 = 65.
QSize ConfidencePill::sizeHint() const {
    const ConfidencePillContent pill = confidencePill(tier_, windows_);
    const QFontMetricsF name(pillNameFont()), seconds(pillSecondsFont());
    double width = pillDot + pillSpacing + name.horizontalAdvance(pill.name);
    double height = name.height();
    if (pill.seconds) {
        width += pillSpacing + seconds.horizontalAdvance(*pill.seconds);
        height = std::max(height, seconds.height());
    }
    // Rounded up, since text widths are fractional and cutting them would shave the last letter.
    return {int(std::ceil(width + 2 * pillHorizontal)), int(std::ceil(height + 2 * pillVertical))};
}

void ConfidencePill::paintEvent(QPaintEvent*) {
    const ConfidencePillContent pill = confidencePill(tier_, windows_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour(pill.fill, 0.14));
    painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);

    const QFontMetricsF name(pillNameFont()), seconds(pillSecondsFont());
    // The hint less its padding is the content's width, so the content is centred in whatever
    // width the pill has: it starts at 7 in a pill 94 px wide for a hint of 94, and at 17 in one
    // of 114.
    double x = (area.width() - (sizeHint().width() - 2 * pillHorizontal)) / 2;
    painter.setBrush(colour(pill.fill));
    painter.drawEllipse(QRectF(x, (area.height() - pillDot) / 2, pillDot, pillDot));
    x += pillDot + pillSpacing;
    painter.setFont(pillNameFont());
    painter.setPen(colour(pill.nameColour));
    const double nameWidth = name.horizontalAdvance(pill.name);
    // The extra pixel keeps rounding from clipping the last letter; the next position still
    // advances by the measured width alone.
    painter.drawText(QRectF(x, 0, nameWidth + 1, area.height()), Qt::AlignVCenter | Qt::AlignLeft, pill.name);
    x += nameWidth + pillSpacing;
    if (pill.seconds) {
        painter.setFont(pillSecondsFont());
        painter.setPen(colour(pill.text, 0.85));
        painter.drawText(QRectF(x, 0, seconds.horizontalAdvance(*pill.seconds) + 1, area.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, *pill.seconds);
    }
}

// MARK: dot

Dot::Dot(int diameter, const Shade& shade, QWidget* parent) : QWidget(parent), shade_(shade) {
    setFixedSize(diameter, diameter);
    // Clicks and hovering go to the widget beneath, so a dot placed on a row does not block it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Dot::setShade(const Shade& shade) {
    // Setting the same shade again costs no repaint, so callers can set it at every refresh.
    if (shade_ == shade) return;
    shade_ = shade;
    update();
}

void Dot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour(shade_));
    painter.drawEllipse(QRectF(rect()));
}

}  // namespace sonark::kit
