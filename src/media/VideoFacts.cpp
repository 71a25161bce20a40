/*
 * Collects a movie file's facts by opening it and reading what its container states. Both public
 * readers open the input, differing only in how streams are probed, and pass it to the same
 * gathering step. That step makes one pass over the streams to pick a picture track and a timecode
 * track, then reads tags and picture figures. The timecode comes last because it consumes packets
 * and changes which streams the demuxer delivers. Values the file lacks stay at their defaults;
 * failing to open, or being interrupted, throws instead.
 */
#include "media/VideoFacts.h"

#include "media/FfmpegSupport.h"
#include "media/VideoGeometry.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include <cctype>
#include <cmath>

namespace sonark {

namespace {

// Packets of other streams met before the timecode track's first one: they
// are discarded at the demuxer, so only those buffered while probing can come.
constexpr int kOtherPackets = 64;

std::string trimmed(const char* text) {
    if (!text) return {};
    std::string s(text);
    // The unsigned char parameter matters: std::isspace is undefined for negative values, which
    // bytes of UTF-8 text can be where char is signed.
    const auto isBlank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!s.empty() && isBlank(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t from = 0;
    while (from < s.size() && isBlank(static_cast<unsigned char>(s[from]))) ++from;
    return s.substr(from);
}

// With flags 0 the whole key must match, but letter case is ignored. A missing tag and a blank one
// both come back empty, which is what lets cameraTag fall through to its second key.
std::string tagText(const AVDictionary* tags, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(tags, key, nullptr, 0);
    return e ? trimmed(e->value) : std::string();
}

// The first of the QuickTime key and the classic item that says something.
std::string cameraTag(const AVFormatContext* fmt, const char* quickTimeKey, const char* classicKey) {
    std::string v = tagText(fmt->metadata, quickTimeKey);
    return v.empty() ? tagText(fmt->metadata, classicKey) : v;
}

// Takes the lowest byte first, so 0x31637661 gives "avc1". One byte outside printable ASCII
// empties the whole result, and a padded code such as "raw " loses its trailing space.
std::string fourCharacters(std::uint32_t tag) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>((tag >> (8 * i)) & 0xFF);
        if (c < 0x20 || c > 0x7E) return {};
        s.push_back(static_cast<char>(c));
    }
    return trimmed(s.c_str());
}

std::uint32_t codecTag(const AVCodecParameters* par) {
    if (par->codec_tag) return par->codec_tag;
    // Containers without their own codes (Matroska, MPEG-TS): the QuickTime code of the codec.
    const AVCodecTag* const tables[] = {avformat_get_mov_video_tags(), nullptr};
    // The table list must end in nullptr. An unlisted codec yields 0, whose zero bytes
    // fourCharacters turns into an empty string.
    return av_codec_get_tag(tables, par->codec_id);
}

// Unset rates such as 0/0 become 0, so the caller can test for a usable one and no division by
// zero happens.
double rateOf(AVRational r) {
    return r.num > 0 && r.den > 0 ? av_q2d(r) : 0;
}

std::int64_t videoBitRate(const ff::InputFile& in, const AVStream* st, double duration) {
    if (st->codecpar->bit_rate > 0) return st->codecpar->bit_rate;
    // Stream durations count time base ticks: 900000 ticks at 1/90000 make 10 seconds.
    double seconds = st->duration != AV_NOPTS_VALUE && st->duration > 0 ? st->duration * av_q2d(st->time_base) : 0;
    std::int64_t bytes = 0;
    const int entries = avformat_index_get_entries_count(st);
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(const_cast<AVStream*>(st), i);
        if (e && e->size > 0) bytes += e->size;
    }
    // Bytes and seconds are replaced together, even if only one is unknown, so that a track's size
    // is never divided by the file's length or the reverse. The file's figure also counts sound
    // and container overhead, so it runs high.
    if (bytes <= 0 || !(seconds > 0)) {
        bytes = in->pb ? avio_size(in->pb) : 0;
        seconds = duration;
    }
    // Also catches a negative avio_size, which reports an error or an unknown size.
    if (bytes <= 0 || !(seconds > 0)) return 0;
    const double bits = static_cast<double>(bytes) * 8 / seconds;
    // The bound keeps the cast inside the 64-bit range, since converting a larger double would be
    // undefined. For example, 5,000,000 bytes over 20 seconds give 2,000,000.
    return std::isfinite(bits) && bits < 9.0e15 ? static_cast<std::int64_t>(bits) : 0;
}

bool isTimecodeTag(std::uint32_t tag) {
    return tag == VideoFacts::tag('t', 'm', 'c', 'd') || tag == VideoFacts::tag('t', 'c', '6', '4');
}

