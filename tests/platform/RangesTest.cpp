// Byte-range answers: the Content-Range reader, the verdicts on an answer's
// head, and multi-part bodies cut into the requested bytes; the multi-part
// reader also on random and mutated inputs with a fixed seed (the same checks
// as its libFuzzer target).
#include "core/RemoteAudioFailure.h"
#include "fuzz/MultipartCheck.h"
#include "platform/ranges/ContentRange.h"
#include "platform/ranges/Multipart.h"
#include "platform/ranges/RangeVerdict.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace sonark;
using RemoteFailure = RemoteAudio::Failure;
using RemoteAudio::Range;

namespace {

std::string describe(const std::optional<RemoteFailure>& failure) {
    return failure ? failure->code() : std::string("none");
}

// What a call threw, as its journal code; "none" when it did not throw.
std::string thrownCode(const std::function<void()>& call) {
    // Catches the remote failure type alone; any other exception escapes and fails the test. A
    // failure with a text gives code, space and text, as in "corrupt too many parts"; one without
    // gives the bare code.
    try {
        call();
    } catch (const RemoteFailure& failure) {
        return failure.code() + (failure.text().isEmpty() ? "" : " " + failure.text().toStdString());
    }
    return "none";
}

// One part of a multi-part body with the line end `eol`.
QByteArray partBytes(const QByteArray& boundary, const QByteArray& contentRange, const QByteArray& body,
                     const QByteArray& eol = "\r\n") {
    // The doubled line end closes the part's head. The one after the body belongs to the delimiter
    // that follows, so it is not counted in the Content-Range.
    return "--" + boundary + eol + "Content-Type: video/mp4" + eol + "Content-Range: " + contentRange + eol + eol +
           body + eol;
}

QByteArray closing(const QByteArray& boundary, const QByteArray& eol = "\r\n") { return "--" + boundary + "--" + eol; }

}  // namespace

