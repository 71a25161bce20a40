#pragma once

// Two model operations of the Home screen kept beside the model rather than
// in AppModel itself: the strip's own choice of the selected find, and the
// Dropbox read made each time Home comes into view.
#include "model/Runtime.h"

#include <QString>

#include <optional>

namespace sonark {

class AppModel;

namespace HomeCalls {

// The Home strip's choice: a clicked tile's find key, or the first find when
// the strip gains focus; none clears it.
void setHomeSelection(AppModel& model, std::optional<QString> key);

// Reads the Dropbox connection and folders again (DropboxUI::refresh with
// the open index); a finished handle, having done nothing, when this system
// has no Dropbox.
TaskHandle refreshDropbox(AppModel& model);

}  // namespace HomeCalls
}  // namespace sonark
