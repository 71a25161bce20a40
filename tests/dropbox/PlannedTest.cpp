// The plan stage of a remote read against the loopback server: a fake
// Dropbox port hands out links to the served movie, a fake link-traffic port
// says whether a link is at its ceiling and counts what was read, and the
// window and the link pool run on the rig's fake clock.
#include "RemoteTestKit.h"
#include "ScanBytesKit.h"

#include "core/DropboxFailure.h"
#include "core/RemoteAudioFailure.h"
#include "dropbox/Planned.h"
#include "dropbox/remote/DropboxPlans.h"
#include "footage/DropboxPorts.h"
#include "foundation/concurrency/TimeoutError.h"

#include <gtest/gtest.h>

#include <QDir>

#include <atomic>
#include <mutex>

namespace sonark::dropbox {
namespace {

namespace Plans = DropboxPlans;
using ::sonark::dropbox::scan_rig::ScanRig;

// Hands out the same address for any path and counts how often it was asked. A test changes size
// between two calls to play a file that was replaced on the server; both counters are atomic
// because the planner may ask from another thread than the one that runs the test.
class LinkingDropbox final : public Dropbox {
public:
    // In size(size) the outer name is the member and the inner one the parameter.
    LinkingDropbox(QUrl url, qint64 size) : url_(std::move(url)), size(size) {}
    bool isConnected() override { return true; }
    Link temporaryLink(const QString&, bool, std::stop_token) override {
        ++calls;
        return {url_, size.load()};
    }
private:
    const QUrl url_;

public:
    std::atomic<int> calls = 0;
    std::atomic<qint64> size;
};

// Keeps each call of count() as an entry of its own instead of summing them, so that a test can
// tell traffic told once from the same traffic told in two parts. The ceiling flag answers for any
// source and has to be set before the planning starts.
class CountedLinks final : public LinkTraffic {
public:
    // The lock orders the appends among themselves; the tests read the list without it, after the
    // planning call has ended.
    void count(const QString& source, qint64 requests, qint64 bytes) override {
        std::lock_guard guard(lock);
        counted.push_back({source, requests, bytes});
    }
    bool atCeiling(const QString&, double) override { return ceiling; }

    struct Counted {
        QString source;
        qint64 requests = 0;
        qint64 bytes = 0;
    };
    std::mutex lock;
    std::vector<Counted> counted;
    bool ceiling = false;
};

const QString kPath = QStringLiteral("/Clips/A.mov");
// The "l:" prefix marks a shared link's video, and the part after it, src1, is the source under
// which its traffic is counted.
const QString kLinkVideo = QStringLiteral("l:src1:file9");

// Plans and links are remembered for the whole process and plans also on disk, so the fixture
// clears both; otherwise a plan from one test would answer the next one and no request would reach
// the server.
class PlannedTest : public ::testing::Test {
protected:
    void SetUp() override {
        Plans::forgetMemory();
        Plans::forgetLinks();
        QDir(Plans::plansFolder()).removeRecursively();
        QDir(Plans::partialFolder()).removeRecursively();
        movie = sonark::test::qbytes(sonark::test::fastStart());
        rig.contents.assign(movie.constData(), std::size_t(movie.size()));
        const QString file = rig.folder.file("movie.mp4");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(movie);
        // Closing writes out what is still buffered, so that the server finds the whole movie in
        // the file.
        out.close();
        rig.server.serveFile(::sonark::dropbox::scan_rig::scanLinkPath, file.toStdString());
        dropbox = std::make_unique<LinkingDropbox>(rig.url(), qint64(movie.size()));
    }
    // The multi-range state also belongs to the process and has to go back to unknown for later
    // tests. The folders on disk are left as they are, since SetUp empties them.
    void TearDown() override {
        Plans::forgetMemory();
        Plans::forgetLinks();
        setDropboxMultiRange(MultiRange::unknown);
    }

