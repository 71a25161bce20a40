// Movies for the readers of pictures and movie facts: frames that carry their
// own number, chosen sizes, rates and keyframe spacing, display turns,
// timecode tracks, camera tags and cover art. Written straight through
// FFmpeg's encoders and muxers (the program itself never writes video).
#include "media/testing/MediaFixtures.h"
#include "media/testing/DrawnMovies.h"

#include "media/MediaError.h"
#include "media/movie/SoundPlan.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

namespace sonark::test {

namespace {

// Encodes small synthetic movies and cover-art sound files with FFmpeg, and offers the
// measurements that read them back. writeDrawnVideo opens a muxer, adds the picture stream first
// and the sound streams after it, then alternates sound and pictures through the same drain step
// into the file. Timestamps stay in each encoder's own units (frames or samples) until drain
// rescales them. Once the trailer is written and the file is closed, the finished bytes may be
// patched for the display turn and the sound track flags. The bars drawn into each frame encode
// its number in binary, and barsNumber decodes them from a grey picture.
constexpr int kBars = 12;

[[noreturn]] void fail(const std::string& what) {
    throw MediaError(MediaCode::writeFailed, "The test movie could not be written: " + what);
}

// FFmpeg reports errors as negative codes; zero and positive results both count as success, for
// instance the 1 that avformat_write_header may return.
void check(int rc, const char* what) {
    if (rc < 0) fail(what);
}

// Owns the muxer context and its open file, so an exception thrown halfway still closes both. The
// file must be closed first, because its handle lives inside the context. avio_closep nulls the
// handle, so a caller may close early and the destructor then skips that step.
struct Output {
    AVFormatContext* fmt = nullptr;
    ~Output() {
        if (!fmt) return;
        if (fmt->pb) avio_closep(&fmt->pb);
        avformat_free_context(fmt);
    }
};

// Owns the codec context only; the stream belongs to the AVFormatContext and is freed with it.
// Moving leaves a null ctx behind, which avcodec_free_context accepts, so encoders can be returned
// by value and kept in a growing vector without a double free.
struct Encoder {
    AVCodecContext* ctx = nullptr;
    AVStream* stream = nullptr;
    Encoder() = default;
    Encoder(Encoder&& o) noexcept : ctx(std::exchange(o.ctx, nullptr)), stream(o.stream) {}
    Encoder& operator=(Encoder&&) = delete;
    ~Encoder() { avcodec_free_context(&ctx); }
};

// Sends one frame and writes each packet the encoder has ready, which may be none while it
// buffers. A null frame starts the flush: the loop then runs until AVERROR_EOF, and that encoder
// takes no further frames.
void drain(AVFormatContext* fmt, Encoder& e, const AVFrame* frame) {
    check(avcodec_send_frame(e.ctx, frame), "send frame");
    AVPacket* pkt = av_packet_alloc();
    for (;;) {
        const int rc = avcodec_receive_packet(e.ctx, pkt);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
        if (rc < 0) {
            av_packet_free(&pkt);
            fail("encode");
        }
        // The muxer may replace the stream's time base when it writes the header, so packet times
        // are converted here from the encoder's units rather than assumed equal.
        av_packet_rescale_ts(pkt, e.ctx->time_base, e.stream->time_base);
        pkt->stream_index = e.stream->index;
        // The call takes over the packet's data and leaves the packet blank, so the same AVPacket
        // can receive the next one. It also orders packets of different streams by time.
        const int w = av_interleaved_write_frame(fmt, pkt);
        if (w < 0) {
            av_packet_free(&pkt);
            fail("mux");
        }
    }
    av_packet_free(&pkt);
}

// The upright picture's luma at (x, y) for frame `n`.
int uprightLuma(int n, int x, int y, int w, int h) {
    // The lower half is flat mid grey, free for noise; only the upper half carries the number.
    if (y >= h / 2) return 128;
    // Bar 0 at the left holds bit 11 and bar 11 at the right holds bit 0. Frame 5 (binary 101)
    // therefore lights bars 9 and 11. Twelve bits count to 4095, so frame 4096 looks like frame 0
    // again.
    const int bar = std::min(kBars - 1, x * kBars / std::max(w, 1));
    return (n >> (kBars - 1 - bar)) & 1 ? 235 : 16;
}

// Fills the stored picture so that turning it `turn` degrees clockwise shows
// the upright bars.
void drawFrame(AVFrame* f, int n, int turn, bool tenBit, bool noise = false) {
    // The noise is seeded from the frame number alone, so a frame looks the same on every run
    // while neighbouring frames differ.
    std::uint32_t seed = static_cast<std::uint32_t>(n) * 2654435761u + 1;
    const int sw = f->width;
    const int sh = f->height;
    const bool sideways = turn == 90 || turn == 270;
    // Size of the picture as shown: a stored 640x360 frame turned by 90 is 360 wide and 640 high.
    const int uw = sideways ? sh : sw;
    const int uh = sideways ? sw : sh;
    for (int y = 0; y < sh; ++y) {
        for (int x = 0; x < sw; ++x) {
            int ux = x, uy = y;
            switch (turn) {
            // Maps a stored pixel to its place after the turn. In a 640x360 frame the stored top
            // left (0, 0) goes to (359, 0), the top right corner of the upright picture, which is
            // what a clockwise quarter turn does.
            case 90: ux = sh - 1 - y; uy = x; break;
            case 180: ux = sw - 1 - x; uy = sh - 1 - y; break;
            case 270: ux = y; uy = sw - 1 - x; break;
            default: break;
            }
            int v = uprightLuma(n, ux, uy, uw, uh);
            // Tested in upright coordinates, so the noise never covers the bars whatever the turn.
            // Its values run from 16 to 235, the same span as the bars.
            if (noise && uy >= uh / 2) {
                seed ^= seed << 13;
                seed ^= seed >> 17;
                seed ^= seed << 5;
                v = 16 + static_cast<int>(seed % 220);
            }
            // Ten-bit samples take two bytes each and are four times the eight-bit value: 235
            // becomes 940 and 16 becomes 64. linesize counts bytes, so the row offset is added
            // before the cast.
            if (tenBit)
                reinterpret_cast<std::uint16_t*>(f->data[0] + y * f->linesize[0])[x] = static_cast<std::uint16_t>(v << 2);
            else
                f->data[0][y * f->linesize[0] + x] = static_cast<std::uint8_t>(v);
        }
    }
    // Both chroma planes are set to their neutral middle, 128 or 512 in ten bits, which leaves the
    // picture grey. They have half the size each way, rounded up for odd dimensions.
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < (sh + 1) / 2; ++y)
            for (int x = 0; x < (sw + 1) / 2; ++x) {
                if (tenBit)
                    reinterpret_cast<std::uint16_t*>(f->data[p] + y * f->linesize[p])[x] = 512;
                else
                    f->data[p][y * f->linesize[p] + x] = 128;
            }
}

// An encoder context and the stream it feeds.
Encoder newEncoder(AVFormatContext* fmt, const AVCodec* codec) {
    if (!codec) fail("no encoder");
    Encoder e;
    e.ctx = avcodec_alloc_context3(codec);
    e.stream = avformat_new_stream(fmt, nullptr);
    if (!e.ctx || !e.stream) fail("memory");
    return e;
}

// Sets up the encoder so that keyframes fall at a fixed spacing. The same spacing is given both in
// the generic fields and in the encoder's private parameters, with scene-cut detection off, since
// a scene cut would add keyframes of its own. The HEVC branch ignores movie.bFrames and uses none.
Encoder openVideo(AVFormatContext* fmt, const MediaFixtures::MovieLayout& movie) {
    const bool hevc = movie.codec == MediaFixtures::MovieLayout::Codec::hevc10;
    const AVCodec* codec = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
    Encoder e = newEncoder(fmt, codec);
    AVCodecContext* c = e.ctx;
    c->width = movie.width;
    c->height = movie.height;
    // One tick is one frame: at 30000/1001 frames a second the time base is 1001/30000, so a
    // frame's pts is simply its count.
    c->time_base = AVRational{movie.rateDen, movie.rateNum};
    c->framerate = AVRational{movie.rateNum, movie.rateDen};
    c->pix_fmt = hevc ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
    c->gop_size = movie.gop;
    c->keyint_min = movie.gop;
    c->max_b_frames = hevc ? 0 : movie.bFrames;
    c->thread_count = 1;
    // Containers with this flag want the codec's parameter sets in the stream header (extradata)
    // rather than repeated in the packets. It must be set before avcodec_open2, as the encoder
    // produces the extradata there.
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(c->priv_data, "preset", "ultrafast", 0);
    const std::string keyint = std::to_string(movie.gop);
    if (hevc) {
        av_opt_set(c->priv_data, "x265-params",
                   ("log-level=none:open-gop=0:scenecut=0:keyint=" + keyint + ":min-keyint=" + keyint).c_str(), 0);
        c->codec_tag = MKTAG('h', 'v', 'c', '1');
    } else {
        av_opt_set(c->priv_data, "x264-params",
                   ("scenecut=0:keyint=" + keyint + ":min-keyint=" + keyint + ":bframes=" + std::to_string(movie.bFrames))
                       .c_str(),
                   0);
    }
    check(avcodec_open2(c, codec, nullptr), "open video encoder");
    check(avcodec_parameters_from_context(e.stream->codecpar, c), "video parameters");
    if (hevc) e.stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    e.stream->time_base = c->time_base;
    e.stream->avg_frame_rate = c->framerate;
    if (!movie.timecode.empty()) av_dict_set(&e.stream->metadata, "timecode", movie.timecode.c_str(), 0);
    return e;
}

using SoundCodec = MediaFixtures::MovieLayout::SoundCodec;

// PCM uses interleaved 16-bit samples and AAC planar floats; writeSound chooses its copy loop by
// that format. The time base is one sample, so the position in samples serves directly as the pts.
Encoder openAudio(AVFormatContext* fmt, const Sound& sound, SoundCodec kind = SoundCodec::aac) {
    const char* name = kind == SoundCodec::pcmLittle ? "pcm_s16le" : kind == SoundCodec::pcmBig ? "pcm_s16be" : "aac";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    Encoder e = newEncoder(fmt, codec);
    AVCodecContext* c = e.ctx;
    c->sample_rate = sound.sampleRate;
    av_channel_layout_default(&c->ch_layout, sound.channels);
    c->sample_fmt = kind == SoundCodec::aac ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    if (kind == SoundCodec::aac) c->bit_rate = 96000;
    c->time_base = AVRational{1, sound.sampleRate};
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(c, codec, nullptr), "open audio encoder");
    check(avcodec_parameters_from_context(e.stream->codecpar, c), "audio parameters");
    e.stream->time_base = c->time_base;
    return e;
}

