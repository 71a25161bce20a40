#pragma once

// Keeps the tinted texts and backgrounds of a view in the look's colours: a
// widget whose palette role was set keeps the colour it was given when the
// application's palette changes, so the view sets them again whenever its own
// palette changes with the look.
#include "screens/kit/logic/Palette.h"

#include <QObject>
#include <QPalette>
#include <QPointer>

#include <vector>

class QFont;
class QLabel;
class QWidget;

namespace sonark {

class LookFollower final : public QObject {
public:
    // Follows the palette changes of `watched` (one whose palette is never set).
    explicit LookFollower(QWidget* watched);

    // A plain-text label in `shade`, kept in it.
    QLabel* label(const QString& text, const QFont& font, const Shade& shade);
    void tint(QWidget* widget, const Shade& shade, QPalette::ColorRole role = QPalette::WindowText);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Tinted {
        QPointer<QWidget> widget;
        Shade shade;
        QPalette::ColorRole role;
    };
    std::vector<Tinted> tinted_;
    bool applying_ = false;
};

}  // namespace sonark
