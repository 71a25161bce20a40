/*
 * Checks that grabbing a picture by time gives the right frame, size and pixel layout, using
 * movies whose frames carry their own number as bars. Most tests ask through exact() and read the
 * number back with number(): at 30 fps, time t shows frame t * 30, rounded down. A VideoFrames
 * keeps its decoding position between grabs, so their order matters where seeks and decoded frames
 * are counted. A time without a picture gives an empty result, while a stop surfaces as
 * MediaError.
 */
#include "media/MediaError.h"
#include "media/VideoFrames.h"
#include "media/testing/MediaFixtures.h"
#include "Movies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stop_token>

namespace sonark {
namespace {

using test::MediaFixtures;
using Layout = MediaFixtures::MovieLayout;
using Pixels = VideoFrames::Pixels;

// 30 fps, small enough to make quickly, wide enough to read the bars.
const std::string& bars30(int gop, double seconds) {
    Layout m;
    m.width = 192;
    m.height = 108;
    m.gop = gop;
    m.seconds = seconds;
    // The name holds both values that vary, so bars30(30, 4) is bars-gop30-4.mov; seconds are cut
    // to a whole number.
    return test::sharedMovie("bars-gop" + std::to_string(gop) + "-" + std::to_string(static_cast<int>(seconds)) + ".mov", m);
}

int number(const VideoFrames::Picture& p) {
    return MediaFixtures::barsNumber(p.data.data(), p.width, p.height, p.stride);
}

// Only the time is set; the tests count on the Grab defaults allowing no tolerance.
VideoFrames::Grab exact(double at) {
    VideoFrames::Grab g;
    g.at = at;
    return g;
}

TEST(VideoFrames, AnExactGrabIsTheFrameShownAtThatTime) {
    // Frame 75 follows keyframe 60 with a gop of 30, but with 250 the 120-frame movie has only its
    // first keyframe to start from.
    for (int gop : {30, 250}) {
        VideoFrames frames(bars30(gop, 4));
        const auto p = frames.grab(exact(2.5));
        ASSERT_TRUE(p) << gop;
        EXPECT_EQ(number(*p), 75) << gop;
        EXPECT_NEAR(p->shownAt, 2.5, 1e-6) << gop;
        // Between frames: the one still on screen.
        const auto q = frames.grab(exact(2.5 + 0.9 / 30));
        ASSERT_TRUE(q) << gop;
        EXPECT_EQ(number(*q), 75) << gop;
    }
}

TEST(VideoFrames, RisingGrabsWithinOneRunDecodeOn) {
    VideoFrames frames(bars30(30, 32));
    struct Step {
        double at;
        int frame;
        int seeks;
        int mostDecoded;
    };
    // One VideoFrames runs all steps, so seeks is a running total while mostDecoded bounds each
    // grab alone. Going back to keyframe 450 for frame 462 would show up as a second seek.
    const Step steps[] = {
        {15.0, 450, 1, 2},    // lands on a keyframe; one more frame shows it is the one
        {15.4, 462, 1, 13},   // the same run: decodes on from 451
        {30.0, 900, 2, 2},    // a later run: one seek
        {30.0, 900, 2, 0},    // the same time again: nothing to decode
    };
    for (const auto& s : steps) {
        const auto p = frames.grab(exact(s.at));
        ASSERT_TRUE(p) << s.at;
        EXPECT_EQ(number(*p), s.frame) << s.at;
        EXPECT_EQ(frames.seeks(), s.seeks) << s.at;
        EXPECT_LE(p->framesDecoded, s.mostDecoded) << s.at;
    }
    // Going back seeks again.
    const auto back = frames.grab(exact(1.0));
    ASSERT_TRUE(back);
    EXPECT_EQ(number(*back), 30);
    EXPECT_EQ(frames.seeks(), 3);
}

TEST(VideoFrames, ToleranceTakesTheKeyframe) {
    VideoFrames frames(bars30(30, 32));
    VideoFrames::Grab g = exact(10.4);
    // The window runs from 9.4 to 11.4 s, so keyframe 300 at 10.0 will do and one decoded frame is
    // enough; an exact grab would show 312.
    g.before = g.after = 1;
    const auto p = frames.grab(g);
    ASSERT_TRUE(p);
    EXPECT_EQ(number(*p), 300);
    EXPECT_EQ(p->framesDecoded, 1);
    EXPECT_NEAR(p->shownAt, 10.0, 1e-6);
}

TEST(VideoFrames, NothingAtOrPastTheEnd) {
    VideoFrames frames(bars30(30, 4));
    EXPECT_NEAR(frames.duration(), 4, 0.05);
    // The last frame, 119, starts at 3.967 s, so 3.99 still has a picture and 4.0 has none. NaN
    // compares false with everything, so a plain at >= duration test would let it through.
    for (double at : {4.0, 4.5, 1e9, std::nan("")}) EXPECT_FALSE(frames.grab(exact(at))) << at;
    const auto lastFrame = frames.grab(exact(3.99));
    ASSERT_TRUE(lastFrame);
    EXPECT_EQ(number(*lastFrame), 119);
}

TEST(VideoFrames, ATurnedMovieComesUprightInTheBox) {
    Layout m;
    m.width = 1920;
    m.height = 1080;
    m.seconds = 0.4;
    m.turn = 90;
    VideoFrames frames(test::sharedMovie("turned1080.mov", m));
    const auto p = frames.grab(exact(0.2));
    ASSERT_TRUE(p);
    // Turned, the movie is 1080 by 1920; at 360 high its width is 202.5, so either rounding
    // passes.
    EXPECT_EQ(p->height, 360);
    EXPECT_GE(p->width, 202);
    EXPECT_LE(p->width, 203);
    EXPECT_EQ(p->stride, p->width);
    EXPECT_EQ(number(*p), 6);
    // Upright: the grey half is at the bottom.
    const double bottom = MediaFixtures::meanGrey(p->data.data(), p->stride, 0, p->height * 5 / 8, p->width, p->height);
    EXPECT_NEAR(bottom, 130, 6);
}

TEST(VideoFrames, TenBitHevcLooksLikeTheEightBitEncode) {
    Layout m;
    m.width = 320;
    m.height = 240;
    m.seconds = 1;
    const auto& avc = test::sharedMovie("avc320.mov", m);
    m.codec = Layout::Codec::hevc10;
    const auto& hevc = test::sharedMovie("hevc320.mov", m);
    VideoFrames a(avc), b(hevc);
    const auto pa = a.grab(exact(0.5));
    const auto pb = b.grab(exact(0.5));
    ASSERT_TRUE(pa && pb);
    ASSERT_EQ(pa->width, pb->width);
    ASSERT_EQ(pa->height, pb->height);
    EXPECT_EQ(number(*pb), 15);
    const double ma = MediaFixtures::meanGrey(pa->data.data(), pa->stride, 0, 0, pa->width, pa->height);
    const double mb = MediaFixtures::meanGrey(pb->data.data(), pb->stride, 0, 0, pb->width, pb->height);
    EXPECT_NEAR(ma, mb, 3);
}

TEST(VideoFrames, ColourPicturesAreOpaqueBgra) {
    VideoFrames frames(bars30(30, 4));
    VideoFrames::Grab g = exact(1);
    g.pixels = Pixels::bgra;
    // 192 by 108 fits a box of 96 at half size, 96 by 54.
    g.box = 96;
    const auto p = frames.grab(g);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 96);
    EXPECT_EQ(p->height, 54);
    EXPECT_EQ(p->stride, 96 * 4);
    ASSERT_EQ(p->data.size(), static_cast<std::size_t>(96 * 4 * 54));
    for (int y = 0; y < p->height; y += 7)
        for (int x = 0; x < p->width; x += 5) {
            const std::uint8_t* px = &p->data[static_cast<std::size_t>(y * p->stride + x * 4)];
            EXPECT_EQ(px[3], 255);
            EXPECT_NEAR(px[0], px[2], 3);  // grey content: blue as red
        }
}

TEST(VideoFrames, AStopEndsTheGrabAfterTheFrameInHand) {
    VideoFrames frames(bars30(250, 4));
    std::stop_source stop;
    VideoFrames stoppable(bars30(250, 4), stop.get_token());
    // Frame 90 lies far past the tenth decoded frame and a gop of 250 leaves no later keyframe to
    // jump to, so the stop arrives mid-grab. One more frame may finish before it is noticed, hence
    // 10 or 11.
    stoppable.setFrameObserver([&](int n) {
        if (n == 10) stop.request_stop();
    });
    try {
        (void)stoppable.grab(exact(3));
        ADD_FAILURE() << "the grab went on";
    } catch (const MediaError& e) {
        EXPECT_TRUE(e.is(MediaCode::interrupted));
    }
    EXPECT_LE(stoppable.lastFramesDecoded(), 11);
    EXPECT_GE(stoppable.lastFramesDecoded(), 10);
}

TEST(VideoFrames, AGrabGivesUpAfterItsFrameCap) {
    Layout m;
    m.width = 32;
    m.height = 32;
    // 1500 frames is 50 s, longer than the movie, so a grab has only frame 0 to start from: 44 s
    // needs about 1320 frames, 30 s about 900. The test holds only while the cap lies between the
    // two.
    m.gop = 1500;
    m.seconds = 45;
    VideoFrames frames(test::sharedMovie("long-gop.mov", m));
    EXPECT_FALSE(frames.grab(exact(44)));
    EXPECT_EQ(frames.lastFramesDecoded(), VideoFrames::maxFramesPerGrab);
    // A time the cap allows still works in the same file.
    EXPECT_TRUE(frames.grab(exact(30)));
}

TEST(VideoFrames, BadInputGivesMediaErrorOrNoPicture) {
    test::TempDir dir;
    const auto text = dir.file("notes.mp4").toStdString();
    MediaFixtures::writeText(text, "not a movie at all, just words\n");
    const auto playlist = dir.file("list.m3u8").toStdString();
    MediaFixtures::writeText(playlist, "#EXTM3U\n#EXTINF:1,\nfile:///etc/hostname\n");
    const auto sound = dir.file("sound.m4a").toStdString();
    MediaFixtures::writeAudio(sound, MediaFixtures::tone(440, 0.3), MediaFixtures::Kind::m4a);
    for (const auto& path : {text, playlist, sound, std::string("http://127.0.0.1:9/x.mp4")})
        EXPECT_THROW(VideoFrames(path).grab(exact(0)), MediaError) << path;

    Layout m;
    m.width = 192;
    m.height = 108;
    m.seconds = 4;
    // With the header in front, the cut takes media and leaves the index, so early frames still
    // decode.
    m.headerFirst = true;
    const auto cut = dir.file("cut.mp4").toStdString();
    m.container = "mp4";
    MediaFixtures::writeVideo(cut, m);
    MediaFixtures::truncate(cut, 0.5);
    VideoFrames frames(cut);
    const auto early = frames.grab(exact(0.2));
    ASSERT_TRUE(early);
    EXPECT_EQ(number(*early), 6);
    // An empty result and a MediaError both pass; a picture from the lost half does not.
    try {
        EXPECT_FALSE(frames.grab(exact(3.5)));
    } catch (const MediaError&) {
    }
}

}  // namespace
}  // namespace sonark
