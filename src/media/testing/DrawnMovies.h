#pragma once

// Movies whose pictures the test draws itself: an original, a trimmed or
// rescaled copy and a stranger with chosen footage, for the readers that
// compare pictures.

#include "media/testing/MediaFixtures.h"

#include <cstdint>
#include <functional>
#include <string>

namespace sonark::test {

// Fills frame n's 8-bit luma plane (width x height, rows `stride` bytes
// apart) of the stored picture; the colour stays neutral.
using DrawLuma = std::function<void(int n, std::uint8_t* luma, int stride, int width, int height)>;

// MediaFixtures::writeVideo with `draw` making the pictures instead of the
// numbered bars. H.264 only (the layout's codec must be h264). Throws MediaError.
void writeDrawnVideo(const std::string& path, const MediaFixtures::MovieLayout& movie, const DrawLuma& draw);

}  // namespace sonark::test
