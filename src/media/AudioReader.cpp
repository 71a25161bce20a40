#include "media/AudioReader.h"

#include "core/AnalysisRate.h"
#include "media/FfmpegSupport.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace sonark {

static_assert(std::endian::native == std::endian::little,
              "readers hand out native floats as little-endian samples");

namespace {

// A track that stops more than this short of its declared length was cut off
// rather than rounded: codec priming and resampler edges stay far below it
// (a few thousand samples at most), a lost tail is usually seconds.
constexpr double kTruncationSlackSeconds = 0.25;

// Consecutive packets that fail to decode before the read counts as broken.
// Single damaged packets are skipped, as FFmpeg's own tools do; a run this
// long means the stream itself is not what its header says.
constexpr int kMaxConsecutiveDecodeErrors = 32;

// Frame counts beyond this (about 18 years at 16 kHz) are no real request;
// it keeps conversions of doubles from a file or a caller inside int64.
constexpr double kMaxFrames = 9.0e15;

// The latest start or longest range a reader takes, in seconds (11.5 days).
constexpr double kMaxRangeSeconds = 1.0e6;
// Above the highest rate of real sound (768 kHz PCM; DSD decodes to less).
constexpr int maxSampleRate = 1'000'000;

bool acceptable(const OutputSettings& s) {
    return s.formatID == OutputSettings::linearPCM && s.isFloat && s.bitDepth == 32 &&
           !s.isBigEndian && (!s.isNonInterleaved || s.channels == 1) && s.channels >= 1 &&
           s.channels <= 8 && s.sampleRate >= 1000 && s.sampleRate <= 384000 &&
           s.sampleRate == std::floor(s.sampleRate);
}

}  // namespace

struct AudioReader::State {
    OutputSettings settings;
    int outRate = analysisRate;
    int outChannels = 1;
    std::unique_ptr<ff::InputFile> input;
    MediaFile::AudioTrack track;
    AVStream* stream = nullptr;
    ff::CodecContextPtr decoder;
    ff::SwrPtr swr;
    ff::FramePtr frame;
    ff::PacketPtr packet;
    AVChannelLayout swrInLayout{};
    int swrInRate = 0;
    int swrInFormat = -1;
    std::int64_t segmentIn = 0;   // input frames given to the current resampler
    std::int64_t segmentOut = 0;  // output frames it gave back
    std::vector<float> block;

    Range range;
    std::int64_t skipFrames = 0;    // output frames before the range start, still to drop
    bool skipKnown = true;          // false until the first frame's time sets skipFrames
    std::int64_t limitFrames = -1;  // output frames the range allows; -1: no limit
    double declaredEnd = 0;         // the track's declared length in seconds; 0 unknown
    // The stream's declared end in its time base, when the container states
    // it exactly: decoders hand out whole codec frames, and the samples past
    // the end (an AAC track's padding of its last frame) are not sound.
    std::int64_t trimEnd = AV_NOPTS_VALUE;

    Status status = Status::reading;
    std::optional<MediaError> error;
    std::int64_t framesRead = 0;
    bool cancelled = false;
    bool draining = false;   // the decoder was given its end
    bool flushed = false;    // the resampler gave its tail
    int decodeErrors = 0;

    ~State() { av_channel_layout_uninit(&swrInLayout); }

    void fail(MediaError e) {
        status = Status::failed;
        error = std::move(e);
    }

    bool stopped() const { return input->stopRequested(); }

