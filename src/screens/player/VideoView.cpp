/*
 * Shows a player's latest frame, centred on black. The frame observer only requests a repaint;
 * paintEvent then fetches whichever frame is newest, so several signals before one paint cost a
 * single drawing. In the other direction, a resize or a new player leads to tellSize().
 */
#include "screens/player/VideoView.h"

#include "screens/player/logic/PlayerLogic.h"

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>

namespace sonark {

VideoView::VideoView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("videoView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

VideoView::~VideoView() { detach(); }

// An id of 0 stands for no observer, so a second call does nothing.
void VideoView::detach() {
    if (player_ && frameObserver_) player_->removeObserver(frameObserver_);
    frameObserver_ = 0;
}

void VideoView::setPlayer(std::shared_ptr<MediaPlayer> player) {
    if (player == player_) return;
    // Must come before player_ is replaced: the observer id is known only to the old player.
    detach();
    player_ = std::move(player);
    if (player_) {
        QPointer<VideoView> self(this);
        frameObserver_ = player_->onFrame([self] {
            if (!self) return;
            ++self->frameSignals_;
            self->update();
        });
        tellSize();
    }
    update();
}

void VideoView::tellSize() {
    if (!player_) return;
    // Widget sizes are logical: 640 × 360 at a ratio of 1.5 is reported as 960 × 540.
    const qreal ratio = devicePixelRatioF();
    player_->setFrameSize(int(width() * ratio), int(height() * ratio));
}

void VideoView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    tellSize();
}

QRect VideoView::pictureRect() const {
    const auto frame = player_ ? player_->latestFrame() : nullptr;
    if (!frame || frame->width <= 0 || frame->height <= 0) return {};
    // Rounded outwards to whole pixels, so it can be slightly larger than the rectangle paintEvent
    // draws into.
    return player::placePicture(QSizeF(frame->width, frame->height), QRectF(rect()), true).toAlignedRect();
}

void VideoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // WA_OpaquePaintEvent means Qt does not clear the background, so the whole area is filled here
    // before any early return.
    painter.fillRect(rect(), Qt::black);
    const auto frame = player_ ? player_->latestFrame() : nullptr;
    // QImage reads the buffer without checking its size. At 4 bytes a pixel, a 1920 × 1080 frame
    // needs a stride of at least 7680 and, at that stride, 8,294,400 bytes; a frame with less is
    // not drawn.
    if (!frame || frame->width <= 0 || frame->height <= 0 || frame->stride < frame->width * 4 ||
        frame->pixels.size() < std::size_t(frame->stride) * std::size_t(frame->height))
        return;
    // The frame stays alive while the image borrows its pixels.
    const QImage image(frame->pixels.data(), frame->width, frame->height, frame->stride,
                       QImage::Format_ARGB32_Premultiplied);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF target = player::placePicture(QSizeF(frame->width, frame->height), QRectF(rect()), true);
    painter.drawImage(target, image);
}

}  // namespace sonark
