// The player's engine over the numbered movies (every frame shows its own
// number) whose sound tells its own time: a sawtooth that climbs from -0.8 to
// 0.8 once a second, so one sample says where in the second it lies.

#include "media/MediaError.h"
#include "media/PlayerEngine.h"
#include "media/testing/ManualSteadyClock.h"
#include "media/testing/MediaFixtures.h"
#include "media/testing/MemoryByteInput.h"
#include "support/Eventually.h"
#include "support/TempDir.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <cmath>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <thread>

namespace sonark::test {
namespace {

constexpr double kFps = 30;
constexpr double kSeconds = 250 / kFps;  // 250 frames
constexpr const char* kUnplayable = "This video can't be played here: its file can't be read.";

Sound timeTellingSound(double seconds) {
    Sound s;
    s.sampleRate = 48000;
    s.channels = 2;
    const auto frames = static_cast<std::int64_t>(seconds * s.sampleRate);
    s.samples.resize(static_cast<std::size_t>(frames) * 2);
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / s.sampleRate;
        const auto v = static_cast<float>((t - std::floor(t)) * 1.6 - 0.8);
        s.samples[static_cast<std::size_t>(i) * 2] = v;
        s.samples[static_cast<std::size_t>(i) * 2 + 1] = v;
    }
    return s;
}

// Where in its second the sound at `v` lies (the sawtooth read back).
double secondFraction(float v) { return (static_cast<double>(v) + 0.8) / 1.6; }

struct EngineMovies {
    TempDir dir;
    std::string plain;        // 64x48, 30 fps, GOP 30, 250 frames, PCM sound telling its time
    std::string headerFirst;  // the same with its header before its media data
    std::string turned;       // the same picture turned 90 degrees by its display matrix, no sound
};

const EngineMovies& engineMovies() {
    static EngineMovies* movies = [] {
        auto* m = new EngineMovies;
        MediaFixtures::MovieLayout layout;
        layout.seconds = kSeconds;
        layout.sound = timeTellingSound(kSeconds);
        layout.soundCodec = MediaFixtures::MovieLayout::SoundCodec::pcmLittle;
        m->plain = m->dir.file(QStringLiteral("numbered.mov")).toStdString();
        MediaFixtures::writeVideo(m->plain, layout);
        layout.headerFirst = true;
        m->headerFirst = m->dir.file(QStringLiteral("numbered-header-first.mov")).toStdString();
        MediaFixtures::writeVideo(m->headerFirst, layout);
        MediaFixtures::MovieLayout turned;
        turned.seconds = 1;
        turned.turn = 90;
        m->turned = m->dir.file(QStringLiteral("turned.mov")).toStdString();
        MediaFixtures::writeVideo(m->turned, turned);
        return m;
    }();
    return *movies;
}

int frameNumber(const PlayerFrame& f) {
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(f.width) * f.height);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            grey[static_cast<std::size_t>(y) * f.width + x] = f.bgra[static_cast<std::size_t>(y) * f.stride + x * 4 + 1];
    return MediaFixtures::barsNumber(grey.data(), f.width, f.height, f.width);
}

int shownNumber(PlayerEngine& e) {
    const auto f = e.currentFrame();
    return f ? frameNumber(*f) : -1;
}

struct Opened {
    std::shared_ptr<ManualSteadyClock> clock = std::make_shared<ManualSteadyClock>();
    std::shared_ptr<MemoryByteInput> input;
    std::unique_ptr<PlayerEngine> engine;
};

// An engine on the virtual clock over `input`, which a test may have
// throttled or starved before the engine reads a byte.
Opened openInput(std::shared_ptr<MemoryByteInput> input, PlayerEngine::Options options = {}) {
    Opened o;
    o.input = std::move(input);
    options.clock = o.clock;
    o.engine = std::make_unique<PlayerEngine>(o.input, options);
    return o;
}

Opened openMovie(const std::string& path, PlayerEngine::Options options = {}) {
    return openInput(MemoryByteInput::fromFile(path), options);
}

bool seekAndWait(PlayerEngine& e, double t) {
    auto done = std::make_shared<std::promise<bool>>();
    e.seek(t, [done](bool finished) { done->set_value(finished); });
    auto f = done->get_future();
    return f.wait_for(patience) == std::future_status::ready && f.get();
}

