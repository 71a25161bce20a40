/*
 * Cuts a time range out of a movie into a new QuickTime movie, either by copying its packets or by
 * decoding and encoding them again. cut() checks the request, opens the input, picks the tracks
 * and hands over to passthrough() or reencode(). Both place the range with a Timeline, add streams
 * to an Output, open it, seek back to the start, and read until both lanes are done or the file
 * ends. Output deletes its file unless finish() succeeded, so a throw or a stop leaves no partial
 * movie behind.
 */
#include "media/MovieCut.h"

#include "media/FfmpegSupport.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace sonark {

// Named, so that these helpers stay apart from their namesakes in the
// layer's other files when they are compiled as one unit.
namespace cutting {

struct SwsFree {
    void operator()(SwsContext* p) const { sws_freeContext(p); }
};
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;

constexpr std::array kCopiedVideo{AV_CODEC_ID_H264, AV_CODEC_ID_HEVC, AV_CODEC_ID_MPEG4, AV_CODEC_ID_PRORES,
                                  AV_CODEC_ID_MJPEG};
constexpr std::array kCopiedAudio{AV_CODEC_ID_AAC,       AV_CODEC_ID_ALAC,      AV_CODEC_ID_PCM_S16LE,
                                  AV_CODEC_ID_PCM_S16BE, AV_CODEC_ID_PCM_S24LE, AV_CODEC_ID_PCM_S24BE,
                                  AV_CODEC_ID_PCM_S32LE, AV_CODEC_ID_PCM_S32BE, AV_CODEC_ID_PCM_F32LE,
                                  AV_CODEC_ID_PCM_F32BE, AV_CODEC_ID_PCM_F64LE, AV_CODEC_ID_PCM_F64BE,
                                  AV_CODEC_ID_PCM_U8,    AV_CODEC_ID_PCM_S8};

// Searches both lists whatever kind of track the codec belongs to. copiesAsIs() and passthrough()
// share this test, so what the first answers is what the second accepts.
bool copied(AVCodecID id) {
    return std::find(kCopiedVideo.begin(), kCopiedVideo.end(), id) != kCopiedVideo.end() ||
           std::find(kCopiedAudio.begin(), kCopiedAudio.end(), id) != kCopiedAudio.end();
}

// CRF 18 is visually lossless for H.264; "veryfast" keeps a 1080p re-encode
// above real time on four threads (bench/exports_moment).
constexpr const char* kCrf = "18";
constexpr const char* kPreset = "veryfast";
// AAC at this rate a channel keeps music clean (the M4A writer's figure for stereo).
constexpr std::int64_t kAudioBitsPerChannel = 128000;

// Stop checks and read errors caused by a stop both end here, so a stopped cut is reported with
// the passing code and not as a broken movie.
[[noreturn]] void stopped() { throw MediaError(MediaCode::interrupted, "The read was stopped."); }

// toMediaError keeps the passing codes, so a full disk still comes out as diskFull; writeFailed is
// the fallback for the rest.
MediaError writeError(int rc, const std::string& text) { return ff::toMediaError(rc, MediaCode::writeFailed, text); }

// The first picture track (cover art is none) and the first sound track.
struct Tracks {
    // -1 means the movie has no such track. cut() refuses a movie where both are -1, and the code
    // after it relies on that.
    int video = -1;
    int audio = -1;
};

Tracks firstTracks(AVFormatContext* fmt) {
    Tracks t;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        const AVMediaType type = st->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && t.video < 0 && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            t.video = static_cast<int>(i);
        else if (type == AVMEDIA_TYPE_AUDIO && t.audio < 0)
            t.audio = static_cast<int>(i);
    }
    return t;
}