std::optional<VideoFacts::Timecode> startTimecode(const ff::InputFile& in, const AVStream* tc) {
    // The discard settings stay on the input after this returns, so later reads would deliver only
    // the timecode track.
    for (unsigned i = 0; i < in->nb_streams; ++i)
        in->streams[i]->discard = in->streams[i] == tc ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    // The track's flags follow four reserved bytes of its sample description.
    std::uint32_t flags = 0;
    const AVCodecParameters* par = tc->codecpar;
    // Shorter extradata leaves the flags at 0, which reads as non-drop-frame.
    if (par->extradata && par->extradata_size >= 8) flags = AV_RB32(par->extradata + 4);
    ff::PacketPtr pkt = ff::makePacket();
    int ours = 0;
    int others = 0;
    // Separate limits for the track's own packets and for foreign ones keep a file with a sparse
    // or empty timecode track from being read to its end.
    while (ours < VideoFacts::timecodePackets && others < kOtherPackets) {
        const int rc = av_read_frame(in.get(), pkt.get());
        // Only an interruption is passed on as an error. Other read failures, the end of the file
        // included, just mean no timecode, and the remaining facts still stand.
        if (rc == AVERROR_EXIT) throw ff::toMediaError(rc, MediaCode::cannotOpen, "The file could not be read.");
        if (rc < 0) return std::nullopt;
        if (pkt->stream_index != tc->index) {
            ++others;
            av_packet_unref(pkt.get());
            continue;
        }
        ++ours;
        // An empty packet has already counted towards the track's limit, so a run of them cannot
        // loop on.
        if (pkt->size <= 0 || !pkt->data) {
            av_packet_unref(pkt.get());
            continue;
        }
        // The span points into the packet, so the sample must be decoded before the unref below.
        // The first packet with data settles the answer, even when it is too short to give one.
        auto found = VideoFacts::timecodeSample(
            par->codec_tag, std::span<const std::uint8_t>(pkt->data, static_cast<std::size_t>(pkt->size)), flags);
        av_packet_unref(pkt.get());
        return found;
    }
    return std::nullopt;
}

}  // namespace

std::optional<VideoFacts::Timecode> VideoFacts::timecodeSample(std::uint32_t fourcc, std::span<const std::uint8_t> data,
                                                               std::uint32_t flags) {
    std::int64_t frame = 0;
    if (fourcc == tag('t', 'c', '6', '4')) {
        if (data.size() < 8) return std::nullopt;
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = v << 8 | data[static_cast<std::size_t>(i)];
        frame = static_cast<std::int64_t>(v);
    } else if (fourcc == tag('t', 'm', 'c', 'd')) {
        if (data.size() < 4) return std::nullopt;
        const std::uint32_t v = static_cast<std::uint32_t>(data[0]) << 24 | static_cast<std::uint32_t>(data[1]) << 16 |
                                static_cast<std::uint32_t>(data[2]) << 8 | data[3];
        // The cast through 32 bits restores the sign before widening: bytes 00 01 51 80 give
        // 86400, while FF FF FF FF give -1, which ends as 0.
        frame = static_cast<std::int32_t>(v);
    } else {
        return std::nullopt;
    }
    return Timecode{frame > 0 ? frame : 0, (flags & 1u) != 0};
}

// The facts of an opened file.
static VideoFacts factsOf(const ff::InputFile& in) {
    VideoFacts f;
    // The container's duration is in AV_TIME_BASE units, so 12,500,000 becomes 12.5 seconds. It is
    // set before the picture's facts because videoBitRate falls back on it.
    if (in->duration != AV_NOPTS_VALUE && in->duration > 0) f.duration = static_cast<double>(in->duration) / AV_TIME_BASE;

    const AVStream* video = nullptr;
    const AVStream* timecode = nullptr;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* st = in->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO) f.hasAudio = true;
        // The first match wins. Cover art is a video stream to FFmpeg and is told apart only by
        // its disposition; timecode tags are excluded so such a track is not taken for the
        // picture.
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC) && !video &&
            !isTimecodeTag(par->codec_tag))
            video = st;
        // Matched by tag alone, whatever media type the demuxer gave the track.
        if (!timecode && isTimecodeTag(par->codec_tag)) timecode = st;
    }
    f.make = cameraTag(in.get(), "com.apple.quicktime.make", "make");
    f.model = cameraTag(in.get(), "com.apple.quicktime.model", "model");
    // Only the presence of a location is kept, not its coordinates.
    f.hasLocation = !tagText(in->metadata, "com.apple.quicktime.location.ISO6709").empty() ||
                    !tagText(in->metadata, "location").empty();
    if (video) {
        f.hasVideo = true;
        const ff::ShownSize size = ff::shownSize(video);
        f.width = size.width;
        f.height = size.height;
        f.bitrate = videoBitRate(in, video, f.duration);
        f.codec = fourCharacters(codecTag(video->codecpar));
        const double average = rateOf(video->avg_frame_rate);
        const double base = rateOf(video->r_frame_rate);
        f.measuredRate = average > 0 ? average : base > 0 ? base : 30;
    }
    if (timecode) {
        // A track without a readable sample leaves hasTimecode false, so a start of 0 with it true
        // is a real zero.
        if (const auto tc = startTimecode(in, timecode)) {
            f.hasTimecode = true;
            f.tcStart = tc->frame;
            f.dropFrame = tc->dropFrame;
        }
    }
    return f;
}

VideoFacts VideoFacts::read(const std::string& path, std::stop_token stop) {
    ff::InputFile in(path, std::move(stop));
    return factsOf(in);
}

VideoFacts VideoFacts::readHeader(const std::string& path, std::stop_token stop) {
    ff::InputFile in(path, std::move(stop), ff::InputFile::StreamProbe::movieHeader);
    return factsOf(in);
}

}  // namespace sonark