// Encodes sound frames up to `untilFrame` (in samples); `at` is how far it got.
void writeSound(AVFormatContext* fmt, Encoder& e, const Sound& sound, std::int64_t& at, std::int64_t untilFrame) {
    // PCM encoders report a frame size of 0 because they accept any length; 1024 samples is then
    // used.
    const int size = e.ctx->frame_size > 0 ? e.ctx->frame_size : 1024;
    const std::int64_t total = sound.frames();
    AVFrame* f = av_frame_alloc();
    // Blocks are never cut at untilFrame, so the position can pass it by less than a block. With
    // 1024-sample blocks and a target of 1600, two blocks are written and the position is 2048; a
    // next target of 3200 continues from there. Only the last block of the sound may be shorter.
    while (at < std::min(untilFrame, total)) {
        const int n = static_cast<int>(std::min<std::int64_t>(size, total - at));
        f->nb_samples = n;
        f->format = e.ctx->sample_fmt;
        f->sample_rate = sound.sampleRate;
        av_channel_layout_copy(&f->ch_layout, &e.ctx->ch_layout);
        check(av_frame_get_buffer(f, 0), "audio buffer");
        if (e.ctx->sample_fmt == AV_SAMPLE_FMT_S16) {
            auto* out = reinterpret_cast<std::int16_t*>(f->data[0]);
            for (std::int64_t i = 0; i < std::int64_t{n} * sound.channels; ++i) {
                // Clamping first keeps a sample beyond full scale from overflowing 16 bits; the
                // result lies within -32767 to 32767.
                const float v = std::clamp(sound.samples[static_cast<std::size_t>(at * sound.channels + i)], -1.0f, 1.0f);
                out[i] = static_cast<std::int16_t>(std::lrint(v * 32767.0f));
            }
        } else {
            for (int c = 0; c < sound.channels; ++c) {
                auto* plane = reinterpret_cast<float*>(f->data[c]);
                for (int i = 0; i < n; ++i)
                    plane[i] = sound.samples[static_cast<std::size_t>((at + i) * sound.channels + c)];
            }
        }
        f->pts = at;
        drain(fmt, e, f);
        // Drops this frame's buffer and resets its fields, which is why format, rate and layout
        // are set again for each block. The encoder may still hold its own reference to the old
        // buffer.
        av_frame_unref(f);
        at += n;
    }
    av_frame_free(&f);
}

