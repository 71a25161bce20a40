// The movie plan fuzz target's probe over truncated, mutated and random moovs,
// with fixed seeds so a failure repeats. Each input sits in a buffer of its own
// exact size, so the sanitizer build catches any read outside it.
#include "media/fuzz/MoovMutation.h"
#include "media/fuzz/MoviePlanProbe.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace sonark {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::vector<Bytes>& planSeeds() {
    static const std::vector<Bytes> seeds = [] {
        test::TempDir dir;
        return test::moviePlanSeeds(dir.path().toStdString());
    }();
    return seeds;
}

void expectProbePasses(const Bytes& bytes) {
    // A copy of exactly the input's size: a read past it is a heap overflow.
    const auto exact = std::make_unique<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), exact.get());
    const std::string broken = test::probeMoviePlan({exact.get(), bytes.size()});
    EXPECT_EQ(broken, "");
}

TEST(MoviePlanFuzz, SeedsPlan) {
    // Mutations explore real tables only if the seeds themselves plan.
    namespace RA = RemoteAudio;
    int planned = 0;
    for (const Bytes& seed : planSeeds()) {
        expectProbePasses(seed);
        try {
            std::vector<RA::Box> traks;
            for (const RA::Box& b : RA::boxes(0, RA::uint32(0, seed) == 1 ? 16 : 8, std::ssize(seed), seed))
                if (b.type == "trak") traks.push_back(b);
            planned += !RA::soundTrack(seed, traks).chunks(seed, std::numeric_limits<std::int64_t>::max()).empty();
        } catch (const MovieFailure&) {
        }
    }
    EXPECT_EQ(planned, static_cast<int>(planSeeds().size()) - 1);  // all but the fragmented movie's
}

TEST(MoviePlanFuzz, EveryTruncationOfEverySeed) {
    for (const Bytes& seed : planSeeds())
        for (std::size_t n = 0; n <= seed.size(); ++n) expectProbePasses(Bytes(seed.begin(), seed.begin() + n));
}

TEST(MoviePlanFuzz, MutatedSeeds) {
    std::mt19937 rng(20261215);
    for (const Bytes& seed : planSeeds())
        for (int i = 0; i < 1500; ++i) expectProbePasses(test::mutatedMoov(seed, rng));
}

TEST(MoviePlanFuzz, RandomBytesBehindAMoovHeader) {
    std::mt19937 rng(99);
    for (int i = 0; i < 500; ++i) {
        Bytes bytes = test::HandMoov::box("moov", {});
        const int length = static_cast<int>(rng() % 400);
        for (int b = 0; b < length; ++b) bytes.push_back(static_cast<std::uint8_t>(rng()));
        expectProbePasses(bytes);
    }
}

}  // namespace
}  // namespace sonark
