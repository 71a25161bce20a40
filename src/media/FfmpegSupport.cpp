#include "media/FfmpegSupport.h"

#include "media/ByteInput.h"
#include "media/WavLength.h"

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <cstddef>
#include <cmath>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <span>

namespace sonark::ff {

namespace {

// Containers of sound and video files we read: tracks (wav, aiff/aifc, flac,
// mp3, m4a/alac, aac, caf, ogg/opus) and videos (mov/mp4/m4v/3gp/qt, mkv/webm,
// avi, wmv, flv, mts/m2ts, mpg/vob). Left out on purpose: hls, dash, concat,
// playlists, image sequences, scripts and every format that names other files.
constexpr const char* kAllowedFormats =
    "wav,aiff,flac,mp3,mov,aac,caf,ogg,matroska,avi,asf,flv,mpegts,mpeg";

bool isNetworkErrno(int e) {
    switch (e) {
    case ETIMEDOUT: case ENETDOWN: case ENETUNREACH: case ENETRESET: case ECONNABORTED:
    case ECONNRESET: case ECONNREFUSED: case EHOSTDOWN: case EHOSTUNREACH: case ENOTCONN:
    case ESTALE: case EREMOTEIO: case ECOMM: case ENOLINK:
        return true;
    default:
        return false;
    }
}

// Larger than any one buffer a sound or video this program reads needs (an
// 8K picture is 130 MB, the sample tables of a day-long movie tens of MB);
// see prepareFfmpeg.
constexpr std::size_t maxAllocation = std::size_t(512) << 20;

int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

}  // namespace

void prepareFfmpeg() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_FATAL);
        av_max_alloc(maxAllocation);
    });
}

FramePtr makeFrame() {
    FramePtr f(av_frame_alloc());
    if (!f) throw MediaError(MediaCode::outOfMemory, "Out of memory while reading sound.");
    return f;
}

PacketPtr makePacket() {
    PacketPtr p(av_packet_alloc());
    if (!p) throw MediaError(MediaCode::outOfMemory, "Out of memory while reading sound.");
    return p;
}

std::string errorText(int averror) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(averror, buf, sizeof buf);
    return buf;
}

MediaError toMediaError(int averror, MediaCode fallback, const std::string& userText) {
    const std::string text = userText + " (" + errorText(averror) + ")";
    if (averror == AVERROR_EXIT || averror == AVERROR(EINTR))
        return MediaError(MediaCode::interrupted, "The read was stopped.");
    if (averror == AVERROR(ENOMEM)) return MediaError(MediaCode::outOfMemory, text);
    if (averror == AVERROR(ENOSPC) || averror == AVERROR(EDQUOT)) return MediaError(MediaCode::diskFull, text);
    if (averror == AVERROR_DECODER_NOT_FOUND) return MediaError(MediaCode::noDecoder, text);
    if (averror < 0 && isNetworkErrno(AVUNERROR(averror))) {
        auto cause = std::make_shared<MediaError>(MediaDomain::network, AVUNERROR(averror), errorText(averror));
        return MediaError(MediaCode::sourceLost, text, cause);
    }
    if (averror == AVERROR(EIO) || averror == AVERROR(ENODEV) || averror == AVERROR(ENXIO))
        return MediaError(MediaCode::sourceLost, text);
    return MediaError(fallback, text);
}

int Interrupt::callback(void* opaque) {
    return static_cast<Interrupt*>(opaque)->stop.stop_requested() ? 1 : 0;
}

const char* InputFile::allowedFormats() { return kAllowedFormats; }

