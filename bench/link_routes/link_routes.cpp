// The shared-link file routes: the cost of building one route's request (a
// lookup under the routes' lock, the argument header's JSON and its escapes,
// one call of the token source) among 5,000 registered videos; and route
// requests of 16 KiB answered by the loopback fake server's endpoint, eight
// readers at once, through a fetcher pool of one session and of four.
#include "dropbox/client/TokenBox.h"
#include "foundation/SettingsStore.h"
#include "links/LinkRoutes.h"
#include "platform/http/RangeFetcher.h"
#include "support/FakeHttpsServer.h"
#include "support/TestHttp.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace sonark;
using links::LinkRoutes;

namespace {

// The number makes each path distinct, and the é, being outside ASCII, gives the header's escaping
// something to do. All routes made with one box share its token.
LinkRoutes::Via viaOf(const QUrl& endpoint, int i, const std::shared_ptr<dropbox::TokenBox>& box) {
    return LinkRoutes::Via{endpoint, QStringLiteral("https://www.dropbox.com/scl/fo/abc123/def?rlkey=k1"),
                           QStringLiteral("/Reels/2026/Caf\u00e9 take %1.mov").arg(i), QStringLiteral("pw"),
                           dropbox::TokenBox::source(box), QStringLiteral("l-1a2b3c4d")};
}

void BM_RequestBuilding(benchmark::State& state) {
    LinkRoutes routes;
    const auto box = std::make_shared<dropbox::TokenBox>();
    box->set(QString(140, u't'));
    std::vector<QUrl> addresses;
    // Registered before the loop, so only request() is timed, against a full table.
    for (int i = 0; i < 5000; ++i) addresses.push_back(routes.registerVia(viaOf(LinkRoutes::endpoint(), i, box)));
    std::size_t i = 0;
    for (auto _ : state) {
        // The index wraps after the last address, 4999 back to 0, so successive requests look up
        // different routes.
        auto request = routes.request(addresses[i++ % addresses.size()], 12);
        benchmark::DoNotOptimize(request);
    }
}
BENCHMARK(BM_RequestBuilding);

void BM_LoopbackRoutes(benchmark::State& state) {
    constexpr int readers = 8;
    constexpr int each = 25;
    test::FakeHttpsServer server;
    const std::string path = LinkRoutes::endpointPath.toStdString();
    // 16 << 10 is 16,384 bytes, matching Content-Range 0-16383, whose ends are both included.
    const std::string body(16 << 10, 'v');
    server.route("POST", path, [&](const test::FakeRequest&) {
        return test::FakeResponse{206, {{"Content-Range", "bytes 0-16383/1000000"}}, body};
    });
    MemorySettingsStore settings;
    // Set before the pool is built, so that the pool finds it whenever it reads its settings.
    settings.set(QStringLiteral("tune.sessions"), qint64(state.range(0)));
    RangeFetcherPool pool(&settings, test::TestHttp::options(server));
    LinkRoutes routes;
    const auto box = std::make_shared<dropbox::TokenBox>();
    box->set(QStringLiteral("token"));
    // A test host with the same path as the route registered on the server above.
    const QUrl endpoint(QString::fromStdString(test::TestHttp::url(path, "content.dropboxapi.test")));
    const QUrl address = routes.registerVia(viaOf(endpoint, 0, box));
    std::atomic<int> failed = 0;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int r = 0; r < readers; ++r)
            threads.emplace_back([&] {
                // Taken once per reader and kept for its 25 requests.
                const auto fetcher = pool.pooled();
                for (int i = 0; i < each; ++i) {
                    // Built anew for every read, so its cost counts too. The dereference relies on
                    // the address having been registered above.
                    HttpRequest request = *routes.request(address, 12);
                    request.headers.emplace_back("Range", rangeHeaderValue({{0, 16384}}));
                    if (fetcher->fetch(request, {{0, 16384}}).refused) ++failed;
                }
            });
        // Joining ends the iteration only when the slowest reader is done; destroying a thread
        // still joinable would terminate the process.
        for (auto& thread : threads) thread.join();
    }
    if (failed) state.SkipWithError("a route request was refused");
    // 8 readers times 25 requests make 200 items an iteration.
    state.SetItemsProcessed(state.iterations() * readers * each);
    state.counters["connections"] = server.connections();
}
// Wall time, because the requests run on the reader threads while the benchmark's own thread
// mostly waits in join.
BENCHMARK(BM_LoopbackRoutes)->Arg(1)->Arg(4)->ArgName("sessions")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
