#include "screens/finds/ShapedLines.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace sonark {

// One text laid out as the painter lays out a single line: at the top left
// of its rect's box, moved by the alignment, cut to the box when it spills.
struct ShapedLines::Line {
    QTextLayout layout;
    QPointF offset;
    bool clip = false;
    bool empty = false;
};

size_t qHash(const ShapedLines::Key& key, size_t seed) noexcept {
    return qHashMulti(seed, key.text, key.font, key.box.width(), key.box.height(), key.flags, key.elideWidth, key.dpi,
                      int(key.direction));
}

namespace shaped_lines {

// Characters the painter lays out otherwise than as one plain line: line
// breaks, tabs, other controls, and the mark between a text's variants.
bool plainLine(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || u == 0x9c || u == 0x2028 || u == 0x2029) return false;
    }
    return true;
}

}  // namespace shaped_lines

ShapedLines::ShapedLines(qsizetype limit) : limit_(std::max<qsizetype>(limit, 1)) {}

ShapedLines::~ShapedLines() = default;

void ShapedLines::clear() {
    lines_.clear();
    advances_.clear();
}

void ShapedLines::makeRoom() {
    if (lines_.size() + advances_.size() >= limit_) clear();
}

int ShapedLines::advance(const QFont& font, const QString& text) {
    const std::pair key(text, font);
    if (const auto found = advances_.constFind(key); found != advances_.cend()) return *found;
    makeRoom();
    const int width = QFontMetrics(font).horizontalAdvance(text);
    advances_.insert(key, width);
    return width;
}

void ShapedLines::draw(QPainter* p, const QRect& rect, int flags, const QFont& font, const QString& text,
                       int elideWidth) {
    if (!shaped_lines::plainLine(text)) {
        p->setFont(font);
        p->drawText(rect, flags,
                    elideWidth >= 0 ? QFontMetrics(font).elidedText(text, Qt::ElideRight, elideWidth) : text);
        return;
    }
    QPaintDevice* device = p->device();
    const Key key{text, font, rect.size(), flags, elideWidth, device ? device->logicalDpiY() : 0, p->layoutDirection()};
    std::shared_ptr<const Line> line = lines_.value(key);
    if (!line) {
        makeRoom();
        auto made = std::make_shared<Line>();
        const QString shown = elideWidth >= 0 ? QFontMetrics(font).elidedText(text, Qt::ElideRight, elideWidth) : text;
        // The font as the painter holds it for its device.
        const QFont used = device ? QFont(font, device) : font;
        if (shown.isEmpty()) {
            made->empty = true;
        } else {
            made->layout.setText(shown);
            made->layout.setFont(used);
            QTextOption option;
            option.setTextDirection(p->layoutDirection());
            option.setFlags(QTextOption::IncludeTrailingSpaces);
            made->layout.setTextOption(option);
            made->layout.setCacheEnabled(true);
            made->layout.beginLayout();
            QTextLine textLine = made->layout.createLine();
            textLine.setLineWidth(0x01000000);
            textLine.setPosition(QPointF(0, 0));
            made->layout.endLayout();
            const qreal height = textLine.ascent() + textLine.descent();
            const qreal width = textLine.naturalTextWidth();
            const QRectF box(QPointF(0, 0), QSizeF(rect.size()));
            // Leading and trailing as the painter reads them: swapped right to left.
            if (!(flags & Qt::AlignHorizontal_Mask)) flags |= Qt::AlignLeft;
            if (!(flags & Qt::AlignAbsolute) && p->layoutDirection() == Qt::RightToLeft &&
                (flags & (Qt::AlignLeft | Qt::AlignRight)))
                flags ^= Qt::AlignLeft | Qt::AlignRight;
            qreal x = 0;
            qreal y = 0;
            if (flags & Qt::AlignBottom) y = box.height() - height;
            else if (flags & Qt::AlignVCenter) y = (box.height() - height) / 2;
            if (flags & Qt::AlignRight) x = box.width() - width;
            else if (flags & Qt::AlignHCenter) x = (box.width() - width) / 2;
            made->clip = !box.contains(QRectF(x, y, width, height));
            const qreal advance = textLine.horizontalAdvance();
            if (flags & Qt::AlignRight) x = box.width() - advance;
            else if (flags & Qt::AlignHCenter) x = (box.width() - advance) / 2;
            else x = 0;
            made->offset = QPointF(x, y);
            ++shaped_;
        }
        line = made;
        lines_.insert(key, line);
    }
    if (line->empty) return;
    // The painter's font is left as drawText would leave it.
    p->setFont(font);
    const QPointF at = QPointF(rect.topLeft()) + line->offset;
    const QTextLine shown = line->layout.lineAt(0);
    if (line->clip) {
        p->save();
        p->setClipRect(QRectF(rect), Qt::IntersectClip);
        shown.draw(p, at);
        p->restore();
    } else {
        shown.draw(p, at);
    }
}

}  // namespace sonark
