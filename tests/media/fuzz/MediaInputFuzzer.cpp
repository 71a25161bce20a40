// libFuzzer target over everything the media layer does with a file's bytes:
// the WAV header walk, opening and probing, reading the first audio track to
// 16 kHz mono, a movie's facts and timecode sample, still pictures, and the
// peaks of a window of sound. Whatever the bytes, these must return or throw
// MediaError; never crash, hang or read out of bounds.
#include "media/Audio.h"
#include "media/AudioReader.h"
#include "media/MediaFile.h"
#include "media/VideoFacts.h"
#include "media/VideoFrames.h"
#include "media/WavLength.h"
#include "media/Waveform.h"
#include "media/testing/MediaFixtures.h"

extern "C" {
#include <libavutil/log.h>
}

#include <unistd.h>

#include <cstdint>
#include <span>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Enough blocks to pass any header and reach the resampler and trimming,
// few enough that one input stays quick.
constexpr int kMaxBlocks = 64;

const std::string& scratchPath() {
    static const std::string path = [] {
        std::string templ = (std::filesystem::temp_directory_path() / "sonark-media-fuzz-XXXXXX").string();
        if (!::mkdtemp(templ.data())) std::abort();
        return templ + "/input";
    }();
    return path;
}

// Broken input is all the fuzzer feeds FFmpeg: its complaints about it would
// bury the fuzzer's own report (and slow every run), so it says nothing.
void quietFfmpeg() { av_log_set_level(AV_LOG_QUIET); }

}  // namespace

// With SONARK_FUZZ_SEEDS set to a folder, writes one small valid file of each
// kind there first, so the run starts from real headers.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quietFfmpeg();
    const char* seeds = std::getenv("SONARK_FUZZ_SEEDS");
    if (!seeds || !*seeds) return 0;
    using sonark::test::MediaFixtures;
    const auto tone = MediaFixtures::chord({440, 660}, 0.2, 48000, 2);
    const std::pair<const char*, MediaFixtures::Kind> kinds[] = {
        {"seed.wav", MediaFixtures::Kind::wav},   {"seed-float.wav", MediaFixtures::Kind::wavFloat},
        {"seed.aiff", MediaFixtures::Kind::aiff}, {"seed.flac", MediaFixtures::Kind::flac},
        {"seed.mp3", MediaFixtures::Kind::mp3},   {"seed.ogg", MediaFixtures::Kind::ogg},
        {"seed.opus", MediaFixtures::Kind::opus}, {"seed.m4a", MediaFixtures::Kind::m4a},
    };
    const std::string dir = seeds;
    for (const auto& [name, kind] : kinds) MediaFixtures::writeAudio(dir + "/" + name, tone, kind);
    MediaFixtures::writeMovie(dir + "/seed.mp4", 0.3, {tone});
    MediaFixtures::MovieLayout movie;
    movie.width = 32;
    movie.height = 32;
    movie.seconds = 0.3;
    movie.gop = 4;
    movie.timecode = "01:00:00;00";
    movie.rateNum = 30000;
    movie.rateDen = 1001;
    movie.turn = 90;
    movie.tags = {{"make", "Fuzz"}, {"location", "+1+2/"}};
    MediaFixtures::writeVideo(dir + "/seed-timecode.mov", movie);
    movie.codec = MediaFixtures::MovieLayout::Codec::hevc10;
    movie.container = "mp4";
    movie.timecode.clear();
    MediaFixtures::writeVideo(dir + "/seed-hevc.mp4", movie);
    // The fixtures' writers turn FFmpeg's messages back on.
    quietFfmpeg();
    return 0;
}

namespace {

// Facts, a few pictures (rising, then back) and peaks; each may throw MediaError.
void readPicturesAndFacts(const std::string& path) {
    try {
        (void)sonark::VideoFacts::read(path);
    } catch (const sonark::MediaError&) {
    }
    try {
        sonark::VideoFrames frames(path);
        for (double at : {0.0, 0.1, 0.25, 0.05}) {
            sonark::VideoFrames::Grab g;
            g.at = at;
            g.box = 48;
            (void)frames.grab(g);
        }
    } catch (const sonark::MediaError&) {
    }
    (void)sonark::Waveform::peaks(path, 16, 0, 0.5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = scratchPath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)sonark::wavDeclaredDataBytes(path);
    if (size >= 2) {
        // The timecode sample reader on the input's own bytes.
        const std::uint32_t fourcc = data[0] & 1 ? sonark::VideoFacts::tag('t', 'c', '6', '4')
                                                 : sonark::VideoFacts::tag('t', 'm', 'c', 'd');
        (void)sonark::VideoFacts::timecodeSample(fourcc, std::span<const std::uint8_t>(data + 1, size - 1), data[0]);
    }
    readPicturesAndFacts(path);
    try {
        const sonark::MediaFile file = sonark::MediaFile::open(path);
        if (!file.hasAudio()) return 0;
        sonark::AudioReader reader(path, 0, sonark::Audio::outputSettings());
        for (int i = 0; i < kMaxBlocks && !reader.next().empty(); ++i) {
        }
        if (const auto* e = reader.error()) (void)sonark::Audio::isLastingDecodeFailure(*e);
    } catch (const sonark::MediaError& e) {
        (void)sonark::Audio::isLastingDecodeFailure(e);
    }
    return 0;
}
