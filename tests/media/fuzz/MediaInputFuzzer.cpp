// libFuzzer target over everything the media layer does with a file's bytes:
// the WAV header walk, opening and probing, and reading the first audio
// track to 16 kHz mono. Whatever the bytes, these must return or throw
// MediaError; never crash, hang or read out of bounds.
#include "media/Audio.h"
#include "media/AudioReader.h"
#include "media/MediaFile.h"
#include "media/WavLength.h"
#include "media/testing/MediaFixtures.h"

#include <unistd.h>

#include <cstdint>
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

}  // namespace

// With SONARK_FUZZ_SEEDS set to a folder, writes one small valid file of each
// kind there first, so the run starts from real headers.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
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
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = scratchPath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)sonark::wavDeclaredDataBytes(path);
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
