/*
 * Fades a widget's old look out over its new one. crossFade grabs the look and lays a cover over
 * the widget; the cover then runs its own animation and deletes itself, so callers need not keep
 * it.
 */
#include "screens/home/HomeMotion.h"

#include "screens/kit/logic/Motion.h"

#include <QPainter>
#include <QVariantAnimation>

namespace sonark {

HomeFadeCover::HomeFadeCover(const QPixmap& before, int ms, QWidget* over)
    : QWidget(over), before_(before), fade_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("homeFadeCover"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // A grabbed picture counts device pixels, while geometry is in logical ones: 800 px at a ratio
    // of 2 gives a cover 400 wide.
    setGeometry(0, 0, before.width() / std::max(1.0, before.devicePixelRatio()),
                before.height() / std::max(1.0, before.devicePixelRatio()));
    fade_->setDuration(ms);
    fade_->setEasingCurve(QEasingCurve::OutCubic);
    fade_->setStartValue(1.0);
    fade_->setEndValue(0.0);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_ = value.toDouble();
        update();
    });
    // Deferred, because the animation still sending this signal is the cover's own child.
    connect(fade_, &QVariantAnimation::finished, this, &QObject::deleteLater);
    raise();
    show();
    fade_->start();
}

void HomeFadeCover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(opacity_);
    painter.drawPixmap(0, 0, before_);
}

namespace homemotion {

HomeFadeCover* coverOf(const QWidget* w) {
    // Direct children only: a cover belongs to the widget it lies over.
    HomeFadeCover* found = nullptr;
    for (QObject* child : w->children())
        if (auto* cover = qobject_cast<HomeFadeCover*>(child)) found = cover;
    return found;
}

HomeFadeCover* crossFade(QWidget* w, int ms) {
    const int duration = kit::motion::duration(ms);
    if (duration == 0 || !w->isVisible() || w->width() <= 0 || w->height() <= 0) return nullptr;
    // The picture holds any cover still fading, so the change never jumps.
    const QPixmap before = w->grab();
    // Looked up before the new cover exists, since coverOf would then return the newer one. The
    // old cover is deleted only after the grab has caught it.
    HomeFadeCover* old = coverOf(w);
    auto* cover = new HomeFadeCover(before, duration, w);
    delete old;
    return cover;
}

}  // namespace homemotion

}  // namespace sonark