// The output movie: removed again unless finished.
class Output {
public:
    // FFmpeg keeps a pointer to the interrupt, which must therefore outlive this object. Both
    // callers declare it before the Output, so it is destroyed after it.
    Output(const std::string& path, ff::Interrupt& interrupt) : path_(path) {
        if (avformat_alloc_output_context2(&fmt_, nullptr, "mov", nullptr) < 0 || !fmt_)
            throw MediaError(MediaCode::outOfMemory, "Out of memory while writing the movie.");
        fmt_->interrupt_callback = interrupt.asCallback();
        // Moving the header to the front reopens the file by its name.
        const std::string url = "file:" + path;
        fmt_->url = av_strdup(url.c_str());
        fmt_->protocol_whitelist = av_strdup("file");
    }
    // The I/O context hangs from fmt_, so it is closed before fmt_ is freed. After finish() pb is
    // already null, because avio_closep clears it.
    ~Output() {
        if (fmt_) {
            if (fmt_->pb) avio_closep(&fmt_->pb);
            avformat_free_context(fmt_);
        }
        if (!finished_) ::unlink(path_.c_str());
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    AVFormatContext* get() const { return fmt_; }

    // The stream belongs to fmt_, so the pointer is good for as long as this Output lives. Streams
    // must be added before open(), which writes the header that describes them.
    AVStream* addStream() {
        AVStream* st = avformat_new_stream(fmt_, nullptr);
        if (!st) throw MediaError(MediaCode::outOfMemory, "Out of memory while writing the movie.");
        return st;
    }

    // Creates the file and writes its header, so it comes after the streams have their codec
    // parameters, tags and display matrix. The muxer may change a stream's time base while writing
    // the header, which is why packets are rescaled to the stream's time base at write time and
    // not to the one set earlier.
    void open(const std::optional<double>& filmed) {
        const AVIOInterruptCB cb = fmt_->interrupt_callback;
        AVDictionary* io = nullptr;
        av_dict_set(&io, "protocol_whitelist", "file", 0);
        int rc = avio_open2(&fmt_->pb, fmt_->url, AVIO_FLAG_WRITE, &cb, &io);
        av_dict_free(&io);
        if (rc < 0) throw writeError(rc, "The movie could not be created.");
        std::string flags = "+faststart";
        if (filmed) {
            const std::string date = MovieCut::creationDate(*filmed);
            av_dict_set(&fmt_->metadata, "creation_time", date.c_str(), 0);
            av_dict_set(&fmt_->metadata, "com.apple.quicktime.creationdate", date.c_str(), 0);
            // The date as a QuickTime key, where players look for it.
            flags += "+use_metadata_tags";
        }
        AVDictionary* options = nullptr;
        av_dict_set(&options, "movflags", flags.c_str(), 0);
        rc = avformat_write_header(fmt_, &options);
        // avformat_write_header swaps the dictionary for one holding the options it did not use,
        // so it is freed here whether the call succeeded or not.
        av_dict_free(&options);
        if (rc < 0) throw writeError(rc, "The movie could not be written.");
    }

    // The muxer takes over the packet's data and may hold it back until the other track catches
    // up, so an error here can belong to an earlier packet.
    void write(AVPacket* pkt) {
        const int rc = av_interleaved_write_frame(fmt_, pkt);
        if (rc < 0) throw writeError(rc, "The movie could not be written.");
    }

    // With faststart the trailer step also moves the header to the front. Closing flushes the last
    // buffered bytes and can fail by itself, so finished_ is set after it; an error before that
    // leaves the file to be deleted by the destructor.
    void finish() {
        int rc = av_write_trailer(fmt_);
        if (rc < 0) throw writeError(rc, "The movie could not be finished.");
        rc = avio_closep(&fmt_->pb);
        if (rc < 0) throw writeError(rc, "The movie could not be finished.");
        finished_ = true;
    }

private:
    std::string path_;
    AVFormatContext* fmt_ = nullptr;
    bool finished_ = false;
};

// The display matrix is nine 32-bit integers, 36 bytes, that tell players how to turn the picture.
// Without the copy, a movie filmed upright could play lying on its side. A missing or shorter
// matrix is passed over.
void copyDisplayMatrix(const AVStream* from, AVStream* to) {
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(from, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(int32_t)) return;
    uint8_t* copy = av_stream_new_side_data(to, AV_PKT_DATA_DISPLAYMATRIX, size);
    if (!copy) throw MediaError(MediaCode::outOfMemory, "Out of memory while writing the movie.");
    std::memcpy(copy, matrix, size);
}

// Where the cut lies in one stream's time base. The timeline starts at the
// picture's first frame (the sound's when there is no picture).
struct Span {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

class Timeline {
public:
    // Needs at least one track, since lead is used as an index unchecked. A start time of the
    // leading stream wins over the container's, which counts in AV_TIME_BASE units; with neither
    // the origin stays 0.
    Timeline(AVFormatContext* fmt, const Tracks& tracks, double start, double end) : start_(start), end_(end) {
        const int lead = tracks.video >= 0 ? tracks.video : tracks.audio;
        const AVStream* st = fmt->streams[lead];
        if (st->start_time != AV_NOPTS_VALUE)
            origin_ = static_cast<double>(st->start_time) * av_q2d(st->time_base);
        else if (fmt->start_time != AV_NOPTS_VALUE)
            origin_ = static_cast<double>(fmt->start_time) / AV_TIME_BASE;
    }
    // Gives the same two moments in any stream's own units, which is what keeps picture and sound
    // together. With an origin of 0.5 s, a start of 2 s and a time base of 1/600, the span starts
    // at 2.5 * 600 = 1500.
    Span in(const AVStream* st) const {
        const double unit = av_q2d(st->time_base);
        return {std::llround((origin_ + start_) / unit), std::llround((origin_ + end_) / unit)};
    }

private:
    double origin_ = 0;
    double start_;
    double end_;
};

// Decoding time comes first because it rises from packet to packet, whereas presentation times
// jump back and forth when frames are reordered. That lets the copy loop stop a lane at the first
// packet past the end.
std::int64_t timeOf(const AVPacket* pkt) { return pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts; }

// Copies packets unchanged apart from their times, stream number and tag. The cut can therefore
// begin at a keyframe before the asked start. Codecs are checked before the Output exists, so a
// refused movie never touches the output path.
MovieCut::Written passthrough(const MovieCut::Request& request, ff::InputFile& input, const Tracks& tracks,
                              std::stop_token stop) {
    AVFormatContext* in = input.get();
    for (const int index : {tracks.video, tracks.audio}) {
        if (index < 0) continue;
        if (!copied(in->streams[index]->codecpar->codec_id))
            throw MediaError(MediaCode::badArgument, "This movie's samples cannot be copied as they are.");
    }
    ff::Interrupt outInterrupt{stop};
    Output out(request.output, outInterrupt);
    const Timeline timeline(in, tracks, request.start, request.end);
    struct Lane {
        int index = -1;
        AVStream* out = nullptr;
        Span span;
        bool started = false;
        // A lane counts as done until a track is assigned to it, so a movie without sound or
        // without a picture does not keep the read loop waiting.
        bool done = true;
        std::int64_t packets = 0;
        std::int64_t shown = 0;  // packets within the range, not only leading up to it
    };
    std::array<Lane, 2> lanes;
    const std::array<int, 2> order{tracks.video, tracks.audio};
    // Lane 0 is the picture and lane 1 the sound; the loop below tells them apart by that
    // position. An absent track leaves its lane's index at -1, which matches no packet.
    for (std::size_t k = 0; k < 2; ++k) {
        if (order[k] < 0) continue;
        const AVStream* src = in->streams[order[k]];
        Lane& lane = lanes[k];
        lane.index = order[k];
        lane.out = out.addStream();
        lane.span = timeline.in(src);
        lane.done = false;
        int rc = avcodec_parameters_copy(lane.out->codecpar, src->codecpar);
        if (rc < 0) throw writeError(rc, "The movie could not be written.");
        // Keep the source's four-character code when the QuickTime muxer
        // knows it (ProRes tells its flavour by it); HEVC as phones tag it.
        const unsigned tag = src->codecpar->codec_tag;
        // av_codec_get_id looks the source's tag up in the muxer's own table. If it names a
        // different codec there, or none, the tag becomes 0 and the muxer picks one itself.
        lane.out->codecpar->codec_tag =
            src->codecpar->codec_id == AV_CODEC_ID_HEVC ? MKTAG('h', 'v', 'c', '1')
            : av_codec_get_id(out.get()->oformat->codec_tag, tag) == src->codecpar->codec_id ? tag
                                                                                            : 0;
        lane.out->time_base = src->time_base;
        if (k == 0) {
            lane.out->sample_aspect_ratio = src->sample_aspect_ratio;
            lane.out->avg_frame_rate = src->avg_frame_rate;
            copyDisplayMatrix(src, lane.out);
        }
    }
    out.open(request.filmed);

    // The keyframe at or before the start (every sound packet is one).
    const int seekIndex = lanes[0].index >= 0 ? lanes[0].index : lanes[1].index;
    // av_seek_frame reads the time in the units of the stream it is given, so the index and the
    // span must come from the same lane.
    const Lane& seekLane = lanes[0].index >= 0 ? lanes[0] : lanes[1];
    int rc = av_seek_frame(in, seekIndex, seekLane.span.start, AVSEEK_FLAG_BACKWARD);
    // A file that cannot seek is read from its start; the packets before the
    // range are passed over below.
    if (rc < 0 && input.stopRequested()) stopped();

    ff::PacketPtr pkt = ff::makePacket();
    while (!lanes[0].done || !lanes[1].done) {
        if (stop.stop_requested()) stopped();
        rc = av_read_frame(in, pkt.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0) {
            if (input.stopRequested()) stopped();
            throw ff::toMediaError(rc, MediaCode::decodeFailed, "The movie could not be read.");
        }
        // Stays null for streams that are not part of the cut and for a lane that is already done;
        // their packets are dropped while the other lane runs on.
        Lane* lane = nullptr;
        for (Lane& l : lanes)
            if (l.index == pkt->stream_index && !l.done) lane = &l;
        const std::int64_t at = timeOf(pkt.get());
        if (!lane || at == AV_NOPTS_VALUE) {
            // av_read_frame does not release what the packet held before, so each path that skips
            // a packet has to unref it first.
            av_packet_unref(pkt.get());
            continue;
        }
        const bool picture = lane == &lanes[0];
        if (at >= lane->span.end) {
            lane->done = true;
            av_packet_unref(pkt.get());
            continue;
        }
        // A picture track starts at a keyframe: the frames before one cannot be decoded.
        if (picture && !lane->started && !(pkt->flags & AV_PKT_FLAG_KEY)) {
            av_packet_unref(pkt.get());
            continue;
        }
        // Sound is dropped only when it ends at or before the start. With a start of 48000 and
        // packets of 1024, one at 46080 ends at 47104 and goes; one at 47104 ends at 48128 and
        // stays, later shifted to -896.
        if (!picture) {
            const std::int64_t pts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : at;
            if (pts + std::max<std::int64_t>(pkt->duration, 0) <= lane->span.start) {
                av_packet_unref(pkt.get());
                continue;
            }
        }
        lane->started = true;
        // Separates frames inside the range from those copied so that the first ones can be
        // decoded. With a start of 600 and a keyframe at 480, the packets shown from 480 to 599
        // are written but not counted here.
        if (pkt->pts == AV_NOPTS_VALUE || pkt->pts >= lane->span.start) ++lane->shown;
        // The next packet would begin at or past the end: it is not read at
        // all (for a camera's 1080p a keyframe there is half a megabyte).
        if (pkt->duration > 0 && at + pkt->duration >= lane->span.end) lane->done = true;
        const AVRational from = in->streams[lane->index]->time_base;
        // Each lane subtracts its own span's start in its own units, so the moment of the cut
        // becomes 0 on both tracks. Frames leading up to it get negative times.
        if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= lane->span.start;
        if (pkt->dts != AV_NOPTS_VALUE) pkt->dts -= lane->span.start;
        av_packet_rescale_ts(pkt.get(), from, lane->out->time_base);
        pkt->stream_index = lane->out->index;
        // The byte position belongs to the source file and would mean nothing in the new one, so
        // it is marked unknown.
        pkt->pos = -1;
        ++lane->packets;
        out.write(pkt.get());  // takes the packet's data and leaves it blank
    }
    // A stop may arrive after the last check in the loop; testing again before finish() keeps a
    // stopped cut from being completed as if it were whole.
    if (stop.stop_requested()) stopped();
    // Counts shown packets, not written ones, so a range past the last frame is refused even if
    // leading frames were copied. The throw makes Output remove what was written.
    if (lanes[0].shown == 0 && lanes[1].shown == 0)
        throw MediaError(MediaCode::badArgument, "The movie holds nothing in this range.");
    out.finish();
    // The byte count covers all reading through the input's I/O context, its opening included, and
    // is 0 when there is none.
    return {lanes[0].packets, lanes[1].packets, in->pb ? in->pb->bytes_read : 0};
}

// The parameters must be in place before the decoder is opened, so a failed copy skips the opening
// and shares its error. pkt_timebase matters later too: SoundLane::take() uses it to turn frame
// times into samples.
ff::CodecContextPtr openDecoder(const AVStream* st, int threads) {
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) throw MediaError(MediaCode::noDecoder, "This movie's format cannot be decoded.");
    ff::CodecContextPtr dec(avcodec_alloc_context3(codec));
    if (!dec) throw MediaError(MediaCode::outOfMemory, "Out of memory while reading the movie.");
    int rc = avcodec_parameters_to_context(dec.get(), st->codecpar);
    dec->pkt_timebase = st->time_base;
    dec->thread_count = threads;
    if (rc >= 0) rc = avcodec_open2(dec.get(), codec, nullptr);
    if (rc < 0) throw ff::toMediaError(rc, MediaCode::noDecoder, "This movie's format cannot be decoded.");
    return dec;
}

// Sends a frame (none: the end) to an encoder and writes what comes out.
void encode(Output& out, AVCodecContext* enc, AVStream* st, const AVFrame* frame, std::int64_t& packets) {
    int rc = avcodec_send_frame(enc, frame);
    if (rc < 0) throw ff::toMediaError(rc, MediaCode::encodeFailed, "The movie could not be encoded.");
    ff::PacketPtr pkt = ff::makePacket();
    for (;;) {
        rc = avcodec_receive_packet(enc, pkt.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) throw ff::toMediaError(rc, MediaCode::encodeFailed, "The movie could not be encoded.");
        // The last picture's length comes from its packet: one frame at the movie's rate.
        if (pkt->duration <= 0 && enc->codec_type == AVMEDIA_TYPE_VIDEO && enc->framerate.num > 0)
            pkt->duration = av_rescale_q(1, av_inv_q(enc->framerate), enc->time_base);
        // Uses the stream's time base as it stands after the header was written, which may differ
        // from the encoder's.
        av_packet_rescale_ts(pkt.get(), enc->time_base, st->time_base);
        pkt->stream_index = st->index;
        ++packets;
        out.write(pkt.get());
    }
}

// The picture side of a re-encode: decoder, scaler to 8-bit 4:2:0, H.264.
struct PictureLane {
    int index = -1;
    const AVStream* src = nullptr;
    AVStream* out = nullptr;
    ff::CodecContextPtr dec;
    ff::CodecContextPtr enc;
    SwsPtr sws;
    ff::FramePtr scaled;
    Span span;
    bool done = true;
    std::int64_t lastPts = AV_NOPTS_VALUE;
    std::int64_t frames = 0;
    std::int64_t packets = 0;

