// The model's one scan state: every write goes through here.

#include "model/AppModel.h"

namespace sonark {

void AppModel::setScanProgress(ScanProgress progress) { scanState_.setProgress(std::move(progress)); }

}  // namespace sonark
