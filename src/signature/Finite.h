#pragma once

#include <span>

namespace sonark {

// Whether every sample is a number (neither infinite nor NaN): what signing
// checks before it takes a block of sound.
bool allFinite(std::span<const float> samples);

}  // namespace sonark
