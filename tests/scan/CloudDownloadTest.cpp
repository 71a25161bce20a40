// The pieces of an iCloud download and the wording of Photos failures.

#include "scan/CloudDownload.h"

#include "core/ReasonTexts.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/FakeClock.h"
#include "scan/PhotosFailures.h"
#include "support/Eventually.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <thread>

using namespace sonark;

namespace {

// Takes the stall out of a request's answer. An answer without an error and an error of another
// type both give nullopt, so a test can compare the result with the expected CloudStalled and gets
// a plain mismatch instead of an exception.
std::optional<CloudStalled> stallOf(const PhotosPending::Result& answer) {
    const auto* error = std::get_if<std::exception_ptr>(&answer);
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(*error);
    } catch (const CloudStalled& e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

// The watch checks every 5 s of virtual time: without progress the download
// ends at the first check 120 s (or cloudStartSeconds) after it began; once
// progress came, at the first check 30 s after it last grew.
TEST(CloudStallWatch, EndsADownloadThatStoppedGrowing) {
    struct Case {
        const char* name;
        std::optional<double> startSeconds;
        std::optional<int> progressAtCheck;  // progress 0.2 reported after this many checks
        int quietChecks;                     // checks after which it still runs
        CloudStalled stalled;
    };
    // Checks come 5 s apart. Without progress, 23 of them reach 115 s and the 24th, at 120 s, ends
    // the download. With a limit of 12 s the check at 10 s passes and the one at 15 s ends it, and
    // the error still names the limit, 12. Progress at 10 s allows quiet until 40 s: the 7th
    // check, at 35 s, passes and the 8th ends it.
    const std::vector<Case> cases{
        {"no progress", std::nullopt, std::nullopt, 23, CloudStalled(120, 0)},
        {"no progress, start limit set", 12.0, std::nullopt, 2, CloudStalled(12, 0)},
        {"progress, then none", std::nullopt, 2, 7, CloudStalled(30, 0.2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<FakeClock>();
        auto pending = std::make_shared<PhotosPending>(nullptr);
        auto mark = std::make_shared<CloudMark>([clock] { return clock->awake(); });
        // The request has to be under way, or there would be nothing for the watch to cancel.
        ASSERT_TRUE(pending->install());
        const CloudStallLimits limits{5, 30, c.startSeconds};
        // The thread holds its own copies of the shared pointers. If an ASSERT leaves the loop
        // early, the jthread's destructor requests a stop and joins.
        std::jthread watch([pending, mark, clock, limits](std::stop_token stop) {
            watchCloudStall(pending, mark, *clock, limits, std::move(stop));
        });
        for (int check = 1; check <= c.quietChecks; ++check) {
            // Time may move only while the watch is asleep. Advancing before it has gone to sleep
            // would shift its checks against the count kept here.
            ASSERT_TRUE(clock->waitForSleepers(1));
            clock->advance(5);
            if (c.progressAtCheck == check) {
                // Waits for the check at this moment to be over and the next sleep to begin, so
                // the progress is recorded after it, at exactly 10 s.
                ASSERT_TRUE(clock->waitForSleepers(1));
                mark->progress(0.2);
            }
        }
        // The last quiet check is finished once the watch sleeps again. Looking at cancelled()
        // earlier could pass before that check had decided anything.
        ASSERT_TRUE(clock->waitForSleepers(1));
        EXPECT_FALSE(pending->cancelled());
        clock->advance(5);
        // The watch cancels on its own thread, some time after the clock moved, so the result is
        // polled for.
        ASSERT_TRUE(test::eventually([&] { return pending->cancelled(); }));
        EXPECT_EQ(stallOf(pending->wait()), std::optional<CloudStalled>(c.stalled));
        watch.join();
    }
}

TEST(CloudStallWatch, EndsWithTheRequestOrAStop) {
    auto clock = std::make_shared<FakeClock>();
    auto pending = std::make_shared<PhotosPending>(nullptr);
    auto mark = std::make_shared<CloudMark>([clock] { return clock->awake(); });
    ASSERT_TRUE(pending->install());
    std::jthread watch([pending, mark, clock](std::stop_token stop) {
        watchCloudStall(pending, mark, *clock, CloudStallLimits{}, std::move(stop));
    });
    // The clock isn't advanced in this test, so the stop has to reach the watch in the middle of
    // its sleep for join() to return.
    ASSERT_TRUE(clock->waitForSleepers(1));
    watch.request_stop();
    watch.join();
    // Ending the watch must leave the request alone.
    EXPECT_FALSE(pending->cancelled());
}

// A watch that fires before the request waits still ends it as stalled: the
// request answers with the canceller's error, not a plain cancellation.
TEST(CloudStallWatch, AStallBeforeTheRequestStartedStaysAStall) {
    PhotosPending pending(nullptr);
    pending.cancel(std::make_exception_ptr(CloudStalled(120, 0)));
    pending.cancel(std::make_exception_ptr(CancellationError()));  // a later canceller changes nothing
    // A request cancelled beforehand can't be installed, and wait() below still hands out the
    // first canceller's error.
    EXPECT_FALSE(pending.install());
    EXPECT_EQ(stallOf(pending.wait()), std::optional<CloudStalled>(CloudStalled(120, 0)));
}

// Runs each error through the functions that judge and word it. Whether a failure is passing can't
// be read from its text: access denied shares the "interrupted" text with the network errors but
// isn't passing.
TEST(PhotosFailureWording, PassingFinalAndTheirCodes) {
    using Case = PhotosSource::Failure::Case;
    const auto photos = [](int number) {
        return std::make_exception_ptr(PlatformError(PlatformError::photosDomain, number));
    };
    struct Row {
        const char* name;
        std::exception_ptr error;
        bool passing;
        QString text;
        bool final;
        QString code;
    };
    const QString interrupted = ReasonText::interrupted.toString();
    // The number 3164 is passing in the Photos domain and not in the URL domain, so the domain has
    // to be compared too. Codes are the domain's name, a dot and the number.
    const std::vector<Row> rows{
        {"stalled download", std::make_exception_ptr(CloudStalled(30, 0.5)), true,
         ReasonText::iCloudStalled.toString(), false, "Cloud.1"},
        {"network access required", photos(3164), true, interrupted, false, "Photos.3164"},
        {"network error", photos(3169), true, interrupted, false, "Photos.3169"},
        {"access denied", photos(3311), false, interrupted, false, "Photos.3311"},
        {"another domain's 3164", std::make_exception_ptr(PlatformError(PlatformError::urlDomain, 3164)), false,
         interrupted, false, "URL.3164"},
        {"gone from Photos", std::make_exception_ptr(PhotosSource::Failure(Case::notFound)), false,
         ReasonText::goneFromPhotos.toString(), true, "PhotosSource.1"},
        {"only in iCloud", std::make_exception_ptr(PhotosSource::Failure(Case::iCloudOnly)), false,
         ReasonText::iCloudOnly.toString(), true, "PhotosSource.2"},
        {"no access", std::make_exception_ptr(PhotosSource::Failure(Case::noAccess)), false,
         ReasonText::noPermission.toString(), false, "PhotosSource.3"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ScanWording::isTransientFailure(r.error), r.passing);
        const auto [text, final] = ScanWording::readFailureText(r.error);
        EXPECT_EQ(text, r.text);
        EXPECT_EQ(final, r.final);
        EXPECT_EQ(ScanWording::failureCode(r.error), r.code);
    }
    // The three-times form of a stalled download's reason.
    EXPECT_EQ(ScanWording::skippedText(ReasonText::iCloudStalled.toString()),
              ReasonText::iCloudStalledThreeTimes.toString());
}
