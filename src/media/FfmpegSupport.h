#pragma once

// The FFmpeg side of the media layer: one owning alias per C handle, the error
// mapping to MediaError, and the one way this program opens an input file.
// Included only by the layer's own sources.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include "media/MediaError.h"

#include <exception>
#include <memory>
#include <stop_token>
#include <string>

namespace sonark {
class ByteInput;
}

namespace sonark::ff {

struct CodecContextFree {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct FrameFree {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrFree {
    void operator()(SwrContext* p) const { swr_free(&p); }
};
struct FifoFree {
    void operator()(AVAudioFifo* p) const { av_audio_fifo_free(p); }
};
struct DictionaryFree {
    void operator()(AVDictionary* p) const { av_dict_free(&p); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFree>;

// Called before any FFmpeg use of this layer. FFmpeg prints warnings to the
// process's error output; ours come back as MediaError instead. And no single
// allocation of FFmpeg's may exceed 512 MiB: some demuxers allocate
// what a header's size field claims before reading it (a WAV's INFO tag of
// 1.4 GB in a 1 kB file), so a damaged file in a user's folder could take
// gigabytes, several at once on parallel reads.
void prepareFfmpeg();

FramePtr makeFrame();
PacketPtr makePacket();

// FFmpeg's own text for an error number.
std::string errorText(int averror);

// Maps an FFmpeg error to ours. Interruptions, lost devices, memory and disk
// exhaustion keep their passing codes; errors of network file systems carry a
// "Network" cause; anything else becomes `fallback` (a lasting code).
MediaError toMediaError(int averror, MediaCode fallback, const std::string& userText);

// The stop flag as FFmpeg's interrupt callback sees it. Lives at a fixed
// address for as long as the contexts that point at it.
struct Interrupt {
    std::stop_token stop;
    static int callback(void* opaque);
    AVIOInterruptCB asCallback() { return AVIOInterruptCB{&Interrupt::callback, this}; }
};

// One opened input file. Opened with the file protocol only, probed by our
// own call, and accepted only when the probe names a container on the
// allow-list; the demuxer may open no other file or address (every nested open
// is refused), so a playlist, concat script or reference file cannot reach
// what it names.
class InputFile {
public:
    // How much an opening reads before it answers.
    enum class StreamProbe {
        // The stream probe: reads, and for some codecs decodes, the first
        // packets of every stream to fill in what the header leaves out.
        full,
        // A QuickTime or MP4 movie answers from its header alone (sizes,
        // codecs, the display turn, sample tables, tags): a few header reads,
        // however large the file. Other formats are probed in full.
        movieHeader,
    };

    // Throws MediaError: cannotOpen, refused, or a passing code.
    InputFile(const std::string& path, std::stop_token stop, StreamProbe probe = StreamProbe::full);
    // A player's movie over a byte input: always the QuickTime demuxer (no
    // probe, so bytes of another format fail to open instead of choosing their
    // own demuxer), answered from the header alone (no stream probe: a remote
    // movie must not be read ahead before it plays), data references off, and
    // no nested open. Throws MediaError: cannotOpen, or the input's own error.
    InputFile(std::shared_ptr<ByteInput> input, std::stop_token stop);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    AVFormatContext* get() const { return fmt_; }
    AVFormatContext* operator->() const { return fmt_; }
    bool stopRequested() const { return interrupt_->stop.stop_requested(); }

    // The demuxer short names we open, comma separated (FFmpeg's list form).
    static const char* allowedFormats();

    // Over a byte input only (no-ops otherwise). breakReads ends the byte read
    // in progress and makes every later one fail at once (AVERROR_EXIT) until
    // resumeReads: a seek or close drops the packet being read, and no read
    // starts again before the seek has moved the position.
    void breakReads();
    void resumeReads();
    // Whether reads are broken now (from breakReads until resumeReads).
    bool readsBroken() const;
    // The input's own failure behind the last failed read, if it threw one.
    std::exception_ptr inputFailure() const;

private:
    struct ByteSide;
    std::unique_ptr<Interrupt> interrupt_;
    std::unique_ptr<ByteSide> bytes_;  // over a byte input: the reading state of pb_
    AVIOContext* pb_ = nullptr;        // ours (custom I/O): closed after fmt_
    AVFormatContext* fmt_ = nullptr;
};

// The length in seconds that the container declares for `stream`, when it
// states one (not a guess from the bit rate); 0 otherwise. For WAV the
// declared data size is read from the header (wavDeclaredDataBytes).
double declaredSeconds(const InputFile& input, const AVStream* stream, const std::string& path);

}  // namespace sonark::ff
