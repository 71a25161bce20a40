/*
 * Turns interleaved float sound and generated pictures into a container file. The constructor sets
 * up every stream and its encoder, then opens the part file and writes the header, because the
 * muxer needs all streams known by then. Sound passes through its track's converter into a sample
 * queue, is cut into frames of the encoder's size, and the resulting packets are interleaved into
 * the shared muxer; pictures go to their encoder directly. finish() empties queues and encoders,
 * writes the trailer, closes the file and renames it. Until that rename succeeds, destroying the
 * writer deletes the part file.
 */
#include "media/EncodedWriter.h"

#include "media/FfmpegSupport.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

#include <cerrno>
#include <cstdio>

namespace sonark {

namespace {

// Frames per packet for encoders that take any size (PCM): 1,024 frames, the
// AAC frame, keeps packet counts small without a large buffer.
constexpr int kVariableFrameSize = 1024;

// The gap between key frames of test pictures: one a second at 10 fps.
constexpr int kVideoGop = 10;

// writeFailed is just the fallback: a full disk still comes out as diskFull, because toMediaError
// looks at the FFmpeg code first.
MediaError writeError(int rc, const std::string& text) { return ff::toMediaError(rc, MediaCode::writeFailed, text); }

// avformat_free_context does not close the I/O context, so it is closed first. After finish() pb
// is already null and only the context is freed.
struct FormatContextFree {
    void operator()(AVFormatContext* p) const {
        if (p && p->pb) avio_closep(&p->pb);
        avformat_free_context(p);
    }
};

}  // namespace

// The streams are owned by fmt, so the raw AVStream pointers here are valid only as long as it is.
struct EncodedWriter::State {
    std::string path;
    std::string part;
    Layout layout;
    std::unique_ptr<AVFormatContext, FormatContextFree> fmt;
    bool headerWritten = false;
    bool finished = false;

    // One sound track's chain. pts counts samples per channel already sent to the encoder, which
    // is the unit of its time base of 1/sampleRate.
    struct Sound {
        AVStream* stream = nullptr;
        ff::CodecContextPtr enc;
        ff::SwrPtr swr;
        ff::FifoPtr fifo;
        int frameSize = kVariableFrameSize;
        std::int64_t pts = 0;
        int channels = 0;
    };
    // The index here is the track number writeAudio takes. It counts sound tracks only, so it
    // differs from the stream index when the picture comes first.
    std::vector<Sound> sounds;

    AVStream* videoStream = nullptr;
    ff::CodecContextPtr videoEnc;
    ff::FramePtr picture;
    std::int64_t videoPts = 0;

    // One packet serves all encoders, because drain() hands its contents to the muxer before the
    // next one is received.
    ff::PacketPtr packet = ff::makePacket();

