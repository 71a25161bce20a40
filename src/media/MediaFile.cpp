/*
 * Opens a media file, copies what callers ask about into plain members and closes it again on
 * return. open() lets ff::InputFile do the opening and refusing, then walks the streams once;
 * collect() and commonKey() turn tags into common keys, and seconds() turns the container's length
 * into a double. Nothing in the result points back into FFmpeg, so a MediaFile outlives its input.
 */
#include "media/MediaFile.h"

#include "media/FfmpegSupport.h"

#include <cctype>
#include <cmath>

namespace sonark {

namespace {

// FFmpeg's generic tag names (its demuxers map ID3, MP4 atoms, Vorbis
// comments and RIFF INFO onto them) to our common keys.
const char* commonKey(std::string key) {
    // Lower-casing lets "ALBUM_ARTIST" match "album_artist" and come out as "albumArtist". The
    // cast to unsigned char is needed because tolower is undefined for negative values.
    for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Pair { const char* ffmpeg; const char* common; };
    static constexpr Pair pairs[] = {
        {"title", "title"},       {"artist", "artist"},       {"album", "album"},
        {"album_artist", "albumArtist"}, {"albumartist", "albumArtist"},
        {"composer", "composer"}, {"genre", "genre"},         {"date", "date"},
        {"comment", "comment"},   {"copyright", "copyright"}, {"publisher", "publisher"},
        {"language", "language"},
    };
    for (const auto& p : pairs)
        if (key == p.ffmpeg) return p.common;
    return nullptr;
}

void collect(const AVDictionary* dict, std::vector<MediaFile::MetadataItem>& out) {
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX))) {
        // Blank values are dropped here, so they cannot hide a later item with the same key from
        // metadataValue(), which returns the first match.
        if (!e->key || !e->value || !*e->value) continue;
        if (const char* key = commonKey(e->key)) out.push_back({key, e->value});
    }
}

double seconds(int64_t value, AVRational base) {
    // Unset, zero and negative times all become 0, which stands for unknown in MediaFile. In
    // microseconds, 2500000 gives 2.5.
    if (value == AV_NOPTS_VALUE || value <= 0 || base.den == 0) return 0;
    const double s = static_cast<double>(value) * av_q2d(base);
    return std::isfinite(s) && s > 0 ? s : 0;
}

}  // namespace

MediaFile MediaFile::open(const std::string& path, std::stop_token stop) {
    ff::InputFile input(path, std::move(stop));
    MediaFile file;
    file.path_ = path;
    file.formatName_ = input->iformat ? input->iformat->name : "";
    file.duration_ = seconds(input->duration, AVRational{1, AV_TIME_BASE});
    collect(input->metadata, file.metadata_);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* st = input->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            file.hasVideo_ = true;
        if (par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        AudioTrack track;
        track.streamIndex = static_cast<int>(i);
        track.sampleRate = std::max(par->sample_rate, 0);
        track.channels = std::max(par->ch_layout.nb_channels, 0);
        track.codec = avcodec_get_name(par->codec_id);
        track.seconds = ff::declaredSeconds(input, st, path);
        // Checked before the push below, so this is true for the first audio track alone; tags of
        // later tracks are ignored.
        if (file.audioTracks_.empty()) collect(st->metadata, file.metadata_);
        file.audioTracks_.push_back(std::move(track));
    }
    // Some containers only know the length of their streams, and a cut file
    // still declares its whole length (a guess from its size would not).
    if (input->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) file.duration_ = 0;
    // Runs after a guessed length was cleared, so declared track lengths can replace it: a
    // duration of 0 with tracks of 12.5 and 30 seconds becomes 30.
    for (const auto& t : file.audioTracks_) file.duration_ = std::max(file.duration_, t.seconds);
    return file;
}

std::string MediaFile::metadataValue(const std::string& key) const {
    for (const auto& item : metadata_)
        if (item.key == key) return item.value;
    return {};
}

}  // namespace sonark
