// A scan of a Dropbox video whose opener reads the sound through the remote
// read's port against the loopback server: the video's tile follows the
// read's reports (planned, started, the bytes of each answered request).
#include "WovenMovie.h"

#include "dropbox/WholeSpan.h"
#include "dropbox/remote/DropboxPlans.h"
#include "dropbox/remote/SoundRead.h"
#include "foundation/concurrency/FakeClock.h"
#include "foundation/concurrency/Traffic.h"
#include "scan/ScanEngineKit.h"
#include "support/FakeHttpsServer.h"
#include "support/TempDir.h"
#include "support/TestHttp.h"

#include <gtest/gtest.h>

#include <QDir>

#include <mutex>

namespace sonark::dropbox::sound_read_scan_test {

namespace Plans = DropboxPlans;

// Both the served file and the handed-out link use this path; if they differed, the read would not
// find the movie.
constexpr const char* kPortLinkPath = "/2/temp/portLink";

// The loopback server and what the read runs on, on the system's clock (the
// scan engine's own waits run on it too).
struct PortRig {
    PortRig() : sessions(test::TestHttp::options(server)) {}
    QUrl url() const {
        return QUrl(QString::fromStdString(test::TestHttp::url(kPortLinkPath, "content.dropboxapi.test")));
    }
    // Declaration order matters: `sessions` is built from `server` and `pool` points at `window`,
    // so each must come after what it uses. Destruction runs the other way round.
    test::FakeHttpsServer server;
    test::TempDir folder;
    ScanSession::Pool sessions;
    MemorySettingsStore settings;
    RequestWindow window{RequestWindow::Parts{Clock::system(), nullptr, std::nullopt}};
    DropboxPool pool{DropboxPool::Parts{Clock::system(), &window, nullptr, std::nullopt}};
};

// A Dropbox that is always connected and answers any path with the same link and size, so one
// instance stands for one served file.
class PortLinks final : public Dropbox {
public:
    PortLinks(QUrl url, qint64 size) : url_(std::move(url)), size_(size) {}
    bool isConnected() override { return true; }
    Link temporaryLink(const QString&, bool, std::stop_token) override { return {url_, size_}; }

private:
    const QUrl url_;
    const qint64 size_;
};

class SoundReadScanTest : public scantest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        addSource(QStringLiteral("d1"), QStringLiteral("dropbox"), 2, true, QStringLiteral("/"));
        // Traffic, the kept plans and links, and the multi-range answer outlive a single test. A
        // plan left in memory or in the plans folder would let the read skip its planning requests
        // and change the counts checked below.
        Traffic::shared().reset();
        Plans::forgetMemory();
        Plans::forgetLinks();
        QDir(Plans::plansFolder()).removeRecursively();
        // The expected strategy depends on this: with several ranges per request allowed, the
        // woven movie is read by ranges and not whole.
        setDropboxMultiRange(MultiRange::yes);
        rig.settings.set(QStringLiteral("tune.multiRange"), true);
    }
    void TearDown() override {
        Plans::forgetMemory();
        Plans::forgetLinks();
        // Back to unknown, so that a later test in the same process does not inherit this one's
        // answer.
        setDropboxMultiRange(MultiRange::unknown);
        EngineTest::TearDown();
    }

    PortRig rig;
};

