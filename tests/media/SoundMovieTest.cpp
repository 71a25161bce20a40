// The sound-only movie on hand-made plans: its layout byte by byte (kept
// children, moov header, table width, entries, chunks in table order), the
// builders' failures, and the two builders giving the same bytes.
#include "media/movie/SoundMovie.h"
#include "media/MediaError.h"
#include "MovieFailurePrint.h"
#include "media/testing/HandMoov.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace sonark::sound_movie_test {

using test::HandMoov;
using Bytes = HandMoov::Bytes;
namespace RA = RemoteAudio;

// A source file of `length` bytes whose every byte tells its position.
Bytes sourceBytes(std::size_t length) {
    Bytes out(length);
    // Neighbouring bytes differ by 7 or 8 modulo 253, so a copy shifted by one is noticed: bytes
    // 0, 1 and 2 are 0, 7 and 14. The i / 251 term keeps the pattern from repeating every 253
    // bytes; byte 253 is 1, not 0.
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>((i * 7 + i / 251) % 253);
    return out;
}

// A file that cannot be opened reads as empty.
Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Fills the plan from bytes in memory. The order matters: the children are found in the moov, the
// sound track is chosen among its traks, and the chunks come from that track's tables, checked
// against length. Tables that do not plan throw MovieFailure.
RA::Prepared planOf(const Bytes& ftyp, const Bytes& moov, std::int64_t header, std::int64_t length) {
    RA::Prepared p;
    p.length = length;
    p.ftyp = ftyp;
    p.moov = moov;
    p.moovHeader = header;
    // The header argument is 8 or 16 and says where the children begin; their positions count from
    // the moov's first byte.
    p.kids = RA::boxes(0, header, static_cast<std::int64_t>(moov.size()), moov);
    std::vector<RA::Box> traks;
    for (const RA::Box& b : p.kids)
        if (b.type == "trak") traks.push_back(b);
    p.track = RA::soundTrack(p.moov, traks);
    p.chunks = p.track.chunks(p.moov, length);
    p.audioBytes = RA::soundBytes(p.chunks, 1 << 29);
    return p;
}

// A source whose moov holds a picture trak, the sound trak of `sizes` (one
// sample per chunk) at `offsets`, and a "udta".
struct HandSource {
    // Holds only the byte pattern, not a playable movie: the ftyp and moov are kept apart from it,
    // and the chunk offsets point straight into the pattern.
    Bytes file;
    Bytes ftyp;
    RA::Prepared plan;
};

