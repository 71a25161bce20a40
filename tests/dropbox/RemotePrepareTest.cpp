// Planning a remote movie through a byte source: which reads it makes, what it
// counts, and which movies it refuses, over hand-made boxes and FFmpeg's own
// layouts; and the one conversion of the media layer's failures.
#include "CountingBytes.h"
#include "RemoteTestKit.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace sonark::remote_prepare_test {

using namespace test;
namespace RA = RemoteAudio;
using Case = RA::Failure::Case;

// What one call of prepare came to. plan() fills exactly one side, so a row can check that the
// expected side is there and the other is empty.
struct Outcome {
    std::optional<RA::Prepared> plan;
    std::optional<RA::Failure> failure;
};

// Turns a thrown failure into a value the table can compare. Only RA::Failure is caught; another
// exception escapes and fails the test. The default limit is 512 MiB (512 × 1,048,576), and the
// empty token never asks to stop.
Outcome plan(ByteSource& source, std::int64_t limit = 536'870'912) {
    try {
        return {RA::prepare(source, limit, {}), std::nullopt};
    } catch (const RA::Failure& f) {
        return {std::nullopt, f};
    }
}

// Each pair is an offset and a length, not an end: {100'000, 16} covers bytes 100,000 to 100,015.
std::vector<ByteRange> rangesOf(std::initializer_list<std::pair<qint64, qint64>> list) {
    std::vector<ByteRange> out;
    for (auto [offset, length] : list) out.push_back({offset, length});
    return out;
}

