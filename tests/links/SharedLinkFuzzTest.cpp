// Pasted text around links, mutated with a fixed seed so that a failure
// repeats: the seeded twin of shared_link_fuzzer.
#include "SharedLinkFuzzCheck.h"

#include "../dropbox/FuzzMutation.h"

#include <gtest/gtest.h>

namespace sonark::test {
namespace {

TEST(SharedLinkFuzz, MutatedPastesNeverBreakTheRules) {
    const std::vector<QByteArray> seeds{
        "see \xc2\xabhttps://WWW.DROPBOX.COM/scl/fo/x/y?rlkey=k&dl=0\xc2\xbb and http://example.com",
        "<https://dl.dropboxusercontent.com/s/id/a.mp4?dl=1> (www.dropbox.com/sh/a/b)",
        "\xe2\x80\x9chttps://www.dropbox.com/l/AbC\xe2\x80\x9d https://paper.dropbox.com/doc//x//",
    };
    const std::vector<QByteArray> pieces{"http://", "https://", "www.", "/", "//", "?", "&", "=", "#", "%2F", "%",
                                         "rlkey=", "dl=0", ".", ")", "(", "[", "]", "@", ":", "\xc2\xbb", "\"",
                                         "dropbox.com", "\xcc\x81", "\xf0\x9f\x98\x80", "xn--", " "};
    std::mt19937 random(20261215);
    int parsed = 0;
    for (int round = 0; round < 20000; ++round)
        parsed += fuzzcheck::checkPastedText(fuzzcheck::mutated(seeds[round % seeds.size()], random, pieces)) ? 1 : 0;
    EXPECT_GT(parsed, 1000);  // the mutations do reach the parsing paths
}

}  // namespace
}  // namespace sonark::test
