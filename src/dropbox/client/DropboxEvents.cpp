#include "dropbox/client/DropboxEvents.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace sonark::dropbox {

DropboxEvents::DropboxEvents() {
    if (QCoreApplication* app = QCoreApplication::instance()) moveToThread(app->thread());
}

void DropboxEvents::postChanged() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        emit changed();
        return;
    }
    // Made before the application object: it joins the main thread now.
    if (thread() != app->thread() && thread() == QThread::currentThread()) moveToThread(app->thread());
    QMetaObject::invokeMethod(
        this, [self = QPointer<DropboxEvents>(this)] {
            if (self) emit self->changed();
        },
        Qt::QueuedConnection);
}

}  // namespace sonark::dropbox
