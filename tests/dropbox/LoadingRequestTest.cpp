/*
 * Plays both sides of a LoadingRequest: the one that responds with bytes and ends the request, and
 * the player that waits and takes the bytes. The first test ends a request in each of three ways
 * and then tries everything again, expecting the first ending to hold. The second runs each wait
 * on another thread and bounds it by the tests' patience.
 */
#include "dropbox/stream/LoadingRequest.h"

#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace sonark {
namespace {

TEST(LoadingRequest, AnEndedRequestTakesNoMoreBytesAndNoSecondEnding) {
    const auto error = std::make_exception_ptr(std::runtime_error("read"));
    struct Case {
        const char* what;
        std::function<void(LoadingRequest&)> end;
        bool finished;
        bool cancelled;
        bool failed;
    };
    // A failure counts as finished too, with the error as the only difference; a cancelled request
    // is not finished.
    const std::vector<Case> cases = {
        {"finished", [](LoadingRequest& r) { r.finish(); }, true, false, false},
        {"failed", [&](LoadingRequest& r) { r.fail(error); }, true, false, true},
        {"cancelled", [](LoadingRequest& r) { r.cancel(); }, false, true, false},
    };
    for (const Case& c : cases) {
        auto r = LoadingRequest::make(100, 10);
        r->respond("abc");
        c.end(*r);
        r->respond("def");
        r->finish();
        r->fail(error);
        r->cancel();
        // The offset starts at 100 and "abc" moves it to 103; taking "def" as well would give 106.
        EXPECT_EQ(r->currentOffset(), 103) << c.what;
        EXPECT_EQ(r->takeBytes(), QByteArray("abc")) << c.what;
        EXPECT_EQ(r->isFinished(), c.finished) << c.what;
        EXPECT_EQ(r->isCancelled(), c.cancelled) << c.what;
        EXPECT_EQ(r->error() != nullptr, c.failed) << c.what;
    }
    const auto toEnd = LoadingRequest::make(5, std::nullopt);
    EXPECT_TRUE(toEnd->toEnd());
    EXPECT_EQ(toEnd->currentOffset(), 5);
}

TEST(LoadingRequest, ThePlayersWaitEndsWithBytesWithTheEndingOrWithItsStop) {
    auto r = LoadingRequest::make(0, 10);
    auto waited = std::async(std::launch::async, [r] { return r->wait({}); });
    r->respond("0123");
    ASSERT_EQ(waited.wait_for(test::patience), std::future_status::ready);
    EXPECT_TRUE(waited.get());
    EXPECT_EQ(r->takeBytes(), QByteArray("0123"));

    // The bytes were taken above, so only the ending can release this wait, and it still answers
    // true.
    auto ended = std::async(std::launch::async, [r] { return r->wait({}); });
    r->finish();
    ASSERT_EQ(ended.wait_for(test::patience), std::future_status::ready);
    EXPECT_TRUE(ended.get());

    auto other = LoadingRequest::make(0, 10);
    std::stop_source stop;
    // No bytes and no ending come here, so false can only mean the stop.
    auto stopped = std::async(std::launch::async, [other, token = stop.get_token()] { return other->wait(token); });
    stop.request_stop();
    ASSERT_EQ(stopped.wait_for(test::patience), std::future_status::ready);
    EXPECT_FALSE(stopped.get());
}

}  // namespace
}  // namespace sonark
