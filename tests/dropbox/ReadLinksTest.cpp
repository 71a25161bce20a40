// The read link cache: the real client against the virtual Dropbox (whose
// count of temporary-link calls tells when Dropbox was asked) on a fake
// clock, and a gated port for the turns, the request window and the bound.
#include "DropboxApiCallKit.h"

#include "core/DropboxFailure.h"
#include "dropbox/RequestWindow.h"
#include "dropbox/remote/DropboxPlans.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/FakeClock.h"
#include "foundation/concurrency/Turns.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

namespace sonark::read_links_test {

namespace Plans = dropbox::DropboxPlans;
using test::ApiCallKit;

struct ReadLinksTest : ::testing::Test {
    ApiCallKit api;
    Clock::Override clockOverride{api.kit.clock};
    dropbox::RequestWindow window{{api.kit.clock, std::make_shared<MemorySettingsStore>(), std::nullopt}};

    void SetUp() override {
        Plans::forgetLinks();
        api.dropbox.addFile(QStringLiteral("/Clips/A.mov"), QByteArray(1'000, 'a'));
    }
    void TearDown() override { Plans::forgetLinks(); }
    Plans::ReadLink link(const QString& version) {
        return Plans::link(QStringLiteral("/Clips/A.mov"), version, api.client(), {}, window);
    }
};

TEST_F(ReadLinksTest, FreshLinksComeFromTheCacheForTheirVersion) {
    const Plans::ReadLink first = link(QStringLiteral("1000|r1"));
    EXPECT_EQ(api.dropbox.linksAsked(), 1);
    EXPECT_EQ(first.size, 1'000);
    ASSERT_TRUE(first.ms);
    EXPECT_EQ(*first.ms, 0);  // the fake clock stood still

    api.kit.clock->advance(12'599);
    const Plans::ReadLink again = link(QStringLiteral("1000|r1"));
    EXPECT_EQ(again.url, first.url);
    EXPECT_EQ(again.size, first.size);
    EXPECT_EQ(again.ms, std::nullopt);
    EXPECT_EQ(api.dropbox.linksAsked(), 1);

    // Another version is another key.
    link(QStringLiteral("1000|r2"));
    EXPECT_EQ(api.dropbox.linksAsked(), 2);
    EXPECT_EQ(Plans::linkCount(), 2u);

    // 12,600 s after it was stored the entry is stale: asked again, replaced.
    api.kit.clock->advance(1);
    EXPECT_TRUE(link(QStringLiteral("1000|r1")).ms);
    EXPECT_EQ(api.dropbox.linksAsked(), 3);
    EXPECT_EQ(link(QStringLiteral("1000|r1")).ms, std::nullopt);
    EXPECT_EQ(api.dropbox.linksAsked(), 3);
    EXPECT_EQ(Plans::linkCount(), 2u);

    // A link found stale is forgotten, so the next read asks.
    Plans::forgetLink(QStringLiteral("/Clips/A.mov"), QStringLiteral("1000|r1"));
    link(QStringLiteral("1000|r1"));
    EXPECT_EQ(api.dropbox.linksAsked(), 4);
}

TEST_F(ReadLinksTest, AFailingCallGivesEverythingBackAndStoresNothing) {
    api.server.script(test::VirtualDropbox::temporaryLinkPath,
                      test::answer(409, {{"error_summary", "path/not_found/.."}}));
    try {
        link(QStringLiteral("v"));
        ADD_FAILURE() << "no failure";
    } catch (const DropboxFailure& f) {
        EXPECT_EQ(f.kind(), DropboxFailure::Kind::notFound);
    }
    EXPECT_EQ(Plans::linkCount(), 0u);
    EXPECT_EQ(window.inFlight(), 0);
    EXPECT_EQ(Plans::linkTurns()->held(), 0);
    // The next call asks again and is kept.
    link(QStringLiteral("v"));
    EXPECT_EQ(Plans::linkCount(), 1u);
    EXPECT_EQ(window.inFlight(), 0);
}

// A port whose link calls wait until the test lets them go.
class GatedDropbox final : public Dropbox {
public:
    bool isConnected() override { return true; }
    Link temporaryLink(const QString& target, bool, std::stop_token) override {
        std::unique_lock guard(lock_);
        ++calls_;
        changed_.notify_all();
        changed_.wait(guard, [&] { return open_; });
        return {QUrl(QStringLiteral("https://content.dropboxapi.test/") + target), 7};
    }
    void open() {
        std::lock_guard guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    int calls() {
        std::lock_guard guard(lock_);
        return calls_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
    int calls_ = 0;
};

TEST_F(ReadLinksTest, TwoCallsAtATimeAndAStoppedCallerLeavesNothing) {
    GatedDropbox dropbox;
    std::vector<std::future<Plans::ReadLink>> misses;
    for (int i = 0; i < 3; ++i)
        misses.push_back(std::async(std::launch::async, [&, i] {
            return Plans::link(QStringLiteral("/v%1.mov").arg(i), QString(), dropbox, {}, window);
        }));
    ASSERT_TRUE(test::eventually([&] { return dropbox.calls() == 2 && Plans::linkTurns()->waiting() == 1; }));
    EXPECT_EQ(Plans::linkTurns()->held(), 2);
    EXPECT_EQ(window.inFlight(), 2);

    // A fourth caller, stopped while it waits for a turn.
    std::stop_source stop;
    auto stopped = std::async(std::launch::async, [&] {
        return Plans::link(QStringLiteral("/v9.mov"), QString(), dropbox, stop.get_token(), window);
    });
    ASSERT_TRUE(test::eventually([&] { return Plans::linkTurns()->waiting() == 2; }));
    stop.request_stop();
    EXPECT_THROW(stopped.get(), CancellationError);
    EXPECT_EQ(Plans::linkTurns()->held(), 2);
    EXPECT_EQ(Plans::linkTurns()->waiting(), 1);
    EXPECT_EQ(window.inFlight(), 2);
    EXPECT_EQ(window.waiting(), 0);

    dropbox.open();
    for (auto& m : misses) EXPECT_EQ(m.get().size, 7);
    EXPECT_EQ(dropbox.calls(), 3);
    EXPECT_EQ(Plans::linkTurns()->held(), 0);
    EXPECT_EQ(window.inFlight(), 0);
    EXPECT_EQ(Plans::linkCount(), 3u);
}

TEST_F(ReadLinksTest, AboveTheBoundOnlyStaleEntriesGo) {
    GatedDropbox dropbox;
    dropbox.open();
    auto fill = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            api.kit.clock->advance(0.25);  // the window's tokens come back with time
            Plans::link(QStringLiteral("/v%1.mov").arg(i), QString(), dropbox, {}, window);
        }
    };
    // 4,001 fresh entries all stay (the fill takes 1,000 s of the clock).
    fill(0, 4'001);
    EXPECT_EQ(Plans::linkCount(), 4'001u);
    Plans::forgetLinks();
    // 1,000 stale ones go when a store passes the bound; the fresh stay.
    fill(0, 1'000);
    api.kit.clock->advance(12'600);
    fill(1'000, 4'000);
    EXPECT_EQ(Plans::linkCount(), 4'000u);
    fill(4'000, 4'001);
    EXPECT_EQ(Plans::linkCount(), 3'001u);
}

}  // namespace sonark::read_links_test
