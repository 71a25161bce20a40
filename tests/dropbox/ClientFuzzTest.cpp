// The client's readers of outside input on mutated sign-in records, error
// answers and callback URLs, with a fixed seed so that a failure repeats: the
// seeded twin of dropbox_client_fuzzer.
#include "ClientFuzzCheck.h"
#include "FuzzMutation.h"

#include "dropbox/ClientTestKit.h"

#include <random>

namespace sonark::test::client_fuzz_test {

TEST(ClientFuzz, MutatedInputsNeverBreakTheReaders) {
    const QByteArray seeds[] = {
        sampleTokens().encode(),
        R"({"error_summary":"shared_link_not_found/..","error":{".tag":"shared_link_not_found"}})",
        R"({"error":"invalid_grant","error_description":"too many users"})",
        "sonark://dropbox-auth?state=S&code=abc",
        "sonark://dropbox-auth?state=S&error=access_denied&error_description=The%20user%20limit",
        R"({"access_token":"a","expires_in":14400,"refresh_token":"r","account_id":"dbid:x","scope":"s t"})",
        R"({"account_id":"dbid:x","name":{"display_name":"Morva"},"email":"a@b.test"})",
        R"({"entries":[{".tag":"file","name":"A.mov","id":"id:a","path_lower":"/a.mov","path_display":"/A.mov",)"
        R"("client_modified":"2024-05-01T10:00:00Z","server_modified":"2024-05-01T10:05:00+02:00","rev":"015a",)"
        R"("size":1234,"content_hash":"h"},{".tag":"deleted","name":"B","path_lower":"/b"},{".tag":"folder"}],)"
        R"("cursor":"c","has_more":true})",
    };
    ASSERT_TRUE(fuzzcheck::checkClientBytes(seeds[0]));
    std::mt19937 random(20261215);
    const std::vector<QByteArray> pieces{"{", "}", "[", "]", "\"", ":", ",", "null", "true", "1e999", "-0",
                                       "\\u0000", "\"refresh\"", "\"expires\"", "%", "%00", "&", "=", "?", "#",
                                       "state=S", "error=invalid_scope", "\xff", "9223372036854775808"};
    int accepted = 0;
    for (int round = 0; round < 6000; ++round) {
        const QByteArray bytes = fuzzcheck::mutated(seeds[random() % std::size(seeds)], random, pieces);
        if (fuzzcheck::checkClientBytes(bytes)) ++accepted;
    }
    // Some mutations keep a valid record, so the round trip was exercised.
    EXPECT_GT(accepted, 0);
}

}  // namespace sonark::test::client_fuzz_test
