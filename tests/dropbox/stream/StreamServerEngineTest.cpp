// A Dropbox movie played by the real engine from the loopback fake server,
// through two playback readers and the stream's own fetch threads, with the
// clip player's calls: the item opened on the stream's byte input, a seek to
// the start, the stream told the playhead, ready for 3 s, then following the
// player's seeks. After the open the server sends every answer at twice the
// movie's bit rate. Sound goes nowhere; the player's clock is virtual, so the
// playhead moves only where a test moves it.

#include "dropbox/EngineStreamRig.h"
#include "dropbox/PlayTestKit.h"
#include "dropbox/StreamTestKit.h"

#include "dropbox/play/PlaySourcesRead.h"
#include "dropbox/stream/DropboxPlaybackStream.h"
#include "dropbox/stream/StreamFetcher.h"
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/CancellationError.h"
#include "support/Eventually.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <regex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace sonark::stream_server_engine_test {
namespace {

using dropbox::play_rig::PlayRig;
using dropbox::play_rig::playLinkPath;
using Range = RemoteAudio::Range;

// A safety net for waits that cross the server, the fetch threads and the
// engine under a loaded machine; never a measure of speed.
constexpr auto longPatience = std::chrono::seconds(180);

// Reads that reach `from` (a file offset) or past it are held: they wait
// until the stream stops them or the test lets them go, and then end as
// stopped, as blocks that never come. The first `deaf` of them ignore the
// stream's stop, so that what ends the player's read is the player's own
// interrupt, not the end of a fetch.
struct Hold {
    std::atomic<qint64> from{std::numeric_limits<qint64>::max()};
    std::atomic<int> deaf{0};
    std::mutex lock;
    std::condition_variable_any changed;
    bool released = false;  // guarded by lock
    int waiting = 0;        // guarded by lock

    void release() {
        {
            std::lock_guard guard(lock);
            released = true;
        }
        changed.notify_all();
    }
    int waitingNow() {
        std::lock_guard guard(lock);
        return waiting;
    }
};

class HoldingBytes final : public ByteSource {
public:
    HoldingBytes(std::shared_ptr<ByteSource> inner, std::shared_ptr<Hold> hold)
        : inner_(std::move(inner)), hold_(std::move(hold)) {}
    qint64 length() const override { return inner_->length(); }
    QByteArray read(ByteRange range, std::stop_token stop) override {
        if (range.offset + range.length > hold_->from) {
            int deaf = hold_->deaf.load();
            while (deaf > 0 && !hold_->deaf.compare_exchange_weak(deaf, deaf - 1)) {
            }
            std::unique_lock guard(hold_->lock);
            ++hold_->waiting;
            hold_->changed.wait(guard, deaf > 0 ? std::stop_token() : stop, [&] { return hold_->released; });
            --hold_->waiting;
            throw CancellationError();
        }
        return inner_->read(range, stop);
    }
    std::vector<QByteArray> readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) override {
        return readRangesOneByOne(*this, ranges, stop);
    }

private:
    const std::shared_ptr<ByteSource> inner_;
    const std::shared_ptr<Hold> hold_;
};

// FFmpeg's error lines while it lives (the program keeps FFmpeg quiet).
class FfmpegErrors {
public:
    FfmpegErrors() : level_(av_log_get_level()) {
        {
            std::lock_guard guard(lock());
            lines().clear();
        }
        av_log_set_callback(&FfmpegErrors::note);
        av_log_set_level(AV_LOG_ERROR);
    }
    ~FfmpegErrors() {
        av_log_set_level(level_);
        av_log_set_callback(&av_log_default_callback);
    }
    std::vector<std::string> seen() const {
        std::lock_guard guard(lock());
        return lines();
    }

private:
    static void note(void* context, int level, const char* format, va_list args) {
        if (level > AV_LOG_ERROR) return;
        char line[1024];
        int prefix = 1;
        av_log_format_line2(context, level, format, args, line, sizeof line, &prefix);
        std::lock_guard guard(lock());
        lines().emplace_back(line);
    }
    static std::mutex& lock() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string>* l = new std::vector<std::string>;
        return *l;
    }
    const int level_;
};

