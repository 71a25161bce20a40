// Listing runs of one folder: catch-ups, first listings and their partial
// files, refused cursors, waits, retries, give-ups, the gate and the dropping
// of cursors.
#include "ListingRunKit.h"

#include "core/DropboxFailure.h"
#include "core/NetworkFailure.h"
#include "footage/DropboxPorts.h"
#include "foundation/concurrency/KeyedGate.h"

#include <thread>

namespace sonark::test {
namespace {

using Kind = DropboxFailure::Kind;
using Page = dropbox::DropboxFolders::Page;

// Also the lane of nearly all scripted answers: a first page asks for "/Clients" itself, and the
// cursor "/Clients#7" is cut at its "#" back to "/Clients". First and later pages therefore draw
// from one queue, in the order they were scripted.
const QString clients = QStringLiteral("/Clients");

QString keyOf(const QString& folder) { return listing::folderKey(folder); }

std::optional<listing::State> savedOf(const QString& folder) { return listing::readSaved(keyOf(folder)); }
// Partial files lie under a key derived from the folder's own, so they can be read apart from the
// main listing. An empty result is what the cases take for no partial file.
std::optional<listing::State> partialOf(const QString& folder) {
    return listing::readSaved(listing::partialKey(keyOf(folder)));
}

// A complete saved listing of /Clients with `videos` videos and a cursor.
listing::State listedClients(int videos, const QString& cursor = cursorOf(clients, 0)) {
    QStringList paths;
    // Named "old…" where videoPage names "v…", so saved and newly listed videos never coincide and
    // counts add up: 3 saved plus 2 listed must give 5.
    for (int i = 0; i < videos; ++i) paths << QStringLiteral("/Clients/old%1.mov").arg(i);
    listing::State s = stateWith(clients, paths, 1.6e9);
    s.cursor = cursor;
    return s;
}

QString whyOf(const std::exception& e) { return failureWhy(e); }

// The fixture as a class the table can construct itself, once per case. The using declarations
// make protected members public, since the case bodies are lambdas outside the class.
class ListingRunCases : public ListingRunTest {
public:
    // GoogleTest leaves TestBody pure virtual; without this empty override the class could not be
    // instantiated.
    void TestBody() override {}
    // Exposed to the case bodies.
    using ListingRunTest::SetUp;
    using ListingRunTest::TearDown;
    using ListingRunTest::activityOf;
    using ListingRunTest::client;
    using ListingRunTest::ask;
    using ListingRunTest::clock;
    using ListingRunTest::events;
    using ListingRunTest::journaled;
};

// One case of a run of /Clients: what is on disk and scripted before, the
// ask (or asks) and what must hold after.
struct RunCase {
    // Printed through SCOPED_TRACE with each failed expectation, which is how a failure is traced
    // to its case.
    const char* name;
    // A fatal ASSERT returns from this function alone, so the loop still tears the fixture down
    // and goes on to the next case.
    std::function<void(ListingRunCases&, ScriptedFolders&)> body;
};


}  // namespace

// The edge cases of a run, one table: each case runs in a fresh fixture.
TEST(ListingRun, EdgeCases) {
    // Bodies share nothing with one another: each scripts its answers before the request that
    // needs them, because a request on an empty lane throws instead of waiting.
    const RunCase cases[] = {
        {"an unchanged folder: one continue request, saved complete, no changes event, one notification",
         [](ListingRunCases& t, ScriptedFolders& f) {
             listing::save(listedClients(2), keyOf(clients));
             f.page(clients, Page{{}, cursorOf(clients, 1), false});
             // Read after the save and just before the ask, so that the difference below counts
             // the run's own notifications.
             const auto before = t.events.changed.load();
             const auto out = t.ask(keyOf(clients), clients);
             ASSERT_TRUE(out.state);
             // Fatal, because the next line indexes the first request.
             ASSERT_EQ(f.requestCount(), 1u);
             EXPECT_TRUE(f.requests()[0].continued);
             const auto saved = savedOf(clients);
             ASSERT_TRUE(saved);
             EXPECT_TRUE(saved->complete);
             // An exact comparison works because the scripted page advances the fake clock by 0 s.
             EXPECT_EQ(saved->listedAt, t.clock->wall());
             EXPECT_EQ(saved->cursor, cursorOf(clients, 1));
             EXPECT_FALSE(saved->problem);
             EXPECT_EQ(saved->videos.size(), 2);
             EXPECT_TRUE(t.journaled("dropbox.changes").empty());
             EXPECT_FALSE(partialOf(clients));
             EXPECT_EQ(t.events.changed.load() - before, 1);  // the end only: no activity was set
         }},
        {"a saved problem is saved away and announced before any request; no markers are guessed once",
         [](ListingRunCases& t, ScriptedFolders& f) {
             listing::State s = listedClients(1);
             s.problem = QStringLiteral("Dropbox couldn't list this folder.");
             // With the markers unset the run has to guess them, which it journals once; here it
             // finds 0 exports.
             s.markers.reset();
             listing::save(s, keyOf(clients));
             bool checked = false;
             // The check runs inside the first request, after the run has asked and before it gets
             // its page. What it sees on disk was therefore written before any answer came.
             f.page(clients, Page{{}, cursorOf(clients, 1), false}, 0, [&] {
                 const auto now = savedOf(clients);
                 EXPECT_TRUE(now && !now->problem);
                 EXPECT_GE(t.events.changed.load(), 1);
                 checked = true;
             });
             ASSERT_TRUE(t.ask(keyOf(clients), clients).state);
             // Proves that the check ran at all; its expectations would otherwise pass unnoticed
             // by never being reached.
             EXPECT_TRUE(checked);
             const auto guessed = t.journaled("dropbox.markersGuessed");
             ASSERT_EQ(guessed.size(), 1u);
             EXPECT_EQ(guessed[0].value("exports").toLongLong(), 0);
         }},
        {"a refused cursor in a catch-up starts a first listing; the main file keeps its videos until the end",
         [](ListingRunCases& t, ScriptedFolders& f) {
             listing::save(listedClients(3), keyOf(clients));
             // Taken by the continue request with cursor 0. The run then asks for the path and
             // gets the next page, so the order of these three answers is the order of the
             // requests.
             f.fail(clients, DropboxFailure(Kind::reset));
             f.page(clients, videoPage(clients, 1, 0, 2, true));
             // Runs while the last page is being answered, with the new listing nearly done: the
             // main file must still hold the 3 old videos and the old cursor.
             f.page(clients, videoPage(clients, 2, 2, 2, false), 0, [] {
                 const auto kept = savedOf(clients);
                 ASSERT_TRUE(kept);
                 EXPECT_EQ(kept->videos.size(), 3);
                 EXPECT_EQ(kept->cursor, cursorOf(clients, 0));
             });
             ASSERT_TRUE(t.ask(keyOf(clients), clients).state);
             const auto reset = t.journaled("dropbox.cursorReset");
             ASSERT_EQ(reset.size(), 1u);
             EXPECT_EQ(reset[0].value("videos").toLongLong(), 3);
             // The "listing" field is what tells a cursor refused during a first listing from one
             // refused in a catch-up, as here.
             EXPECT_FALSE(reset[0].contains("listing"));
             ASSERT_EQ(t.journaled("dropbox.listing").size(), 1u);
             // Pages of 2 and 2 videos give 4. A sum of 7 would mean that the old videos had been
             // merged in instead of replaced.
             EXPECT_EQ(savedOf(clients)->videos.size(), 4);
             EXPECT_EQ(f.requests()[1].pathOrCursor, clients);
             EXPECT_FALSE(f.requests()[1].continued);
         }},
        {"60 pages over minutes: progress at 25 and 50, a partial file only after 10 s, gone at the end",
         [](ListingRunCases& t, ScriptedFolders& f) {
             f.page(clients, videoPage(clients, 1, 0, 10, true));
             for (int n = 2; n <= 60; ++n) {
                 std::function<void()> check;
                 // Each page from the second on advances the clock 3 s before its check, so page n
                 // is checked (n - 1) * 3 s after the first: page 4 at 9 s, just short of the 10
                 // s, and page 30 at 87 s.
                 if (n == 4) check = [] { EXPECT_FALSE(partialOf(clients)) << "9 s after the first page"; };
                 if (n == 30) check = [] { EXPECT_TRUE(partialOf(clients)) << "87 s after the first page"; };
                 f.page(clients, videoPage(clients, n, n * 10, 10, n < 60), 3, check);
             }
             const auto out = t.ask(keyOf(clients), clients);
             ASSERT_TRUE(out.state);
             // Page 1 brings videos 0 to 9 and page n brings n * 10 to n * 10 + 9. None overlap,
             // so 60 pages make 600; the numbers 10 to 19 are simply unused.
             EXPECT_EQ(out.state->videos.size(), 600);
             const auto progress = t.journaled("dropbox.listingProgress");
             ASSERT_EQ(progress.size(), 2u);
             EXPECT_EQ(progress[0].value("pages").toInt(), 25);
             EXPECT_EQ(progress[1].value("pages").toInt(), 50);
             const auto listed = t.journaled("dropbox.listed");
             ASSERT_EQ(listed.size(), 1u);
             EXPECT_EQ(listed[0].value("pages").toInt(), 60);
             EXPECT_EQ(listed[0].value("videos").toInt(), 600);
             EXPECT_FALSE(listed[0].value("whole").toBool());
             EXPECT_FALSE(partialOf(clients));
         }},
        {"one page: pages=1 and no partial file",
         [](ListingRunCases& t, ScriptedFolders& f) {
             // The 30 s pass within the one request, so a long wait alone must not leave a partial
             // file behind.
             f.page(clients, videoPage(clients, 1, 0, 5, false), 30);
             ASSERT_TRUE(t.ask(keyOf(clients), clients).state);
             const auto listed = t.journaled("dropbox.listed");
             ASSERT_EQ(listed.size(), 1u);
             EXPECT_EQ(listed[0].value("pages").toInt(), 1);
             EXPECT_FALSE(partialOf(clients));
         }},
        {"a partial file left resumes from its cursor",
         [](ListingRunCases& t, ScriptedFolders& f) {
             // A listing broken off after page 7: videos and a cursor, but neither complete nor
             // with a listing time. It is saved under the partial key alone, so there is no main
             // file to catch up from.
             listing::State partial = listedClients(3, cursorOf(clients, 7));
             partial.complete = false;
             partial.listedAt.reset();
             listing::save(partial, listing::partialKey(keyOf(clients)));
             f.page(clients, videoPage(clients, 8, 0, 2, false));
             const auto out = t.ask(keyOf(clients), clients);
             ASSERT_TRUE(out.state);
             // The 3 videos of the partial file and the 2 of page 8: resuming adds to what was
             // kept.
             EXPECT_EQ(out.state->videos.size(), 5);
             ASSERT_EQ(f.requestCount(), 1u);
             EXPECT_EQ(f.requests()[0].pathOrCursor, cursorOf(clients, 7));
             const auto started = t.journaled("dropbox.listing");
             ASSERT_EQ(started.size(), 1u);
             EXPECT_TRUE(started[0].value("resumed").toBool());
             EXPECT_EQ(started[0].value("videos").toInt(), 3);
             EXPECT_FALSE(partialOf(clients));
         }},
        {"a partial file whose cursor is refused is deleted and the listing starts again",
         [](ListingRunCases& t, ScriptedFolders& f) {
             listing::State partial = listedClients(3, cursorOf(clients, 7));
             partial.complete = false;
             listing::save(partial, listing::partialKey(keyOf(clients)));
             f.fail(clients, DropboxFailure(Kind::reset));
             // Checked during the first request of the restart, so the partial file must be
             // deleted before the listing asks again, not merely by its end.
             f.page(clients, videoPage(clients, 1, 0, 1, true), 0, [] { EXPECT_FALSE(partialOf(clients)); });
             f.page(clients, videoPage(clients, 2, 1, 1, false));
             const auto out = t.ask(keyOf(clients), clients);
             ASSERT_TRUE(out.state);
             // Videos 0 and 1 of the new pages; the 3 from the refused partial file are not
             // carried over.
             EXPECT_EQ(out.state->videos.size(), 2);
             const auto started = t.journaled("dropbox.listing");
             // One event for the whole run, and without "resumed", although the run first tried
             // the partial file's cursor.
             ASSERT_EQ(started.size(), 1u);
             EXPECT_FALSE(started[0].contains("resumed"));
         }},
        {"a second refused cursor in one first listing fails the run",
         [](ListingRunCases& t, ScriptedFolders& f) {
             // The requests go path, cursor 1, path, cursor 1. The first refusal starts the
             // listing over, the second ends the run.
             f.page(clients, videoPage(clients, 1, 0, 1, true));
             f.fail(clients, DropboxFailure(Kind::reset));
             f.page(clients, videoPage(clients, 1, 0, 1, true));
             f.fail(clients, DropboxFailure(Kind::reset));
             const auto out = t.ask(keyOf(clients), clients);
             // The failure itself comes out, not a Waiting.
             EXPECT_TRUE(threw<DropboxFailure>(out.error));
             const auto reset = t.journaled("dropbox.cursorReset");
             // Just the refusal that led to a restart is journaled as a reset.
             ASSERT_EQ(reset.size(), 1u);
             EXPECT_TRUE(reset[0].value("listing").toBool());
             EXPECT_TRUE(savedOf(clients) && savedOf(clients)->problem);
         }},
        {"a partial file of another folder is ignored",
         [](ListingRunCases& t, ScriptedFolders& f) {
             listing::State other = stateWith(QStringLiteral("/Other"), {QStringLiteral("/Other/a.mov")}, std::nullopt);
             // The cursor is deliberately in the /Clients lane: a run that used it would get the
             // same scripted page. The count of 1 video and the unset continued flag below are
             // what show that it was ignored.
             other.cursor = cursorOf(clients, 9);
             listing::save(other, listing::partialKey(keyOf(clients)));
             f.page(clients, videoPage(clients, 1, 0, 1, false));
             const auto out = t.ask(keyOf(clients), clients);
             ASSERT_TRUE(out.state);
             EXPECT_EQ(out.state->videos.size(), 1);
             EXPECT_FALSE(f.requests()[0].continued);
         }},
        {"a network failure on page 40 saves the partial file and waits; an ask at +30 s gets the Waiting; the "
         "retry resumes and carries on once",
         [](ListingRunCases& t, ScriptedFolders& f) {
             f.page(clients, videoPage(clients, 1, 0, 1, true));
             // 38 pages at 1 s each follow the first, and the failure answers the 40th request.
             for (int n = 2; n <= 39; ++n) f.page(clients, videoPage(clients, n, n, 1, true), 1);
             f.fail(clients, NetworkFailure(NetworkFailure::Code::connectionLost));
             const auto out = t.ask(keyOf(clients), clients);
             ASSERT_TRUE(threw<listing::Waiting>(out.error));
             const auto partial = partialOf(clients);
             ASSERT_TRUE(partial);
             // Videos 0 and 2 to 39. The failure saves everything up to page 39, so the retry
             // loses no page.
             EXPECT_EQ(partial->videos.size(), 39);
             EXPECT_EQ(partial->cursor, cursorOf(clients, 39));
             const auto waits = t.journaled("dropbox.listingWaits");
             ASSERT_EQ(waits.size(), 1u);
             EXPECT_EQ(waits[0].value("seconds").toDouble(), 60);
             EXPECT_EQ(waits[0].value("try").toInt(), 1);
             EXPECT_EQ(waits[0].value("why").toString(), whyOf(NetworkFailure(NetworkFailure::Code::connectionLost)));
             EXPECT_TRUE(t.activityOf(keyOf(clients)) &&
                         std::holds_alternative<listing::WaitingFor>(*t.activityOf(keyOf(clients))));

             // The retry sleeps on another thread. Advancing before it is asleep would move the
             // clock ahead of its deadline being set, and the later 30 + 30 s would not wake it on
             // time.
             ASSERT_TRUE(t.clock->waitForSleepers(1));
             t.clock->advance(30);
             const std::size_t asked = f.requestCount();
             EXPECT_TRUE(threw<listing::Waiting>(t.ask(keyOf(clients), clients).error));
             // Half way through the wait an ask is answered from the scheduled retry, without a
             // new request.
             EXPECT_EQ(f.requestCount(), asked);

             // Scripted before the clock moves, because the retry asks as soon as it wakes and
             // would find an empty lane.
             f.page(clients, videoPage(clients, 40, 40, 1, false));
             t.clock->advance(30);
             // Polled, as the retry finishes on its own thread; the same goes for the activity at
             // the end.
             ASSERT_TRUE(eventually([&] { return t.events.carriedOn.load() == 1; }));
             EXPECT_EQ(f.requests().back().pathOrCursor, cursorOf(clients, 39));
             const auto carried = t.journaled("dropbox.carriedOn");
             ASSERT_EQ(carried.size(), 1u);
             EXPECT_EQ(carried[0].value("tries").toInt(), 1);
             EXPECT_EQ(savedOf(clients)->videos.size(), 40);
             EXPECT_TRUE(eventually([&] { return !t.activityOf(keyOf(clients)); }));
         }},
        {"five passing failures wait 60, 120, 300 and 600 s, then give up",
         [](ListingRunCases& t, ScriptedFolders& f) {
             // One failure for the ask and one for each of the four retries.
             for (int i = 0; i < 5; ++i) f.fail(clients, DropboxFailure::http(503));
             EXPECT_TRUE(threw<listing::Waiting>(t.ask(keyOf(clients), clients).error));
             for (double wait : {60.0, 120.0, 300.0, 600.0}) {
                 // Each round needs the next retry asleep before the clock moves by its full wait,
                 // and then expects exactly one more request. Skipping this would let an advance
                 // fall between two retries.
                 ASSERT_TRUE(t.clock->waitForSleepers(1));
                 const std::size_t asked = f.requestCount();
                 t.clock->advance(wait);
                 ASSERT_TRUE(eventually([&] { return f.requestCount() == asked + 1; }));
             }
             ASSERT_TRUE(eventually([&] { return t.journaled("dropbox.listingGaveUp").size() == 1; }));
             std::vector<double> seconds;
             for (const QVariantMap& w : t.journaled("dropbox.listingWaits")) seconds.push_back(w.value("seconds").toDouble());
             EXPECT_EQ(seconds, (std::vector<double>{60, 120, 300, 600}));
             // Counts the retries, not the ask that came before them: 5 failures, 4 tries.
             EXPECT_EQ(t.journaled("dropbox.listingGaveUp")[0].value("tries").toInt(), 4);
             EXPECT_TRUE(eventually([&] { return savedOf(clients) && savedOf(clients)->problem; }));
             EXPECT_TRUE(eventually([&] { return !t.activityOf(keyOf(clients)); }));
         }},
        {"a lasting failure gives up at once, without waits or a give-up event",
         [](ListingRunCases& t, ScriptedFolders& f) {
             f.fail(clients, DropboxFailure(Kind::notFound));
             EXPECT_TRUE(threw<DropboxFailure>(t.ask(keyOf(clients), clients).error));
             EXPECT_TRUE(t.journaled("dropbox.listingWaits").empty());
             EXPECT_TRUE(t.journaled("dropbox.listingGaveUp").empty());
             // The file is written even though nothing was listed, so that the problem is kept; it
             // must not pass for a complete listing.
             const auto saved = savedOf(clients);
             ASSERT_TRUE(saved && saved->problem);
             EXPECT_FALSE(saved->complete);
             EXPECT_FALSE(t.activityOf(keyOf(clients)));
         }},
        {"two asks at once: the second catches up after the first",
         [](ListingRunCases& t, ScriptedFolders& f) {
             // Keeps the first run inside its request, and so at the gate, until the second ask
             // has queued behind it.
             const auto hold = f.holdNext(clients, videoPage(clients, 1, 0, 2, false));
             f.page(clients, Page{{}, cursorOf(clients, 2), false});
             std::thread first([&] { EXPECT_TRUE(t.ask(keyOf(clients), clients).state); });
             // Fixes which ask is first; the second thread starts once the first has its request
             // under way.
             ASSERT_TRUE(eventually([&] { return f.requestCount() == 1; }));
             std::thread second([&] { EXPECT_TRUE(t.ask(keyOf(clients), clients).state); });
             ASSERT_TRUE(eventually([&] { return listing::gate().waiting(keyOf(clients)) == 1; }));
             EXPECT_EQ(f.requestCount(), 1u);
             hold->release();
             first.join();
             second.join();
             const auto requests = f.requests();
             ASSERT_EQ(requests.size(), 2u);
             EXPECT_FALSE(requests[0].continued);
             EXPECT_TRUE(requests[1].continued);
             // The second run reads the saved listing after the gate lets it in, so it continues
             // from the cursor the first run left.
             EXPECT_EQ(requests[1].pathOrCursor, cursorOf(clients, 1));
         }},
        {"the whole Dropbox is asked for \"\" and journaled whole=yes",
         [](ListingRunCases& t, ScriptedFolders& f) {
             f.page(QString(), videoPage(QString(), 1, 0, 1, false));
             ASSERT_TRUE(t.ask(keyOf(QString()), QString()).state);
             EXPECT_EQ(f.requests()[0].pathOrCursor, QString());
             EXPECT_TRUE(t.journaled("dropbox.listing")[0].value("whole").toBool());
             EXPECT_TRUE(t.journaled("dropbox.listed")[0].value("whole").toBool());
         }},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        ListingRunCases fixture;
        // Called by hand, like TearDown below, since GoogleTest does this just for fixtures it
        // creates itself.
        fixture.SetUp();
        // The cast holds because ListingRunTest makes its client from a ScriptedFolders.
        c.body(fixture, *std::static_pointer_cast<ScriptedFolders>(fixture.client));
        fixture.TearDown();
    }
}

namespace {

using ListingRetry = ListingRunTest;

// A failure of /Clients that schedules a retry after `tries` earlier ones.
void failOnce(ScriptedFolders& f, const listing::Client& client, int tries) {
    {
        // The earlier tries choose the wait: 0 gives 60 s and 1 gives 120 s. The lock ends with
        // this block, before the run starts.
        listing::Live& live = listing::Live::shared();
        std::lock_guard guard(live.lock);
        live.tries.insert(keyOf(clients), tries);
    }
    f.fail(clients, DropboxFailure::http(503));
    try {
        listing::list(keyOf(clients), clients, client, {});
        ADD_FAILURE() << "the run did not fail";
    } catch (const listing::Waiting&) {
    }
}

TEST_F(ListingRetry, OneStoppedAsleepDoesNothing) {
    failOnce(*folders, client, 0);
    ASSERT_TRUE(clock->waitForSleepers(1));
    const auto journaledBefore = journal.all().size();
    const auto changedBefore = events.changed.load();
    listing::stopAll();
    // The clock has not moved, so the sleeper can have left only because it was stopped.
    ASSERT_TRUE(eventually([&] { return clock->sleepers() == 0; }));
    // Well past the 60 s at which the retry was due.
    clock->advance(600);
    // Real time, for a stray retry to show itself: that nothing happens cannot be polled for.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(folders->requestCount(), 1u);
    EXPECT_EQ(journal.all().size(), journaledBefore);
    EXPECT_EQ(events.changed.load(), changedBefore + 1);  // stopAll's own
    EXPECT_EQ(events.carriedOn.load(), 0);
}

TEST_F(ListingRetry, AnAskAfterTheRecentWindowStopsTheSleepingRetryAndListsNow) {
    failOnce(*folders, client, 1);  // waits 120 s
    ASSERT_TRUE(clock->waitForSleepers(1));
    // Late enough that an ask is no longer just told to wait, as it is at 30 s, yet 30 s before
    // the retry is due, so that one is still asleep.
    clock->advance(90);
    folders->page(clients, videoPage(clients, 1, 0, 1, false));
    const auto out = ask(keyOf(clients), clients);
    ASSERT_TRUE(out.state);
    ASSERT_TRUE(eventually([&] { return clock->sleepers() == 0; }));
    // Now 150 s after the failure, past the 120 s at which the stopped retry would have asked. The
    // 2 requests are the failed one and the ask.
    clock->advance(60);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(folders->requestCount(), 2u);
    EXPECT_EQ(events.carriedOn.load(), 0);
    listing::Live& live = listing::Live::shared();
    std::lock_guard guard(live.lock);
    EXPECT_FALSE(live.waiting.contains(keyOf(clients)));
    // A success clears the count, so a later failure starts again from the shortest wait.
    EXPECT_EQ(live.tries.value(keyOf(clients)), 0);
}

TEST_F(ListingRunTest, AnAskStoppedAtTheGateEndsBeforeTheRunAheadReleases) {
    const auto hold = folders->holdNext(clients, videoPage(clients, 1, 0, 1, false));
    std::thread ahead([&] { EXPECT_TRUE(ask(keyOf(clients), clients).state); });
    ASSERT_TRUE(eventually([&] { return folders->requestCount() == 1; }));
    std::stop_source stop;
    // Atomic because this thread polls it while the other one sets it. The plain error beside it
    // is read after the join.
    std::atomic<bool> ended{false};
    std::exception_ptr error;
    std::thread behind([&] {
        error = ask(keyOf(clients), clients, stop.get_token()).error;
        ended = true;
    });
    // The stop must find the ask already queued, or it would test a stop before the gate.
    ASSERT_TRUE(eventually([&] { return listing::gate().waiting(keyOf(clients)) == 1; }));
    stop.request_stop();
    EXPECT_TRUE(eventually([&] { return ended.load(); }));
    // The hold is still closed, so the stopped ask left the queue without getting its turn.
    EXPECT_TRUE(listing::gate().isHeld(keyOf(clients)));
    behind.join();
    EXPECT_TRUE(threw<CancellationError>(error));
    // The run ahead keeps its activity.
    EXPECT_TRUE(activityOf(keyOf(clients)));
    hold->release();
    ahead.join();
    EXPECT_FALSE(listing::gate().isHeld(keyOf(clients)));
}

// After dropping the cursors: no partial file, no cursor and nothing complete,
// retries stopped, and each folder's next run lists from the start.
TEST_F(ListingRunTest, DroppingTheCursorsMakesEveryListingStartOver) {
    listing::save(listedClients(2), keyOf(clients));
    listing::State partial = listedClients(1, cursorOf(QStringLiteral("/Other"), 3));
    // listedClients makes a state of /Clients, and a partial file whose folder doesn't match its
    // key would be ignored.
    partial.folder = listing::normalizedFolder(QStringLiteral("/Other"));
    partial.complete = false;
    listing::save(partial, listing::partialKey(keyOf(QStringLiteral("/Other"))));
    listing::State never = stateWith(QStringLiteral("/Never"), {}, std::nullopt);
    never.complete = false;
    listing::save(never, keyOf(QStringLiteral("/Never")));
    // This listing has neither a cursor nor completeness to lose, so its file must come through
    // byte for byte the same.
    const QByteArray neverBytes = bytesOf(keyOf(QStringLiteral("/Never")));
    failOnce(*folders, client, 0);  // a retry of /Clients waits
    ASSERT_TRUE(clock->waitForSleepers(1));

    listing::dropCursors();

    for (const QString& path : listing::savedFiles()) EXPECT_FALSE(path.endsWith(QStringLiteral("-partial.json"))) << path.toStdString();
    const auto kept = savedOf(clients);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->cursor);
    EXPECT_FALSE(kept->complete);
    // The videos stay on disk; what goes is the cursor and the claim to be complete.
    EXPECT_EQ(kept->videos.size(), 2);
    EXPECT_EQ(bytesOf(keyOf(QStringLiteral("/Never"))), neverBytes);
    {
        listing::Live& live = listing::Live::shared();
        std::lock_guard guard(live.lock);
        EXPECT_TRUE(live.waiting.isEmpty());
    }
    // The entry is gone at once, but the sleeping thread ends in its own time, hence the polling.
    EXPECT_TRUE(eventually([&] { return clock->sleepers() == 0; }));

    folders->page(clients, videoPage(clients, 1, 0, 1, false));
    // The clock has not moved since the failure, so this also shows that dropping the cursors
    // lifts the wait: the ask lists instead of throwing Waiting.
    ASSERT_TRUE(ask(keyOf(clients), clients).state);
    EXPECT_FALSE(folders->requests().back().continued);
    // The failed run before was a catch-up from cursor 0, which journals no start of a listing;
    // the one event is this run's.
    EXPECT_EQ(journaled("dropbox.listing").size(), 1u);
}

}  // namespace
}  // namespace sonark::test
