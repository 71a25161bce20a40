// The header-line collector on the heads servers really send, on broken
// ones, and on random and mutated bytes with a fixed seed (the same checks as
// its libFuzzer target).
#include "fuzz/HeaderLinesCheck.h"
#include "platform/http/HeaderLines.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

using namespace sonark;

namespace {

using HeaderFields = std::map<std::string, std::string>;

HeaderFields collectHead(const std::string& head) {
    HeaderLines lines;
    test::feedHeaderLines(lines, head);
    return lines.fields();
}

}  // namespace

TEST(HeaderLines, CollectsOneValuePerLowerCasedName) {
    struct Case {
        const char* name;
        std::string head;
        HeaderFields expected;
    };
    // The expected map holds just the fields that survive: status lines, malformed lines and the
    // fields of a 100 answer are absent. The last row passes its length because a plain C string
    // would end at the NUL inside it.
    const Case cases[] = {
        {"names lower-cased, values trimmed",
         "HTTP/1.1 206 Partial Content\r\nContent-Range:  bytes 0-0/99 \r\nETag:\t\"x\"\r\n\r\n",
         {{"content-range", "bytes 0-0/99"}, {"etag", "\"x\""}}},
        {"an interim answer is dropped",
         "HTTP/1.1 100 Continue\r\nX-Early: 1\r\n\r\nHTTP/1.1 200 OK\r\nX-Late: 2\r\n\r\n", {{"x-late", "2"}}},
        {"a repeated name keeps one value", "HTTP/1.1 200 OK\r\nVary: a\r\nVARY: b\r\n\r\n", {{"vary", "a, b"}}},
        {"a continued line joins its value", "HTTP/1.1 200 OK\r\nX-Long: one\r\n  two\r\n\r\n", {{"x-long", "one two"}}},
        {"lines without a colon or with a bad name are dropped",
         "HTTP/1.1 200 OK\r\nno colon here\r\n: empty\r\nBad Name: x\r\nOk: y\r\n\r\n", {{"ok", "y"}}},
        {"an empty value is kept", "HTTP/2 200\r\nx-empty:\r\n\r\n", {{"x-empty", ""}}},
        {"a NUL or a lone CR never stays in a value", std::string("HTTP/1.1 200 OK\r\nX: a\0b\rc\r\n\r\n", 30),
         {{"x", "abc"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(collectHead(c.head), c.expected);
    }
}

TEST(HeaderLines, SaysWhenAHeadEndsAndStaysBounded) {
    HeaderLines lines;
    // add answers true for the empty line that ends the head, and headDone then says the same.
    EXPECT_FALSE(lines.add("HTTP/1.1 200 OK\r\n"));
    EXPECT_FALSE(lines.add("A: 1\r\n"));
    EXPECT_FALSE(lines.headDone());
    EXPECT_TRUE(lines.add("\r\n"));
    EXPECT_TRUE(lines.headDone());

    HeaderLines flood;
    const std::string value(1000, 'v');
    // A thousand lines of 1,000 value bytes under one name would join into about 1 MB, so the
    // limit has to hold for the joined value and not just for each line.
    for (int i = 0; i < 1000; ++i) flood.add("X-Same: " + value + "\r\n");
    EXPECT_EQ(test::headerLinesFault(flood), nullptr);
    EXPECT_LE(flood.fields().at("x-same").size(), HeaderLines::maxBytes);
}

TEST(HeaderLinesFuzz, RandomAndMutatedHeadsKeepThePromises) {
    const std::string seeds[] = {
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\n",
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/2 302\r\nlocation: https://a.test/b\r\nretry-after: 5\r\n\r\n",
        "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-0/1\r\n folded\r\nVary: a\r\nvary: b\r\n\r\n",
    };
    // A fixed seed repeats the same bytes on each run, so the round number in a failure is enough
    // to find the input again.
    std::mt19937 random(20261215);
    const auto byte = [&] { return char(random() % 256); };
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        // Every third round is pure noise of 0 to 599 bytes; the other two start from a seed head,
        // so that the edits reach deeper than the first line.
        if (round % 3 == 0) {
            bytes.resize(random() % 600);
            for (char& c : bytes) c = byte();
        } else {
            bytes = seeds[random() % std::size(seeds)];
            const int edits = 1 + int(random() % 8);
            // Edits can empty the string, and random() % 0 is undefined, so the loop also ends
            // there.
            for (int e = 0; e < edits && !bytes.empty(); ++e) {
                const std::size_t at = random() % bytes.size();
                switch (random() % 4) {
                case 0: bytes[at] = byte(); break;
                // The literal gives six characters to pick from, the NUL written at its end
                // included; these are the ones that matter to header syntax.
                case 1: bytes.insert(at, 1, "\r\n: \t\0"[random() % 6]); break;
                case 2: bytes.erase(at, 1); break;
                default: bytes.resize(at); break;
                }
            }
        }
        HeaderLines lines;
        test::feedHeaderLines(lines, bytes);
        const char* fault = test::headerLinesFault(lines);
        // The message is streamed only when the assertion fails, so a null fault is never printed.
        ASSERT_EQ(fault, nullptr) << fault << " in round " << round;
    }
}
