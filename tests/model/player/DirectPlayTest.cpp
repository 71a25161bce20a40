// Playing a Dropbox clip directly: the temporary link goes to the playback
// byte reader only, the player gets our byte input over it (no address for
// FFmpeg to open), reading at most 15 s of the clip ahead; a seek or a close
// ends a read that waits for its bytes. The engine plays such a source.
#include "model/player/DirectPlay.h"

#include "footage/FileError.h"
#include "foundation/concurrency/FakeClock.h"
#include "media/MediaError.h"
#include "media/testing/MediaFixtures.h"
#include "model/AppModel.h"
#include "model/player/PlayerController.h"
#include "model/ModelTestKit.h"
#include "footage/FootageSource.h"
#include "playback/EnginePlayer.h"
#include "playback/NullAudioOut.h"
#include "support/Eventually.h"
#include "support/FakeDropbox.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <cstring>
#include <limits>

namespace sonark {
namespace {

// A remote file in memory; with `held` every read waits until released (or
// stopped), so a test can look at a read that waits for its bytes.
class DirectPlayMemorySource final : public ByteSource {
public:
    explicit DirectPlayMemorySource(QByteArray bytes) : bytes_(std::move(bytes)) {}
    qint64 length() const override { return bytes_.size(); }
    // The range is noted before the wait, so a test can see that a read has been asked for while
    // it is still held. A stop ends the read with an exception even when nothing is held; a range
    // past the end gives fewer bytes, as mid() cuts it.
    QByteArray read(ByteRange range, std::stop_token stop) override {
        std::unique_lock lock(lock_);
        asked_.push_back(range);
        changed_.notify_all();
        // Waiting gives up the lock, so hold() and asked() work meanwhile. It ends on release or
        // on a stop, and after a stop held_ may still be true, which is why the token is looked at
        // next.
        changed_.wait(lock, stop, [&] { return !held_; });
        if (stop.stop_requested()) throw std::runtime_error("stopped");
        return bytes_.mid(int(range.offset), int(range.length));
    }
    std::vector<QByteArray> readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) override {
        return readRangesOneByOne(*this, ranges, stop);
    }
    // Call it with true before the source is handed over if the first read is to be caught.
    // Releasing wakes all the waiting reads at once.
    void hold(bool held) {
        std::lock_guard lock(lock_);
        held_ = held;
        changed_.notify_all();
    }
    // Gives a copy made under the lock, since a reader's thread may be adding ranges while the
    // test walks through them.
    std::vector<ByteRange> asked() const {
        std::lock_guard lock(lock_);
        return asked_;
    }

private:
    QByteArray bytes_;
    mutable std::mutex lock_;
    // The _any variant is needed because the wait that takes a stop token exists only there.
    std::condition_variable_any changed_;
    std::vector<ByteRange> asked_;
    bool held_ = false;
};

// Byte i is i * 13 % 251: 0, 13, 26 and so on, with byte 20 being 260 % 251 = 9. Two offsets hold
// the same value only when they differ by a multiple of 251, so data from a place one 64 KiB block
// off does not match.
QByteArray directPlayPattern(qint64 size) {
    QByteArray bytes(int(size), Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) bytes[int(i)] = char(i * 13 % 251);
    return bytes;
}

// A clip of 3,000,000 bytes and 10 s, with the link filed under the path that its videoID ends in.
// The services hold a lambda that points back to the kit, so a kit must not be copied or moved.
struct DirectPlayKit {
    DirectPlayKit() {
        clip.videoID = QStringLiteral("d:db:/Footage/clip.mov");
        clip.sourceID = QStringLiteral("db");
        clip.sourceKind = SourceRow::Kind::dropbox;
        clip.fileName = QStringLiteral("clip.mov");
        clip.size = 3'000'000;
        clip.duration = 10;
        dropbox->links[QStringLiteral("/Footage/clip.mov")] = link;
        services.dropbox = dropbox;
        services.listing = std::make_shared<test::FakeDropboxListing>();
        // Notes each address and length it is asked to open and gives the same in-memory source.
        // An empty made therefore means that no reader was created.
        services.playBytes = [this](const QUrl& url, qint64 length) -> std::shared_ptr<ByteSource> {
            made.emplace_back(url, length);
            return remote;
        };
    }

