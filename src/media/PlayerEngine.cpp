#include "media/PlayerEngine.h"

#include "media/FfmpegSupport.h"
#include "media/VideoGeometry.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <time.h>

namespace sonark {

namespace {

class SystemSteadyClock final : public SteadyClock {
public:
    double now() const override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
};

struct EngineSwsFree {
    void operator()(SwsContext* p) const { sws_freeContext(p); }
};

// Times equal within a microsecond are the same time (a frame at 2.5 s shows
// at a playhead of 2.5 s, whatever the rounding of its timestamp).
constexpr double timeSlack = 1e-6;

// The engine's thread rechecks its read-ahead at least this often: a playhead
// on a steady clock moves without telling it.
constexpr auto demuxRecheck = std::chrono::milliseconds(10);

// A picture queue is bounded by count as well as by time, so a movie with a
// broken time base cannot fill memory (120 pictures at 960x540 is 250 MB).
constexpr std::size_t maxQueuedFrames = 120;

// A seek is finished once this much sound past the target is decoded (or the
// sound ends): the first pull after it plays from the target at once.
constexpr double seekSoundReady = 0.1;

// What the user reads about a movie the player cannot play.
const std::string unplayableText = "This video can't be played here: its file can't be read.";

struct SoundChunk {
    double start = 0;
    std::vector<float> samples;  // interleaved stereo
    std::size_t used = 0;        // frames already handed out or dropped

    std::size_t framesLeft() const { return samples.size() / 2 - used; }
    double end() const { return start + static_cast<double>(samples.size() / 2) / PlayerEngine::soundRate; }
    double nextTime() const { return start + static_cast<double>(used) / PlayerEngine::soundRate; }
};

}  // namespace

std::shared_ptr<SteadyClock> SteadyClock::system() {
    static const auto clock = std::make_shared<SystemSteadyClock>();
    return clock;
}

struct PlayerEngine::State {
    // Set at opening, then read only.
    Options options;
    std::shared_ptr<SteadyClock> clock;
    std::stop_source stopSource;
    std::unique_ptr<ff::InputFile> input;
    AVStream* video = nullptr;
    AVStream* sound = nullptr;
    ff::CodecContextPtr videoDecoder;
    ff::CodecContextPtr soundDecoder;
    ff::DisplayTurn turn;
    double startSeconds = 0;  // the container's start: media time 0
    double frameSeconds = 1.0 / 30;
    double duration = 0;
    bool hasVideo = false;
    bool hasSound = false;
    int shownWidth = 0;
    int shownHeight = 0;

    // The engine's thread only.
    ff::SwrPtr swr;
    std::unique_ptr<SwsContext, EngineSwsFree> sws;
    double dropBefore = 0;  // pictures ending and sound before this are dropped (exact seeks)
    // A packet of the track came since the movie opened.
    bool pictureRead = false;
    bool soundRead = false;
    // Until a track's first packet: where and when its sample lies that the
    // demuxer hands over next (none: not known).
    struct PendingSample {
        std::int64_t pos = 0;
        double seconds = 0;
    };
    std::optional<PendingSample> picturePending;
    std::optional<PendingSample> soundPending;
    std::thread thread;

    // Guarded by mutex.
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool closing = false;
    bool closed = false;
    std::optional<double> seekTarget;  // asked, not yet taken by the thread
    bool seekUnderWay = false;         // taken, not yet finished
    std::function<void(bool)> seekDone;
    std::vector<std::function<void(bool)>> prerollDone;
    double rate = 0;
    Status status = Status::paused;
    WaitReason reason = WaitReason::none;
    double anchorMedia = 0;   // the playhead when the clock below read anchorSteady
    double anchorSteady = 0;  // (while playing) the steady time playback left anchorMedia
    bool soundOut = false;
    double soundLatency = 0;
    std::int64_t pulled = 0;  // frames pulled since playing last (re)started, with an output
    std::deque<std::shared_ptr<PlayerFrame>> frames;
    std::shared_ptr<const PlayerFrame> shown;
    std::deque<SoundChunk> ring;
    double videoEnd = 0;
    double soundEnd = 0;
    bool endRead = false;  // every packet read and decoded (or a failure ended reading)
    bool atEnd = false;
    std::string failure;
    int viewWidth = 0;
    int viewHeight = 0;

