/*
 * Works out what the new-finds strip shows and does from plain values, so the results can be
 * checked without a widget. The width gives the number of columns, and that number gives the tile
 * width and decides whether the count note is needed. For a single find it supplies the spoken
 * label, the place of the bar and the menu. Key presses are turned into a StripAction that the
 * caller carries out; nothing here changes a find or keeps state.
 */
#include "screens/home/logic/FindStrip.h"

#include "core/SongTitle.h"
#include "results/DisplayTexts.h"

#include <QStringList>
#include <QtCore/qnamespace.h>

#include <algorithm>
#include <cmath>

namespace sonark::homeview {

// n tiles need n * 196 + (n - 1) * 12 pixels, hence the gap added to the width before dividing by
// 208. A width of 1000 gives 1012 / 208 = 4.87, so 4 columns, each (1000 - 36) / 4 = 241 wide in
// tileWidth.
int stripColumns(double width) {
    // Written as a negation so that NaN also ends up here and never reaches the cast to int.
    if (!(width > 0)) return 1;
    return std::max(1, static_cast<int>(std::floor((width + tileGap) / (tileLeast + tileGap))));
}

double tileWidth(double width, int columns) {
    const int n = std::max(1, columns);
    return std::max(0.0, (std::max(0.0, width) - tileGap * (n - 1)) / n);
}

int scrollToShow(int offset, int visible, int left, int width) {
    // Tested first, since a tile wider than the view would fail one of the edge checks below at
    // nearly any offset. For a tile that fits, an offset of 0 with 500 visible and a tile at 400
    // to 600 gives 600 - 500 = 100.
    if (width > visible) return left + width / 2 - visible / 2;
    if (left + width > offset + visible) return left + width - visible;
    if (left < offset) return left;
    return offset;
}

bool isNew(const Clip& clip, std::optional<double> newSince) { return !newSince || clip.createdAt >= *newSince; }

std::optional<QString> countNote(qsizetype finds, int columns) {
    if (columns >= finds) return std::nullopt;
    return QString::number(finds) + QStringLiteral(" newest \u00B7 swipe for more");
}

QString stripEmptyText(bool scanning) {
    return scanning ? QStringLiteral("Finds land here as soon as they are heard.")
                    : QStringLiteral("Nothing found yet. Finds land here after a scan.");
}

QString placeholderSymbol(SourceRow::Kind kind) {
    switch (kind) {
    case SourceRow::Kind::photos: return QStringLiteral("photo");
    case SourceRow::Kind::dropbox: return QStringLiteral("shippingbox");
    case SourceRow::Kind::dropboxLink: return QStringLiteral("link");
    case SourceRow::Kind::videoFolder:
    case SourceRow::Kind::trackFolder: break;
    }
    return QStringLiteral("film");
}

QString tileLabel(const Clip& clip, bool isNew) {
    QStringList parts;
    parts << Grouping::songTitle(clip.title, clip.artist) + QStringLiteral(" by ") + clip.artist;
    parts << QStringLiteral("heard at ") + clockTime(clip.clipStart) + QStringLiteral(" in ") + clip.fileName;
    parts << confidenceName(confidenceOf(clip));
    if (isNew) parts << QStringLiteral("new");
    if (clip.state == ClipState::confirmed) parts << QStringLiteral("answered yes");
    else if (clip.state == ClipState::rejected) parts << QStringLiteral("answered not it");
    return parts.join(QStringLiteral(", "));
}

WhereBar whereBar(const Clip& clip, double width) {
    WhereBar bar;
    const double start = std::isfinite(clip.clipStart) ? std::max(0.0, clip.clipStart) : 0.0;
    const double duration = std::isfinite(clip.duration) ? clip.duration : 0.0;
    // At least one second longer than the start, which keeps startFraction below 1 and the divisor
    // above 0 when the duration is missing or too short: start 65 with duration 60 gives a span of
    // 66.
    bar.span = std::max(duration, start + 1);
    bar.startFraction = start / bar.span;
    // Fewer than two windows count as one, so the stretch is never under 12 seconds; three windows
    // give 6 * 4 = 24.
    qint64 n = clip.bestWindows();
    if (n < 2) n = 1;
    bar.heardSeconds = 6.0 * static_cast<double>(n + 1);
    bar.heardFraction = std::min(bar.heardSeconds, bar.span) / bar.span;
    const double w = std::max(0.0, width);
    // Cut where the bar ends, but kept at least 3 pixels wide so that a short stretch in a long
    // video can still be seen.
    const double heardWidth = std::max(std::min(1 - bar.startFraction, bar.heardFraction) * w, 3.0);
    const double x = w * bar.startFraction;
    bar.heard = QRectF(x, 2.5, heardWidth, 3);
    // Both shapes are centred on y = 4. With a start of 0 the circle reaches 3.5 pixels left of
    // the bar, so the painter needs room there.
    bar.marker = QRectF(x - 3.5, 0.5, 7, 7);
    return bar;
}

QList<MenuItem> tileMenu(ClipState state) {
    return {
        {QStringLiteral("Yes, this track"), true},
        {QStringLiteral("Not it"), true},
        {QStringLiteral("Different Track\u2026"), state != ClipState::rejected},
        {QStringLiteral("Clear Answer"), state != ClipState::open},
        {QStringLiteral("Open in Finds"), true},
    };
}

// The order of the tests is the rule: arrows and the opening keys are decided before modifiers and
// auto-repeat are looked at, so these two affect letters alone. Shift is not considered at all.
StripAction decideStripKey(const StripKey& press, bool hasSelection) {
    using Kind = StripAction::Kind;
    if (press.key == Qt::Key_Left) return {Kind::move, ClipState::open, -1};
    if (press.key == Qt::Key_Right) return {Kind::move, ClipState::open, +1};
    if (press.key == Qt::Key_Space || press.key == Qt::Key_Return || press.key == Qt::Key_Enter)
        return hasSelection ? StripAction{Kind::open} : StripAction{};
    if (press.autoRepeat || press.ctrl || press.alt || press.meta || !hasSelection) return {};
    const QString& l = press.letter;
    if (l == u"y" || l == u"p") return {Kind::answer, ClipState::confirmed};
    if (l == u"x" || l == u"n") return {Kind::answer, ClipState::rejected};
    // Answering with the open state is how an earlier answer is taken back.
    if (l == u"u") return {Kind::answer, ClipState::open};
    if (l == u"d") return {Kind::different};
    return {};
}

}  // namespace sonark::homeview
