// The player's input over a remote file: how far it reads ahead, and that a
// seek or a close ends a read that waits for its bytes. The worker is a
// thread of its own, so these run under ThreadSanitizer too
// (SourceByteInputThreads.*).
#include "playback/SourceByteInput.h"

#include "footage/DropboxPorts.h"
#include "media/MediaError.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

namespace sonark {
namespace {

// A remote file in memory whose reads are let through one at a time by the
// test (throttled) or all at once (open), and whose reads hear their stop.
class ThrottledSourceForInput final : public ByteSource {
public:
    explicit ThrottledSourceForInput(qint64 size) : bytes_(int(size), Qt::Uninitialized) {
        for (qint64 i = 0; i < size; ++i) bytes_[int(i)] = char(i * 7 % 251);
    }
    qint64 length() const override { return bytes_.size(); }
    QByteArray read(ByteRange range, std::stop_token stop) override {
        std::unique_lock lock(lock_);
        asked_.push_back(range);
        changed_.notify_all();
        changed_.wait(lock, stop, [&] { return open_ || allowed_ > 0 || failing_; });
        if (stop.stop_requested()) throw std::runtime_error("stopped");
        if (failing_) throw std::runtime_error("the link expired");
        if (!open_) --allowed_;
        return bytes_.mid(int(range.offset), int(range.length));
    }
    std::vector<QByteArray> readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) override {
        return readRangesOneByOne(*this, ranges, stop);
    }
    void openAll() {
        std::lock_guard lock(lock_);
        open_ = true;
        changed_.notify_all();
    }
    void allow(int n) {
        std::lock_guard lock(lock_);
        allowed_ += n;
        changed_.notify_all();
    }
    void fail() {
        std::lock_guard lock(lock_);
        failing_ = true;
        changed_.notify_all();
    }
    std::vector<ByteRange> asked() const {
        std::lock_guard lock(lock_);
        return asked_;
    }
    const QByteArray& bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    mutable std::mutex lock_;
    std::condition_variable_any changed_;
    std::vector<ByteRange> asked_;
    bool open_ = false;
    int allowed_ = 0;
    bool failing_ = false;
};

constexpr std::int64_t inputBlock = 4096;

SourceByteInput::Options inputOptions(double bytesPerSecond) {
    SourceByteInput::Options options;
    options.bytesPerSecond = bytesPerSecond;
    options.blockSize = inputBlock;
    return options;
}

TEST(SourceByteInputThreads, ReadsNeverMoreThanFifteenSecondsAhead) {
    // 1,000 bytes a second: 15,000 bytes ahead, under four blocks.
    auto source = std::make_shared<ThrottledSourceForInput>(200'000);
    source->openAll();
    SourceByteInput input(source, inputOptions(1000), "clip.mov");
    EXPECT_EQ(input.aheadBytes(), 15'000);
    std::vector<std::uint8_t> buffer(1000);
    for (std::int64_t at = 0; at < 60'000;) {
        // A read answers at most to the end of its block.
        const std::int64_t readAt = at;
        const std::int64_t n = input.read(at, buffer);
        ASSERT_GT(n, 0);
        ASSERT_LE(n, 1000);
        EXPECT_EQ(std::memcmp(buffer.data(), source->bytes().constData() + at, std::size_t(n)), 0) << at;
        at += n;
        // Let the worker catch up with where the player reads now.
        ASSERT_TRUE(test::eventually([&] {
            const auto asked = source->asked();
            return !asked.empty() && asked.back().offset + asked.back().length + inputBlock > readAt + 15'000;
        }));
        EXPECT_LE(input.counts().mostAhead, 15'000) << readAt;
    }
    // It did read ahead, and never past the file's first 60 KB and 15 s.
    EXPECT_GT(input.counts().mostAhead, 15'000 - inputBlock);
    for (const ByteRange& range : source->asked()) EXPECT_LE(range.offset + range.length, 60'000 + 15'000 + inputBlock);
}

TEST(SourceByteInputThreads, AFarReadComesFirstAndTheEndIsTheEnd) {
    auto source = std::make_shared<ThrottledSourceForInput>(100'000);
    source->openAll();
    SourceByteInput input(source, inputOptions(1000), "clip.mov");
    std::vector<std::uint8_t> buffer(8000);
    // The movie's index at the end: the block under the read, however far.
    EXPECT_EQ(input.read(99'000, buffer), 1000);
    EXPECT_EQ(buffer[0], std::uint8_t(char(99'000 * 7 % 251)));
    EXPECT_EQ(input.read(100'000, buffer), ByteInput::endOfInput);
    EXPECT_EQ(input.read(-1, buffer), ByteInput::endOfInput);
}

enum class HeldReadEnd { seek, close, interrupt };

TEST(SourceByteInputThreads, AReadHeldOnTheSourceEndsAtOnceOnSeekCloseOrInterrupt) {
    for (const HeldReadEnd end : {HeldReadEnd::seek, HeldReadEnd::close, HeldReadEnd::interrupt}) {
        SCOPED_TRACE(int(end));
        auto source = std::make_shared<ThrottledSourceForInput>(100'000);
        SourceByteInput input(source, inputOptions(1000), "clip.mov");
        auto reading = std::async(std::launch::async, [&] {
            std::vector<std::uint8_t> buffer(100);
            try {
                return input.read(50'000, buffer);
            } catch (const MediaError&) {
                return std::int64_t(-2);
            }
        });
        // The source holds the fetch of the read's block.
        ASSERT_TRUE(test::eventually([&] {
            for (const ByteRange& range : source->asked())
                if (range.offset <= 50'000 && range.offset + range.length > 50'000) return true;
            return false;
        }));
        switch (end) {
        case HeldReadEnd::seek: input.seek(); break;
        case HeldReadEnd::close: input.close(); break;
        case HeldReadEnd::interrupt: input.interrupt(); break;
        }
        ASSERT_EQ(reading.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(reading.get(), end == HeldReadEnd::close ? -2 : ByteInput::interrupted);
        std::vector<std::uint8_t> buffer(100);
        if (end == HeldReadEnd::close) {
            EXPECT_THROW(input.read(0, buffer), MediaError);
            continue;
        }
        // The input goes on serving once the bytes come.
        source->openAll();
        EXPECT_EQ(input.read(50'000, buffer), 100);
        EXPECT_EQ(buffer[0], std::uint8_t(char(50'000 * 7 % 251)));
    }
}

TEST(SourceByteInputThreads, AFailedFetchFailsTheReadAndIsAskedAgainNextTime) {
    auto source = std::make_shared<ThrottledSourceForInput>(100'000);
    source->fail();
    SourceByteInput input(source, inputOptions(1000), "clip.mov");
    std::vector<std::uint8_t> buffer(100);
    try {
        input.read(0, buffer);
        ADD_FAILURE() << "a read whose bytes can't be had answered";
    } catch (const MediaError& error) {
        EXPECT_TRUE(error.is(MediaCode::sourceLost));
    }
    const auto before = source->asked().size();
    EXPECT_THROW(input.read(0, buffer), MediaError);
    EXPECT_GT(source->asked().size(), before);
}

}  // namespace
}  // namespace sonark