InputFile::InputFile(const std::string& path, std::stop_token stop, StreamProbe probe)
    : interrupt_(std::make_unique<Interrupt>(Interrupt{std::move(stop)})) {
    prepareFfmpeg();
    const std::string cannot = "The file could not be opened.";
    if (path.empty() || path.find('\0') != std::string::npos)
        throw MediaError(MediaCode::cannotOpen, cannot);
    // "file:" keeps a path such as "concat:a|b" or "http:x" a plain file name.
    const std::string url = "file:" + path;
    const AVIOInterruptCB cb = interrupt_->asCallback();
    AVDictionary* ioOptions = nullptr;
    av_dict_set(&ioOptions, "protocol_whitelist", "file", 0);
    int rc = avio_open2(&pb_, url.c_str(), AVIO_FLAG_READ, &cb, &ioOptions);
    av_dict_free(&ioOptions);
    if (rc < 0) throw toMediaError(rc, MediaCode::cannotOpen, cannot);

    // Our own probe, so a format outside the list is refused before its
    // demuxer reads a header (an HLS or concat demuxer would open what the
    // file names while reading its header).
    const AVInputFormat* format = nullptr;
    rc = av_probe_input_buffer2(pb_, &format, url.c_str(), nullptr, 0, 0);
    if (rc < 0 || !format) {
        avio_closep(&pb_);
        if (interrupt_->stop.stop_requested()) throw toMediaError(AVERROR_EXIT, MediaCode::cannotOpen, cannot);
        throw toMediaError(rc < 0 ? rc : AVERROR_INVALIDDATA, MediaCode::cannotOpen, cannot);
    }
    if (av_match_list(format->name, kAllowedFormats, ',') <= 0) {
        avio_closep(&pb_);
        throw MediaError(MediaCode::refused,
                         std::string("This kind of file is not read (") + format->name + ").");
    }

    fmt_ = avformat_alloc_context();
    if (!fmt_) {
        avio_closep(&pb_);
        throw MediaError(MediaCode::outOfMemory, cannot);
    }
    fmt_->pb = pb_;
    fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
    fmt_->interrupt_callback = cb;
    fmt_->io_open = &refuseNestedOpen;  // no demuxer may open a second file or address
    fmt_->protocol_whitelist = av_strdup("file");
    fmt_->format_whitelist = av_strdup(kAllowedFormats);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "enable_drefs", "0", 0);  // mov: never follow data references
    rc = avformat_open_input(&fmt_, url.c_str(), format, &options);
    av_dict_free(&options);
    if (rc < 0) {
        // avformat_open_input frees a context it fails on; the I/O is ours.
        fmt_ = nullptr;
        avio_closep(&pb_);
        throw toMediaError(rc, MediaCode::cannotOpen, cannot);
    }
    // The QuickTime demuxer ("mov,mp4,m4a,3gp,3g2,mj2") fills every stream's
    // parameters from the header's sample descriptions and tables.
    if (probe == StreamProbe::movieHeader && std::strncmp(format->name, "mov,", 4) == 0) return;
    rc = avformat_find_stream_info(fmt_, nullptr);
    if (rc < 0) {
        avformat_close_input(&fmt_);
        avio_closep(&pb_);
        throw toMediaError(rc, MediaCode::cannotOpen, cannot);
    }
}

double declaredSeconds(const InputFile& input, const AVStream* st, const std::string& path) {
    const AVCodecParameters* par = st->codecpar;
    if (input->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE && st->duration != AV_NOPTS_VALUE &&
        st->duration > 0) {
        const double s = static_cast<double>(st->duration) * av_q2d(st->time_base);
        return std::isfinite(s) && s > 0 ? s : 0;
    }
    if (input->iformat && std::strcmp(input->iformat->name, "wav") == 0 && par->block_align > 0 &&
        par->sample_rate > 0) {
        if (const auto bytes = wavDeclaredDataBytes(path))
            return static_cast<double>(*bytes / static_cast<std::uint64_t>(par->block_align)) / par->sample_rate;
    }
    return 0;
}

// The reading state of an input over a ByteInput; FFmpeg's I/O callbacks run
// on the demuxing thread, breakReads on any.
struct InputFile::ByteSide {
    std::shared_ptr<ByteInput> input;
    std::stop_token stop;
    std::int64_t position = 0;            // demuxing thread only
    std::atomic<bool> broken{false};
    mutable std::mutex failureMutex;
    std::exception_ptr failure;

