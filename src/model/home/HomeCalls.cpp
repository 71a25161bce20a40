/*
 * Writes the strip's choice into the model and starts the Dropbox read as a main-thread task. The
 * task holds the model by QPointer and checks it before use, because the model may be gone when
 * the task starts.
 */
#include "model/home/HomeCalls.h"

#include "model/AppModel.h"
#include "model/FieldWrites.h"

#include <QPointer>

namespace sonark::HomeCalls {

void setHomeSelection(AppModel& model, std::optional<QString> key) { writeField(model.homeSelection).set(std::move(key)); }

TaskHandle refreshDropbox(AppModel& model) {
    const std::shared_ptr<DropboxPort>& port = model.services().dropbox;
    if (!port || !port->available()) return TaskHandle();
    return spawnMain(&model, [self = QPointer<AppModel>(&model)](TaskGuard guard) -> QCoro::Task<void> {
        if (!self) co_return;
        QCoro::Task<void> refreshing = self->dropboxUI().refresh(self->index());
        co_await guard(std::move(refreshing));
    });
}

}  // namespace sonark::HomeCalls