    void open(Output& output, const AVStream* st, int index_, const Span& span_, int threads) {
        index = index_;
        src = st;
        span = span_;
        done = false;
        dec = openDecoder(st, threads);
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec) throw MediaError(MediaCode::encodeFailed, "No H.264 encoder.");
        enc.reset(avcodec_alloc_context3(codec));
        if (!enc) throw MediaError(MediaCode::outOfMemory, "Out of memory while writing the movie.");
        // 4:2:0 wants even sizes.
        enc->width = std::max(2, st->codecpar->width & ~1);
        enc->height = std::max(2, st->codecpar->height & ~1);
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
        // Keeping the source's time base lets take() hand frame times to the encoder without
        // converting them, so uneven frame spacing survives.
        enc->time_base = st->time_base;
        enc->framerate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        enc->sample_aspect_ratio = st->codecpar->sample_aspect_ratio;
        enc->color_primaries = st->codecpar->color_primaries;
        enc->color_trc = st->codecpar->color_trc;
        enc->colorspace = st->codecpar->color_space;
        enc->thread_count = threads;
        // A QuickTime file keeps the encoder's parameter sets in its header, not in front of
        // keyframes. The flag must be set before avcodec_open2, and the parameters copied to the
        // stream after it, when the encoder has produced them.
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(enc->priv_data, "crf", kCrf, 0);
        av_opt_set(enc->priv_data, "preset", kPreset, 0);
        int rc = avcodec_open2(enc.get(), codec, nullptr);
        if (rc < 0) throw ff::toMediaError(rc, MediaCode::encodeFailed, "The picture encoder could not be set up.");
        out = output.addStream();
        rc = avcodec_parameters_from_context(out->codecpar, enc.get());
        if (rc < 0) throw ff::toMediaError(rc, MediaCode::encodeFailed, "The picture encoder could not be set up.");
        out->time_base = enc->time_base;
        out->sample_aspect_ratio = enc->sample_aspect_ratio;
        copyDisplayMatrix(st, out);
    }