TEST_F(SoundReadScanTest, TheTileFollowsTheRead) {
    const QString file = rig.folder.file("woven.mov");
    test::writeWovenMovie(file);
    const QByteArray movie = test::fileBytes(file);
    rig.server.serveFile(kPortLinkPath, file.toStdString());
    PortLinks links(rig.url(), movie.size());
    // Made of the source's id and the path; the tracker lookup below finds the tile by this same
    // string.
    const QString id = QStringLiteral("d:d1:/woven.mov");
    addVideo({.id = id, .source = QStringLiteral("d1"), .relPath = QStringLiteral("/woven.mov"), .size = movie.size()});

    auto wholeSettings = std::make_shared<MemorySettingsStore>();
    WholeSpan::Reads whole(WholeSpan::Reads::Parts{wholeSettings, Clock::system(), std::make_shared<FakeNetworkPath>(),
                                                   &rig.pool, [] {}});
    // Nobody advances this clock, so the watches cannot fire on a slow machine while everything
    // else runs on the system's clock.
    auto quietClock = std::make_shared<::sonark::FakeClock>();
    Watch::Ticker ticker(Watch::Ticker::Parts{quietClock, nullptr});
    DropboxAudio::ReadParts parts;
    parts.planned.clock = Clock::system();
    parts.planned.window = &rig.window;
    parts.planned.pool = &rig.pool;
    parts.planned.settings = &rig.settings;
    parts.planned.sessions = &rig.sessions;
    parts.planned.whole = &whole;
    parts.planned.ticker = &ticker;
    // The check does nothing: it sends no request that would add to the counts and leaves the
    // answer from SetUp standing.
    parts.planned.checkMultiRange = [](const QUrl&, qint64, std::stop_token) {};
    const std::shared_ptr<::sonark::DropboxAudio> port = DropboxAudio::port(parts);

    struct Seen {
        std::mutex lock;
        QStringList stages;
        std::optional<double> fraction;
        qint64 done = 0;
        qint64 planned = 0;
        DropboxSoundRead read;
    } seen;
    // The engine takes its seams when it is built, yet the report below needs the engine. This
    // pointer closes the circle: it is filled after construction and before run().
    std::atomic<ScanEngine*> engineRef{nullptr};
    ScanEngine::Seams seams;
    seams.open = [&](const ScanJob& job, std::stop_token stop,
                     const std::shared_ptr<const ScanEngine::FetchContext>& fetch) -> ScanEngine::Opened {
        EXPECT_TRUE(fetch);
        FetchContext context = fetch ? *fetch : FetchContext{};
        // Wraps the engine's report in a copy of its context. It calls on through `fetch`, since
        // `context.report` is by then this very lambda and would call itself without end.
        context.report = [&, fetch](const FetchEvent& event) {
            if (fetch && fetch->report) fetch->report(event);
            // Read after the engine has handled the event, so the tile already shows it; the other
            // way round, stage and fraction would lag one event behind.
            const auto item = engineRef.load()->tracker()->state().inFlight.value(id);
            std::lock_guard guard(seen.lock);
            // Repeats in a row are folded: the many progress reports of one fetch add a single
            // entry. The empty test comes first because back() needs an element.
            if (seen.stages.isEmpty() || seen.stages.back() != item.stage) seen.stages << item.stage;
            seen.fraction = item.fraction;
        };
        const DropboxSoundRead read = port->read(job.relPath, movie.size(), std::nullopt, links, &context, stop);
        {
            // Locked only for the copy, as the reports take the same lock.
            std::lock_guard guard(seen.lock);
            seen.read = read;
        }
        EXPECT_TRUE(QFile::exists(read.file));
        // The file stays until the caller says it is finished with it; done() is what deletes it.
        port->done(read);
        EXPECT_FALSE(QFile::exists(read.file));
        // The scan goes on with canned music, so its outcome does not hang on the sound that was
        // read.
        return scantest::opened(scantest::shortMusic());
    };
    seams.readSlots = Slots::make(4);
    ScanEngine engine(index, quick(), seams);
    // Must come before run(), whose jobs dereference the pointer in their reports.
    engineRef = &engine;
    engine.run(jobs(), {});

    std::lock_guard guard(seen.lock);
    // Stages are sampled only when the read reports, so one that came and went between two reports
    // would not be listed.
    EXPECT_EQ(seen.stages, (QStringList{"Waiting for a link", "Fetching the sound"}));
    // The last report counts: the final answered request brings the tile to full.
    EXPECT_EQ(seen.fraction, std::optional<double>(1.0));
    EXPECT_EQ(seen.read.strategy, QStringLiteral("single"));
    EXPECT_EQ(seen.read.ranges, 501);
    EXPECT_EQ(seen.read.size, movie.size());
    EXPECT_GT(seen.read.fetched, 0);
    // The 501 ranges travel many to a request, 16 requests in all for the sound; anything above 16
    // is the planning that came first.
    EXPECT_GT(seen.read.requests, 16);
}

}  // namespace sonark::dropbox::sound_read_scan_test
