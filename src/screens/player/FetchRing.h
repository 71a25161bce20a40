#pragma once

#include <QWidget>

class QPainter;
class QVariantAnimation;

namespace sonark {

// The progress ring over a thumbnail while the find's file is fetched: the
// space dimmed, a faint full circle and the violet arc of the fraction from
// the top, clockwise (never less than a short arc, so a start shows).
class FetchRing final : public QWidget {
    Q_OBJECT
public:
    explicit FetchRing(QWidget* parent = nullptr);

    // The arc moves to a new fraction over 0.2 s (at once when the windows
    // do not animate).
    void setFraction(double fraction);
    double fraction() const { return fraction_; }
    // The fraction drawn now, on its way to fraction().
    double shownFraction() const { return shown_; }
    // The ring's diameter; the dimming fills the whole widget.
    void setDiameter(double diameter);

    // Draws a ring of `diameter` centred in `area`, dimming all of `area`.
    static void paint(QPainter& painter, const QRectF& area, double fraction, double diameter);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_ = 0;
    double shown_ = 0;
    double diameter_ = 24;
    QVariantAnimation* motion_;
};

}  // namespace sonark
