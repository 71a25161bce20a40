// The playback stream under four threads at once: requests taken and
// cancelled, fetches landed by hand (some failing) and controls posted, in
// random order. Run under ThreadSanitizer as well.
#include "StreamTestKit.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace sonark::stream_test {
namespace {

using Mode = DropboxStream::Mode;

struct Asked {
    DropboxStream::Request request;
    QByteArray got;  // every byte answered, in the order answered
};

TEST(StreamThreads, RandomTakesCancelsLandingsAndControlsKeepTheStreamWhole) {
    // 30 s in chunks of half a second, the index last, blocks of about a
    // third of a second.
    const QByteArray all = handMovie(300, 5, 1000, 5000);
    auto fetcher = std::make_shared<RecordingFetcher>();
    auto stream = DropboxStream::make(openedOf(all, 3000, 64), fetcher);
    const std::int64_t length = all.size();

    constexpr int kThreads = 4;
    constexpr int kSteps = 250;
    std::vector<std::vector<Asked>> asked(kThreads);
    std::atomic<int> badKept{0};
    const auto checkKept = [&] {
        const auto s = stream->snapshot();
        std::int64_t held = 0;
        for (const auto& [b, h] : s.blocks)
            held += h.count;
        if (held != s.keptBytes)
            ++badKept;
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(1234u + static_cast<unsigned>(t));
            const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
            auto& mine = asked[static_cast<std::size_t>(t)];
            for (int step = 0; step < kSteps; ++step) {
                switch (pick(4)) {
                case 0: {  // a request
                    const std::int64_t offset = random() % static_cast<std::uint64_t>(length);
                    const auto len = pick(5) == 0 ? std::nullopt
                                                  : std::optional<std::int64_t>(1 + pick(200'000));
                    mine.push_back({LoadingRequest::make(offset, len), {}});
                    stream->take(mine.back().request);
                    break;
                }
                case 1:  // give one up
                    if (!mine.empty())
                        stream->cancel(mine[static_cast<std::size_t>(pick(static_cast<int>(mine.size())))].request);
                    break;
                case 2: {  // a fetch lands
                    const auto started = fetcher->all();
                    if (started.empty())
                        break;
                    const auto& f = started[static_cast<std::size_t>(pick(static_cast<int>(started.size())))].fetch;
                    if (pick(10) == 0)
                        stream->landed(f, std::make_exception_ptr(Failure("The read failed.", "read")), 0.1);
                    else
                        stream->landed(f, all.mid(f.from, f.to - f.from), 0.1);
                    break;
                }
                default:  // a control
                    switch (pick(5)) {
                    case 0: stream->setPlayhead(pick(300) / 10.0); break;
                    case 1: stream->seek(pick(300) / 10.0); break;
                    case 2: stream->setMode(pick(2) ? Mode::paused : Mode::filling); break;
                    case 3: stream->extendAhead(12 + pick(10)); break;
                    default: stream->followSeeks(); break;
                    }
                }
                for (Asked& a : mine)
                    a.got += a.request->takeBytes();
                if (step % 25 == 0)
                    checkKept();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    checkKept();
    EXPECT_EQ(badKept.load(), 0);
    // Whatever the threads left, the stream still answers: the first bytes at once.
    auto head = LoadingRequest::make(0, 2);
    ASSERT_TRUE(stream->take(head));
    EXPECT_TRUE(head->isFinished());
    EXPECT_EQ(head->takeBytes(), all.left(2));

    stream->close();
    stream->snapshot();
    for (auto& mine : asked) {
        for (Asked& a : mine) {
            a.got += a.request->takeBytes();
            const auto& r = *a.request;
            // Answered in offset order, each byte once.
            EXPECT_EQ(a.got, all.mid(r.requestedOffset(), a.got.size())) << r.requestedOffset();
            EXPECT_EQ(r.currentOffset(), r.requestedOffset() + a.got.size());
            // After close nothing is left waiting.
            EXPECT_TRUE(r.isFinished() || r.isCancelled());
            // How many finish depends on how the threads met; in some runs none do.
            if (r.isFinished() && !r.error()) {
                const std::int64_t end = r.toEnd() ? length : std::min(length, r.requestedOffset() + *r.requestedLength());
                EXPECT_EQ(r.currentOffset(), std::max(end, r.requestedOffset()));
            }
        }
    }
}

}  // namespace
}  // namespace sonark::stream_test