// Writes the turn into the picture track's header as cameras do (a, b, c, d
// of the matrix: 90 degrees clockwise is 0, 1, -1, 0), after the file is
// made: the muxer's own conversion of a display matrix has changed sign
// between FFmpeg versions, a camera's file never does.
void writeTurn(const std::string& path, int turn) {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f) fail("turn");
    std::vector<unsigned char> bytes;
    unsigned char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    const char* type = "tkhd";
    // The first track header is the picture's, because writeDrawnVideo creates the video stream
    // before the sound streams. The length of 4 leaves out the string's terminating zero.
    auto at = std::search(bytes.begin(), bytes.end(), type, type + 4);
    if (at == bytes.end()) {
        std::fclose(f);
        fail("no track header");
    }
    const auto pos = static_cast<std::size_t>(at - bytes.begin());
    // Offset of the matrix counted from the type letters. Version 1 headers store the creation
    // time, modification time and duration in 8 bytes instead of 4, which moves the matrix 12
    // bytes on, from 44 to 56.
    const std::size_t matrix = pos + (bytes[pos + 4] == 1 ? 56 : 44);
    const std::int32_t one = 0x10000;
    std::int32_t a = one, b = 0, c = 0, d = one;
    switch (turn) {
    case 90: a = 0; b = one; c = -one; d = 0; break;
    case 180: a = -one; d = -one; break;
    case 270: a = 0; b = -one; c = one; d = 0; break;
    default: break;
    }
    // Entries are 16.16 fixed point, so 0x10000 is 1, except the last column, which is 2.30, so
    // 0x40000000 is 1. The translation stays zero.
    const std::int32_t values[9] = {a, b, 0, c, d, 0, 0, 0, 0x40000000};
    unsigned char out[36];
    for (int i = 0; i < 9; ++i) {
        const auto v = static_cast<std::uint32_t>(values[i]);
        // MP4 numbers are big-endian: -1 (0xFFFF0000) is written as the bytes FF FF 00 00.
        for (int k = 0; k < 4; ++k) out[i * 4 + k] = static_cast<unsigned char>(v >> (24 - 8 * k));
    }
    if (std::fseek(f, static_cast<long>(matrix), SEEK_SET) != 0 || std::fwrite(out, 1, 36, f) != 36) {
        std::fclose(f);
        fail("turn");
    }
    std::fclose(f);
}

