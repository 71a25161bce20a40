// Play sources under concurrent use (run under ThreadSanitizer too): eight
// lanes read while a renewer replaces lapsed readers and more readers are
// added; every read gets its own bytes.
#include "dropbox/play/PlaySourcesRead.h"

#include "core/RemoteAudioFailure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace sonark::dropbox {
namespace {

// Answers the range's offset as text; the third read of each reader fails as
// a lapsed link.
class LapsingPlayReader final : public ByteSource {
public:
    qint64 length() const override { return 1'000'000; }
    QByteArray read(ByteRange range, std::stop_token) override {
        if (calls_++ == 2) throw RemoteAudio::Failure::http(410);
        return QByteArray::number(range.offset);
    }
    std::vector<QByteArray> readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) override {
        return readRangesOneByOne(*this, ranges, stop);
    }

private:
    std::atomic<int> calls_{0};
};

TEST(PlaySourcesThreads, lanesReadWhileReadersAreRenewedAndAdded) {
    std::atomic<int> renewals{0};
    const auto sources = PlayReads::make(std::make_shared<LapsingPlayReader>(), [&]() -> std::shared_ptr<ByteSource> {
        ++renewals;
        return std::make_shared<LapsingPlayReader>();
    });
    std::atomic<int> wrong{0};
    std::atomic<int> failed{0};
    {
        std::vector<std::jthread> lanes;
        for (int lane = 0; lane < 8; ++lane)
            lanes.emplace_back([&, lane] {
                const TaskLocal<int>::Binding bound(playLane, std::make_shared<const int>(lane));
                for (int i = 0; i < 200; ++i) {
                    const qint64 offset = lane * 1000 + i;
                    try {
                        if (PlayReads::read(*sources, {offset, 1}, lane + i) != QByteArray::number(offset)) ++wrong;
                    } catch (...) {
                        ++failed;
                    }
                }
            });
        std::jthread adder([&] {
            for (int i = 0; i < 20; ++i) {
                PlayReads::add(*sources, std::make_shared<LapsingPlayReader>());
                std::this_thread::yield();
            }
        });
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(failed.load(), 0) << "a lapsed link is always renewed";
    EXPECT_GT(renewals.load(), 0);
    EXPECT_EQ(PlayReads::count(*sources), 21u);
    EXPECT_TRUE(sources->lastLanded.has_value());
}

}  // namespace
}  // namespace sonark::dropbox
