// libFuzzer target over the movie box readers and the sound chunk plan: the
// input is read as a "moov" box and planned (boxes, the sound track, its
// chunks, the sound total, merging at three gaps, batching). Whatever the
// bytes, planning must end or throw MovieFailure, never crash, hang or read
// outside the input, and its results must keep their promises.
#include "MoviePlanProbe.h"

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
    std::string scratch = (std::filesystem::temp_directory_path() / "sonark-movie-fuzz-XXXXXX").string();
    if (!::mkdtemp(scratch.data())) std::abort();
    int n = 0;
    for (const auto& moov : sonark::test::moviePlanSeeds(scratch)) {
        std::ofstream out(std::string(seeds) + "/seed" + std::to_string(n++) + ".moov", std::ios::binary);
        out.write(reinterpret_cast<const char*>(moov.data()), static_cast<std::streamsize>(moov.size()));
    }
    std::filesystem::remove_all(scratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string broken = sonark::test::probeMoviePlan({data, size});
    if (!broken.empty()) {
        std::fprintf(stderr, "movie plan: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