// Moves the virtual clock on in small steps, each once the engine has read
// far enough ahead that the step cannot outrun it.
void playFor(Opened& o, double seconds, double step = 0.1) {
    for (double gone = 0; gone < seconds - 1e-9; gone += step) {
        const double d = std::min(step, seconds - gone);
        ASSERT_TRUE(eventually([&] {
            return o.engine->atEnd() ||
                   o.engine->bufferedUntil() >= std::min(o.engine->currentTime() + d + 0.1, o.engine->duration());
        }));
        o.clock->advance(d);
    }
}

TEST(PlayerEngine, ExactSeekShowsTheTargetFrameAndItsSoundToTheSample) {
    auto o = openMovie(engineMovies().plain);
    EXPECT_NEAR(o.engine->duration(), kSeconds, 0.05);
    ASSERT_TRUE(seekAndWait(*o.engine, 2.5));
    EXPECT_EQ(shownNumber(*o.engine), 75);
    EXPECT_DOUBLE_EQ(o.engine->currentTime(), 2.5);

    o.engine->attachSoundOut(true);
    o.engine->play();
    ASSERT_TRUE(eventually([&] { return o.engine->status() == PlayerEngine::Status::playing; }));
    std::vector<float> buf(480 * 2);
    ASSERT_EQ(o.engine->pullSound(buf.data(), 480), 480u);
    // 2.5 s is the middle of a second; a millisecond is 0.0016 of the sawtooth.
    EXPECT_NEAR(secondFraction(buf[0]), 0.5, 0.001);
    EXPECT_FLOAT_EQ(buf[0], buf[1]);
    // The clock follows the sound handed out: 10 ms pulled.
    EXPECT_NEAR(o.engine->currentTime(), 2.51, 1e-9);
}

TEST(PlayerEngine, OneSecondOfPlayOnTheVirtualClockEndsAtFrame105) {
    auto o = openMovie(engineMovies().plain);
    ASSERT_TRUE(seekAndWait(*o.engine, 2.5));
    o.engine->play();
    ASSERT_TRUE(eventually([&] { return o.engine->status() == PlayerEngine::Status::playing; }));
    playFor(o, 1.0);
    EXPECT_NEAR(o.engine->currentTime(), 3.5, 1e-9);
    ASSERT_TRUE(eventually([&] { return shownNumber(*o.engine) == 105; })) << shownNumber(*o.engine);
}

TEST(PlayerEngine, PlayingStopsAtTheEnd) {
    auto o = openMovie(engineMovies().plain);
    ASSERT_TRUE(seekAndWait(*o.engine, kSeconds - 0.5));
    o.engine->play();
    ASSERT_TRUE(eventually([&] { return o.engine->status() == PlayerEngine::Status::playing; }));
    playFor(o, 1.0);
    EXPECT_TRUE(o.engine->atEnd());
    EXPECT_EQ(o.engine->status(), PlayerEngine::Status::paused);
    EXPECT_NEAR(o.engine->currentTime(), kSeconds, 0.05);
    EXPECT_EQ(shownNumber(*o.engine), 249);
}

TEST(PlayerEngine, ATurnedMovieShowsUprightAndFitsTheView) {
    struct Case {
        int viewW, viewH, w, h;
    };
    for (const Case c : {Case{0, 0, 48, 64}, Case{96, 96, 72, 96}, Case{240, 64, 48, 64}}) {
        PlayerEngine::Options options;
        options.viewWidth = c.viewW;
        options.viewHeight = c.viewH;
        auto o = openMovie(engineMovies().turned, options);
        EXPECT_EQ(o.engine->shownWidth(), 48);
        EXPECT_EQ(o.engine->shownHeight(), 64);
        ASSERT_TRUE(seekAndWait(*o.engine, 0.5));
        const auto f = o.engine->currentFrame();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->width, c.w) << c.viewW;
        EXPECT_EQ(f->height, c.h) << c.viewW;
        EXPECT_EQ(frameNumber(*f), 15);
    }
}