    // Returns the decoder's own frame if it already fits, otherwise the shared `scaled` frame,
    // whose contents last until the next call.
    const AVFrame* fit(const AVFrame* frame) {
        if (frame->format == AV_PIX_FMT_YUV420P && frame->width == enc->width && frame->height == enc->height)
            return frame;
        // sws_getCachedContext keeps the context if the sizes and format are unchanged and
        // otherwise frees it and makes a new one. release() hands over ownership first, so the
        // smart pointer cannot free it a second time.
        sws.reset(sws_getCachedContext(sws.release(), frame->width, frame->height,
                                       static_cast<AVPixelFormat>(frame->format), enc->width, enc->height,
                                       AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!sws) throw MediaError(MediaCode::encodeFailed, "The picture could not be converted.");
        if (!scaled) {
            scaled = ff::makeFrame();
            scaled->format = AV_PIX_FMT_YUV420P;
            scaled->width = enc->width;
            scaled->height = enc->height;
            if (av_frame_get_buffer(scaled.get(), 0) < 0)
                throw MediaError(MediaCode::outOfMemory, "Out of memory while writing the movie.");
        }
        // The encoder may still hold a reference to the last picture's buffer. This call then
        // gives `scaled` a fresh buffer, so the scaler does not draw over a frame waiting to be
        // encoded.
        if (av_frame_make_writable(scaled.get()) < 0)
            throw MediaError(MediaCode::outOfMemory, "Out of memory while writing the movie.");
        sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, scaled->data, scaled->linesize);
        return scaled.get();
    }

