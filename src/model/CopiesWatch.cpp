// Near copies in the model: the watcher, the loader and one detection run.

#include "model/AppModel.h"

namespace sonark {

void AppModel::watchCopies() {}

QCoro::Task<void> AppModel::loadCopies() { co_return; }

QCoro::Task<void> AppModel::findCopies() { co_return; }

}  // namespace sonark