TEST(PlayerEngine, StartAtLeavesThePlayheadAtExactlyThatTime) {
    auto o = openMovie(engineMovies().plain);
    ASSERT_TRUE(seekAndWait(*o.engine, 1.0));
    ASSERT_TRUE(eventually([&] { return o.engine->bufferedUntil() >= 1.5; }));
    const double t = o.clock->now() + 0.5;
    o.engine->startAt(t);
    EXPECT_EQ(o.engine->status(), PlayerEngine::Status::waiting);
    EXPECT_EQ(o.engine->waitReason(), PlayerEngine::WaitReason::scheduled);
    o.clock->advance(0.5 - 1e-3);
    EXPECT_DOUBLE_EQ(o.engine->currentTime(), 1.0);
    EXPECT_EQ(o.engine->waitReason(), PlayerEngine::WaitReason::scheduled);
    o.clock->advance(1e-3);  // exactly t
    EXPECT_DOUBLE_EQ(o.engine->currentTime(), 1.0);
    EXPECT_EQ(o.engine->status(), PlayerEngine::Status::playing);
    EXPECT_EQ(shownNumber(*o.engine), 30);
    o.clock->advance(1 / kFps);
    EXPECT_NEAR(o.engine->currentTime(), 1.0 + 1 / kFps, 1e-9);
    EXPECT_EQ(shownNumber(*o.engine), 31);
}

TEST(PlayerEngine, AStarvedInputWaitsWithTheClockStillThenPlaysOn) {
    // Nothing past the packets of the first 0.8 s arrives, from the start:
    // starving the input only once the engine has read some of it would race
    // with bytes read before the mark and not yet demuxed. The header comes
    // first, so the movie opens; the engine reads a second ahead, so it ends
    // blocked at the mark, and only then is all it can play decoded.
    const std::string& path = engineMovies().headerFirst;
    auto input = MemoryByteInput::fromFile(path);
    const std::int64_t mark = MediaFixtures::firstPacketAtOrAfter(path, 0.8);
    ASSERT_GT(mark, 0);
    input->starveFrom(mark);
    auto o = openInput(std::move(input));
    ASSERT_TRUE(o.input->waitForBlockedRead());
    const double buffered = o.engine->bufferedUntil();
    EXPECT_GE(buffered, 0.6);
    o.engine->play();
    ASSERT_TRUE(eventually([&] { return o.engine->status() == PlayerEngine::Status::playing; }));
    o.clock->advance(buffered + 0.5);
    EXPECT_EQ(o.engine->status(), PlayerEngine::Status::waiting);
    EXPECT_EQ(o.engine->waitReason(), PlayerEngine::WaitReason::buffering);
    const double stalledAt = o.engine->currentTime();
    EXPECT_NEAR(stalledAt, buffered, 1e-9);
    o.clock->advance(3);
    EXPECT_DOUBLE_EQ(o.engine->currentTime(), stalledAt);

    o.input->feedAll();
    ASSERT_TRUE(eventually([&] { return o.engine->status() == PlayerEngine::Status::playing; }));
    EXPECT_DOUBLE_EQ(o.engine->currentTime(), stalledAt);
    o.clock->advance(0.2);
    EXPECT_NEAR(o.engine->currentTime(), stalledAt + 0.2, 1e-9);
}

// The file position of the first packet the demuxer reads after a seek to `t`.
std::int64_t packetAfterSeek(const std::string& path, double t) {
    std::int64_t at = -1;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return at;
    AVPacket* pkt = av_packet_alloc();
    av_seek_frame(fmt, -1, static_cast<std::int64_t>(t * AV_TIME_BASE), AVSEEK_FLAG_BACKWARD);
    if (av_read_frame(fmt, pkt) >= 0) at = pkt->pos;
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return at;
}

TEST(PlayerEngineInput, AReadBlockedOnALatchEndsOnSeekAndTheNextReadIsAtTheTarget) {
    auto o = openMovie(engineMovies().plain);
    ASSERT_TRUE(eventually([&] { return o.engine->bufferedUntil() >= 0.9; }));
    o.input->latch();
    o.engine->seek(6.0);
    ASSERT_TRUE(o.input->waitForBlockedRead());
    const std::size_t before = o.input->reads().size();

    auto done = std::make_shared<std::promise<bool>>();
    o.engine->seek(1.0, [done](bool finished) { done->set_value(finished); });
    ASSERT_TRUE(o.input->waitForReads(before + 1));
    EXPECT_EQ(o.input->reads()[before].answer, ByteInput::interrupted);
    // No read follows the interrupted one before the seek moved the position.
    o.input->release();
    auto f = done->get_future();
    ASSERT_EQ(f.wait_for(patience), std::future_status::ready);
    EXPECT_TRUE(f.get());
    const auto reads = o.input->reads();
    ASSERT_GT(reads.size(), before + 1);
    EXPECT_EQ(reads[before + 1].offset, packetAfterSeek(engineMovies().plain, 1.0));
    EXPECT_EQ(shownNumber(*o.engine), 30);
}

