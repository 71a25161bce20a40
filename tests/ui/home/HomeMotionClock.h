#pragma once

// Qt's animations on a clock the test moves. While a clock lives, time stands
// still for every animation (the animation timer never moves on by itself);
// step() moves the running animations of every window on by as much time as
// asked, as their own timer would, so a test can look at an ease-out half way
// through without waiting in real time or moving the model's clock.
#include <QAbstractAnimation>
#include <QAnimationDriver>
#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace sonark::test {

class HomeMotionClock final : public QAnimationDriver {
public:
    HomeMotionClock() { install(); }
    ~HomeMotionClock() override { uninstall(); }

    qint64 elapsed() const override { return 0; }

    static void step(double seconds) {
        const int ms = static_cast<int>(std::lround(seconds * 1000));
        QList<QPointer<QAbstractAnimation>> moving;
        for (QWidget* window : QApplication::topLevelWidgets())
            for (QAbstractAnimation* animation : window->findChildren<QAbstractAnimation*>())
                if (!animation->group() && animation->state() != QAbstractAnimation::Stopped) moving << animation;
        for (const QPointer<QAbstractAnimation>& animation : moving) {
            if (!animation) continue;
            // From here on only the test moves it; the end stops it as usual.
            if (animation->state() == QAbstractAnimation::Running) animation->pause();
            if (animation)
                animation->setCurrentTime(std::min(animation->currentTime() + ms, animation->totalDuration()));
        }
    }
};

}  // namespace sonark::test
