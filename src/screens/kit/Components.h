#pragma once

// The small views every screen shares: the four button styles, cards,
// eyebrows, stats, the NEW badge, empty states, level bars and confidence
// pills. They hold nothing but their inputs and draw only with the palette
// (resolved when they draw, so a change of look recolours them) and the kit's
// fonts. Sizes are pixels.
#include "core/Confidence.h"
#include "screens/kit/logic/Palette.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <optional>
#include <variant>
#include <vector>

class QHBoxLayout;
class QVariantAnimation;
class QVBoxLayout;

namespace sonark::kit {

// Keeps a widget's palette role in `shade` across changes of look.
void tint(QWidget* widget, const Shade& shade, QPalette::ColorRole role = QPalette::WindowText, double opacity = 1.0);

// A label that shows its text as it is (never rich text), in `font` and `shade`.
QLabel* plainLabel(const QString& text, const QFont& font, const Shade& shade, QWidget* parent = nullptr);

// The button styles. The primary one is used with the brand fill and white
// text, the secondary one with ink (or bad, for a choice that rejects).
struct PrimaryButtonStyle {
    Shade fill = Palette::brand;
    Shade fg = plainWhite;
};
struct SecondaryButtonStyle {
    Shade fg = Palette::ink;
};
// The answer pair of a find: both stretch to the width they are offered;
// `on` marks the answer already given.
struct ConfirmButtonStyle {
    bool on = false;
};
struct RejectButtonStyle {
    bool on = false;
};
using ButtonStyle = std::variant<PrimaryButtonStyle, SecondaryButtonStyle, ConfirmButtonStyle, RejectButtonStyle>;

// A push button drawn in one of the kit's styles. Its title is plain text:
// an "&" shows as itself.
class KitButton : public QPushButton {
    Q_OBJECT
public:
    KitButton(const QString& title, ButtonStyle style, QWidget* parent = nullptr);

    void setTitle(const QString& plain);
    QString title() const { return title_; }
    void setButtonStyle(ButtonStyle style);
    const ButtonStyle& buttonStyle() const { return style_; }
    // The opacity the whole button is drawn at now (disabled primary and
    // secondary buttons are faded; the answer pair never is).
    double drawnOpacity() const;
    // A kit symbol drawn before the title in the title's colour (none: empty).
    void setSymbol(const QString& name);
    QString symbol() const { return symbol_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    ButtonStyle style_;
    QString symbol_;
};

// A card: the content inset by `padding`, on a radius-20 surface with a
// hairline border, as wide as it is offered.
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(int padding = 16, QWidget* parent = nullptr);
    // Where the content goes.
    QVBoxLayout* body() const { return body_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* body_;
};

// A small heading above a section: the text in capitals, monospaced bold, spaced out.
class Eyebrow : public QLabel {
    Q_OBJECT
public:
    explicit Eyebrow(const QString& text, const Shade& tint = Palette::inkMuted, QWidget* parent = nullptr);
    void setEyebrowText(const QString& text);
};

// A big number over its label; read by assistive tools as one element.
class Stat : public QWidget {
    Q_OBJECT
public:
    Stat(const QString& value, const QString& label, const Shade& tint = Palette::ink, QWidget* parent = nullptr);
    void setValue(const QString& value);
    void setLabel(const QString& label);
    QString value() const;

private:
    void updateAccessibleName();
    QLabel* value_;
    QLabel* label_;
    QString target_;
    QVariantAnimation* counting_ = nullptr;
};

// The "NEW" badge: white on the brand colour.
class NewBadge : public QLabel {
    Q_OBJECT
public:
    explicit NewBadge(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// What an empty or failed screen shows: a symbol, a title, a line and
// actions, centred in all the space it is offered.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(const QString& symbol, const QString& title, const QString& line, QWidget* parent = nullptr);
    // Where the actions go (a centred row).
    QHBoxLayout* actions() const { return actions_; }
    void setTitle(const QString& title);
    void setLine(const QString& line);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void drawSymbol();
    void fitTexts();
    QString symbol_;
    QLabel* symbolLabel_;
    QLabel* title_;
    QLabel* line_;
    QHBoxLayout* actions_;
};

// A row of level bars (the screens pass a 64-point waveform).
class WaveformBars : public QWidget {
    Q_OBJECT
public:
    explicit WaveformBars(QWidget* parent = nullptr);
    void setBars(std::vector<float> bars);
    void setTint(const Shade& tint);
    QSize sizeHint() const override { return {160, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<float> bars_;
    Shade tint_ = Palette::accent;
};

// A find's confidence as a small capsule: a dot, the tier's name and, when
// known, the seconds the track was heard.
class ConfidencePill : public QWidget {
    Q_OBJECT
public:
    ConfidencePill(Confidence tier, std::optional<qint64> windows, QWidget* parent = nullptr);
    void setConfidence(Confidence tier, std::optional<qint64> windows);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Confidence tier_;
    std::optional<qint64> windows_;
};

// A small round dot of one shade (a status or a confidence at a glance);
// it takes no clicks.
class Dot : public QWidget {
public:
    Dot(int diameter, const Shade& shade, QWidget* parent = nullptr);
    void setShade(const Shade& shade);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shade shade_;
};

}  // namespace sonark::kit
