#include "model/AppModel.h"

namespace sonark {

bool AppModel::takeFocusClips() {
    const bool asked = focusClips();
    // An unchanged false is not told again.
    focusClips.set(false);
    return asked;
}

void AppModel::askExportKind(ExportKind kind) { pendingKind_ = kind; }

std::optional<ExportKind> AppModel::takeExportKind() { return std::exchange(pendingKind_, std::nullopt); }

}  // namespace sonark
