#include "screens/kit/Symbols.h"

#include <QFile>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace sonark::kit::symbols {

namespace {
QString symbolsPath(const QString& name) {
    return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg");
}
}  // namespace

const QStringList& names() {
    static const QStringList all = {
        QStringLiteral("checkmark.circle.fill"),
        QStringLiteral("exclamationmark.circle.fill"),
        QStringLiteral("exclamationmark.triangle"),
        QStringLiteral("film"),
        QStringLiteral("folder"),
        QStringLiteral("magnifyingglass"),
        QStringLiteral("music.note"),
        QStringLiteral("tray"),
        QStringLiteral("waveform"),
        QStringLiteral("xmark"),
        // The player's sound-first bar.
        QStringLiteral("wifi.exclamationmark"),
        // The main window's sidebar and toolbar.
        QStringLiteral("house"),
        QStringLiteral("square.stack"),
        QStringLiteral("music.note.list"),
        QStringLiteral("sparkles"),
        QStringLiteral("sparkle"),
        QStringLiteral("circle.dashed"),
        QStringLiteral("person"),
        QStringLiteral("film.stack"),
        QStringLiteral("shippingbox"),
        QStringLiteral("photo.stack"),
        QStringLiteral("link"),
        QStringLiteral("icloud.and.arrow.down"),
        QStringLiteral("waveform.badge.magnifyingglass"),
        QStringLiteral("gearshape"),
        QStringLiteral("chevron.down"),
        QStringLiteral("chevron.right"),
        QStringLiteral("plus"),
        QStringLiteral("pause.fill"),
        QStringLiteral("play.fill"),
        QStringLiteral("line.3.horizontal.decrease.circle"),
        QStringLiteral("line.3.horizontal.decrease.circle.fill"),
        QStringLiteral("square.and.arrow.up"),
        QStringLiteral("sparkles.rectangle.stack"),
        QStringLiteral("externaldrive.badge.questionmark"),
        // The player views.
        QStringLiteral("play.circle.fill"),
        QStringLiteral("photo"),
        QStringLiteral("arrow.up.left.and.arrow.down.right"),
        // The Footage screen and the copies sheet.
        QStringLiteral("externaldrive"),
        QStringLiteral("arrow.clockwise"),
        QStringLiteral("minus.circle"),
        QStringLiteral("photo.on.rectangle"),
        QStringLiteral("square.on.square"),
        QStringLiteral("chevron.left"),
        // The Home screen.
        QStringLiteral("checkmark"),
        QStringLiteral("folder.badge.plus"),
        QStringLiteral("tablecells"),
        // The finds screen.
        QStringLiteral("checkmark.circle"),
        QStringLiteral("pencil"),
        // The Tracks and Not Read screens (pencil, checkmark.circle and
        // arrow.clockwise are listed above).
        QStringLiteral("questionmark.circle"),
        QStringLiteral("hourglass"),
        QStringLiteral("icloud"),
        QStringLiteral("arrow.down.circle"),
        QStringLiteral("checklist"),
        QStringLiteral("speaker.slash"),
        // The scan screen.
        QStringLiteral("desktopcomputer"),
        QStringLiteral("clock"),
        QStringLiteral("list.bullet.indent"),
        QStringLiteral("externaldrive.badge.exclamationmark"),
        // The clip table's answer of a find moved to another track.
        QStringLiteral("arrow.turn.down.right"),
    };
    return all;
}

bool exists(const QString& name) {
    if (!QFile::exists(symbolsPath(name))) return false;
    QSvgRenderer renderer(symbolsPath(name));
    return renderer.isValid();
}

QPixmap pixmap(const QString& name, const QColor& colour, int px, qreal ratio) {
    // Every card and row asks for the same few symbols: reading and drawing
    // the SVG each time cost a few milliseconds per screen of cards.
    const QString key = QStringLiteral("sonark.symbol:%1:%2:%3:%4").arg(name).arg(colour.rgba()).arg(px).arg(ratio);
    if (QPixmap cached; QPixmapCache::find(key, &cached)) return cached;
    if (!QFile::exists(symbolsPath(name))) return {};
    QSvgRenderer renderer(symbolsPath(name));
    if (!renderer.isValid() || px <= 0) return {};
    const int side = qRound(px * ratio);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, side, side));
        // Keep the symbol's shape, take the asked colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), colour);
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, result);
    return result;
}

QIcon icon(const QString& name, const QColor& colour, int px) {
    QIcon result;
    for (qreal ratio : {1.0, 2.0}) result.addPixmap(pixmap(name, colour, px, ratio));
    return result;
}

}  // namespace sonark::kit::symbols
