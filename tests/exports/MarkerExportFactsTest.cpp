/*
 * Covers how facts about a movie are obtained: matching a measured rate to a standard one,
 * converting VideoFacts to Facts, reading real fixture files, and giving up on a read that hangs.
 * The conversions run from tables, while the file tests write small files into a TempDir and call
 * readFacts or facts. The stuck-read test combines a fake clock, a reader held at a gate and
 * Probe's count of stuck reads per key, so the 15 second limit passes without real waiting.
 */
#include "exports/MarkerExportFacts.h"
#include "core/FileNames.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/FakeClock.h"
#include "foundation/concurrency/Probe.h"
#include "media/testing/MediaFixtures.h"
#include "support/Eventually.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <limits>

namespace sonark {
namespace {

using MarkerExport::Facts;
using MarkerExport::FrameRate;
using test::MediaFixtures;

TEST(MarkerExportFrameRate, NearestStandardRate) {
    struct Case {
        double fps;
        FrameRate want;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The nearest rate wins: 27.5 is 2.47 from 29.97 but 2.5 from 25. At 24.5 the distances to 24
    // and 25 are equal and the lower is taken. 200 stops at 120, and zero, negative or non-finite
    // input falls back to 30 fps.
    const Case cases[] = {
        {29.97, {1001, 30000}}, {29.5, {1001, 30000}},  {27.5, {1001, 30000}}, {24.5, {100, 2400}},
        {23.976, {1001, 24000}}, {25, {100, 2500}},     {59.94, {1001, 60000}}, {200, {100, 12000}},
        {0, {100, 3000}},        {-24, {100, 3000}},    {nan, {100, 3000}},     {inf, {100, 3000}},
    };
    for (const auto& c : cases) EXPECT_EQ(FrameRate::nearest(c.fps), c.want) << c.fps;
}

TEST(MarkerExportFacts, FromWhatTheFileSays) {
    VideoFacts plain;
    plain.duration = 10;
    plain.hasVideo = plain.hasAudio = true;
    plain.width = 1920;
    plain.height = 1080;
    plain.measuredRate = 25;
    VideoFacts df = plain;
    df.measuredRate = 29.97;
    df.hasTimecode = true;
    // A frame count, and the conversion passes it on unchanged whatever the rate.
    df.tcStart = 107892;
    df.dropFrame = true;
    // Drop frame belongs to 29.97 and 59.94 only. At other rates the flag is cleared, while the
    // start frame is kept.
    VideoFacts flagAt25 = df;
    flagAt25.measuredRate = 25;
    VideoFacts flagAt23976 = df;
    flagAt23976.measuredRate = 23.976;
    VideoFacts df5994 = df;
    df5994.measuredRate = 59.94;
    VideoFacts sound;
    sound.duration = 3;
    sound.hasAudio = true;
    // A length of 0 makes the whole result nullopt, even though the other facts are usable.
    VideoFacts noLength = plain;
    noLength.duration = 0;

    struct Case {
        const char* what;
        VideoFacts in;
        // The initialisers below run in the order rate, start frame, drop frame, width, height,
        // duration, has video, has audio.
        std::optional<Facts> want;
    };
    const Case cases[] = {
        {"25 fps with sound", plain, Facts{{100, 2500}, 0, false, 1920, 1080, 10, true, true}},
        {"29.97 drop frame", df, Facts{{1001, 30000}, 107892, true, 1920, 1080, 10, true, true}},
        {"a drop flag at 25 fps is dropped", flagAt25, Facts{{100, 2500}, 107892, false, 1920, 1080, 10, true, true}},
        {"nor at 23.976", flagAt23976, Facts{{1001, 24000}, 107892, false, 1920, 1080, 10, true, true}},
        {"kept at 59.94", df5994, Facts{{1001, 60000}, 107892, true, 1920, 1080, 10, true, true}},
        {"sound only", sound, Facts{{100, 3000}, 0, false, 0, 0, 3, false, true}},
        {"no length", noLength, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MarkerExport::fromVideo(c.in), c.want) << c.what;
}

TEST(MarkerExportFacts, ReadFromMovies) {
    test::TempDir dir;
    MediaFixtures::MovieLayout m;
    // The layout takes frames per second, 30000/1001, the inverse of the frame length held in
    // FrameRate.
    m.rateNum = 30000;
    m.rateDen = 1001;
    m.seconds = 0.5;
    m.timecode = "01:00:00;00";
    m.sound = MediaFixtures::tone(440, 0.5, 48000, 1);
    const auto movie = dir.file("df.mov");
    MediaFixtures::writeVideo(movie.toStdString(), m);
    const auto f = MarkerExport::readFacts(movie);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->rate, (FrameRate{1001, 30000}));
    // An hour at 30 frames per second is 108,000 numbers. Drop frame skips 2 in each minute except
    // every tenth, 2 x 54 = 108, which leaves 107,892.
    EXPECT_EQ(f->tcStart, 107892);
    EXPECT_TRUE(f->dropFrame);
    EXPECT_TRUE(f->hasVideo);
    EXPECT_TRUE(f->hasAudio);
    EXPECT_EQ(f->width, 64);

    // The embedded cover picture must not count as video, so the size stays 0 and the rate is the
    // 30 fps fallback.
    const auto cover = dir.file("cover.m4a");
    MediaFixtures::writeCoverArtAudio(cover.toStdString(), MediaFixtures::tone(440, 0.5));
    const auto c = MarkerExport::facts(cover, 15);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->hasVideo);
    EXPECT_EQ(c->rate, (FrameRate{100, 3000}));
    EXPECT_EQ(c->width, 0);
    EXPECT_EQ(c->height, 0);

    // The .mov ending is not enough: content that is not a movie gives no facts.
    const auto text = dir.file("notes.mov");
    MediaFixtures::writeText(text.toStdString(), "words");
    EXPECT_FALSE(MarkerExport::facts(text, 15));
    EXPECT_FALSE(MarkerExport::facts(dir.file("missing.mov"), 15));
    EXPECT_FALSE(MarkerExport::facts(dir.path(), 15));  // a folder is no movie
}

// A movie named on another system (a Latin-1 byte, not UTF-8) is read too.
TEST(MarkerExportFacts, AMovieWhoseNameIsNotUtf8) {
    test::TempDir dir;
    MediaFixtures::MovieLayout m;
    m.seconds = 0.5;
    // The byte E9 alone is not valid UTF-8. The two name conversions have to round-trip it, or the
    // fixture would be written under one name and looked for under another.
    const QString movie = dir.file(fromFileSystemName("Caf\xE9.mov"));
    MediaFixtures::writeVideo(fileSystemName(movie).toStdString(), m);
    EXPECT_TRUE(MarkerExport::readFacts(movie));
    const auto f = MarkerExport::facts(movie, 15);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->hasVideo);
}

TEST(MarkerExportFacts, ReadKeys) {
    // A given source root is used as the key as it stands, so files of one source share one key.
    EXPECT_EQ(MarkerExport::readKey("/mnt/share/a.mov", "/mnt/share"), "root:/mnt/share");
    // Without a source root: the deepest mount above the path; "/" is always one.
    const QString key = MarkerExport::readKey("/proc/self/status");
    EXPECT_EQ(key, "root:/proc");
    EXPECT_TRUE(MarkerExport::readKey("/no/such/folder/a.mov").startsWith("root:/"));
}

// A read stuck on a dead share costs one limit; the next file on that mount
// answers at once, and the stuck read is left to end on its own.
TEST(MarkerExportFacts, AStuckReadCostsOneLimit) {
    auto clock = std::make_shared<FakeClock>();
    Clock::Override useClock{clock};
    test::TempDir dir;
    const auto first = dir.file("first.mov");
    const auto second = dir.file("second.mov");
    MediaFixtures::writeText(first.toStdString(), "x");
    MediaFixtures::writeText(second.toStdString(), "x");
    // Both files are in the same folder and so share this key, which is what lets one stuck read
    // block the other file.
    const QString key = MarkerExport::readKey(first);
    ASSERT_EQ(Probe::stuckCount(key), 0);

    // The reader can outlive the call that started it, so the gate and the flag are shared and
    // captured by value.
    auto gate = std::make_shared<test::Gate>();
    auto started = std::make_shared<std::atomic<bool>>(false);
    const MarkerExport::Reader blocked = [gate, started](const std::string&) {
        *started = true;
        gate->wait();
        VideoFacts v;
        v.duration = 1;
        return v;
    };
    // facts blocks until its limit passes on the fake clock, so it runs on another thread while
    // this one moves the clock.
    auto call = std::async(std::launch::async, [&] { return MarkerExport::facts(first, 15, {}, blocked); });
    // The clock may move only once the limit is being waited on. Advancing earlier would use up
    // the 15 seconds before the wait began and leave the call hanging.
    ASSERT_TRUE(clock->waitForSleepers(1));
    ASSERT_TRUE(test::eventually([&] { return started->load(); }));
    clock->advance(15);
    EXPECT_EQ(call.get(), std::nullopt);
    EXPECT_EQ(Probe::stuckCount(key), 1);

    std::atomic<int> reads = 0;
    const MarkerExport::Reader counting = [&reads](const std::string&) {
        ++reads;
        VideoFacts v;
        v.duration = 1;
        return v;
    };
    EXPECT_EQ(MarkerExport::facts(second, 15, {}, counting), std::nullopt);
    // The second file was refused without its reader being called, so no further thread can get
    // stuck on the same mount.
    EXPECT_EQ(reads.load(), 0);

    gate->open();
    // The stuck read ends by itself after the gate opens. Once the count is back to 0, the same
    // key is read normally again.
    ASSERT_TRUE(test::eventually([&] { return Probe::stuckCount(key) == 0; }));
    EXPECT_TRUE(MarkerExport::facts(second, 15, {}, counting));
    EXPECT_EQ(reads.load(), 1);
}

}  // namespace
}  // namespace sonark
