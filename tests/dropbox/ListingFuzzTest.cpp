// The listing file reader on mutated and truncated files, with a fixed seed so
// that a failure repeats: the seeded twin of dropbox_listing_fuzzer. Whatever
// the bytes, the reader answers (no crash, no endless loop), and what it
// accepts writes back to a file that reads the same.
#include "ListingTestKit.h"

#include "FuzzMutation.h"
#include "ListingFuzzCheck.h"

#include <random>

namespace sonark::test {
namespace {

QByteArray seedFile() {
    listing::State s = stateWith(QStringLiteral("/Clients"), {QStringLiteral("/Clients/a.mov"), QStringLiteral("/Clients/é/b.mp4")}, 1.7e9 + 0.5);
    s.cursor = QStringLiteral("AAE");
    s.problem = QStringLiteral("busy");
    s.markers = QSet<QString>{QStringLiteral("/clients/.sonark-skip")};
    s.videos.begin()->rev = QStringLiteral("01");
    s.videos.begin()->modified = 1.6e9;
    return *listing::encode(s);
}

TEST(ListingFuzz, MutatedFilesNeverBreakTheReader) {
    const QByteArray seed = seedFile();
    ASSERT_TRUE(listing::decode(seed));
    std::mt19937 random(20261215);
    const std::vector<QByteArray> pieces{"{", "}", "[", "]", "\"", ":", ",", "null", "true", "1e999", "-0", "\\u0000",
                                       "\"size\"", "\"videos\"", "\"complete\"", "9223372036854775808"};
    int accepted = 0;
    for (int round = 0; round < 4000; ++round) {
        const QByteArray bytes = fuzzcheck::mutated(seed, random, pieces);
        accepted += fuzzcheck::checkListingBytes(bytes) ? 1 : 0;
    }
    EXPECT_GT(accepted, 0);  // the mutations do reach the accepting paths
}

}  // namespace
}  // namespace sonark::test
