/*
 * Fetches a clip's picture asynchronously and paints it in a rounded frame, with a symbol as the
 * stand-by. Thumbnail::setClip hands the clip to ThumbnailAsk, which holds the ticket and passes
 * the answer back through a callback that stores the image and repaints. A generation number
 * shared with pending answers decides which of them still count. The static paint() holds the
 * whole drawing and needs no widget.
 */
#include "screens/player/Thumbnail.h"

#include "playback/ThumbnailCache.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "screens/player/FetchRing.h"
#include "screens/player/logic/PlayerLogic.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace sonark {

ThumbnailSource sharedThumbnails() {
    return [](const Clip& clip) { return ThumbnailCache::shared().thumbnail(clip); };
}

// An empty source falls back to the shared cache, so source_ can be called without a test.
ThumbnailAsk::ThumbnailAsk(ThumbnailSource source, std::function<void(const std::optional<QImage>&)> apply,
                           QObject* parent)
    : QObject(parent), source_(source ? std::move(source) : sharedThumbnails()), apply_(std::move(apply)) {}

ThumbnailAsk::~ThumbnailAsk() = default;

void ThumbnailAsk::ask(const Clip& clip) {
    // The same clip is not asked for again while its ticket is held, even after the answer came.
    if (clip.id() == id_ && ticket_) return;
    id_ = clip.id();
    // Each new request gets its own number. Asking for A, B and then A again gives 1, 2 and 3, so
    // a late answer to the first A is dropped although the clip matches. The counter is a plain
    // int that the queued answer reads on the main thread, so ask() belongs on that thread too.
    const int generation = ++*generation_;
    ticket_ = std::make_unique<PictureTicket>(source_(clip));
    QPointer<ThumbnailAsk> self(this);
    std::weak_ptr<int> current = generation_;
    // Called on the thread that delivers; the answer goes to the main thread
    // and is applied only while this clip is still the one asked for.
    ticket_->then([self, current, generation](const std::optional<QImage>& image) {
        QMetaObject::invokeMethod(
            qApp,
            [self, current, generation, image] {
                // These tests run on the main thread, just before applying, because the clip may
                // have changed or the asker gone while the answer was queued.
                const auto held = current.lock();
                if (!self || !held || *held != generation) return;
                self->apply_(image);
            },
            Qt::QueuedConnection);
    });
}

Thumbnail::Thumbnail(int width, int height, ThumbnailSource source, QWidget* parent)
    : QWidget(parent), size_(width, height) {
    setObjectName(QStringLiteral("thumbnail"));
    setFixedSize(size_);
    setFocusPolicy(Qt::NoFocus);
    ask_ = new ThumbnailAsk(std::move(source), [this](const std::optional<QImage>& image) {
        image_ = image;
        update();
    }, this);
}

void Thumbnail::setClip(const Clip& clip) {
    kind_ = clip.sourceKind;
    ask_->ask(clip);
    // Repaints without waiting for the answer, since a thumbnail with no picture shows the symbol
    // of the new kind.
    update();
}

void Thumbnail::setFetching(std::optional<double> fraction) {
    fetching_ = fraction;
    setAccessibleName(fraction ? player::ringLabel(*fraction) : QString());
    update();
}

void Thumbnail::paint(QPainter& painter, const QRectF& frame, SourceRow::Kind kind, const QImage* image,
                      std::optional<double> fetching) {
    // The painter may belong to an item delegate, so its clip and hints are put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath rounded;
    rounded.addRoundedRect(frame, 4, 4);
    painter.setClipPath(rounded);
    painter.fillRect(frame, kit::colour(Palette::cardPressed));
    if (image && !image->isNull()) {
        // Fills the frame and lets the clip cut the rest: a 160 × 90 picture in a 40 × 40 frame is
        // drawn about 71 × 40, losing some 15.6 on the left and right.
        painter.drawImage(player::placePicture(QSizeF(image->size()), frame, false), *image);
    } else {
        const int px = 14;  // an 11-point symbol
        // The symbol is rendered for the device's pixel ratio and then drawn into 14 logical
        // pixels, which keeps it sharp on dense screens.
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QPixmap symbol =
            kit::symbols::pixmap(player::thumbnailSymbol(kind), kit::colour(Palette::inkFaint), px, ratio);
        painter.drawPixmap(QRectF(frame.center().x() - px / 2.0, frame.center().y() - px / 2.0, px, px), symbol,
                           QRectF(symbol.rect()));
    }
    if (fetching) FetchRing::paint(painter, frame, *fetching, player::ringDiameter(frame.width(), frame.height()));
    painter.restore();
}

void Thumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), kind_, image_ ? &*image_ : nullptr, fetching_);
}

}  // namespace sonark