    // --- under mutex ---

    double endTime() const {
        if (!endRead) return duration;
        double e = 0;
        if (hasVideo) e = std::max(e, videoEnd);
        if (hasSound) e = std::max(e, soundEnd);
        return e;
    }

    double buffered() const {
        if (endRead) return endTime();
        double e = std::numeric_limits<double>::infinity();
        if (hasVideo) e = std::min(e, videoEnd);
        if (hasSound) e = std::min(e, soundEnd);
        return e;
    }

    double mediaNow(double now) const {
        if (status != Status::playing || now < anchorSteady) return anchorMedia;
        if (soundOut && hasSound) {
            const double heard = static_cast<double>(pulled) / soundRate - soundLatency;
            return anchorMedia + std::max(0.0, heard);
        }
        return anchorMedia + (now - anchorSteady) * rate;
    }

    bool ringEmpty() const {
        return std::all_of(ring.begin(), ring.end(), [](const SoundChunk& c) { return c.framesLeft() == 0; });
    }

    // Brings the status and the queues up to the clock; `done` collects the
    // completions to call once the lock is released.
    void update(double now, std::vector<std::function<void()>>& done) {
        if (closing) return;
        checkSeek(done);
        if (seekTarget || seekUnderWay) return;  // the playhead waits at the target
        if (status == Status::playing && now >= anchorSteady) {
            const double t = mediaNow(now);
            const double end = endTime();
            const bool starvedOut = soundOut && hasSound && !endRead && ringEmpty() && t >= soundEnd - timeSlack;
            if (endRead && t >= end - timeSlack) {
                anchorMedia = end;
                rate = 0;
                status = Status::paused;
                reason = WaitReason::none;
                atEnd = true;
            } else if (!endRead && (t > buffered() + timeSlack || starvedOut)) {
                anchorMedia = std::min(t, buffered());
                status = Status::waiting;
                reason = WaitReason::buffering;
            }
        }
        if (status == Status::waiting && reason == WaitReason::buffering && rate > 0) {
            const double need = std::min(anchorMedia + options.preroll, endTime());
            if (endRead || buffered() >= need - timeSlack) {
                status = Status::playing;
                reason = WaitReason::none;
                anchorSteady = std::max(now, anchorSteady);
                pulled = 0;
            }
        }
        const double t = mediaNow(now);
        while (!frames.empty() && frames.front()->time <= t + timeSlack) {
            shown = frames.front();
            frames.pop_front();
        }
        if (!soundOut) dropSoundBefore(t);
        checkPreroll(t, done);
    }

    void dropSoundBefore(double t) {
        while (!ring.empty()) {
            SoundChunk& c = ring.front();
            if (c.end() <= t + timeSlack) {
                ring.pop_front();
                continue;
            }
            if (c.nextTime() < t) {
                const auto skip = static_cast<std::size_t>(std::llround((t - c.start) * soundRate));
                c.used = std::max(c.used, std::min(skip, c.samples.size() / 2));
            }
            break;
        }
    }

    void checkSeek(std::vector<std::function<void()>>& done) {
        if (!seekUnderWay || seekTarget) return;
        const double target = anchorMedia;
        const bool pictureReady = !hasVideo || !frames.empty() || endRead;
        const bool soundReady = !hasSound || endRead || soundEnd >= std::min(target + seekSoundReady, duration) - timeSlack;
        if (!pictureReady || !soundReady) return;
        seekUnderWay = false;
        if (status == Status::waiting && reason == WaitReason::seeking) reason = WaitReason::buffering;
        if (auto d = std::move(seekDone)) done.push_back([d = std::move(d)] { d(true); });
        seekDone = nullptr;
    }

