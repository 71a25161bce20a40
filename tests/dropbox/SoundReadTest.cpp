// The remote sound read end to end against the loopback server: a fake
// Dropbox port hands out links to the served movie, the window, the link pool
// and the watches run on the rig's fake clock, and after every case nothing
// is left held: no stage note, no pool grant, no turn, no request in the
// window, no movie that was not handed out.
#include "RemoteTestKit.h"
#include "ScanBytesKit.h"
#include "SpacedMovie.h"
#include "WovenMovie.h"

#include "core/RemoteAudioFailure.h"
#include "core/WholeSpan.h"
#include "dropbox/WholeSpan.h"
#include "dropbox/remote/DropboxPlans.h"
#include "dropbox/remote/FileBytes.h"
#include "dropbox/remote/SoundRead.h"
#include "footage/FileError.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/TimeoutError.h"
#include "foundation/concurrency/Traffic.h"
#include "scan/ReadStages.h"
#include "support/JournalRecorder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace sonark::dropbox::sound_read_test {

namespace Plans = DropboxPlans;
using ::sonark::test::spacedMovie;
namespace Reader = DropboxAudio;
using ::sonark::dropbox::scan_rig::ScanRig;
using ::sonark::dropbox::scan_rig::scanLinkPath;

class SoundReadLinks final : public Dropbox {
public:
    explicit SoundReadLinks(QUrl url) : url_(std::move(url)) {}
    bool isConnected() override { return true; }
    Link temporaryLink(const QString&, bool, std::stop_token) override {
        ++calls;
        return {url_, size.load()};
    }
    std::atomic<int> calls = 0;
    std::atomic<qint64> size = 0;

private:
    const QUrl url_;
};

class SoundReadTraffic final : public LinkTraffic {
public:
    void count(const QString&, qint64, qint64) override {}
    bool atCeiling(const QString&, double) override { return false; }
};

const QString kPath = QStringLiteral("/Clips/A.mov");

// The sound chunk bytes of a movie, in chunk order.
QByteArray soundOf(const QString& file) {
    const auto bytes = FileBytes::open(file);
    if (!bytes) return {};
    const RemoteAudio::Prepared plan = RemoteAudio::prepare(*bytes, 1 << 29, {});
    QByteArray out;
    for (const auto& chunk : plan.chunks) out += bytes->read({chunk.offset, chunk.size}, {});
    return out;
}

class SoundReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        Traffic::shared().reset();
        Plans::forgetMemory();
        Plans::forgetLinks();
        QDir(Plans::plansFolder()).removeRecursively();
        QDir(Plans::partialFolder()).removeRecursively();
        QDir(Reader::folder()).removeRecursively();
        links = std::make_unique<SoundReadLinks>(rig.url());
        wholeSettings = std::make_shared<MemorySettingsStore>();
        whole = std::make_unique<WholeSpan::Reads>(
            WholeSpan::Reads::Parts{wholeSettings, rig.clock, path, &rig.pool, [] {}});
        setDropboxMultiRange(MultiRange::yes);
        rig.settings.set(QStringLiteral("tune.multiRange"), true);
    }
    void TearDown() override {
        // Nothing outlives a read.
        EXPECT_TRUE(stages.stages().isEmpty());
        EXPECT_EQ(rig.pool.heldLinks(), 0);
        EXPECT_EQ(rig.pool.heldBytes(), 0);
        EXPECT_EQ(turns->held(), 0);
        EXPECT_EQ(whole->turns()->held(), 0);
        EXPECT_EQ(rig.window.inFlight(), 0);
        for (const QString& name : QDir(Reader::folder()).entryList(QDir::Files)) {
            const QString file = Reader::folder() + u'/' + name;
            EXPECT_TRUE(handedOut.contains(file)) << name.toStdString();
            Reader::discard(file);
        }
        Traffic::shared().reset();
        Plans::forgetMemory();
        Plans::forgetLinks();
        setDropboxMultiRange(MultiRange::unknown);
    }

    // Serves `file` (its bytes `movie`) as the link's file.
    void serve(const QString& file, const QByteArray& movie, test::FakeRangeServing serving = {}) {
        rig.contents.assign(movie.constData(), std::size_t(movie.size()));
        rig.server.serveFile(scanLinkPath, file.toStdString(), serving);
        links->size = movie.size();
        source = movie;
        Plans::forgetLinks();  // a link of the file served before knows another size
    }
    QString woven() {
        const QString file = rig.folder.file("woven.mov");
        test::writeWovenMovie(file);
        serve(file, test::fileBytes(file));
        return file;
    }

    Reader::ReadParts parts() {
        Reader::ReadParts p;
        p.planned.clock = rig.clock;
        p.planned.window = &rig.window;
        p.planned.pool = &rig.pool;
        p.planned.settings = &rig.settings;
        p.planned.sessions = &rig.sessions;
        p.planned.traffic = &linkTraffic;
        p.planned.whole = whole.get();
        p.planned.checkMultiRange = [](const QUrl&, qint64, std::stop_token) {};
        // The watches tick on a clock of their own: they fire only where a
        // case lets them tick on the program's ticker, on the rig's clock.
        p.planned.ticker = watchesFire ? nullptr : &quietTicker;
        p.planTurns = turns;
        p.stages = &stages;
        return p;
    }

    // One read on a thread of its own with virtual time running on; its
    // result, or the error it threw.
    struct Outcome {
        std::optional<Reader::Read> read;
        std::exception_ptr error;
    };
    // `mayAdvance`: as the rig's; virtual time is held while it says no.
    Outcome readNow(const FetchContext* context, std::stop_token stop = {},
                    std::function<bool()> mayAdvance = [] { return true; }) {
        return rig.driven([&] {
            Outcome out;
            try {
                out.read = Reader::read(kPath, source.size(), std::nullopt, *links, context, stop, parts());
                handedOut.insert(out.read->url);
            } catch (...) {
                out.error = std::current_exception();
            }
            return out;
        }, mayAdvance);
    }

    ScanRig rig;
    std::shared_ptr<FakeClock> quietClock = std::make_shared<FakeClock>();
    Watch::Ticker quietTicker{Watch::Ticker::Parts{quietClock, nullptr}};
    bool watchesFire = false;
    std::unique_ptr<SoundReadLinks> links;
    SoundReadTraffic linkTraffic;
    std::shared_ptr<MemorySettingsStore> wholeSettings;
    std::shared_ptr<FakeNetworkPath> path = std::make_shared<FakeNetworkPath>();
    std::unique_ptr<WholeSpan::Reads> whole;
    std::shared_ptr<Turns> turns = Turns::make(Reader::planTurnCount);
    ReadStages stages;
    QSet<QString> handedOut;
    QByteArray source;
    test::JournalRecorder journal;
};

template <class E>
const E* errorOf(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const E& e) {
        return &e;
    } catch (...) {
    }
    return nullptr;
}

// A failure is of this type, or (empty) none.
std::string kindOf(const std::exception_ptr& error) {
    if (!error) return "ok";
    if (const auto* p = errorOf<Placeholder>(error)) return "placeholder: " + p->reason().toStdString();
    if (errorOf<WholeSpan::Next>(error)) return "next";
    if (const auto* w = errorOf<WholeSpan::Waiting>(error)) return "waiting: " + w->why().toStdString();
    if (const auto* t = errorOf<TimeoutError>(error)) return "timeout: " + t->why().value_or("");
    if (errorOf<CancellationError>(error)) return "cancelled";
    if (const auto* f = errorOf<RemoteAudio::Failure>(error)) return std::string("failure: ") + f->code();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
}

