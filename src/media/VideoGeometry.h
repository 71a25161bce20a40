#pragma once

// How a picture track is shown: the turn and mirror of its display matrix and
// the stretch of its sample aspect ratio. Included only by the layer's own
// sources.

#include "media/FfmpegSupport.h"

#include <cstdint>
#include <vector>

struct SwsContext;

namespace sonark::ff {

struct DisplayTurn {
    int clockwise = 0;    // 0, 90, 180 or 270: the turn a player gives the stored picture
    bool mirrored = false;  // flipped left to right before the turn
};

// The display matrix's turn to the nearest quarter; none without a matrix or
// with one that does not describe a turn.
DisplayTurn displayTurn(const AVStream* stream);

// The stored width stretched by the sample aspect ratio (a ratio outside
// 1/16 .. 16 counts as square: no real picture is stretched further).
std::int64_t squareWidth(const AVCodecParameters* par);

struct ShownSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};
// The size a player shows the picture at: stretched, then turned.
ShownSize shownSize(const AVStream* stream);

// `frame` scaled by `sws` (made for `width` × `height` pixels of
// `bytesPerPixel` bytes each) into packed rows; empty when swscale refuses it.
std::vector<std::uint8_t> scaledPicture(SwsContext* sws, const AVFrame* frame, int width, int height,
                                        int bytesPerPixel);

// Lays a picture of `width` × `height` pixels of `bytesPerPixel` bytes each,
// rows packed as its track stores it, out as it is shown: mirrored, then
// turned. `out` holds the shown picture, `outStride` bytes a row.
void turnPicture(const std::uint8_t* in, int width, int height, int bytesPerPixel, DisplayTurn turn,
                 std::uint8_t* out, int outStride);

}  // namespace sonark::ff