    void checkPreroll(double t, std::vector<std::function<void()>>& done) {
        if (prerollDone.empty()) return;
        if (!endRead && buffered() < std::min(t + options.preroll, endTime()) - timeSlack) return;
        for (auto& d : prerollDone) done.push_back([d = std::move(d)] { d(true); });
        prerollDone.clear();
    }

    bool readEnough(double now) const {
        if (frames.size() >= maxQueuedFrames) return true;
        return buffered() >= mediaNow(now) + options.readAhead;
    }

    static void run(std::vector<std::function<void()>>& done) {
        for (auto& d : done) d();
        done.clear();
    }

    // --- the engine's thread ---

    void demux() {
        ff::PacketPtr packet = ff::makePacket();
        ff::FramePtr frame = ff::makeFrame();
        std::vector<std::function<void()>> done;
        for (;;) {
            std::optional<double> seekTo;
            {
                std::unique_lock lock(mutex);
                for (;;) {
                    if (closing) return;
                    if (seekTarget) break;
                    update(clock->now(), done);
                    if (!done.empty()) {
                        lock.unlock();
                        run(done);
                        lock.lock();
                        continue;
                    }
                    if (!endRead && !readEnough(clock->now())) break;
                    wake.wait_for(lock, demuxRecheck);
                }
                if (seekTarget) {
                    seekTo = *seekTarget;
                    seekTarget.reset();
                    seekUnderWay = true;
                    frames.clear();
                    ring.clear();
                    videoEnd = soundEnd = *seekTo;
                    endRead = false;
                    atEnd = false;
                    // Under the lock, so a newer seek's break cannot fall in
                    // between and be cleared.
                    input->resumeReads();
                }
            }
            if (seekTo) {
                seekFile(*seekTo);
                continue;
            }
            const int rc = av_read_frame(input->get(), packet.get());
            if (rc == AVERROR_EXIT) continue;  // a seek or close broke the read: its packet is dropped
            // A break in the middle of a sample hands back the part read
            // before it: that cut packet is dropped too, never decoded. Only
            // this thread resumes reads, so a break during the read is still
            // marked here.
            if (rc >= 0 && hasVideo && packet->stream_index == video->index) {
                pictureRead = true;
                picturePending.reset();
            }
            if (rc >= 0 && hasSound && packet->stream_index == sound->index) {
                soundRead = true;
                soundPending.reset();
            }
            if (rc >= 0 && input->readsBroken()) {
                av_packet_unref(packet.get());
                continue;
            }
            if (rc == AVERROR_EOF) {
                drain(frame.get());
                markEnd(mediaElsewhere() ? unplayableText : std::string());
                continue;
            }
            if (rc >= 0 && (passed(picturePending, *packet) || passed(soundPending, *packet))) {
                av_packet_unref(packet.get());
                markEnd(unplayableText);
                continue;
            }
            if (rc < 0) {
                std::string text = unplayableText;
                if (const auto failure = input->inputFailure()) {
                    try {
                        std::rethrow_exception(failure);
                    } catch (const Failure& f) {
                        text = f.userText();
                    } catch (...) {
                    }
                }
                markEnd(text);
                continue;
            }
            if (hasVideo && packet->stream_index == video->index) {
                if (avcodec_send_packet(videoDecoder.get(), packet.get()) >= 0) receiveVideo(frame.get());
            } else if (hasSound && packet->stream_index == sound->index) {
                if (avcodec_send_packet(soundDecoder.get(), packet.get()) >= 0) receiveSound(frame.get());
            }
            av_packet_unref(packet.get());
        }
    }

    // The whole file was read and a track whose index lists samples gave not
    // one packet: its samples lie in another file (a data reference the
    // demuxer is told never to follow). Waiting would show a spinner for good,
    // and playing one track without the other is not this movie either.
    bool mediaElsewhere() const {
        return (hasVideo && !pictureRead && avformat_index_get_entries_count(video) > 0) ||
               (hasSound && !soundRead && avformat_index_get_entries_count(sound) > 0);
    }

