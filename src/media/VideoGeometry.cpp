#include "media/VideoGeometry.h"

extern "C" {
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstddef>
#include <cstring>

namespace sonark::ff {

namespace {

// swscale writes the end of a row in whole vector widths, so it may write a
// little past the last pixel of a picture sized to the byte (a picture of 48
// bytes took an 8-byte write at its 42nd byte): the buffer it scales into
// keeps this much room after its last row, so that the overrun stays inside
// it rather than in the heap beside it.
constexpr std::size_t scaleTailBytes = 256;

}  // namespace

std::vector<std::uint8_t> scaledPicture(SwsContext* sws, const AVFrame* frame, int width, int height,
                                        int bytesPerPixel) {
    const std::size_t bytes = static_cast<std::size_t>(width) * height * bytesPerPixel;
    std::vector<std::uint8_t> out(bytes + scaleTailBytes);
    std::uint8_t* dstData[4] = {out.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {width * bytesPerPixel, 0, 0, 0};
    if (sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dstData, dstStride) <= 0) return {};
    out.resize(bytes);
    return out;
}

DisplayTurn displayTurn(const AVStream* stream) {
    DisplayTurn turn;
    size_t size = 0;
    const std::uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(std::int32_t)) return turn;
    std::int32_t m[9];
    std::memcpy(m, data, sizeof m);
    const double det = static_cast<double>(m[0]) * m[4] - static_cast<double>(m[1]) * m[3];
    if (det < 0) {
        turn.mirrored = true;
        av_display_matrix_flip(m, 1, 0);
    }
    // FFmpeg's angle turns counter-clockwise; NaN for a matrix without scale.
    const double ccw = av_display_rotation_get(m);
    if (!std::isfinite(ccw)) return DisplayTurn{};
    long quarters = std::lround(-ccw / 90.0) % 4;
    if (quarters < 0) quarters += 4;
    turn.clockwise = static_cast<int>(quarters) * 90;
    return turn;
}

std::int64_t squareWidth(const AVCodecParameters* par) {
    const AVRational sar = par->sample_aspect_ratio;
    if (sar.num <= 0 || sar.den <= 0) return par->width;
    const double ratio = av_q2d(sar);
    if (!(ratio >= 1.0 / 16 && ratio <= 16)) return par->width;
    return std::llround(par->width * ratio);
}

ShownSize shownSize(const AVStream* stream) {
    const AVCodecParameters* par = stream->codecpar;
    if (par->width <= 0 || par->height <= 0) return {};
    ShownSize s{squareWidth(par), par->height};
    const int turn = displayTurn(stream).clockwise;
    if (turn == 90 || turn == 270) std::swap(s.width, s.height);
    return s;
}

void turnPicture(const std::uint8_t* in, int width, int height, int bytesPerPixel, DisplayTurn turn,
                 std::uint8_t* out, int outStride) {
    const auto pixel = static_cast<std::size_t>(bytesPerPixel);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int sx = turn.mirrored ? width - 1 - x : x;
            int ox = x, oy = y;
            switch (turn.clockwise) {
            case 90: ox = height - 1 - y; oy = x; break;
            case 180: ox = width - 1 - x; oy = height - 1 - y; break;
            case 270: ox = y; oy = width - 1 - x; break;
            default: break;
            }
            std::memcpy(out + static_cast<std::size_t>(oy) * outStride + static_cast<std::size_t>(ox) * pixel,
                        in + (static_cast<std::size_t>(y) * width + sx) * pixel, pixel);
        }
    }
}

}  // namespace sonark::ff
