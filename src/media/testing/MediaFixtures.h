#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace sonark::test {

// Interleaved float sound at a rate and channel count.
struct Sound {
    std::vector<float> samples;
    int sampleRate = 44100;
    int channels = 1;

    std::int64_t frames() const { return static_cast<std::int64_t>(samples.size()) / channels; }
    double seconds() const { return static_cast<double>(frames()) / sampleRate; }
};

// Short synthesised fixtures for tests of the media layer and the layers that
// read sound (signature, recognition, catalog): tones, chords, noise bursts,
// silence, and files and movies written through the media layer's own
// encoders, so no test depends on audio copied from anywhere. Every fixture is
// deterministic (noise from a fixed seed).
class MediaFixtures {
public:
    MediaFixtures() = delete;

    // A sine at `hz`, the same in every channel.
    static Sound tone(double hz, double seconds, int sampleRate = 44100, int channels = 1, float amplitude = 0.5f);
    // Sines at each of `hz`, summed and scaled so the peak stays at `amplitude`.
    static Sound chord(const std::vector<double>& hz, double seconds, int sampleRate = 44100, int channels = 1,
                       float amplitude = 0.5f);
    // White noise from a fixed seed.
    static Sound noise(double seconds, int sampleRate = 44100, int channels = 1, float amplitude = 0.5f,
                       std::uint32_t seed = 1);
    static Sound silence(double seconds, int sampleRate = 44100, int channels = 1);
    // `a` followed by `b` (same rate and channels).
    static Sound join(const Sound& a, const Sound& b);
    // The average of the channels.
    static Sound mono(const Sound& sound);

    enum class Kind {
        wav,       // RIFF WAVE, 16-bit little-endian
        wavFloat,  // RIFF WAVE, 32-bit float
        aiff,      // AIFF, 16-bit big-endian
        flac,
        mp3,       // LAME
        ogg,       // Ogg Vorbis
        opus,      // Ogg Opus (48 kHz only)
        m4a,       // MPEG-4 audio, AAC
    };
    // Writes `sound` to `path` as `kind`, with container tags under FFmpeg's
    // generic names ("title", "artist", ...). Throws MediaError.
    static void writeAudio(const std::string& path, const Sound& sound, Kind kind,
                           const std::vector<std::pair<std::string, std::string>>& tags = {});

    // Writes an MP4 movie of `seconds` with a small moving picture and one AAC
    // track for each of `sounds` (none: a movie without sound). The picture is
    // stream 0 unless `videoFirst` is false. Throws MediaError.
    static void writeMovie(const std::string& path, double seconds, const std::vector<Sound>& sounds = {},
                           bool videoFirst = true);

    // A movie whose every frame shows its own number, for the readers of
    // pictures and movie facts. The upright picture's top half is 12 vertical
    // bars, the frame number in binary with the highest bit on the left
    // (white 1, black 0); its bottom half is mid grey.
    struct MovieLayout {
        enum class Codec {
            h264,    // libx264, 8-bit 4:2:0, "avc1"
            hevc10,  // libx265, 10-bit 4:2:0, tagged "hvc1" as phones write it
        };
        Codec codec = Codec::h264;
        int width = 64;           // the stored picture (before the display turn)
        int height = 48;
        int rateNum = 30;         // frames per second, as rateNum / rateDen
        int rateDen = 1;
        int gop = 30;             // a keyframe every this many frames, and only there
        double seconds = 2;
        int turn = 0;             // 0, 90, 180, 270: degrees clockwise a player turns the picture
        std::string container = "mov";  // "mov" or "mp4"
        std::string timecode;     // "HH:MM:SS:FF" (";" before FF: drop frame): a timecode track
        // Container tags. With quickTimeKeys they are written as QuickTime
        // keys under their own names ("com.apple.quicktime.make"); without,
        // as the classic user-data items ("make", "model", "location").
        std::vector<std::pair<std::string, std::string>> tags;
        bool quickTimeKeys = false;
        std::optional<Sound> sound;  // one AAC track
        bool soundEnabled = true;    // the enabled flag of its track header
        // Sound tracks after `sound`, each with its track header's enabled
        // flag (a player plays the enabled one).
        struct SoundTrack {
            Sound sound;
            bool enabled = true;
        };
        std::vector<SoundTrack> moreSounds;
        enum class SoundCodec {
            aac,
            pcmLittle,  // 16-bit PCM, "sowt" in a .mov
            pcmBig,     // 16-bit PCM, "twos" in a .mov
        };
        SoundCodec soundCodec = SoundCodec::aac;  // of every sound track
        // Fragments ("moof") after an empty "moov", as live recordings are
        // written (movflags frag_keyframe+empty_moov).
        bool fragmented = false;
        // The bottom half is noise instead of grey: a stream as heavy as
        // real footage, so the headers are a sliver of the file.
        bool noise = false;
        // The movie's header before its media data, as a streaming export
        // writes it (a cut file still opens); else after, as cameras write it.
        bool headerFirst = false;
        // B-frames between reference pictures (H.264 only): the index then
        // has composition offsets and an edit that hides their delay.
        int bFrames = 0;
        // The picture starts this many frames after the sound, behind an
        // empty edit.
        int lateFrames = 0;
    };
    static void writeVideo(const std::string& path, const MovieLayout& movie);
    // The file offset of the first packet, in reading order, whose time is at
    // or after `seconds`; -1 when none is.
    static std::int64_t firstPacketAtOrAfter(const std::string& path, double seconds);
    // An M4A with one AAC track and a JPEG cover picture.
    static void writeCoverArtAudio(const std::string& path, const Sound& sound);
    // The frame number drawn into an upright grey picture (see MovieLayout).
    static int barsNumber(const std::uint8_t* grey, int width, int height, int stride);
    // The mean of a rectangle of a grey picture.
    static double meanGrey(const std::uint8_t* grey, int stride, int x0, int y0, int x1, int y1);

    // Cuts the file at `path` to `fraction` of its size.
    static void truncate(const std::string& path, double fraction);
    static void writeText(const std::string& path, const std::string& text);
    static std::int64_t fileSize(const std::string& path);

    // The frequency of a tone measured by its upward zero crossings, with
    // sub-sample positions, over the samples given (mono).
    static double zeroCrossingHz(std::span<const float> mono, int sampleRate);
    // One past the last sample whose magnitude reaches `threshold`.
    static std::int64_t audibleEnd(std::span<const float> mono, float threshold = 0.05f);
    // The root-mean-square level.
    static double rms(std::span<const float> samples);
    // Bytes this process has read through system calls so far ("rchar" of
    // /proc/self/io), whoever read them; -1 when it cannot be read. Readers
    // that must read only a file's header are checked against it.
    static std::int64_t processBytesRead();
};

}  // namespace sonark::test