    // The demuxer hands over a file's samples in the order they lie in it,
    // never one of a track that lies later in the file and is not earlier
    // in time than the next sample of another track. So a packet of another
    // track lying past a track's pending sample, and not before it in time,
    // says that sample is not read from this file: the track lies in another
    // file. Said then, a remote movie fails without being fetched to its end.
    bool passed(const std::optional<PendingSample>& pending, const AVPacket& p) const {
        if (!pending || p.pos < 0) return false;
        const AVStream* st = input->get()->streams[p.stream_index];
        const std::int64_t ts = p.dts != AV_NOPTS_VALUE ? p.dts : p.pts;
        if (ts == AV_NOPTS_VALUE) return false;
        return p.pos > pending->pos && static_cast<double>(ts) * av_q2d(st->time_base) >= pending->seconds;
    }

    // A track's first sample at or after `ts` (its own time base) by the
    // index; none past the last.
    static std::optional<PendingSample> sampleFrom(AVStream* track, std::int64_t ts) {
        const AVIndexEntry* e = avformat_index_get_entry_from_timestamp(track, ts, AVSEEK_FLAG_ANY);
        if (!e || e->pos < 0 || e->timestamp == AV_NOPTS_VALUE) return std::nullopt;
        return PendingSample{e->pos, static_cast<double>(e->timestamp) * av_q2d(track->time_base)};
    }

    // The samples the demuxer owes first from `ts` (AV_TIME_BASE; the
    // earliest int: the movie's start), for the tracks that gave no packet yet.
    void awaitFirstSamples(std::int64_t ts) {
        const auto in = [&](AVStream* track) {
            return ts == std::numeric_limits<std::int64_t>::min() ? ts : av_rescale_q(ts, AV_TIME_BASE_Q, track->time_base);
        };
        picturePending.reset();
        soundPending.reset();
        if (hasVideo && !pictureRead) picturePending = sampleFrom(video, in(video));
        if (hasSound && !soundRead) soundPending = sampleFrom(sound, in(sound));
    }

    void markEnd(const std::string& failureText) {
        std::vector<std::function<void()>> done;
        {
            std::lock_guard lock(mutex);
            endRead = true;
            if (!failureText.empty() && failure.empty()) failure = failureText;
            update(clock->now(), done);
        }
        wake.notify_all();
        run(done);
    }

    void seekFile(double target) {
        dropBefore = target;
        const auto ts = static_cast<std::int64_t>(std::llround((target + startSeconds) * AV_TIME_BASE));
        const int rc = av_seek_frame(input->get(), -1, ts, AVSEEK_FLAG_BACKWARD);
        // The demuxer resumes each track at or before its sample at the
        // target (a picture's keyframe before it); a failed seek leaves it
        // where it was.
        picturePending.reset();
        soundPending.reset();
        if (rc >= 0) awaitFirstSamples(ts);
        if (videoDecoder) avcodec_flush_buffers(videoDecoder.get());
        if (soundDecoder) avcodec_flush_buffers(soundDecoder.get());
        if (swr) swr_init(swr.get());  // drops what it held from before the seek
    }

    void drain(AVFrame* frame) {
        if (videoDecoder) {
            avcodec_send_packet(videoDecoder.get(), nullptr);
            receiveVideo(frame);
            avcodec_flush_buffers(videoDecoder.get());
        }
        if (soundDecoder) {
            avcodec_send_packet(soundDecoder.get(), nullptr);
            receiveSound(frame);
            avcodec_flush_buffers(soundDecoder.get());
        }
    }

    double frameTime(const AVFrame* f, const AVStream* st) const {
        const std::int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        if (ts == AV_NOPTS_VALUE) return dropBefore;
        return static_cast<double>(ts) * av_q2d(st->time_base) - startSeconds;
    }

