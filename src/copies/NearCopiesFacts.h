#pragma once

// Reading a video's facts for the near-copy pass: its shown picture size, the
// picture track's data rate and format code, and the camera and location the
// file names. Blocking: a worker thread.

#include "core/NearCopies.h"

#include <QString>

#include <optional>
#include <stop_token>

namespace sonark::NearCopies {

// The facts of the movie at `path`; none when it has no picture track or
// cannot be read (also when `stop` ends the read). `hasLocation` is 1 when
// the file names a location, else 0.
std::optional<Facts> readFacts(const QString& path, std::stop_token stop = {});

}  // namespace sonark::NearCopies
