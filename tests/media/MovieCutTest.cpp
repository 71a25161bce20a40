/*
 * Cuts ranges out of generated movies with MovieCut::cut and examines the files it writes. Two
 * sources are shared by the tests, a turned phone movie whose frames carry their numbers and an
 * Ogg movie with codecs that may not be copied. Results are read back in several ways: coded
 * packets and container tags through libavformat, the first picture through VideoFrames, and size
 * and length through VideoFacts. Failed and stopped cuts are also checked for leaving no output
 * file.
 */
#include "media/MediaError.h"
#include "media/MovieCut.h"
#include "media/VideoFacts.h"
#include "media/VideoFrames.h"
#include "media/testing/MediaFixtures.h"
#include "media/testing/TheoraFixture.h"
#include "Movies.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <stop_token>
#include <sys/stat.h>

namespace sonark {
namespace movie_cut_test {

using test::MediaFixtures;
using Layout = MediaFixtures::MovieLayout;

// 2024-05-03 21:30:00 UTC.
constexpr double kFilmed = 1714771800;

// 42 s of numbered frames turned 90 degrees, a keyframe every 250 frames, AAC
// sound and the camera tags a phone writes (a place and a make). Small
// pictures keep it quick to make; a copy does not look at the size.
const std::string& phoneMovie() {
    Layout m;
    m.width = 192;
    m.height = 108;
    // At 30 pictures a second the keyframes are frames 0, 250, 500 and so on. A cut at 10 s, frame
    // 300, therefore falls between two of them.
    m.gop = 250;
    m.seconds = 42;
    m.turn = 90;
    m.tags = {{"location", "+48.8584+002.2945/"}, {"make", "TestCam"}};
    m.sound = MediaFixtures::tone(440, 42, 44100, 2);
    return test::sharedMovie("phone-gop250.mov", m);
}

// Theora and Vorbis in Ogg: a QuickTime muxer would copy them, players would not play them.
const std::string& oggMovie() {
    // Made on the first call and reused afterwards; the static's initialiser runs once in the
    // process.
    static const std::string path = [] {
        const std::string p = test::sharedMoviePath("theora.ogv");
        test::writeTheoraMovie(p, 4);
        return p;
    }();
    return path;
}

bool exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so even a link leading nowhere would count as something left
    // behind.
    return ::lstat(path.c_str(), &st) == 0;
}

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The coded packets of the first stream of `type`, in file order.
std::vector<std::string> packetsOf(const std::string& path, AVMediaType type) {
    AVFormatContext* fmt = nullptr;
    // A file that cannot be opened gives an empty list, which the size checks in the test then
    // report.
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return {};
    avformat_find_stream_info(fmt, nullptr);
    const int index = av_find_best_stream(fmt, type, -1, -1, nullptr, 0);
    std::vector<std::string> packets;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
        // The bytes are copied out because the unref below gives up the packet's data.
        if (pkt->stream_index == index) packets.emplace_back(reinterpret_cast<const char*>(pkt->data), pkt->size);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return packets;
}

// The tags are those of the container as a whole; tags on single streams are not collected.
struct Container {
    std::map<std::string, std::string> tags;
    std::vector<std::string> codecs;  // per stream
};

Container containerOf(const std::string& path) {
    Container c;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return c;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches each entry in turn, which is how the whole
    // dictionary is walked.
    for (const AVDictionaryEntry* e = nullptr; (e = av_dict_get(fmt->metadata, "", e, AV_DICT_IGNORE_SUFFIX));)
        c.tags[e->key] = e->value;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) c.codecs.emplace_back(avcodec_get_name(fmt->streams[i]->codecpar->codec_id));
    avformat_close_input(&fmt);
    return c;
}

int firstShownFrame(const std::string& path) {
    VideoFrames frames(path);
    VideoFrames::Grab grab;
    const auto p = frames.grab(grab);
    if (!p) return -1;
    // The number is read from the picture itself, so it names the source frame whatever timestamps
    // the cut file has. -1 means no picture came out.
    return MediaFixtures::barsNumber(p->data.data(), p->width, p->height, p->stride);
}

MovieCut::Request request(const std::string& input, double start, double end, const std::string& output,
                          MovieCut::Way way = MovieCut::Way::passthrough) {
    // The filming date is left unset; a test that wants one sets it on the result.
    MovieCut::Request r;
    r.input = input;
    r.start = start;
    r.end = end;
    r.output = output;
    r.way = way;
    r.threads = 1;
    return r;
}

