/*
 * Drives the thumbnail cache from ask to file, with a grabber the test can hold, release or hang
 * in place of the real frame reader. A test asks for a clip's picture, gets a ticket, lets the
 * grabber go on, and then checks the answer, the pictures in memory, the files in the folder and
 * the number of makings. Grabs run on other threads, so the tests wait for the grabber's counts
 * before their next step, and flush the cache before they look at what background work left
 * behind. Traffic is shared by the whole process and has to be reset between tests. Grab times,
 * the writing of a file and the reading of a real frame are tested through static functions,
 * without a cache.
 */
#include "playback/ThumbnailCache.h"

#include "PlaybackTestKit.h"
#include "foundation/concurrency/Traffic.h"
#include "index/RemoteKeys.h"
#include "media/testing/MediaFixtures.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

namespace sonark::test {
namespace {

// No such file exists under the default root; the fixture's grabber is handed only the video id.
// The root is a parameter because a hung grab affects later asks on the same root.
Clip clipOf(const QString& videoID, double clipStart, const QString& root = QStringLiteral("/footage"),
            double duration = 120) {
    Clip clip;
    clip.videoID = videoID;
    clip.trackID = QStringLiteral("t1");
    clip.clipStart = clipStart;
    clip.duration = duration;
    clip.sourceID = QStringLiteral("s1");
    clip.sourceKind = SourceRow::Kind::videoFolder;
    clip.sourcePath = root;
    clip.relPath = videoID + QStringLiteral(".mov");
    clip.fileName = clip.relPath;
    clip.size = 1000;
    return clip;
}

// The folder's files beside the marker that makes it ours.
QStringList filesIn(const QString& folder) {
    // Hidden files are listed too, so a leftover temporary with a dotted name can't escape the
    // checks.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.removeAll(QStringLiteral(".sonark-folder"));
    return names;
}

class ThumbnailCacheTest : public ::testing::Test {
protected:
    // One limit serves local and Dropbox grabs alike. The default is long enough not to matter in
    // tests that hold a grab on purpose; the test of a hung drive passes a short one.
    std::shared_ptr<ThumbnailCache> makeCache(bool viaDropbox = false, double limit = 60) {
        ThumbnailCache::Options options;
        options.folder = dir.file(QStringLiteral("Thumbnails"));
        // The lambda takes its own shared pointer, so a grab that is still running when the
        // fixture goes away keeps the grabber alive.
        options.grab = [grabber = grabber](const ThumbnailCache::Grab& grab, std::stop_token stop) {
            return grabber->grab(grab.clip.videoID, std::move(stop));
        };
        options.viaDropbox = [viaDropbox](const Clip&) { return viaDropbox; };
        options.fileLimit = limit;
        options.dropboxLimit = limit;
        return ThumbnailCache::make(std::move(options));
    }
    void TearDown() override {
        // Grabs left waiting give their process-wide turns back before the next test.
        grabber->openAll();
        // This also ends a playback hold left on by a test that stopped at a failed ASSERT before
        // its own reset.
        Traffic::shared().reset();
    }

    TempDir dir;
    std::shared_ptr<SlowGrabber> grabber = std::make_shared<SlowGrabber>();
};

TEST_F(ThumbnailCacheTest, TwoAsksShareOneMakingAndOneFile) {
    auto cache = makeCache();
    auto first = cache->thumbnail(clipOf(QStringLiteral("v1"), 3.2));
    auto second = cache->thumbnail(clipOf(QStringLiteral("v1"), 3.9));  // the same whole second
    // The grabber is still held here, so both asks are open at the same time and the second has to
    // join the first one's making.
    ASSERT_TRUE(eventually([&] { return grabber->began() == 1; }));
    grabber->openAll();
    const auto a = first.wait();
    const auto b = second.wait();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), QSize(8, 6));
    EXPECT_EQ(cache->makingsStarted(), 1);
    const QString key = thumbnailKey(QStringLiteral("v1"), 3.2);
    EXPECT_TRUE(ThumbnailCache::isKey(key));
    EXPECT_EQ(filesIn(cache->folder()), QStringList{key + QStringLiteral(".jpg")});
    EXPECT_EQ(QImageReader(cache->fileOf(key)).format(), "jpeg");
    // Qt keeps the group's permissions in 0x0070 and those of others in 0x0007. Neither may have
    // any access to the folder.
    EXPECT_EQ(QFileInfo(cache->folder()).permissions() & 0x0077, 0);

