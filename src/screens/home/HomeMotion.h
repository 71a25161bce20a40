#pragma once

// Home's small moves while the windows animate: a widget's old look fading
// out over its new one. With motion off nothing here runs and every change
// shows at once.
#include <QPixmap>
#include <QWidget>

class QVariantAnimation;

namespace sonark {

// A picture of a widget's look before a change, laid over the widget and
// fading out (ease-out) so the new look shows through; it removes itself at
// the end. Takes no clicks.
class HomeFadeCover final : public QWidget {
    Q_OBJECT
public:
    HomeFadeCover(const QPixmap& before, int ms, QWidget* over);
    double opacity() const { return opacity_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap before_;
    double opacity_ = 1;
    QVariantAnimation* fade_;
};

namespace homemotion {

inline constexpr int welcomeMs = 200;

// Call just before changing what `w` shows: lays its present look over it,
// fading out over `ms`. Nothing (returns null) with motion off, or while `w`
// is not on screen. A cover still fading is folded into the new one.
HomeFadeCover* crossFade(QWidget* w, int ms);

// The cover fading over `w` now, if any.
HomeFadeCover* coverOf(const QWidget* w);

}  // namespace homemotion

}  // namespace sonark
