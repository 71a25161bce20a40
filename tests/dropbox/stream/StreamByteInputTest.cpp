// The player's byte input over a playback stream whose fetches the test lands
// by hand: reads answered from the head and the index at once, reads of
// media waiting for their block and returning as soon as some bytes are
// there, one request kept while the reads go on, a read elsewhere giving the
// pending request up, and interrupts and closes ending a waiting read.

#include "dropbox/StreamTestKit.h"

#include "core/NetworkFailure.h"
#include "dropbox/CountingBytes.h"
#include "dropbox/play/PlaySourcesRead.h"
#include "dropbox/stream/DropboxPlaybackStream.h"
#include "dropbox/stream/StreamByteInput.h"
#include "media/MediaError.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <vector>

namespace sonark {
namespace {

using stream_test::RecordingFetcher;

// A hand movie (30 s of 1,000-byte samples, blocks of 1,000 bytes, a head of
// 64 bytes) behind a stream whose fetches wait for the test, and the input.
// Its three lanes fetch blocks 0, 1 and 2 first. Reads on other threads and
// their buffers belong to the rig, which closes the input before they go, so
// a failed expectation never leaves a read waiting.
struct InputRig {
    struct Later {
        std::shared_future<std::int64_t> count;
        std::shared_ptr<std::vector<std::uint8_t>> buffer;
        bool answered() const { return count.wait_for(test::patience) == std::future_status::ready; }
        bool waiting() const { return count.wait_for(std::chrono::milliseconds(0)) == std::future_status::timeout; }
        QByteArray bytes() const { return asBytes(*buffer, count.get()); }
    };

    InputRig()
        : all(stream_test::handMovie(300, 1, 1000)),
          fetcher(std::make_shared<RecordingFetcher>()),
          stream(DropboxStream::make(stream_test::openedOf(all, 1000, 64), fetcher)),
          input(std::make_shared<StreamByteInput>(stream, "clip.mp4")) {}
    ~InputRig() {
        input->close();
        stream->close();
        for (const Later& read : reads)
            read.count.wait();
    }

    Later readLater(std::int64_t offset, std::size_t size) {
        auto buffer = std::make_shared<std::vector<std::uint8_t>>(size, 0);
        auto in = input;
        Later read{std::async(std::launch::async, [in, offset, buffer] { return in->read(offset, *buffer); }).share(),
                   buffer};
        reads.push_back(read);
        return read;
    }
    bool fetching(std::int64_t block) {
        return test::eventually([&] { return fetcher->covering(block).has_value(); });
    }
    bool requestsAt(std::vector<std::int64_t> offsets) {
        return test::eventually([&] {
            std::vector<std::int64_t> at;
            for (const auto& request : stream->snapshot().reads)
                at.push_back(request->requestedOffset());
            return at == offsets;
        });
    }
    void land(std::int64_t block, std::exception_ptr error = nullptr) {
        ASSERT_TRUE(fetching(block));
        stream_test::landBlock(stream, *fetcher, all, block, error);
    }
    QByteArray bytesAt(std::int64_t offset, std::int64_t count) const { return all.mid(offset, count); }
    static QByteArray asBytes(const std::vector<std::uint8_t>& buffer, std::int64_t count) {
        return QByteArray(reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(count));
    }