    // The parts point into the rig and the fixture, so a Planned built from them must not outlive
    // the test. The multi-range check is replaced by a counter and sends nothing; the ticker stays
    // unset, and the stall test puts in its own.
    Planned::Parts parts() {
        Planned::Parts p;
        p.clock = rig.clock;
        p.window = &rig.window;
        p.pool = &rig.pool;
        p.settings = &rig.settings;
        p.sessions = &rig.sessions;
        p.traffic = &links;
        p.checkMultiRange = [this](const QUrl&, qint64, std::stop_token) { ++checks; };
        return p;
    }
    // A plan made by hand for the figures.
    std::shared_ptr<Planned> handMade(std::vector<RemoteAudio::Range> ranges, std::size_t batches, bool multi,
                                      Strategy strategy, qint64 length, qint64 audio) {
        Planned::Facts facts;
        facts.target = kPath;
        auto prepared = std::make_shared<RemoteAudio::Prepared>();
        prepared->audioBytes = audio;
        facts.prepared = prepared;
        facts.length = length;
        facts.ranges = std::move(ranges);
        // Batch i holds just the index i. With 100 batches over one range most indices name no
        // range, which does no harm while a test asks for the figures and reads nothing.
        for (std::size_t i = 0; i < batches; ++i) facts.batches.push_back({i});
        facts.multi = multi;
        facts.strategy = strategy;
        return std::make_shared<Planned>(std::move(facts), *dropbox, rig.reader(multi), Planned::Traffic{}, parts());
    }
    // Planning waits on the fake clock, so it runs inside rig.driven, which steps that clock until
    // the work ends and hands back its result.
    std::shared_ptr<Planned> make(const QString& target, qint64 size) {
        return rig.driven([&] { return Planned::make(target, size, QString(), *dropbox, nullptr, {}, parts()); });
    }

