#pragma once

// Work an operation of the model starts for later: posted to the main thread,
// so it runs after the operation has returned, and not at all once the model
// is gone.

#include "model/AppModel.h"

#include <QMetaObject>
#include <QPointer>

#include <utility>

namespace sonark {

template <class Work>
void afterReturn(AppModel* model, Work work) {
    QMetaObject::invokeMethod(
        model, [self = QPointer<AppModel>(model), work = std::move(work)]() mutable { if (self) work(*self); },
        Qt::QueuedConnection);
}

}  // namespace sonark