TEST_F(SoundReadTest, WovenMovieOnAMultiPartServerAndItsCachedPlan) {
    woven();
    FetchContext context;
    context.videoID = QStringLiteral("v1");
    std::vector<std::string> events;
    context.report = [&](const FetchEvent& event) {
        if (std::holds_alternative<FetchEvents::Planned>(event)) events.push_back("planned");
        if (std::holds_alternative<FetchEvents::Started>(event)) events.push_back("started");
        if (std::holds_alternative<FetchEvents::Progress>(event)) events.push_back("progress");
    };
    const Outcome first = readNow(&context);
    ASSERT_EQ(kindOf(first.error), "ok");
    const Reader::Read& read = *first.read;
    EXPECT_EQ(read.strategy, Strategy::single);
    EXPECT_EQ(read.ranges, 501);
    EXPECT_EQ(read.size, source.size());
    EXPECT_EQ(soundOf(read.url), soundOf(rig.folder.file("woven.mov")));
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], "planned");
    EXPECT_EQ(events[1], "started");
    EXPECT_EQ(std::count(events.begin(), events.end(), "progress"), 16);

    const auto lines = journal.named(QStringLiteral("dropbox.read"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value(QStringLiteral("planned")).toInt(), 16);
    EXPECT_TRUE(lines[0].value(QStringLiteral("multi")).toBool());
    EXPECT_EQ(lines[0].value(QStringLiteral("result")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(lines[0].value(QStringLiteral("kind")).toString(), QStringLiteral("normal"));
    EXPECT_FALSE(lines[0].value(QStringLiteral("planCached")).toBool());
    EXPECT_FALSE(lines[0].contains(QStringLiteral("attempts")));
    EXPECT_FALSE(lines[0].contains(QStringLiteral("route")));

    // The same file again: the kept plan, no head or index read.
    const std::size_t before = rig.server.log().size();
    const Outcome second = readNow(&context);
    ASSERT_EQ(kindOf(second.error), "ok");
    EXPECT_EQ(soundOf(second.read->url), soundOf(read.url));
    const auto again = journal.named(QStringLiteral("dropbox.read"));
    ASSERT_EQ(again.size(), 2u);
    EXPECT_TRUE(again[1].value(QStringLiteral("planCached")).toBool());
    const auto log = rig.server.log();
    EXPECT_EQ(log.size() - before, 16u);
    for (std::size_t i = before; i < log.size(); ++i)
        EXPECT_NE(log[i].header("range").find(','), std::string::npos) << "a single-range request: planning";
}

// The woven movie where Dropbox refuses several ranges at once: read whole.
TEST_F(SoundReadTest, WovenMovieWithoutMultiRange) {
    struct Case {
        const char* name;
        bool wholeLane;
        bool meteredAtTurn;  // the path turns metered while the read waits for its whole-read turn
        std::string outcome;
        int wholeLines;  // "dropbox.wholeSpan" files=1
    };
    const Case cases[] = {
        {"off the whole-file lane", false, false, "next", 0},
        {"on the whole-file lane", true, false, "ok", 1},
        {"metered when the turn comes", true, true,
         std::string("waiting: ") + WholeSpan::metered, 0},
    };
    woven();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setDropboxMultiRange(MultiRange::no);
        path->setMetered(false);
        const std::size_t linesBefore = journal.named(QStringLiteral("dropbox.wholeSpan")).size();
        const qint64 todayBefore = whole->bytesToday();
        FetchContext context;
        context.videoID = QStringLiteral("v2");
        context.wholeLane = c.wholeLane;

        std::vector<Turns::Turn> taken;
        if (c.meteredAtTurn)
            for (int i = 0; i < WholeSpan::turnCount; ++i) taken.push_back(*whole->turns()->acquire());
        std::thread releaser;
        if (c.meteredAtTurn) {
            releaser = std::thread([&] {
                for (int i = 0; i < 5'000 && whole->turns()->waiting() == 0; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                path->setMetered(true);
                taken.clear();
            });
        }
        const std::size_t requestsBefore = rig.server.log().size();
        const Outcome out = readNow(&context);
        if (releaser.joinable()) releaser.join();
        EXPECT_EQ(kindOf(out.error), c.outcome);
        EXPECT_EQ(journal.named(QStringLiteral("dropbox.wholeSpan")).size() - linesBefore, std::size_t(c.wholeLines));
        if (c.outcome == "ok") {
            EXPECT_EQ(out.read->strategy, Strategy::wholeSpan);
            EXPECT_EQ(soundOf(out.read->url), soundOf(rig.folder.file("woven.mov")));
            EXPECT_GT(whole->bytesToday(), todayBefore);
        } else {
            // Planned from the kept plan or the network, but nothing fetched.
            for (std::size_t i = requestsBefore; i < rig.server.log().size(); ++i)
                EXPECT_NE(rig.server.log()[i].header("range"), "bytes=0-" + std::to_string(source.size() - 1));
        }
    }
}

TEST_F(SoundReadTest, PlanFailuresAndRefusals) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        bool firstPass;
        std::string outcome;
        QString failedWhy;  // the "dropbox.readFailed" of the plan stage, or empty
        bool deferred;
    };
    const auto fragmented = [this] {
        const QString file = rig.folder.file("fragmented.mp4");
        serve(file, test::ffmpegMovie(file, true, true));
    };
    const auto slivers = [this] {
        const QString file = rig.folder.file("slivers.mov");
        serve(file, spacedMovie(file, 450, 200'000));
        setDropboxMultiRange(MultiRange::no);
        wholeSettings->set(QStringLiteral("dropbox.wholeSpanGBPerDay"), 0);
    };
    const Case cases[] = {
        {"a streaming-format video", fragmented, true,
         "placeholder: A streaming-format video: its sound can't be read from Dropbox on its own. ",
         QStringLiteral("fragmented"), false},
        {"slivers on a first pass", slivers, true, "failure: deferred", {}, true},
        {"slivers on a later pass", slivers, false, "ok", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        const std::size_t failedBefore = journal.named(QStringLiteral("dropbox.readFailed")).size();
        const std::size_t deferredBefore = journal.named(QStringLiteral("dropbox.deferred")).size();
        FetchContext context;
        context.firstPass = c.firstPass;
        context.videoID = QStringLiteral("v3");
        const std::size_t before = rig.server.log().size();
        const Outcome out = readNow(&context);
        const std::string kind = kindOf(out.error);
        EXPECT_EQ(kind.substr(0, c.outcome.size()), c.outcome);
        auto failed = journal.named(QStringLiteral("dropbox.readFailed"));
        failed.erase(failed.begin(), failed.begin() + qsizetype(failedBefore));
        if (c.failedWhy.isEmpty()) {
            EXPECT_TRUE(failed.empty());
        } else {
            ASSERT_EQ(failed.size(), 1u);
            EXPECT_EQ(failed[0].value(QStringLiteral("why")).toString(), c.failedWhy);
            EXPECT_EQ(failed[0].value(QStringLiteral("stage")).toString(), QStringLiteral("plan"));
            EXPECT_TRUE(failed[0].value(QStringLiteral("permanent")).toBool());
        }
        EXPECT_EQ(journal.named(QStringLiteral("dropbox.deferred")).size() - deferredBefore, c.deferred ? 1u : 0u);
        if (c.deferred) {
            // Planned only: every request was a planning read (the head first).
            const auto log = rig.server.log();
            EXPECT_LE(log.size() - before, 3u);
        }
        if (c.outcome == "ok") {
            EXPECT_EQ(soundOf(out.read->url).size(), 450 * 100);
        }
    }
}

TEST_F(SoundReadTest, StopsEndTheReadWithNothingLeft) {
    woven();
    FetchContext context;
    {
        SCOPED_TRACE("during planning: the head read stalls, the caller stops meanwhile");
        std::stop_source stopper;
        rig.server.script(scanLinkPath, test::FakeFault{{}, std::chrono::milliseconds(0), 0, std::nullopt, false, true});
        // The stop comes once the server holds the head read: a stop before
        // that request went out would leave the stall scripted for the next
        // read, which nothing stops.
        std::thread stopping([&] {
            for (int i = 0; i < 30'000 && (stages.countByStage()[QStringLiteral("plan")] == 0 || rig.server.stalls() == 0);
                 ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stopper.request_stop();
        });
        const Outcome out = readNow(&context, stopper.get_token());
        stopping.join();
        EXPECT_EQ(kindOf(out.error), "cancelled");
        EXPECT_EQ(rig.server.stalls(), 1u);
        EXPECT_TRUE(journal.named(QStringLiteral("dropbox.readFailed")).empty());
    }
    {
        SCOPED_TRACE("after the movie was written");
        std::stop_source stopper;
        std::atomic<int> failed = 0;
        setJournalHook([&](const QString& event, const QVariantMap&) {
            if (event == u"dropbox.read") stopper.request_stop();
            if (event == u"dropbox.readFailed") ++failed;
        });
        const Outcome out = readNow(&context, stopper.get_token());
        setJournalHook({});
        EXPECT_EQ(kindOf(out.error), "cancelled");
        EXPECT_EQ(failed, 0);
    }
    EXPECT_TRUE(QDir(Reader::folder()).entryList(QDir::Files).isEmpty());
}

// Serves `movie` by single ranges, failing every range from `failFrom` on
// with 500 while `failing` is set.
test::FakeResponse rangeAnswer(const test::FakeRequest& request, const QByteArray& movie, qint64 failFrom, bool failing) {
    const std::string range = request.header("range");
    qint64 lower = 0;
    qint64 upper = movie.size() - 1;
    if (std::sscanf(range.c_str(), "bytes=%lld-%lld", &lower, &upper) < 1) return {200, {}, movie.toStdString()};
    upper = std::min<qint64>(upper, movie.size() - 1);
    if (failing && lower >= failFrom) return {500, {}, "down"};
    test::FakeResponse answer{206, {}, movie.mid(lower, upper - lower + 1).toStdString()};
    answer.headers.emplace_back("Content-Range", "bytes " + std::to_string(lower) + "-" + std::to_string(upper) + "/" +
                                                     std::to_string(movie.size()));
    return answer;
}

TEST_F(SoundReadTest, AFetchThatKeepsFailingRetriesGivesUpAndTheNextReadResumes) {
    const QString file = rig.folder.file("spaced.mov");
    const QByteArray movie = spacedMovie(file, 50, 100'000);
    rig.contents.assign(movie.constData(), std::size_t(movie.size()));
    links->size = movie.size();
    source = movie;
    setDropboxMultiRange(MultiRange::no);
    wholeSettings->set(QStringLiteral("dropbox.wholeSpanGBPerDay"), 0);
    // The 31st chunk and every one after it.
    const auto bytes = FileBytes::open(file);
    const RemoteAudio::Prepared plan = RemoteAudio::prepare(*bytes, 1 << 29, {});
    ASSERT_EQ(plan.chunks.size(), 50u);
    const qint64 failFrom = plan.chunks[30].offset;
    std::atomic<bool> failing = true;
    rig.server.route("GET", scanLinkPath, [&](const test::FakeRequest& request) {
        return rangeAnswer(request, movie, failFrom, failing);
    });

    // Reads have run at a fifth of a request a second through one link: the
    // fetch is expected to take minutes, so every retry is within its time.
    rig.pool.updatePerLink(20, 100);
    FetchContext context;
    const Outcome failed = readNow(&context);
    EXPECT_EQ(kindOf(failed.error), "failure: http500");
    const auto retries = journal.named(QStringLiteral("dropbox.readRetry"));
    ASSERT_EQ(retries.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(retries[std::size_t(i)].value(QStringLiteral("attempt")).toInt(), i + 1);
        EXPECT_DOUBLE_EQ(retries[std::size_t(i)].value(QStringLiteral("wait")).toDouble(), Reader::retryWaits[std::size_t(i)]);
    }
    const auto sleeps = rig.clock->sleepLog();
    for (double wait : Reader::retryWaits) EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), wait), sleeps.end()) << wait;
    const auto gaveUp = journal.named(QStringLiteral("dropbox.readFailed"));
    ASSERT_EQ(gaveUp.size(), 1u);
    EXPECT_EQ(gaveUp[0].value(QStringLiteral("have")).toInt(), 30);
    EXPECT_FALSE(gaveUp[0].value(QStringLiteral("permanent")).toBool());
    const QString key = Plans::cacheKey(kPath, QString::number(movie.size()) + QStringLiteral("|"));
    std::vector<RemoteAudio::Range> ranges;
    for (const auto& chunk : plan.chunks) ranges.push_back({chunk.offset, chunk.offset + chunk.size});
    EXPECT_EQ(Plans::loadPartial(key, ranges).size(), 30u);

    // The server is back: only the other 20 are asked.
    failing = false;
    const std::size_t before = rig.server.log().size();
    const Outcome resumed = readNow(&context);
    ASSERT_EQ(kindOf(resumed.error), "ok");
    // (A request the failed read sent as it stopped may be logged late: the
    // ranges asked are counted, not the lines.)
    std::set<std::string> asked;
    const auto log = rig.server.log();
    for (std::size_t i = before; i < log.size(); ++i) {
        long long lower = -1;
        std::sscanf(log[i].header("range").c_str(), "bytes=%lld-", &lower);
        EXPECT_GE(lower, failFrom);
        asked.insert(log[i].header("range"));
    }
    EXPECT_EQ(asked.size(), 20u);
    const auto read = journal.named(QStringLiteral("dropbox.read"));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].value(QStringLiteral("resumed")).toInt(), 30);
    EXPECT_TRUE(Plans::loadPartial(key, ranges).empty());
    QByteArray expected;
    for (int i = 0; i < 50; ++i) expected += QByteArray(100, char(i));
    EXPECT_EQ(soundOf(resumed.read->url), expected);
}