    void take(Output& output, AVFrame* frame, const MovieCut::Request& request, const std::stop_token& stop) {
        if (stop.stop_requested()) stopped();
        const std::int64_t at = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        // The seek lands on a keyframe that may lie before the range; frames from there on are
        // decoded because later ones depend on them, but dropped here.
        if (at == AV_NOPTS_VALUE || at < span.start) return;
        if (at >= span.end) {
            done = true;
            return;
        }
        const AVFrame* picture = fit(frame);
        std::int64_t pts = at - span.start;
        // The encoder refuses a time it has had; a repeated stamp moves on by one tick.
        if (lastPts != AV_NOPTS_VALUE && pts <= lastPts) pts = lastPts + 1;
        lastPts = pts;
        // A second reference shares the pixels but has its own fields, so the new time does not
        // alter the decoder's frame or `scaled`.
        ff::FramePtr copy = ff::makeFrame();
        if (av_frame_ref(copy.get(), picture) < 0)
            throw MediaError(MediaCode::outOfMemory, "Out of memory while writing the movie.");
        copy->pts = pts;
        // The decoded frame carries the picture type it had in the source, which the encoder would
        // take as a demand. Clearing it leaves the choice of keyframes to the encoder.
        copy->pict_type = AV_PICTURE_TYPE_NONE;
        encode(output, enc.get(), out, copy.get(), packets);
        ++frames;
        if (request.onFrame) request.onFrame(frames);
    }
};

