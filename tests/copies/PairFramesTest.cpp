/*
 * Runs the default frame provider against small files on disk, mostly with scripted grabs in place
 * of a real decoder. A test builds a Video from a list of places, asks the provider for a frame,
 * then checks both the picture and what the grab saw. Grabs share their notes through pointers or
 * references, because the provider can return while a grab is still running on another thread. The
 * tests of limits and stops replace the clock with a fake one, so time moves only when a test
 * advances it.
 */
#include "copies/PairCompare.h"
#include "core/FileNames.h"
#include "media/testing/MediaFixtures.h"

#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/FakeClock.h"
#include "foundation/concurrency/Probe.h"

#include "support/Eventually.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

namespace sonark {
namespace {

using NearCopies::Picture;
using NearCopies::Video;

// A file of a few bytes, as the provider's check of a playable file needs.
void writeFile(const QString& path) {
    QFile file(path);
    // A failed ASSERT leaves only this helper, not the test that called it, which is also why the
    // helper must return void.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not really a movie");
}

ClipCopy place(SourceRow::Kind kind, const QString& root, const QString& rel, const QString& videoID = "v") {
    return ClipCopy{videoID, QStringLiteral("s1"), kind, root, rel, rel, 18};
}

// `kind` is the kind of the find itself and is independent of the kinds of its places, so a
// photo-library find can still list a folder place.
Video videoAt(const QList<ClipCopy>& places, SourceRow::Kind kind = SourceRow::Kind::videoFolder) {
    Video video;
    video.id = QStringLiteral("v");
    video.clip.videoID = video.id;
    video.clip.sourceKind = kind;
    video.clip.copies = places;
    return video;
}

Picture onePixel() {
    Picture p;
    p.width = p.height = p.stride = 1;
    p.data = {200};
    return p;
}

// A grab that notes the files it was asked for and gives a picture.
struct NotingGrab {
    // Held by shared pointers so that each copy of the grab function writes to the same list, and
    // so that the list outlives this object if a grab does.
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<QStringList> paths = std::make_shared<QStringList>();

    NearCopies::FileGrab function() const {
        return [lock = lock, paths = paths](const QString& path, double, std::stop_token) {
            std::lock_guard guard(*lock);
            paths->append(path);
            return std::optional(onePixel());
        };
    }
    // Returns a copy made under the lock, so the caller can compare it while a grab might still
    // append.
    QStringList asked() const {
        std::lock_guard guard(*lock);
        return *paths;
    }
};

TEST(PairFrames, TheFirstPlayableLocalPlaceGivesThePicture) {
    test::TempDir dir;
    writeFile(dir.file("here.mov"));
    writeFile(dir.file("also.mov"));
    const QString here = dir.file("here.mov");
    using Kind = SourceRow::Kind;
    struct Case {
        const char* name;
        Video video;
        QStringList grabbed;  // files the grab is asked for
    };
    const Case cases[] = {
        {"one local file", videoAt({place(Kind::videoFolder, dir.path(), "here.mov")}), {here}},
        {"a missing file, then one that is there",
         videoAt({place(Kind::videoFolder, dir.path(), "gone.mov"), place(Kind::videoFolder, dir.path(), "here.mov"),
                  place(Kind::videoFolder, dir.path(), "also.mov")}),
         {here}},
        {"Dropbox first, then a local file",
         videoAt({place(Kind::dropbox, QString(), "here.mov"), place(Kind::videoFolder, dir.path(), "here.mov")}),
         {here}},
        {"a path that leaves its folder",
         videoAt({place(Kind::videoFolder, dir.path() + "/sub", "../here.mov")}), {}},
        {"only in Dropbox", videoAt({place(Kind::dropbox, QString(), "here.mov")}), {}},
        {"only a shared link", videoAt({place(Kind::dropboxLink, QString(), "here.mov")}), {}},
        // The photo library gives nothing here, whatever other places hold.
        {"a photo-library find", videoAt({place(Kind::videoFolder, dir.path(), "here.mov")}, Kind::photos), {}},
    };
    // Each case gets a new grab, so one case's paths cannot show up in the next.
    for (const Case& c : cases) {
        NotingGrab grab;
        const auto picture = NearCopies::defaultFrameProvider(grab.function())(c.video, 4.0, {});
        // Compares the whole list, so asking for a further place after a success fails too: in the
        // second case also.mov exists but must not be asked for.
        EXPECT_EQ(grab.asked(), c.grabbed) << c.name;
        EXPECT_EQ(picture.has_value(), !c.grabbed.isEmpty()) << c.name;
    }
}

TEST(PairFrames, NoPictureFromAFileThatIsNoMovie) {
    test::TempDir dir;
    writeFile(dir.file("junk.mov"));
    const Video junk = videoAt({place(SourceRow::Kind::videoFolder, dir.path(), "junk.mov")});
    // No grab is passed, so the provider's own one opens the file. The file exists, which means
    // the missing picture comes from its content.
    EXPECT_FALSE(NearCopies::defaultFrameProvider()(junk, 1.0, {}));
}

// A movie named on another system (a Latin-1 byte, not UTF-8) gives its picture.
TEST(PairFrames, APictureFromAMovieWhoseNameIsNotUtf8) {
    test::TempDir dir;
    test::MediaFixtures::MovieLayout m;
    m.seconds = 2;
    // The byte E9 followed by a full stop is not valid UTF-8. The name has to survive the trip
    // into a QString and back to the same bytes, or the provider would look for a file that does
    // not exist.
    const QString name = fromFileSystemName("Caf\xE9.mov");
    test::MediaFixtures::writeVideo(fileSystemName(dir.file(name)).toStdString(), m);
    const Video video = videoAt({place(SourceRow::Kind::videoFolder, dir.path(), name)});
    EXPECT_TRUE(NearCopies::defaultFrameProvider()(video, 1.0, {}));
}

// A grab on a drive that stopped answering: it returns only when the test
// lets it go, whatever it is told; it notes whether it was told to stop.
struct StuckGrab {
    // The flags and the gate are shared with the running grab, which may still use them after the
    // provider has given up on it.
    std::shared_ptr<test::Gate> release = std::make_shared<test::Gate>();
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> toldToStop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> returned = std::make_shared<std::atomic<bool>>(false);

