#pragma once

#include "model/Runtime.h"

#include <QPointer>

#include <optional>

namespace sonark {

class AppModel;

// The comeback task: works out when the next failed or left video is due,
// publishes it as the model's comeback, waits for it on the scheduler and
// then asks for a scan with the reason backoff. `leftWait`: the wait of
// videos left without a failure, none while they bring no comeback;
// `minimumWait`: the least it waits. A cancel ends it silently at any await.
QCoro::Task<void> comebackTask(TaskGuard guard, QPointer<AppModel> model, std::optional<double> leftWait,
                               double minimumWait);

}  // namespace sonark
