/*
 * Opens the movie through VideoFrames, asks for one BGRA picture within the given box and time
 * window, and returns it as a QImage that owns its pixels; a std::exception on the way becomes no
 * picture.
 */
#include "playback/FrameGrab.h"

#include "core/FileNames.h"
#include "media/VideoFrames.h"

namespace sonark {

std::optional<QImage> grabPicture(const QString& file, double at, double tolerance, int box, std::stop_token stop) {
    try {
        const QByteArray name = fileSystemName(file);
        VideoFrames frames(std::string(name.constData(), size_t(name.size())), stop);
        VideoFrames::Grab grab;
        grab.at = at;
        grab.before = tolerance;
        grab.after = tolerance;
        grab.box = box;
        grab.pixels = VideoFrames::Pixels::bgra;
        const auto picture = frames.grab(grab);
        if (!picture || picture->width <= 0 || picture->height <= 0) return std::nullopt;
        // Blue, green, red, opaque in memory is Qt's 32-bit RGB on this byte order.
        const QImage view(picture->data.data(), picture->width, picture->height, picture->stride, QImage::Format_RGB32);
        // The view only borrows the bytes of `picture`, which goes away on return, so the deep
        // copy is needed.
        return view.copy();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace sonark