    void setUpResampler(const AVFrame* f) {
        AVChannelLayout in{};
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&in, std::max(f->ch_layout.nb_channels, 1));
        else if (av_channel_layout_copy(&in, &f->ch_layout) < 0)
            throw MediaError(MediaCode::outOfMemory, "Out of memory while reading sound.");
        AVChannelLayout out{};
        av_channel_layout_default(&out, outChannels);
        SwrContext* raw = nullptr;
        int rc = swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_FLT, outRate, &in,
                                     static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
        ff::SwrPtr next(raw);
        if (rc >= 0) {
            // Mixing down keeps the loudest sum at full scale: stereo to mono is
            // the average of the two channels, not their sum times 0.707.
            av_opt_set_double(next.get(), "rematrix_maxval", 1.0, 0);
            rc = swr_init(next.get());
        }
        if (rc < 0) {
            av_channel_layout_uninit(&in);
            throw ff::toMediaError(rc, MediaCode::decodeFailed, "The sound of this file could not be converted.");
        }
        av_channel_layout_uninit(&in);
        // Compared with the frames that follow as the decoder gives them.
        AVChannelLayout seen{};
        if (av_channel_layout_copy(&seen, &f->ch_layout) < 0)
            throw MediaError(MediaCode::outOfMemory, "Out of memory while reading sound.");
        swr = std::move(next);
        segmentIn = 0;
        segmentOut = 0;
        av_channel_layout_uninit(&swrInLayout);
        swrInLayout = seen;
        swrInRate = f->sample_rate;
        swrInFormat = f->format;
    }

    // Converts `f` (or the resampler's tail when null) into `block`; returns
    // the frames kept after the range's start and end are applied.
    std::int64_t convert(const AVFrame* f) {
        block.clear();
        if (f) {
            if (f->sample_rate <= 0 || f->ch_layout.nb_channels <= 0)
                return 0;  // a frame that says nothing about its sound: nothing to convert
            // No real recording comes near this; a damaged header that claims
            // billions of samples a second would make the resampler ask for
            // gigabytes before a single sample is read.
            if (f->sample_rate > maxSampleRate)
                throw MediaError(MediaCode::decodeFailed, "The sound of this file could not be converted.");
            if (!swr || f->sample_rate != swrInRate || f->format != swrInFormat ||
                av_channel_layout_compare(&f->ch_layout, &swrInLayout) != 0) {
                if (swr) flushInto();
                setUpResampler(f);
            }
            if (!skipKnown) {
                skipKnown = true;
                const std::int64_t ts = f->best_effort_timestamp;
                const std::int64_t origin = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
                // In doubles: timestamps are the file's own and may be anything.
                const double at = ts == AV_NOPTS_VALUE
                                      ? 0
                                      : (static_cast<double>(ts) - static_cast<double>(origin)) * av_q2d(stream->time_base);
                const double skip = (range.start - at) * outRate;
                skipFrames = std::isfinite(skip) && skip > 0
                                 ? static_cast<std::int64_t>(std::min(std::round(skip), kMaxFrames))
                                 : 0;
            }
        }
        if (f) {
            const int room = swr_get_out_samples(swr.get(), f->nb_samples);
            if (room < 0) throw ff::toMediaError(room, MediaCode::decodeFailed, "The sound of this file could not be converted.");
            const int inFrames = framesBeforeEnd(f);
            const std::size_t at = block.size();
            block.resize(at + static_cast<std::size_t>(room) * outChannels);
            uint8_t* out[1] = {reinterpret_cast<uint8_t*>(block.data() + at)};
            const int got = swr_convert(swr.get(), out, room, const_cast<const uint8_t**>(f->extended_data), inFrames);
            if (got < 0) throw ff::toMediaError(got, MediaCode::decodeFailed, "The sound of this file could not be converted.");
            segmentIn += inFrames;
            segmentOut += got;
            block.resize(at + static_cast<std::size_t>(got) * outChannels);
        } else {
            flushInto();
        }
        return trim();
    }

    // The frames of `f` before the stream's declared end.
    int framesBeforeEnd(const AVFrame* f) const {
        const std::int64_t ts = f->best_effort_timestamp;
        if (trimEnd == AV_NOPTS_VALUE || ts == AV_NOPTS_VALUE) return f->nb_samples;
        if (ts >= trimEnd) return 0;
        std::int64_t span = 0;
        if (__builtin_sub_overflow(trimEnd, ts, &span)) return f->nb_samples;
        const std::int64_t left = av_rescale_q(span, stream->time_base, AVRational{1, f->sample_rate});
        return static_cast<int>(std::clamp<std::int64_t>(left, 0, f->nb_samples));
    }

    // Appends the resampler's remaining samples to `block`: as many as make
    // the segment's output span exactly its input's (the filter's ring-out
    // past the last input sample is not sound).
    void flushInto() {
        if (!swr) return;
        const std::int64_t due =
            av_rescale_rnd(segmentIn, outRate, swrInRate, AV_ROUND_NEAR_INF) - segmentOut;
        std::int64_t left = std::max<std::int64_t>(due, 0);
        while (left > 0) {
            const int room = static_cast<int>(std::min<std::int64_t>(left, 1 << 16));
            const std::size_t at = block.size();
            block.resize(at + static_cast<std::size_t>(room) * outChannels);
            uint8_t* out[1] = {reinterpret_cast<uint8_t*>(block.data() + at)};
            const int got = swr_convert(swr.get(), out, room, nullptr, 0);
            block.resize(at + static_cast<std::size_t>(std::max(got, 0)) * outChannels);
            if (got <= 0) break;
            segmentOut += got;
            left -= got;
        }
    }

    std::int64_t trim() {
        std::int64_t frames = static_cast<std::int64_t>(block.size()) / outChannels;
        if (skipFrames > 0) {
            const std::int64_t drop = std::min(skipFrames, frames);
            block.erase(block.begin(), block.begin() + drop * outChannels);
            skipFrames -= drop;
            frames -= drop;
        }
        if (limitFrames >= 0 && framesRead + frames > limitFrames) {
            frames = std::max<std::int64_t>(0, limitFrames - framesRead);
            block.resize(static_cast<std::size_t>(frames) * outChannels);
        }
        return frames;
    }

    // Called when the decoder and resampler have given everything.
    void finishAtEnd() {
        status = Status::completed;
        if (declaredEnd <= 0) return;
        double end = declaredEnd;
        if (range.duration) end = std::min(end, range.start + *range.duration);
        const double expected = (end - range.start) * outRate;
        if (expected > 0 && static_cast<double>(framesRead) + kTruncationSlackSeconds * outRate < expected)
            fail(MediaError(MediaCode::truncated, "The file ends before the end of its sound."));
    }

    std::span<const float> step() {
        for (;;) {
            if (stopped()) {
                fail(ff::toMediaError(AVERROR_EXIT, MediaCode::interrupted, ""));
                return {};
            }
            if (limitFrames >= 0 && framesRead >= limitFrames) {
                status = Status::completed;
                return {};
            }
            int rc = avcodec_receive_frame(decoder.get(), frame.get());
            if (rc == 0) {
                const std::int64_t frames = convert(frame.get());
                av_frame_unref(frame.get());
                if (frames > 0) {
                    framesRead += frames;
                    return {block.data(), block.size()};
                }
                continue;
            }
            if (rc == AVERROR_EOF) {
                if (!flushed) {
                    flushed = true;
                    const std::int64_t frames = convert(nullptr);
                    if (frames > 0) {
                        framesRead += frames;
                        return {block.data(), block.size()};
                    }
                }
                finishAtEnd();
                return {};
            }
            if (rc != AVERROR(EAGAIN)) {
                // A frame that does not decode: skip it, unless the run grows long.
                if (++decodeErrors > kMaxConsecutiveDecodeErrors) {
                    fail(ff::toMediaError(rc, MediaCode::decodeFailed, "The sound of this file could not be decoded."));
                    return {};
                }
                continue;
            }
            // The decoder wants more input.
            if (draining) {
                finishAtEnd();
                return {};
            }
            rc = av_read_frame(input->get(), packet.get());
            if (rc == AVERROR_EOF) {
                draining = true;
                avcodec_send_packet(decoder.get(), nullptr);
                continue;
            }
            if (rc < 0) {
                fail(ff::toMediaError(rc, MediaCode::decodeFailed, "The file could not be read to its end."));
                return {};
            }
            if (packet->stream_index != stream->index) {
                av_packet_unref(packet.get());
                continue;
            }
            rc = avcodec_send_packet(decoder.get(), packet.get());
            av_packet_unref(packet.get());
            if (rc == 0) {
                decodeErrors = 0;
            } else if (rc != AVERROR(EAGAIN) && ++decodeErrors > kMaxConsecutiveDecodeErrors) {
                fail(ff::toMediaError(rc, MediaCode::decodeFailed, "The sound of this file could not be decoded."));
                return {};
            }
        }
    }
};