    // Moves every packet the encoder has ready into the muxer. EAGAIN means it wants more input
    // and EOF that its flush is complete; both are normal ends here.
    void drain(AVCodecContext* enc, AVStream* stream) {
        for (;;) {
            int rc = avcodec_receive_packet(enc, packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            if (rc < 0) throw ff::toMediaError(rc, MediaCode::encodeFailed, "The sound could not be encoded.");
            // The muxer may replace the stream's time base when it writes the header, so
            // timestamps are converted for each packet. For example, picture 3 at 1/10 becomes
            // 3000 if the stream uses 1/10000.
            av_packet_rescale_ts(packet.get(), enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // This call takes over the packet's data and leaves the packet blank, so no unref is
            // needed before the next receive.
            rc = av_interleaved_write_frame(fmt.get(), packet.get());
            if (rc < 0) throw writeError(rc, "The file could not be written.");
        }
    }

    // Draining after each frame keeps room in the encoder for the next send, so any negative
    // result is treated as a failure. A null frame starts the flush, after which the encoder takes
    // no more frames.
    void send(AVCodecContext* enc, AVStream* stream, const AVFrame* frame) {
        int rc = avcodec_send_frame(enc, frame);
        if (rc < 0) throw ff::toMediaError(rc, MediaCode::encodeFailed, "The sound could not be encoded.");
        drain(enc, stream);
    }

    // Encodes whole frames from the sound's queue; at the end also the rest.
    void encodeQueued(Sound& s, bool last) {
        for (;;) {
            const int queued = av_audio_fifo_size(s.fifo.get());
            // With a frame size of 1024 and 2500 queued, two frames go out and 452 samples stay
            // for the next call; with `last` set, those 452 go out as a third frame.
            if (queued <= 0 || (!last && queued < s.frameSize)) return;
            const bool small = queued < s.frameSize;
            const bool smallAllowed = (s.enc->codec->capabilities &
                                       (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
            ff::FramePtr frame = ff::makeFrame();
            // A short rest keeps its own size if the encoder accepts that, here 452; otherwise the
            // frame is the full 1024.
            frame->nb_samples = (small && !smallAllowed) ? s.frameSize : std::min(queued, s.frameSize);
            frame->format = s.enc->sample_fmt;
            frame->sample_rate = s.enc->sample_rate;
            if (av_channel_layout_copy(&frame->ch_layout, &s.enc->ch_layout) < 0 ||
                av_frame_get_buffer(frame.get(), 0) < 0)
                throw MediaError(MediaCode::outOfMemory, "Out of memory while writing sound.");
            // Silence goes in before the queued samples, so a padded frame ends in silence and not
            // in uninitialised memory.
            av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, s.channels, s.enc->sample_fmt);
            const int n = std::min(queued, s.frameSize);
            if (av_audio_fifo_read(s.fifo.get(), reinterpret_cast<void**>(frame->extended_data), n) != n)
                throw MediaError(MediaCode::encodeFailed, "The sound could not be encoded.");
            frame->pts = s.pts;
            // Advances by the frame's size including any padding, so timestamps match what the
            // encoder received.
            s.pts += frame->nb_samples;
            send(s.enc.get(), s.stream, frame.get());
        }
    }

    // Builds a track's encoder, stream parameters, converter and queue in that order, since each
    // depends on what the opened encoder reports. Used only by the constructor, before the header
    // is written.
    void addSound(const AudioTrack& t) {
        const AVCodec* codec = avcodec_find_encoder_by_name(t.encoder.c_str());
        if (!codec || codec->type != AVMEDIA_TYPE_AUDIO)
            throw MediaError(MediaCode::badArgument, "No sound encoder \"" + t.encoder + "\".");
        if (t.sampleRate < 1000 || t.sampleRate > 384000 || t.channels < 1 || t.channels > 8)
            throw MediaError(MediaCode::badArgument, "This sound format cannot be written.");
        Sound s;
        s.channels = t.channels;
        s.stream = avformat_new_stream(fmt.get(), nullptr);
        s.enc.reset(avcodec_alloc_context3(codec));
        if (!s.stream || !s.enc) throw MediaError(MediaCode::outOfMemory, "Out of memory while writing sound.");
        AVCodecContext* enc = s.enc.get();
        enc->sample_rate = t.sampleRate;
        av_channel_layout_default(&enc->ch_layout, t.channels);
        // Starts from the encoder's first listed format, or planar float if it lists none; the
        // loop then prefers the first float format in the list.
        enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT) {
                enc->sample_fmt = *f;  // float straight from the source when the encoder takes it
                break;
            }
        // The list ends with a zero. An encoder without one is not checked here, and avcodec_open2
        // decides.
        if (codec->supported_samplerates) {
            bool ok = false;
            for (const int* r = codec->supported_samplerates; *r; ++r) ok = ok || *r == t.sampleRate;
            if (!ok) throw MediaError(MediaCode::badArgument, "The encoder does not take this sample rate.");
        }
        if (t.bitRate > 0) enc->bit_rate = t.bitRate;
        // One tick is one sample per channel, which lets encodeQueued use a plain sample count as
        // pts.
        enc->time_base = AVRational{1, t.sampleRate};
        // Such containers keep the codec's setup data in their header and not in the packets. The
        // flag has an effect only if set before the encoder opens.
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        for (const auto& [key, value] : t.options) av_dict_set(&options, key.c_str(), value.c_str(), 0);
        int rc = avcodec_open2(enc, codec, &options);
        // An option the encoder does not know is left in the dictionary: a
        // programming error, refused like a wrong encoder name.
        const bool unknownOption = av_dict_count(options) > 0;
        av_dict_free(&options);
        if (rc < 0) throw ff::toMediaError(rc, MediaCode::encodeFailed, "The sound encoder could not be set up.");
        if (unknownOption) throw MediaError(MediaCode::badArgument, "The sound encoder does not take an option given.");
        // Copied only after opening, because the encoder fills in its setup data and final
        // parameters then.
        rc = avcodec_parameters_from_context(s.stream->codecpar, enc);
        if (rc < 0) throw ff::toMediaError(rc, MediaCode::encodeFailed, "The sound encoder could not be set up.");
        s.stream->time_base = enc->time_base;
        // Fixed-size encoders dictate the frame size; the others, PCM among them, keep
        // kVariableFrameSize.
        if (enc->frame_size > 0 && !(codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
            s.frameSize = enc->frame_size;

        SwrContext* raw = nullptr;
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, t.channels);
        // Rate and channel layout are equal on both sides, so only the sample format changes, for
        // example from interleaved to planar float.
        rc = swr_alloc_set_opts2(&raw, &enc->ch_layout, enc->sample_fmt, t.sampleRate, &layout, AV_SAMPLE_FMT_FLT,
                                 t.sampleRate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        s.swr.reset(raw);
        if (rc >= 0) rc = swr_init(s.swr.get());
        if (rc < 0) throw ff::toMediaError(rc, MediaCode::encodeFailed, "The sound encoder could not be set up.");
        // Two frames is just the starting capacity; av_audio_fifo_write enlarges the queue when a
        // pass brings more.
        s.fifo.reset(av_audio_fifo_alloc(enc->sample_fmt, t.channels, s.frameSize * 2));
        if (!s.fifo) throw MediaError(MediaCode::outOfMemory, "Out of memory while writing sound.");
        // Added last, so a track whose setup threw never appears in the list.
        sounds.push_back(std::move(s));
    }

    // Sets up the single picture track and allocates the one frame that writeVideoFrames repaints
    // for each picture.
    void addVideo(const VideoTrack& v) {
        const AVCodec* codec = avcodec_find_encoder_by_name(v.encoder.c_str());
        if (!codec || codec->type != AVMEDIA_TYPE_VIDEO)
            throw MediaError(MediaCode::badArgument, "No picture encoder \"" + v.encoder + "\".");
        if (v.width < 16 || v.height < 16 || v.width > 4096 || v.height > 4096 || v.framesPerSecond < 1 ||
            v.framesPerSecond > 120)
            throw MediaError(MediaCode::badArgument, "This picture format cannot be written.");
        videoStream = avformat_new_stream(fmt.get(), nullptr);
        videoEnc.reset(avcodec_alloc_context3(codec));
        if (!videoStream || !videoEnc) throw MediaError(MediaCode::outOfMemory, "Out of memory while writing.");
        AVCodecContext* enc = videoEnc.get();
        enc->width = v.width;
        enc->height = v.height;
        // writeVideoFrames paints a full-size plane and two half-size ones, so this format and
        // that code must change together.
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
        // One tick is one picture, so videoPts is simply the picture's number.
        enc->time_base = AVRational{1, v.framesPerSecond};
        enc->framerate = AVRational{v.framesPerSecond, 1};
        enc->gop_size = kVideoGop;
        enc->thread_count = 1;
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int rc = avcodec_open2(enc, codec, nullptr);
        if (rc >= 0) rc = avcodec_parameters_from_context(videoStream->codecpar, enc);
        if (rc < 0) throw ff::toMediaError(rc, MediaCode::encodeFailed, "The picture encoder could not be set up.");
        videoStream->time_base = enc->time_base;
        picture = ff::makeFrame();
        picture->format = enc->pix_fmt;
        picture->width = enc->width;
        picture->height = enc->height;
        if (av_frame_get_buffer(picture.get(), 0) < 0)
            throw MediaError(MediaCode::outOfMemory, "Out of memory while writing.");
    }

    void removePart() { std::remove(part.c_str()); }
};

// If this throws, ~EncodedWriter does not run, but s_ is still destroyed and frees the encoders
// and the muxer.
EncodedWriter::EncodedWriter(std::string path, Layout layout) : s_(std::make_unique<State>()) {
    ff::prepareFfmpeg();
    s_->path = std::move(path);
    s_->part = s_->path + ".part";
    s_->layout = std::move(layout);
    if (s_->path.empty() || (s_->layout.audio.empty() && !s_->layout.video))
        throw MediaError(MediaCode::badArgument, "Nothing to write.");
    const AVOutputFormat* muxer = av_guess_format(s_->layout.container.c_str(), nullptr, nullptr);
    if (!muxer) throw MediaError(MediaCode::badArgument, "No container \"" + s_->layout.container + "\".");
    AVFormatContext* raw = nullptr;
    int rc = avformat_alloc_output_context2(&raw, muxer, nullptr, nullptr);
    if (rc < 0 || !raw) throw MediaError(MediaCode::outOfMemory, "Out of memory while writing.");
    s_->fmt.reset(raw);

    // Streams are numbered in the order they are added, so this choice alone decides whether the
    // picture is stream 0 or the last.
    if (s_->layout.video && s_->layout.videoFirst) s_->addVideo(s_->layout.videoTrack);
    for (const auto& t : s_->layout.audio) s_->addSound(t);
    if (s_->layout.video && !s_->layout.videoFirst) s_->addVideo(s_->layout.videoTrack);

    // Tags must be set before avformat_write_header, which is where muxers commonly write them.
    for (const auto& [key, value] : s_->layout.tags)
        av_dict_set(&s_->fmt->metadata, key.c_str(), value.c_str(), 0);

    // Whatever was at the part file's place is an earlier unfinished write.
    s_->removePart();
    AVDictionary* io = nullptr;
    av_dict_set(&io, "protocol_whitelist", "file", 0);
    // The "file:" prefix keeps a path with a colon in it from being taken for another protocol.
    rc = avio_open2(&s_->fmt->pb, ("file:" + s_->part).c_str(), AVIO_FLAG_WRITE, nullptr, &io);
    av_dict_free(&io);
    if (rc < 0) throw writeError(rc, "The file could not be created.");
    rc = avformat_write_header(s_->fmt.get(), nullptr);
    if (rc < 0) {
        // The destructor will not run after this throw, so the part file is closed and removed
        // here.
        s_->fmt.reset();
        s_->removePart();
        throw writeError(rc, "The file could not be written.");
    }
    s_->headerWritten = true;
}

EncodedWriter::~EncodedWriter() {
    // Also true after a finish() that threw, so a failed finish leaves no part file behind.
    if (!s_->finished) {
        s_->fmt.reset();  // closes the part file before it goes
        s_->removePart();
    }
}

const std::string& EncodedWriter::path() const { return s_->path; }
const std::string& EncodedWriter::partPath() const { return s_->part; }

// Converts the samples to the encoder's format, queues them and encodes every full frame. Blocks
// may have any length in whole frames, since the rest waits in the queue; an empty block does
// nothing.
void EncodedWriter::writeAudio(int track, std::span<const float> interleaved) {
    if (s_->finished || track < 0 || track >= static_cast<int>(s_->sounds.size()))
        throw MediaError(MediaCode::badArgument, "No such sound track to write.");
    auto& s = s_->sounds[static_cast<std::size_t>(track)];
    // The size counts single samples: for stereo, 2048 floats are 1024 frames, and 2047 are
    // refused.
    if (interleaved.size() % static_cast<std::size_t>(s.channels) != 0)
        throw MediaError(MediaCode::badArgument, "The sound to write is not whole frames.");
    const auto frames = static_cast<int>(std::min<std::size_t>(interleaved.size() / s.channels, 1u << 20));
    std::size_t done = 0;
    // At most 2^20 frames a pass: the conversion buffer stays bounded.
    while (done < interleaved.size()) {
        // `done` counts floats while n counts frames. 3,000,000 frames go in passes of 1,048,576,
        // 1,048,576 and 902,848.
        const int n = static_cast<int>(std::min<std::size_t>((interleaved.size() - done) / s.channels,
                                                             static_cast<std::size_t>(frames)));
        // An upper bound on what the conversion can give, used to size the temporary buffer.
        const int room = swr_get_out_samples(s.swr.get(), n);
        if (room < 0) throw ff::toMediaError(room, MediaCode::encodeFailed, "The sound could not be encoded.");
        uint8_t** planes = nullptr;
        int rc = av_samples_alloc_array_and_samples(&planes, nullptr, s.channels, std::max(room, 1),
                                                    s.enc->sample_fmt, 0);
        if (rc < 0) throw MediaError(MediaCode::outOfMemory, "Out of memory while writing sound.");
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(interleaved.data() + done)};
        const int got = swr_convert(s.swr.get(), planes, room, in, n);
        if (got > 0) rc = av_audio_fifo_write(s.fifo.get(), reinterpret_cast<void**>(planes), got);
        // The first call frees the sample block shared by all planes, the second the array of
        // pointers. Both come before the error check so that a throw leaks nothing.
        av_freep(&planes[0]);
        av_freep(&planes);
        if (got < 0 || rc < 0) throw MediaError(MediaCode::encodeFailed, "The sound could not be encoded.");
        done += static_cast<std::size_t>(n) * s.channels;
        s_->encodeQueued(s, false);
    }
}

// Paints and encodes `count` pictures, continuing the numbering of earlier calls; a count of zero
// or less writes nothing.
void EncodedWriter::writeVideoFrames(int count) {
    if (s_->finished || !s_->videoEnc) throw MediaError(MediaCode::badArgument, "No picture track to write.");
    AVFrame* p = s_->picture.get();
    for (int i = 0; i < count; ++i) {
        // The encoder may still hold a reference to the last picture's buffer. This gives the
        // frame its own copy in that case, so painting cannot alter a picture being encoded.
        if (av_frame_make_writable(p) < 0) throw MediaError(MediaCode::outOfMemory, "Out of memory while writing.");
        // A slowly moving gradient: cheap to encode, and no two frames alike.
        const auto t = static_cast<int>(s_->videoPts);
        // Rows are linesize bytes apart, which can be more than the width. The cast wraps values
        // at 256: x 10, y 5, t 100 gives 315, stored as 59.
        for (int y = 0; y < p->height; ++y)
            for (int x = 0; x < p->width; ++x) p->data[0][y * p->linesize[0] + x] = static_cast<uint8_t>(x + y + t * 3);
        // The two colour planes have half the width and height in this pixel format.
        for (int y = 0; y < p->height / 2; ++y)
            for (int x = 0; x < p->width / 2; ++x) {
                p->data[1][y * p->linesize[1] + x] = static_cast<uint8_t>(128 + y + t * 2);
                p->data[2][y * p->linesize[2] + x] = static_cast<uint8_t>(64 + x + t * 5);
            }
        p->pts = s_->videoPts++;
        s_->send(s_->videoEnc.get(), s_->videoStream, p);
    }
}

// The order matters: queued samples first, then each encoder's flush, then the trailer, which
// needs every packet written. A second call after success does nothing.
void EncodedWriter::finish() {
    if (s_->finished) return;
    for (auto& s : s_->sounds) {
        // The resampler holds nothing back at equal rates, but drain it anyway.
        s_->encodeQueued(s, true);
        // The null frame makes the encoder release the packets it was holding back.
        s_->send(s.enc.get(), s.stream, nullptr);
    }
    if (s_->videoEnc) s_->send(s_->videoEnc.get(), s_->videoStream, nullptr);
    int rc = av_write_trailer(s_->fmt.get());
    if (rc < 0) throw writeError(rc, "The file could not be finished.");
    // Closing writes out the last buffered bytes, so an error can still appear here and must stop
    // the rename.
    rc = avio_closep(&s_->fmt->pb);
    if (rc < 0) throw writeError(rc, "The file could not be finished.");
    // Both names are in the same directory, so the rename moves no data, and it replaces a file
    // already at `path`.
    if (std::rename(s_->part.c_str(), s_->path.c_str()) != 0)
        throw writeError(AVERROR(errno), "The finished file could not be renamed.");
    // Set only after the rename, since the destructor keeps the result on the strength of this
    // flag and the write methods refuse more input once it is set.
    s_->finished = true;
}

}  // namespace sonark
