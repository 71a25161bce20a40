#include "media/VideoFrames.h"

#include "media/FfmpegSupport.h"
#include "media/VideoGeometry.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sonark {

namespace {

// Packets in a row that fail to decode before the stream counts as broken;
// single damaged packets are skipped, as a player does.
constexpr int kMaxPictureDecodeErrors = 32;

// Without a keyframe index (some Matroska and MPEG-TS files) a grab decodes
// on from where the last one stopped when its time is at most this far ahead:
// a seek in such files lands on a keyframe near, not at, the time asked.
constexpr double kDecodeOnWithoutIndexSeconds = 1.0;

struct SwsFree {
    void operator()(SwsContext* p) const { sws_freeContext(p); }
};

int bytesPerPixel(VideoFrames::Pixels p) { return p == VideoFrames::Pixels::grey ? 1 : 4; }

}  // namespace

struct VideoFrames::State {
    std::unique_ptr<ff::InputFile> input;
    AVStream* stream = nullptr;
    ff::CodecContextPtr decoder;
    ff::PacketPtr packet;
    std::unique_ptr<SwsContext, SwsFree> sws;
    ff::DisplayTurn turn;
    std::int64_t start = 0;        // the stream's first time, in its time base
    double end = 0;                // seconds; 0 unknown
    double frameSeconds = 1.0 / 30;
    int seeks = 0;
    int decoded = 0;               // by the current grab
    bool draining = false;         // the decoder was given the end
    bool atEnd = false;            // and has given every frame
    int decodeErrors = 0;
    // The error of a run of packets the decoder refused (0: none): the
    // stream ends there, and the frames the decoder still held come out. A
    // moment cut holds nothing but zeros past its samples.
    int brokenBy = 0;
    bool gaveSinceSeek = false;
    // The last frame handed out or passed over at or before the last time
    // asked, and the frame after it, already decoded.
    ff::FramePtr last;
    ff::FramePtr ahead;
    std::function<void(int)> observer;

    void checkStop() const {
        if (input->stopRequested()) throw ff::toMediaError(AVERROR_EXIT, MediaCode::interrupted, "");
    }

    std::int64_t pts(const AVFrame* f) const {
        return f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    }
    double seconds(std::int64_t ts) const {
        return static_cast<double>(ts - start) * av_q2d(stream->time_base);
    }
    std::int64_t toStream(double s) const {
        return start + av_rescale_q(std::llround(s * 1e6), AVRational{1, 1000000}, stream->time_base);
    }

    // The time of the last keyframe at or before `ts`; none without an index.
    std::optional<std::int64_t> keyframeBefore(std::int64_t ts) const {
        const int i = av_index_search_timestamp(stream, ts, AVSEEK_FLAG_BACKWARD);
        if (i < 0) return std::nullopt;
        const AVIndexEntry* e = avformat_index_get_entry(stream, i);
        if (!e) return std::nullopt;
        return e->timestamp;
    }

    void seek(std::int64_t ts) {
        ++seeks;
        last.reset();
        ahead.reset();
        draining = false;
        atEnd = false;
        decodeErrors = 0;
        brokenBy = 0;
        gaveSinceSeek = false;
        const int rc = av_seek_frame(input->get(), stream->index, ts, AVSEEK_FLAG_BACKWARD);
        if (rc < 0) {
            checkStop();
            // A file that cannot seek is read from its start.
            avformat_seek_file(input->get(), stream->index, INT64_MIN, start, start, 0);
        }
        avcodec_flush_buffers(decoder.get());
    }

    // The next decoded frame; none at the end of the stream.
    ff::FramePtr nextFrame() {
        ff::FramePtr frame = ff::makeFrame();
        for (;;) {
            checkStop();
            const int got = avcodec_receive_frame(decoder.get(), frame.get());
            if (got == 0) {
                gaveSinceSeek = true;
                ++decoded;
                if (observer) observer(decoded);
                checkStop();
                return frame;
            }
            if (got == AVERROR_EOF) {
                // Refused packets and no frame before them: nothing decodes here.
                if (brokenBy != 0 && !gaveSinceSeek)
                    throw ff::toMediaError(brokenBy, MediaCode::decodeFailed, "The picture of this video could not be decoded.");
                atEnd = true;
                return nullptr;
            }
            if (got != AVERROR(EAGAIN)) {
                if (++decodeErrors > kMaxPictureDecodeErrors)
                    throw ff::toMediaError(got, MediaCode::decodeFailed, "The picture of this video could not be decoded.");
                continue;
            }
            if (draining) {
                atEnd = true;
                return nullptr;
            }
            const int rc = av_read_frame(input->get(), packet.get());
            if (rc == AVERROR_EXIT) checkStop();
            if (rc < 0) {
                if (rc != AVERROR_EOF && rc != AVERROR(EAGAIN)) {
                    // A read error ends the stream where it broke: what came before stands.
                    checkStop();
                }
                draining = true;
                avcodec_send_packet(decoder.get(), nullptr);
                continue;
            }
            if (packet->stream_index != stream->index) {
                av_packet_unref(packet.get());
                continue;
            }
            const int sent = avcodec_send_packet(decoder.get(), packet.get());
            av_packet_unref(packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                if (++decodeErrors > kMaxPictureDecodeErrors) {
                    brokenBy = sent;
                    draining = true;
                    avcodec_send_packet(decoder.get(), nullptr);
                }
            } else {
                decodeErrors = 0;
            }
        }
    }

