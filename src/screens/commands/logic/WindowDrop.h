#pragma once

// Files dropped on the window: what the highlight says, and how the screen in
// front hints at what dropped folders are.
#include "model/AppModel.h"
#include "model/finds/Screen.h"

#include <QString>

#include <optional>

namespace sonark::WindowDrop {

// "Drop to add tracks" on the Tracks screen, "Drop to add footage" on
// Footage and the folders screen, "Drop tracks or footage" elsewhere.
QString text(const Screen& screen);
// Track folders on the Tracks screen, footage folders on Footage and the
// folders screen; elsewhere the model sorts folders by what they hold.
std::optional<AppModel::FolderKind> hint(const Screen& screen);

}  // namespace sonark::WindowDrop