// The sound side of a re-encode: decoder, resampler to planar float, AAC.
struct SoundLane {
    int index = -1;
    AVStream* out = nullptr;
    ff::CodecContextPtr dec;
    ff::CodecContextPtr enc;
    ff::SwrPtr swr;
    ff::FifoPtr fifo;
    Span span;
    bool done = true;
    // A span of 1200 ticks at 1/600 is 2 seconds, which at 48000 Hz makes 96000 samples.
    std::int64_t endSample = 0;  // the range's length in samples at the encoder's rate
    std::int64_t queued = 0;     // samples put into the queue so far
    std::int64_t encoded = 0;    // samples sent to the encoder so far
    std::int64_t packets = 0;

    void open(Output& output, const AVStream* st, int index_, const Span& span_) {
        index = index_;
        span = span_;
        done = false;
        dec = openDecoder(st, 1);
        const AVCodec* codec = avcodec_find_encoder_by_name("aac");
        if (!codec) throw MediaError(MediaCode::encodeFailed, "No AAC encoder.");
        enc.reset(avcodec_alloc_context3(codec));
        if (!enc) throw MediaError(MediaCode::outOfMemory, "Out of memory while writing the movie.");
        int rate = 48000;
        // Keeps the source's rate when the encoder lists it and falls back to 48000 otherwise, so
        // 44100 stays as it is and 192000 is resampled. The list ends with a 0.
        for (const int* r = codec->supported_samplerates; r && *r; ++r)
            if (*r == dec->sample_rate) rate = *r;
        const int channels = std::clamp(dec->ch_layout.nb_channels, 1, 8);
        enc->sample_rate = rate;
        av_channel_layout_default(&enc->ch_layout, channels);
        enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
        // Stereo gets 2 * 128000 = 256000 bits a second.
        enc->bit_rate = kAudioBitsPerChannel * channels;
        enc->time_base = AVRational{1, rate};
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int rc = avcodec_open2(enc.get(), codec, nullptr);
        if (rc < 0) throw ff::toMediaError(rc, MediaCode::encodeFailed, "The sound encoder could not be set up.");
        out = output.addStream();
        rc = avcodec_parameters_from_context(out->codecpar, enc.get());
        if (rc < 0) throw ff::toMediaError(rc, MediaCode::encodeFailed, "The sound encoder could not be set up.");
        out->time_base = enc->time_base;
        endSample = av_rescale_q(span.end - span.start, st->time_base, enc->time_base);

        SwrContext* raw = nullptr;
        AVChannelLayout from{};
        // The resampler needs to know which channels it gets. A source that gives just a count is
        // assigned FFmpeg's usual layout for that count, and one without channels is taken as
        // mono.
        if (dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || dec->ch_layout.nb_channels < 1)
            av_channel_layout_default(&from, std::max(1, dec->ch_layout.nb_channels));
        else
            av_channel_layout_copy(&from, &dec->ch_layout);
        rc = swr_alloc_set_opts2(&raw, &enc->ch_layout, enc->sample_fmt, rate, &from, dec->sample_fmt,
                                 dec->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&from);
        // Ownership is taken before rc is looked at, so a context whose setup fails is still
        // freed.
        swr.reset(raw);
        if (rc >= 0) rc = swr_init(swr.get());
        if (rc < 0) throw ff::toMediaError(rc, MediaCode::encodeFailed, "The sound could not be converted.");
        fifo.reset(av_audio_fifo_alloc(enc->sample_fmt, channels, std::max(enc->frame_size, 1024) * 2));
        if (!fifo) throw MediaError(MediaCode::outOfMemory, "Out of memory while writing the movie.");
    }

