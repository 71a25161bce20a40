#pragma once

// The look of the whole application: the kit's style over Fusion and the
// palette's colours for the chosen look.
#include "screens/kit/logic/Look.h"

namespace sonark::kit {

// Makes every window draw in `look`; `system` follows the desktop's colour
// scheme, light when the desktop says nothing.
void applyLook(Look look);

// The look the windows draw in now: light or dark, never system.
Look currentLook();

}  // namespace sonark::kit