    void receiveVideo(AVFrame* f) {
        while (avcodec_receive_frame(videoDecoder.get(), f) >= 0) {
            const double t = frameTime(f, video);
            double d = f->pkt_duration > 0 ? static_cast<double>(f->pkt_duration) * av_q2d(video->time_base) : 0;
            if (d <= 0) d = frameSeconds;
            if (t + d <= dropBefore + timeSlack) {
                av_frame_unref(f);
                continue;
            }
            auto picture = convert(f);
            av_frame_unref(f);
            if (!picture) continue;
            picture->time = t;
            picture->duration = d;
            std::vector<std::function<void()>> done;
            {
                std::lock_guard lock(mutex);
                if (seekTarget) return;  // a newer seek clears this anyway
                frames.push_back(std::move(picture));
                videoEnd = std::max(videoEnd, t + d);
                update(clock->now(), done);
            }
            wake.notify_all();
            run(done);
        }
    }

    std::shared_ptr<PlayerFrame> convert(const AVFrame* f) {
        int boxW = 0, boxH = 0;
        {
            std::lock_guard lock(mutex);
            boxW = viewWidth;
            boxH = viewHeight;
        }
        const bool sideways = turn.clockwise == 90 || turn.clockwise == 270;
        const std::int64_t sw = ff::squareWidth(video->codecpar) > 0 && video->codecpar->width > 0
                                    ? ff::squareWidth(video->codecpar) * f->width / video->codecpar->width
                                    : f->width;
        const double shownW = static_cast<double>(sideways ? f->height : sw);
        const double shownH = static_cast<double>(sideways ? sw : f->height);
        double scale = 1;
        if (boxW > 0 && boxH > 0) scale = std::min(boxW / shownW, boxH / shownH);
        const int outW = std::max(1, static_cast<int>(std::lround(shownW * scale)));
        const int outH = std::max(1, static_cast<int>(std::lround(shownH * scale)));
        // Scaled in the stored orientation, turned after.
        const int scaledW = sideways ? outH : outW;
        const int scaledH = sideways ? outW : outH;
        sws.reset(sws_getCachedContext(sws.release(), f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                       scaledW, scaledH, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!sws) return nullptr;
        const int* coefficients = sws_getCoefficients(f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
        sws_setColorspaceDetails(sws.get(), coefficients, f->color_range == AVCOL_RANGE_JPEG ? 1 : 0, coefficients, 1,
                                 0, 1 << 16, 1 << 16);
        auto p = std::make_shared<PlayerFrame>();
        p->width = outW;
        p->height = outH;
        p->stride = outW * 4;
        std::vector<std::uint8_t> scaled = ff::scaledPicture(sws.get(), f, scaledW, scaledH, 4);
        if (scaled.empty()) return nullptr;
        if (turn.clockwise == 0 && !turn.mirrored) {
            p->bgra = std::move(scaled);
            return p;
        }
        p->bgra.resize(static_cast<std::size_t>(p->stride) * outH);
        ff::turnPicture(scaled.data(), scaledW, scaledH, 4, turn, p->bgra.data(), p->stride);
        return p;
    }

    void receiveSound(AVFrame* f) {
        while (avcodec_receive_frame(soundDecoder.get(), f) >= 0) {
            if (!swr) {
                AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
                SwrContext* s = nullptr;
                if (swr_alloc_set_opts2(&s, &stereo, AV_SAMPLE_FMT_FLT, soundRate, &f->ch_layout,
                                        static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0 ||
                    swr_init(s) < 0) {
                    swr_free(&s);
                    av_frame_unref(f);
                    continue;
                }
                swr.reset(s);
            }
            // The time of the first sample this conversion puts out: the
            // resampler may still hold some of the previous frame.
            const double t = frameTime(f, sound) - static_cast<double>(swr_get_delay(swr.get(), soundRate)) / soundRate;
            const int room = swr_get_out_samples(swr.get(), f->nb_samples);
            SoundChunk chunk;
            chunk.start = t;
            chunk.samples.resize(static_cast<std::size_t>(std::max(room, 0)) * 2);
            std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(chunk.samples.data())};
            const int n = room > 0 ? swr_convert(swr.get(), out, room, const_cast<const std::uint8_t**>(f->extended_data),
                                                 f->nb_samples)
                                   : 0;
            av_frame_unref(f);
            if (n <= 0) continue;
            chunk.samples.resize(static_cast<std::size_t>(n) * 2);
            if (chunk.end() <= dropBefore + timeSlack) continue;
            if (chunk.start < dropBefore) {
                const auto cut = static_cast<std::size_t>(std::llround((dropBefore - chunk.start) * soundRate));
                chunk.samples.erase(chunk.samples.begin(), chunk.samples.begin() + static_cast<std::ptrdiff_t>(cut * 2));
                chunk.start = dropBefore;
            }
            std::vector<std::function<void()>> done;
            {
                std::lock_guard lock(mutex);
                if (seekTarget) return;
                soundEnd = std::max(soundEnd, chunk.end());
                ring.push_back(std::move(chunk));
                update(clock->now(), done);
            }
            wake.notify_all();
            run(done);
        }
    }

    ff::CodecContextPtr openDecoder(AVStream* st, int threads) {
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec) return nullptr;
        ff::CodecContextPtr c(avcodec_alloc_context3(codec));
        if (!c) return nullptr;
        if (avcodec_parameters_to_context(c.get(), st->codecpar) < 0) return nullptr;
        c->pkt_timebase = st->time_base;
        if (threads > 0) {
            c->thread_count = threads;
            c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        }
        if (avcodec_open2(c.get(), codec, nullptr) < 0) return nullptr;
        return c;
    }
};

PlayerEngine::PlayerEngine(std::shared_ptr<ByteInput> input, Options options) : s_(std::make_unique<State>()) {
    State& s = *s_;
    s.options = options;
    s.options.frameThreads = std::clamp(options.frameThreads, 2, 4);
    s.clock = options.clock ? options.clock : SteadyClock::system();
    s.viewWidth = std::max(0, options.viewWidth);
    s.viewHeight = std::max(0, options.viewHeight);
    std::optional<std::stop_callback<std::function<void()>>> openStop;
    if (options.openStop.stop_possible()) {
        openStop.emplace(options.openStop, std::function<void()>([&s, input] {
            s.stopSource.request_stop();
            input->interrupt();
        }));
    }
    s.input = std::make_unique<ff::InputFile>(input, s.stopSource.get_token());
    openStop.reset();
    if (s.stopSource.stop_requested()) throw MediaError(MediaCode::interrupted, "The read was stopped.");
    AVFormatContext* fmt = s.input->get();
    const int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int a = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (v >= 0 && options.decodePictures && !(fmt->streams[v]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        s.video = fmt->streams[v];
        s.videoDecoder = s.openDecoder(s.video, s.options.frameThreads);
        s.hasVideo = s.videoDecoder != nullptr;
    }
    if (a >= 0) {
        s.sound = fmt->streams[a];
        s.soundDecoder = s.openDecoder(s.sound, 0);
        s.hasSound = s.soundDecoder != nullptr;
    }
    if (!s.hasVideo && !s.hasSound)
        throw MediaError(MediaCode::noDecoder, unplayableText);
    // Everything else is neither demuxed nor kept.
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const bool used = (s.hasVideo && fmt->streams[i] == s.video) || (s.hasSound && fmt->streams[i] == s.sound);
        if (!used) fmt->streams[i]->discard = AVDISCARD_ALL;
    }
    s.startSeconds = fmt->start_time != AV_NOPTS_VALUE ? static_cast<double>(fmt->start_time) / AV_TIME_BASE : 0;
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
        s.duration = static_cast<double>(fmt->duration) / AV_TIME_BASE;
    if (s.hasVideo) {
        s.turn = ff::displayTurn(s.video);
        const auto size = ff::shownSize(s.video);
        s.shownWidth = static_cast<int>(size.width);
        s.shownHeight = static_cast<int>(size.height);
        const AVRational r = s.video->avg_frame_rate.num > 0 ? s.video->avg_frame_rate : s.video->r_frame_rate;
        if (r.num > 0 && r.den > 0) s.frameSeconds = av_q2d(av_inv_q(r));
    }
    duration_ = s.duration;
    hasVideo_ = s.hasVideo;
    hasSound_ = s.hasSound;
    shownWidth_ = s.shownWidth;
    shownHeight_ = s.shownHeight;
    s.seekUnderWay = true;  // the first pictures and sound count as a seek to 0
    // The demuxer starts at every track's first sample.
    s.awaitFirstSamples(std::numeric_limits<std::int64_t>::min());
    s.thread = std::thread([&s] { s.demux(); });
}

PlayerEngine::~PlayerEngine() { close(); }

void PlayerEngine::close() {
    std::vector<std::function<void(bool)>> cancelled;
    {
        std::lock_guard lock(s_->mutex);
        if (s_->closed) return;
        s_->closed = true;
        s_->closing = true;
        if (s_->seekDone) cancelled.push_back(std::move(s_->seekDone));
        s_->seekDone = nullptr;
        for (auto& d : s_->prerollDone) cancelled.push_back(std::move(d));
        s_->prerollDone.clear();
        s_->input->breakReads();
    }
    s_->stopSource.request_stop();
    s_->wake.notify_all();
    if (s_->thread.joinable()) s_->thread.join();
    for (auto& d : cancelled) d(false);
}

void PlayerEngine::setViewSize(int width, int height) {
    std::lock_guard lock(s_->mutex);
    s_->viewWidth = std::max(0, width);
    s_->viewHeight = std::max(0, height);
}

void PlayerEngine::seek(double seconds, std::function<void(bool)> done) {
    std::function<void(bool)> replaced;
    {
        std::lock_guard lock(s_->mutex);
        if (s_->closing) {
            replaced = std::move(done);
        } else {
            if (!std::isfinite(seconds)) seconds = 0;
            const double limit = s_->duration > 0 ? s_->duration : s_->endTime();
            seconds = std::clamp(seconds, 0.0, std::max(limit, 0.0));
            replaced = std::move(s_->seekDone);
            s_->seekDone = std::move(done);
            s_->seekTarget = seconds;
            s_->anchorMedia = seconds;
            s_->atEnd = false;
            if (s_->rate > 0) {
                s_->status = Status::waiting;
                s_->reason = WaitReason::seeking;
            }
            s_->input->breakReads();
        }
    }
    s_->wake.notify_all();
    if (replaced) replaced(false);
}

void PlayerEngine::preroll(std::function<void(bool)> done) {
    if (!done) return;
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard lock(s_->mutex);
        if (s_->closing) {
            ready.push_back([d = std::move(done)] { d(false); });
        } else {
            s_->prerollDone.push_back(std::move(done));
            s_->update(s_->clock->now(), ready);
        }
    }
    s_->wake.notify_all();
    State::run(ready);
}

void PlayerEngine::play() { startAt(-std::numeric_limits<double>::infinity()); }

void PlayerEngine::startAt(double steadyTime) {
    std::vector<std::function<void()>> done;
    {
        std::lock_guard lock(s_->mutex);
        if (s_->closing) return;
        const double now = s_->clock->now();
        if (s_->status == Status::playing) s_->anchorMedia = s_->mediaNow(now);
        s_->rate = 1;
        s_->anchorSteady = std::max(now, steadyTime);
        const bool seeking = s_->seekTarget || s_->seekUnderWay;
        s_->status = Status::waiting;
        s_->reason = seeking ? WaitReason::seeking : WaitReason::buffering;
        s_->update(now, done);
    }
    s_->wake.notify_all();
    State::run(done);
}

void PlayerEngine::pause() {
    {
        std::lock_guard lock(s_->mutex);
        const double now = s_->clock->now();
        s_->anchorMedia = s_->mediaNow(now);
        s_->rate = 0;
        s_->status = Status::paused;
        s_->reason = WaitReason::none;
    }
    s_->wake.notify_all();
}

void PlayerEngine::setPrerollSeconds(double seconds) {
    {
        std::lock_guard lock(s_->mutex);
        s_->options.preroll = std::max(0.0, seconds);
    }
    s_->wake.notify_all();
}

double PlayerEngine::rate() const {
    std::lock_guard lock(s_->mutex);
    return s_->rate;
}

PlayerEngine::Status PlayerEngine::status() const {
    std::vector<std::function<void()>> done;
    Status st;
    {
        std::lock_guard lock(s_->mutex);
        const double now = s_->clock->now();
        s_->update(now, done);
        st = s_->status;
        if (st == Status::playing && now < s_->anchorSteady) st = Status::waiting;
    }
    State::run(done);
    return st;
}

PlayerEngine::WaitReason PlayerEngine::waitReason() const {
    std::vector<std::function<void()>> done;
    WaitReason r;
    {
        std::lock_guard lock(s_->mutex);
        const double now = s_->clock->now();
        s_->update(now, done);
        r = s_->reason;
        if (s_->status == Status::playing && now < s_->anchorSteady) r = WaitReason::scheduled;
    }
    State::run(done);
    return r;
}

double PlayerEngine::currentTime() const {
    std::vector<std::function<void()>> done;
    double t;
    {
        std::lock_guard lock(s_->mutex);
        const double now = s_->clock->now();
        s_->update(now, done);
        t = s_->mediaNow(now);
    }
    s_->wake.notify_all();
    State::run(done);
    return t;
}

double PlayerEngine::bufferedUntil() const {
    std::lock_guard lock(s_->mutex);
    if (s_->seekTarget) return s_->anchorMedia;
    // The whole movie counts as read only once its end was: the last
    // pictures decoded do not yet say that no packet follows.
    if (s_->endRead) return std::max(s_->buffered(), s_->duration);
    return std::min(s_->buffered(), std::max(0.0, s_->duration - 1e-3));
}

bool PlayerEngine::atEnd() const {
    std::vector<std::function<void()>> done;
    bool end;
    {
        std::lock_guard lock(s_->mutex);
        s_->update(s_->clock->now(), done);
        end = s_->atEnd;
    }
    State::run(done);
    return end;
}

std::shared_ptr<const PlayerFrame> PlayerEngine::currentFrame() {
    std::vector<std::function<void()>> done;
    std::shared_ptr<const PlayerFrame> frame;
    {
        std::lock_guard lock(s_->mutex);
        s_->update(s_->clock->now(), done);
        frame = s_->shown;
    }
    s_->wake.notify_all();
    State::run(done);
    return frame;
}

std::string PlayerEngine::failure() const {
    std::lock_guard lock(s_->mutex);
    return s_->failure;
}

void PlayerEngine::attachSoundOut(bool attached) {
    {
        std::lock_guard lock(s_->mutex);
        const double now = s_->clock->now();
        if (s_->status == Status::playing) {
            s_->anchorMedia = s_->mediaNow(now);
            s_->anchorSteady = std::max(now, s_->anchorSteady);
        }
        s_->pulled = 0;
        s_->soundOut = attached;
    }
    s_->wake.notify_all();
}

std::size_t PlayerEngine::pullSound(float* out, std::size_t frames) {
    std::vector<std::function<void()>> done;
    std::size_t given = 0;
    {
        std::lock_guard lock(s_->mutex);
        const double now = s_->clock->now();
        s_->update(now, done);
        if (s_->soundOut && s_->status == Status::playing && now >= s_->anchorSteady) {
            while (given < frames && !s_->ring.empty()) {
                SoundChunk& c = s_->ring.front();
                const std::size_t n = std::min(frames - given, c.framesLeft());
                std::memcpy(out + given * 2, c.samples.data() + c.used * 2, n * 2 * sizeof(float));
                c.used += n;
                given += n;
                if (c.framesLeft() == 0) s_->ring.pop_front();
            }
            s_->pulled += static_cast<std::int64_t>(given);
        }
    }
    s_->wake.notify_all();
    State::run(done);
    return given;
}

void PlayerEngine::setSoundLatency(double seconds) {
    std::lock_guard lock(s_->mutex);
    s_->soundLatency = std::max(0.0, seconds);
}

}  // namespace sonark
