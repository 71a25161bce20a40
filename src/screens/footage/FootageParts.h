#pragma once

// Small views the Footage screen's cards share: a symbol-only button, the
// "Watching for new files" badge, a one-line path cut in its middle but
// copied whole, a rounded filled box, the dashed empty box and a flat link
// button. They draw with the palette, resolved when they draw.
#include "screens/kit/logic/Palette.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <array>

class QHBoxLayout;

namespace sonark::footage {

// A borderless button that shows only its symbol, in the muted ink; its help
// text is its tooltip and it may carry an accessible name of its own.
class SymbolButton final : public QPushButton {
    Q_OBJECT
public:
    SymbolButton(const QString& symbol, const QString& help, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    QString symbol() const { return symbol_; }
    QSize sizeHint() const override { return {26, 26}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
};

// A plain-text button drawn as a link in the accent colour, semibold.
class LinkButton final : public QPushButton {
    Q_OBJECT
public:
    LinkButton(const QString& title, int px = 12, QWidget* parent = nullptr);
    QString title() const { return title_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    int px_;
};

// "Watching for new files": accent text on a faint brand capsule.
class Badge final : public QLabel {
    Q_OBJECT
public:
    explicit Badge(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A path on one line, cut in its middle when too long; Copy (its menu or
// Ctrl+C) copies the whole path, and the tooltip shows it whole.
class PathLine final : public QLabel {
    Q_OBJECT
public:
    explicit PathLine(QWidget* parent = nullptr);
    void setPath(const QString& path);
    QString path() const { return path_; }
    void copyWhole() const;
    QSize minimumSizeHint() const override { return {40, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fit();
    QString path_;
};

// A box filled with the card colour, corners of `radius`; outlined with a
// dashed hairline when `dashed`.
class SurfaceBox : public QFrame {
    Q_OBJECT
public:
    explicit SurfaceBox(int radius, bool dashed = false, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int radius_;
    bool dashed_;
};

// A label of outside text that wraps and never cuts.
// A word-wrapped label that remembers its heights for the last few widths
// asked: a column of cards asks every label several times per layout pass
// (the scroll area at two widths, with and without its scroll bar), and
// shaping the text again each time made one count's change on 300 cards
// take a tenth of a second.
class WrapLabel final : public QLabel {
public:
    using QLabel::QLabel;
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Measured {
        int width = -1;
        int height = 0;
    };
    mutable std::array<Measured, 4> heights_{};
    mutable int next_ = 0;
    mutable QString measured_;
};

QLabel* wrappingLabel(const QString& text, int px, const Shade& shade, QWidget* parent = nullptr,
                      bool medium = false);

}  // namespace sonark::footage