TEST(MovieCut, PassthroughCopiesFromTheKeyframeAndShowsOnlyTheRange) {
    const std::string& source = phoneMovie();
    const std::string out = test::sharedMoviePath("cut-10-40.mov");
    auto r = request(source, 10, 40, out);
    r.filmed = kFilmed;
    const auto written = MovieCut::cut(r);

    // The keyframe before 10 s is frame 250: 950 pictures copied, 900 shown.
    EXPECT_EQ(written.videoPackets, 950);
    const auto from = packetsOf(source, AVMEDIA_TYPE_VIDEO);
    const auto copied = packetsOf(out, AVMEDIA_TYPE_VIDEO);
    // 42 s at 30 pictures a second. This and the next check must stop the test on failure, since
    // the comparison below reads 950 packets from position 250 on.
    ASSERT_EQ(from.size(), 1260u);
    ASSERT_EQ(copied.size(), 950u);
    EXPECT_TRUE(std::equal(copied.begin(), copied.end(), from.begin() + 250)) << "the samples were not copied as they are";
    // 10 s at 30 pictures a second is frame 300; the 50 pictures copied before it must not be
    // shown.
    EXPECT_NEAR(firstShownFrame(out), 300, 1);

    const VideoFacts facts = VideoFacts::read(out);
    // The 950 copied pictures would last 31.7 s, so 30 s shows that the lead-in does not count.
    EXPECT_NEAR(facts.duration, 30, 0.05);
    // Width and height are swapped against the source's 192 by 108, so the quarter turn survived
    // the copy.
    EXPECT_EQ(facts.width, 108);
    EXPECT_EQ(facts.height, 192);
    EXPECT_TRUE(facts.hasAudio);
    // The source carries both a place and a make; neither may reach the cut file.
    EXPECT_FALSE(facts.hasLocation);
    EXPECT_EQ(facts.make, "");

    const std::string bytes = bytesOf(out);
    // With moov ahead of mdat a player can start before it has the whole file.
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat")) << "the header must come first";
    const Container c = containerOf(out);
    EXPECT_EQ(c.tags.count("creation_time"), 1u);
    // The first 19 characters are date and time to the second; whatever follows is not compared.
    EXPECT_EQ(c.tags.at("creation_time").substr(0, 19), "2024-05-03T21:30:00");
    EXPECT_EQ(c.tags.count("com.apple.quicktime.creationdate"), 1u);
    // EXPECT_EQ does not end the test, so the lookup is guarded: at() would throw on a missing
    // key.
    if (c.tags.count("com.apple.quicktime.creationdate")) {
        EXPECT_EQ(c.tags.at("com.apple.quicktime.creationdate"), "2024-05-03T21:30:00Z");
    }
    EXPECT_EQ(c.tags.count("location"), 0u);
    EXPECT_EQ(c.tags.count("make"), 0u);
}

TEST(MovieCut, WithoutAFilmedDateNoDateIsWritten) {
    const std::string out = test::sharedMoviePath("cut-undated.mov");
    MovieCut::cut(request(phoneMovie(), 2, 4, out));
    const Container c = containerOf(out);
    EXPECT_EQ(c.tags.count("creation_time"), 0u);
    EXPECT_EQ(c.tags.count("com.apple.quicktime.creationdate"), 0u);
}

TEST(MovieCut, ReencodeTurnsWhatPlayersRefuseIntoH264AndAac) {
    const std::string out = test::sharedMoviePath("from-ogg.mov");
    // Passthrough is tried first, and the refusal must come without a file. The same request then
    // succeeds when re-encoding, which also shows that the failed try does not block the path.
    try {
        MovieCut::cut(request(oggMovie(), 1, 3, out));
        ADD_FAILURE() << "Theora was copied";
    } catch (const MediaError& e) {
        EXPECT_TRUE(e.is(MediaCode::badArgument)) << e.why();
    }
    EXPECT_FALSE(exists(out));

    const auto written = MovieCut::cut(request(oggMovie(), 1, 3, out, MovieCut::Way::reencode));
    EXPECT_EQ(containerOf(out).codecs, (std::vector<std::string>{"h264", "aac"}));
    // Two seconds at this movie's 10 pictures a second.
    EXPECT_NEAR(written.videoPackets, 20, 1);
    const VideoFacts facts = VideoFacts::read(out);
    EXPECT_NEAR(facts.duration, 2, 0.05);
    EXPECT_EQ(facts.width, 64);
    EXPECT_EQ(facts.height, 48);
}

