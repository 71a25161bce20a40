// The player's side of a playback stream as the program drives it: from the
// main thread of a Qt application, controls, waits for media answered on
// that thread's event loop, and snapshots, while fetches land on eight lanes
// for a minute of virtual time. Run under ThreadSanitizer as well.
#include "DropboxStreamFetchKit.h"

#include "foundation/concurrency/MainCalls.h"
#include "support/Eventually.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <random>

namespace sonark::stream_app_threads_test {
namespace {

using stream_fetch_kit::ReadStep;
using stream_fetch_kit::ScriptedStream;
using Mode = DropboxStream::Mode;

TEST(StreamAppThreads, TheMainThreadSteersWhileEightLanesLandForAMinute) {
    int argc = 1;
    char name[] = "stream-app";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    auto clock = std::make_shared<FakeClock>();
    Clock::Override useClock(clock);

    std::vector<QFuture<bool>> waits;
    int answered = 0;
    int answeredElsewhere = 0;
    {
        ScriptedStream s(8, 2);
        s.script->byDefault(ReadStep::late(0.4));
        const auto broke = std::make_exception_ptr(Failure("The read failed.", "read"));
        s.script->on(ScriptedStream::blockAt(27), ReadStep::failing(broke));
        std::mt19937 random(42);
        double playhead = 0;
        for (int step = 0; step < 240; ++step) {  // a quarter second each
            playhead += 0.25;
            if (playhead > 29)
                playhead = 0;
            s.stream->setPlayhead(playhead);
            switch (random() % 8) {
            case 0: s.stream->seek(static_cast<double>(random() % 300) / 10); break;
            case 1: s.stream->setMode(random() % 2 ? Mode::paused : Mode::filling); break;
            case 2: s.stream->extendAhead(12 + static_cast<double>(random() % 10)); break;
            case 3: s.stream->followSeeks(); break;
            case 4: {
                // As the player's stream does: the answer, given on the
                // stream's queue, is posted to the main thread.
                QFuture<bool> wait = s.stream->ready(1 + static_cast<double>(random() % 3),
                                                     1 + static_cast<double>(random() % 4), [&](bool) {
                                                         postToMain([&] {
                                                             ++answered;
                                                             if (QThread::currentThread() != app.thread())
                                                                 ++answeredElsewhere;
                                                         });
                                                     });
                waits.push_back(wait);
                break;
            }
            default: break;
            }
            const auto look = s.stream->snapshot();
            EXPECT_LE(look.active.size(), 8u);
            const auto stats = s.stream->stats();
            EXPECT_GE(stats.rate, 0.0);
            EXPECT_LE(s.stream->laneSettings().lanes, 8);
            (void)s.stream->soonHere();
            (void)s.stream->failure();
            QCoreApplication::processEvents();
            clock->advance(0.25);
        }
        EXPECT_GT(s.stream->stats().requests, 50);
        s.stream->close();
        // No lane leaked: every fetch landed and freed its lane.
        ASSERT_TRUE(test::eventually([&] { return s.stream->snapshot().active.empty(); }));
        EXPECT_TRUE(s.stream->snapshot().inFlight.empty());
    }
    // Every wait answered once, on the main thread.
    ASSERT_FALSE(waits.empty());
    ASSERT_TRUE(test::eventually([&] {
        QCoreApplication::processEvents();
        return answered == static_cast<int>(waits.size());
    }));
    for (const auto& wait : waits)
        EXPECT_EQ(wait.resultCount(), 1);
    EXPECT_EQ(answeredElsewhere, 0);
}

}  // namespace
}  // namespace sonark::stream_app_threads_test
