// A Dropbox movie played by the real engine through its playback stream, the
// player's calls made as the clip player makes them: the item opened on the
// stream's byte input, a seek to the start, the stream told the playhead,
// ready for 3 s, then following the player's seeks.

#include "dropbox/EngineStreamRig.h"
#include "dropbox/StreamTestKit.h"

#include "dropbox/CountingBytes.h"
#include "dropbox/play/PlaySourcesRead.h"
#include "dropbox/stream/DropboxPlaybackStream.h"
#include "foundation/SettingsStore.h"
#include "support/Eventually.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace sonark {
namespace {

using test::EngineStreamRig;

TEST(StreamEngine, OpenedAtTwentySecondsTheFirstFrameIsTheOneAtTwenty) {
    int argc = 1;
    char name[] = "sonark_dropbox_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const QByteArray movie = stream_test::realMovie(true);
    auto bytes = std::make_shared<test::CountingBytes>(movie);
    auto sources = dropbox::PlayReads::make(bytes);
    MemorySettingsStore settings;
    {
        const auto stream = DropboxPlaybackStream::open(sources, QStringLiteral("clip.mp4"), 20, {}, &settings);
        EngineStreamRig rig;
        ASSERT_TRUE(rig.open(stream));
        ASSERT_TRUE(rig.seek(20));
        stream->setPlayhead(20);
        stream->setMode(PlaybackStream::Mode::filling);
        QFuture<bool> ready = stream->ready(3, 60);
        // Answered on the main thread's event loop.
        ASSERT_TRUE(rig.until([&] { return ready.isFinished(); }));
        EXPECT_TRUE(ready.result());
        // Nothing of the movie's first block past the head was read before
        // the player follows its own seeks.
        for (const ByteRange& read : bytes->reads()) {
            if (read.offset != 0) {
                EXPECT_GE(read.offset, stream->blockSize()) << "read at " << read.offset;
            }
        }
        stream->followSeeks();
        ASSERT_TRUE(rig.until([&] { return rig.player->latestFrame() != nullptr; }));
        EXPECT_NEAR(rig.player->latestFrame()->time, 20.0, 0.0005);

        // A seek while reads wait on missing blocks: the next frame is the
        // target's.
        rig.player->pause();
        stream->seek(5);
        ASSERT_TRUE(rig.seek(5));
        ASSERT_TRUE(rig.until([&] {
            const auto frame = rig.player->latestFrame();
            return frame && std::abs(frame->time - 5.0) < 0.0005;
        }));
        stream->close();
    }
}

}  // namespace
}  // namespace sonark
