#pragma once

// One line of a Home card made pressable: a dot in the line's tone, its text
// and detail, and one or two verbs that follow the line's links. Drawn as a
// `row` (inside a card, with a dot and a hover highlight) or as a `footer`
// (the quiet last-scan line, no dot, no highlight).
//
// A line with both a second verb and a second link takes the two-verb form:
// the texts wrap and only the two verb buttons can be pressed. Every other
// line is one button as a whole: the text on one line (cut at its end), the
// detail on at most two, and the verb with a chevron at the trailing edge.
//
// The link never acts itself: a press hands the line's link (or its second
// link) to `follow`, so any screen can put one on a card.
#include "model/home/HomeInputs.h"
#include "screens/kit/logic/Palette.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace sonark {

namespace kit {
class Dot;
}

// A verb of a Home line: its word and, for the first verb, a chevron after
// it, in the accent colour. Pressable on its own in the two-verb form; in the
// one-verb form it is only drawn and the whole line answers.
class HomeLinkVerb final : public QAbstractButton {
    Q_OBJECT
public:
    HomeLinkVerb(const QString& verb, bool chevron, QWidget* parent = nullptr);
    void setVerb(const QString& verb);
    bool chevron() const { return chevron_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool chevron_;
};

class HomeLink final : public QWidget {
    Q_OBJECT
public:
    enum class Style { row, footer };
    using Follow = std::function<void(const HomeCards::Link&)>;

    HomeLink(Style style, Follow follow, QWidget* parent = nullptr);
    // Shows `line`; a line of another form rebuilds the inside, any other
    // change only sets what differs.
    void setLine(const HomeCards::Line& line);
    // Spoken after the label by assistive tools (what pressing does).
    void setHint(const QString& hint);
    // A disabled link is drawn faded and follows nothing.
    void setLinkEnabled(bool enabled);

    const HomeCards::Line& line() const { return line_; }
    Style style() const { return style_; }
    bool hovered() const { return hover_; }
    bool twoVerbs() const { return twoVerbs_; }

    // Presses the whole line (one-verb form) or its first verb.
    void press();
    // Presses the second verb; nothing in the one-verb form.
    void pressSecond();

    // The form a line is drawn in: two verbs only when both the second verb
    // and its link are there.
    static bool usesTwoVerbs(const HomeCards::Line& line);
    // The first verb's word in the two-verb form ("Open" when the line has none).
    static QString firstVerb(const HomeCards::Line& line);
    // The spoken labels of the two verb buttons: the verb, ", " and the text.
    static QString firstVerbLabel(const HomeCards::Line& line);
    static QString secondVerbLabel(const HomeCards::Line& line);
    // The dot's colour by tone, and the detail's (red for a problem, but
    // only in the one-verb form).
    static const Shade& toneShade(HomeCards::Tone tone);
    static const Shade& detailShade(const HomeCards::Line& line);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    void fill();
    void follow(const HomeCards::Link& link);

    Style style_;
    Follow follow_;
    HomeCards::Line line_;
    bool built_ = false;
    bool twoVerbs_ = false;
    bool hover_ = false;
    bool pressing_ = false;
    bool linkEnabled_ = true;
    kit::Dot* dot_ = nullptr;
    QLabel* text_ = nullptr;
    QLabel* detail_ = nullptr;
    HomeLinkVerb* verb_ = nullptr;
    HomeLinkVerb* verb2_ = nullptr;
};

}  // namespace sonark
