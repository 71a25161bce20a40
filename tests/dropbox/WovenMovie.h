#pragma once

// A woven movie: 25 small pictures a second with the sound between them, in
// 501 chunks, written by FFmpeg. Too many chunks for single-range requests in
// a file this small; one piece when read whole.

#include "media/testing/MediaFixtures.h"

#include <QString>

namespace sonark::test {

inline constexpr double wovenSeconds = 20;

inline void writeWovenMovie(const QString& path) {
    MediaFixtures::MovieLayout m;
    m.rateNum = 25;
    m.gop = 25;
    m.seconds = wovenSeconds;
    m.sound = MediaFixtures::tone(440, wovenSeconds, 48000, 2);
    MediaFixtures::writeVideo(path.toStdString(), m);
}

}  // namespace sonark::test
