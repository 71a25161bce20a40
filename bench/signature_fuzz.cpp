// Fuzz target of the signature byte reader: random bytes, truncations and
// damaged copies of real signatures (resealed, so the structural checks run,
// not just the checksum). Meant for a sanitizer build; see bench/README.md.
// Any crash or sanitizer report is a failure; the counters say how much ran.

#include "signature/Signature.h"
#include "signature/SignatureFailure.h"
#include "signature/SignatureGenerator.h"

#include "media/testing/MusicSynth.h"

#include <benchmark/benchmark.h>

namespace {

using namespace sonark;

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        c ^= data[i];
        for (int j = 0; j < 8; ++j)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

void reseal(std::vector<std::uint8_t>& b) {
    if (b.size() < 4)
        return;
    const std::uint32_t c = crc32(b.data(), b.size() - 4);
    for (int i = 0; i < 4; ++i)
        b[b.size() - 4 + i] = std::uint8_t(c >> (8 * i));
}

void BM_FuzzSignatureBytes(benchmark::State& state) {
    const auto seed = SignatureGenerator::sign(test::renderRange(test::makeSong(3, 30), 1, 1, 5, 12)).dataRepresentation();
    test::Rng rng(state.range(0));
    std::int64_t read = 0, refused = 0;
    std::vector<std::uint8_t> b;
    for (auto _ : state) {
        switch (rng.below(4)) {
        case 0:  // noise
            b.resize(rng.below(300));
            for (auto& x : b)
                x = std::uint8_t(rng.next());
            break;
        case 1:  // truncated
            b.assign(seed.begin(), seed.begin() + rng.below(int(seed.size())));
            break;
        case 2:  // damaged, resealed
            b = seed;
            for (int k = 0, n = 1 + rng.below(8); k < n; ++k)
                b[rng.below(int(b.size()))] = std::uint8_t(rng.next());
            reseal(b);
            break;
        default:  // spliced: a good header over random peaks, resealed
            b.assign(seed.begin(), seed.begin() + 20);
            b.resize(20 + rng.below(400) + 4);
            for (std::size_t i = 20; i < b.size(); ++i)
                b[i] = std::uint8_t(rng.next());
            reseal(b);
        }
        try {
            const Signature s = Signature::fromData(b);
            benchmark::DoNotOptimize(s.peaks().size());
            ++read;
        } catch (const SignatureFailure&) {
            ++refused;
        }
    }
    state.counters["read"] = double(read);
    state.counters["refused"] = double(refused);
}
BENCHMARK(BM_FuzzSignatureBytes)->Arg(1);

}  // namespace
