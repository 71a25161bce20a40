#pragma once

#include "playback/PictureAsk.h"

#include <QObject>

#include <memory>

namespace sonark {

class Scheduler;

// The scan tiles' picture asks wait their delay on the model's scheduler (the
// continuous clock, fake in tests): a task of `owner` that fires unless the
// answer is dropped first or the owner goes.
PictureAsk::After pictureAskAfter(QObject* owner, std::shared_ptr<Scheduler> scheduler);

}  // namespace sonark
