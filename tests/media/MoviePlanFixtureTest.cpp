// The sound chunk plan of movies written by FFmpeg's muxers, checked against
// the sample positions libavformat reads from the same files, and of a real
// AAC track spread across a sparse file.
#include "media/Audio.h"
#include "media/movie/SoundPlan.h"
#include "MovieFailurePrint.h"
#include "media/testing/MediaFixtures.h"
#include "media/testing/SpreadMovie.h"
#include "support/TempDir.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sonark {
namespace {

using test::MediaFixtures;
using Layout = MediaFixtures::MovieLayout;
using Chunk = RemoteAudio::Track::Chunk;
namespace RA = RemoteAudio;

// The top-level boxes of the file at `path`, read header by header (the
// spread movies are gigabytes of holes), and the bytes of its moov.
struct FileIndex {
    std::int64_t length = 0;
    std::vector<RA::Box> top;
    std::vector<std::uint8_t> moov;
};

// Only headers are read: at each box up to 16 bytes are fetched and the body is skipped by its
// size. A tail of fewer than 8 bytes cannot hold a header and ends the walk unreported. The throw
// below is a MovieFailure, which planFile catches and stores.
FileIndex readIndex(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    FileIndex out;
    out.length = static_cast<std::int64_t>(in.tellg());
    for (std::int64_t pos = 0; pos + 8 <= out.length;) {
        std::vector<std::uint8_t> header(static_cast<std::size_t>(std::min<std::int64_t>(16, out.length - pos)));
        in.seekg(pos);
        in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
        const std::int64_t size32 = RA::uint32(0, header);
        // A 32-bit size of 1 means the real size follows the type as 64 bits, making the header 16
        // bytes long. A size of 0 means the box runs to the end of the file, so at position 100 of
        // a 500-byte file it counts as 400.
        const std::int64_t size = size32 == 1 ? RA::uint64(8, header) : size32 == 0 ? out.length - pos : size32;
        const RA::Box box{RA::fourCC(4, header), pos, size32 == 1 ? 16 : 8, size};
        // A size smaller than the header could leave pos where it is and loop forever. Comparing
        // with the bytes left, instead of adding size to pos, keeps a huge 64-bit size from
        // overflowing the sum.
        if (box.size < box.header || box.size > out.length - pos) throw MovieFailure::corrupt("box " + box.type + " size");
        out.top.push_back(box);
        // The first moov wins and later ones are listed in top only. The copy starts at the box's
        // own header, so positions inside it count from the moov's first byte and not from the
        // file's.
        if (box.type == "moov" && out.moov.empty()) {
            out.moov.resize(static_cast<std::size_t>(box.size));
            in.seekg(pos);
            in.read(reinterpret_cast<char*>(out.moov.data()), static_cast<std::streamsize>(box.size));
        }
        pos += box.size;
    }
    return out;
}

// The enabled flag of each sound trak's header, in order.
std::vector<bool> soundFlags(const std::vector<std::uint8_t>& moov) {
    std::vector<bool> out;
    // The children are looked for from byte 8, which assumes a moov with a 32-bit size field.
    for (const RA::Box& trak : RA::boxes(0, 8, static_cast<std::int64_t>(moov.size()), moov)) {
        if (trak.type != "trak") continue;
        const auto kids = RA::boxes(trak.start, trak.header, trak.size, moov);
        const RA::Box* mdia = RA::firstBox(kids, "mdia");
        const RA::Box* tkhd = RA::firstBox(kids, "tkhd");
        const auto media = RA::boxes(mdia->start, mdia->header, mdia->size, moov);
        // Both payloads open with a version byte and three flag bytes. In hdlr, four more bytes
        // precede the handler type, hence the 8; in tkhd, byte 3 is the lowest flag byte, whose
        // bit 0 marks the track as enabled.
        if (RA::fourCC(RA::firstBox(media, "hdlr")->payload() + 8, moov) == "soun")
            out.push_back((RA::byte(tkhd->payload() + 3, moov) & 1) != 0);
    }
    return out;
}

// The plan of a local movie as the remote reader makes it from the moov.
struct FilePlan {
    std::vector<bool> soundFlags;
    std::vector<RA::Box> top;
    // Counts trak boxes only, skipping mvhd and other children, so the tests can use it as the
    // libavformat stream number too. It stays -1 when planning fails before a track is chosen.
    int trak = -1;  // the chosen trak among the moov's traks
    std::vector<Chunk> chunks;
    std::int64_t audioBytes = 0;
    // Set when a step threw a MovieFailure; fields filled before that step keep their values.
    std::optional<MovieFailure> failure;
};

// A given length replaces the file's real one only in the check of the chunks, so a test can
// pretend the file is shorter without cutting it. Exceptions other than MovieFailure pass through
// and fail the test.
FilePlan planFile(const std::string& path, std::optional<std::int64_t> length = std::nullopt) {
    FilePlan out;
    try {
        const FileIndex file = readIndex(path);
        // Stored before anything can fail in the moov, because the fragmented movie's test looks
        // at these boxes after a failed plan.
        out.top = file.top;
        const RA::Box* moovBox = RA::firstBox(out.top, "moov");
        if (!moovBox) throw MovieFailure::notMovie();
        const std::vector<std::uint8_t>& moov = file.moov;
        out.soundFlags = soundFlags(moov);
        std::vector<RA::Box> traks;
        for (const RA::Box& b : RA::boxes(0, moovBox->header, moovBox->size, moov))
            if (b.type == "trak") traks.push_back(b);
        const RA::Track track = RA::soundTrack(moov, traks);
        out.trak = static_cast<int>(std::find(traks.begin(), traks.end(), track.box) - traks.begin());
        out.chunks = track.chunks(moov, length.value_or(file.length));
        out.audioBytes = RA::soundBytes(out.chunks, std::numeric_limits<std::int64_t>::max());
    } catch (const MovieFailure& e) {
        out.failure = e;
    }
    return out;
}

// Where libavformat's index puts the samples of stream `index`: (pos, size).
std::vector<std::pair<std::int64_t, std::int64_t>> indexedSamples(const std::string& path, int index) {
    AVFormatContext* fmt = nullptr;
    // A file that does not open gives an empty list, which expectChunksHoldExactly rejects, so it
    // cannot pass as a movie without samples. After a failed open there is no context left to
    // close.
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return {};
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    if (avformat_find_stream_info(fmt, nullptr) >= 0 && index < static_cast<int>(fmt->nb_streams)) {
        AVStream* st = fmt->streams[index];
        EXPECT_EQ(st->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
        for (int i = 0; i < avformat_index_get_entries_count(st); ++i) {
            const AVIndexEntry* e = avformat_index_get_entry(st, i);
            out.emplace_back(e->pos, e->size);
        }
    }
    avformat_close_input(&fmt);
    return out;
}

// The chunks hold exactly the samples: no two overlap, every sample lies in
// one chunk, and the sizes add up to the same bytes.
void expectChunksHoldExactly(std::vector<Chunk> chunks, const std::vector<std::pair<std::int64_t, std::int64_t>>& samples,
                             std::int64_t audioBytes) {
    ASSERT_FALSE(samples.empty());
    // The chunks arrive in table order, which need not be file order. The parameter is a copy, so
    // sorting leaves the caller's plan alone.
    std::sort(chunks.begin(), chunks.end(), [](const Chunk& a, const Chunk& b) { return a.offset < b.offset; });
    // Once sorted by offset, comparing neighbours is enough: if each chunk ends at or before the
    // next one's start, no two chunks anywhere overlap. Touching chunks are allowed.
    for (std::size_t i = 1; i < chunks.size(); ++i)
        EXPECT_LE(chunks[i - 1].offset + chunks[i - 1].size, chunks[i].offset);
    std::int64_t sum = 0;
    for (const auto& [pos, size] : samples) {
        sum += size;
        // Finds the first chunk starting after the sample; the one before it is the only chunk
        // that can hold it. With chunks at 100 and 300, a sample at 250 lands on the second, steps
        // back to the first, and must end within it.
        auto after = std::upper_bound(chunks.begin(), chunks.end(), pos,
                                      [](std::int64_t p, const Chunk& c) { return p < c.offset; });
        // Reaching the beginning means that no chunk starts at or before the sample. The test must
        // stop here, since the step back below would leave the vector.
        ASSERT_NE(after, chunks.begin()) << "sample at " << pos;
        const Chunk& c = *(after - 1);
        EXPECT_LE(pos + size, c.offset + c.size) << "sample at " << pos;
    }
    // Containment alone would accept chunks that are too large; equal sums rule out extra bytes in
    // them.
    EXPECT_EQ(sum, audioBytes);
}

TEST(MoviePlanFixture, ChunksHoldTheSoundAsFfmpegIndexesIt) {
    test::TempDir dir;
    const auto tone = MediaFixtures::tone(440, 1.5, 44100, 2);
    const auto other = MediaFixtures::tone(880, 1.5, 48000, 1);
    // Every case starts from the same 1.5 s movie and states only what it changes.
    auto layout = [&](auto change) {
        Layout m;
        m.seconds = 1.5;
        m.gop = 10;
        m.sound = tone;
        change(m);
        return m;
    };
    struct Case {
        const char* what;
        Layout movie;
        // The picture is trak 0, so the first sound is 1 and a second sound is 2.
        int trak;  // the trak (and stream) expected
        std::optional<MovieFailure> failure;
        std::vector<bool> flags = {};  // the sound traks' enabled flags, when checked
    };
    // The two-track cases pin down the choice: the first enabled sound trak wins, and when none is
    // enabled the first sound trak is taken anyway.
    const Case cases[] = {
        {"mp4, moov last", layout([](Layout& m) { m.container = "mp4"; }), 1, {}},
        {"mp4, faststart", layout([](Layout& m) {
             m.container = "mp4";
             m.headerFirst = true;
         }),
         1, {}},
        {"mov", layout([](Layout&) {}), 1, {}},
        {"25 fps heavy picture woven with AAC", layout([](Layout& m) {
             m.rateNum = 25;
             m.width = 320;
             m.height = 240;
             m.noise = true;
             m.seconds = 3;
             m.sound = MediaFixtures::tone(440, 3, 48000, 2);
         }),
         1, {}},
        {"two sound tracks, the first disabled", layout([&](Layout& m) {
             m.soundEnabled = false;
             m.moreSounds = {{other, true}};
         }),
         2, {}, {false, true}},
        {"two sound tracks, both disabled", layout([&](Layout& m) {
             m.soundEnabled = false;
             m.moreSounds = {{other, false}};
         }),
         1, {}, {false, false}},
        {"two sound tracks, both enabled", layout([&](Layout& m) { m.moreSounds = {{other, true}}; }), 1, {},
         {true, true}},
        {"16-bit PCM, sowt", layout([](Layout& m) { m.soundCodec = Layout::SoundCodec::pcmLittle; }), 1, {}},
        {"16-bit PCM, twos", layout([](Layout& m) { m.soundCodec = Layout::SoundCodec::pcmBig; }), 1, {}},
        {"no sound", layout([](Layout& m) { m.sound.reset(); }), -1, MovieFailure::noAudio()},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path =
            dir.file(QStringLiteral("movie%1.%2").arg(n++).arg(QString::fromStdString(c.movie.container))).toStdString();
        MediaFixtures::writeVideo(path, c.movie);
        const FilePlan plan = planFile(path);
        // A case that expects a failure ends here, so its trak of -1 is never compared.
        if (c.failure) {
            ASSERT_TRUE(plan.failure);
            EXPECT_EQ(*plan.failure, *c.failure);
            continue;
        }
        ASSERT_FALSE(plan.failure) << plan.failure->what();
        EXPECT_EQ(plan.trak, c.trak);
        if (!c.flags.empty()) {
            EXPECT_EQ(plan.soundFlags, c.flags);
        }
        expectChunksHoldExactly(plan.chunks, indexedSamples(path, c.trak), plan.audioBytes);
    }
}

// The fixture is fragmented ("moof" at the top level, which the remote reader
// refuses before it plans); its moov alone holds empty sample tables.
TEST(MoviePlanFixture, AFragmentedMovieHasEmptyTablesInItsMoov) {
    test::TempDir dir;
    Layout m;
    m.seconds = 1;
    m.gop = 10;
    m.container = "mp4";
    m.fragmented = true;
    m.sound = MediaFixtures::tone(440, 1, 44100, 1);
    const std::string path = dir.file(QStringLiteral("frag.mp4")).toStdString();
    MediaFixtures::writeVideo(path, m);
    const FilePlan plan = planFile(path);
    // The boxes were recorded before planning failed, so they show that the fixture really is
    // fragmented.
    EXPECT_TRUE(RA::firstBox(plan.top, "moof"));
    ASSERT_TRUE(plan.failure);
    EXPECT_EQ(*plan.failure, MovieFailure::corrupt("stsc"));
}

TEST(MoviePlanFixture, SpreadChunksPlanAndDecode) {
    test::TempDir dir;
    const std::string source = dir.file(QStringLiteral("source.m4a")).toStdString();
    MediaFixtures::writeAudio(source, MediaFixtures::tone(440, 2, 44100, 1), MediaFixtures::Kind::m4a);
    const test::SpreadMovie spread(source);
    const auto& sizes = spread.chunkSizes();
    // With a single chunk there would be no gap to test.
    ASSERT_GE(sizes.size(), 2u);

    // Chunks far apart past 4 GiB, the last one ending on the file's last byte.
    std::vector<std::int64_t> offsets;
    // 5 GiB is 5,368,709,120, above the 4,294,967,296 that 32 bits can count, so even the first
    // chunk needs a 64-bit offset.
    std::int64_t at = std::int64_t{5} << 30;
    for (const std::int64_t size : sizes) {
        offsets.push_back(at);
        // The gap keeps chunks from touching. Sizes 10 and 20 would give offsets 5,368,709,120 and
        // 5,368,809,133, and a length of 5,368,809,153.
        at += size + 100'003;
    }
    const std::int64_t length = offsets.back() + sizes.back();
    const std::string path = dir.file(QStringLiteral("spread.m4a")).toStdString();
    spread.write(path, offsets, length);
    ASSERT_EQ(MediaFixtures::fileSize(path), length);

    const FilePlan plan = planFile(path);
    ASSERT_FALSE(plan.failure) << plan.failure->what();
    ASSERT_EQ(plan.chunks.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(plan.chunks[i], (Chunk{offsets[i], sizes[i]}));
    expectChunksHoldExactly(plan.chunks, indexedSamples(path, 0), plan.audioBytes);
    // The file is unchanged; only the length given to the plan drops by one, which puts the last
    // chunk's final byte outside and must be refused.
    const FilePlan shorter = planFile(path, length - 1);
    ASSERT_TRUE(shorter.failure);
    EXPECT_EQ(*shorter.failure, MovieFailure::corrupt("chunk past end of file"));

    // The plan checks above compare positions only; decoding shows that real sound can be read
    // back through the far offsets.
    const auto samples = Audio::decode(path, std::nullopt);
    ASSERT_TRUE(samples);
    ASSERT_GT(samples->size(), 16'000u);
    EXPECT_NEAR(MediaFixtures::zeroCrossingHz(std::span<const float>(*samples).subspan(4'000, 16'000), 16000), 440, 2);
}

}  // namespace
}  // namespace sonark