TEST(MovieCut, ReencodeKeepsTheRangeAndTheTurn) {
    const std::string out = test::sharedMoviePath("reencoded.mov");
    auto r = request(phoneMovie(), 10, 12, out, MovieCut::Way::reencode);
    r.filmed = kFilmed;
    MovieCut::cut(r);
    // Re-encoding can start at any picture, yet decoding has to begin at keyframe 250. The
    // pictures up to 299 must be decoded and dropped.
    EXPECT_NEAR(firstShownFrame(out), 300, 1);
    const VideoFacts facts = VideoFacts::read(out);
    EXPECT_NEAR(facts.duration, 2, 0.05);
    EXPECT_EQ(facts.width, 108);
    EXPECT_EQ(facts.height, 192);
    EXPECT_EQ(containerOf(out).tags.at("com.apple.quicktime.creationdate"), "2024-05-03T21:30:00Z");
}

TEST(MovieCut, AStopLeavesNoFile) {
    const std::string out = test::sharedMoviePath("stopped.mov");
    for (const auto way : {MovieCut::Way::passthrough, MovieCut::Way::reencode}) {
        std::stop_source before;
        // The stop is requested before the cut begins, and both ways have to notice it.
        before.request_stop();
        EXPECT_THROW(MovieCut::cut(request(phoneMovie(), 10, 40, out, way), before.get_token()), MediaError);
        EXPECT_FALSE(exists(out));
    }

    std::stop_source midway;
    std::int64_t frames = 0;
    auto r = request(phoneMovie(), 10, 20, out, MovieCut::Way::reencode);
    r.onFrame = [&](std::int64_t n) {
        frames = n;
        // The range holds 300 pictures, so a stop at the fifth falls well before the end.
        if (n == 5) midway.request_stop();
    };
    try {
        MovieCut::cut(r, midway.get_token());
        ADD_FAILURE() << "the stop was not seen";
    } catch (const MediaError& e) {
        EXPECT_TRUE(e.is(MediaCode::interrupted)) << e.why();
    }
    // At most one more picture may be reported after the request, so the token has to be looked at
    // for about every picture.
    EXPECT_LE(frames, 6);
    EXPECT_FALSE(exists(out));
}

TEST(MovieCut, OnlyCodecsPlayersTakeAreCopied) {
    // An unknown name answers false, so the function works as a list of accepted codecs: a new one
    // is re-encoded until someone adds it.
    const struct {
        const char* codec;
        bool copied;
    } cases[] = {
        {"h264", true}, {"hevc", true}, {"mpeg4", true}, {"prores", true}, {"mjpeg", true},
        {"aac", true}, {"alac", true}, {"pcm_s16le", true}, {"pcm_s24be", true}, {"pcm_f32le", true},
        {"theora", false}, {"vorbis", false}, {"vp9", false}, {"opus", false}, {"mp3", false}, {"nonsense", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MovieCut::copiesAsIs(c.codec), c.copied) << c.codec;
}

TEST(MovieCut, BadRangesAndInputsFailWithoutAFile) {
    const std::string out = test::sharedMoviePath("bad.mov");
    const struct {
        const char* what;
        std::string input;
        double start, end;
        MediaCode code;
    } cases[] = {
        {"an empty range", phoneMovie(), 5, 5, MediaCode::badArgument},
        {"a range past the end", phoneMovie(), 50, 60, MediaCode::badArgument},
        {"no such file", "/nonexistent/movie.mov", 0, 1, MediaCode::cannotOpen},
    };
    for (const auto& c : cases) {
        try {
            MovieCut::cut(request(c.input, c.start, c.end, out));
            ADD_FAILURE() << c.what;
        } catch (const MediaError& e) {
            EXPECT_TRUE(e.is(c.code)) << c.what << ": " << e.why();
        }
        // Checked for each row, since all of them share one output path.
        EXPECT_FALSE(exists(out)) << c.what;
    }
}

TEST(MovieCut, CreationDateIsUtcToTheSecond) {
    EXPECT_EQ(MovieCut::creationDate(kFilmed), "2024-05-03T21:30:00Z");
    // Fractions of a second are cut off, not rounded: 0.9 s later is still the same second.
    EXPECT_EQ(MovieCut::creationDate(kFilmed + 0.9), "2024-05-03T21:30:00Z");
    EXPECT_EQ(MovieCut::creationDate(0), "1970-01-01T00:00:00Z");
}

}  // namespace movie_cut_test
}  // namespace sonark
