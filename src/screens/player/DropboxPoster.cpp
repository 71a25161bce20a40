/*
 * Draws the poster and switches it between its play button and its spinner. The setters store a
 * flag and call refresh(), which asks player::posterFace what to show, updates the child widgets,
 * starts or stops the spinner's timer and lays out again. paintEvent() asks posterFace with the
 * same two flags, so the painted picture and spinner agree with the children. The picture comes
 * separately, through ask_, and needs only a repaint.
 */
#include "screens/player/DropboxPoster.h"

#include "screens/kit/Fonts.h"
#include "screens/kit/Symbols.h"
#include "screens/player/logic/PlayerLogic.h"

#include <QLabel>
#include <QPainter>
#include <QTimerEvent>
#include <QToolButton>

#include <cmath>

namespace sonark {

namespace {
constexpr int posterButtonPx = 56;
constexpr int posterSpinnerPx = 32;
constexpr int posterGap = 12;
}  // namespace

DropboxPoster::DropboxPoster(std::function<void()> play, ThumbnailSource source, QWidget* parent)
    : QWidget(parent), play_(std::move(play)) {
    setObjectName(QStringLiteral("dropboxPoster"));
    // Neither the poster nor its button takes the focus, so a click on them leaves it where it
    // was.
    setFocusPolicy(Qt::NoFocus);
    ask_ = new ThumbnailAsk(std::move(source), [this](const std::optional<QImage>& image) {
        // An empty answer also replaces the old picture, which leaves plain black.
        image_ = image;
        update();
    }, this);

    button_ = new QToolButton(this);
    button_->setObjectName(QStringLiteral("posterPlay"));
    button_->setFocusPolicy(Qt::NoFocus);
    button_->setAutoRaise(true);
    button_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    button_->setIcon(QIcon(kit::symbols::pixmap(QStringLiteral("play.circle.fill"), QColor(255, 255, 255, 242),
                                                posterButtonPx, devicePixelRatioF())));
    button_->setIconSize(QSize(posterButtonPx, posterButtonPx));
    button_->setToolTip(player::posterPlayTooltip());
    button_->setAccessibleName(player::posterPlayLabel());
    connect(button_, &QToolButton::clicked, this, [this] {
        // Calling an empty std::function would throw, so a poster without a handler ignores the
        // click.
        if (play_) play_();
    });

    line_ = new QLabel(this);
    line_->setObjectName(QStringLiteral("posterLine"));
    line_->setTextFormat(Qt::PlainText);
    line_->setFont(kit::font(12, QFont::Medium));
    line_->setStyleSheet(QStringLiteral("QLabel { color: rgba(255,255,255,230); background: rgba(0,0,0,128);"
                                        " border-radius: 11px; padding: 5px 10px; }"));
    // Comes last because refresh() uses both the button and the line.
    refresh();
}

void DropboxPoster::setClip(const Clip& clip) { ask_->ask(clip); }

void DropboxPoster::setStarting(bool starting) {
    if (starting_ == starting) return;
    starting_ = starting;
    refresh();
}

void DropboxPoster::setSoundFirst(bool soundFirst) {
    if (soundFirst_ == soundFirst) return;
    soundFirst_ = soundFirst;
    refresh();
}

void DropboxPoster::refresh() {
    const player::PosterFace face = player::posterFace(starting_, soundFirst_);
    button_->setVisible(face.button);
    line_->setVisible(face.line.has_value());
    line_->setText(face.line.value_or(QString()));
    line_->adjustSize();
    // spinTimer_ is 0 while no timer runs. The check keeps a repeated refresh() from starting a
    // second timer whose id would replace the first. At 80 ms a step, twelve steps make a turn in
    // 0.96 s.
    if (face.spinner && !spinTimer_) spinTimer_ = startTimer(80);
    if (!face.spinner && spinTimer_) {
        killTimer(spinTimer_);
        spinTimer_ = 0;
    }
    layOut();
    update();
}

void DropboxPoster::layOut() {
    const player::PosterFace face = player::posterFace(starting_, soundFirst_);
    const int top = face.spinner ? posterSpinnerPx : posterButtonPx;
    const int total = top + posterGap + line_->sizeHint().height();
    int y = (height() - total) / 2;
    button_->setGeometry((width() - posterButtonPx) / 2, y, posterButtonPx, posterButtonPx);
    y += top + posterGap;
    const QSize lineSize = line_->sizeHint();
    line_->setGeometry((width() - lineSize.width()) / 2, y, lineSize.width(), lineSize.height());
}

void DropboxPoster::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void DropboxPoster::timerEvent(QTimerEvent* event) {
    if (event->timerId() != spinTimer_) return QWidget::timerEvent(event);
    spinStep_ = (spinStep_ + 1) % 12;
    update();
}

void DropboxPoster::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), Qt::black);
    const player::PosterFace face = player::posterFace(starting_, soundFirst_);
    if (image_ && !image_->isNull()) {
        painter.setOpacity(face.pictureOpacity);
        painter.drawImage(player::placePicture(QSizeF(image_->size()), QRectF(rect()), true), *image_);
        // Back to full opacity, or the spokes would be dimmed with the picture.
        painter.setOpacity(1);
    }
    if (!face.spinner) return;
    // A spinner of twelve spokes, the newest brightest.
    const int total = posterSpinnerPx + posterGap + line_->sizeHint().height();
    // The same block as in layOut() with the spinner on top, so the centre lies half a spinner
    // below the block's top edge.
    const QPointF centre(width() / 2.0, (height() - total) / 2.0 + posterSpinnerPx / 2.0);
    for (int i = 0; i < 12; ++i) {
        const double angle = (i * 30.0) * M_PI / 180.0;
        // Steps since this spoke was the newest; adding 12 keeps the remainder from going
        // negative. At step 2, spoke 5 has age 9 and alpha 93; the oldest, age 11, still has 57.
        const int age = (spinStep_ - i + 12) % 12;
        QPen pen(QColor(255, 255, 255, 255 - age * 18), 3, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // Angle 0 points up because y grows downwards, and rising angles go clockwise.
        const QPointF dir(std::sin(angle), -std::cos(angle));
        painter.drawLine(centre + dir * 8, centre + dir * 15);
    }
}

}  // namespace sonark
