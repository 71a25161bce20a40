// The registry of listing activity and waits, and the words of failures.
#include "ListingTestKit.h"

#include "core/DropboxFailure.h"
#include "core/NetworkFailure.h"
#include "footage/DropboxPorts.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/FakeClock.h"

#include <memory>

namespace sonark::test {
namespace {

using Kind = DropboxFailure::Kind;

// Builds the Waiting that the tests below wrap around a failure. One wait feeds both the text and
// the time after it: with the default 60, failureText words a one-minute wait and the second
// argument is 1700000060.
listing::Waiting waitingAround(const std::exception_ptr& failure, double wait = 60) {
    return listing::Waiting(listing::failureText(failure, wait), 1.7e9 + wait, failure);
}

// set answers whether the stored activity changed, so a caller can skip telling anyone when it did
// not. The steps build on each other under one key: nothing, a count, a new count, a wait, a later
// wait, and nothing again.
TEST_F(ListingTest, SettingTheSameActivityIsNoChange) {
    listing::Live& live = listing::Live::shared();
    std::lock_guard guard(live.lock);
    // Clearing a key that holds nothing is no change either.
    EXPECT_FALSE(live.set(std::nullopt, QStringLiteral("k")));
    EXPECT_TRUE(live.set(listing::Listing{25}, QStringLiteral("k")));
    EXPECT_FALSE(live.set(listing::Listing{25}, QStringLiteral("k")));
    EXPECT_TRUE(live.set(listing::Listing{50}, QStringLiteral("k")));
    EXPECT_TRUE(live.set(listing::WaitingFor{QStringLiteral("busy"), 100}, QStringLiteral("k")));
    EXPECT_FALSE(live.set(listing::WaitingFor{QStringLiteral("busy"), 100}, QStringLiteral("k")));
    // The text is the same, but 100 became 160, so the time counts in the comparison as well.
    EXPECT_TRUE(live.set(listing::WaitingFor{QStringLiteral("busy"), 160}, QStringLiteral("k")));
    EXPECT_TRUE(live.set(std::nullopt, QStringLiteral("k")));
    // Clearing removes the entry itself; an empty activity left under the key would fail here.
    EXPECT_TRUE(live.activity.isEmpty());
}

// recentCut finds a cut by its age against a limit the caller passes, and settle ends it whatever
// its age. The cut is made at the fake clock's present time, then looked up when it is 30 and 90
// seconds old.
TEST_F(ListingTest, ARecentCutHoldsOnlyWhileItsRetryWaits) {
    auto clock = std::make_shared<FakeClock>();
    // Must be in place before the cut is dated, so that its date and the later age checks use the
    // same clock.
    Clock::Override use(clock);
    listing::Live& live = listing::Live::shared();
    const listing::Waiting waiting = waitingAround(std::make_exception_ptr(DropboxFailure::http(503)), 120);
    const QString key = QStringLiteral("k");
    // Copies of a std::stop_source share one stop state. The copy put into live.waiting can
    // therefore be cancelled by settle and the stop still shows on this local retry at the end.
    listing::Retry retry{std::stop_source(), 1};
    {
        std::lock_guard guard(live.lock);
        live.tries.insert(key, 1);
        live.waiting.insert(key, retry);
        live.cut.insert(key, listing::Cut{clock->wall(), waiting});
    }
    clock->advance(30);
    {
        std::lock_guard guard(live.lock);
        // 30 seconds old against a limit of 60: the cut holds and hands back the Waiting it was
        // stored with.
        const std::optional<listing::Waiting> held = live.recentCut(key, 60);
        ASSERT_TRUE(held);
        EXPECT_EQ(held->why(), waiting.why());
    }
    clock->advance(60);  // +90 s
    {
        std::lock_guard guard(live.lock);
        // 90 seconds is past a limit of 60 but within 120. The second lookup still succeeds, so a
        // lookup that finds the cut too old for its limit does not remove it.
        EXPECT_FALSE(live.recentCut(key, 60));
        EXPECT_TRUE(live.recentCut(key, 120));
        // Settling ends the chain and cancels the sleeping retry.
        live.settle(key);
        // The same limit found the cut just before settle and the clock has not moved, so it is
        // settling and not age that ends it.
        EXPECT_FALSE(live.recentCut(key, 120));
        EXPECT_EQ(live.tries.value(key), 0);
        EXPECT_FALSE(live.waiting.contains(key));
    }
    EXPECT_TRUE(retry.stop.stop_requested());
}

// promote moves a retry from waiting to running, and only when that very retry still waits and has
// not been stopped. A retry that wakes after being cancelled thus cannot start.
TEST_F(ListingTest, AStoppedRetryIsNotPromoted) {
    listing::Live& live = listing::Live::shared();
    const QString key = QStringLiteral("k");
    listing::Retry first{std::stop_source(), 1};
    listing::Retry second{std::stop_source(), 2};
    std::lock_guard guard(live.lock);
    EXPECT_FALSE(live.promote(key, first));  // nothing waits
    live.waiting.insert(key, first);
    // The stop reaches the copy in live.waiting too, since both share the stop state. The entry
    // itself is still there, so the refusal that follows comes from the stop.
    first.cancel();
    EXPECT_FALSE(live.promote(key, first));
    // Inserting under the same key replaces the stopped retry, so second is now the one waiting.
    live.waiting.insert(key, second);
    EXPECT_TRUE(live.promote(key, second));
    // A promoted retry leaves waiting and enters running, so it is never in both maps.
    EXPECT_FALSE(live.waiting.contains(key));
    EXPECT_EQ(live.running.value(key), second);
}

// stopAll has to reach waiting and running retries alike, empty all the maps and send a single
// change event. The file written first and the memoized problem carry different texts under the
// same key, so the answer of problem shows where it came from.
TEST_F(ListingTest, StopAllStopsEveryRetryTellsOnceAndForgetsProblems) {
    listing::Live& live = listing::Live::shared();
    listing::State state = stateWith(QStringLiteral("/a"), {}, 1.0);
    state.problem = QStringLiteral("on disk");
    writeFile(QStringLiteral("k"), *listing::encode(state));
    std::vector<listing::Retry> retries;
    {
        std::lock_guard guard(live.lock);
        for (int i = 0; i < 3; ++i) {
            // Retries 0 and 1 wait while 2 runs. The vector keeps copies that share their stop
            // state, so the stops can be checked after the maps are emptied.
            retries.push_back({std::stop_source(), std::uint64_t(i)});
            (i == 2 ? live.running : live.waiting).insert(QStringLiteral("k%1").arg(i), retries.back());
        }
        live.activity.insert(QStringLiteral("k0"), listing::Listing{3});
        live.tries.insert(QStringLiteral("k0"), 2);
        live.problems.insert(QStringLiteral("k"), QStringLiteral("memoized"));
    }
    EXPECT_EQ(listing::problem(QStringLiteral("k")), QStringLiteral("memoized"));
    // Created after the setup, so that it counts only what stopAll sends.
    EventCount events;
    // Called with the registry's lock released; the guard above ends with its block.
    listing::stopAll();
    EXPECT_EQ(events.changed, 1);
    for (const listing::Retry& r : retries) EXPECT_TRUE(r.stop.stop_requested());
    {
        std::lock_guard guard(live.lock);
        EXPECT_TRUE(live.waiting.isEmpty() && live.running.isEmpty() && live.activity.isEmpty() && live.tries.isEmpty() &&
                    live.cut.isEmpty() && live.problems.isEmpty());
    }
    EXPECT_EQ(listing::problem(QStringLiteral("k")), QStringLiteral("on disk"));  // read again
}

// Waits are rounded to the nearest whole minute, with halves going up: 89 s is 1.48 and stays one
// minute, 90 s is 1.5 and becomes 2, 150 s is 2.5 and becomes 3. One minute is worded as "a
// minute".
TEST(ListingTexts, RetrySentences) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {60, "Sonark will try again in a minute."},       {89, "Sonark will try again in a minute."},
        {90, "Sonark will try again in 2 minutes."},      {149, "Sonark will try again in 2 minutes."},
        {150, "Sonark will try again in 3 minutes."},     {300, "Sonark will try again in 5 minutes."},
        {600, "Sonark will try again in 10 minutes."},
    };
    for (const auto& c : cases) EXPECT_EQ(listing::retryText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

// failureText joins what went wrong with what happens next. A wait gives a retry sentence, and no
// wait means giving up until the next scan. A 429 has a vaguer tail for short waits: 60 and 120
// say "shortly", 300 names the minutes.
TEST(ListingTexts, FailureWords) {
    const auto e = [](auto failure) { return std::make_exception_ptr(failure); };
    // This Waiting has a text of its own that speaks of one minute. Its row passes no wait and
    // expects the giving-up words, so the text is made afresh from the 500 inside.
    const std::exception_ptr wrapped = e(waitingAround(e(DropboxFailure::http(500))));
    const struct {
        const char* what;
        std::exception_ptr failure;
        std::optional<double> wait;
        const char* text;
    } cases[] = {
        {"429 at 60", e(DropboxFailure::http(429)), 60, "Dropbox is busy. Trying again shortly."},
        {"429 at 120", e(DropboxFailure::http(429)), 120, "Dropbox is busy. Trying again shortly."},
        {"429 at 300", e(DropboxFailure::http(429)), 300, "Dropbox is busy. Sonark will try again in 5 minutes."},
        {"429 giving up", e(DropboxFailure::http(429)), std::nullopt, "Dropbox is busy. Sonark tries again on the next scan."},
        {"503 giving up", e(DropboxFailure::http(503)), std::nullopt,
         "Dropbox's servers had a problem. Sonark tries again on the next scan."},
        {"403", e(DropboxFailure::http(403)), 60, "Dropbox couldn't list this folder. Sonark will try again in a minute."},
        {"time-out giving up", e(NetworkFailure(NetworkFailure::Code::timedOut)), std::nullopt,
         "Dropbox couldn't be reached. It is tried again on the next scan."},
        {"time-out waiting", e(NetworkFailure(NetworkFailure::Code::timedOut)), 120,
         "Dropbox couldn't be reached. Sonark will try again in 2 minutes."},
        {"badResponse", e(DropboxFailure(Kind::badResponse)), 600,
         "Dropbox sent something unexpected. Sonark will try again in 10 minutes."},
        {"a Waiting around a 500", wrapped, std::nullopt,
         "Dropbox's servers had a problem. Sonark tries again on the next scan."},
    };
    for (const auto& c : cases) EXPECT_EQ(listing::failureText(c.failure, c.wait), QString::fromUtf8(c.text)) << c.what;

    // Other Dropbox failures speak for themselves, with no tail.
    const DropboxFailure notFound(Kind::notFound);
    EXPECT_EQ(listing::failureText(notFound, 60), QString::fromStdString(notFound.userText()));
    EXPECT_EQ(listing::failureText(DropboxFailure(Kind::notConnected), std::nullopt),
              QStringLiteral("Dropbox isn't connected. Connect it in Footage."));
}

// A passing failure is one worth retrying. Server errors start at 500, so 499 is not passing;
// time-outs and unresolved hosts are, while cancelled work is not. A Waiting is judged by the
// failure it carries, and a null pointer answers false.
TEST(ListingTexts, PassingFailures) {
    const auto e = [](auto failure) { return std::make_exception_ptr(failure); };
    const struct {
        const char* what;
        std::exception_ptr failure;
        bool passing;
    } cases[] = {
        {"429", e(DropboxFailure::http(429)), true},
        {"500", e(DropboxFailure::http(500)), true},
        {"499", e(DropboxFailure::http(499)), false},
        {"badResponse", e(DropboxFailure(Kind::badResponse)), true},
        {"notFound", e(DropboxFailure(Kind::notFound)), false},
        {"reset", e(DropboxFailure(Kind::reset)), false},
        {"time-out", e(NetworkFailure(NetworkFailure::Code::timedOut)), true},
        {"no such host", e(NetworkFailure(NetworkFailure::Code::notResolved)), true},
        {"cancelled request", e(NetworkFailure(NetworkFailure::Code::cancelled)), false},
        {"stopped work", e(CancellationError()), false},
        {"anything else", e(std::runtime_error("x")), false},
        {"a Waiting around a 500", e(waitingAround(e(DropboxFailure::http(500)))), true},
        {"a Waiting around notFound", e(waitingAround(e(DropboxFailure(Kind::notFound)))), false},
        {"no failure at all", nullptr, false},
    };
    for (const auto& c : cases) EXPECT_EQ(listing::isPassing(c.failure), c.passing) << c.what;
}

// A Waiting must not hide its cause from the failure codes: 503 inside gives "http5xx", a plain
// runtime_error gives "error".
TEST(ListingTexts, CodesAndProblemsLookThroughAWaiting) {
    const auto e = [](auto failure) { return std::make_exception_ptr(failure); };
    const listing::Waiting around503 = waitingAround(e(DropboxFailure::http(503)), 300);
    EXPECT_EQ(failureWhy(around503), QStringLiteral("http5xx"));
    EXPECT_EQ(failureWhy(waitingAround(e(NetworkFailure(NetworkFailure::Code::timedOut)))), QStringLiteral("Network.28"));
    EXPECT_EQ(failureWhy(waitingAround(e(std::runtime_error("x")))), QStringLiteral("error"));
    EXPECT_EQ(QString::fromUtf8(around503.what()), around503.why());

    // The Waiting keeps the sentence built for its 300 seconds, so five minutes are named. The
    // bare failure in the next check has no wait and gets the giving-up tail.
    EXPECT_EQ(listing::listingProblem(around503), QStringLiteral("Dropbox's servers had a problem. Sonark will try again in 5 minutes."));
    EXPECT_EQ(listing::listingProblem(DropboxFailure::http(503)),
              QStringLiteral("Dropbox's servers had a problem. Sonark tries again on the next scan."));
}

}  // namespace
}  // namespace sonark::test