    // Resamples one frame, keeps the part that lies inside the range and queues it. Unlike
    // pictures, a frame across either edge is trimmed to the sample instead of being kept or
    // dropped whole.
    void take(Output& output, const AVFrame* frame, const std::stop_token& stop) {
        if (stop.stop_requested()) stopped();
        const std::int64_t at = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        if (at == AV_NOPTS_VALUE) return;
        if (at >= span.end) {
            done = true;
            return;
        }
        const int room = swr_get_out_samples(swr.get(), frame->nb_samples);
        if (room < 0) throw ff::toMediaError(room, MediaCode::encodeFailed, "The sound could not be converted.");
        uint8_t** planes = nullptr;
        if (av_samples_alloc_array_and_samples(&planes, nullptr, enc->ch_layout.nb_channels, std::max(room, 1),
                                               enc->sample_fmt, 0) < 0)
            throw MediaError(MediaCode::outOfMemory, "Out of memory while writing the movie.");
        const int got = swr_convert(swr.get(), planes, room, const_cast<const uint8_t**>(frame->extended_data),
                                    frame->nb_samples);
        // Where this frame's first sample lies in the range, at the encoder's rate.
        const std::int64_t first = av_rescale_q(at - span.start, dec->pkt_timebase, enc->time_base);
        // At 44100 Hz, a frame of 1024 samples that begins 1000 before the range has first =
        // -1000, so from is 1000, to is 1024 and 24 samples are queued. The max with 0 keeps the
        // limits valid when the conversion failed and got is negative.
        const std::int64_t from = std::clamp<std::int64_t>(-first, 0, std::max(got, 0));
        const std::int64_t to = std::clamp<std::int64_t>(endSample - first, from, std::max(got, 0));
        int rc = 0;
        if (to > from) {
            std::vector<void*> start(static_cast<std::size_t>(enc->ch_layout.nb_channels));
            for (std::size_t c = 0; c < start.size(); ++c)
                start[c] = planes[c] + from * static_cast<std::int64_t>(sizeof(float));
            rc = av_audio_fifo_write(fifo.get(), start.data(), static_cast<int>(to - from));
            queued += to - from;
        }
        // The samples and the array of plane pointers are separate allocations. Both are freed
        // before the error check, so the throw below does not leak them.
        av_freep(&planes[0]);
        av_freep(&planes);
        if (got < 0 || rc < 0) throw MediaError(MediaCode::encodeFailed, "The sound could not be converted.");
        drain(output, false);
    }

    // Cuts the queue into frames of the size the encoder wants. With 2500 samples queued and a
    // size of 1024, two frames go out and 452 samples wait; with `last` set they go out as a final
    // short frame.
    void drain(Output& output, bool last) {
        const int size = enc->frame_size > 0 ? enc->frame_size : 1024;
        for (;;) {
            const int ready = av_audio_fifo_size(fifo.get());
            if (ready <= 0 || (!last && ready < size)) return;
            ff::FramePtr frame = ff::makeFrame();
            frame->nb_samples = std::min(ready, size);
            frame->format = enc->sample_fmt;
            frame->sample_rate = enc->sample_rate;
            if (av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
                throw MediaError(MediaCode::outOfMemory, "Out of memory while writing the movie.");
            if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(frame->extended_data), frame->nb_samples) !=
                frame->nb_samples)
                throw MediaError(MediaCode::encodeFailed, "The sound could not be encoded.");
            // The encoder's time base is one sample, so the running count is the time itself: 0,
            // 1024, 2048 and so on, without gaps.
            frame->pts = encoded;
            encoded += frame->nb_samples;
            encode(output, enc.get(), out, frame.get(), packets);
        }
    }
};

// Sends one packet (none: the end) to a decoder and hands each frame on.
template <class Take>
void decode(AVCodecContext* dec, const AVPacket* pkt, Take take) {
    int rc = avcodec_send_packet(dec, pkt);
    // A damaged packet costs its frame, not the cut.
    if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF && rc != AVERROR_INVALIDDATA)
        throw ff::toMediaError(rc, MediaCode::decodeFailed, "The movie could not be decoded.");
    ff::FramePtr frame = ff::makeFrame();
    for (;;) {
        rc = avcodec_receive_frame(dec, frame.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) throw ff::toMediaError(rc, MediaCode::decodeFailed, "The movie could not be decoded.");
        take(frame.get());
        av_frame_unref(frame.get());
    }
}