// Sets each sound track header's enabled flag to `enabled` (in track order).
// The muxer takes the flag from the stream's default disposition but enables
// the first sound track when no stream has it, so a movie whose sound tracks
// are all disabled (as other writers make them) is mended here.
void writeSoundFlags(const std::string& path, const std::vector<bool>& enabled) {
    namespace RA = RemoteAudio;
    std::vector<std::uint8_t> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto top = RA::boxes(0, 0, static_cast<std::int64_t>(bytes.size()), bytes);
    const RA::Box* moov = RA::firstBox(top, "moov");
    if (!moov) fail("no moov");
    std::size_t index = 0;
    std::vector<std::pair<std::int64_t, bool>> patches;
    for (const RA::Box& trak : RA::boxes(moov->start, moov->header, moov->size, bytes)) {
        if (trak.type != "trak") continue;
        const auto kids = RA::boxes(trak.start, trak.header, trak.size, bytes);
        const RA::Box* mdia = RA::firstBox(kids, "mdia");
        const RA::Box* tkhd = RA::firstBox(kids, "tkhd");
        if (!mdia || !tkhd) continue;
        const auto media = RA::boxes(mdia->start, mdia->header, mdia->size, bytes);
        const RA::Box* hdlr = RA::firstBox(media, "hdlr");
        // The handler type follows 4 bytes of version and flags and 4 reserved bytes. Tracks of
        // other kinds are skipped without advancing the index, so `enabled` lines up with the
        // sound tracks alone; tracks beyond its end stay untouched.
        if (!hdlr || RA::fourCC(hdlr->payload() + 8, bytes) != "soun" || index >= enabled.size()) continue;
        // The version byte comes first and the three flag bytes after it, so offset 3 is the
        // lowest flag byte, whose bit 0 means enabled.
        patches.emplace_back(tkhd->payload() + 3, enabled[index++]);
    }
    // Opening for reading as well as writing keeps the existing contents; a plain output stream
    // would truncate the movie.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    for (const auto& [at, on] : patches) {
        // Only bit 0 changes: a byte of 3 becomes 2 when disabled, and 2 becomes 3 when enabled.
        const auto flags = static_cast<char>(on ? bytes[at] | 1 : bytes[at] & ~1);
        out.seekp(at);
        out.write(&flags, 1);
    }
    if (!out) fail("track flags");
}

