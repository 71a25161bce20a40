#pragma once

// Lines of text shaped once and drawn again at every paint. A painted list
// repaints many rows whose texts did not change (an answer takes one song
// out; the rows below move up): shaping each text again at each paint,
// twice when it is elided first, was most of the repaint. A line drawn here
// comes out as QPainter::drawText(rect, flags, text) draws it: the same
// layout at the same place, cut to the rect the same way. The pen and the
// place are the painter's at each draw, so a look's colours or a row moving
// reuse the shapes; the key is the text, the font, the rect's size, the
// alignment and the width it is elided to.
#include <QFont>
#include <QHash>
#include <QRect>
#include <QString>

#include <memory>

class QPainter;
class QTextLayout;

namespace sonark {

class ShapedLines {
public:
    // Entries kept before all are let go (a long scroll shapes many rows once).
    static constexpr qsizetype defaultLimit = 2048;

    explicit ShapedLines(qsizetype limit = defaultLimit);
    ~ShapedLines();
    ShapedLines(const ShapedLines&) = delete;
    ShapedLines& operator=(const ShapedLines&) = delete;

    // Draws `text` in `font` into `rect` with `flags` (an alignment); with
    // `elideWidth` at 0 or more, the text elided on the right to that width
    // first, as QFontMetrics::elidedText does. Texts that lay out on more
    // than one line (a line break, a tab) are drawn by the painter as they are.
    void draw(QPainter* p, const QRect& rect, int flags, const QFont& font, const QString& text, int elideWidth = -1);
    // QFontMetrics(font).horizontalAdvance(text), kept.
    int advance(const QFont& font, const QString& text);

    // Entries held, and how many lines were shaped so far (tests).
    qsizetype size() const { return lines_.size() + advances_.size(); }
    qint64 shaped() const { return shaped_; }
    void clear();

private:
    struct Key {
        QString text;
        QFont font;
        QSize box;
        int flags = 0;
        int elideWidth = -1;
        int dpi = 0;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) noexcept;
    struct Line;

    void makeRoom();

    qsizetype limit_;
    QHash<Key, std::shared_ptr<const Line>> lines_;
    QHash<std::pair<QString, QFont>, int> advances_;
    qint64 shaped_ = 0;
};

}  // namespace sonark
