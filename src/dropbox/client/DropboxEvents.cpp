/*
 * Emits a client's change signals on the application's main thread by posting them there, or at
 * once on the calling thread when there is no application object.
 */
#include "dropbox/client/DropboxEvents.h"

#include "foundation/concurrency/MainCalls.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace sonark::dropbox {

DropboxEvents::DropboxEvents() {
    if (QCoreApplication* app = QCoreApplication::instance()) moveToThread(app->thread());
}

namespace {

void postOnMain(DropboxEvents* events, void (DropboxEvents::*signal)()) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        (events->*signal)();
        return;
    }
    // Made before the application object: it joins the main thread now.
    if (events->thread() != app->thread() && events->thread() == QThread::currentThread())
        events->moveToThread(app->thread());
    // The QPointer becomes null when the object is destroyed, so a call still queued at that time
    // does nothing.
    postToMain([self = QPointer<DropboxEvents>(events), signal] {
        if (self) (self.data()->*signal)();
    });
}

}  // namespace

void DropboxEvents::postChanged() { postOnMain(this, &DropboxEvents::changed); }

void DropboxEvents::postWholeSpanChanged() { postOnMain(this, &DropboxEvents::wholeSpanChanged); }

}  // namespace sonark::dropbox
