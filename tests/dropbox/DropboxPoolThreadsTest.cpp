// Many threads against one link pool and its request window on the system
// clock: grants, releases, stops and traffic notes interleave; the counts
// come back to nothing. Run under ThreadSanitizer too.
#include "dropbox/DropboxPool.h"
#include "dropbox/RequestWindow.h"

#include "foundation/SettingsStore.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/Traffic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace sonark::dropbox {
namespace {

TEST(DropboxPoolThreads, ThirtyTwoThreadsAcquireReleaseStopAndNote) {
    auto settings = std::make_shared<MemorySettingsStore>();
    RequestWindow window(RequestWindow::Parts{nullptr, settings, {}});
    Traffic hold;
    // Three links: most asks wait in line.
    DropboxPool pool({nullptr, &window, &hold, 3});
    std::atomic<int> granted{0};
    std::atomic<int> stopped{0};
    std::atomic<int> inside{0};
    std::atomic<bool> overLimit{false};

    std::vector<std::thread> threads;
    for (int t = 0; t < 32; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(unsigned(t) * 7919u + 1);
            for (int i = 0; i < 20; ++i) {
                const qint64 bytes = qint64(random() % 300) << 20;
                std::stop_source stop;
                std::jthread stopper;
                if (random() % 4 == 0)
                    stopper = std::jthread([stop, wait = random() % 3]() mutable {
                        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
                        stop.request_stop();
                    });
                try {
                    pool.acquire(bytes, stop.get_token());
                } catch (const CancellationError&) {
                    ++stopped;
                    continue;
                }
                ++granted;
                if (++inside > 3) overLimit = true;
                pool.note(1, bytes / 64);
                pool.noteConnection(40000 + t, QStringLiteral("content.dropboxapi.test"), std::nullopt);
                pool.noteReceived(bytes / 128);
                (void)pool.rates(10);
                (void)pool.heldLinks();
                // The pool reads the window under its own lock: the window is used here too.
                if (i % 4 == 0) {
                    window.acquire(RequestWindow::Kind::fetch);
                    window.finish(RequestWindow::Kind::fetch, 20.0);
                }
                pool.updatePerLink(20 + i, 0.75);
                --inside;
                pool.release(bytes);
            }
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_FALSE(overLimit.load());
    EXPECT_EQ(granted + stopped, 32 * 20);
    EXPECT_GT(granted.load(), 0);
    EXPECT_EQ(pool.heldLinks(), 0);
    EXPECT_EQ(pool.heldBytes(), 0);
    EXPECT_EQ(pool.waiting(), 0);
    EXPECT_EQ(window.inFlight(), 0);
    EXPECT_GT(pool.perLink(), 0);
}

}  // namespace
}  // namespace sonark::dropbox