AudioReader::AudioReader(const std::string& path, int trackNumber, const OutputSettings& settings,
                         Range range, std::stop_token stop)
    : s_(std::make_unique<State>()) {
    if (!acceptable(settings))
        throw MediaError(MediaCode::badArgument, "These sound output settings are not supported.");
    if (!(range.start >= 0 && range.start <= kMaxRangeSeconds) || (range.duration && !(*range.duration >= 0)))
        throw MediaError(MediaCode::badArgument, "The time range to read is not valid.");
    s_->settings = settings;
    s_->outRate = static_cast<int>(settings.sampleRate);
    s_->outChannels = settings.channels;
    s_->range = range;
    if (range.duration && *range.duration <= kMaxRangeSeconds)
        s_->limitFrames = std::llround(*range.duration * s_->outRate);  // longer: read to the end

    s_->input = std::make_unique<ff::InputFile>(path, std::move(stop));
    AVFormatContext* fmt = s_->input->get();
    int seen = 0;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream* st = fmt->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
            st->discard = AVDISCARD_ALL;
            continue;
        }
        if (seen++ == trackNumber) {
            s_->stream = st;
        } else {
            st->discard = AVDISCARD_ALL;
        }
    }
    if (!s_->stream) throw MediaError(MediaCode::badArgument, "The file has no such audio track.");
    AVStream* st = s_->stream;
    const AVCodecParameters* par = st->codecpar;
    s_->track.streamIndex = st->index;
    s_->track.sampleRate = std::max(par->sample_rate, 0);
    s_->track.channels = std::max(par->ch_layout.nb_channels, 0);
    s_->track.codec = avcodec_get_name(par->codec_id);
    // A length guessed from the bit rate is no promise; only a declared one
    // can show that the file was cut.
    s_->track.seconds = ff::declaredSeconds(*s_->input, st, path);
    s_->declaredEnd = s_->track.seconds;
    if (fmt->duration_estimation_method == AVFMT_DURATION_FROM_STREAM && st->duration != AV_NOPTS_VALUE &&
        st->duration > 0) {
        const std::int64_t origin = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
        if (origin <= INT64_MAX - st->duration) s_->trimEnd = origin + st->duration;
    }

    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        throw MediaError(MediaCode::noDecoder, std::string("The sound of this file uses a codec that cannot be decoded (") +
                                                   avcodec_get_name(par->codec_id) + ").");
    s_->decoder.reset(avcodec_alloc_context3(codec));
    if (!s_->decoder) throw MediaError(MediaCode::outOfMemory, "Out of memory while reading sound.");
    int rc = avcodec_parameters_to_context(s_->decoder.get(), par);
    if (rc >= 0) {
        s_->decoder->pkt_timebase = st->time_base;
        s_->decoder->thread_count = 1;  // one read is one thread; the callers run reads side by side
        rc = avcodec_open2(s_->decoder.get(), codec, nullptr);
    }
    if (rc < 0) throw ff::toMediaError(rc, MediaCode::noDecoder, "The sound of this file could not be decoded.");
    s_->frame = ff::makeFrame();
    s_->packet = ff::makePacket();

    if (range.start > 0) {
        const std::int64_t origin = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
        const std::int64_t offset =
            av_rescale_q(std::llround(range.start * AV_TIME_BASE), AVRational{1, AV_TIME_BASE}, st->time_base);
        std::int64_t ts = 0;
        // Backwards to the frame at or before the start; the rest is trimmed.
        rc = __builtin_add_overflow(origin, offset, &ts) ? -1 : avformat_seek_file(fmt, st->index, INT64_MIN, ts, ts, 0);
        if (rc < 0) {
            // Unseekable: read from the start and drop what lies before.
            av_seek_frame(fmt, st->index, origin, AVSEEK_FLAG_BACKWARD);
        }
        s_->skipKnown = false;
    }
}

AudioReader::~AudioReader() = default;

std::span<const float> AudioReader::next() {
    if (s_->status != Status::reading || s_->cancelled) return {};
    try {
        return s_->step();
    } catch (const MediaError& e) {
        s_->fail(e);
    } catch (const std::bad_alloc&) {
        s_->fail(MediaError(MediaCode::outOfMemory, "Out of memory while reading sound."));
    }
    return {};
}

void AudioReader::cancel() {
    s_->cancelled = true;
}

AudioReader::Status AudioReader::status() const { return s_->status; }
const MediaError* AudioReader::error() const { return s_->error ? &*s_->error : nullptr; }
std::int64_t AudioReader::framesRead() const { return s_->framesRead; }
const MediaFile::AudioTrack& AudioReader::track() const { return s_->track; }
const OutputSettings& AudioReader::settings() const { return s_->settings; }

}  // namespace sonark
