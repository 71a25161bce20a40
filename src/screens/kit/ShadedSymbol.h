#pragma once

// A symbol in a shade of the palette that follows the look: a pixmap keeps
// the colour it was drawn in (dark ink on a dark card), so it is drawn again
// whenever the palette changes.
#include "screens/kit/logic/Palette.h"

#include <QLabel>

namespace sonark::kit {

class ShadedSymbol final : public QLabel {
    Q_OBJECT
public:
    // `px` pixels square; the widget keeps that size.
    ShadedSymbol(QString name, const Shade& shade, int px, QWidget* parent);

protected:
    void changeEvent(QEvent* event) override;

private:
    void draw();
    QString name_;
    Shade shade_;
    int px_;
};

}  // namespace sonark::kit
