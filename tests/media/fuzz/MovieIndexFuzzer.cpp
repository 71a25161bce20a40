// libFuzzer target over the movie index reader: the input is read as a
// "moov" and asked for the ranges of three windows (per sample and per chunk
// run), the keyframe at their starts, the chunk times and the length.
// Whatever the bytes, each must end or throw a known MovieFailure, never
// crash, hang or read outside the input, and its results must keep their
// promises.
#include "MovieIndexProbe.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

// With SONARK_FUZZ_SEEDS set to a folder, writes the seed moovs there first,
// so the run starts from real tables.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* seeds = std::getenv("SONARK_FUZZ_SEEDS");
    if (!seeds || !*seeds) return 0;
    std::string scratch = (std::filesystem::temp_directory_path() / "sonark-index-fuzz-XXXXXX").string();
    if (!::mkdtemp(scratch.data())) std::abort();
    int n = 0;
    for (const auto& moov : sonark::test::movieIndexSeeds(scratch)) {
        std::ofstream out(std::string(seeds) + "/seed" + std::to_string(n++) + ".moov", std::ios::binary);
        out.write(reinterpret_cast<const char*>(moov.data()), static_cast<std::streamsize>(moov.size()));
    }
    std::filesystem::remove_all(scratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string broken = sonark::test::probeMovieIndex({data, size});
    if (!broken.empty()) {
        std::fprintf(stderr, "movie index: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