TEST(PlayerEngineInput, CloseEndsABlockedReadAndReadsNoMore) {
    auto o = openMovie(engineMovies().plain);
    ASSERT_TRUE(eventually([&] { return o.engine->bufferedUntil() >= 0.9; }));
    o.input->latch();
    auto seekDone = std::make_shared<std::promise<bool>>();
    o.engine->seek(6.0, [seekDone](bool finished) { seekDone->set_value(finished); });
    ASSERT_TRUE(o.input->waitForBlockedRead());
    auto closed = std::async(std::launch::async, [&] { o.engine->close(); });
    ASSERT_EQ(closed.wait_for(patience), std::future_status::ready);
    auto f = seekDone->get_future();
    ASSERT_EQ(f.wait_for(patience), std::future_status::ready);
    EXPECT_FALSE(f.get());
    const std::size_t after = o.input->reads().size();
    EXPECT_EQ(o.input->reads().back().answer, ByteInput::interrupted);
    o.input->release();
    EXPECT_EQ(o.input->readsInProgress(), 0);
    EXPECT_EQ(o.input->reads().size(), after);
}

TEST(PlayerEngineInput, APausedEngineReadsAboutASecondAhead) {
    auto o = openMovie(engineMovies().plain);
    ASSERT_TRUE(seekAndWait(*o.engine, 4.0));
    ASSERT_TRUE(eventually([&] { return o.engine->bufferedUntil() >= 4.9; }));
    // Settled: nothing more is read while the playhead stands.
    std::size_t count = 0;
    ASSERT_TRUE(eventually([&] {
        const std::size_t now = o.input->reads().size();
        const bool still = now == count;
        count = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return still && o.input->reads().size() == now;
    }));
    EXPECT_LE(o.engine->bufferedUntil(), 4.0 + 1.0 + 0.2);
    // Reads stop within one read buffer of the packets 1.5 s past the playhead.
    const std::int64_t limit = MediaFixtures::firstPacketAtOrAfter(engineMovies().plain, 5.5);
    ASSERT_GT(limit, 0);
    std::int64_t furthest = 0;
    for (const auto& r : o.input->reads())
        if (r.answer > 0 && r.offset < o.input->length() - 64 * 1024)  // the header's reads at the tail aside
            furthest = std::max(furthest, r.offset);
    EXPECT_LT(furthest, limit);
}

TEST(PlayerEngineInput, ShortReadsPlayTheSame) {
    auto o = openMovie(engineMovies().plain);
    o.input->throttle(777);
    ASSERT_TRUE(seekAndWait(*o.engine, 2.5));
    EXPECT_EQ(shownNumber(*o.engine), 75);
}

// Opens the file through inotify's eyes: whether anything opened `path`.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& path) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS);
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

std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void putBigEndian32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
std::uint32_t bigEndian32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// The movie with one track's data reference (`track`: 0 the first, the
// picture's) turned into an alias record (the kind of reference the QuickTime
// demuxer follows) naming `other`, one folder level up from the movie and
// down to the target, as a movie beside its media would say. The header
// follows the media data, so no chunk offset moves.
std::vector<std::uint8_t> referringMovie(const std::string& moviePath, const std::string& other, int track = 0) {
    auto b = fileBytes(moviePath);
    const auto find = [&](const char* type, std::size_t from) {
        for (std::size_t i = from; i + 4 <= b.size(); ++i)
            if (std::memcmp(&b[i], type, 4) == 0) return i - 4;
        return std::string::npos;
    };
    std::size_t dref = find("dref", 0);
    for (int t = 0; t < track && dref != std::string::npos; ++t) dref = find("dref", dref + 5);
    if (dref == std::string::npos) return {};
    const std::size_t entry = dref + 16;
    std::string path = other;
    if (path.size() % 2) path.push_back('\0');
    // Box header (12), the record's fixed part (150), one absolute-path
    // field (4 + path), the end mark (4).
    std::vector<std::uint8_t> box(12 + 150 + 4 + path.size() + 4, 0);
    putBigEndian32(box, 0, static_cast<std::uint32_t>(box.size()));
    std::memcpy(&box[4], "alis", 4);  // flags 0: the data is elsewhere
    std::size_t at = 12 + 10 + 1 + 27 + 12;
    const std::string name = "other.mov";
    box[at] = static_cast<std::uint8_t>(name.size());
    std::memcpy(&box[at + 1], name.data(), name.size());
    at += 1 + 63 + 16;
    box[at + 1] = 1;  // levels up from the movie
    box[at + 3] = 1;  // levels down to the target
    at += 4 + 16;
    box[at + 1] = 2;  // an absolute path
    box[at + 2] = static_cast<std::uint8_t>(path.size() >> 8);
    box[at + 3] = static_cast<std::uint8_t>(path.size());
    std::memcpy(&box[at + 4], path.data(), path.size());
    at += 4 + path.size();
    box[at] = 0xff;
    box[at + 1] = 0xff;
    const std::uint32_t oldSize = bigEndian32(b, entry);
    const auto delta = static_cast<std::uint32_t>(box.size()) - oldSize;
    // Every box that holds the entry grows with it.
    for (const char* parent : {"moov", "trak", "mdia", "minf", "dinf", "dref"}) {
        std::size_t at = std::string::npos;
        for (std::size_t i = find(parent, 0); i != std::string::npos && i < entry; i = find(parent, i + 5))
            if (i + bigEndian32(b, i) > entry) at = i;
        if (at != std::string::npos) putBigEndian32(b, at, bigEndian32(b, at) + delta);
    }
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(entry), b.begin() + static_cast<std::ptrdiff_t>(entry + oldSize));
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(entry), box.begin(), box.end());
    return b;
}

