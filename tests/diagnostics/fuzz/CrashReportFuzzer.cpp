// libFuzzer target over the readers of crash and hang files: the crash
// capture's raw files, crash reports and the call-stack trees of hang records
// (the checks are in CrashReportSeeds.h, shared with the seeded twin).

#include "CrashReportSeeds.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

// With SONARK_FUZZ_SEEDS set to a folder, writes the seeds there first.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* folder = std::getenv("SONARK_FUZZ_SEEDS");
    if (!folder || !*folder) return 0;
    int n = 0;
    for (const QByteArray& seed : sonark::fuzzSeeds::crashReportSeeds()) {
        std::ofstream out(std::string(folder) + "/seed-" + std::to_string(n++), std::ios::binary | std::ios::trunc);
        out.write(seed.constData(), seed.size());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (!sonark::fuzzSeeds::crashReportReadersHold(bytes)) std::abort();
    return 0;
}