void openFile(Output& out, const std::string& path, const char* container) {
    check(avformat_alloc_output_context2(&out.fmt, nullptr, container, path.c_str()), "container");
    check(avio_open(&out.fmt->pb, path.c_str(), AVIO_FLAG_WRITE), "open file");
}

}  // namespace

// libx265 3.5 keeps a few buffers of every encoder it opens to the end of the
// process; the leak checker is told so, for the test programs that write HEVC.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

void MediaFixtures::writeVideo(const std::string& path, const MovieLayout& movie) {
    writeDrawnVideo(path, movie, nullptr);
}

void writeDrawnVideo(const std::string& path, const MediaFixtures::MovieLayout& movie, const DrawLuma& draw) {
    using MovieLayout = MediaFixtures::MovieLayout;
    // Rate and spacing are used as divisors below, so zero is refused. A width of 16 still gives
    // each of the 12 bars at least one column.
    if (movie.width < 16 || movie.height < 16 || movie.rateNum <= 0 || movie.rateDen <= 0 || movie.gop <= 0 ||
        movie.bFrames < 0 || movie.lateFrames < 0)
        fail("bad layout");
    // The encoders' summaries are no business of a test's output.
    av_log_set_level(AV_LOG_ERROR);
    Output out;
    openFile(out, path, movie.container.c_str());
    AVFormatContext* fmt = out.fmt;
    Encoder video = openVideo(fmt, movie);
    // Every sound track with its sound and enabled flag, `sound` first.
    std::vector<std::pair<const Sound*, bool>> sounds;
    if (movie.sound) sounds.emplace_back(&*movie.sound, movie.soundEnabled);
    for (const auto& more : movie.moreSounds) sounds.emplace_back(&more.sound, more.enabled);
    std::vector<Encoder> audio;
    std::vector<bool> enabled;
    for (const auto& [sound, on] : sounds) {
        audio.push_back(openAudio(fmt, *sound, movie.soundCodec));
        // One enabled track needs no mark (the muxer enables the first of a
        // kind); with several, the marked ones are enabled.
        if (sounds.size() > 1) audio.back().stream->disposition = on ? AV_DISPOSITION_DEFAULT : 0;
        enabled.push_back(on);
    }
    for (const auto& [k, v] : movie.tags) av_dict_set(&fmt->metadata, k.c_str(), v.c_str(), 0);
    AVDictionary* options = nullptr;
    std::string flags;
    if (movie.quickTimeKeys) flags += "+use_metadata_tags";
    if (movie.headerFirst) flags += "+faststart";
    if (movie.fragmented) flags += "+frag_keyframe+empty_moov";
    if (!flags.empty()) av_dict_set(&options, "movflags", flags.c_str(), 0);
    const int rc = avformat_write_header(fmt, &options);
    // Freed before the result is checked, because a failed check throws and the options would
    // leak. The muxer leaves entries it did not use in the dictionary.
    av_dict_free(&options);
    check(rc, "header");

    const bool tenBit = movie.codec == MovieLayout::Codec::hevc10;
    // Rounded to the nearest frame: 2 seconds at 30000/1001 is 59.94, so 60 frames.
    const auto frames = static_cast<int>(std::llround(movie.seconds * movie.rateNum / movie.rateDen));
    AVFrame* f = av_frame_alloc();
    f->width = movie.width;
    f->height = movie.height;
    f->format = video.ctx->pix_fmt;
    check(av_frame_get_buffer(f, 0), "picture buffer");
    std::vector<std::int64_t> soundAt(audio.size(), 0);
    for (int n = 0; n < frames; ++n) {
        // The time at which frame n ends. Each sound track is written up to there before the
        // picture, which keeps the streams close together in the file and the muxer's interleaving
        // queue short.
        const double t = static_cast<double>(n + 1) * movie.rateDen / movie.rateNum;
        for (std::size_t i = 0; i < audio.size(); ++i)
            writeSound(fmt, audio[i], *sounds[i].first, soundAt[i],
                       static_cast<std::int64_t>(t * sounds[i].first->sampleRate));
        // The encoder may still refer to the buffer of the previous frame; this makes a private
        // copy if so, and drawing cannot alter a picture waiting to be encoded.
        check(av_frame_make_writable(f), "picture buffer");
        // The callback fills eight-bit luma of the stored picture itself, so turn and noise are
        // not applied to its pixels. Ten-bit movies get the numbered bars instead.
        if (draw && !tenBit) {
            draw(n, f->data[0], f->linesize[0], movie.width, movie.height);
            for (int p = 1; p < 3; ++p)
                for (int y = 0; y < (movie.height + 1) / 2; ++y)
                    std::memset(f->data[p] + y * f->linesize[p], 128, static_cast<std::size_t>((movie.width + 1) / 2));
        } else {
            drawFrame(f, n, movie.turn, tenBit, movie.noise);
        }
        // lateFrames shifts the time but not the drawn number: with 3 at 30 frames a second, frame
        // 0 is shown at 0.1 s.
        f->pts = n + movie.lateFrames;
        // Asks for a keyframe at each multiple of the spacing, so with a gop of 30 at frames 0, 30
        // and 60.
        f->pict_type = n % movie.gop == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        drain(fmt, video, f);
    }
    av_frame_free(&f);
    // Releases the pictures the encoder still holds back; the sound that outlasts the pictures
    // follows, then each sound encoder's own flush.
    drain(fmt, video, nullptr);
    for (std::size_t i = 0; i < audio.size(); ++i) {
        writeSound(fmt, audio[i], *sounds[i].first, soundAt[i], sounds[i].first->frames());
        drain(fmt, audio[i], nullptr);
    }
    check(av_write_trailer(fmt), "trailer");
    // The patches below reopen the file by its path, so buffered bytes must be on disk and the
    // handle closed first.
    avio_closep(&fmt->pb);
    if (movie.turn != 0) writeTurn(path, movie.turn);
    if (!enabled.empty() && std::none_of(enabled.begin(), enabled.end(), [](bool on) { return on; }))
        writeSoundFlags(path, enabled);
}