    auto own = cache->thumbnail(clipOf(QStringLiteral("v1"), 4.0));
    ASSERT_TRUE(own.wait());
    EXPECT_EQ(cache->makingsStarted(), 2);
}

TEST(ThumbnailGrabTime, TwoSecondsInNeverPastTheEnd) {
    struct Case {
        double duration, start, at;
    };
    // In a 600 second clip, start 5 gives 5 + 2 = 7. In a clip of 1 second, start 10 would give
    // 12, far past the end, and 0.5 is used. A zero duration or a NaN on either side gives 0; a
    // NaN result would fail, since NaN equals nothing.
    for (const Case& c : std::vector<Case>{{1, 10, 0.5}, {600, 5, 7}, {0, 3, 0}, {std::nan(""), 3, 0}, {120, std::nan(""), 0}})
        EXPECT_EQ(ThumbnailCache::grabTime(c.duration, c.start), c.at) << c.duration << " " << c.start;
}

TEST_F(ThumbnailCacheTest, The601stPictureDropsTheFirstWhichComesBackFromDisk) {
    grabber->openAll();
    auto cache = makeCache();
    // The loop runs to memoryLimit inclusive, which is one picture more than fits. Waiting for
    // each ticket before the next ask fixes the order of age, so v0 is surely the oldest.
    for (int i = 0; i <= ThumbnailCache::memoryLimit; ++i) {
        auto ticket = cache->thumbnail(clipOf(QStringLiteral("v%1").arg(i), 0));
        ASSERT_TRUE(ticket.wait()) << i;
    }
    const auto key = [](int i) { return thumbnailKey(QStringLiteral("v%1").arg(i), 0); };
    EXPECT_EQ(cache->inMemory(), ThumbnailCache::memoryLimit);
    // The oldest one went, by name; the next oldest and the newest stay.
    EXPECT_FALSE(cache->isInMemory(key(0)));
    EXPECT_TRUE(cache->isInMemory(key(1)));
    EXPECT_TRUE(cache->isInMemory(key(ThumbnailCache::memoryLimit)));
    // Taken before v0 is asked for again, so that an unchanged count proves the picture came from
    // its file.
    const int made = cache->makingsStarted();
    auto again = cache->thumbnail(clipOf(QStringLiteral("v0"), 0));
    ASSERT_TRUE(again.wait());
    EXPECT_EQ(cache->makingsStarted(), made);  // read from its file, not made again
    // Back in memory, it drops the one that is now the oldest.
    EXPECT_TRUE(cache->isInMemory(key(0)));
    // v1 goes although isInMemory was asked about it above, so that check doesn't renew a
    // picture's age.
    EXPECT_FALSE(cache->isInMemory(key(1)));
    EXPECT_EQ(cache->inMemory(), ThumbnailCache::memoryLimit);
}

TEST_F(ThumbnailCacheTest, FourLocalGrabsAtOnce) {
    auto cache = makeCache();
    std::vector<PictureTicket> tickets;
    for (int i = 0; i < 5; ++i) tickets.push_back(cache->thumbnail(clipOf(QStringLiteral("v%1").arg(i), 0)));
    ASSERT_TRUE(eventually([&] { return grabber->running() == 4; }));
    // Gives a fifth grab time to start by mistake. Without the pause the count could be read
    // before it had the chance.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(grabber->began(), 4);
    grabber->letOneGo();
    ASSERT_TRUE(eventually([&] { return grabber->began() == 5; }));
    grabber->openAll();
    for (auto& ticket : tickets) EXPECT_TRUE(ticket.wait());
    // The peak covers the whole run, so it also shows that the fifth grab began only after another
    // had ended.
    EXPECT_EQ(grabber->peak(), 4);
}