    NearCopies::FileGrab function() const {
        return [release = release, calls = calls, told = toldToStop, returned = returned](const QString&, double,
                                                                                         std::stop_token stop) {
            ++*calls;
            // Ignores the stop token while waiting. The token is read only afterwards, and
            // `returned` is set last, so whoever sees `returned` can rely on `toldToStop`.
            release->wait();
            *told = stop.stop_requested();
            *returned = true;
            return std::optional(onePixel());
        };
    }
};

TEST(PairFrames, AGrabPastItsLimitGivesNoPictureAndHoldsItsDriveAlone) {
    auto clock = std::make_shared<FakeClock>();
    const Clock::Override useClock(clock);
    test::TempDir dead;
    // Two separate folders stand in for two drives, since grabs are held back by the root folder
    // of the place.
    test::TempDir alive;
    writeFile(dead.file("a.mov"));
    writeFile(alive.file("b.mov"));
    const Video onDead = videoAt({place(SourceRow::Kind::videoFolder, dead.path(), "a.mov")});
    const Video onAlive = videoAt({place(SourceRow::Kind::videoFolder, alive.path(), "b.mov")});

    StuckGrab stuck;
    const auto frames = NearCopies::defaultFrameProvider(stuck.function());
    auto first = std::async(std::launch::async, [&] { return frames(onDead, 3.0, {}); });
    // Both waits are needed before time moves: the grab must have begun, and the provider must be
    // asleep on the fake clock, or the advance could come before its limit starts to run.
    ASSERT_TRUE(test::eventually([&] { return *stuck.calls == 1; }));
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(19.5);
    // Something still sleeps after 19.5 s, so the limit has not passed yet; the next 0.5 s brings
    // the total to 20 s and ends the wait.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(0.5);
    ASSERT_EQ(first.wait_for(test::patience), std::future_status::ready);
    EXPECT_FALSE(first.get());

    // While that grab is stuck, the next one on the same drive is refused at
    // once; another drive is asked as usual.
    const QString deadKey = QStringLiteral("root:") + dead.path();
    EXPECT_EQ(Probe::stuckCount(deadKey), 1);
    // The clock is not advanced here, so this answer cannot come from a second limit running out.
    // The call count staying at 1 shows that the refusal comes before the grab.
    auto second = std::async(std::launch::async, [&] { return frames(onDead, 6.0, {}); });
    ASSERT_EQ(second.wait_for(test::patience), std::future_status::ready);
    EXPECT_FALSE(second.get());
    EXPECT_EQ(*stuck.calls, 1);
    NotingGrab fine;
    EXPECT_TRUE(NearCopies::defaultFrameProvider(fine.function())(onAlive, 3.0, {}));

    // The stuck grab was told to give up; once it returns, its drive is asked again.
    stuck.release->open();
    // Wait for the return before reading the stop flag, which the grab stores just before it.
    ASSERT_TRUE(test::eventually([&] { return stuck.returned->load(); }));
    EXPECT_TRUE(*stuck.toldToStop);
    // The count drops on its own after the grab returns, so it needs its own wait; asking the
    // drive earlier could still be refused.
    ASSERT_TRUE(test::eventually([&] { return Probe::stuckCount(deadKey) == 0; }));
    // This is a new provider, yet it depends on the count having dropped: the count is looked up
    // by root, not kept for one provider.
    EXPECT_TRUE(NearCopies::defaultFrameProvider(fine.function())(onDead, 3.0, {}));
}

TEST(PairFrames, AStopReachesTheGrab) {
    // The limit never passes here: only the stop can end the grab.
    const Clock::Override useClock(std::make_shared<FakeClock>());
    test::TempDir dir;
    writeFile(dir.file("a.mov"));
    const Video video = videoAt({place(SourceRow::Kind::videoFolder, dir.path(), "a.mov")});
    std::atomic<bool> started = false;
    const NearCopies::FileGrab waitsForStop = [&](const QString&, double, std::stop_token stop) {
        started = true;
        std::mutex lock;
        std::condition_variable_any woken;
        std::unique_lock guard(lock);
        // The predicate is always false and nobody notifies, so only a stop request ends this
        // wait.
        woken.wait(guard, stop, [] { return false; });
        return std::optional<Picture>();
    };
    std::stop_source pass;
    const auto frames = NearCopies::defaultFrameProvider(waitsForStop);
    auto grab = std::async(std::launch::async, [&] { return frames(video, 1.0, pass.get_token()); });
    // The stop must come after the grab has started; otherwise the provider could refuse at the
    // outset and the test would not show that the stop reaches a running grab.
    ASSERT_TRUE(test::eventually([&] { return started.load(); }));
    pass.request_stop();
    ASSERT_EQ(grab.wait_for(test::patience), std::future_status::ready);
    EXPECT_FALSE(grab.get());

    // Asked after the stop, the provider grabs nothing.
    NotingGrab noted;
    // The file is still there and playable as far as the provider can tell, so the token that is
    // already stopped is the only reason for the empty list.
    EXPECT_FALSE(NearCopies::defaultFrameProvider(noted.function())(video, 1.0, pass.get_token()));
    EXPECT_TRUE(noted.asked().isEmpty());
}

}  // namespace
}  // namespace sonark
