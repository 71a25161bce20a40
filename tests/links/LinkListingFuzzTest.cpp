// Link listing files, mutated with a fixed seed so that a failure repeats:
// the seeded twin of link_listing_fuzzer.
#include "LinkListingFuzzCheck.h"

#include "../dropbox/FuzzMutation.h"

#include <gtest/gtest.h>

namespace sonark::test {
namespace {

TEST(LinkListingFuzz, MutatedFilesNeverBreakTheReader) {
    const std::vector<QByteArray> seeds{
        R"({"hash":"1a2b3c4d","name":"Shoot","isFolder":true,"videos":{"id:a":{"id":"id:a","name":"A.mov","relPath":"/x/A.mov","size":10,"modified":720000000.5,"rev":"015","contentHash":"e3b0"}},"walk":{"pending":["/y","/z"],"visited":["","/x"],"seen":["id:a"],"skipped":["/w"],"complete":false},"listedAt":760000000.25,"checkedAt":760000001,"expires":790000000})",
        R"({"hash":"h"})",
        R"({"hash":"h","walk":{},"videos":{"v":{"id":"v","name":"\u00e9\ud83d\ude00","relPath":"","size":9007199254740993}}})",
    };
    const std::vector<QByteArray> pieces{"{", "}", "[", "]", ",", ":", "\"", "\\u", "\\ud800", "null", "true", "1e308",
                                         "-0", "0.5", "\"size\":", "\"walk\":", "\"pending\":", "\"hash\":\"x\"", " "};
    std::mt19937 random(20261216);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round)
        accepted += fuzzcheck::checkLinkListingBytes(fuzzcheck::mutated(seeds[round % seeds.size()], random, pieces)) ? 1 : 0;
    for (const QByteArray& seed : seeds) EXPECT_TRUE(fuzzcheck::checkLinkListingBytes(seed));
    EXPECT_GT(accepted, 500);  // the mutations do reach the decoding paths
}

}  // namespace
}  // namespace sonark::test
