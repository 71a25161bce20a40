// Many fetches at once on one capped range pool, through the shared kind of
// source a fetch uses (a windowed reader against the loopback server): they
// all complete, and the window, the link pool and the range pool end empty.
// Run under ThreadSanitizer by scripts/test.
#include "ScanBytesKit.h"

#include "dropbox/WindowedBytes.h"
#include "dropbox/remote/BatchFetch.h"
#include "foundation/concurrency/ThreadPool.h"
#include "foundation/concurrency/Threads.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace sonark::dropbox {
namespace {

TEST(BatchFetchThreadsTest, TwelveFetchesOfSixInFlightShareOneRangePool) {
    ::sonark::dropbox::scan_rig::ScanRig rig;
    rig.serve(200'000);
    ThreadPool ranges({QStringLiteral("test-range"), RangeThreads::cap, 0, 1});
    std::vector<RemoteAudio::Range> wanted;
    RemoteAudio::Batches batches;
    for (std::size_t i = 0; i < 24; ++i) {
        wanted.push_back({std::int64_t(i) * 8'000, std::int64_t(i) * 8'000 + 1'000});
        batches.push_back({i});
    }
    const auto fetchAll = [&] {
        std::vector<std::future<std::vector<QByteArray>>> fetches;
        for (int k = 0; k < 12; ++k)
            fetches.push_back(std::async(std::launch::async, [&] {
                auto source = std::make_shared<WindowedBytes>(rig.reader(false), RequestWindow::Kind::fetch, Watch::make(),
                                                              WindowedBytes::Parts{&rig.window, &rig.pool, rig.clock});
                RemoteAudio::BatchFetch fetch{wanted, batches, source, [] { return 6; }, {}, true, {}, {}};
                return RemoteAudio::fetchBatches(fetch, {}, &ranges);
            }));
        int whole = 0;
        for (auto& f : fetches) {
            const auto bodies = f.get();
            bool same = bodies.size() == wanted.size();
            for (std::size_t i = 0; same && i < wanted.size(); ++i) same = bodies[i] == rig.bytes(wanted[i]);
            whole += same ? 1 : 0;
        }
        return whole;
    };
    // Nothing is served slowly on purpose here: time stands while a request is out.
    EXPECT_EQ(rig.driven(fetchAll, [&] { return rig.window.inFlight() == 0; }), 12);
    EXPECT_EQ(rig.window.inFlight(), 0);
    EXPECT_EQ(rig.window.waiting(), 0);
    EXPECT_EQ(rig.pool.heldLinks(), 0);
    EXPECT_TRUE(sonark::test::eventually([&] { return ranges.idleCount() == ranges.threadCount(); }));
}

}  // namespace
}  // namespace sonark::dropbox