void MediaFixtures::writeCoverArtAudio(const std::string& path, const Sound& sound) {
    // The cover: one small JPEG.
    const AVCodec* jpeg = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!jpeg) fail("no JPEG encoder");
    AVCodecContext* jc = avcodec_alloc_context3(jpeg);
    jc->width = 64;
    jc->height = 64;
    jc->pix_fmt = AV_PIX_FMT_YUVJ420P;
    jc->time_base = AVRational{1, 1};
    check(avcodec_open2(jc, jpeg, nullptr), "open JPEG encoder");
    AVFrame* f = av_frame_alloc();
    f->width = 64;
    f->height = 64;
    f->format = AV_PIX_FMT_YUVJ420P;
    check(av_frame_get_buffer(f, 0), "picture buffer");
    drawFrame(f, 1234, 0, false);
    AVPacket* cover = av_packet_alloc();
    check(avcodec_send_frame(jc, f), "encode cover");
    // Ends the input so that the single picture comes out at once, without waiting for more
    // frames.
    check(avcodec_send_frame(jc, nullptr), "encode cover");
    check(avcodec_receive_packet(jc, cover), "encode cover");
    av_frame_free(&f);

    Output out;
    openFile(out, path, "ipod");
    AVFormatContext* fmt = out.fmt;
    Encoder audio = openAudio(fmt, sound);
    AVStream* pic = avformat_new_stream(fmt, nullptr);
    if (!pic) fail("memory");
    // Copies the size and codec data into the stream, after which the JPEG encoder is no longer
    // needed.
    check(avcodec_parameters_from_context(pic->codecpar, jc), "cover parameters");
    avcodec_free_context(&jc);
    // Marks the stream as a cover picture rather than a video track; it carries just the one
    // packet.
    pic->disposition |= AV_DISPOSITION_ATTACHED_PIC;
    pic->time_base = AVRational{1, 90000};
    check(avformat_write_header(fmt, nullptr), "header");
    cover->stream_index = pic->index;
    cover->pts = cover->dts = 0;
    cover->flags |= AV_PKT_FLAG_KEY;
    check(av_interleaved_write_frame(fmt, cover), "cover");
    av_packet_free(&cover);
    std::int64_t at = 0;
    writeSound(fmt, audio, sound, at, sound.frames());
    drain(fmt, audio, nullptr);
    check(av_write_trailer(fmt), "trailer");
}

