#include "screens/kit/ViewBinding.h"

namespace sonark::kit {

ViewBinding::ViewBinding(QObject* parent, std::function<void()> refresh) : QObject(parent), refresh_(std::move(refresh)) {}

void ViewBinding::refreshLater() {
    if (pending_) return;
    pending_ = true;
    // Queued on this object: a binding that goes first takes its refresh with it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!pending_) return;
            refreshNow();
        },
        Qt::QueuedConnection);
}

void ViewBinding::refreshNow() {
    pending_ = false;
    ++refreshes_;
    if (refresh_) refresh_();
}

}  // namespace sonark::kit
