#pragma once

// Whether the windows animate (counting numbers, sliding sheets, fading
// notices). Follows the desktop's own setting when the application starts;
// the screen tests turn it off so every picture shows the end state.
namespace sonark::kit::motion {

bool enabled();
void setEnabled(bool on);

// `ms` when motion is on, 0 when it is off: the duration to give an animation.
int duration(int ms);

}  // namespace sonark::kit::motion
