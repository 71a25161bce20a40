// The movie index reader on movies written by FFmpeg's muxers (B-frames at
// two GOP lengths, HEVC, fast-start MP4, index-last QuickTime, a late
// picture behind an empty edit, a sound-only M4A), checked window by window
// against where libavformat's own index puts the samples, and its keyframe
// against where libavformat seeks.
#include "media/movie/MovieIndex.h"
#include "media/movie/SoundPlan.h"
#include "MovieFailurePrint.h"
#include "Movies.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace sonark::movie_index_fixture_test {
namespace {

namespace MI = MovieIndex;
using Range = RemoteAudio::Range;
using test::MediaFixtures;
using Layout = MediaFixtures::MovieLayout;

struct LocalMovie {
    std::int64_t length = 0;
    std::vector<std::uint8_t> moov;
    std::int64_t header = 8;
};

LocalMovie readMovie(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> all{std::istreambuf_iterator<char>(in), {}};
    LocalMovie out;
    out.length = static_cast<std::int64_t>(all.size());
    const auto top = RemoteAudio::boxes(0, 0, out.length, all);
    const RemoteAudio::Box* moov = RemoteAudio::firstBox(top, "moov");
    if (!moov) return out;
    out.moov.assign(all.begin() + moov->start, all.begin() + moov->end());
    out.header = moov->header;
    return out;
}

// One index entry of libavformat: where the sample lies, its time on the
// movie timeline in the stream's ticks, and whether it is a sync sample.
struct Entry {
    std::int64_t pos = 0;
    std::int64_t size = 0;
    std::int64_t time = 0;
    bool key = false;
};

struct Stream {
    std::int64_t scale = 0;  // ticks per second
    bool video = false;
    std::vector<Entry> entries;
};

struct Opened {
    AVFormatContext* fmt = nullptr;
    ~Opened() { avformat_close_input(&fmt); }
};

std::vector<Stream> streamsOf(const std::string& path, std::int64_t* duration) {
    Opened f;
    std::vector<Stream> out;
    if (avformat_open_input(&f.fmt, path.c_str(), nullptr, nullptr) < 0) return out;
    *duration = f.fmt->duration;
    for (unsigned s = 0; s < f.fmt->nb_streams; ++s) {
        AVStream* st = f.fmt->streams[s];
        Stream stream;
        EXPECT_EQ(st->time_base.num, 1);
        stream.scale = st->time_base.den;
        stream.video = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        for (int i = 0; i < avformat_index_get_entries_count(st); ++i) {
            const AVIndexEntry* e = avformat_index_get_entry(st, i);
            stream.entries.push_back({e->pos, e->size, e->timestamp, (e->flags & AVINDEX_KEYFRAME) != 0});
        }
        out.push_back(std::move(stream));
    }
    return out;
}

// The entry whose time span holds `tick` (the last one beyond the end, -1
// before the first), as the index reader picks samples.
std::int64_t entryAt(const Stream& s, std::int64_t tick) {
    std::int64_t found = -1;
    for (std::size_t i = 0; i < s.entries.size(); ++i)
        if (s.entries[i].time <= tick) found = static_cast<std::int64_t>(i);
    return found;
}

std::int64_t keyAtOrBefore(const Stream& s, std::int64_t n) {
    for (std::int64_t i = n; i >= 0; --i)
        if (s.entries[static_cast<std::size_t>(i)].key) return i;
    return 0;
}

std::int64_t ticksOf(double seconds, std::int64_t scale) {
    return static_cast<std::int64_t>(std::max(seconds, 0.0) * static_cast<double>(scale));
}

// The spans of the samples of every stream from the sync sample at or before
// `from` to the sample at `to`, merged as the reader merges them.
std::vector<Range> expectedRanges(const std::vector<Stream>& streams, double from, double to) {
    std::vector<Range> spans;
    for (const Stream& s : streams) {
        const std::int64_t last = entryAt(s, ticksOf(to, s.scale));
        const std::int64_t first = keyAtOrBefore(s, std::max<std::int64_t>(entryAt(s, ticksOf(from, s.scale)), 0));
        for (std::int64_t i = first; i <= last; ++i) {
            const Entry& e = s.entries[static_cast<std::size_t>(i)];
            if (e.size > 0) spans.push_back({e.pos, e.pos + e.size});
        }
    }
    return RemoteAudio::merged(spans, MI::kJoinGap);
}

// The presentation time libavformat gives the packet read from `pos` of
// `stream`, reading the file from its start.
std::optional<std::int64_t> shownAt(const std::string& path, int stream, std::int64_t pos) {
    Opened f;
    if (avformat_open_input(&f.fmt, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
    AVPacket* pkt = av_packet_alloc();
    std::optional<std::int64_t> out;
    while (!out && av_read_frame(f.fmt, pkt) >= 0) {
        if (pkt->stream_index == stream && pkt->pos == pos) out = pkt->pts;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    return out;
}

// Whether every range of `inner` lies inside one range of `outer`.
bool coveredBy(const std::vector<Range>& inner, const std::vector<Range>& outer) {
    for (const Range& r : inner) {
        bool in = false;
        for (const Range& o : outer) in = in || (o.lower <= r.lower && r.upper <= o.upper);
        if (!in) return false;
    }
    return true;
}

// The chunks of every trak, from their offset tables.
std::int64_t chunkCount(const LocalMovie& m) {
    std::int64_t count = 0;
    const auto kidsOf = [&](const RemoteAudio::Box& b) { return RemoteAudio::boxes(b.start, b.header, b.size, m.moov); };
    for (const auto& trak : RemoteAudio::boxes(0, m.header, static_cast<std::int64_t>(m.moov.size()), m.moov)) {
        if (trak.type != "trak") continue;
        const auto mdia = kidsOf(*RemoteAudio::firstBox(kidsOf(trak), "mdia"));
        const auto minf = kidsOf(*RemoteAudio::firstBox(mdia, "minf"));
        const auto stbl = kidsOf(*RemoteAudio::firstBox(minf, "stbl"));
        const RemoteAudio::Box* table = RemoteAudio::firstBox(stbl, "stco");
        if (!table) table = RemoteAudio::firstBox(stbl, "co64");
        count += RemoteAudio::uint32(table->payload() + 4, m.moov);
    }
    return count;
}

struct Fixture {
    const char* name;
    Layout layout;
    bool soundOnly = false;
    bool lateStart = false;  // the picture's first sample comes after 0 s
};

Layout withSound(Layout l) {
    l.seconds = 24;
    l.sound = MediaFixtures::tone(440, 24, 44'100, 2);
    return l;
}

std::vector<Fixture> fixtures() {
    std::vector<Fixture> f;
    Layout l;
    l.bFrames = 2;
    l.gop = 30;
    l.container = "mp4";
    l.headerFirst = true;
    f.push_back({"h264 B-frames GOP 30 fast-start mp4", withSound(l)});
    l = {};
    l.bFrames = 3;
    l.gop = 250;
    f.push_back({"h264 B-frames GOP 250 moov-last mov", withSound(l)});
    l = {};
    l.codec = Layout::Codec::hevc10;
    l.gop = 30;
    l.container = "mp4";
    f.push_back({"hevc mp4", withSound(l)});
    l = {};
    l.lateFrames = 15;
    l.bFrames = 2;
    f.push_back({"picture behind an empty edit", withSound(l), false, true});
    f.push_back({"sound-only m4a", {}, true});
    return f;
}

std::string pathOf(const Fixture& f) {
    if (!f.soundOnly) return test::sharedMovie(std::string("index-") + f.name, f.layout);
    static const std::string path = [] {
        const std::string p = test::sharedMoviePath("index-sound.m4a");
        MediaFixtures::writeAudio(p, MediaFixtures::tone(440, 24, 48'000, 2), MediaFixtures::Kind::m4a);
        return p;
    }();
    return path;
}

TEST(MovieIndexFixtures, WindowsKeyframesChunksAndLengthAgreeWithLibavformat) {
    const std::vector<double> windows = {0, 2.5, 20, 1000};
    for (const Fixture& fixture : fixtures()) {
        SCOPED_TRACE(fixture.name);
        const std::string path = pathOf(fixture);
        const LocalMovie movie = readMovie(path);
        ASSERT_FALSE(movie.moov.empty());
        std::int64_t duration = 0;
        const std::vector<Stream> streams = streamsOf(path, &duration);
        ASSERT_FALSE(streams.empty());
        if (fixture.lateStart) {
            ASSERT_TRUE(streams[0].video && !streams[0].entries.empty());
            // Half a second late, less the B-frames' decoding lead.
            EXPECT_GT(streams[0].entries[0].time, streams[0].scale / 4) << "no empty edit";
        }

        EXPECT_NEAR(MI::duration(movie.moov, movie.header) * AV_TIME_BASE, static_cast<double>(duration), 1);

        const MI::ChunkTimes times = MI::chunkTimes(movie.moov, movie.header);
        EXPECT_TRUE(std::is_sorted(times.offsets.begin(), times.offsets.end()));
        EXPECT_EQ(static_cast<std::int64_t>(times.offsets.size()), chunkCount(movie));
        EXPECT_EQ(times.seconds.size(), times.offsets.size());

        for (double from : windows) {
            SCOPED_TRACE(from);
            const double to = from + 4;
            const std::vector<Range> expected = expectedRanges(streams, from, to);
            const std::vector<Range> perSample = MI::sampleRanges(movie.moov, movie.header, movie.length, false, from, to);
            EXPECT_EQ(perSample, expected);
            const std::vector<Range> perChunk = MI::sampleRanges(movie.moov, movie.header, movie.length, true, from, to);
            EXPECT_LE(perChunk.size(), perSample.size());
            EXPECT_TRUE(coveredBy(perChunk, perSample) && coveredBy(perSample, perChunk));

            // The keyframe: the video stream's sync entry at or before the
            // time, shown when libavformat says.
            const std::optional<MI::Keyframe> key = MI::keyframe(movie.moov, movie.header, movie.length, from);
            int video = -1;
            for (std::size_t s = 0; s < streams.size(); ++s)
                if (streams[s].video && video < 0) video = static_cast<int>(s);
            if (video < 0) {
                EXPECT_EQ(key, std::nullopt);
                continue;
            }
            const Stream& s = streams[static_cast<std::size_t>(video)];
            const std::int64_t at = entryAt(s, ticksOf(from, s.scale));
            if (at < 0) {
                EXPECT_EQ(key, std::nullopt);
                continue;
            }
            const Entry& e = s.entries[static_cast<std::size_t>(keyAtOrBefore(s, at))];
            ASSERT_TRUE(key.has_value());
            EXPECT_EQ(key->range, (Range{e.pos, e.pos + e.size}));
            const std::optional<std::int64_t> shown = shownAt(path, video, e.pos);
            ASSERT_TRUE(shown.has_value());
            EXPECT_EQ(std::llround(key->seconds * static_cast<double>(s.scale)), std::max<std::int64_t>(*shown, 0));
        }
    }
}

}  // namespace
}  // namespace sonark::movie_index_fixture_test