    Picture draw(const AVFrame* f, const Grab& g) {
        const std::int64_t sw = ff::squareWidth(stream->codecpar) > 0 && stream->codecpar->width > 0
                                    ? ff::squareWidth(stream->codecpar) * f->width / stream->codecpar->width
                                    : f->width;
        const bool sideways = turn.clockwise == 90 || turn.clockwise == 270;
        const double shownW = static_cast<double>(sideways ? f->height : sw);
        const double shownH = static_cast<double>(sideways ? sw : f->height);
        const double box = std::max(g.box, 1);
        const double scale = std::min({1.0, box / shownW, box / shownH});
        const int outW = std::max(1, static_cast<int>(std::lround(shownW * scale)));
        const int outH = std::max(1, static_cast<int>(std::lround(shownH * scale)));
        // Scaled in the stored orientation, turned after: turning the small picture is cheap.
        const int scaledW = sideways ? outH : outW;
        const int scaledH = sideways ? outW : outH;
        const AVPixelFormat dst = g.pixels == Pixels::grey ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_BGRA;
        sws.reset(sws_getCachedContext(sws.release(), f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                       scaledW, scaledH, dst, SWS_AREA, nullptr, nullptr, nullptr));
        if (!sws) throw MediaError(MediaCode::decodeFailed, "The picture of this video could not be converted.");
        const int* coefficients =
            sws_getCoefficients(f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
        sws_setColorspaceDetails(sws.get(), coefficients, f->color_range == AVCOL_RANGE_JPEG ? 1 : 0, coefficients,
                                 1, 0, 1 << 16, 1 << 16);
        const int bpp = bytesPerPixel(g.pixels);
        const std::vector<std::uint8_t> scaled = ff::scaledPicture(sws.get(), f, scaledW, scaledH, bpp);
        if (scaled.empty())
            throw MediaError(MediaCode::decodeFailed, "The picture of this video could not be converted.");

        Picture p;
        p.width = outW;
        p.height = outH;
        p.stride = outW * bpp;
        p.pixels = g.pixels;
        p.data.resize(static_cast<std::size_t>(p.stride) * outH);
        turnPicture(scaled.data(), scaledW, scaledH, bpp, turn, p.data.data(), p.stride);
        p.shownAt = seconds(pts(f));
        p.framesDecoded = decoded;
        return p;
    }
};

VideoFrames::VideoFrames(const std::string& path, std::stop_token stop, int threads) : s_(std::make_unique<State>()) {
    s_->input = std::make_unique<ff::InputFile>(path, std::move(stop));
    AVFormatContext* fmt = s_->input->get();
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream* st = fmt->streams[i];
        if (!s_->stream && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(st->disposition & AV_DISPOSITION_ATTACHED_PIC) && st->codecpar->width > 0 && st->codecpar->height > 0)
            s_->stream = st;
        else
            st->discard = AVDISCARD_ALL;
    }
    if (!s_->stream) throw MediaError(MediaCode::cannotOpen, "This file has no picture.");
    AVStream* st = s_->stream;
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) throw MediaError(MediaCode::noDecoder, "The picture of this video cannot be decoded here.");
    s_->decoder.reset(avcodec_alloc_context3(codec));
    if (!s_->decoder) throw MediaError(MediaCode::outOfMemory, "Out of memory while reading a picture.");
    int rc = avcodec_parameters_to_context(s_->decoder.get(), st->codecpar);
    s_->decoder->thread_count = std::max(threads, 1);
    s_->decoder->pkt_timebase = st->time_base;
    if (rc >= 0) rc = avcodec_open2(s_->decoder.get(), codec, nullptr);
    if (rc < 0) throw ff::toMediaError(rc, MediaCode::noDecoder, "The picture of this video cannot be decoded here.");
    s_->packet = ff::makePacket();
    s_->turn = ff::displayTurn(st);
    s_->start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        s_->end = static_cast<double>(st->duration) * av_q2d(st->time_base);
    else if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
        s_->end = static_cast<double>(fmt->duration) / AV_TIME_BASE;
    const AVRational rate = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) s_->frameSeconds = av_q2d(av_inv_q(rate));
}