TEST(ContentRange, ReadsBytesFirstLastTotal) {
    struct Case {
        const char* value;
        std::optional<ContentRange> expected;
    };
    // The header names the last byte, the result the byte after it: "0-99" becomes {0, 100} and
    // "0-0" the one byte {0, 1}. A total of "*" or nothing after the slash means unknown, but the
    // slash itself is required. The unit must be lower-case "bytes", and blanks are accepted
    // around the value but not inside the numbers. The limit of 2^62 holds for the first byte, the
    // last byte and the total alike.
    const Case cases[] = {
        {"bytes 0-99/1000", ContentRange{{0, 100}, 1000}},
        {"bytes 0-99/*", ContentRange{{0, 100}, std::nullopt}},
        {"bytes 0-0/1", ContentRange{{0, 1}, 1}},
        {"\t bytes 5-9/10 \t", ContentRange{{5, 10}, 10}},
        {"bytes 5-9/", ContentRange{{5, 10}, std::nullopt}},
        {"bytes 5-4/10", std::nullopt},
        {"Bytes 0-1/2", std::nullopt},
        {"bytes -1-5/10", std::nullopt},
        {"bytes 0-99", std::nullopt},
        {"bytes */1000", std::nullopt},
        {"items 0-1/2", std::nullopt},
        {"bytes 0 -1/2", std::nullopt},
        {"bytes 0-9223372036854775807/*", std::nullopt},
        {"bytes 0-99999999999999999999/*", std::nullopt},
        // Up to 2^62 is read; beyond, sums of offsets could overflow.
        {"bytes 0-4611686018427387904/*", ContentRange{{0, 4611686018427387905}, std::nullopt}},
        {"bytes 0-4611686018427387905/*", std::nullopt},
        {"bytes 4611686018427387905-4611686018427387906/*", std::nullopt},
        {"bytes 0-9/4611686018427387905", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(parseContentRange(QString::fromUtf8(c.value)), c.expected);
    }
}

TEST(RangeVerdict, JudgesOneAndSeveralRanges) {
    const std::vector<Range> one = {{0, 1000}};
    const std::vector<Range> three = {{0, 100}, {200, 300}, {400, 500}};
    // Computed once here because two cases below sit exactly at this cap and one byte above it.
    const std::int64_t threeCap = rangeCap(three);
    const QString multipart = QStringLiteral("multipart/byteranges; boundary=x");
    // Returns an optional so that the table can also hold nullopt for a request that got no
    // answer. A length of -1 stands for one the server did not announce.
    const auto answer = [](int status, const char* contentRange, QString type, std::int64_t length) {
        return std::optional<RangeAnswer>(RangeAnswer{status, QString::fromUtf8(contentRange), type, length});
    };
    struct Case {
        const char* name;
        std::vector<Range> expected;
        std::optional<RangeAnswer> answer;
        std::string verdict;
    };
    // For one range the Content-Range must match exactly. Then the announced length decides: 900
    // of 1000 bytes is truncated, 1001 is rangeIgnored, and an unknown length passes. For several
    // ranges, 200, 400, 416 and a 206 without a boundary all mean "multiRange", while 413, 431 and
    // 500 keep their status in the code. No answer at all counts as status 0.
    const Case cases[] = {
        {"one: 206 exact", one, answer(206, "bytes 0-999/5000", {}, 1000), "none"},
        {"one: 206 length unknown", one, answer(206, "bytes 0-999/*", {}, -1), "none"},
        {"one: 206 announcing fewer bytes", one, answer(206, "bytes 0-999/5000", {}, 900), "truncated"},
        {"one: 206 announcing more bytes", one, answer(206, "bytes 0-999/5000", {}, 1001), "rangeIgnored"},
        {"one: 206 another range", one, answer(206, "bytes 0-998/5000", {}, 999), "rangeIgnored"},
        {"one: 206 bad Content-Range", one, answer(206, "bytes 0-999", {}, 1000), "rangeIgnored"},
        {"one: 206 no Content-Range", one, answer(206, "", {}, 1000), "rangeIgnored"},
        {"one: 200", one, answer(200, "", {}, 5000), "rangeIgnored"},
        {"one: 404", one, answer(404, "", {}, 10), "http404"},
        {"one: no answer", one, std::nullopt, "http0"},
        {"several: no answer", three, std::nullopt, "http0"},
        {"several: 206 multipart", three, answer(206, "", multipart, threeCap), "none"},
        {"several: 206 multipart, length unknown", three, answer(206, "", multipart, -1), "none"},
        {"several: 206 multipart over the cap", three, answer(206, "", multipart, threeCap + 1), "rangeIgnored"},
        {"several: 206 without boundary", three, answer(206, "bytes 0-499/5000", "video/mp4", 500), "multiRange"},
        {"several: 200", three, answer(200, "", {}, 5000), "multiRange"},
        {"several: 400", three, answer(400, "", {}, 0), "multiRange"},
        {"several: 416", three, answer(416, "", {}, 0), "multiRange"},
        {"several: 413", three, answer(413, "", {}, 0), "http413"},
        {"several: 431", three, answer(431, "", {}, 0), "http431"},
        {"several: 500", three, answer(500, "", {}, 0), "http500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(judgeRanges(c.answer, c.expected, rangeCap(c.expected))), c.verdict);
    }
    EXPECT_EQ(rangeCap(one), 1000);
    // Several ranges may carry part heads and some surplus: their 300 bytes, 320 for each range
    // and a fixed 32,896 make 34,156. A single range has no part heads, so its cap is its own
    // length. An empty list leaves just the fixed share.
    EXPECT_EQ(threeCap, 300 + 3 * 320 + 32'896);
    EXPECT_EQ(rangeCap({}), 32'896);
}

TEST(RangeVerdict, ReadsTheAnswerHead) {
    const RangeAnswer read = RangeAnswer::fromHead(
        206, {{"content-range", "bytes 0-9/10"}, {"content-type", "video/mp4"}, {"content-length", "10"}});
    EXPECT_EQ(read.contentRange, "bytes 0-9/10");
    EXPECT_EQ(read.contentType, "video/mp4");
    EXPECT_EQ(read.expectedLength, 10);
    // A length that is not written in plain digits counts as unknown, the same as a missing
    // header. Reading "1e3" as 1 or 1000 would make the verdict compare against a size nobody
    // announced.
    EXPECT_EQ(RangeAnswer::fromHead(206, {{"content-length", "1e3"}}).expectedLength, -1);
    EXPECT_EQ(RangeAnswer::fromHead(206, {}).expectedLength, -1);
}

TEST(Multipart, FindsTheBoundary) {
    struct Case {
        const char* contentType;
        std::optional<QString> expected;
    };
    // Letter case does not matter in the type or in the parameter's name, and quotes around the
    // value are removed. An empty value gives no boundary, quoted or not, because every line
    // starting with two dashes would then look like a delimiter. Other parameters may come first,
    // but a blank before the type is not accepted.
    const Case cases[] = {
        {"multipart/byteranges; boundary=3d6b6a416f9b5", QStringLiteral("3d6b6a416f9b5")},
        {"multipart/byteranges; boundary=\"3d6b6a416f9b5\"", QStringLiteral("3d6b6a416f9b5")},
        {"MULTIPART/BYTERANGES; Boundary=x", QStringLiteral("x")},
        {"multipart/byteranges; boundary=", std::nullopt},
        {"multipart/byteranges; boundary=\"\"", std::nullopt},
        {"text/html; boundary=x", std::nullopt},
        {"multipart/byteranges; a=1; boundary=y", QStringLiteral("y")},
        {" multipart/byteranges; boundary=x", std::nullopt},
        {"multipart/byteranges", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentType);
        EXPECT_EQ(Multipart::boundary(QString::fromUtf8(c.contentType)), c.expected);
    }
}

TEST(Multipart, ParsesPartsOrSaysWhyNot) {
    const QByteArray hundred(100, 'a');
    const QByteArray other(100, 'b');
    const QByteArray two = partBytes("B", "bytes 0-99/1000", hundred) + partBytes("B", "bytes 200-299/1000", other);
    struct Case {
        const char* name;
        QByteArray body;
        std::vector<Multipart::Part> parts;  // when it parses
        std::string thrown = "none";
    };
    // Two kinds of damage are kept apart. A part whose head ends without a usable range is
    // "rangeIgnored"; a body that stops early, or has no delimiter where one must follow, is
    // "truncated". So a last byte of 2^62 - 1 still reads as a range and fails for lack of bytes,
    // while one near 2^63 names no range at all. Text before the first delimiter and after the
    // closing one is skipped.
    const Case cases[] = {
        {"two parts, CR LF", two + closing("B"), {{{0, 100}, 1000, hundred}, {{200, 300}, 1000, other}}},
        {"two parts, bare LF",
         partBytes("B", "bytes 0-99/1000", hundred, "\n") + partBytes("B", "bytes 200-299/1000", other, "\n") +
             closing("B", "\n"),
         {{{0, 100}, 1000, hundred}, {{200, 300}, 1000, other}}},
        {"preamble and junk after the closing delimiter", "junk\r\n" + two + closing("B") + "trailing junk",
         {{{0, 100}, 1000, hundred}, {{200, 300}, 1000, other}}},
        {"a total of *", partBytes("B", "bytes 0-99/*", hundred) + closing("B"), {{{0, 100}, std::nullopt, hundred}}},
        {"a later valid Content-Range wins",
         "--B\r\nContent-Range: bytes 0-0/5\r\nContent-Range: bytes 1-2/5\r\n\r\nxy\r\n--B--", {{{1, 3}, 5, "xy"}}},
        {"only a Content-Type", "--B\r\nContent-Type: video/mp4\r\n\r\nabc\r\n--B--", {}, "rangeIgnored"},
        {"an invalid Content-Range", "--B\r\nContent-Range: bytes 9-1/5\r\n\r\nabc\r\n--B--", {}, "rangeIgnored"},
        {"a body two bytes short", "--B\r\nContent-Range: bytes 0-99/1000\r\n\r\n" + hundred.left(98), {}, "truncated"},
        {"no delimiter", "nothing here", {}, "truncated"},
        {"nothing after a delimiter", "--B\r\n", {}, "rangeIgnored"},
        {"a head line without a line feed", "--B\r\nContent-Range: bytes 0-0/1", {}, "truncated"},
        {"no next delimiter", "--B\r\nContent-Range: bytes 0-0/1\r\n\r\nx\r\n", {}, "truncated"},
        {"the next delimiter too far", "--B\r\nContent-Range: bytes 0-0/1\r\n\r\nx\r\n\r\n\r\n--B--", {}, "truncated"},
        {"a length past any body", "--B\r\nContent-Range: bytes 0-4611686018427387903/*\r\n\r\nx\r\n--B--", {},
         "truncated"},
        {"a range past 2^62 names no range", "--B\r\nContent-Range: bytes 0-9223372036854775806/*\r\n\r\nx\r\n--B--",
         {}, "rangeIgnored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Multipart::Part> parts;
        // The result is assigned inside the call, so after a throw `parts` is still empty and only
        // the code is compared.
        EXPECT_EQ(thrownCode([&] { parts = Multipart::parse(c.body, "B"); }), c.thrown);
        if (c.thrown == "none") {
            EXPECT_EQ(parts, c.parts);
        }
    }
}

TEST(Multipart, TakesTenThousandPartsAndNoMore) {
    // Each part holds the single byte at its own index, which keeps the body small while the
    // number of parts reaches the limit.
    const auto body = [](int count) {
        QByteArray bytes;
        for (int i = 0; i < count; ++i)
            bytes += "--B\r\nContent-Range: bytes " + QByteArray::number(i) + "-" + QByteArray::number(i) + "/*\r\n\r\nx\r\n";
        return bytes + "--B--\r\n";
    };
    EXPECT_EQ(Multipart::parse(body(10'000), "B").size(), 10'000u);
    // One part above the limit fails the whole parse, with a text that tells this apart from other
    // corrupt bodies. The parts already read are not returned.
    EXPECT_EQ(thrownCode([&] { Multipart::parse(body(10'001), "B"); }), "corrupt too many parts");
}

TEST(Multipart, CutsTheRequestedRanges) {
    // Each byte depends on its offset in the file, so a slice cut at the wrong place shows up as
    // wrong letters: offset 0 gives 'a', offset 200 gives 's' (200 % 26 = 18).
    const auto bytesOf = [](std::int64_t lower, std::int64_t upper) {
        QByteArray bytes;
        for (std::int64_t i = lower; i < upper; ++i) bytes += char('a' + i % 26);
        return bytes;
    };
    const auto part = [&](std::int64_t lower, std::int64_t upper, std::optional<std::int64_t> total = 5000) {
        return Multipart::Part{{lower, upper}, total, bytesOf(lower, upper)};
    };
    struct Case {
        const char* name;
        std::vector<Range> requested;
        std::vector<Multipart::Part> parts;
        std::int64_t expectedLength;
        std::string thrown = "none";
    };
    // The surplus is what the parts hold beyond what was asked: 32,868 bytes for a request of 100
    // is 32,768 extra and passes, one more is refused. A part's total must equal the expected
    // length, unless the part has none or the expected length is 0. Bytes 150 to 199 are in
    // neither part, so that range is truncated and not filled from its neighbours.
    const Case cases[] = {
        {"two ranges from two parts", {{0, 100}, {200, 300}}, {part(0, 100), part(200, 300)}, 5000},
        {"two ranges from one joined part", {{0, 100}, {100, 200}}, {part(0, 200)}, 5000},
        {"request order, not body order", {{200, 300}, {0, 100}}, {part(0, 100), part(200, 300)}, 5000},
        {"32,768 extra bytes", {{0, 100}}, {part(0, 100 + 32'768)}, 5000},
        {"32,769 extra bytes", {{0, 100}}, {part(0, 100 + 32'769)}, 5000, "rangeIgnored"},
        {"a total that changed", {{0, 100}}, {part(0, 100, 5001)}, 5000, "sizeChanged"},
        {"no expected length, no test", {{0, 100}}, {part(0, 100, 5001)}, 0},
        {"a part without total", {{0, 100}}, {part(0, 100, std::nullopt)}, 5000},
        {"a range no part holds", {{0, 100}, {150, 250}}, {part(0, 100), part(200, 300)}, 5000, "truncated"},
        {"no range asked", {}, {part(0, 10)}, 5000},
        {"no range asked, too much sent", {}, {part(0, 32'769)}, 5000, "rangeIgnored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QByteArray> cut;
        EXPECT_EQ(thrownCode([&] { cut = Multipart::slices(c.requested, c.parts, c.expectedLength, Multipart::allowance); }),
                  c.thrown);
        // After a throw nothing was cut, so there are no slices to compare.
        if (c.thrown != "none") continue;
        ASSERT_EQ(cut.size(), c.requested.size());
        // Slices come back in the order of the request, so index i belongs to requested[i] even
        // when the body held the parts the other way round.
        for (std::size_t i = 0; i < cut.size(); ++i)
            EXPECT_EQ(cut[i], bytesOf(c.requested[i].lower, c.requested[i].upper));
    }
}

TEST(MultipartFuzz, RandomAndMutatedInputsKeepThePromises) {
    // Two ranges (0..<4 and 10..<14) of a 5,000-byte file, then the type and body.
    const std::string ranges = std::string("\x02\x00\x00\x00\x04\x00\x0a\x00\x04\x13\x88", 11);
    const std::string seeds[] = {
        ranges + "multipart/byteranges; boundary=B\n--B\r\nContent-Range: bytes 0-3/5000\r\n\r\nabcd\r\n"
                 "--B\r\nContent-Range: bytes 10-13/5000\r\n\r\nklmn\r\n--B--\r\n",
        ranges + "multipart/byteranges; boundary=\"B\"\n--B\nContent-Range: bytes 0-13/*\n\nabcdefghijklmn\n--B--",
        ranges + "multipart/byteranges; a=1; boundary=B\n--B\r\nContent-Type: video/mp4\r\n\r\n--B--",
    };
    // With a fixed seed the rounds repeat from run to run, so the round number in a failure
    // message leads back to the same input.
    std::mt19937 random(20261215);
    // A null result means that the check found no broken promise. The third seed has a part
    // without a Content-Range, which the parser refuses, so an orderly refusal also counts as a
    // kept promise.
    for (const std::string& seed : seeds) EXPECT_EQ(test::multipartFault(test::readMultipartInput(seed)), nullptr);
    // The first seed cuts both ranges: the check reaches the slicer.
    const auto input = test::readMultipartInput(seeds[0]);
    const auto cut = Multipart::slices(input.ranges, Multipart::parse(input.body, "B"), input.expectedLength,
                                       Multipart::allowance);
    // The body spells the alphabet by offset, so bytes 10 to 13 must be "klmn". Without this step
    // the rounds below could pass even if every input were refused before slicing.
    EXPECT_EQ(cut, (std::vector<QByteArray>{"abcd", "klmn"}));
    for (int round = 0; round < 20'000; ++round) {
        std::string bytes;
        // Every fifth round is pure noise of up to 399 bytes, which mostly exercises the early
        // refusals. The other rounds change a valid seed in 1 to 8 places, so that many inputs get
        // deep into the parser.
        if (round % 5 == 0) {
            bytes.resize(random() % 400);
            for (char& c : bytes) c = char(random() % 256);
        } else {
            bytes = seeds[random() % std::size(seeds)];
            const int edits = 1 + int(random() % 8);
            // Erasing can empty the string, and the modulo by its size would then divide by zero,
            // so the loop stops there.
            for (int e = 0; e < edits && !bytes.empty(); ++e) {
                const std::size_t at = random() % bytes.size();
                switch (random() % 4) {
                case 0: bytes[at] = char(random() % 256); break;
                // Inserts one of the six characters the formats turn on. The written zero byte is
                // index 5, so the modulo of 6 does reach it.
                case 1: bytes.insert(at, 1, "\r\n-:/\0"[random() % 6]); break;
                case 2: bytes.erase(at, 1 + random() % 4); break;
                // Copies up to 39 bytes of the input to another place, which can repeat delimiters
                // and heads. substr makes a separate string first, so inserting into the same one
                // does not disturb the source.
                default: bytes.insert(at, bytes.substr(random() % bytes.size(), random() % 40)); break;
                }
            }
        }
        const char* fault = test::multipartFault(test::readMultipartInput(bytes));
        // Stops at the first broken promise, since later rounds would only bury the round number
        // that matters.
        ASSERT_EQ(fault, nullptr) << "round " << round;
    }
}
