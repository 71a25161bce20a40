/*
 * Checks the order, the limits and the cancelling of picture grabs, using a SlowGrabber whose
 * grabs block until the test releases them. A call to picture() gives a ticket to wait on, while
 * the grab runs on another thread and is recorded by the grabber. PictureAsk adds a delay in
 * front, which ManualAfter puts in the test's hands.
 */
#include "playback/PictureAsk.h"
#include "playback/ScanPictures.h"

#include "PlaybackTestKit.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <memory>
#include <vector>

namespace sonark::test {
namespace {

class ScanPicturesTest : public ::testing::Test {
protected:
    // Releases grabs that a failed test left blocked, before the fixture's members are destroyed.
    void TearDown() override { grabber->openAll(); }

    std::shared_ptr<SlowGrabber> grabber = std::make_shared<SlowGrabber>();
    std::shared_ptr<ScanPictures> pictures =
        ScanPictures::make([grabber = grabber](const QString& path, std::stop_token stop) { return grabber->grab(path, stop); });
};

TEST_F(ScanPicturesTest, TwoGrabsAtATimeInAskingOrder) {
    std::vector<PictureTicket> tickets;
    for (int i = 0; i < 5; ++i)
        tickets.push_back(pictures->picture(QStringLiteral("v%1").arg(i), QStringLiteral("/f/%1.mov").arg(i)));
    ASSERT_TRUE(eventually([&] { return grabber->running() == 2; }));
    for (int i = 0; i < 3; ++i) {
        grabber->letOneGo();
        // Two grabs have begun already, so each release must start exactly one more: the count
        // goes 3, 4, 5.
        ASSERT_TRUE(eventually([&] { return grabber->began() == 3 + i; }));
    }
    grabber->openAll();
    for (auto& ticket : tickets) EXPECT_TRUE(ticket.wait());
    EXPECT_EQ(grabber->peak(), 2);
    const auto order = grabber->order();
    // The first two start together; the rest in the order they asked.
    EXPECT_EQ(std::vector<QString>(order.begin() + 2, order.end()),
              (std::vector<QString>{"/f/2.mov", "/f/3.mov", "/f/4.mov"}));
}

TEST_F(ScanPicturesTest, The201stDropsTheFirstStoredAndAHitGrabsNothing) {
    grabber->openAll();
    // Runs up to and including the limit, so one picture more than fits is stored. Waiting for
    // each ticket makes the storing order the asking order, hence v0 is the one to go.
    for (int i = 0; i <= ScanPictures::memoryLimit; ++i) {
        auto ticket = pictures->picture(QStringLiteral("v%1").arg(i), QStringLiteral("/f/%1.mov").arg(i));
        ASSERT_TRUE(ticket.wait());
    }
    EXPECT_EQ(pictures->inMemory(), ScanPictures::memoryLimit);
    EXPECT_FALSE(pictures->holds(QStringLiteral("v0")));
    EXPECT_TRUE(pictures->holds(QStringLiteral("v1")));
    const int grabs = grabber->began();
    auto hit = pictures->picture(QStringLiteral("v1"), QStringLiteral("/f/1.mov"));
    EXPECT_TRUE(hit.wait());
    EXPECT_EQ(grabber->began(), grabs);
}

TEST_F(ScanPicturesTest, AnAskDroppedWhileInLineNeverGrabs) {
    auto a = pictures->picture(QStringLiteral("a"), QStringLiteral("/f/a.mov"));
    auto b = pictures->picture(QStringLiteral("b"), QStringLiteral("/f/b.mov"));
    // Both places are now taken, so c cannot begin before its ticket is dropped at the end of the
    // block.
    ASSERT_TRUE(eventually([&] { return grabber->running() == 2; }));
    {
        auto dropped = pictures->picture(QStringLiteral("c"), QStringLiteral("/f/c.mov"));
        pictures->inMemory();  // in line by now
    }
    auto d = pictures->picture(QStringLiteral("d"), QStringLiteral("/f/d.mov"));
    grabber->openAll();
    // d stands behind c in line, so once d is done a grab for c would already have been recorded.
    EXPECT_TRUE(d.wait());
    // a and b run together, so either may be recorded first; c never runs.
    std::vector<QString> order = grabber->order();
    ASSERT_EQ(order.size(), 3u);
    std::sort(order.begin(), order.begin() + 2);
    EXPECT_EQ(order, (std::vector<QString>{"/f/a.mov", "/f/b.mov", "/f/d.mov"}));
}

// A scheduler that fires only when the test says: the 0.7 s are the test's.
struct ManualAfter {
    // The caller owns the handle and this list only watches it: letting go of the handle cancels
    // the call, and fireAll() skips it.
    std::vector<std::pair<std::weak_ptr<void>, std::function<void()>>> pending;
    std::vector<double> asked;

    PictureAsk::After after() {
        return [this](double seconds, std::function<void()> fire) {
            asked.push_back(seconds);
            auto handle = std::make_shared<int>(0);
            pending.emplace_back(handle, std::move(fire));
            return std::shared_ptr<void>(handle);
        };
    }
    void fireAll() {
        for (auto& [handle, fire] : pending)
            if (!handle.expired()) fire();
        pending.clear();
    }
};

TEST_F(ScanPicturesTest, AnAskCancelledWithinItsDelayNeverGrabs) {
    // The answer is posted to the ask's thread: this one, with an event loop.
    int argc = 1;
    // QCoreApplication keeps referring to argc and argv, so they are locals that outlive it.
    char name[] = "sonark_playback_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    grabber->openAll();
    ManualAfter timer;
    {
        PictureAsk gone(*pictures, QStringLiteral("a"), QStringLiteral("/f/a.mov"), timer.after());
    }
    timer.fireAll();
    PictureAsk noPath(*pictures, QStringLiteral("b"), QString(), timer.after());
    // One delay for two asks: `gone` asked for 0.7 s, while the ask with an empty path scheduled
    // nothing.
    EXPECT_EQ(timer.asked, std::vector<double>{0.7});

    PictureAsk shown(*pictures, QStringLiteral("c"), QStringLiteral("/f/c.mov"), timer.after());
    bool ready = false;
    // Connected before the timer fires, so the signal cannot be missed.
    QObject::connect(&shown, &PictureAsk::ready, [&](const QImage&) { ready = true; });
    timer.fireAll();
    ASSERT_TRUE(eventually([&] {
        // The answer arrives as a posted event, so the polling has to run the event loop itself.
        QCoreApplication::processEvents();
        return ready;
    }));
    EXPECT_TRUE(shown.image());
    EXPECT_EQ(grabber->order(), std::vector<QString>{"/f/c.mov"});
}

}  // namespace
}  // namespace sonark::test