// Whether anything opened `path` (inotify's view) since the watch began.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& path) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0 && inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool valid() const { return fd_ >= 0; }
    bool opened() const {
        alignas(inotify_event) char buf[4096];
        return ::read(fd_, buf, sizeof buf) > 0;
    }

private:
    int fd_ = -1;
};

// The movie served at the rig's link, its stream opened over two readers on
// threads of the rig's own (a thread that spoke TLS keeps the library's state
// of that thread until it ends).
struct ServedMovie {
    explicit ServedMovie(QByteArray movie) : all(std::move(movie)) {
        const QString path = rig.folder.file(QStringLiteral("clip.mp4"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(all);
        file.close();
        rig.server.serveFile(playLinkPath, path.toStdString());
    }
    ~ServedMovie() {
        hold->release();
        if (!stream) return;
        stream->close();
        EXPECT_TRUE(test::eventually([&] { return stream->stream()->snapshot().active.empty(); }, longPatience));
        // The engine lets its input go on a thread of its own; the stream's
        // fetches must be gone before their threads are.
        const std::weak_ptr<DropboxStream> gone = stream->stream();
        stream.reset();
        EXPECT_TRUE(test::eventually([&] {
            QCoreApplication::processEvents();
            return gone.expired();
        }, longPatience));
    }

    void open(double at) {
        auto reader = [&] { return std::make_shared<HoldingBytes>(rig.reader(all.size()), hold); };
        sources = dropbox::PlayReads::make(reader());
        dropbox::PlayReads::add(*sources, reader());
        opened = DropboxStream::readOpening(*sources, QStringLiteral("clip.mp4"), at, {}, &settings);
        openRequests = rig.server.log().size();
        stream = std::make_shared<DropboxPlaybackStream>(
            DropboxStream::make(opened, std::make_shared<StreamFetcher>(sources, &threads)), sources);
    }
    // From now on every answer goes out at twice the movie's bit rate.
    void serveAtTwiceTheRate() {
        ASSERT_GT(opened.seconds, 0);
        test::FakeFault drip;
        drip.routed = true;
        drip.dripPerSecond = std::size_t(2.0 * double(opened.length) / opened.seconds);
        for (int i = 0; i < 400; ++i) rig.server.script(playLinkPath, drip);
    }

    // The byte ranges asked of the server after the open (ends exclusive).
    std::vector<Range> rangesAfterOpen() const {
        std::vector<Range> out;
        const std::regex bytes("bytes=(\\d+)-(\\d+)");
        const auto log = rig.server.log();
        for (std::size_t i = openRequests; i < log.size(); ++i) {
            std::smatch m;
            const std::string range = log[i].header("range");
            if (std::regex_match(range, m, bytes)) out.push_back({std::stoll(m[1]), std::stoll(m[2]) + 1});
        }
        return out;
    }
    std::size_t requests() const { return rig.server.log().size(); }

    DropboxStream::Snapshot snapshot() const { return stream->stream()->snapshot(); }
    // Every block of the stream's window held whole and no fetch under way.
    bool windowHeld(double playhead) const {
        return test::eventually([&] {
            const auto s = snapshot();
            if (!s.active.empty() || s.windowBlocks.empty() || s.windowAt != playhead) return false;
            for (const std::int64_t b : s.windowBlocks)
                if (!s.blocks.count(b) || !s.blocks.at(b).whole) return false;
            return true;
        }, longPatience);
    }
    // The file offset where the movie's picture at `seconds` lies, by the
    // stream's index.
    std::int64_t offsetAt(double seconds) const {
        const auto ranges = MovieIndex::sampleRanges(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(opened.moov.constData()),
                                          std::size_t(opened.moov.size())),
            opened.moovHeader, opened.length, true, seconds, seconds + 0.1);
        return ranges.empty() ? -1 : ranges.front().lower;
    }

    ThreadPool threads{ThreadPool::Options{QStringLiteral("stream-engine"), dropboxPlayThreadCap, 0, 60}};
    PlayRig rig;
    QByteArray all;
    std::shared_ptr<Hold> hold = std::make_shared<Hold>();
    MemorySettingsStore settings;
    std::shared_ptr<PlaySources> sources;
    DropboxStream::Opened opened;
    std::size_t openRequests = 0;
    std::shared_ptr<DropboxPlaybackStream> stream;
};

struct EngineRig : test::EngineStreamRig {
    EngineRig() : EngineStreamRig(longPatience) {}
    // The clip player's start: the item at `at`, the stream told so, 3 s
    // ready, then the player's seeks followed.
    bool start(const std::shared_ptr<PlaybackStream>& stream, double at) {
        if (!open(stream) || !seek(at)) return false;
        stream->setPlayhead(at);
        stream->setMode(PlaybackStream::Mode::filling);
        QFuture<bool> ready = stream->ready(3, 600);
        return until([&] { return ready.isFinished(); }) && ready.result();
    }
};

struct App {
    int argc = 1;
    char name[32] = "sonark_dropbox_tests";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
};

bool overlaps(const Range& a, const Range& b) { return a.lower < b.upper && b.lower < a.upper; }

TEST(StreamServerEngine, OpenedAtTwentyThenASeekWhileAReadWaitsOnAMissingBlock) {
    App app;
    ServedMovie served(stream_test::realMovie(true));
    ASSERT_NO_FATAL_FAILURE(served.open(20));
    served.serveAtTwiceTheRate();
    const std::int64_t block = served.opened.blockSize;
    // Blocks past the one that holds 23.5 s never come.
    const std::int64_t late = served.offsetAt(23.5);
    ASSERT_GT(late, 0);
    const std::int64_t heldFrom = (late / block + 1) * block;
    ASSERT_LT(heldFrom, served.opened.length) << "the movie ends within the block of 23.5 s";
    served.hold->from = heldFrom;
    served.hold->deaf = 1;

    EngineRig rig;
    ASSERT_TRUE(rig.start(served.stream, 20));
    // Not a byte of the first media block was asked for before the player
    // follows its own seeks.
    ASSERT_FALSE(served.opened.media.empty());
    const Range media = served.opened.media.front();
    const std::int64_t first = media.lower / block;
    const Range firstBlock{std::max(media.lower, first * block), std::min(media.upper, (first + 1) * block)};
    for (const Range& asked : served.rangesAfterOpen())
        EXPECT_FALSE(overlaps(asked, firstBlock)) << "asked " << asked.lower << "..<" << asked.upper;
    served.stream->followSeeks();
    ASSERT_TRUE(rig.until([&] { return rig.player->latestFrame() != nullptr; }));
    EXPECT_NEAR(rig.player->latestFrame()->time, 20.0, 0.0005);

    // Playing on, the engine reads into a held block and waits there.
    const FfmpegErrors errors;
    rig.player->play();
    ASSERT_TRUE(rig.until([&] {
        rig.clock->advance(0.05);
        served.stream->setPlayhead(rig.player->currentTime());
        if (served.hold->waitingNow() == 0) return false;
        for (const auto& read : served.snapshot().reads)
            if (read->currentOffset() >= heldFrom) return true;
        return false;
    }));
    // The seek ends that read at once, while its fetch is still held.
    rig.player->pause();
    served.stream->seek(5);
    ASSERT_TRUE(rig.seek(5));
    EXPECT_GT(served.hold->waitingNow(), 0) << "the held fetch did not end the read";
    ASSERT_TRUE(rig.until([&] {
        const auto frame = rig.player->latestFrame();
        return frame && frame->time < 19;
    }));
    EXPECT_NEAR(rig.player->latestFrame()->time, 5.0, 0.0005);
    EXPECT_EQ(rig.player->itemStatus(), MediaPlayer::ItemStatus::readyToPlay) << rig.player->itemError();
    EXPECT_EQ(served.stream->failure(), nullptr);
    // No decoder saw a cut packet. (The demuxer's own parser may still
    // note the cut it was handed before the engine drops it.)
    std::vector<std::string> decoders;
    for (const std::string& line : errors.seen())
        if (line.rfind("[h264 @", 0) == 0 || line.rfind("[aac @", 0) == 0) decoders.push_back(line);
    EXPECT_EQ(decoders, std::vector<std::string>()) << errors.seen().size() << " lines in all";
    served.hold->release();
}

TEST(StreamServerEngine, PausedNothingIsAskedResumedTheWindowIsFetched) {
    App app;
    ServedMovie served(stream_test::realMovie(true));
    ASSERT_NO_FATAL_FAILURE(served.open(2));
    served.serveAtTwiceTheRate();
    EngineRig rig;
    ASSERT_TRUE(rig.start(served.stream, 2));
    served.stream->followSeeks();
    ASSERT_TRUE(served.windowHeld(2));

    served.stream->setMode(PlaybackStream::Mode::paused);
    rig.player->pause();
    const std::size_t before = served.requests();
    // The stream's clock is the real one (the engine's reads need it), so
    // the pause is a bounded real wait, longer than every timer of the
    // stream (its re-checks and tuning come within about 2 s); the engine's
    // own reads while paused lie within the window held.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < end) {
        rig.player->tick();
        QCoreApplication::processEvents();
        ASSERT_EQ(served.requests(), before) << "a request while paused";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::size_t pausedBlocks = served.snapshot().windowBlocks.size();
    EXPECT_TRUE(served.snapshot().active.empty());

    // Resumed and played on to 9 s: the window past it comes.
    served.stream->setMode(PlaybackStream::Mode::filling);
    served.stream->setPlayhead(9);
    ASSERT_TRUE(served.windowHeld(9));
    EXPECT_GT(served.requests(), before);
    const auto s = served.snapshot();
    EXPECT_EQ(s.mode, DropboxStream::Mode::filling);
    EXPECT_GT(s.windowBlocks.size(), pausedBlocks);
    EXPECT_EQ(served.stream->failure(), nullptr);
}

// The movie with its first track's data reference turned into an alias
// record naming `other` by an absolute path and one folder level up and
// down, as a movie beside its media would say. The index follows the media,
// so no chunk offset moves.
QByteArray referringMovie(QByteArray b, const std::string& other) {
    const auto be32 = [&](qsizetype at) {
        return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) | (quint32(quint8(b[at + 2])) << 8) |
               quint32(quint8(b[at + 3]));
    };
    const auto put32 = [](QByteArray& to, qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i) to[at + i] = char(v >> (24 - 8 * i));
    };
    // The index's own boxes only: the media's bytes may hold any four letters.
    qsizetype moov = -1;
    for (qsizetype at = 0; at + 8 <= b.size() && be32(at) >= 8; at += qsizetype(be32(at)))
        if (b.mid(at + 4, 4) == "moov") moov = at;
    if (moov < 0) return {};
    const qsizetype dref = b.indexOf("dref", moov) - 4;
    if (dref < moov) return {};
    const qsizetype entry = dref + 16;
    std::string path = other;
    if (path.size() % 2) path.push_back('\0');
    // Box header (12), the record's fixed part (150), one absolute-path field
    // (4 + path), the end mark (4).
    QByteArray box(qsizetype(12 + 150 + 4 + path.size() + 4), '\0');
    put32(box, 0, quint32(box.size()));
    std::memcpy(box.data() + 4, "alis", 4);  // flags 0: the data is elsewhere
    qsizetype at = 12 + 10 + 1 + 27 + 12;
    const std::string name = "other.mov";
    box[at] = char(name.size());
    std::memcpy(box.data() + at + 1, name.data(), name.size());
    at += 1 + 63 + 16;
    box[at + 1] = 1;  // levels up from the movie
    box[at + 3] = 1;  // levels down to the target
    at += 4 + 16;
    box[at + 1] = 2;  // an absolute path
    box[at + 2] = char(path.size() >> 8);
    box[at + 3] = char(path.size());
    std::memcpy(box.data() + at + 4, path.data(), path.size());
    at += 4 + qsizetype(path.size());
    box[at] = char(0xff);
    box[at + 1] = char(0xff);
    const quint32 oldSize = be32(entry);
    const quint32 delta = quint32(box.size()) - oldSize;
    // Every box that holds the entry grows with it.
    for (const char* parent : {"moov", "trak", "mdia", "minf", "dinf", "dref"}) {
        qsizetype holder = -1;
        for (qsizetype i = b.indexOf(parent, moov); i >= 4 && i - 4 < entry; i = b.indexOf(parent, i + 1))
            if (i - 4 + qsizetype(be32(i - 4)) > entry) holder = i - 4;
        if (holder >= 0) put32(b, holder, be32(holder) + delta);
    }
    b.replace(entry, oldSize, box);
    return b;
}