    ScanRig rig;
    QByteArray movie;
    std::unique_ptr<LinkingDropbox> dropbox;
    CountedLinks links;
    int checks = 0;
};

TEST_F(PlannedTest, MakesThePlanFromTheLinkOrTheCache) {
    struct Case {
        const char* name;
        QString target;
        qint64 reported;  // the link's size
        bool multiState;  // the process learnt that several ranges work
    };
    for (const Case& c : {Case{"a Dropbox video", kPath, -1, true}, Case{"a link that reports no size", kPath, 0, true},
                          Case{"a link video, multi-range on", kLinkVideo, -1, true}}) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each case has to empty the caches itself to start
        // with a fresh plan.
        Plans::forgetMemory();
        Plans::forgetLinks();
        QDir(Plans::plansFolder()).removeRecursively();
        setDropboxMultiRange(c.multiState ? MultiRange::yes : MultiRange::unknown);
        // With both the setting and the process state in favour of several ranges, the false that
        // the link video gets below can come from its being a link alone.
        rig.settings.set(QStringLiteral("tune.multiRange"), true);
        // -1 stands for the movie's real size. A 0 is passed on as it is, and the plan must then
        // still carry the known size as its length.
        dropbox->size = c.reported < 0 ? movie.size() : c.reported;
        const bool isLink = c.target.startsWith(QStringLiteral("l:"));
        const qint64 known = movie.size();

        const std::size_t before = rig.server.log().size();
        const auto first = make(c.target, known);
        const auto& f = first->facts();
        EXPECT_EQ(f.length, known);
        // The second part of the key is the size and a bar, for example "5000|" for a file of
        // 5,000 bytes.
        EXPECT_EQ(f.key, Plans::cacheKey(c.target, QString::number(known) + QStringLiteral("|")));
        EXPECT_FALSE(f.planCached);
        EXPECT_GT(f.planRequests, 0);
        EXPECT_EQ(f.multi, !isLink);
        EXPECT_EQ(f.strategy, Strategy::single);
        ASSERT_EQ(f.ranges.size(), 1u);
        EXPECT_EQ(f.batches, (std::vector<std::vector<std::size_t>>{{0}}));
        // The counter is set back at the end of each round, so this speaks for the current case
        // only.
        EXPECT_EQ(checks > 0, !isLink);
        // The plan's own traffic is counted once, by the planner.
        EXPECT_EQ(first->untoldTraffic(), Planned::Traffic{});
        if (isLink) {
            ASSERT_EQ(links.counted.size(), 1u);
            EXPECT_EQ(links.counted.back().source, QStringLiteral("src1"));
            EXPECT_EQ(links.counted.back().requests, f.planRequests);
        }
        // The server's own log checks the plan's figure: a request that the planner forgot to
        // count would show up as a difference here.
        const std::size_t planned = rig.server.log().size();
        EXPECT_EQ(planned - before, std::size_t(f.planRequests));

        // Unchanged file, second read: the cached plan, nothing asked.
        const auto second = make(c.target, known);
        EXPECT_TRUE(second->facts().planCached);
        EXPECT_EQ(second->facts().planRequests, 0);
        EXPECT_EQ(second->facts().planBytes, 0);
        EXPECT_EQ(second->facts().ranges, f.ranges);
        // An unchanged log proves that the second plan came without any request, whatever its own
        // figures say.
        EXPECT_EQ(rig.server.log().size(), planned);
        // The cases share one fake, and the check for exactly one entry needs an empty list at the
        // start of each round.
        links.counted.clear();
        checks = 0;
    }
}

// Both checks after the catch matter: the refusal has to come before a link is asked for and
// before a byte is read, as either would add to the traffic of a link that is paused.
TEST_F(PlannedTest, ALinkAtItsCeilingIsRefusedBeforeAnyRequest) {
    links.ceiling = true;
    try {
        make(kLinkVideo, movie.size());
        FAIL() << "planned";
    } catch (const Dropbox::Failure& failure) {
        EXPECT_EQ(failure.kind(), Dropbox::Failure::Kind::linkPausedToday);
    }
    EXPECT_EQ(dropbox->calls, 0);
    EXPECT_TRUE(rig.server.log().empty());
}

TEST_F(PlannedTest, AFailedFreshPlanOfALinkVideoStillCountsItsTraffic) {
    // Not a movie: the head read comes back and the plan fails.
    const QString file = rig.folder.file("noise.bin");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(4'000, 'z'));
    out.close();
    // Serving under the same path puts this file in the movie's place.
    rig.server.serveFile(::sonark::dropbox::scan_rig::scanLinkPath, file.toStdString());
    dropbox->size = 4'000;
    EXPECT_THROW(make(kLinkVideo, 4'000), RemoteAudio::Failure);
    ASSERT_EQ(links.counted.size(), 1u);
    // The whole file fits into the head read, so one request with 4,000 bytes is all there is to
    // count, although no plan came of it.
    EXPECT_EQ(links.counted[0].requests, 1);
    EXPECT_EQ(links.counted[0].bytes, 4'000);
}

// untoldTraffic() hands out what was read since the last call and starts again from zero, which is
// why a second call right after the first gives nothing.
TEST_F(PlannedTest, TrafficIsToldOnceAndSurvivesARenewedLink) {
    const auto planned = make(kPath, movie.size());
    EXPECT_EQ(planned->untoldTraffic(), Planned::Traffic{});

    planned->link()->read({0, 10}, {});
    EXPECT_EQ(planned->untoldTraffic(), (Planned::Traffic{1, 10}));
    EXPECT_EQ(planned->untoldTraffic(), Planned::Traffic{});

    // Same size: another reader, the same key and ranges.
    planned->link()->read({0, 20}, {});
    const auto old = planned->link();
    rig.driven([&] {
        planned->renewLink({});
        return 0;
    });
    EXPECT_NE(planned->link(), old);
    planned->link()->read({0, 5}, {});
    // One read of 20 bytes before the renewal and one of 5 after it, by two different readers: the
    // sum must hold both, or the traffic of the replaced reader would be lost.
    EXPECT_EQ(planned->untoldTraffic(), (Planned::Traffic{2, 25}));

    // Another size: the partial file goes and the read fails.
    const auto& f = planned->facts();
    Plans::keepPartial(f.key, f.ranges, {{0, movie.mid(f.ranges[0].lower, f.ranges[0].length())}});
    // Without this check the empty result at the end would prove nothing, as the file might never
    // have been written.
    ASSERT_FALSE(Plans::loadPartial(f.key, f.ranges).empty());
    // One byte more is enough to count as another file, whose bytes must not be mixed with those
    // already kept.
    dropbox->size = movie.size() + 1;
    try {
        rig.driven([&] {
            planned->renewLink({});
            return 0;
        });
        FAIL() << "renewed";
    } catch (const RemoteAudio::Failure& failure) {
        EXPECT_EQ(failure.kind(), RemoteAudio::Failure::Case::sizeChanged);
    }
    EXPECT_TRUE(Plans::loadPartial(f.key, f.ranges).empty());
}

TEST_F(PlannedTest, APlanningStallIsStoppedByTheWatch) {
    // Every read of the head hears nothing: the watch stops the planning
    // once 60 s passed without a sign of life. The rig steps the clock in a
    // loop until the planner ends, so no single step is taken for life.
    sonark::test::FakeFault silent;
    silent.routed = true;
    silent.delay = std::chrono::milliseconds(3'000);
    // Enough silent answers that a repeated read meets silence again and not the served movie.
    for (int i = 0; i < 40; ++i) rig.server.script(::sonark::dropbox::scan_rig::scanLinkPath, silent);
    // A ticker on the rig's clock (the program's may still sleep on an
    // earlier test's clock).
    Watch::Ticker ticker(Watch::Ticker::Parts{rig.clock, nullptr});
    try {
        rig.driven([&] {
            auto p = parts();
            p.ticker = &ticker;
            return Planned::make(kPath, movie.size(), QString(), *dropbox, nullptr, {}, p);
        });
        FAIL() << "planned";
    } catch (const TimeoutError& timeout) {
        // The reason tells a stop by the watch from any other timeout.
        EXPECT_EQ(timeout.why(), std::optional<std::string>("stalled"));
    }
}

TEST_F(PlannedTest, PoolShareTimeAllowanceAndParallelism) {
    constexpr qint64 MiB = 1 << 20;
    constexpr qint64 KiB = 1 << 10;
    const auto single3 = handMade({{0, 3 * MiB}}, 1, false, Strategy::single, 10 * MiB, 3 * MiB);
    // 24 MiB and the 3 MiB of audio. The multi-range plan below has the same 24 MiB and its 300
    // KiB of audio, and 600 KiB on top.
    EXPECT_EQ(single3->poolBytes(), 27 * MiB);
    const auto multi = handMade({{0, 200 * KiB}, {300 * KiB, 400 * KiB}}, 1, true, Strategy::single,
                                10 * MiB, 300 * KiB);
    EXPECT_EQ(multi->poolBytes(), 6 * 4 * MiB + 300 * KiB + 2 * 300 * KiB);

    struct Case {
        const char* name;
        std::size_t batches;
        Strategy strategy;
        double seconds;
    };
    // The 100 batches and the ten-byte span meet in the same 560 s, while 2,000 batches raise it
    // to 820 s.
    for (const Case& c : {Case{"100 batches", 100, Strategy::single, 560}, Case{"2,000 batches", 2'000, Strategy::single, 820},
                          Case{"whole: the span's own time", 1, Strategy::wholeSpan, 560}}) {
        SCOPED_TRACE(c.name);
        const auto planned =
            handMade({{0, 10}}, c.batches, false, c.strategy, 5'000'000'000, 10);
        EXPECT_DOUBLE_EQ(planned->estimatedSeconds(), c.seconds);
    }
    // The file length is given as 10 and the range as 2,000,000,000 bytes, so the higher figure
    // can come only from the span to be read.
    const auto whole = handMade({{0, 2'000'000'000}}, 1, false, Strategy::wholeSpan, 10, 10);
    EXPECT_DOUBLE_EQ(whole->estimatedSeconds(), 2'060);

    EXPECT_EQ(whole->inflight(), 4);
    EXPECT_EQ(single3->inflight(), rig.window.perLink(rig.pool.heldLinks()));
}

TEST_F(PlannedTest, PiecesCountWhatWasResumedApartFromWhatArrives) {
    // The indices 0 and 3 leave a gap, as after a read that broke off. The 10 and 5 bytes count as
    // resumed; the 7 added later raise only the total, to 22.
    Pieces pieces({{0, QByteArray(10, 'a')}, {3, QByteArray(5, 'b')}});
    EXPECT_EQ(pieces.resumedBytes(), 15);
    pieces.add(1, QByteArray(7, 'c'));
    EXPECT_EQ(pieces.resumedBytes(), 15);
    EXPECT_EQ(pieces.totalBytes(), 22);
    EXPECT_EQ(pieces.bodies().size(), 3u);
}

}  // namespace
}  // namespace sonark::dropbox