// Each row builds a source, plans from it and compares the outcome. Where ranges are listed their
// order counts too, as the vectors are compared element by element.
TEST(RemotePrepare, ReadsAndRefusals) {
    TempDir dir;
    const QByteArray moovLast = ffmpegMovie(dir.file("last.mp4"), false);
    const QByteArray headerFirst = ffmpegMovie(dir.file("first.mp4"), true);
    const QByteArray fragmented = ffmpegMovie(dir.file("frag.mp4"), false, true);
    ASSERT_FALSE(moovLast.isEmpty());
    // Far past the 65,536-byte head, yet small enough that the grown mdat still fits the 32-bit
    // size field spreadMoovLast writes (below 4,294,967,296).
    constexpr qint64 gigabyte = 1'000'000'000;
    const Spread spread = spreadMoovLast(moovLast, gigabyte);
    const QByteArray freeBox = qbytes(HandMoov::box("free", {}));
    const Spread spreadFree = spreadMoovLast(moovLast, gigabyte, freeBox);

    // 65 boxes: the 65th is refused before its header is looked at.
    QByteArray manyBoxes;
    // Each box is a bare 8-byte header, 520 bytes in all, so the 65th starts at 512 with only 8
    // bytes left. In the moof row such a last header costs a second read; the single read expected
    // for this row therefore shows that the 65th was not looked at.
    for (int i = 0; i < 65; ++i) manyBoxes += freeBox;
    // A big moov beyond the head: its header only, sparse.
    auto bigMoov = [](qint64 size) {
        const QByteArray ftyp = qbytes(ftypBox());
        QByteArray header = qbytes(HandMoov::be32(std::uint32_t(size)));
        header += "moov";
        const qint64 at = 100'000;
        // With the 20-byte ftyp before it the mdat declares 99,980 bytes, so a walk from box to
        // box lands exactly on 100,000, beyond the head.
        QByteArray mdat = qbytes(HandMoov::be32(std::uint32_t(at - ftyp.size())));
        mdat += "mdat";
        // Only the headers are supplied while the length claims the full moov. With no trak in it,
        // the moov that is small enough to be read ends in noAudio.
        return std::make_shared<CountingBytes>(at + size, std::map<qint64, QByteArray>{{0, ftyp + mdat}, {at, header}});
    };
    // The last box with size field 0 runs to the end of the file.
    QByteArray openEnded = qbytes(fastStart());
    // The mdat is the last 208 bytes and its big-endian size is 00 00 00 D0, so clearing the
    // fourth byte makes the whole field 0.
    openEnded[openEnded.size() - 200 - 8 + 3] = 0;  // the mdat's size field

    struct Row {
        const char* what;
        std::function<std::shared_ptr<CountingBytes>()> source;
        std::optional<RA::Failure> failure;
        // An empty optional skips the comparison, while an empty vector demands that nothing was
        // read, as in the 16-byte row.
        std::optional<std::vector<ByteRange>> reads;  // when checked exactly
        std::optional<std::size_t> readCount;
        std::function<void(const RA::Prepared&, const CountingBytes&)> check = {};
        // Only the last row changes this: 99 against one 100-byte chunk is refused, and the
        // failure carries the sound's size, 100, not the limit.
        std::int64_t limit = 536'870'912;
    };
    const qint64 moovAt = spread.moovAt;
    // Header reads ask for 16 bytes, room for an 8-byte header and the 64-bit size that may follow
    // it, cut to what the file has left: the free box at the very end gets 8. A moov beyond the
    // head is read only after the walk over the boxes is done, so its range comes last.
    const Row rows[] = {
        {"moov last: head, the moov's header, the moov",
         [&] { return std::make_shared<CountingBytes>(spread.length, spread.pieces); }, std::nullopt,
         rangesOf({{0, 65'536}, {moovAt, 16}, {moovAt, spread.moovSize}}), std::nullopt,
         [&](const RA::Prepared& p, const CountingBytes&) {
             EXPECT_EQ(p.requests, 3);
             // The moov's first 16 bytes count twice, once for the header read and once within the
             // whole moov: fetched sums what was transferred, not distinct bytes.
             EXPECT_EQ(p.fetched, 65'536 + 16 + spread.moovSize);
             EXPECT_FALSE(p.chunks.empty());
             EXPECT_FALSE(p.ftyp.empty());
             EXPECT_EQ(p.length, spread.length);
         }},
        {"moov last, a free box after it: one more header",
         [&] { return std::make_shared<CountingBytes>(spreadFree.length, spreadFree.pieces); }, std::nullopt,
         rangesOf({{0, 65'536}, {moovAt, 16}, {moovAt + spread.moovSize, 8}, {moovAt, spread.moovSize}}),
         std::nullopt},
        {"faststart: one read", [&] { return std::make_shared<CountingBytes>(headerFirst); }, std::nullopt,
         rangesOf({{0, std::min<qint64>(headerFirst.size(), 65'536)}}), std::nullopt,
         [&](const RA::Prepared& p, const CountingBytes&) {
             EXPECT_EQ(p.requests, 1);
             EXPECT_EQ(p.fetched, std::min<qint64>(headerFirst.size(), 65'536));
         }},
        {"16 bytes: not a movie, no read", [] { return std::make_shared<CountingBytes>(QByteArray(16, 'x')); },
         RA::Failure::of(Case::notMovie), std::vector<ByteRange>{}, std::nullopt},
        {"17 bytes: one read of 17",
         [] {
             // A header of 8 bytes and a payload of 9 make 17, one more than the length refused
             // unread in the row above. This one is read, but a free box alone is still no movie.
             QByteArray b = qbytes(HandMoov::box("free", Bytes(9, 0)));
             return std::make_shared<CountingBytes>(b);
         },
         RA::Failure::of(Case::notMovie), rangesOf({{0, 17}}), std::nullopt},
        {"10 bytes answered to a header read: truncated",
         [&] {
             auto s = std::make_shared<CountingBytes>(spread.length, spread.pieces);
             // The second read answers 10 of its 16 bytes. A count of 2 shows that it is neither
             // repeated nor followed by the read of the moov.
             s->shortAnswerAt(moovAt, 10);
             return s;
         },
         RA::Failure::of(Case::truncated), std::nullopt, 2},
        {"a short head: truncated",
         [&] {
             auto s = std::make_shared<CountingBytes>(spread.length, spread.pieces);
             s->shortAnswerAt(0, 65'535);
             return s;
         },
         RA::Failure::of(Case::truncated), std::nullopt, 1},
        {"last box of size 0 runs to the end", [&] { return std::make_shared<CountingBytes>(openEnded); },
         std::nullopt, rangesOf({{0, openEnded.size()}}), std::nullopt},
        {"fragmented fixture", [&] { return std::make_shared<CountingBytes>(fragmented); },
         RA::Failure::of(Case::fragmented), std::nullopt, std::nullopt},
        {"moof after a valid moov",
         [] { return std::make_shared<CountingBytes>(qbytes(HandMoov::cat({fastStart(), HandMoov::box("moof", {})}))); },
         RA::Failure::of(Case::fragmented), std::nullopt, 2},  // the moof's 8 bytes are a read of their own
        {"65th top-level box", [&] { return std::make_shared<CountingBytes>(manyBoxes); },
         RA::Failure::corrupt(QStringLiteral("too many boxes")), std::nullopt, 1},
        {"a box past the end of the file",
         [] {
             QByteArray b = qbytes(fastStart());
             // Setting the third byte of the big-endian size turns 208 (0x00D0) into 464 (0x01D0),
             // while only 208 bytes remain in the file.
             b[b.size() - 200 - 8 + 2] = 1;  // the mdat 65 KiB long
             return std::make_shared<CountingBytes>(b);
         },
         RA::Failure::corrupt(QStringLiteral("box mdat size")), std::nullopt, 1},
        {"moov of 48 MiB is read whole", [&] { return bigMoov(50'331'648); }, RA::Failure::of(Case::noAudio),
         rangesOf({{0, 65'536}, {100'000, 16}, {100'000, 50'331'648}}), std::nullopt},
        {"moov of 48 MiB + 1 is refused unread", [&] { return bigMoov(50'331'649); },
         RA::Failure::unsupported(QStringLiteral("index 50 MB")), rangesOf({{0, 65'536}, {100'000, 16}}),
         std::nullopt},
        {"ftyp of 4,096 kept", [] { return std::make_shared<CountingBytes>(qbytes(fastStart(ftypBox(4096)))); },
         std::nullopt, std::nullopt, 1,
         [](const RA::Prepared& p, const CountingBytes&) { EXPECT_EQ(p.ftyp.size(), 4096u); }},
        {"ftyp of 4,097 left out", [] { return std::make_shared<CountingBytes>(qbytes(fastStart(ftypBox(4097)))); },
         std::nullopt, std::nullopt, 1,
         [](const RA::Prepared& p, const CountingBytes&) { EXPECT_TRUE(p.ftyp.empty()); }},
        {"cmov child: compressed index",
         [] { return std::make_shared<CountingBytes>(qbytes(fastStart(ftypBox(), {HandMoov::box("cmov", Bytes(8, 0))}))); },
         RA::Failure::unsupported(QStringLiteral("compressed index")), std::nullopt, 1},
        {"sound above the limit: too big", [] { return std::make_shared<CountingBytes>(qbytes(fastStart())); },
         RA::Failure::tooBig(100), std::nullopt, 1, {}, 99},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Built anew for each row, so reads() starts empty and a short answer set up for one row
        // can't reach another.
        const std::shared_ptr<CountingBytes> source = row.source();
        const Outcome out = plan(*source, row.limit);
        if (row.failure) {
            EXPECT_FALSE(out.plan);
            EXPECT_EQ(out.failure, row.failure);
        } else {
            EXPECT_FALSE(out.failure) << (out.failure ? out.failure->what() : "");
            // Fatal because the next line dereferences the plan. It leaves the whole test, so the
            // rows after a missing plan don't run.
            ASSERT_TRUE(out.plan);
            // Holds for each row that yields a plan, whether or not it lists its reads: the plan's
            // own count must match what the source saw.
            EXPECT_EQ(out.plan->requests, qint64(source->reads().size()));
        }
        if (row.reads) {
            EXPECT_EQ(source->reads(), *row.reads);
        }
        if (row.readCount) {
            EXPECT_EQ(source->reads().size(), *row.readCount);
        }
        // A row without a check holds an empty std::function, which tests false here; calling it
        // would throw std::bad_function_call.
        if (row.check && out.plan) row.check(*out.plan, *source);
    }
}

TEST(RemotePrepare, SourceFailuresPassThrough) {
    struct Throwing final : ByteSource {
        // Long enough for a read to be made: a 16-byte source is refused unread, and then the 503
        // would never be thrown.
        qint64 length() const override { return 1000; }
        QByteArray read(ByteRange, std::stop_token) override { throw RA::Failure::http(503); }
        std::vector<QByteArray> readRanges(const std::vector<ByteRange>&, std::stop_token) override { return {}; }
    } throwing;
    Outcome out = plan(throwing);
    // The source's own failure must come out with its status intact, not recast as a truncated or
    // corrupt movie.
    EXPECT_EQ(out.failure, RA::Failure::http(503));
}

TEST(RemotePrepare, ConversionKeepsCaseAndDetail) {
    const std::pair<MovieFailure, RA::Failure> table[] = {
        {MovieFailure::unsupported("uncompressed audio"), RA::Failure::unsupported(QStringLiteral("uncompressed audio"))},
        {MovieFailure::corrupt("stsc"), RA::Failure::corrupt(QStringLiteral("stsc"))},
        {MovieFailure::tooBig(123'456'789), RA::Failure::tooBig(123'456'789)},
        {MovieFailure::noAudio(), RA::Failure::of(Case::noAudio)},
        {MovieFailure::notMovie(), RA::Failure::of(Case::notMovie)},
        {MovieFailure::fragmented(), RA::Failure::of(Case::fragmented)},
        {MovieFailure::truncated(), RA::Failure::of(Case::truncated)},
    };
    for (const auto& [movie, remote] : table) {
        const RA::Failure converted = RA::toRemote(movie);
        EXPECT_EQ(converted, remote) << movie.what();
        // The text and the code are compared across the two types as well, so a failure is told
        // the same way before and after conversion.
        EXPECT_EQ(converted.userText(), movie.userText());
        EXPECT_EQ(converted.code(), movie.code());
    }
}

}  // namespace sonark::remote_prepare_test