TEST(StreamServerEngine, AMovieWhoseIndexNamesAnotherFilePlaysNothingFromOutside) {
    App app;
    test::TempDir dir;
    const std::string other = dir.file(QStringLiteral("other.mov")).toStdString();
    test::MediaFixtures::MovieLayout small;
    small.seconds = 1;
    test::MediaFixtures::writeVideo(other, small);
    const QByteArray movie = referringMovie(stream_test::realMovie(false), other);
    ASSERT_FALSE(movie.isEmpty());
    const OpenWatch watch(other);
    ASSERT_TRUE(watch.valid());
    // From the other file's folder, the reference's relative form names it too.
    char cwd[4096] = {0};
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir.path().toStdString().c_str()), 0);
    {
        ServedMovie served(movie);
        ASSERT_NO_FATAL_FAILURE(served.open(1));
        EngineRig rig;
        // The demuxer meets the reference while it reads the index and leaves
        // it alone; the item opens on the index, then fails, as its picture
        // is not in these bytes. The other file stays shut.
        served.stream->setPlayhead(1);
        served.stream->setMode(PlaybackStream::Mode::filling);
        MediaSource source;
        source.input = served.stream->input();
        source.name = "clip.mp4";
        source.forwardBuffer = 12;
        rig.player->replaceItem(source);
        EXPECT_TRUE(rig.until([&] { return rig.player->itemStatus() == MediaPlayer::ItemStatus::failed; }));
        EXPECT_EQ(rig.player->itemError(), "This video can't be played here: its file can't be read.");
        for (const auto& request : served.rig.server.log())
            EXPECT_EQ(request.path.substr(0, request.path.find('?')), playLinkPath);
    }
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_FALSE(watch.opened());
}

TEST(StreamServerEngine, EveryBlockRefusedFailsTheStreamAndItsWait) {
    App app;
    ServedMovie served(stream_test::realMovie(true));
    ASSERT_NO_FATAL_FAILURE(served.open(20));
    test::FakeFault busy;
    busy.response.status = 503;
    for (int i = 0; i < 400; ++i) served.rig.server.script(playLinkPath, busy);
    EngineRig rig;
    ASSERT_TRUE(rig.open(served.stream));
    rig.player->seek(20, [](bool) {});
    served.stream->setPlayhead(20);
    served.stream->setMode(PlaybackStream::Mode::filling);
    QFuture<bool> ready = served.stream->ready(3, 600);
    ASSERT_TRUE(rig.until([&] { return ready.isFinished(); }));
    EXPECT_FALSE(ready.result());
    EXPECT_NE(served.stream->failure(), nullptr);
    // Every range after the open was refused.
    const auto log = served.rig.server.log();
    ASSERT_GT(log.size(), served.openRequests);
    for (std::size_t i = served.openRequests; i < log.size(); ++i)
        if (log[i].finished) {
            EXPECT_EQ(log[i].bytesSent, 0u);
        }
}

}  // namespace
}  // namespace sonark::stream_server_engine_test
