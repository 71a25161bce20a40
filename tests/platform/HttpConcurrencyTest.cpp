// Many callers on one transport (one engine thread), some stopped before,
// some while their request runs: each caller gets exactly one answer, a reply
// of its own or a cancellation, and nothing races (run under tsan).
#include "core/NetworkFailure.h"
#include "platform/http/CurlTransport.h"
#include "support/FakeHttpsServer.h"
#include "support/TestHttp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <stop_token>
#include <thread>
#include <vector>

using namespace sonark;
using test::FakeHttpsServer;
using test::FakeRequest;
using test::FakeResponse;
using test::TestHttp;

TEST(HttpConcurrency, ManyCallersWithRandomStopsAreEachAnsweredOnce) {
    constexpr int callers = 8;
    constexpr int requestsEach = 50;
    FakeHttpsServer server;
    // The echo lets a caller tell its own reply from one meant for another.
    server.route("POST", "/echo", [](const FakeRequest& request) { return FakeResponse{200, {}, request.body}; });
    const auto transport = TestHttp::transport(server);
    std::atomic<int> replies = 0;
    std::atomic<int> cancelled = 0;
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int caller = 0; caller < callers; ++caller)
        threads.emplace_back([&, caller] {
            // Each caller draws its own fixed sequence; only the thread timing differs between
            // runs.
            std::mt19937 random(unsigned(caller) * 7919u + 1u);
            for (int i = 0; i < requestsEach; ++i) {
                HttpRequest request;
                request.method = "POST";
                request.url = TestHttp::url("/echo");
                // Unique over all threads: request 17 of caller 3 sends "3/17".
                request.body = std::to_string(caller) + "/" + std::to_string(i);
                std::stop_source stop;
                // Declared after stop and joined by its destructor at the end of each round, so no
                // stopper outlives its request.
                std::jthread stopper;
                // Of the four values, 0 stops before the send, 1 stops from another thread after 0
                // to 1,999 yields, and 2 and 3 never stop.
                switch (random() % 4) {
                case 0: stop.request_stop(); break;
                case 1: {
                    const int spins = int(random() % 2000);
                    stopper = std::jthread([stop, spins]() mutable {
                        for (int s = 0; s < spins; ++s) std::this_thread::yield();
                        stop.request_stop();
                    });
                    break;
                }
                default: break;
                }
                try {
                    // A stop that comes too late leaves a normal reply, which counts as a reply;
                    // the sums below allow either.
                    const HttpReply reply = transport->send(request, stop.get_token());
                    (reply.status == 200 && reply.body == request.body ? replies : wrong)++;
                } catch (const NetworkFailure& failure) {
                    (failure.networkCode() == NetworkFailure::Code::cancelled ? cancelled : wrong)++;
                }
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // 8 callers times 50 requests must give 400 answers of these two kinds.
    EXPECT_EQ(replies + cancelled, callers * requestsEach);
    // Both kinds must occur, or the run would have tested only one path.
    EXPECT_GT(replies.load(), 0);
    EXPECT_GT(cancelled.load(), 0);
}
