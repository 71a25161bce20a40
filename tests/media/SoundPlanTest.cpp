// The sound chunk plan on hand-built sample tables, and the merging and
// batching of ranges.
#include "media/movie/SoundPlan.h"
#include "MovieFailurePrint.h"
#include "media/testing/HandMoov.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace sonark {
namespace {

using test::HandMoov;
using Bytes = HandMoov::Bytes;
using Trak = HandMoov::Trak;
using Chunk = RemoteAudio::Track::Chunk;
namespace RA = RemoteAudio;

// The largest signed 64-bit value, which serves as "no bound" in three roles: the byte limit of a
// plan, the file length in the overflow case, and the gap between ranges to merge.
constexpr std::int64_t kNoSoundLimit = std::numeric_limits<std::int64_t>::max();

// What planning a moov of `traks` gives: the chosen track's place among the
// traks, its chunks and sound bytes, or the failure.
struct HandPlan {
    // Stays -1 when the choice of a track throws, since the search for its place comes after that.
    int trak = -1;
    bool is64 = false;
    std::vector<Chunk> chunks;
    std::int64_t audioBytes = 0;
    std::optional<MovieFailure> failure;
};

// Runs the planning steps in their order on a moov built in memory, and turns a thrown
// MovieFailure into a field. Each step fills its field before the next one runs, so a late failure
// leaves the earlier results in place; the test of huge sums relies on this to see both the chunks
// and the failure.
HandPlan handPlan(const std::vector<Trak>& traks, std::int64_t length = 1'000'000, std::int64_t limit = kNoSoundLimit) {
    std::vector<Bytes> built;
    for (const Trak& t : traks) built.push_back(HandMoov::trak(t));
    const Bytes moov = HandMoov::moov(built);
    HandPlan out;
    try {
        std::vector<RA::Box> trakBoxes;
        // The walk starts at 8, past the size and type that open the moov box itself, so that its
        // children are listed and not the moov.
        for (const RA::Box& b : RA::boxes(0, 8, static_cast<std::int64_t>(moov.size()), moov))
            if (b.type == "trak") trakBoxes.push_back(b);
        // The chosen track carries the box it came from, and comparing that box with the list
        // below gives its place among the traks.
        const RA::Track track = RA::soundTrack(moov, trakBoxes);
        for (std::size_t i = 0; i < trakBoxes.size(); ++i)
            if (trakBoxes[i] == track.box) out.trak = static_cast<int>(i);
        out.is64 = track.is64;
        out.chunks = track.chunks(moov, length);
        // Comes last because it can throw for an empty or too large plan whose chunks the caller
        // still wants to look at.
        out.audioBytes = RA::soundBytes(out.chunks, limit);
    } catch (const MovieFailure& e) {
        // Only a MovieFailure becomes a result. Any other exception leaves handPlan and fails the
        // test that called it.
        out.failure = e;
    }
    return out;
}

// A sound trak whose samples share one size. The size list is emptied so that sampleSize holds for
// all of them, and the count has to be given by itself. Each stsc pair is the first chunk, counted
// from 1, and the samples in each chunk from there on.
Trak constantTrak(std::uint32_t sampleSize, std::uint32_t sampleCount, std::vector<std::pair<std::uint32_t, std::uint32_t>> stsc,
                  std::vector<std::uint64_t> offsets) {
    Trak t;
    t.sampleSize = sampleSize;
    t.sizes.clear();
    t.sampleCount = sampleCount;
    t.stsc = std::move(stsc);
    t.stco = std::move(offsets);
    return t;
}

// The first enabled sound track wins, and if none is enabled the first sound track is taken. A
// trak without a header counts as enabled: after a disabled one it is chosen. Traks without an
// mdia are passed over but still counted, so the sound in the first case has place 2.
TEST(SoundPlan, ChoosesTheSoundTrack) {
    auto withHandler = [](const char* handler) {
        Trak t;
        t.handler = handler;
        return t;
    };
    auto enabled = [](bool on, std::uint64_t offset) {
        Trak t;
        t.enabled = on;
        t.stco = std::vector<std::uint64_t>{offset};
        return t;
    };
    Trak noMdia;
    noMdia.withMdia = false;
    Trak noTable;
    // Takes the offsets away altogether, which is not the same as a table with no entries.
    noTable.stco.reset();
    Trak noHeader;
    noHeader.withTkhd = false;
    struct Case {
        const char* what;
        std::vector<Trak> traks;
        int chosen;  // -1: noAudio
    };
    const Case cases[] = {
        {"picture, no mdia, then sound", {withHandler("vide"), noMdia, withHandler("soun")}, 2},
        {"only a picture and a trak without mdia", {withHandler("vide"), noMdia}, -1},
        {"a sound trak without a chunk table", {noTable}, -1},
        {"no trak at all", {}, -1},
        {"first disabled, second enabled", {enabled(false, 0), enabled(true, 100)}, 1},
        {"both disabled", {enabled(false, 0), enabled(false, 100)}, 0},
        {"disabled, then one without a track header", {enabled(false, 0), noHeader}, 1},
        {"both enabled", {enabled(true, 0), enabled(true, 100)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HandPlan plan = handPlan(c.traks);
        // The failure has to be there before it is dereferenced, hence the ASSERT ahead of the
        // comparison.
        if (c.chosen < 0) {
            ASSERT_TRUE(plan.failure);
            EXPECT_EQ(*plan.failure, MovieFailure::noAudio());
        } else {
            // The streamed text is evaluated only when the expectation fails, which is just when
            // there is a failure to dereference.
            EXPECT_FALSE(plan.failure) << plan.failure->what();
            EXPECT_EQ(plan.trak, c.chosen);
        }
    }
}

// Each case plans one trak. In the first, chunks 1 and 2 hold 10 samples and chunks 3 and 4 hold
// 5, of 2 bytes each: 20, 20, 10 and 10 bytes, using exactly 30 samples. With 29 samples the last
// chunk would need one more than the table has, and the plan fails.
TEST(SoundPlan, ChunksFromTheSampleTables) {
    const std::uint64_t past4G = 5'000'000'000ull;
    Trak co64Only = constantTrak(2, 4, {{1, 2}}, {});
    co64Only.stco.reset();
    co64Only.co64 = std::vector<std::uint64_t>{past4G, past4G + 10};
    Trak both = constantTrak(2, 4, {{1, 2}}, {100, 200});
    both.co64 = std::vector<std::uint64_t>{past4G, past4G + 10};
    Trak variable;
    // Chunks 1 and 2 take two samples and chunk 3 takes one, so the sizes group as 5 + 6 = 11, 7 +
    // 8 = 15 and 9.
    variable.sizes = {5, 6, 7, 8, 9};
    variable.stsc = {{1, 2}, {3, 1}};
    variable.stco = std::vector<std::uint64_t>{0, 20, 40};
    // This trak and its three copies differ only in format or sample size. One-byte samples are
    // refused for sowt and twos but accepted for ima4, and sowt passes with 2-byte samples. In
    // that last copy the chunks of 20 bytes start 10 apart, so overlapping chunks are no failure.
    Trak sowt = constantTrak(1, 30, {{1, 10}}, {0, 10, 20});
    sowt.format = "sowt";
    Trak oneByteCompressed = sowt;
    oneByteCompressed.format = "ima4";
    Trak twos = sowt;
    twos.format = "twos";
    Trak twoBytePcm = sowt;
    twoBytePcm.sampleSize = 2;
    Trak overflowing = constantTrak(2, 4, {{1, 2}}, {});
    overflowing.stco.reset();
    // The first offset is one below the signed maximum and its chunk has 4 bytes. The file length
    // of this case is that maximum, so an end that wrapped to a negative number would pass a plain
    // comparison with the length.
    overflowing.co64 = std::vector<std::uint64_t>{0x7FFF'FFFF'FFFF'FFFEull, 0};
    Trak noStsz;
    noStsz.withStsz = false;
    Trak noStsc;
    noStsc.withStsc = false;
    Trak shortStsz;
    shortStsz.sampleCount = 2;  // one size written
    Trak stscEmpty = constantTrak(2, 4, {}, {0});
    Trak shortTable = constantTrak(2, 4, {{1, 1}}, {0, 10});
    // The count claims three chunks while two offsets are written.
    shortTable.chunkCount = 3;
    Trak manyChunks = constantTrak(2, 4, {{1, 1}}, {});
    manyChunks.chunkCount = 10'000'001;
    Trak manySamples;
    manySamples.sizes.clear();
    manySamples.sampleCount = 50'000'001;
    // The same count that is refused for variable sizes is accepted here, because one size stands
    // for all samples. The single chunk uses one sample, so the plan is 2 bytes at offset 0;
    // samples left over by the chunks are no failure.
    Trak manyConstant = constantTrak(2, 50'000'001, {{1, 1}}, {0});

    struct Case {
        const char* what;
        Trak trak;
        std::int64_t length;
        std::vector<Chunk> chunks;
        std::optional<MovieFailure> failure;
        // Comes last with a default, so that only the cases with 8-byte offsets need to name it.
        bool is64 = false;
    };
    const Case cases[] = {
        {"stsc (1,10),(3,5), 30 samples", constantTrak(2, 30, {{1, 10}, {3, 5}}, {0, 100, 200, 300}), 1000,
         {{0, 20}, {100, 20}, {200, 10}, {300, 10}}, {}},
        {"stsc (1,10),(3,5), 29 samples", constantTrak(2, 29, {{1, 10}, {3, 5}}, {0, 100, 200, 300}), 1000, {},
         MovieFailure::corrupt("samples past table")},
        {"stsc entries past the last chunk", constantTrak(2, 30, {{1, 10}, {9, 5}}, {0, 100}), 1000,
         {{0, 20}, {100, 20}}, {}},
        {"stsc (2,10)", constantTrak(2, 30, {{2, 10}}, {0}), 1000, {}, MovieFailure::corrupt("stsc start")},
        {"stsc (1,10),(1,5)", constantTrak(2, 30, {{1, 10}, {1, 5}}, {0}), 1000, {}, MovieFailure::corrupt("stsc entry")},
        {"stsc (1,10),(3,5),(2,5)", constantTrak(2, 30, {{1, 10}, {3, 5}, {2, 5}}, {0}), 1000, {},
         MovieFailure::corrupt("stsc entry")},
        {"stsc (1,0)", constantTrak(2, 30, {{1, 0}}, {0}), 1000, {}, MovieFailure::corrupt("stsc entry")},
        {"stsc (1,1000001)", constantTrak(2, 30, {{1, 1'000'001}}, {0}), 1000, {}, MovieFailure::corrupt("stsc entry")},
        {"stsc (1,1000000)", constantTrak(2, 1'000'000, {{1, 1'000'000}}, {0}), 2'000'000, {{0, 2'000'000}}, {}},
        {"stsc without entries", stscEmpty, 1000, {}, MovieFailure::corrupt("stsc")},
        {"variable sizes", variable, 1000, {{0, 11}, {20, 15}, {40, 9}}, {}},
        {"co64 alone reads 8-byte offsets", co64Only, 6'000'000'000, {{5'000'000'000, 4}, {5'000'000'010, 4}}, {},
         true},
        {"stco wins over co64", both, 1000, {{100, 4}, {200, 4}}, {}},
        {"a chunk ending on the file's last byte", constantTrak(2, 4, {{1, 2}}, {0, 96}), 100, {{0, 4}, {96, 4}}, {}},
        {"a chunk one byte past the file", constantTrak(2, 4, {{1, 2}}, {0, 97}), 100, {},
         MovieFailure::corrupt("chunk past end of file")},
        {"offset + size past 64 bits", overflowing, kNoSoundLimit, {}, MovieFailure::corrupt("chunk past end of file"), true},
        {"sample size 1 of sowt", sowt, 1000, {}, MovieFailure::unsupported("uncompressed audio")},
        {"sample size 1 of twos", twos, 1000, {}, MovieFailure::unsupported("uncompressed audio")},
        {"sample size 1 of another format", oneByteCompressed, 1000, {{0, 10}, {10, 10}, {20, 10}}, {}},
        {"sowt with 2-byte samples", twoBytePcm, 1000, {{0, 20}, {10, 20}, {20, 20}}, {}},
        {"no chunk entries", constantTrak(2, 4, {{1, 1}}, {}), 1000, {}, {}},
        {"no stsz", noStsz, 1000, {}, MovieFailure::corrupt("sample tables")},
        {"no stsc", noStsc, 1000, {}, MovieFailure::corrupt("sample tables")},
        {"sizes table shorter than its count", shortStsz, 1000, {}, MovieFailure::corrupt("stsz")},
        {"chunk count past its table", shortTable, 1000, {}, MovieFailure::corrupt("chunk table")},
        {"10,000,001 chunks", manyChunks, 1000, {}, MovieFailure::corrupt("chunk table")},
        {"50,000,001 variable samples", manySamples, 1000, {}, MovieFailure::corrupt("sample count")},
        {"50,000,001 samples of one size", manyConstant, 1000, {{0, 2}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Uses the default limit, so a failure here comes from the tables or from a plan without
        // sound, not from its size.
        const HandPlan plan = handPlan({c.trak}, c.length);
        if (c.failure) {
            ASSERT_TRUE(plan.failure);
            EXPECT_EQ(*plan.failure, *c.failure) << plan.failure->what();
        } else {
            EXPECT_EQ(plan.chunks, c.chunks);
            // A table without entries gives no chunks, and then the byte sum reports noAudio. That
            // case checks just the empty list and leaves the failure to the next test.
            if (!c.chunks.empty()) {
                EXPECT_FALSE(plan.failure) << plan.failure->what();
            }
            EXPECT_EQ(plan.is64, c.is64);
        }
    }
}

// A plan of 0 bytes counts as no audio, whether it has no chunks or only empty ones.
TEST(SoundPlan, SoundBytesAreCheckedAgainstTheLimit) {
    EXPECT_EQ(handPlan({constantTrak(2, 4, {{1, 1}}, {})}).failure, MovieFailure::noAudio());
    Trak silent;
    silent.sizes = {0};  // one chunk of one sample of 0 bytes
    EXPECT_EQ(handPlan({silent}).failure, MovieFailure::noAudio());
    // Two chunks of two 2-byte samples make 8 bytes. A limit of 8 still accepts them, a limit of 7
    // does not, and the failure carries the total of 8 rather than the limit.
    const Trak two = constantTrak(2, 4, {{1, 2}}, {0, 10});
    EXPECT_EQ(handPlan({two}, 100, 8).audioBytes, 8);
    EXPECT_EQ(handPlan({two}, 100, 7).failure, MovieFailure::tooBig(8));

    // 4,294 chunks of a million samples of 2^32 - 1 bytes: each chunk fits
    // the file, their sum does not fit 64 bits and is above any limit.
    const std::vector<std::uint64_t> zeros(4'294, 0);
    // The chunks take 4,294,000,000 of the 4,294,967,295 samples. The limit is the signed maximum,
    // and so is the total reported, so a capped sum compared with the limit would pass: the
    // overflow has to count as too big by itself.
    const HandPlan huge =
        handPlan({constantTrak(0xFFFF'FFFF, 0xFFFF'FFFF, {{1, 1'000'000}}, zeros)}, std::int64_t{1} << 62, kNoSoundLimit);
    EXPECT_EQ(huge.chunks.size(), 4'294u);
    EXPECT_EQ(huge.failure, MovieFailure::tooBig(std::numeric_limits<std::int64_t>::max()));
}

// Two ranges join when the distance from the end of one to the start of the next is less than the
// gap. From 10 to 32,777 is 32,767 and joins at a gap of 32,768; from 10 to 32,778 does not.
// Touching ranges therefore need a gap of at least 1, while overlapping ones have a negative
// distance and join at 0.
TEST(SoundPlan, MergesRanges) {
    using R = RA::Range;
    // A joined range may be exactly this long but not a byte longer, whatever the gap. A single
    // input range above it is neither cut nor joined, so even a range lying inside it stays
    // separate, and ranges with the same start keep the order they were given in.
    constexpr std::int64_t mib4 = 4'194'304;
    struct Case {
        const char* what;
        std::vector<R> in;
        std::int64_t gap;
        std::vector<R> out;
    };
    const Case cases[] = {
        {"touching, gap 1", {{0, 10}, {10, 20}}, 1, {{0, 20}}},
        {"touching, gap 0", {{0, 10}, {10, 20}}, 0, {{0, 10}, {10, 20}}},
        {"overlapping, gap 0", {{0, 10}, {5, 20}}, 0, {{0, 20}}},
        {"across 4 MiB, gap 1", {{0, mib4}, {mib4, mib4 + 1}}, 1, {{0, mib4}, {mib4, mib4 + 1}}},
        {"across 4 MiB, any gap", {{0, mib4}, {mib4, mib4 + 1}}, kNoSoundLimit, {{0, mib4}, {mib4, mib4 + 1}}},
        {"exactly 4 MiB joined", {{0, mib4 - 1}, {mib4 - 1, mib4}}, 1, {{0, mib4}}},
        {"out of order with an empty one", {{30, 40}, {0, 10}, {7, 7}, {5, 12}}, 1, {{0, 12}, {30, 40}}},
        {"a gap of 32,768", {{0, 10}, {32'778, 32'800}, {32'777 + 2, 40'000}}, 32'768, {{0, 10}, {32'778, 40'000}}},
        {"32,767 apart, gap 32,768", {{0, 10}, {32'777, 32'800}}, 32'768, {{0, 32'800}}},
        {"contained", {{0, 100}, {10, 20}}, 1, {{0, 100}}},
        {"overlapping but kept apart by the 4 MiB bound", {{0, 5 * mib4 / 4}, {0, 9}, {9'472, 10'472}}, 1,
         {{0, 5 * mib4 / 4}, {0, 9}, {9'472, 10'472}}},
        {"nothing", {}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RA::merged(c.in, c.gap), c.out);
    }
}

// A batch closes when it holds perRequest ranges or when the next range would take its bytes past
// 4 MiB. A count of 0 acts like 1, so the grouping still moves on.
TEST(SoundPlan, GroupsRangesIntoRequests) {
    using R = RA::Range;
    using Batches = std::vector<std::vector<std::size_t>>;
    constexpr std::int64_t mib = 1'048'576;
    // Leaves a hole as long as the range after each one: spaced(3, 10) is 0 to 10, 20 to 30 and 40
    // to 50. Only the lengths of the ranges count towards the 4 MiB, not the holes.
    auto spaced = [](int n, std::int64_t length) {
        std::vector<R> out;
        for (int i = 0; i < n; ++i) out.push_back(R{i * 2 * length, i * 2 * length + length});
        return out;
    };
    auto upTo = [](std::size_t n) {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < n; ++i) out.push_back(i);
        return out;
    };
    // Forty ranges of 10 bytes are far below the byte bound, so the count alone splits them, into
    // 32 and 8.
    Batches thirtyTwoAndEight(2);
    for (std::size_t i = 0; i < 40; ++i) thirtyTwoAndEight[i < 32 ? 0 : 1].push_back(i);
    struct Case {
        const char* what;
        std::vector<R> ranges;
        // Places in ranges, in the order they are to be fetched. The batches hold these places and
        // not the ranges, and an empty order gives no batch even if there are ranges.
        std::vector<std::size_t> order;
        std::int64_t perRequest;
        Batches out;
    };
    const Case cases[] = {
        {"four of 1 MiB", spaced(4, mib), upTo(4), 32, {{0, 1, 2, 3}}},
        {"five of 1 MiB", spaced(5, mib), upTo(5), 32, {{0, 1, 2, 3}, {4}}},
        {"40 of 10 bytes, 32 a request", spaced(40, 10), upTo(40), 32, thirtyTwoAndEight},
        {"per request 0", spaced(3, 10), upTo(3), 0, {{0}, {1}, {2}}},
        {"in the order given", spaced(3, 10), {2, 0, 1}, 2, {{2, 0}, {1}}},
        {"a range past 4 MiB goes alone", {{0, 10}, {20, 20 + 5 * mib}, {0, 10}}, {0, 1, 2}, 32, {{0}, {1}, {2}}},
        {"nothing", spaced(3, 10), {}, 32, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RA::batches(c.order, c.ranges, c.perRequest), c.out);
    }
}

TEST(SoundPlan, RangesFollowTheChunks) {
    RA::Prepared plan;
    // A chunk is an offset and a size, a range a start and an end, so (100, 10) becomes 100 to
    // 110. The ranges are neither sorted nor merged and the empty one is kept, so that range i
    // still belongs to chunk i.
    plan.chunks = {{100, 10}, {0, 5}, {50, 0}};
    EXPECT_EQ(plan.ranges(), (std::vector<RA::Range>{{100, 110}, {0, 5}, {50, 50}}));
}

}  // namespace
}  // namespace sonark