TEST_F(ThumbnailCacheTest, DropboxGrabsGoOneAtATimeUnderThePlaybackHold) {
    auto cache = makeCache(true);
    // The hold has to be on before the first ask, or several Dropbox grabs could start before it
    // takes effect.
    Traffic::shared().startPlayHold();
    std::vector<PictureTicket> tickets;
    for (int i = 0; i < 4; ++i) tickets.push_back(cache->thumbnail(clipOf(QStringLiteral("d%1").arg(i), 0)));
    ASSERT_TRUE(eventually([&] { return grabber->running() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(grabber->began(), 1);
    Traffic::shared().reset();  // the hold is over
    grabber->letOneGo();
    // One of the four grabs has finished, so three running means that all the rest go at once now
    // that the hold is over.
    ASSERT_TRUE(eventually([&] { return grabber->running() == 3; }));
    grabber->openAll();
    for (auto& ticket : tickets) EXPECT_TRUE(ticket.wait());
    EXPECT_EQ(grabber->peak(), 3);
}

TEST_F(ThumbnailCacheTest, AGiveUpStopsTheMakingOnlyWhenNobodyElseWaits) {
    auto cache = makeCache();
    {
        auto kept = cache->thumbnail(clipOf(QStringLiteral("v1"), 0));
        {
            // A ticket gives up its ask when it goes out of scope. Leaving this block drops one of
            // the two waiting on v1, while the outer ticket keeps the making alive.
            auto dropped = cache->thumbnail(clipOf(QStringLiteral("v1"), 0));
            ASSERT_TRUE(eventually([&] { return grabber->running() == 1; }));
        }
        // Lets the cache work through the give-up first; otherwise a count of 0 might only mean
        // that the stop hadn't arrived yet.
        cache->flush();
        EXPECT_EQ(grabber->stopped(), 0);
        grabber->letOneGo();
        EXPECT_TRUE(kept.wait());
    }
    {
        auto only = cache->thumbnail(clipOf(QStringLiteral("v2"), 0));
        ASSERT_TRUE(eventually([&] { return grabber->running() == 1; }));
    }
    // The stop reaches the grab on another thread, so the count is waited for, not read once.
    EXPECT_TRUE(eventually([&] { return grabber->stopped() == 1; }));
    cache->flush();
    // The one file is v1's. The stopped making of v2 wrote none.
    EXPECT_EQ(filesIn(cache->folder()).size(), 1u);
}

TEST_F(ThumbnailCacheTest, AGrabHungOnARootMakesTheNextAskThereAnswerAtOnce) {
    auto cache = makeCache(false, 0.2);
    grabber->hang();
    auto hung = cache->thumbnail(clipOf(QStringLiteral("v1"), 0, QStringLiteral("/dead-drive")));
    EXPECT_EQ(hung.wait(), std::nullopt);  // the limit passed
    // Another video, so this ask can't simply share the hung making. What the two have in common
    // is the root.
    auto next = cache->thumbnail(clipOf(QStringLiteral("v2"), 0, QStringLiteral("/dead-drive")));
    // The bounded wait makes a regression fail here after a while, where a plain wait could hold
    // up the test run.
    EXPECT_TRUE(next.waitFor(5));
    EXPECT_EQ(next.wait(), std::nullopt);
    EXPECT_EQ(grabber->began(), 1);  // the second never reached the drive
    grabber->openAll();               // the drive answers after all; its turn comes back
    auto elsewhere = cache->thumbnail(clipOf(QStringLiteral("v3"), 0, QStringLiteral("/other")));
    EXPECT_TRUE(elsewhere.wait());
}

TEST_F(ThumbnailCacheTest, ForgetTakesOnlyThumbnailKeys) {
    grabber->openAll();
    auto cache = makeCache();
    auto ticket = cache->thumbnail(clipOf(QStringLiteral("v1"), 0));
    ASSERT_TRUE(ticket.wait());
    const QString key = thumbnailKey(QStringLiteral("v1"), 0);
    QFile(cache->folder() + QStringLiteral("/keep.txt")).open(QIODevice::WriteOnly);
    // None of the three may delete anything: a path that climbs out of the folder, a plain file
    // that really is there, and the true key in the wrong case, which shows that keys must match
    // exactly.
    cache->forget({QStringLiteral("../keep"), QStringLiteral("keep.txt"), key.toUpper()});
    cache->flush();
    // Still both files, the picture and keep.txt.
    EXPECT_EQ(filesIn(cache->folder()).size(), 2u);
    cache->forget({key});
    cache->flush();
    // Forgetting a key drops the picture from memory as well as its file, so it can't be served
    // from there afterwards.
    EXPECT_EQ(cache->inMemory(), 0);
    EXPECT_EQ(filesIn(cache->folder()), QStringList{QStringLiteral("keep.txt")});
}

TEST_F(ThumbnailCacheTest, AWriteKilledHalfwayLeavesNoPictureAndItsTemporaryIsSwept) {
    // This style runs the test binary afresh for the child that is to die, instead of only forking
    // a process whose other threads may hold locks.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString folder = dir.file(QStringLiteral("Thumbnails"));
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/0123456789abcdef0123.jpg");
    QImage image(360, 200, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // SIGKILL can't be caught, so no destructor or cleanup runs in the child. That is as close as
    // a test gets to a crash in the middle of a write.
    EXPECT_EXIT(ThumbnailCache::writePicture(path, image, [](qint64) { std::raise(SIGKILL); }),
                ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_FALSE(QFile::exists(path));
    // Qt writes an unnamed file where the system offers one, else a named
    // temporary; plant one as a crash elsewhere would leave it.
    EXPECT_LE(filesIn(folder).size(), 1u);
    QFile stray(path + QStringLiteral(".Xa1b2c"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.write("half a picture");
    stray.close();
    // The cache is made only after the stray file is planted, because the sweep is part of its
    // start. The flush waits until the sweep is done.
    auto cache = makeCache();
    cache->flush();
    EXPECT_TRUE(filesIn(folder).isEmpty());
}

TEST(ThumbnailFrames, AFixtureMovieGivesAPictureWithinTheBox) {
    TempDir dir;
    MediaFixtures::MovieLayout layout;
    layout.width = 640;
    layout.height = 360;
    layout.seconds = 4;
    // The movie's name and folder match what clipOf builds from "v1" and this root, so grabFrame
    // opens a real file here.
    MediaFixtures::writeVideo(dir.file(QStringLiteral("v1.mov")).toStdString(), layout);
    Clip clip = clipOf(QStringLiteral("v1"), 1, dir.path(), 4);
    const auto picture = ThumbnailCache::grabFrame({clip, false, ThumbnailCache::grabTime(4, 1), 1}, {}, {});
    ASSERT_TRUE(picture);
    // 640 by 360 scaled to a width of 360 gives a height of 360 * 360 / 640 = 202.5, which is
    // rounded up to 203.
    EXPECT_EQ(picture->size(), QSize(360, 203));
    clip.relPath = QStringLiteral("missing.mov");
    // A file that can't be found gives no picture and throws nothing, so callers need only test
    // the optional.
    EXPECT_EQ(ThumbnailCache::grabFrame({clip, false, 0, 1}, {}, {}), std::nullopt);
}

}  // namespace
}  // namespace sonark::test
