// The movie index fuzz target's probe over truncated, mutated and random
// moovs, with fixed seeds so a failure repeats. Each input sits in a buffer of
// its own exact size, so the sanitizer build catches any read outside it.
#include "media/fuzz/MoovMutation.h"
#include "media/fuzz/MovieIndexProbe.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace sonark::movie_index_fuzz_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::vector<Bytes>& indexSeeds() {
    static const std::vector<Bytes> seeds = [] {
        test::TempDir dir;
        return test::movieIndexSeeds(dir.path().toStdString());
    }();
    return seeds;
}

void expectIndexProbePasses(const Bytes& bytes) {
    // A copy of exactly the input's size: a read past it is a heap overflow.
    const auto exact = std::make_unique<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), exact.get());
    EXPECT_EQ(test::probeMovieIndex({exact.get(), bytes.size()}), "");
}

TEST(MovieIndexFuzz, SeedsGiveRanges) {
    // Mutations explore real tables only if the seeds themselves read.
    int read = 0;
    for (const Bytes& seed : indexSeeds()) {
        expectIndexProbePasses(seed);
        try {
            const std::int64_t header = RemoteAudio::uint32(0, seed) == 1 ? 16 : 8;
            read += !MovieIndex::sampleRanges(seed, header, std::ssize(seed) << 20, true, 0, 1).empty();
        } catch (const MovieFailure&) {
        }
    }
    // All but the fragmented movie's and the two hand-built sound plans',
    // which have no sample times.
    EXPECT_EQ(read, static_cast<int>(indexSeeds().size()) - 3);
}

TEST(MovieIndexFuzz, EveryTruncationOfEverySeed) {
    for (const Bytes& seed : indexSeeds())
        for (std::size_t n = 0; n <= seed.size(); n += 1 + n / 64)
            expectIndexProbePasses(Bytes(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(n)));
}

TEST(MovieIndexFuzz, MutatedSeeds) {
    std::mt19937 rng(20261216);
    for (const Bytes& seed : indexSeeds())
        for (int i = 0; i < 800; ++i) expectIndexProbePasses(test::mutatedMoov(seed, rng));
}

TEST(MovieIndexFuzz, RandomBytesBehindAMoovHeader) {
    std::mt19937 rng(108);
    for (int i = 0; i < 500; ++i) {
        Bytes bytes = test::HandMoov::box("moov", {});
        const int length = static_cast<int>(rng() % 400);
        for (int b = 0; b < length; ++b) bytes.push_back(static_cast<std::uint8_t>(rng()));
        expectIndexProbePasses(bytes);
    }
}

}  // namespace
}  // namespace sonark::movie_index_fuzz_test
