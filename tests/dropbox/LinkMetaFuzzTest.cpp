// The link metadata reader on mutated answers, with a fixed seed so that a
// failure repeats: the seeded twin of dropbox_link_meta_fuzzer.
#include "FuzzMutation.h"
#include "LinkMetaFuzzCheck.h"

#include <gtest/gtest.h>

#include <random>

namespace sonark::test::link_meta_fuzz_test {

TEST(LinkMetaFuzz, MutatedAnswersNeverBreakTheReader) {
    const QByteArray seeds[] = {
        R"({".tag":"file","name":"A.mov","id":"id:a","size":1234,"rev":"015a","url":"https://www.dropbox.com/scl/fi/x/A.mov?rlkey=k",)"
        R"("expires":"2030-01-01T00:00:00Z","path_lower":"/a.mov","client_modified":"2024-05-01T10:00:00+02:00",)"
        R"("content_hash":"h","link_permissions":{"allow_download":false,"resolved_visibility":{".tag":"password"}}})",
        R"({".tag":"folder","name":"Shoot","url":"https://www.dropbox.com/scl/fo/x?rlkey=k"})",
    };
    ASSERT_TRUE(fuzzcheck::checkLinkMetaBytes(seeds[0]));
    ASSERT_TRUE(fuzzcheck::checkLinkMetaBytes(seeds[1]));
    std::mt19937 random(20261216);
    const std::vector<QByteArray> pieces{"{", "}", "[", "]", "\"", ":", ",", "null", "true", "1e999", "-0",
                                       "\\u0000", "\"file\"", "\"folder\"", "\".tag\"", "\"name\"", "\xff",
                                       "9223372036854775808", "-9.3e18", "\"9999-99-99T99:99:99Z\""};
    int accepted = 0;
    for (int round = 0; round < 6000; ++round)
        accepted += fuzzcheck::checkLinkMetaBytes(fuzzcheck::mutated(seeds[random() % std::size(seeds)], random, pieces));
    // Some mutations keep a valid answer, so the decoding was exercised.
    EXPECT_GT(accepted, 0);
}

}  // namespace sonark::test::link_meta_fuzz_test
