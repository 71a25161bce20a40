/*
 * Checks who gets a request slot, and when, from a window limited by slots, by a token bucket and
 * by holds after refusals. Virtual time stands still until a test advances it, so a test lets its
 * askers settle, moves the clock by an exact step, then looks at futures and counters. Asks that
 * may block run on their own threads; acquire is called directly only where a slot and a token are
 * at hand. With askers in line, the wait for sleepers comes before the advance, or they could miss
 * the step.
 */
#include "dropbox/RequestWindow.h"

#include "foundation/SettingsStore.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/FakeClock.h"
#include "support/Eventually.h"
#include "support/JournalRecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace sonark::dropbox {
namespace {

using Kind = RequestWindow::Kind;
using test::eventually;

// Not zero, since holdUntil() gives 0 for no hold. Steps such as 1/16 s add to it without
// rounding, so a test can land exactly on a hold's end: 1000 + (2 - 1/16) + 1/16 is 1002.
constexpr double start = 1000;

// Polls without waiting. The future must still be valid: after get() it has no state left to ask.
bool isReady(const std::future<bool>& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

// One window on its own fake clock and settings; asks run on threads of their
// own, each with a stop of its own that the test or the tear-down requests.
class Window : public ::testing::Test {
protected:
    struct Ask {
        std::stop_source stop;
        std::future<bool> granted;  // false: stopped before the grant
    };

    // Stops every ask before waiting for one, as the clock no longer moves and a waiter in line
    // would not end by itself. A future already read by get() is no longer valid and must not be
    // waited on.
    void TearDown() override {
        for (auto& a : asks) a->stop.request_stop();
        for (auto& a : asks)
            if (a->granted.valid()) a->granted.wait();
    }

    // Call it with no ask running, since an ask keeps a bare pointer to the window it was made
    // with.
    void remake(double w) {
        Governor gov(start);
        gov.w = w;
        window = std::make_unique<RequestWindow>(RequestWindow::Parts{clock, settings, gov});
    }

    Ask& ask(Kind kind) {
        asks.push_back(std::make_unique<Ask>());
        Ask& a = *asks.back();
        // The async policy is needed: a deferred call would not start by itself and would never
        // poll as ready.
        a.granted = std::async(std::launch::async, [w = window.get(), kind, stop = a.stop.get_token()] {
            try {
                w->acquire(kind, stop);
                return true;
            } catch (const CancellationError&) {
                return false;
            }
        });
        return a;
    }

    // Asks and returns once the ask was granted at once or stands in line.
    Ask& settled(Kind kind) {
        // Taken before the ask, so that a longer line shows the new waiter. This works only while
        // nobody else leaves the line: one leaving as one joins would look like no change.
        const int before = window->waiting();
        Ask& a = ask(kind);
        EXPECT_TRUE(eventually([&] { return isReady(a.granted) || window->waiting() > before; }));
        return a;
    }

    // Both checks take the result out of the future when it is ready, so call one of them once per
    // ask and do not poll that ask again.
    bool grantedNow(Ask& a) { return isReady(a.granted) && a.granted.get(); }
    bool grantedSoon(Ask& a) { return a.granted.wait_for(test::patience) == std::future_status::ready && a.granted.get(); }

    // Asks for a slot and moves virtual time on until it is granted (nobody
    // else may wait meanwhile).
    void take(Kind kind) {
        Ask& a = ask(kind);
        ASSERT_TRUE(eventually([&] {
            if (isReady(a.granted)) return true;
            // A step of 1/16 s brings 6 tokens at a window of 24 (96 per second), enough for the
            // one asker.
            if (clock->sleepers() > 0) clock->advance(1.0 / 16);
            return false;
        }));
        ASSERT_TRUE(a.granted.get());
    }

    std::vector<QVariantMap> budget() const { return journal.named(QStringLiteral("dropbox.budget")); }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(start);
    std::shared_ptr<MemorySettingsStore> settings = std::make_shared<MemorySettingsStore>();
    test::JournalRecorder journal;
    std::unique_ptr<RequestWindow> window = std::make_unique<RequestWindow>(RequestWindow::Parts{clock, settings, {}});
    // Pointers keep each Ask in place while the vector grows, as tests hold references to several.
    // Declared last, they go first, while the window their threads use still exists.
    std::vector<std::unique_ptr<Ask>> asks;
};

TEST_F(Window, APlanGoesAheadOfEveryWaitingFetch) {
    for (int i = 0; i < 24; ++i) take(Kind::fetch);
    ASSERT_EQ(window->inFlight(), 24);
    clock->advance(1);  // the bucket fills: only the window holds them back
    Ask& f1 = settled(Kind::fetch);
    Ask& f2 = settled(Kind::fetch);
    Ask& plan = settled(Kind::plan);
    ASSERT_EQ(window->waiting(), 3);
    ASSERT_TRUE(clock->waitForSleepers(3));
    // One slot comes free and goes to the plan, though both fetches asked first: 24 - 1 + 1 leaves
    // the window full again.
    window->finish(Kind::fetch, std::nullopt);
    EXPECT_TRUE(grantedSoon(plan));
    EXPECT_FALSE(isReady(f1.granted));
    EXPECT_FALSE(isReady(f2.granted));
    EXPECT_EQ(window->inFlight(), 24);
    EXPECT_EQ(window->waiting(), 2);
}

TEST_F(Window, APlanPassesWaitingFetchesWhenASlotIsFreeAFetchNeverAndWholeNeverWaits) {
    window->refused(1.0, true);  // a hold of 1 s: the fetches line up
    Ask& f1 = settled(Kind::fetch);
    Ask& f2 = settled(Kind::fetch);
    ASSERT_TRUE(clock->waitForSleepers(2));
    clock->advance(1);  // the hold is over; the fetches sleep 0.01 s more
    Ask& plan = settled(Kind::plan);
    EXPECT_TRUE(grantedNow(plan));
    // Slots and tokens are left, yet a fetch joins the end of the line instead of passing the two
    // before it.
    Ask& f3 = settled(Kind::fetch);
    EXPECT_FALSE(isReady(f3.granted));
    EXPECT_EQ(window->waiting(), 3);
    Ask& whole = settled(Kind::whole);
    EXPECT_TRUE(grantedSoon(whole));
    ASSERT_TRUE(clock->waitForSleepers(3));
    clock->advance(1.0 / 64);
    // Four tokens: the plan's, the whole's, then the first two fetches in line.
    EXPECT_TRUE(grantedSoon(f1));
    EXPECT_TRUE(grantedSoon(f2));
    EXPECT_FALSE(isReady(f3.granted));
    EXPECT_EQ(window->inFlight(), 4);
}

TEST_F(Window, DuringAHoldNothingIsGrantedAndTheLineMovesRightAfterIt) {
    window->refused(std::nullopt, true);  // 2 s when Dropbox does not say
    EXPECT_EQ(window->holdUntil(), start + 2);
    std::vector<Ask*> fetches;
    for (int i = 0; i < 5; ++i) fetches.push_back(&settled(Kind::fetch));
    Ask& whole = ask(Kind::whole);
    ASSERT_TRUE(clock->waitForSleepers(6));
    clock->advance(2 - 1.0 / 16);
    EXPECT_EQ(window->inFlight(), 0);
    EXPECT_FALSE(isReady(whole.granted));
    // Whoever woke at the last step must be asleep again, or the next step could pass unseen.
    ASSERT_TRUE(clock->waitForSleepers(6));
    clock->advance(1.0 / 16);  // the hold's end: the whole read goes
    EXPECT_TRUE(grantedSoon(whole));
    EXPECT_EQ(window->waiting(), 5);
    ASSERT_TRUE(clock->waitForSleepers(5));
    clock->advance(0.02);
    // As tokens allow: the bucket holds 4 at w 12.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(grantedSoon(*fetches[i])) << i;
    EXPECT_FALSE(isReady(fetches[4]->granted));
    EXPECT_EQ(window->waiting(), 1);
    EXPECT_EQ(window->inFlight(), 5);
}

TEST_F(Window, RefusalsHoldForWhatDropboxAsksWithinBounds) {
    struct Refusal {
        double after;  // seconds after the start
        std::optional<double> retryAfter;
        bool certain;
    };
    struct Case {
        const char* what;
        std::vector<Refusal> refusals;
        std::optional<double> held;  // the hold's end after the start; none: no hold
        int w;
        std::size_t notes;
    };
    // A certain refusal halves 24 to 12, but a second one within the running hold, at 0.5 s,
    // neither cuts to 6 nor writes a note, and its end at 1.5 s loses to 10. The uncertain one at
    // 0.5 s moves the end from 1 to 0.5 + 2 = 2.5 s and leaves the window at 12.
    const std::vector<Case> cases{
        {"half a second holds 1 s", {{0, 0.5, true}}, 1, 12, 1},
        {"two minutes hold 30 s", {{0, 120, true}}, 30, 12, 1},
        {"unsaid holds 2 s", {{0, std::nullopt, true}}, 2, 12, 1},
        {"a shorter one never shortens a hold", {{0, 10, true}, {0.5, 1, true}}, 10, 12, 1},
        {"an uncertain one without a hold only counts", {{0, std::nullopt, false}}, std::nullopt, 24, 0},
        {"an uncertain one stretches a running hold", {{0, 1, true}, {0.5, std::nullopt, false}}, 2.5, 12, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Time goes back to the start for each case; the clock must be replaced before remake()
        // hands it to the new window.
        clock = std::make_shared<FakeClock>(start);
        remake(24);
        const std::size_t before = budget().size();
        double at = 0;
        for (const Refusal& r : c.refusals) {
            clock->advance(r.after - at);
            at = r.after;
            window->refused(r.retryAfter, r.certain);
        }
        EXPECT_EQ(window->holdUntil(), c.held ? start + *c.held : 0);
        EXPECT_EQ(window->window(), c.w);
        EXPECT_EQ(window->counts().refused, int(c.refusals.size()));
        EXPECT_EQ(budget().size() - before, c.notes);
    }
}

TEST_F(Window, TheEasySettingLowersTheWindowAtTheNextFinishWithoutANote) {
    settings->set(QStringLiteral("dropbox.easy"), true);
    // Runs on the test's own thread: the bucket's starting tokens cover it, otherwise it would
    // block with nobody to move the clock.
    window->acquire(Kind::fetch);
    EXPECT_EQ(window->window(), 24);
    window->finish(Kind::fetch, 120);
    EXPECT_EQ(window->window(), 16);
    EXPECT_EQ(window->governor().ceiling, 16);
    EXPECT_TRUE(budget().empty());
    settings->set(QStringLiteral("dropbox.easy"), false);
    window->acquire(Kind::fetch);
    window->finish(Kind::fetch, 120);
    EXPECT_EQ(window->governor().ceiling, 96);
    EXPECT_EQ(window->window(), 16);  // nothing raises it but growth or rest
}

TEST_F(Window, TheBucketStartsWithFourRefillsAtFourTimesTheWindowAndHoldsSix) {
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(grantedNow(settled(Kind::fetch))) << i;
    Ask& fifth = settled(Kind::fetch);
    EXPECT_FALSE(isReady(fifth.granted));
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(1.0 / 32);  // 96 per second: 3 tokens, one for the fifth
    EXPECT_TRUE(grantedSoon(fifth));
    EXPECT_TRUE(grantedNow(settled(Kind::fetch)));
    EXPECT_TRUE(grantedNow(settled(Kind::fetch)));
    Ask& eighth = settled(Kind::fetch);
    EXPECT_FALSE(isReady(eighth.granted));
    // Leaves the line without spending a token, so the asks below do not queue behind it.
    eighth.stop.request_stop();
    EXPECT_FALSE(eighth.granted.get());

    clock->advance(10);  // a long pause fills the bucket only to w / 4 = 6
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(grantedNow(settled(Kind::fetch))) << i;
    EXPECT_FALSE(isReady(settled(Kind::fetch).granted));
    // 4 + 1 + 2 + 6 slots, well under 24, so tokens alone held the others back.
    EXPECT_EQ(window->inFlight(), 13);
}

TEST_F(Window, AMinuteIdleRestsTheWindowAtTheNextAcquire) {
    window->acquire(Kind::fetch);
    window->finish(Kind::fetch, std::nullopt);
    window->refused(std::nullopt, true);
    EXPECT_EQ(window->window(), 12);
    // Also outlasts the 2 s hold, so the acquire below does not block.
    clock->advance(60);
    window->acquire(Kind::plan);
    EXPECT_EQ(window->window(), 24);
    const auto notes = budget();
    ASSERT_EQ(notes.size(), 2u);
    const QVariantMap cut{{"W", 12}, {"from", 24}, {"why", "429"}, {"p50", 0}, {"p90", 0}, {"served", 0.0},
                          {"inFlight", 0}, {"holdS", 2.0}};
    EXPECT_EQ(notes[0], cut);
    // Written once the plan's slot is granted.
    const QVariantMap rested{{"W", 24}, {"from", 12}, {"why", "rested"}, {"p50", 0}, {"p90", 0}, {"served", 0.0},
                             {"inFlight", 1}};
    EXPECT_EQ(notes[1], rested);
}

TEST_F(Window, LinkSizeAndRequestsPerLinkFollowTheWindow) {
    struct Case {
        double w;
        int links;
        int linkSize;
        int perLink;
    };
    // The cases fit w / 4 rounded up, at most 12, for the link size, and w / links rounded down,
    // from 1 to 6, per link: 13 gives 4 and 3, 9.5 gives 3 and 2. No links at 24 gives 6 instead
    // of a division by zero, and 4 over 8 links still gives 1.
    const std::vector<Case> cases{
        {24, 4, 6, 6}, {13, 4, 4, 3}, {4, 4, 1, 1}, {96, 4, 12, 6}, {9.5, 4, 3, 2}, {24, 0, 6, 6}, {4, 8, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RequestWindow::linkSizeFor(c.w), c.linkSize) << c.w;
        EXPECT_EQ(RequestWindow::perLinkFor(c.w, c.links), c.perLink) << c.w << " " << c.links;
    }
    EXPECT_EQ(window->linkSize(), 6);
    EXPECT_EQ(window->perLink(4), 6);
}

TEST_F(Window, MinuteFieldsStartAfreshAfterEachCall) {
    for (double ms : {120.0, 150.0}) {
        window->acquire(Kind::fetch);
        window->finish(Kind::fetch, ms);
    }
    window->acquire(Kind::whole);
    window->finish(Kind::whole, 5000);  // whole reads give no answer time
    window->refused(std::nullopt, false);
    window->timedOut();
    // The window and the percentiles carry over to the second call, while the three counts start
    // from zero. Of the sorted times 120 and 150 the median taken is the upper one.
    const QVariantMap first{{"W", 16}, {"p50", 150}, {"p90", 150}, {"refused", 1}, {"timeouts", 1}, {"answered", 2},
                            {"windowWaiting", 0}};
    EXPECT_EQ(window->minuteFields(), first);
    const QVariantMap second{{"W", 16}, {"p50", 150}, {"p90", 150}, {"refused", 0}, {"timeouts", 0}, {"answered", 0},
                             {"windowWaiting", 0}};
    EXPECT_EQ(window->minuteFields(), second);
    EXPECT_EQ(window->counts(), (RequestWindow::Counts{2, 1, 1}));
}

TEST_F(Window, AStoppedWaiterHoldsNothingAndTheNextIsServed) {
    for (int i = 0; i < 4; ++i) window->acquire(Kind::fetch);
    Ask& first = settled(Kind::fetch);
    Ask& second = settled(Kind::fetch);
    ASSERT_TRUE(clock->waitForSleepers(2));
    first.stop.request_stop();
    EXPECT_FALSE(first.granted.get());
    EXPECT_EQ(window->waiting(), 1);
    EXPECT_EQ(window->inFlight(), 4);
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(1.0 / 16);
    EXPECT_TRUE(grantedSoon(second));
    // Four direct acquires and the second ask; the stopped one left no slot taken.
    EXPECT_EQ(window->inFlight(), 5);

    // A stop asked before the call refuses even a free slot.
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(window->acquire(Kind::plan, stopped.get_token()), CancellationError);
    EXPECT_EQ(window->inFlight(), 5);
}

TEST_F(Window, WholeReadsInFlightWidenTheWindowByFour) {
    remake(4);
    for (int i = 0; i < 3; ++i) window->acquire(Kind::whole);
    // The whole reads took 3 of the 4 starting tokens; the pause refills the bucket to the 4 that
    // the fetches need.
    clock->advance(1);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(grantedNow(settled(Kind::fetch))) << i;
    Ask& last = settled(Kind::fetch);
    EXPECT_EQ(window->inFlight(), 7);
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(1);  // tokens enough, slots not
    // Lets the asker look at the refilled bucket and go back to sleep first; 7 slots are taken of
    // 3 + 4.
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_FALSE(isReady(last.granted));
    window->finish(Kind::whole, std::nullopt);  // max(4, 2 + 4) = 6 with 6 in flight
    EXPECT_FALSE(isReady(last.granted));
    // Leaves 5 in flight under a limit of 6, so the last fetch now fits.
    window->finish(Kind::fetch, std::nullopt);
    EXPECT_TRUE(grantedSoon(last));
    EXPECT_EQ(window->inFlight(), 6);
    EXPECT_EQ(window->wholeInFlight(), 2);
}

}  // namespace
}  // namespace sonark::dropbox
