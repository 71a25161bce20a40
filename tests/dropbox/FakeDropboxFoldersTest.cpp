// The scripted folder-listing calls that the listing run's tests drive:
// answers in order, failures as thrown, delays on the kit's clock, a log.
#include "ListingTestKit.h"

#include "core/DropboxFailure.h"
#include "foundation/concurrency/FakeClock.h"
#include "support/FakeDropboxFolders.h"

#include <future>

namespace sonark::test {
namespace {

// Drives the scripted client directly: one delayed answer, one failure without delay, then a
// delayed answer that is cancelled before its time.
TEST(FakeDropboxFolders, AnswersInOrderAfterTheirDelays) {
    auto clock = std::make_shared<FakeClock>();
    Clock::Override use(clock);
    FakeDropboxFolders folders;
    folders.answer({{fileEntry(QStringLiteral("/a.mov"), QStringLiteral("id:1"))}, QStringLiteral("c1"), true}, 30);
    folders.fail(DropboxFailure::http(429));
    folders.answer({{}, QStringLiteral("c2"), false}, 5);

    auto first = std::async(std::launch::async, [&] { return folders.listFolder(QString(), true, {}); });
    // The call sleeps on its own thread. Advancing before it is registered as a sleeper could miss
    // it, and get() below would then wait for good.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(30);
    EXPECT_EQ(first.get().cursor, QStringLiteral("c1"));
    // This failure has no delay, so it can be called on the test's own thread; a delayed one would
    // block with nobody left to advance the clock.
    EXPECT_THROW(folders.listFolderContinue(QStringLiteral("c1"), {}), DropboxFailure);

    std::stop_source stop;
    auto stopped = std::async(std::launch::async, [&] { return folders.listFolderContinue(QStringLiteral("c1"), stop.get_token()); });
    ASSERT_TRUE(clock->waitForSleepers(1));
    // The clock stays where it is, so the stop request alone ends this sleep.
    stop.request_stop();
    EXPECT_THROW(stopped.get(), CancellationError);

    using R = FakeDropboxFolders::Request;
    EXPECT_EQ(folders.requests(), (std::vector<R>{{false, QString(), true},
                                                  {true, QStringLiteral("c1"), false},
                                                  {true, QStringLiteral("c1"), false}}));
    // The cancelled call used up its answer too: three scripted, three logged, none left.
    EXPECT_EQ(folders.answersLeft(), 0u);
}

}  // namespace
}  // namespace sonark::test