VideoFrames::~VideoFrames() = default;

std::optional<VideoFrames::Picture> VideoFrames::grab(const Grab& g) {
    State& s = *s_;
    s.decoded = 0;
    s.checkStop();
    const double at = std::isfinite(g.at) ? std::max(g.at, 0.0) : -1;
    if (at < 0 || (s.end > 0 && at >= s.end)) return std::nullopt;
    const double before = std::isfinite(g.before) ? std::max(g.before, 0.0) : 0;
    const double after = std::isfinite(g.after) ? std::max(g.after, 0.0) : 0;
    const std::int64_t target = s.toStream(at);
    const std::int64_t lo = s.toStream(at - before);
    const std::int64_t hi = s.toStream(at + after);

    // Where the decoder stands: the next frame it gives is after this.
    std::optional<std::int64_t> position;
    if (s.ahead) position = s.pts(s.ahead.get());
    else if (s.last) position = s.pts(s.last.get());
    if (s.last && s.ahead && s.pts(s.last.get()) <= target && s.pts(s.ahead.get()) > target &&
        s.pts(s.last.get()) >= lo)
        return s.draw(s.last.get(), g);  // the same frame as before
    bool decodeOn = false;
    if (position && *position <= target && !s.atEnd) {
        if (const auto key = s.keyframeBefore(target)) decodeOn = *key <= *position;
        else decodeOn = s.seconds(target) - s.seconds(*position) <= kDecodeOnWithoutIndexSeconds;
    }
    if (s.last && s.pts(s.last.get()) > target) decodeOn = false;
    if (!decodeOn) s.seek(target);

    // The latest frame at or before the time asked, once the one after it is seen.
    ff::FramePtr best;
    if (decodeOn && s.last && s.pts(s.last.get()) <= target) best = std::move(s.last);
    bool first = !decodeOn;
    for (;;) {
        ff::FramePtr frame = s.ahead ? std::move(s.ahead) : nullptr;
        if (!frame) {
            if (s.decoded >= maxFramesPerGrab) return std::nullopt;
            frame = s.nextFrame();
        }
        if (!frame) break;
        const std::int64_t t = s.pts(frame.get());
        if (t <= target) {
            if ((before > 0 || after > 0) && t >= lo) {
                // Within the tolerance: the cheapest frame to reach is this one.
                Picture p = s.draw(frame.get(), g);
                s.last = std::move(frame);
                return p;
            }
            best = std::move(frame);
            first = false;
            continue;
        }
        // Past the time asked.
        s.ahead = std::move(frame);
        if (best) {
            if (s.pts(best.get()) < lo && (before > 0 || after > 0) && s.pts(s.ahead.get()) <= hi) {
                Picture p = s.draw(s.ahead.get(), g);
                s.last = std::move(s.ahead);
                return p;
            }
            if ((before == 0 && after == 0) || s.pts(best.get()) >= lo) {
                Picture p = s.draw(best.get(), g);
                s.last = std::move(best);
                return p;
            }
            return std::nullopt;
        }
        // Nothing at or before the time: the stream starts later than asked,
        // or the seek landed past it. The first frame stands in when it is
        // within the tolerance or one frame of the time.
        const double late = s.seconds(t) - at;
        if (first && (s.pts(s.ahead.get()) <= hi || late <= s.frameSeconds)) {
            Picture p = s.draw(s.ahead.get(), g);
            s.last = std::move(s.ahead);
            return p;
        }
        return std::nullopt;
    }
    // The end of the stream: the last frame is shown to the end.
    if (best && (s.pts(best.get()) >= lo || (before == 0 && after == 0))) {
        Picture p = s.draw(best.get(), g);
        s.last = std::move(best);
        return p;
    }
    return std::nullopt;
}

double VideoFrames::duration() const { return s_->end; }
int VideoFrames::seeks() const { return s_->seeks; }
int VideoFrames::lastFramesDecoded() const { return s_->decoded; }
void VideoFrames::setFrameObserver(std::function<void(int)> observer) { s_->observer = std::move(observer); }

}  // namespace sonark
