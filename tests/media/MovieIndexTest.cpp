// The movie index reader on hand-built indexes: the edges of the time walk,
// sync samples, edit lists, sizes, chunk tables, merging, composition offsets
// and every refusal, each table of cases read by all the operations it
// concerns.
#include "media/movie/MovieIndex.h"
#include "MovieFailurePrint.h"
#include "media/testing/IndexMoov.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace sonark::movie_index_test {
namespace {

namespace MI = MovieIndex;
using Range = RemoteAudio::Range;
using test::IndexMovie;
using test::IndexTrak;
using Moov = std::vector<std::uint8_t>;

// The file length given to the reader. The last of the ten default samples ends at byte 901,100,
// so a case meets the end of the file only by moving a chunk there itself.
constexpr std::int64_t kFile = 10'000'000;
// Far enough apart that every sample stays a range of its own.
constexpr std::int64_t kApart = 100'000;

// Ten 100-byte samples of 0.1 s (60 ticks at 600), one per chunk, the chunks
// kApart apart from 1,000.
IndexTrak tenSamples(std::string handler = "vide") {
    // The rest stays at IndexTrak's defaults. Without an stss table every sample counts as a sync
    // sample, so a window starts exactly at the sample holding its start time.
    IndexTrak t;
    t.handler = std::move(handler);
    t.stts = {{10, 60}};
    t.sizes.assign(10, 100);
    t.stco = std::vector<std::uint64_t>{};
    for (int i = 0; i < 10; ++i) t.stco->push_back(1000 + kApart * i);
    return t;
}

// The index counts from 0, while stss entries count from 1: stss entry 4 names sample(3). The gap
// between neighbours is 99,900 bytes, above the 65,535 that the reader still joins.
Range sample(int i) { return {1000 + kApart * i, 1000 + kApart * i + 100}; }

// Both ends are included, so samples(2, 4) gives three ranges and samples(9, 9) one.
std::vector<Range> samples(int from, int to) {
    std::vector<Range> out;
    for (int i = from; i <= to; ++i) out.push_back(sample(i));
    return out;
}

IndexMovie one(IndexTrak t) {
    IndexMovie m;
    m.traks.push_back(std::move(t));
    return m;
}

// The edit runs on the finished ten-sample track before it is wrapped, so each case states just
// what differs from the default. An edit that changes the number of samples has to keep stts,
// sizes and the chunk tables in step, unless the mismatch is what the case is about.
template <typename Edit>
IndexMovie oneWith(Edit edit, std::string handler = "vide") {
    IndexTrak t = tenSamples(std::move(handler));
    edit(t);
    return one(std::move(t));
}

using Outcome = std::variant<std::vector<Range>, MovieFailure>;

// Turns a thrown failure into a value, so that one table can hold both expected ranges and
// expected refusals. The 8 is the size of the moov's own box header, which fits movies built
// without header64.
Outcome rangesOf(const Moov& moov, bool wholeChunks, double from, double to) {
    try {
        return MI::sampleRanges(moov, 8, kFile, wholeChunks, from, to);
    } catch (const MovieFailure& f) {
        return f;
    }
}

// The kind of value in `expected` decides how the case is checked: a range list must match
// exactly, a MovieFailure must be thrown and compare equal.
struct WindowCase {
    const char* name;
    IndexMovie movie;
    double from;
    double to;
    Outcome expected;
    bool wholeChunks = false;
};

std::vector<WindowCase> windowCases() {
    using F = MovieFailure;
    std::vector<WindowCase> c;
    // At 600 ticks per second 0.25 s is tick 150, inside sample 2 (120 to 179), and 0.45 s is tick
    // 270, inside sample 4. The sample that holds the end time is fetched too.
    c.push_back({"window inside the track", one(tenSamples()), 0.25, 0.45, samples(2, 4)});
    // 0.45 s falls in sample 4, and the nearest stss entry at or before it is number 4, which is
    // sample 3. The end does not move: 0.5 s is tick 300, the first tick of sample 5.
    c.push_back({"start moved back to its sync sample",
                 oneWith([](IndexTrak& t) { t.stss = std::vector<std::uint32_t>{1, 4, 8}; }), 0.45, 0.5, samples(3, 5)});
    c.push_back({"sync entry after the start: sample 0",
                 oneWith([](IndexTrak& t) { t.stss = std::vector<std::uint32_t>{5}; }), 0.1, 0.2, samples(0, 2)});
    // An stss that is present but empty differs from an absent one: no sample is a sync sample, so
    // the window goes back to the start of the track instead of beginning at sample 3.
    c.push_back({"empty stss: sample 0", oneWith([](IndexTrak& t) { t.stss = std::vector<std::uint32_t>{}; }), 0.33,
                 0.33, samples(0, 3)});
    // A time beyond the end is held at the last sample, so the result is not empty.
    c.push_back({"window after the last sample", one(tenSamples()), 5, 6, samples(9, 9)});
    c.push_back({"window after the last sample, from its sync sample",
                 oneWith([](IndexTrak& t) { t.stss = std::vector<std::uint32_t>{1, 6}; }), 5, 6, samples(5, 9)});
    c.push_back({"negative times count as 0", one(tenSamples()), -3, -1, samples(0, 0)});
    // Sample 1 lies in the window but has no bytes, so it is skipped without a refusal. The
    // keyframe reader refuses a size of 0 for the sample it picks.
    c.push_back({"size-0 samples give no range", oneWith([](IndexTrak& t) { t.sizes[1] = 0; }), 0, 0.25,
                 std::vector<Range>{sample(0), sample(2)}});
    // The edit's 600 ticks are in the movie's timescale, so they last 1 s although the track runs
    // at 48,000. Movie time 1.15 s is then media time 0.15 s, in sample 1. The start at 0 s lies
    // before the first sample and falls back to sample 0.
    c.push_back({"empty edit of 1 s before media time 0 at 48 kHz",
                 oneWith([](IndexTrak& t) {
                     t.scale = 48'000;
                     t.stts = {{10, 4800}};
                     t.edits = {{600, -1}, {6000, 0}};
                 }),
                 0, 1.15, samples(0, 1)});
    // The media edit is the 65th entry here and the empty edits before it no longer count. With 63
    // empty edits, as in the edit offset test below, all of them do.
    c.push_back({"64 empty edits: offset 0", oneWith([](IndexTrak& t) {
                     for (int i = 0; i < 64; ++i) t.edits.push_back({600, -1});
                     t.edits.push_back({600, 0});
                 }),
                 0, 0.1, samples(0, 1)});
    c.push_back({"co64 without stco", oneWith([](IndexTrak& t) {
                     t.co64 = t.stco;
                     t.stco.reset();
                 }),
                 0.33, 0.33, samples(3, 3)});
    // The co64 offsets of 7 would show up as a range near the file's start if that table were
    // preferred.
    c.push_back({"stco before co64", oneWith([](IndexTrak& t) { t.co64 = std::vector<std::uint64_t>(10, 7); }), 0.33,
                 0.33, samples(3, 3)});
    // Neither stsz nor stz2 is there, so the sound track drops out and the picture track is still
    // read. With an stz2 instead, the whole index is refused, as a case below shows.
    c.push_back({"a track without size tables is left out", [] {
                     IndexMovie m = one(tenSamples());
                     IndexTrak t = tenSamples("soun");
                     t.withStsz = false;
                     m.traks.push_back(t);
                     return m;
                 }(),
                 0, 0.1, samples(0, 1)});
    c.push_back({"a track with empty stts is left out", [] {
                     IndexMovie m = one(tenSamples());
                     IndexTrak t = tenSamples("soun");
                     t.stts.clear();
                     // If this track were read, its bytes from 900 would touch the picture's first
                     // sample at 1000 and be merged with it, so the first range would start too
                     // early.
                     t.stco = std::vector<std::uint64_t>(10, 900);
                     m.traks.push_back(t);
                     return m;
                 }(),
                 0, 0.1, samples(0, 1)});
    // The window holds samples 2 to 6. Chunk 1 has samples 0 to 4, so its run covers bytes 1200 to
    // 1500, and chunk 2 gives samples 5 and 6. The range spans just the wanted samples of a chunk,
    // not the chunk from its first byte.
    c.push_back({"whole chunks: one range per run of wanted samples", oneWith([](IndexTrak& t) {
                     t.stsc = {{1, 5}};
                     t.stco = std::vector<std::uint64_t>{1000, 1000 + kApart};
                 }),
                 0.25, 0.65, std::vector<Range>{{1200, 1500}, {1000 + kApart, 1000 + kApart + 200}}, true});
    // Two chunks of 8 have room for 16 samples and stts times 16, but there are sizes for ten. The
    // window starts in sample 7, the last of chunk 1, and chunk 2 must stop after samples 8 and 9.
    c.push_back({"whole chunks: samples past sample_count are not fetched", oneWith([](IndexTrak& t) {
                     t.stsc = {{1, 8}};
                     t.stco = std::vector<std::uint64_t>{1000, 1000 + kApart};
                     t.stts = {{16, 60}};  // more timed samples than sizes
                 }),
                 0.75, 2, std::vector<Range>{{1700, 1800}, {1000 + kApart, 1000 + kApart + 200}}, true});
    c.push_back({"stsc runs: first entry counts from chunk 1", oneWith([](IndexTrak& t) {
                     // Each pair is the first chunk and the samples per chunk. The 5 in the first
                     // entry is ignored, so chunk 1 holds samples 0 and 1, chunk 2 holds 2 to 4,
                     // and sample 5, at 0.5 s, opens chunk 3.
                     t.stsc = {{5, 2}, {2, 3}};  // 2 per chunk, then 3 from chunk 2
                     t.stco = std::vector<std::uint64_t>{1000, 1000 + kApart, 1000 + 2 * kApart, 1000 + 3 * kApart};
                 }),
                 0.5, 0.5, std::vector<Range>{{1000 + 2 * kApart, 1000 + 2 * kApart + 100}}});
    // Merging: 65,535 bytes apart joins, 65,536 does not, nor past 4 MiB.
    c.push_back({"ranges 65,535 apart are joined", oneWith([](IndexTrak& t) {
                     // The first sample ends at 100 and the second starts at 65,635. The joined
                     // range includes the gap, so those unneeded bytes are fetched as well.
                     t.stco = std::vector<std::uint64_t>{0, 100 + 65'535};
                     t.stts = {{2, 60}};
                     t.sizes = {100, 100};
                 }),
                 0, 1, std::vector<Range>{{0, 65'735}}});
    c.push_back({"ranges 65,536 apart are not", oneWith([](IndexTrak& t) {
                     t.stco = std::vector<std::uint64_t>{0, 100 + 65'536};
                     t.stts = {{2, 60}};
                     t.sizes = {100, 100};
                 }),
                 0, 1, std::vector<Range>{{0, 100}, {65'636, 65'736}}});
    // The two samples touch, yet together they would be 4,194,305 bytes, one more than 4 MiB, so
    // they stay separate even with no gap between them.
    c.push_back({"no join past 4 MiB", oneWith([](IndexTrak& t) {
                     t.stco = std::vector<std::uint64_t>{0};
                     t.stsc = {{1, 2}};
                     t.stts = {{2, 60}};
                     t.sizes = {4'194'304 - 100, 101};
                 }),
                 0, 1, std::vector<Range>{{0, 4'194'204}, {4'194'204, 4'194'305}}});
    // Refusals.
    c.push_back({"cmov before any track", [] {
                     // The stts count is broken as well, so the expected failure also proves that
                     // cmov is looked for before any track's tables are read.
                     IndexMovie m = oneWith([](IndexTrak& t) { t.counts["stts"] = 99; });
                     m.cmov = true;
                     return m;
                 }(),
                 0, 1, F::unsupported("compressed index")});
    c.push_back({"movie timescale 0", [] {
                     IndexMovie m = one(tenSamples());
                     m.scale = 0;
                     return m;
                 }(),
                 0, 1, F::unsupported("movie timescale")});
    // A track with timescale 0 is left out, and as it is the only one, the refusal is that of a
    // movie without usable tracks. The same holds for the empty stts in the next case.
    c.push_back({"mdhd timescale 0: no track", oneWith([](IndexTrak& t) { t.scale = 0; }), 0, 1, F::notMovie()});
    c.push_back({"empty stts in every track", oneWith([](IndexTrak& t) { t.stts.clear(); }), 0, 1, F::notMovie()});
    c.push_back({"window ending before it starts", one(tenSamples()), 0.5, 0.2, F::notMovie()});
    c.push_back({"stz2 without stsz", oneWith([](IndexTrak& t) {
                     t.withStsz = false;
                     t.withStz2 = true;
                 }),
                 0, 1, F::unsupported("compact sample sizes")});
    // `counts` overrides the entry count written into a table. Here stts announces two entries but
    // holds one, and the reader must refuse it instead of reading on into the bytes behind it.
    c.push_back({"short stts", oneWith([](IndexTrak& t) { t.counts["stts"] = 2; }), 0, 1, F::unsupported("stts")});
    c.push_back({"short stss", oneWith([](IndexTrak& t) {
                     t.stss = std::vector<std::uint32_t>{1};
                     t.counts["stss"] = 2;
                 }),
                 0, 1, F::unsupported("stss")});
    // The sample count says 11 while ten sizes follow.
    c.push_back({"short stsz", oneWith([](IndexTrak& t) { t.sampleCount = 11; }), 0, 1, F::unsupported("stsz")});
    c.push_back({"short stsc", oneWith([](IndexTrak& t) { t.counts["stsc"] = 2; }), 0, 1, F::unsupported("stsc")});
    // Unlike an empty stss, an empty stsc is refused, because without it no sample can be assigned
    // to a chunk.
    c.push_back({"empty stsc", oneWith([](IndexTrak& t) { t.stsc.clear(); }), 0, 1, F::unsupported("stsc")});
    c.push_back({"short chunk table", oneWith([](IndexTrak& t) { t.counts["stco"] = 11; }), 0, 1,
                 F::unsupported("chunk table")});
    // The accepted numbers of samples per chunk run from 1 to 1,000,000. This case and the next
    // lie just outside either end, and the case with too many samples below uses the upper limit
    // itself.
    c.push_back({"stsc 0 samples per chunk", oneWith([](IndexTrak& t) { t.stsc = {{1, 0}}; }), 0, 1,
                 F::unsupported("stsc entry")});
    c.push_back({"stsc 1,000,001 samples per chunk", oneWith([](IndexTrak& t) { t.stsc = {{1, 1'000'001}}; }), 0, 1,
                 F::unsupported("stsc entry")});
    // 2^22 samples of 2^31 ticks make 2^53, up to which a double holds every whole number. The 600
    // ticks before them push the total past it.
    c.push_back({"stts total reaching 2^53", oneWith([](IndexTrak& t) { t.stts = {{10, 60}, {1u << 22, 1u << 31}}; }),
                 0, 1, F::unsupported("sample times")});
    // The offset alone still fits a signed 64-bit value, but adding the 100-byte size would
    // overflow, so the end of the sample has to be checked before it is computed.
    c.push_back({"chunk offset near 2^63 plus a size", oneWith([](IndexTrak& t) {
                     t.co64 = std::vector<std::uint64_t>(10, (std::uint64_t{1} << 63) - 50);
                     t.stco.reset();
                 }),
                 0, 1, F::unsupported("index values")});
    // Here the offset itself no longer fits a signed 64-bit value and would turn negative if it
    // were converted unchecked.
    c.push_back({"chunk offset past 2^63", oneWith([](IndexTrak& t) {
                     t.co64 = std::vector<std::uint64_t>(10, std::uint64_t{1} << 63);
                     t.stco.reset();
                 }),
                 0, 1, F::unsupported("index values")});
    // Sample 3 starts 50 bytes before the end of the file and is 100 bytes long, so it runs 50
    // bytes over.
    c.push_back({"sample past the file's end", oneWith([](IndexTrak& t) { t.stco->at(3) = kFile - 50; }), 0, 1,
                 F::unsupported("sample past the end")});
    // One common size of 1 replaces the size table, so a tiny moov can claim 4,194,305 samples.
    // Five chunks of 1,000,000 have room for them, and the huge end time puts them all in the
    // window, so nothing but the limit on listed ranges can refuse it.
    c.push_back({"more sample ranges than a window may list", oneWith([](IndexTrak& t) {
                     t.sampleSize = 1;
                     t.sizes.clear();
                     t.sampleCount = (1u << 22) + 1;
                     t.stts = {{(1u << 22) + 1, 1}};
                     t.stsc = {{1, 1'000'000}};
                     t.stco = std::vector<std::uint64_t>(5, 0);
                 }),
                 0, 1e12, F::unsupported("too many samples")});
    c.push_back({"edit offset past 64 bits", oneWith([](IndexTrak& t) {
                     // Version 1 gives edit durations 64 bits. Each of the two empty edits fits by
                     // itself, but their sum does not.
                     t.elstVersion = 1;
                     t.edits = {{0x7FFF'FFFF'FFFF'FFFF, -1}, {0x7FFF'FFFF'FFFF'FFFF, -1}, {600, 0}};
                 }),
                 0, 1, F::unsupported("index values")});
    return c;
}

TEST(MovieIndexWindow, RangesAndRefusalsOfHandBuiltIndexes) {
    for (const WindowCase& c : windowCases()) {
        SCOPED_TRACE(c.name);
        const Moov moov = test::indexMoov(c.movie);
        const Outcome got = rangesOf(moov, c.wholeChunks, c.from, c.to);
        // The expected value picks the branch, and each branch first asserts what kind of outcome
        // it got, since std::get on the other kind would throw.
        if (const auto* f = std::get_if<MovieFailure>(&c.expected)) {
            ASSERT_TRUE(std::holds_alternative<MovieFailure>(got)) << "ranges instead of " << f->what();
            EXPECT_EQ(std::get<MovieFailure>(got), *f) << std::get<MovieFailure>(got).what();
        } else {
            // The streamed std::get<MovieFailure> is evaluated only when the assertion fails, and
            // then `got` does hold a failure.
            ASSERT_TRUE(std::holds_alternative<std::vector<Range>>(got)) << std::get<MovieFailure>(got).what();
            EXPECT_EQ(std::get<std::vector<Range>>(got), std::get<std::vector<Range>>(c.expected));
        }
    }
}

// The long form of the box header takes 16 bytes instead of 8, which shifts everything in the moov
// by 8. The caller passes the header size, and equal results show that the sample positions do not
// depend on it.
TEST(MovieIndexWindow, A64BitHeaderAndTheSameIndexReadAlike) {
    IndexMovie m = one(tenSamples());
    const Moov narrow = test::indexMoov(m);
    m.header64 = true;
    const Moov wide = test::indexMoov(m);
    EXPECT_EQ(MI::sampleRanges(wide, 16, kFile, false, 0.2, 0.4), MI::sampleRanges(narrow, 8, kFile, false, 0.2, 0.4));
}

// Bytes missing from the moov are reported as `corrupt`, which keeps damaged input apart from the
// `unsupported` refusals of the table above.
TEST(MovieIndexWindow, ReadsPastTheIndexPassUnchanged) {
    Moov moov = test::indexMoov(one(tenSamples()));
    moov.resize(moov.size() - 20);  // the moov's size now runs past its bytes
    try {
        MI::sampleRanges(moov, 8, kFile, false, 0, 1);
        FAIL() << "no failure";
    } catch (const MovieFailure& f) {
        EXPECT_EQ(f.kind(), MovieFailure::Case::corrupt) << f.what();
    }
}

// Each edit is a duration in movie ticks and a media time in media ticks, where a negative media
// time marks an empty edit. The expected offset is in media ticks: the first real media time less
// the length of the empty edits before it.
struct EditCase {
    const char* name;
    std::vector<std::pair<std::int64_t, std::int64_t>> edits;
    int version;
    std::uint32_t mediaScale;
    std::int64_t expected;
};

// With an empty edit of 300 movie ticks at 600, which is 0.5 s or 24,000 ticks at 48,000, and
// media time 1024, the offset is 1024 - 24,000 = -22,976. That case uses -2 to show that any
// negative media time counts as empty. A list with no media edit at all gives 0.
TEST(MovieIndexEdits, OffsetOfEachEditList) {
    std::vector<std::pair<std::int64_t, std::int64_t>> empties(64, {600, -1});
    auto emptiesThenMedia = empties;
    emptiesThenMedia.push_back({600, 0});
    const std::vector<EditCase> cases = {
        {"no edits", {}, 0, 600, 0},
        {"one second empty, media time 0, at 48 kHz", {{600, -1}, {600, 0}}, 0, 48'000, -48'000},
        {"the same in version 1", {{600, -1}, {600, 0}}, 1, 48'000, -48'000},
        {"media time only", {{600, 1024}}, 0, 48'000, 1024},
        {"empty of 0.5 s then media time 1024", {{300, -2}, {600, 1024}}, 0, 48'000, 1024 - 24'000},
        {"only empty edits", {{600, -1}}, 0, 600, 0},
        {"64 empty edits, then media", emptiesThenMedia, 0, 600, 0},
        {"63 empty edits, then media",
         [] {
             // One fewer than in the case before: the media edit is now the 64th entry and is
             // still found, so all 63 seconds count.
             std::vector<std::pair<std::int64_t, std::int64_t>> e(63, {600, -1});
             e.push_back({600, 0});
             return e;
         }(),
         0, 600, -63 * 600},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        IndexTrak t = tenSamples();
        t.edits = c.edits;
        t.elstVersion = c.version;
        t.scale = c.mediaScale;
        const Moov moov = test::indexMoov(one(t));
        const auto top = RemoteAudio::boxes(0, 8, static_cast<std::int64_t>(moov.size()), moov);
        // The 600 is the movie timescale that the edit durations are converted from. It has to
        // match the default scale of IndexMovie.
        EXPECT_EQ(MI::editOffset(moov, *RemoteAudio::firstBox(top, "trak"), 600, c.mediaScale), c.expected);
    }
}

// Failures pass through to the caller, unlike in rangesOf, so the refusal test can catch them. An
// empty result means that no picture is shown at that time.
std::optional<MI::Keyframe> keyOf(const IndexMovie& m, double at) {
    const Moov moov = test::indexMoov(m);
    return MI::keyframe(moov, 8, kFile, at);
}

TEST(MovieIndexKeyframe, SyncSampleAtOrBeforeAndItsShowingTime) {
    const IndexMovie synced = oneWith([](IndexTrak& t) { t.stss = std::vector<std::uint32_t>{1, 6}; });
    // 0.75 s lies in sample 7. The sync sample before it is number 6, sample 5, and the time
    // returned is that sample's own 0.5 s, not the time asked for.
    EXPECT_EQ(keyOf(synced, 0.75), (MI::Keyframe{sample(5), 0.5}));
    EXPECT_EQ(keyOf(synced, 0.45), (MI::Keyframe{sample(0), 0}));
    EXPECT_EQ(keyOf(synced, 99), (MI::Keyframe{sample(5), 0.5})) << "past the end: the last sync sample";

    // A picture track after a sound track is the one read.
    IndexMovie both = one(tenSamples("soun"));
    both.traks.push_back(tenSamples());
    both.traks.back().stco = std::vector<std::uint64_t>(10, 0);
    for (int i = 0; i < 10; ++i) both.traks.back().stco->at(i) = 500 + 100 * i;
    // 0.33 s is tick 198, in sample 3, which is shown from tick 180. Reading the sound track
    // instead would give the range at 301,000.
    EXPECT_EQ(keyOf(both, 0.33), (MI::Keyframe{{800, 900}, 0.3}));

    EXPECT_EQ(keyOf(one(tenSamples("soun")), 0.33), std::nullopt) << "sound only";
    // The window reader refuses this same index as not a movie, while the keyframe reader just has
    // nothing to return.
    EXPECT_EQ(keyOf(oneWith([](IndexTrak& t) { t.stts.clear(); }), 0.33), std::nullopt) << "no timed sample";

    // Behind an empty edit of 1 s the movie time counts from the edit.
    const IndexMovie late = oneWith([](IndexTrak& t) { t.edits = {{600, -1}, {600, 0}}; });
    // Movie time 1.25 s is media time 0.25 s, in sample 2. The second of the empty edit is added
    // back to its 0.2 s, as the result is in movie time.
    EXPECT_EQ(keyOf(late, 1.25), (MI::Keyframe{sample(2), 1.2}));
    EXPECT_EQ(keyOf(late, 0.5), std::nullopt) << "inside the empty edit no sample is shown yet";
}

TEST(MovieIndexKeyframe, CompositionOffsetsAreSignedInEveryVersion) {
    for (int version : {0, 1}) {
        SCOPED_TRACE(version);
        const IndexMovie m = oneWith([version](IndexTrak& t) {
            // The second run's offset is all ones, which must be read as -1 in version 0 as well.
            // Read as unsigned, it would move the picture months ahead.
            t.ctts = std::vector<std::pair<std::uint32_t, std::uint32_t>>{{5, 120}, {5, 0xFFFF'FFFF}};
            t.cttsVersion = version;
        });
        // Sample 5 is decoded at tick 300 and shown at 300 - 1 = 299.
        EXPECT_EQ(keyOf(m, 0.55), (MI::Keyframe{sample(5), 299.0 / 600}));
        // The sample is picked by its decoding time: 0.1 s is tick 60, which is sample 1, although
        // that one is shown only at 60 + 120 = 180.
        EXPECT_EQ(keyOf(m, 0.1), (MI::Keyframe{sample(1), 180.0 / 600}));
    }
    // A sample beyond the table has offset 0.
    const IndexMovie shortRun = oneWith([](IndexTrak& t) {
        t.ctts = std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 120}};
    });
    EXPECT_EQ(keyOf(shortRun, 0.55), (MI::Keyframe{sample(5), 0.5}));
}

// 0.55 s is tick 330, in sample 5 of the default track, and the cases cut sizes or chunks off
// before that sample. The window reader drops a track without size tables, but here it is refused.
// In the last case 4,200,000 entries of 2^31 ticks exceed 2^53, and that refuses the index
// although the time asked for lies in its very first sample.
TEST(MovieIndexKeyframe, Refusals) {
    using F = MovieFailure;
    const std::vector<std::pair<IndexMovie, F>> cases = {
        {oneWith([](IndexTrak& t) {
             t.ctts = std::vector<std::pair<std::uint32_t, std::uint32_t>>{{10, 0}};
             t.counts["ctts"] = 3;
         }),
         F::unsupported("ctts")},
        {oneWith([](IndexTrak& t) { t.withStsz = false; }), F::unsupported("compact sample sizes")},
        {oneWith([](IndexTrak& t) { t.withStsc = false; }), F::unsupported("stsc")},
        {oneWith([](IndexTrak& t) { t.stco.reset(); }), F::unsupported("chunk table")},
        {oneWith([](IndexTrak& t) { t.sampleCount = 4; }), F::unsupported("sample past the table")},
        {oneWith([](IndexTrak& t) { t.stco->resize(3); }), F::unsupported("sample past the chunks")},
        {oneWith([](IndexTrak& t) { t.sizes[5] = 0; }), F::unsupported("sample past the end")},
        {oneWith([](IndexTrak& t) { t.stts = {{4'200'000, 1u << 31}, {10, 60}}; }), F::unsupported("sample times")},
    };
    for (const auto& [movie, expected] : cases) {
        SCOPED_TRACE(expected.what());
        try {
            keyOf(movie, 0.55);
            ADD_FAILURE() << "no failure";
        } catch (const MovieFailure& f) {
            EXPECT_EQ(f, expected) << f.what();
        }
    }
}

// Tracks of every kind are listed, the timecode track too. The result is ordered by file offset,
// so its times need not rise.
TEST(MovieIndexChunkTimes, InterleavedTracksSortedByOffset) {
    IndexTrak video = tenSamples();
    video.stts = {{3, 600}};
    video.sizes = {100, 100, 100};
    video.stco = std::vector<std::uint64_t>{1000, 3000, 5000};
    IndexTrak sound = tenSamples("soun");
    sound.scale = 48'000;
    sound.stts = {{2, 1024}, {2, 48'000}};
    sound.sizes = {10, 10, 10, 10};
    sound.stsc = {{1, 2}};
    sound.stco = std::vector<std::uint64_t>{2000, 4000};
    // The second sound chunk starts with its third sample, at tick 2048. Less the edit's 1024 that
    // leaves 1024 / 48,000 s, while the first chunk would come to -1024 and is held at 0.
    sound.edits = {{600, 1024}};  // its first chunk starts before the edit
    IndexTrak timecode = tenSamples("tmcd");
    timecode.stts = {{1, 600}};
    timecode.sizes = {4};
    timecode.stco = std::vector<std::uint64_t>{2500};
    IndexMovie m;
    m.traks = {video, sound, timecode};
    const Moov moov = test::indexMoov(m);
    const MI::ChunkTimes times = MI::chunkTimes(moov, 8);
    EXPECT_EQ(times.offsets, (std::vector<std::int64_t>{1000, 2000, 2500, 3000, 4000, 5000}));
    EXPECT_EQ(times.seconds, (std::vector<double>{0, 0, 0, 1, 1024.0 / 48'000, 2}));
}

// Each track lists its later chunk first, at 100, so the offsets have to be sorted together with
// their times. At equal offsets track a stays before b: 1 s before 2 s at offset 100. Without a
// chunk table the only track drops out and no movie is left, where the keyframe reader names the
// table.
TEST(MovieIndexChunkTimes, EqualOffsetsKeepTrackOrderAndFailuresAreTheTables) {
    IndexTrak a = tenSamples();
    a.stts = {{2, 600}};
    a.sizes = {1, 1};
    a.stco = std::vector<std::uint64_t>{500, 100};
    IndexTrak b = a;
    b.stts = {{2, 1200}};
    IndexMovie m;
    m.traks = {a, b};
    const MI::ChunkTimes times = MI::chunkTimes(test::indexMoov(m), 8);
    EXPECT_EQ(times.offsets, (std::vector<std::int64_t>{100, 100, 500, 500}));
    EXPECT_EQ(times.seconds, (std::vector<double>{1, 2, 0, 0}));

    using F = MovieFailure;
    const std::vector<std::pair<IndexMovie, F>> cases = {
        {oneWith([](IndexTrak& t) { t.stco.reset(); }), F::notMovie()},
        {oneWith([](IndexTrak& t) { t.counts["stts"] = 5; }), F::unsupported("stts")},
        {oneWith([](IndexTrak& t) { t.counts["stsc"] = 0; }), F::unsupported("stsc")},
        {oneWith([](IndexTrak& t) { t.counts["stco"] = 12; }), F::unsupported("chunk table")},
        {oneWith([](IndexTrak& t) { t.stsc = {{1, 1}, {4, 0}}; }), F::unsupported("stsc entry")},
        {oneWith([](IndexTrak& t) {
             // The long entry ends at sample 4,194,305, while chunk 6 starts at sample 5,000,000.
             // Reaching that chunk means adding the entry's full 2^53 ticks, which is over the
             // limit.
             t.stts = {{1, 60}, {1u << 22, 1u << 31}, {8, 60}};
             t.stsc = {{1, 1'000'000}};  // chunk 6 starts past the long entry
         }),
         F::unsupported("sample times")},
    };
    for (const auto& [movie, expected] : cases) {
        SCOPED_TRACE(expected.what());
        try {
            MI::chunkTimes(test::indexMoov(movie), 8);
            ADD_FAILURE() << "no failure";
        } catch (const MovieFailure& f) {
            EXPECT_EQ(f, expected) << f.what();
        }
    }
}

// 1500 ticks at 600 are 2.5 s. The version 1 value of 6,000,000,000 does not fit 32 bits, so it
// comes out right only if the wide field is read.
TEST(MovieIndexDuration, ByHeaderVersion) {
    IndexMovie m = one(tenSamples());
    m.duration = 1500;
    EXPECT_DOUBLE_EQ(MI::duration(test::indexMoov(m), 8), 2.5);
    m.mvhdVersion = 1;
    m.duration = std::uint64_t{6'000'000'000};
    EXPECT_DOUBLE_EQ(MI::duration(test::indexMoov(m), 8), 10'000'000);
    // A zero timescale gives length 0 instead of a division by zero or the refusal that the window
    // reader gives.
    m.scale = 0;
    EXPECT_EQ(MI::duration(test::indexMoov(m), 8), 0);
    m.cmov = true;  // not looked for
    EXPECT_EQ(MI::duration(test::indexMoov(m), 8), 0);
    // A moov of nothing but its own header has no mvhd to read, and that is a failure, not a
    // length of 0.
    const Moov bare = {0, 0, 0, 8, 'm', 'o', 'o', 'v'};
    EXPECT_THROW(MI::duration(bare, 8), MovieFailure);
}

}  // namespace
}  // namespace sonark::movie_index_test
