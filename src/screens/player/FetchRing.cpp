/*
 * Shows a fraction as a ring that glides to each new value. setFraction() stores the target and
 * drives motion_, whose steps set shown_ and ask for a repaint. paintEvent() hands shown_ to the
 * static paint(), which needs no widget and can draw the same ring with another painter.
 */
#include "screens/player/FetchRing.h"

#include "screens/kit/Theme.h"
#include "screens/kit/logic/Motion.h"
#include "screens/player/logic/PlayerLogic.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace sonark {

FetchRing::FetchRing(QWidget* parent) : QWidget(parent), motion_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("fetchRing"));
    motion_->setEasingCurve(QEasingCurve::OutCubic);
    connect(motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toDouble();
        update();
    });
    // Clicks pass through to whatever lies beneath the ring.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFraction(0);
}

void FetchRing::setFraction(double fraction) {
    fraction_ = fraction;
    setAccessibleName(player::ringLabel(fraction));
    motion_->stop();
    const int ms = kit::motion::duration(200);
    // Also the path taken by the constructor's first call, as shown_ is already 0.
    if (ms == 0 || shown_ == fraction) {
        shown_ = fraction;
        update();
        return;
    }
    motion_->setDuration(ms);
    // Starts from what is drawn now, so a target that changes midway causes no jump: at 0.4 on the
    // way to 0.6, a new 0.8 runs from 0.4.
    motion_->setStartValue(shown_);
    motion_->setEndValue(fraction);
    motion_->start();
}

void FetchRing::setDiameter(double diameter) {
    diameter_ = diameter;
    update();
}

void FetchRing::paint(QPainter& painter, const QRectF& area, double fraction, double diameter) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(area, QColor(0, 0, 0, 128));
    const QRectF circle(area.center().x() - diameter / 2, area.center().y() - diameter / 2, diameter, diameter);
    QPen track(QColor(255, 255, 255, 89), 3, Qt::SolidLine, Qt::FlatCap);
    painter.setPen(track);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
    QPen arc(kit::colour(Palette::brand), 3, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    // Qt's angles run counter-clockwise from three o'clock in 1/16 degrees:
    // from twelve o'clock, a negative span grows clockwise.
    const int span = -int(std::lround(player::ringArc(fraction) * 360 * 16));
    // An arc of 0.25 gives a span of -1440, from twelve to three o'clock.
    painter.drawArc(circle, 90 * 16, span);
    painter.restore();
}

void FetchRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), shown_, diameter_);
}

}  // namespace sonark