TEST(PlayerEngineInput, OutsideNamesInTheBytesOpenNothingElse) {
    TempDir dir;
    const std::string other = dir.file(QStringLiteral("other.mov")).toStdString();
    MediaFixtures::MovieLayout small;
    small.seconds = 1;
    MediaFixtures::writeVideo(other, small);
    OpenWatch watch(other);
    ASSERT_TRUE(watch.valid());

    // A playlist named like a movie: not a movie, so it does not open.
    const std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nfile://" + other +
                                 "\n#EXTINF:10,\n" + other + "\n#EXT-X-ENDLIST\n";
    auto m3u8 = std::make_shared<MemoryByteInput>(std::vector<std::uint8_t>(playlist.begin(), playlist.end()),
                                                  "clip.mp4");
    EXPECT_THROW(PlayerEngine(m3u8, {}), MediaError);

    // A movie whose track refers to the other file: it opens or fails on its
    // own bytes, never on the other file's.
    const auto bytes = referringMovie(engineMovies().plain, other);
    ASSERT_FALSE(bytes.empty());
    auto referring = std::make_shared<MemoryByteInput>(bytes, "referring.mov");
    // From the other file's folder, the reference's relative form names it too.
    char cwd[4096] = {0};
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir.path().toStdString().c_str()), 0);
    {
        // Its picture is not in these bytes, so it cannot play: it fails
        // rather than wait for a picture that never comes.
        PlayerEngine engine(referring, {});
        EXPECT_TRUE(eventually([&] { return !engine.failure().empty(); }));
        EXPECT_EQ(engine.failure(), kUnplayable);
        engine.close();
    }
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_FALSE(watch.opened());
}

// A movie's bytes whose reads landing in [from, to) wait (until interrupted,
// or until the hold moves off them): a remote movie whose later media never
// comes.
class HeldBytes final : public ByteInput {
public:
    explicit HeldBytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::int64_t length() const override { return static_cast<std::int64_t>(bytes_.size()); }
    std::string name() const override { return "held.mov"; }
    void hold(std::int64_t from, std::int64_t to) {
        {
            std::lock_guard lock(mutex_);
            from_ = from;
            to_ = to;
        }
        changed_.notify_all();
    }
    std::int64_t read(std::int64_t offset, std::span<std::uint8_t> buffer) override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return interrupts_ > 0 || offset < from_ || offset >= to_; });
        if (interrupts_ > 0) {
            --interrupts_;
            return interrupted;
        }
        if (offset >= length()) return endOfInput;
        std::int64_t end = std::min(offset + static_cast<std::int64_t>(buffer.size()), length());
        if (offset < from_) end = std::min(end, from_);
        std::memcpy(buffer.data(), bytes_.data() + offset, static_cast<std::size_t>(end - offset));
        return end - offset;
    }
    void interrupt() override {
        {
            std::lock_guard lock(mutex_);
            ++interrupts_;
        }
        changed_.notify_all();
    }

private:
    const std::vector<std::uint8_t> bytes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t from_ = 0;
    std::int64_t to_ = 0;
    int interrupts_ = 0;
};

