// Random, mutated and truncated bytes through the readers of crash and hang
// files (raw crash files, crash reports, call-stack trees), with a fixed seed
// so that a failure repeats; the libFuzzer target in fuzz/ runs the same
// checks open-ended.

#include "CrashRecords.h"
#include "fuzz/CrashReportSeeds.h"

#include <gtest/gtest.h>

#include <random>

namespace sonark {
namespace {

TEST(CrashReportFuzz, SeedsHold) {
    const QList<QByteArray> seeds = fuzzSeeds::crashReportSeeds();
    ASSERT_EQ(seeds.size(), 3);
    for (const QByteArray& seed : seeds) EXPECT_TRUE(fuzzSeeds::crashReportReadersHold(seed));
    // The seeds reach what they are for.
    EXPECT_TRUE(RawCrash::read(seeds[0]));
    EXPECT_EQ(callStackFrames(DiagnosticFacts::fromHangRecord(seeds[1])->callStack, 10).lines.size(), 3);
    EXPECT_TRUE(CrashSummary::fromReport(seeds[2], "r", fuzzSeeds::crashBundle, fuzzSeeds::crashReadAt));
}

TEST(CrashReportFuzz, MutatedSeeds) {
    std::mt19937 random(20251206);
    const QList<QByteArray> seeds = fuzzSeeds::crashReportSeeds();
    for (int round = 0; round < 1500; ++round) {
        const QByteArray bytes = test::mutated(seeds[round % seeds.size()], random);
        ASSERT_TRUE(fuzzSeeds::crashReportReadersHold(bytes)) << bytes.toBase64().toStdString();
    }
}

TEST(CrashReportFuzz, RandomBytes) {
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes(std::uniform_int_distribution<int>(0, 300)(random), '\0');
        for (char& c : bytes) c = char(random());
        ASSERT_TRUE(fuzzSeeds::crashReportReadersHold(bytes)) << bytes.toBase64().toStdString();
    }
}

}  // namespace
}  // namespace sonark