int MediaFixtures::barsNumber(const std::uint8_t* grey, int width, int height, int stride) {
    int n = 0;
    // A quarter of the way down is the middle of the bars' half. Columns are read at each bar's
    // centre, away from edges blurred by scaling or compression: at width 320, bars 0 and 1 are
    // read at x = 13 and 40.
    const int y = height / 4;
    for (int bar = 0; bar < kBars; ++bar) {
        const int x = (2 * bar + 1) * width / (2 * kBars);
        // The leftmost bar is read first and shifted up, matching the highest bit in uprightLuma.
        // The threshold of 128 lies between the two drawn levels, 16 and 235.
        n = (n << 1) | (grey[y * stride + x] > 128 ? 1 : 0);
    }
    return n;
}

// x1 and y1 are exclusive, and an empty rectangle gives 0 rather than a division by zero.
double MediaFixtures::meanGrey(const std::uint8_t* grey, int stride, int x0, int y0, int x1, int y1) {
    double sum = 0;
    std::int64_t count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            sum += grey[y * stride + x];
            ++count;
        }
    return count ? sum / static_cast<double>(count) : 0;
}

// Returns a byte offset in the file, or -1 if the file cannot be opened or no packet qualifies.
// Packets of all streams are tested in the order the demuxer delivers them, so the result is the
// first match in reading order, not necessarily the one with the earliest time.
std::int64_t MediaFixtures::firstPacketAtOrAfter(const std::string& path, double seconds) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return -1;
    std::int64_t at = -1;
    AVPacket* pkt = av_packet_alloc();
    while (at < 0 && av_read_frame(fmt, pkt) >= 0) {
        const double t = static_cast<double>(pkt->pts) * av_q2d(fmt->streams[pkt->stream_index]->time_base);
        // A packet of unknown position has pos -1, which leaves the loop condition true, so the
        // search goes on to the next packet.
        if (t >= seconds) at = pkt->pos;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return at;
}

}  // namespace sonark::test
