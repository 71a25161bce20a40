/*
 * Runs forty videos through a four-lane ScanEngine in four rounds while a fake opener fails,
 * hangs, throws or delivers sound by a seeded roll. Even rounds also stop the engine from outside
 * while run() works on another thread. After run() returns, the engine's finish counts, its
 * tracker and the videos table are checked, so a job finished twice, still in flight or left
 * waiting with a spent attempt shows up.
 */
#include "scan/ScanEngine.h"

#include "foundation/concurrency/ReadFailure.h"
#include "media/MediaError.h"
#include "scan/ScanEngineKit.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>

using namespace sonark;
using namespace sonark::scantest;

namespace {

class ScanEngineStress : public EngineTest {};

}  // namespace

// Random opener outcomes on several lanes, with and without a stop: every
// job a lane began is finished exactly once, and every video left waiting
// has its attempt back.
TEST_F(ScanEngineStress, EveryBegunJobEndsOnceWhateverTheOutcomes) {
    constexpr int files = 40;
    const auto music = std::make_shared<const std::vector<float>>(shortMusic());
    for (std::uint64_t round = 1; round <= 4; ++round) {
        SCOPED_TRACE(round);
        db().run("DELETE FROM videos");
        db().run("UPDATE sources SET problem=''");
        for (int i = 0; i < files; ++i) addFile(QStringLiteral("v%1.mov").arg(i, 2, 10, QLatin1Char('0')));
        ScanEngine::Seams seams;
        seams.readSlots = Slots::make(6);
        seams.open = [round, music](const ScanJob& job, std::stop_token stop, const auto&) -> ScanEngine::Opened {
            // The roll hangs on the round and the video alone, so which lane takes a job, and
            // when, does not change its outcome.
            test::Rng rng(round * 1000 + std::uint64_t(qHash(job.videoID)));
            const int roll = rng.below(10);
            if (roll == 0) throw MediaError(MediaDomain::system, EACCES, "denied");
            if (roll == 1) throw ReadFailure::noSound();
            if (roll == 2) throw std::runtime_error("something odd");
            if (roll == 3) throw 7;  // not even an exception
            // Nobody calls engine.stop() in rounds 1 and 3, so there this loop ends only when the
            // engine itself stops the token.
            if (roll == 4)
                while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const int slow = rng.below(3);
            return opened(*music, [slow](int, std::stop_token) {
                if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(slow));
            });
        };
        auto options = quick();
        options.lanes = 4;
        options.openTimeout = 2;
        ScanEngine engine(index, options, seams);
        auto run = std::async(std::launch::async, [&] { return engine.run(jobs(), {}); });
        // Round 2 stops after 100 ms, round 4 after 200 ms.
        if (round % 2 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50 * round));
            engine.stop();
        }
        const ScanSummary summary = run.get();
        const QHash<QString, int> finished = engine.finishCounts();
        for (auto it = finished.begin(); it != finished.end(); ++it)
            EXPECT_EQ(it.value(), 1) << qPrintable(it.key());
        EXPECT_TRUE(engine.tracker()->state().inFlight.isEmpty());
        EXPECT_EQ(count("SELECT COUNT(*) FROM videos WHERE status=0 AND attempts<>0"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM videos WHERE status=1"), summary.read);
        // A failed or timed-out open must not count as an early stop.
        EXPECT_EQ(summary.stoppedEarly, round % 2 == 0);
    }
}