    QByteArray all;
    std::shared_ptr<RecordingFetcher> fetcher;
    std::shared_ptr<DropboxStream> stream;
    std::shared_ptr<StreamByteInput> input;
    std::vector<Later> reads;
};

TEST(StreamInput, AnswersTheHeadAndIndexAtOnceAndMediaOnceItsBlockLands) {
    InputRig rig;
    std::vector<std::uint8_t> buffer(64);
    ASSERT_EQ(rig.input->read(0, buffer), 64);
    EXPECT_EQ(InputRig::asBytes(buffer, 64), rig.bytesAt(0, 64));
    const std::int64_t moovAt = 64 + 8 + 300'000;  // the index follows the media
    std::vector<std::uint8_t> index(200);
    ASSERT_EQ(rig.input->read(moovAt, index), 200);
    EXPECT_EQ(InputRig::asBytes(index, 200), rig.bytesAt(moovAt, 200));

    // Media: the read waits for block 1, then answers the rest of that
    // block alone, though more was asked: a short read.
    const auto read = rig.readLater(1'500, 4'000);
    ASSERT_TRUE(rig.requestsAt({1'500}));
    EXPECT_TRUE(read.waiting());
    rig.land(1);
    ASSERT_TRUE(read.answered());
    ASSERT_EQ(read.count.get(), 500);
    EXPECT_EQ(read.bytes(), rig.bytesAt(1'500, 500));
}

TEST(StreamInput, KeepsOneRequestWhileTheReadsGoOnAndAsksAgainElsewhere) {
    InputRig rig;
    // The first read wakes the stream, which fetches its window then.
    std::vector<std::uint8_t> buffer(300);
    ASSERT_EQ(rig.input->read(0, std::span(buffer).first(64)), 64);
    QByteArray got = InputRig::asBytes(buffer, 64);
    std::int64_t at = 64;
    rig.land(0);
    rig.land(1);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    while (at < 1'000) {
        const std::int64_t n = rig.input->read(at, buffer);
        ASSERT_GT(n, 0);
        got += InputRig::asBytes(buffer, n);
        at += n;
    }
    EXPECT_EQ(got, rig.bytesAt(0, 1'000));
    EXPECT_EQ(rig.input->requestsMade(), 1);
    // The next block is the next request; a read back in block 0 another.
    ASSERT_GT(rig.input->read(1'000, buffer), 0);
    EXPECT_EQ(rig.input->requestsMade(), 2);
    ASSERT_GT(rig.input->read(10, buffer), 0);
    EXPECT_EQ(rig.input->requestsMade(), 3);
}

TEST(StreamInput, AReadElsewhereGivesThePendingRequestUp) {
    InputRig rig;
    const auto waiting = rig.readLater(1'000, 100);
    ASSERT_TRUE(rig.requestsAt({1'000}));
    rig.input->interrupt();
    ASSERT_TRUE(waiting.answered());
    EXPECT_EQ(waiting.count.get(), ByteInput::interrupted);

    const auto moved = rig.readLater(2'000, 100);
    ASSERT_TRUE(rig.requestsAt({2'000}));
    rig.land(2);
    ASSERT_TRUE(moved.answered());
    ASSERT_EQ(moved.count.get(), 100);
    EXPECT_EQ(moved.bytes(), rig.bytesAt(2'000, 100));
}

TEST(StreamInput, InterruptsEndOneReadEachWaitingOrNext) {
    InputRig rig;
    // With no read under way, the next read answers interrupted, the one
    // after reads.
    rig.input->interrupt();
    std::vector<std::uint8_t> buffer(10);
    EXPECT_EQ(rig.input->read(0, buffer), ByteInput::interrupted);
    EXPECT_EQ(rig.input->read(0, buffer), 10);

    // A read waiting on a block that never lands ends at once.
    const auto read = rig.readLater(20'000, 100);
    ASSERT_TRUE(rig.requestsAt({20'000}));
    rig.input->interrupt();
    ASSERT_TRUE(read.answered());
    EXPECT_EQ(read.count.get(), ByteInput::interrupted);
}

TEST(StreamInput, FailsWhenTheBlockCannotBeFetchedAndAfterClosing) {
    struct EndCase {
        const char* name;
        std::function<void(InputRig&)> end;
        MediaCode code;
    };
    const std::vector<EndCase> cases = {
        {"the block's fetch fails",
         [](InputRig& rig) {
             rig.land(2, std::make_exception_ptr(NetworkFailure(NetworkFailure::Code::connectionLost)));
         },
         MediaCode::sourceLost},
        {"the input closes", [](InputRig& rig) { rig.input->close(); }, MediaCode::interrupted},
        {"the stream closes", [](InputRig& rig) { rig.stream->close(); }, MediaCode::interrupted},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        InputRig rig;
        const auto read = rig.readLater(2'100, 100);
        ASSERT_TRUE(rig.requestsAt({2'100}));
        c.end(rig);
        ASSERT_TRUE(read.answered());
        try {
            read.count.get();
            ADD_FAILURE() << "the read answered";
        } catch (const MediaError& error) {
            EXPECT_TRUE(error.is(c.code)) << error.why();
        }
    }
}

TEST(StreamInput, AClosedInputReadsNothingMore) {
    InputRig rig;
    rig.input->close();
    std::vector<std::uint8_t> buffer(10);
    EXPECT_THROW(rig.input->read(0, buffer), MediaError);
    EXPECT_EQ(rig.input->requestsMade(), 0);
}

TEST(PlaybackStreamOverDropbox, HandsOnSizesFlagsControlsAndClose) {
    const QByteArray all = stream_test::handMovie(300, 1, 1000);
    auto fetcher = std::make_shared<RecordingFetcher>();
    auto opened = stream_test::openedOf(all, 1000, 64);
    opened.lanes = 5;
    auto stream = DropboxStream::make(opened, fetcher);
    auto sources = dropbox::PlayReads::make(std::make_shared<test::CountingBytes>(all));
    dropbox::PlayReads::add(*sources, std::make_shared<test::CountingBytes>(all));
    DropboxPlaybackStream playback(stream, sources);
    EXPECT_EQ(playback.length(), all.size());
    EXPECT_EQ(playback.blockSize(), 1000);
    EXPECT_DOUBLE_EQ(playback.seconds(), 30);
    EXPECT_EQ(playback.readers(), 2);
    EXPECT_EQ(playback.lanes(), 5);
    EXPECT_FALSE(playback.failure());

    playback.setPlayhead(12);
    playback.setMode(PlaybackStream::Mode::paused);
    playback.extendAhead(20);
    const auto snapshot = stream->snapshot();
    EXPECT_EQ(snapshot.playhead, 12);
    EXPECT_EQ(snapshot.mode, DropboxStream::Mode::paused);
    EXPECT_EQ(snapshot.ahead, 20);
    playback.seek(25);
    EXPECT_TRUE(playback.flags().seekPending || stream->snapshot().seekAt == 25.0);

    // Closing ends a read under way and the stream's waits.
    std::vector<std::uint8_t> buffer(100);
    auto read = std::async(std::launch::async, [&] { return playback.input()->read(150'000, buffer); });
    ASSERT_TRUE(test::eventually([&] { return stream->snapshot().reads.size() == 1; }));
    QFuture<bool> ready = playback.ready(3, 60);
    playback.close();
    ASSERT_EQ(read.wait_for(test::patience), std::future_status::ready);
    EXPECT_THROW(read.get(), MediaError);
    ASSERT_TRUE(test::eventually([&] { return ready.isFinished(); }));
    EXPECT_FALSE(ready.result());
    EXPECT_TRUE(stream->snapshot().closed);
}

}  // namespace
}  // namespace sonark