// The time the attempts themselves took counts against the fetch's
// estimate; the waits between them do not. The failing server moves the
// rig's clock on as it gives the first failure of each attempt: the time it
// takes decides, by a margin far beyond what virtual time runs on meanwhile.
TEST_F(SoundReadTest, ARetryIsSkippedOnceTheAttemptsTookTheEstimate) {
    struct Case {
        const char* name;
        double perAttempt;  // seconds the first failing answer of each attempt takes
        int retries;
    };
    // The estimate is 2 × 50 requests at 0.2 a second + 20 = 520 s.
    const Case cases[] = {
        {"the first attempt took it", 600, 0},
        {"the first two took it together", 300, 1},
    };
    const QString file = rig.folder.file("spaced.mov");
    const QByteArray movie = spacedMovie(file, 50, 100'000);
    rig.contents.assign(movie.constData(), std::size_t(movie.size()));
    links->size = movie.size();
    source = movie;
    setDropboxMultiRange(MultiRange::no);
    wholeSettings->set(QStringLiteral("dropbox.wholeSpanGBPerDay"), 0);
    // Only the last chunk fails: the other requests an attempt may leave in
    // flight as it ends all succeed, so no failing answer of an attempt
    // reaches the server after it ended.
    const auto bytes = FileBytes::open(file);
    const qint64 failFrom = RemoteAudio::prepare(*bytes, 1 << 29, {}).chunks[49].offset;
    std::atomic<double> perAttempt = 0;
    std::atomic<std::size_t> slowed = 0;  // attempts whose failure took its time already
    rig.server.route("GET", scanLinkPath, [&](const test::FakeRequest& request) {
        test::FakeResponse answer = rangeAnswer(request, movie, failFrom, true);
        if (answer.status == 500) {
            // The "dropbox.readRetry" line comes before the next attempt starts.
            const std::size_t attempt = journal.named(QStringLiteral("dropbox.readRetry")).size() + 1;
            if (slowed.load() < attempt) {
                slowed = attempt;
                rig.clock->advance(perAttempt);
            }
        }
        return answer;
    });
    rig.pool.updatePerLink(20, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(Plans::partialFolder()).removeRecursively();
        const std::size_t retriesBefore = journal.named(QStringLiteral("dropbox.readRetry")).size();
        const std::size_t failedBefore = journal.named(QStringLiteral("dropbox.readFailed")).size();
        perAttempt = c.perAttempt;
        slowed = retriesBefore;
        FetchContext context;
        const Outcome out = readNow(&context);
        EXPECT_NE(kindOf(out.error), "ok");
        EXPECT_EQ(journal.named(QStringLiteral("dropbox.readRetry")).size() - retriesBefore, std::size_t(c.retries));
        EXPECT_EQ(journal.named(QStringLiteral("dropbox.readFailed")).size() - failedBefore, 1u);
    }
}

TEST_F(SoundReadTest, AStaleLinkIsRenewedOnce) {
    woven();
    FetchContext context;
    ASSERT_EQ(kindOf(readNow(&context).error), "ok");  // the plan is kept now

    struct Case {
        const char* name;
        qint64 renewedSize;  // what the renewed link reports
        std::string outcome;
    };
    for (const Case& c : {Case{"same size", source.size(), "ok"}, Case{"another size", source.size() + 1, "failure: sizeChanged"}}) {
        SCOPED_TRACE(c.name);
        const std::size_t readsBefore = journal.named(QStringLiteral("dropbox.read")).size();
        const int callsBefore = links->calls;
        links->size = c.renewedSize;
        test::FakeFault expired;
        expired.response = {403, {}, "expired"};
        rig.server.script(scanLinkPath, expired);
        const Outcome out = readNow(&context);
        EXPECT_EQ(kindOf(out.error), c.outcome);
        EXPECT_EQ(links->calls - callsBefore, 1);
        if (c.outcome == "ok") {
            const auto read = journal.named(QStringLiteral("dropbox.read"));
            ASSERT_EQ(read.size(), readsBefore + 1);
            EXPECT_EQ(read.back().value(QStringLiteral("attempts")).toInt(), 2);
        } else {
            EXPECT_TRUE(QDir(Plans::partialFolder()).entryList(QDir::Files).isEmpty());
        }
        // The link stays cached: the next case plans from it and its kept plan.
    }
}

TEST_F(SoundReadTest, AStalledFetchEndsWithoutRetry) {
    woven();
    FetchContext context;
    ASSERT_EQ(kindOf(readNow(&context).error), "ok");  // the plan is kept now
    watchesFire = true;
    // Silence: not even the head of an answer comes.
    test::FakeFault silent;
    silent.routed = true;
    silent.delay = std::chrono::milliseconds(3'000);
    for (int i = 0; i < 40; ++i) rig.server.script(scanLinkPath, silent);
    const Outcome out = readNow(&context);
    EXPECT_EQ(kindOf(out.error), "timeout: stalled");
    EXPECT_TRUE(journal.named(QStringLiteral("dropbox.readRetry")).empty());
    const auto failed = journal.named(QStringLiteral("dropbox.readFailed"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].value(QStringLiteral("why")).toString(), QStringLiteral("stalled"));
}

// A whole read on the whole-file lane whose bytes come too slowly to end
// sooner than the 450 requests of a read by ranges would: deferred, the
// video remembered as slow to read whole, no movie and no give-up line.
TEST_F(SoundReadTest, ASlowWholeReadIsDeferred) {
    const QString file = rig.folder.file("slivers.mov");
    serve(file, spacedMovie(file, 450, 200'000));
    setDropboxMultiRange(MultiRange::no);
    FetchContext context;
    context.videoID = QStringLiteral("v-slow");
    context.wholeLane = true;
    // Once planned, every answer sends its head and a few bytes, then nothing.
    context.report = [&](const FetchEvent& event) {
        if (!std::holds_alternative<FetchEvents::Planned>(event)) return;
        test::FakeFault trickle;
        trickle.routed = true;
        trickle.stallAfter = 4'096;
        for (int i = 0; i < 40; ++i) rig.server.script(scanLinkPath, trickle);
    };
    watchesFire = true;
    const Outcome out = readNow(&context);
    EXPECT_EQ(kindOf(out.error), "failure: deferred");
    const auto slow = journal.named(QStringLiteral("dropbox.wholeSpanSlow"));
    ASSERT_EQ(slow.size(), 1u);
    EXPECT_EQ(slow[0].value(QStringLiteral("byRange")).toLongLong(), 450);
    EXPECT_LT(slow[0].value(QStringLiteral("rx")).toLongLong(), source.size());
    EXPECT_TRUE(whole->isSlow(QStringLiteral("v-slow")));
    EXPECT_TRUE(journal.named(QStringLiteral("dropbox.readFailed")).empty());
    EXPECT_TRUE(journal.named(QStringLiteral("dropbox.wholeSpan")).empty());
    EXPECT_TRUE(QDir(Reader::folder()).entryList(QDir::Files).isEmpty());
}

TEST_F(SoundReadTest, APlaybackHoldKeepsTheReadWaiting) {
    woven();
    // A clip stopped playing a moment ago: the hold lingers 3 s.
    Traffic::shared().startPlayHold();
    Traffic::shared().endPlayHold();
    const double holdEnds = Traffic::shared().holdUntil();
    FetchContext context;
    std::atomic<double> plannedAt = 0;
    context.report = [&](const FetchEvent& event) {
        if (std::holds_alternative<FetchEvents::Planned>(event)) plannedAt = rig.clock->awake();
    };
    // Virtual time runs on only once the watcher has seen the read wait: the
    // 3 s of the hold pass in a few milliseconds, which a watcher kept from
    // its core on a loaded machine would miss.
    std::atomic<bool> sawPlayback = false;
    std::atomic<bool> watched = false;
    std::thread watcher([&] {
        for (int i = 0; i < 5'000 && !sawPlayback; ++i) {
            if (stages.countByStage()[QStringLiteral("playback")] > 0) sawPlayback = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        watched = true;
    });
    const Outcome out = readNow(&context, {}, [&] { return sawPlayback || watched; });
    watcher.join();
    ASSERT_EQ(kindOf(out.error), "ok");
    EXPECT_TRUE(sawPlayback);
    EXPECT_GE(plannedAt.load(), holdEnds);
    EXPECT_LE(plannedAt.load(), holdEnds + Reader::holdStep + 0.25);
}

// A hold that starts while the read plans makes it wait again before its
// admission; one that starts once it fetches leaves one request in flight.
TEST_F(SoundReadTest, AHoldAfterPlanningWaitsAndNarrowsTheFetch) {
    woven();
    FetchContext context;
    std::atomic<double> holdEnds = 0;
    std::atomic<double> startedAt = 0;
    std::atomic<int> mostInFlight = 0;
    context.report = [&](const FetchEvent& event) {
        if (std::holds_alternative<FetchEvents::Planned>(event)) {
            Traffic::shared().startPlayHold();
            Traffic::shared().endPlayHold();
            holdEnds = Traffic::shared().holdUntil();
        } else if (std::holds_alternative<FetchEvents::Started>(event)) {
            startedAt = rig.clock->awake();
            Traffic::shared().startPlayHold();
        } else {
            // A batch landed: with the hold on, the next is not asked yet.
            mostInFlight = std::max(mostInFlight.load(), rig.window.inFlight());
        }
    };
    const Outcome out = readNow(&context);
    ASSERT_EQ(kindOf(out.error), "ok");
    EXPECT_GE(startedAt.load(), holdEnds.load());
    EXPECT_EQ(mostInFlight.load(), 0);
    EXPECT_EQ(journal.named(QStringLiteral("dropbox.read")).size(), 1u);
}

TEST_F(SoundReadTest, SlowWholeReadsAreJudgedByTheirRateAfter15Seconds) {
    // 100 requests by ranges at 5 a second: 20 s, × 1.5 = 30 s.
    EXPECT_FALSE(Reader::wholeIsSlow(0, 14.9, 1'000'000'000, 100, 5));
    EXPECT_TRUE(Reader::wholeIsSlow(1'000'000, 15, 10'000'000, 100, 5));    // 135 s left
    EXPECT_FALSE(Reader::wholeIsSlow(5'000'000, 15, 10'000'000, 100, 5));   // 15 s left
    EXPECT_TRUE(Reader::wholeIsSlow(1'000'000, 15, 10'000'000, 100, 0));    // no measured rate: 5
    EXPECT_TRUE(Reader::wholeIsSlow(1'000'000, 15, 10'000'000, 100, 50));   // 3 s by ranges
    EXPECT_FALSE(Reader::wholeIsSlow(1'000'000, 15, 10'000'000, 100, 0.5));  // 300 s by ranges
}

}  // namespace sonark::dropbox::sound_read_test