    Clip clip;
    const QUrl link{QStringLiteral("https://dl.test/clip.mov?token=private")};
    std::shared_ptr<test::FakeDropbox> dropbox = std::make_shared<test::FakeDropbox>();
    // As long as clip.size says, so the length taken from the clip and the bytes there agree.
    std::shared_ptr<DirectPlayMemorySource> remote =
        std::make_shared<DirectPlayMemorySource>(directPlayPattern(3'000'000));
    std::vector<std::pair<QUrl, qint64>> made;
    ClipServices services;
};

TEST(DirectPlay, TheLinkGoesToTheByteReaderAndThePlayerGetsOurInput) {
    DirectPlayKit kit;
    const MediaSource source = DirectPlay::open(kit.clip, kit.services, QStringList());
    ASSERT_EQ(kit.made.size(), 1u);
    EXPECT_EQ(kit.made[0].first, kit.link);
    EXPECT_EQ(kit.made[0].second, 3'000'000);
    ASSERT_EQ(kit.dropbox->linksAsked().size(), 1u);
    EXPECT_EQ(kit.dropbox->linksAsked()[0].path, QStringLiteral("/Footage/clip.mov"));
    // Nothing FFmpeg could open as an address: no path, and the link in no name.
    EXPECT_TRUE(source.path.empty());
    ASSERT_TRUE(source.input);
    EXPECT_EQ(source.name, "clip.mov");
    EXPECT_EQ(source.input->name(), "clip.mov");
    EXPECT_EQ(source.input->length(), 3'000'000);

    // 3 MB over 10 s: 300 kB a second, so 4.5 MB ahead covers the whole file.
    auto* input = dynamic_cast<SourceByteInput*>(source.input.get());
    // The cast reaches aheadBytes(), and a null here would mean that the source carries some other
    // kind of input.
    ASSERT_NE(input, nullptr);
    // 300,000 bytes a second times 15 s. The figure is not cut down to the 3,000,000 bytes of the
    // file.
    EXPECT_EQ(input->aheadBytes(), 4'500'000);
    std::vector<std::uint8_t> buffer(1000);
    // An offset in the middle shows that the position is passed on. A read may give fewer than the
    // 1,000 bytes asked for, so only the got bytes are compared.
    const std::int64_t got = input->read(1'234'567, buffer);
    ASSERT_GT(got, 0);
    const QByteArray expected = directPlayPattern(3'000'000).mid(1'234'567, int(got));
    EXPECT_EQ(0, std::memcmp(buffer.data(), expected.constData(), size_t(got)));
}

TEST(DirectPlay, ByteRateIsSizeOverDurationOrUnknown) {
    struct Case {
        qint64 size;
        double duration;
        double rate;
    };
    // A rate of 0 stands for unknown: a zero, negative or NaN duration must give it instead of an
    // infinite, negative or NaN rate.
    const Case cases[] = {{3'000'000, 10, 300'000}, {3'000'000, 0, 0}, {0, 10, 0},
                          {5, std::numeric_limits<double>::quiet_NaN(), 0}, {1'000, -1, 0}};
    for (const Case& c : cases) EXPECT_EQ(DirectPlay::byteRate(c.size, c.duration), c.rate) << c.size << " " << c.duration;
}

TEST(DirectPlay, ReadsNeverMoreThanFifteenSecondsOfTheClipAhead) {
    // 100 s of 40 kB a second: 600 kB ahead of the player's read at most.
    auto remote = std::make_shared<DirectPlayMemorySource>(directPlayPattern(4'000'000));
    SourceByteInput::Options options;
    // The block size is set here because the bounds below allow for one block of 65,536 bytes.
    options.blockSize = 64 * 1024;
    const MediaSource source = DirectPlay::source(remote, 100, QStringLiteral("long.mov"), options);
    auto* input = dynamic_cast<SourceByteInput*>(source.input.get());
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->aheadBytes(), 600'000);
    std::vector<std::uint8_t> buffer(4096);
    ASSERT_GT(input->read(0, buffer), 0);
    // The worker fills what it may, then stops.
    ASSERT_TRUE(test::eventually([&] { return input->counts().mostAhead >= 600'000 - 64 * 1024; }));
    // Time for a worker that did not stop at its limit to ask for more, which the ranges below
    // would then show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A range may end up to one block past the limit, at 665,536, while the bytes counted as ahead
    // must keep to 600,000 exactly.
    for (const ByteRange& range : remote->asked()) EXPECT_LE(range.offset + range.length, 600'000 + 64 * 1024);
    EXPECT_LE(input->counts().mostAhead, 600'000);
}

TEST(DirectPlay, ASeekOrACloseEndsAReadWaitingForItsBytesAtOnce) {
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "close" : "seek");
        auto remote = std::make_shared<DirectPlayMemorySource>(directPlayPattern(1'000'000));
        // Held before the input exists, so not even its first read gets through.
        remote->hold(true);
        const MediaSource source = DirectPlay::source(remote, 10, QStringLiteral("held.mov"));
        auto* input = dynamic_cast<SourceByteInput*>(source.input.get());
        ASSERT_NE(input, nullptr);
        // The read blocks, so it runs on its own thread. A MediaError is turned into -2 to bring
        // either outcome back as a number.
        auto reading = std::async(std::launch::async, [&] {
            std::vector<std::uint8_t> buffer(1024);
            try {
                return input->read(500'000, buffer);
            } catch (const MediaError&) {
                return std::int64_t(-2);
            }
        });
        ASSERT_TRUE(test::eventually([&] { return !remote->asked().empty(); }));
        // The source was asked and the read is still not back after 50 ms, so it really is waiting
        // when the seek or close comes.
        EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        if (closing)
            input->close();
        else
            input->seek();
        // The remote is still held here, so it cannot have delivered: only the seek or close can
        // have ended the read.
        ASSERT_EQ(reading.wait_for(std::chrono::seconds(2)), std::future_status::ready);
        const std::int64_t answer = reading.get();
        // A seek must give interrupted. After a close the read may also end with a MediaError,
        // here -2.
        EXPECT_TRUE(answer == ByteInput::interrupted || (closing && answer == -2)) << answer;
        remote->hold(false);
    }
}

// Each block has its own kit, so made speaks for that one call. A missing connection is reported
// as a Dropbox::Failure, while a clip that cannot be played this way gives a FileError.
TEST(DirectPlay, FailuresComeBeforeAnyByteIsRead) {
    {
        DirectPlayKit kit;
        kit.dropbox->connected = false;
        EXPECT_THROW(DirectPlay::open(kit.clip, kit.services, QStringList()), Dropbox::Failure);
        EXPECT_TRUE(kit.made.empty());
    }
    {
        DirectPlayKit kit;  // a clip with no Dropbox copy
        kit.clip.videoID = QStringLiteral("f:src:1");
        kit.clip.sourceKind = SourceRow::Kind::videoFolder;
        EXPECT_THROW(DirectPlay::open(kit.clip, kit.services, QStringList()), FileError);
        EXPECT_TRUE(kit.made.empty());
    }
    {
        DirectPlayKit kit;  // no size known: the reads could not be bounded
        kit.clip.size = 0;
        EXPECT_THROW(DirectPlay::open(kit.clip, kit.services, QStringList()), FileError);
        EXPECT_TRUE(kit.made.empty());
    }
}

// The model's clip player plays directly through the footage side's Dropbox
// client: the link is asked of it, not "not connected" by default.
TEST(DirectPlay, TheModelsPlayerAsksItsDropboxForTheLink) {
    test::ModelKit kit;
    auto footage = std::make_shared<FootageServices>();
    auto dropbox = std::make_shared<test::FakeDropbox>();
    // The prepared failure gives the test a definite end: the player reports a problem, and the
    // path in linksAsked() shows that it came from asking this client.
    dropbox->linkFailure = Dropbox::Failure(Dropbox::Failure::Kind::linkGone);
    footage->dropbox = dropbox;
    footage->listing = std::make_shared<test::FakeDropboxListing>();
    footage->dropboxRoots = QStringList();
    kit.services.footage = footage;
    // Built only after the footage services are complete, since they are handed over in the
    // constructor.
    AppModel model(kit.services);
    // Only its clip is used; the kit's own Dropbox and services play no part here.
    DirectPlayKit clipKit;
    model.player().playDirect(clipKit.clip);
    ASSERT_TRUE(test::waitUntil([&] { return model.player().problem().has_value(); }));
    EXPECT_FALSE(model.player().direct());
    ASSERT_EQ(dropbox->linksAsked().size(), 1u);
    EXPECT_EQ(dropbox->linksAsked()[0].path, QStringLiteral("/Footage/clip.mov"));
}

// The real engine plays a movie that comes only through the byte reader.
TEST(DirectPlay, TheEnginePlaysTheClipFromOurInput) {
    test::application();
    test::TempDir dir;
    const std::string path = dir.file(QStringLiteral("direct.mov")).toStdString();
    test::MediaFixtures::MovieLayout layout;
    layout.seconds = 3;
    layout.sound = test::MediaFixtures::tone(440, 3, 48000, 2);
    test::MediaFixtures::writeVideo(path, layout);
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The whole movie is read into memory, and the engine is given no path, so it cannot fall back
    // on the file on disk.
    auto remote = std::make_shared<DirectPlayMemorySource>(file.readAll());

    EnginePlayer::Options options;
    // With a fake clock and a null audio output the test needs neither real playing time nor a
    // sound device.
    options.clock = std::make_shared<FakeClock>();
    options.audio = std::make_shared<NullAudioOut>();
    options.tickSeconds = 0;
    EnginePlayer player(MediaPlayer::Role::video, options);
    // The 3 s are the length of the movie written above; together with its size they give the rate
    // that bounds the reading ahead.
    MediaSource source = DirectPlay::source(remote, 3, QStringLiteral("direct.mov"));
    ASSERT_TRUE(source.path.empty());
    player.replaceItem(std::move(source));
    ASSERT_TRUE(test::eventually([&] {
        QCoreApplication::processEvents();
        // Waits for any outcome, not for readiness alone, so a failed opening ends the wait and is
        // shown with the player's own error text.
        return player.itemStatus() != MediaPlayer::ItemStatus::unknown;
    }));
    EXPECT_EQ(player.itemStatus(), MediaPlayer::ItemStatus::readyToPlay) << player.itemError();
    EXPECT_NEAR(player.duration(), 3, 0.1);
    // Together with the empty path this shows that the movie's bytes came through the remote
    // source.
    EXPECT_FALSE(remote->asked().empty());
    // Takes the item away while the player and the remote source both still exist.
    player.replaceItem(std::nullopt);
}

}  // namespace
}  // namespace sonark