// Decodes from the keyframe before the range and encodes anew, so the picture can start at the
// asked frame and not just at a keyframe. Both lanes are opened before the header is written, and
// an absent track leaves its lane done, with no codecs.
MovieCut::Written reencode(const MovieCut::Request& request, ff::InputFile& input, const Tracks& tracks,
                           std::stop_token stop) {
    AVFormatContext* in = input.get();
    ff::Interrupt outInterrupt{stop};
    Output out(request.output, outInterrupt);
    const Timeline timeline(in, tracks, request.start, request.end);
    PictureLane picture;
    SoundLane sound;
    if (tracks.video >= 0) {
        const AVStream* st = in->streams[tracks.video];
        picture.open(out, st, tracks.video, timeline.in(st), request.threads);
    }
    if (tracks.audio >= 0) {
        const AVStream* st = in->streams[tracks.audio];
        sound.open(out, st, tracks.audio, timeline.in(st));
    }
    out.open(request.filmed);

    const int seekIndex = tracks.video >= 0 ? tracks.video : tracks.audio;
    const std::int64_t seekTo = tracks.video >= 0 ? picture.span.start : sound.span.start;
    // A failed seek is not an error by itself: reading goes on from the current position, and
    // take() drops what lies before the range.
    if (av_seek_frame(in, seekIndex, seekTo, AVSEEK_FLAG_BACKWARD) < 0 && input.stopRequested()) stopped();

    auto takePicture = [&](AVFrame* f) { picture.take(out, f, request, stop); };
    auto takeSound = [&](AVFrame* f) { sound.take(out, f, stop); };
    ff::PacketPtr pkt = ff::makePacket();
    bool atEnd = false;
    while (!picture.done || !sound.done) {
        if (stop.stop_requested()) stopped();
        const int rc = av_read_frame(in, pkt.get());
        if (rc == AVERROR_EOF) {
            atEnd = true;
            break;
        }
        if (rc < 0) {
            if (input.stopRequested()) stopped();
            throw ff::toMediaError(rc, MediaCode::decodeFailed, "The movie could not be read.");
        }
        if (pkt->stream_index == picture.index && !picture.done)
            decode(picture.dec.get(), pkt.get(), takePicture);
        else if (pkt->stream_index == sound.index && !sound.done)
            decode(sound.dec.get(), pkt.get(), takeSound);
        av_packet_unref(pkt.get());
    }
    // Needed only when the file ran out. A lane that is done has already been handed a frame at or
    // past its end, so what its decoder still holds is not wanted.
    if (atEnd) {
        // The decoders hold the last frames back until told the file has ended.
        if (!picture.done && picture.dec) decode(picture.dec.get(), nullptr, takePicture);
        if (!sound.done && sound.dec) decode(sound.dec.get(), nullptr, takeSound);
    }
    if (stop.stop_requested()) stopped();
    // Judged by frames and samples that fell inside the range, before the encoders are flushed; a
    // throw here makes Output remove the file.
    if (picture.frames == 0 && sound.queued == 0)
        throw MediaError(MediaCode::badArgument, "The movie holds nothing in this range.");
    if (picture.enc) encode(out, picture.enc.get(), picture.out, nullptr, picture.packets);
    if (sound.enc) {
        // The short remainder of the queue must reach the encoder before the null frame, after
        // which it would be refused.
        sound.drain(out, true);
        encode(out, sound.enc.get(), sound.out, nullptr, sound.packets);
    }
    if (stop.stop_requested()) stopped();
    out.finish();
    return {picture.packets, sound.packets, in->pb ? in->pb->bytes_read : 0};
}

}  // namespace cutting

// Rounds down to whole seconds in UTC. floor matters before 1970: -0.5 becomes -1 and gives
// 1969-12-31T23:59:59Z, where a plain cast would give 0.
std::string MovieCut::creationDate(double filmed) {
    const auto seconds = static_cast<std::time_t>(std::floor(filmed));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32] = {0};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// A name FFmpeg does not know has no descriptor and answers false.
bool MovieCut::copiesAsIs(const std::string& codecName) {
    const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(codecName.c_str());
    return d && cutting::copied(d->id);
}

MovieCut::Written MovieCut::cut(const Request& request, std::stop_token stop) {
    // Written as a negated comparison so that a NaN is refused along with an empty or reversed
    // range; the two isfinite tests then catch infinite ends.
    if (request.output.empty() || !(request.end > request.start) || !std::isfinite(request.start) ||
        !std::isfinite(request.end))
        throw MediaError(MediaCode::badArgument, "Nothing to cut.");
    // Checked before the input is opened, so a cut cancelled while waiting does no file work.
    if (stop.stop_requested()) cutting::stopped();
    ff::InputFile input(request.input, stop);
    const cutting::Tracks tracks = cutting::firstTracks(input.get());
    if (tracks.video < 0 && tracks.audio < 0) throw MediaError(MediaCode::cannotOpen, "The movie has no picture or sound.");
    if (request.way == Way::passthrough) return cutting::passthrough(request, input, tracks, stop);
    return cutting::reencode(request, input, tracks, stop);
}

}  // namespace sonark
