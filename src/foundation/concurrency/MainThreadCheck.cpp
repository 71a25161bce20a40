/*
 * Stops a debug build when a blocking wait is about to run on the application's thread; without an
 * application it passes.
 */
#include "foundation/concurrency/MainThreadCheck.h"

#include <QCoreApplication>
#include <QThread>

namespace sonark {

void expectOffMainThread([[maybe_unused]] const char* what) {
#ifndef NDEBUG
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        qFatal("%s would block the Qt main thread; post the work to another thread instead", what);
#endif
}

}  // namespace sonark