HandSource handSource(bool header64, bool is64, std::vector<std::uint64_t> offsets, std::vector<std::uint32_t> sizes) {
    HandMoov::Trak picture;
    // The picture comes before the sound, so dropping it moves the sound trak to a new position in
    // the written moov.
    picture.handler = "vide";
    HandMoov::Trak sound;
    sound.sizes = std::move(sizes);
    // From chunk 1 on, each chunk holds one sample, which makes the sample sizes the chunk sizes.
    sound.stsc = {{1, 1}};
    if (is64) {
        // The 32-bit table is present by default and must go, so that the trak carries only one
        // kind of offset table.
        sound.stco.reset();
        sound.co64 = offsets;
    } else {
        sound.stco = offsets;
    }
    const Bytes udta = HandMoov::box("udta", HandMoov::text("made by hand"));
    const Bytes moov = HandMoov::moov({HandMoov::trak(picture), HandMoov::trak(sound), udta}, header64);
    HandSource out;
    out.ftyp = HandMoov::box("ftyp", HandMoov::cat({HandMoov::text("qt  "), HandMoov::be32(0), HandMoov::text("qt  ")}));
    // The length is chosen so that a chunk of 1,000 bytes at 19,000 ends exactly on the last byte.
    out.file = sourceBytes(20'000);
    out.plan = planOf(out.ftyp, moov, header64 ? 16 : 8, static_cast<std::int64_t>(out.file.size()));
    return out;
}

// The fetched bodies of `ranges` from the source.
std::vector<Bytes> bodiesOf(const Bytes& file, const std::vector<RA::Range>& ranges) {
    std::vector<Bytes> out;
    for (const RA::Range& r : ranges) out.emplace_back(file.begin() + r.lower, file.begin() + r.upper);
    return out;
}

// The results only point into bodies, which must outlive them. A temporary argument is fine within
// a single call expression, since it lives until that expression ends.
std::vector<RA::Bytes> views(const std::vector<Bytes>& bodies) { return {bodies.begin(), bodies.end()}; }

// Builds from joined ranges, as if neighbouring chunks had been fetched together, so one body may
// serve several chunks.
std::int64_t writeSingle(const HandSource& s, const std::string& path) {
    const std::vector<RA::Range> ranges = RA::merged(s.plan.ranges(), 1);
    const std::vector<Bytes> bodies = bodiesOf(s.file, ranges);
    return RA::soundMovie(s.plan, ranges, views(bodies), path);
}

// Builds from one body for each chunk, handed over by index in table order. The bodies stay alive
// in the local vector while the callback gives out views of them.
std::int64_t writeCut(const HandSource& s, const std::string& path) {
    std::vector<Bytes> chunks;
    for (const auto& c : s.plan.chunks) chunks.emplace_back(s.file.begin() + c.offset, s.file.begin() + c.offset + c.size);
    return RA::soundMovieFromCutter(
        s.plan, [&](std::size_t i) { return std::optional<RA::Bytes>(chunks[i]); }, path);
}

TEST(SoundMovie, LayoutByteByByte) {
    test::TempDir dir;
    struct Case {
        const char* what;
        bool header64;
        bool is64;
        std::vector<std::uint64_t> offsets;
        std::vector<std::uint32_t> sizes;
    };
    // In the first three cases the chunks touch, 1000 + 100 = 1100 and 1100 + 200 = 1300, forming
    // one run of 350 bytes. In the fourth, table order differs from file order, and the last chunk
    // ends at 5000 where the third begins.
    const Case cases[] = {
        {"stco, in file order", false, false, {1000, 1100, 1300}, {100, 200, 50}},
        {"co64 stays co64", false, true, {1000, 1100, 1300}, {100, 200, 50}},
        {"64-bit moov header becomes 8", true, false, {1000, 1100, 1300}, {100, 200, 50}},
        {"chunks out of file order", false, false, {9000, 1000, 5000, 4990}, {70, 300, 1, 10}},
        {"one chunk ending on the last byte", false, true, {19'000}, {1000}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            const HandSource s = handSource(c.header64, c.is64, c.offsets, c.sizes);
            const std::string path = dir.file(QStringLiteral("m%1.mov").arg(n++)).toStdString();
            const std::int64_t length = writeSingle(s, path);
            const Bytes movie = readAll(path);
            ASSERT_EQ(static_cast<std::int64_t>(movie.size()), length);
            // The movie is built under a part name, which must be gone once it is finished.
            EXPECT_FALSE(std::filesystem::exists(RA::soundMoviePartPath(path)));

            // ftyp, then an 8-byte-header moov of mvhd, the sound trak and udta.
            const auto F = static_cast<std::int64_t>(s.ftyp.size());
            ASSERT_TRUE(std::equal(s.ftyp.begin(), s.ftyp.end(), movie.begin()));
            std::vector<RA::Box> top;
            for (std::int64_t at = 0; at + 8 <= length; at += top.back().size) {
                top.push_back({RA::fourCC(at + 4, movie), at, 8, RA::uint32(at, movie)});
                // Without this stop, a size of 0 would keep the walk in place forever.
                ASSERT_GE(top.back().size, 8);
            }
            ASSERT_EQ(top.size(), 3u);
            EXPECT_EQ(top[1].type, "moov");
            EXPECT_EQ(top[1].header, 8);
            EXPECT_EQ(top[1].start, F);
            EXPECT_EQ(top[2].type, "mdat");
            const std::int64_t M = top[1].size;
            // The size computed ahead of writing must match the moov written, because the chunk
            // offsets depend on it.
            EXPECT_EQ(RA::soundMovieLayout(s.plan).moovSize, M);
            const Bytes moov(movie.begin() + F, movie.begin() + F + M);
            const std::vector<RA::Box> kids = RA::boxes(0, 8, M, moov);
            std::vector<std::string> types;
            for (const RA::Box& k : kids) types.push_back(k.type);
            // The picture trak is gone, and the other children keep their order.
            EXPECT_EQ(types, (std::vector<std::string>{"mvhd", "trak", "udta"}));
            const RA::Box& trak = kids[1];
            const RA::Box& sourceTrak = s.plan.track.box;
            ASSERT_EQ(trak.size, sourceTrak.size);

            // The copied trak differs from the source's in its table only.
            const RA::Track track = RA::soundTrack(moov, {trak});
            EXPECT_EQ(track.is64, c.is64);
            // Measured from the trak's start, since the trak lies elsewhere in the new moov while
            // its inner layout must stay the same.
            const std::int64_t tableAt = track.offsetsTable - trak.start;
            EXPECT_EQ(tableAt, s.plan.track.offsetsTable - sourceTrak.start);
            // Three stco entries take 12 bytes, three co64 entries 24. Only these bytes may differ
            // from the source trak.
            const std::int64_t tableEnd = tableAt + static_cast<std::int64_t>(c.offsets.size()) * (c.is64 ? 8 : 4);
            for (std::int64_t i = 0; i < trak.size; ++i)
                if (i < tableAt || i >= tableEnd) {
                    ASSERT_EQ(moov[trak.start + i], s.plan.moov[sourceTrak.start + i]) << "trak byte " << i;
                }
            // Entries in table order, back to back; each chunk's bytes the source's.
            const std::vector<RA::Track::Chunk> chunks = track.chunks(moov, length);
            ASSERT_EQ(chunks.size(), c.offsets.size());
            // Sound begins directly after the ftyp, the moov and the 8-byte header of the mdat.
            EXPECT_EQ(chunks.front().offset, F + M + 8);
            EXPECT_EQ(chunks.back().offset + chunks.back().size, length);
            // The mdat size counts its own header: 350 bytes of sound give 358.
            EXPECT_EQ(RA::uint32(top[2].start, movie), s.plan.audioBytes + 8);
            for (std::size_t i = 0; i < chunks.size(); ++i) {
                EXPECT_EQ(chunks[i].size, c.sizes[i]);
                if (i > 0) {
                    // Holds for the unsorted case too: sizes 70, 300, 1 and 10 start at 0, 70, 370
                    // and 371 within the sound, whatever their source offsets.
                    EXPECT_EQ(chunks[i].offset, chunks[i - 1].offset + chunks[i - 1].size);
                }
                // Compares with the source at the original offset, so right sizes filled with the
                // wrong chunk's bytes would still fail.
                EXPECT_TRUE(std::equal(movie.begin() + chunks[i].offset, movie.begin() + chunks[i].offset + chunks[i].size,
                                       s.file.begin() + static_cast<std::int64_t>(c.offsets[i])))
                    << "chunk " << i;
            }
            // The udta follows unchanged.
            const RA::Box& udta = kids[2];
            EXPECT_TRUE(std::equal(moov.begin() + udta.start, moov.begin() + udta.end(),
                                   s.plan.moov.begin() + s.plan.kids.back().start));

            // The cutter's builder writes the same bytes.
            const std::string cut = dir.file(QStringLiteral("cut%1.mov").arg(n)).toStdString();
            EXPECT_EQ(writeCut(s, cut), length);
            EXPECT_EQ(readAll(cut), movie);
        } catch (const MovieFailure& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST(SoundMovie, FailuresLeaveNoFile) {
    test::TempDir dir;
    const HandSource s = handSource(false, false, {1000, 1100, 1300}, {100, 200, 50});
    // One range for each chunk, in the same order; the cases below rely on range i and body i
    // belonging to chunk i.
    const std::vector<RA::Range> exact = s.plan.ranges();
    const std::vector<Bytes> bodies = bodiesOf(s.file, exact);
    struct Case {
        const char* what;
        std::function<std::int64_t(const std::string&)> build;
        MovieFailure failure;
    };
    const Case cases[] = {
        {"a body one byte short",
         [&](const std::string& path) {
             std::vector<Bytes> shorter = bodies;
             shorter[1].pop_back();
             return RA::soundMovie(s.plan, exact, views(shorter), path);
         },
         MovieFailure::corrupt("chunk size")},
        {"a range that stops one byte short of its chunk",
         [&](const std::string& path) {
             // The body is cut from the shortened range, so range and body agree at 49 bytes and
             // the only fault left is the chunk's uncovered last byte.
             std::vector<RA::Range> ranges = exact;
             ranges[2].upper -= 1;
             return RA::soundMovie(s.plan, ranges, views(bodiesOf(s.file, ranges)), path);
         },
         MovieFailure::corrupt("chunk outside fetched ranges")},
        {"a chunk in no range",
         [&](const std::string& path) {
             const std::vector<RA::Range> two(exact.begin(), exact.begin() + 2);
             return RA::soundMovie(s.plan, two, views(bodiesOf(s.file, two)), path);
         },
         MovieFailure::corrupt("chunk outside fetched ranges")},
        {"a range without its body",
         [&](const std::string& path) {
             const std::vector<RA::Bytes> two = views(bodies);
             return RA::soundMovie(s.plan, exact, std::span(two).first(2), path);
         },
         MovieFailure::corrupt("chunk size")},
        {"a missing chunk body",
         [&](const std::string& path) {
             return RA::soundMovieFromCutter(
                 s.plan,
                 [&](std::size_t i) { return i == 1 ? std::nullopt : std::optional<RA::Bytes>(bodies[i]); }, path);
         },
         MovieFailure::corrupt("chunk missing")},
        {"a cut chunk one byte long",
         [&](const std::string& path) {
             // The first chunk should have 100 bytes, so the builder must already refuse it.
             return RA::soundMovieFromCutter(
                 s.plan, [&](std::size_t i) { return std::optional<RA::Bytes>(RA::Bytes(bodies[i]).subspan(0, 1)); },
                 path);
         },
         MovieFailure::corrupt("chunk size")},
        {"a table outside its trak",
         [&](const std::string& path) {
             RA::Prepared p = s.plan;
             // Three 4-byte entries need 12 bytes, but only 8 remain before the trak's end, so the
             // table would run 4 bytes past it.
             p.track.offsetsTable = p.track.box.end() - 8;
             return RA::soundMovie(p, exact, views(bodies), path);
         },
         MovieFailure::corrupt("chunk table")},
        {"a trak that is not one of the moov's children",
         [&](const std::string& path) {
             RA::Prepared p = s.plan;
             // Moved by one byte, the box no longer equals any of the plan's children.
             p.track.box.start += 1;
             return RA::soundMovie(p, exact, views(bodies), path);
         },
         MovieFailure::corrupt("chunk table")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one path, so the checks after each build also keep a leftover from
        // reaching the next case.
        const std::string path = dir.file(QStringLiteral("failed.mov")).toStdString();
        try {
            c.build(path);
            ADD_FAILURE() << "built";
        } catch (const MovieFailure& e) {
            EXPECT_EQ(e, c.failure);
        }
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_FALSE(std::filesystem::exists(RA::soundMoviePartPath(path)));
    }
}

TEST(SoundMovie, OverlappingAndUnsortedRangesFindTheirChunks) {
    test::TempDir dir;
    const HandSource s = handSource(false, false, {9000, 1000, 5000, 4990}, {70, 300, 1, 10});
    // A wide range first, narrower ones inside and after it, out of order:
    // every chunk lies in some range, though not always in the one whose lower
    // bound is nearest below it.
    const std::vector<RA::Range> ranges = {{9000, 9070}, {900, 6000}, {4995, 4996}, {1000, 1010}};
    // The chunk at 1000 needs 300 bytes, but the range starting right there has 10; the one at
    // 5000 has [4995, 4996) as its nearest range below. Both must be found in [900, 6000), so a
    // search that tries only the nearest lower bound fails.
    const std::vector<Bytes> bodies = bodiesOf(s.file, ranges);
    const std::string a = dir.file(QStringLiteral("a.mov")).toStdString();
    const std::string b = dir.file(QStringLiteral("b.mov")).toStdString();
    RA::soundMovie(s.plan, ranges, views(bodies), a);
    // The joined ranges of the plan itself give the reference; how the bytes were fetched must not
    // show in the movie.
    writeSingle(s, b);
    EXPECT_EQ(readAll(a), readAll(b));
}

TEST(SoundMovie, ReplacesAnOlderFileAndNeverWritesThroughALink) {
    test::TempDir dir;
    const HandSource s = handSource(false, false, {1000}, {100});
    const std::string path = dir.file(QStringLiteral("m.mov")).toStdString();
    // The temporary stream closes at the end of this statement, so the old file is complete before
    // the builder replaces it.
    std::ofstream(path) << "an older movie";
    const std::int64_t length = writeSingle(s, path);
    EXPECT_EQ(static_cast<std::int64_t>(readAll(path).size()), length);

    // A link planted at the part file's name is not followed.
    const std::string target = dir.file(QStringLiteral("target")).toStdString();
    std::ofstream(target) << "keep";
    const std::string other = dir.file(QStringLiteral("o.mov")).toStdString();
    std::filesystem::create_symlink(target, RA::soundMoviePartPath(other));
    // The refusal is a MediaError, not a MovieFailure: the plan is sound and only the output file
    // cannot be made.
    EXPECT_THROW(writeSingle(s, other), MediaError);
    EXPECT_EQ(readAll(target), Bytes({'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(std::filesystem::exists(other));
}

}  // namespace sonark::sound_movie_test