    static int readPacket(void* opaque, std::uint8_t* buf, int size) {
        auto* s = static_cast<ByteSide*>(opaque);
        for (;;) {
            if (s->broken.load() || s->stop.stop_requested()) return AVERROR_EXIT;
            std::int64_t n = 0;
            try {
                n = s->input->read(s->position, std::span<std::uint8_t>(buf, static_cast<std::size_t>(size)));
            } catch (...) {
                std::lock_guard lock(s->failureMutex);
                s->failure = std::current_exception();
                return AVERROR(EIO);
            }
            // An interrupt meant for an earlier read (or already answered by
            // the flag above) is retried; one meant for this read meets the
            // flag on the next turn.
            if (n == ByteInput::interrupted) continue;
            if (n <= 0) return AVERROR_EOF;
            n = std::min<std::int64_t>(n, size);
            s->position += n;
            return static_cast<int>(n);
        }
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* s = static_cast<ByteSide*>(opaque);
        const std::int64_t length = s->input->length();
        std::int64_t target = 0;
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return length;
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = s->position + offset; break;
        case SEEK_END: target = length + offset; break;
        default: return AVERROR(EINVAL);
        }
        if (target < 0) return AVERROR(EINVAL);
        s->position = target;
        return target;
    }
};

InputFile::InputFile(std::shared_ptr<ByteInput> input, std::stop_token stop)
    : interrupt_(std::make_unique<Interrupt>(Interrupt{stop})), bytes_(std::make_unique<ByteSide>()) {
    prepareFfmpeg();
    const std::string cannot = "The file could not be opened.";
    if (!input) throw MediaError(MediaCode::cannotOpen, cannot);
    bytes_->input = std::move(input);
    bytes_->stop = std::move(stop);
    // The demuxer's reads are small (headers, one sample at a time); 64 KiB
    // keeps a remote input's round trips few without reading far past a seek.
    constexpr int bufferSize = 64 * 1024;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(bufferSize));
    if (!buffer) throw MediaError(MediaCode::outOfMemory, cannot);
    pb_ = avio_alloc_context(buffer, bufferSize, 0, bytes_.get(), &ByteSide::readPacket, nullptr, &ByteSide::seek);
    if (!pb_) {
        av_free(buffer);
        throw MediaError(MediaCode::outOfMemory, cannot);
    }
    pb_->seekable = AVIO_SEEKABLE_NORMAL;
    fmt_ = avformat_alloc_context();
    if (!fmt_) {
        av_freep(&pb_->buffer);
        avio_context_free(&pb_);
        throw MediaError(MediaCode::outOfMemory, cannot);
    }
    fmt_->pb = pb_;
    fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
    fmt_->interrupt_callback = interrupt_->asCallback();
    fmt_->io_open = &refuseNestedOpen;
    fmt_->protocol_whitelist = av_strdup("");
    fmt_->format_whitelist = av_strdup("mov");
    AVDictionary* options = nullptr;
    av_dict_set(&options, "enable_drefs", "0", 0);
    const AVInputFormat* format = av_find_input_format("mov");
    const int rc = format ? avformat_open_input(&fmt_, "", format, &options) : AVERROR_DEMUXER_NOT_FOUND;
    av_dict_free(&options);
    if (rc < 0) {
        fmt_ = nullptr;
        av_freep(&pb_->buffer);
        avio_context_free(&pb_);
        if (const auto failure = inputFailure()) std::rethrow_exception(failure);
        throw toMediaError(rc, MediaCode::cannotOpen, cannot);
    }
}

void InputFile::breakReads() {
    if (!bytes_) return;
    bytes_->broken.store(true);
    bytes_->input->interrupt();
}

void InputFile::resumeReads() {
    if (!bytes_) return;
    bytes_->broken.store(false);
    // A failed read leaves the context marked; the next seek starts afresh.
    if (pb_) {
        pb_->error = 0;
        pb_->eof_reached = 0;
    }
}

bool InputFile::readsBroken() const { return bytes_ && bytes_->broken.load(); }

std::exception_ptr InputFile::inputFailure() const {
    if (!bytes_) return nullptr;
    std::lock_guard lock(bytes_->failureMutex);
    return bytes_->failure;
}

InputFile::~InputFile() {
    if (fmt_) avformat_close_input(&fmt_);
    if (pb_ && bytes_) {
        av_freep(&pb_->buffer);
        avio_context_free(&pb_);
    }
    if (pb_) avio_closep(&pb_);
}

}  // namespace sonark::ff
