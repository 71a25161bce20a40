// The movie box readers and the child lister on hand-made bytes.
#include "media/movie/MovieBoxes.h"
#include "MovieFailurePrint.h"
#include "media/testing/HandMoov.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sonark {
namespace {

using test::HandMoov;
using Bytes = HandMoov::Bytes;
namespace RA = RemoteAudio;

// The corrupt text of a MovieFailure thrown by `f`, or none.
std::optional<std::string> boxFailure(const std::function<void()>& f) {
    try {
        f();
    } catch (const MovieFailure& e) {
        // A failure of another kind fails the test but still returns its text. Exceptions of other
        // types pass through to the caller.
        EXPECT_EQ(e.kind(), MovieFailure::Case::corrupt);
        return e.detail();
    }
    return std::nullopt;
}

// The children of `parent` (a whole box from the start of its bytes).
std::vector<RA::Box> childrenOfWhole(const Bytes& parent) {
    // The arguments are the box's start, its header length and its whole size, so the listing
    // begins at offset 8, behind the parent's own header.
    return RA::boxes(0, 8, static_cast<std::int64_t>(parent.size()), parent);
}

Bytes repeatedBoxes(const Bytes& one, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), one.begin(), one.end());
    return out;
}

TEST(MovieBoxes, ListsChildrenAsTheirHeadersSay) {
    using HM = HandMoov;
    struct Case {
        const char* what;
        Bytes parent;
        std::vector<RA::Box> children;
        // Empty when the listing should succeed; otherwise the exact text of the failure.
        std::optional<std::string> failure;
    };
    const Bytes free8 = HM::box("free", {});
    std::vector<RA::Box> tenThousand;
    // The fields are type, start, header length and whole size. The first child starts at 8,
    // behind the parent's header, and each empty box takes 8 bytes, so child 2 starts at 24.
    for (std::int64_t i = 0; i < 10'000; ++i) tenThousand.push_back({"free", 8 + 8 * i, 8, 8});
    // Fewer than 8 bytes left cannot hold a header and are ignored. In the size 0 case udta starts
    // at 16 and takes its own 8 bytes plus the two free boxes, 24 in all. A 64-bit size needs a
    // header of 16 bytes, so 16 is the smallest valid value and 15 fails. Size 17 fails because
    // only 16 bytes remain in the parent. The last two rows mark the limit: 10,000 children are
    // listed, one more is refused.
    const Case cases[] = {
        {"empty payload", HM::box("moov", {}), {}, {}},
        {"7-byte payload", HM::box("moov", Bytes(7, 0)), {}, {}},
        {"two children and 5 trailing bytes",
         HM::box("moov", HM::cat({HM::box("mvhd", Bytes(4, 1)), free8, Bytes(5, 0xEE)})),
         {{"mvhd", 8, 8, 12}, {"free", 20, 8, 8}},
         {}},
        {"size 0 takes the rest, boxes after it included",
         HM::box("moov", HM::cat({HM::box("mvhd", {}), HM::be32(0), HM::text("udta"), free8, free8})),
         {{"mvhd", 8, 8, 8}, {"udta", 16, 8, 24}},
         {}},
        {"size 1 with a 64-bit size of 16 is an empty box", HM::box("moov", HM::box64("mdat", {})),
         {{"mdat", 8, 16, 16}}, {}},
        {"size 1 with a 64-bit size of 15",
         HM::box("moov", HM::cat({HM::be32(1), HM::text("mdat"), HM::be64(15)})), {}, "box mdat size"},
        {"size 7", HM::box("moov", HM::cat({HM::be32(7), HM::text("mdat"), Bytes(8, 0)})), {}, "box mdat size"},
        {"size past the parent", HM::box("moov", HM::cat({HM::be32(17), HM::text("mdat"), Bytes(8, 0)})), {},
         "box mdat size"},
        {"64-bit size with its top bit set",
         HM::box("moov", HM::cat({HM::be32(1), HM::text("mdat"), HM::be64(0x8000'0000'0000'0010ull)})), {},
         "64-bit value"},
        {"10,000 children", HM::box("moov", repeatedBoxes(free8, 10'000)), tenThousand, {}},
        {"10,001 children", HM::box("moov", repeatedBoxes(free8, 10'001)), {}, "too many boxes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RA::Box> got;
        EXPECT_EQ(boxFailure([&] { got = childrenOfWhole(c.parent); }), c.failure);
        // Where a failure is expected there is no list to compare.
        if (c.failure) continue;
        EXPECT_EQ(got, c.children);
    }
}

TEST(MovieBoxes, ListsAChildInsideAListedBox) {
    // Offsets stay those of the whole buffer when a box inside it is listed.
    const Bytes bytes = HandMoov::cat({Bytes(3, 0), HandMoov::box("trak", HandMoov::box("mdia", Bytes(2, 0)))});
    // A header length of 0 lists a plain range, not the inside of a box: the 18 bytes from offset
    // 3, behind the filler, are trak itself.
    const auto trak = RA::boxes(3, 0, 18, bytes);
    ASSERT_EQ(trak, (std::vector<RA::Box>{{"trak", 3, 8, 18}}));
    // The box just listed is passed back in to go one level down. Its child starts at 3 + 8 = 11
    // and is 8 + 2 = 10 bytes long.
    EXPECT_EQ(RA::boxes(trak[0].start, trak[0].header, trak[0].size, bytes),
              (std::vector<RA::Box>{{"mdia", 11, 8, 10}}));
}

TEST(MovieBoxes, ReadersOfIntegersAndCodes) {
    const Bytes ff = {0xFF, 0xFF, 0xFF, 0xFF};
    // All bits set must read as a large positive number, not as -1.
    EXPECT_EQ(RA::uint32(0, ff), 4'294'967'295);
    EXPECT_EQ(RA::byte(3, ff), 255);
    // The results are signed, so a 64-bit value with its top bit set does not fit and is refused;
    // the largest that fits follows.
    const Bytes top = {0x80, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(boxFailure([&] { (void)RA::uint64(0, top); }), "64-bit value");
    const Bytes max = {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(RA::uint64(0, max), 9'223'372'036'854'775'807);
    EXPECT_EQ(RA::uint64(0, HandMoov::be64(0x0102030405060708ull)), 0x0102030405060708);

    const Bytes ten(10, 0);
    // With ten bytes the last index is 9: four bytes from 7, or eight from 3, would need index 10.
    // Negative offsets must be caught as well.
    const std::function<void()> pastEnd[] = {
        [&] { (void)RA::uint32(7, ten); }, [&] { (void)RA::uint32(-1, ten); }, [&] { (void)RA::byte(-1, ten); },
        [&] { (void)RA::byte(10, ten); },   [&] { (void)RA::uint64(3, ten); }, [&] { (void)RA::fourCC(7, ten); },
        [&] { (void)RA::uint64(-1, ten); },
    };
    for (const auto& read : pastEnd) EXPECT_EQ(boxFailure(read), "read past end");
    // Bytes 6 to 9, the last place where four still fit.
    EXPECT_EQ(RA::uint32(6, ten), 0);

    // The invalid byte becomes U+FFFD, three bytes in UTF-8, so the code is six bytes long here.
    // Callers cannot count on a length of four.
    const Bytes odd = {'m', 0xFF, 'o', 'v'};
    EXPECT_EQ(RA::fourCC(0, odd), "m\xEF\xBF\xBDov");
    EXPECT_NE(RA::fourCC(0, odd), "moov");
}

TEST(MovieBoxes, Utf8TextReplacesWhatIsNotUtf8) {
    struct Case {
        Bytes in;
        std::string out;
    };
    const std::string r = "\xEF\xBF\xBD";
    // A sequence that starts validly and then breaks off gives one replacement for all its valid
    // bytes, and reading goes on at the byte that broke it. Where the second byte is already
    // impossible, as A0 after ED or 90 after F4, the first is replaced alone, and each stray byte
    // after it gets its own.
    const Case cases[] = {
        {{}, ""},
        {{'a', 'b'}, "ab"},
        {{0xC3, 0xA9}, "\xC3\xA9"},
        {{0xF0, 0x9F, 0x8E, 0xB5}, "\xF0\x9F\x8E\xB5"},
        {{0xFF}, r},
        {{0xC3}, r},                         // cut short
        {{0xE2, 0x82, 'x'}, r + "x"},        // one replacement for the valid prefix
        {{0xC0, 0xAF}, r + r},               // overlong
        {{0xED, 0xA0, 0x80}, r + r + r},     // a surrogate
        {{0xF4, 0x90, 0x80, 0x80}, r + r + r + r},  // past U+10FFFF
        {{0x80, 'a'}, r + "a"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8Text(c.in), c.out);
}

}  // namespace
}  // namespace sonark
