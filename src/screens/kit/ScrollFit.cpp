#include "screens/kit/ScrollFit.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace sonark::kit {

namespace {

class ScrollFitKeeper final : public QObject {
public:
    explicit ScrollFitKeeper(QScrollArea* area) : QObject(area), area_(area), viewport_(area->viewport()) {
        area->installEventFilter(this);
        viewport_->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only pointers are compared here: events still arrive while the
        // area is being taken apart, when it is no longer a scroll area.
        // A page's change of size reaches the area as a layout request
        // to its viewport.
        const bool asked = (watched == area_ || watched == viewport_) &&
                           (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize);
        if (asked) settle();
        return false;
    }

private:
    void settle() {
        QWidget* page = area_->widget();
        if (!page || !area_->widgetResizable()) return;
        // As Qt decides it: the bar is needed when the page, at the view's
        // whole width, is taller than the view.
        const QSize view = area_->maximumViewportSize();
        const int height = page->hasHeightForWidth() ? page->heightForWidth(view.width()) : page->sizeHint().height();
        const Qt::ScrollBarPolicy policy = height > view.height() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
        if (area_->verticalScrollBarPolicy() != policy) area_->setVerticalScrollBarPolicy(policy);
    }

    QScrollArea* area_;
    QWidget* viewport_;
};

}  // namespace

void fitScrollBar(QScrollArea* area) {
    if (!area) return;
    new ScrollFitKeeper(area);
}

}  // namespace sonark::kit