// Where a movie's top-level media box carries its samples: [start, end).
std::pair<std::int64_t, std::int64_t> mediaPayload(const std::vector<std::uint8_t>& b) {
    for (std::size_t at = 0; at + 8 <= b.size();) {
        const std::uint32_t size = bigEndian32(b, at);
        if (size < 8) break;
        if (std::memcmp(&b[at + 4], "mdat", 4) == 0)
            return {static_cast<std::int64_t>(at + 8), static_cast<std::int64_t>(at + size)};
        at += size;
    }
    return {0, 0};
}

// A movie whose picture or sound lies in another file fails as soon as the
// demuxer has passed the sample it owes of that track, from the start or
// after a seek, with the rest of the media never read.
TEST(PlayerEngineInput, ATrackInAnotherFileFailsWithoutReadingOn) {
    struct Case {
        const char* name;
        int track;                     // whose data lies elsewhere: 0 the picture, 1 the sound
        std::optional<double> seekTo;  // before any media is read
        double heldFrom;               // the fraction of the media held from then on
    };
    const Case cases[] = {
        {"picture, from the start", 0, std::nullopt, 0.5},
        {"picture, after a seek", 0, 5.0, 0.85},
        {"sound, from the start", 1, std::nullopt, 0.5},
        {"sound, after a seek", 1, 5.0, 0.85},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = referringMovie(engineMovies().plain, "/nowhere/other.mov", c.track);
        ASSERT_FALSE(bytes.empty());
        const auto [mediaStart, mediaEnd] = mediaPayload(bytes);
        ASSERT_LT(mediaStart, mediaEnd);
        const auto at = [&](double fraction) {
            return mediaStart + static_cast<std::int64_t>(fraction * static_cast<double>(mediaEnd - mediaStart));
        };
        auto input = std::make_shared<HeldBytes>(bytes);
        input->hold(c.seekTo ? mediaStart : at(c.heldFrom), mediaEnd);
        PlayerEngine::Options options;
        options.clock = std::make_shared<ManualSteadyClock>();
        PlayerEngine engine(input, options);
        EXPECT_TRUE(engine.hasVideo());
        EXPECT_TRUE(engine.hasSound());
        std::optional<std::future<bool>> seek;
        if (c.seekTo) {
            auto done = std::make_shared<std::promise<bool>>();
            seek = done->get_future();
            engine.seek(*c.seekTo, [done](bool finished) { done->set_value(finished); });
            input->hold(at(c.heldFrom), mediaEnd);
        }
        EXPECT_TRUE(eventually([&] { return !engine.failure().empty(); }));
        EXPECT_EQ(engine.failure(), kUnplayable);
        // Nothing is left to wait for: a seek under way ends.
        if (seek) {
            EXPECT_EQ(seek->wait_for(patience), std::future_status::ready);
        }
        engine.close();
    }
}

TEST(PlayerEngineInput, RandomCallsFromSeveralThreadsStayWhole) {
    auto o = openMovie(engineMovies().plain);
    o.input->throttle(4096);
    std::atomic<int> callbacks{0};
    auto caller = [&](unsigned seed, int calls) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> at(-1, kSeconds + 1);
        std::vector<float> buf(256 * 2);
        for (int i = 0; i < calls; ++i) {
            switch (rng() % 10) {
            case 0: o.engine->seek(at(rng), [&](bool) { ++callbacks; }); break;
            case 1: o.engine->play(); break;
            case 2: o.engine->pause(); break;
            case 3: o.engine->startAt(o.clock->now() + 0.1); break;
            case 4: o.engine->currentFrame(); break;
            case 5: o.engine->pullSound(buf.data(), 256); break;
            case 6: o.engine->attachSoundOut(rng() % 2 == 0); break;
            case 7: o.engine->setViewSize(static_cast<int>(rng() % 200), static_cast<int>(rng() % 200)); break;
            case 8: o.clock->advance(0.05); break;
            default: o.engine->preroll([&](bool) { ++callbacks; }); break;
            }
        }
    };
    std::thread a(caller, 1u, 350), b(caller, 2u, 350);
    caller(3u, 300);
    a.join();
    b.join();
    o.engine->close();
    const int answered = callbacks.load();
    o.engine->seek(1.0, [&](bool finished) { EXPECT_FALSE(finished); });
    EXPECT_GT(answered, 0);
}

}  // namespace
}  // namespace sonark::test
