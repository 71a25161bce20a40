// What counting one request through a shared link costs the fetchers: 1 and
// 12 threads counting on one link (all on one entry) and on 100 links (each
// thread cycling through its own share of them). No library is set, so no
// flush is ever scheduled: the figure is the count alone, the lock and the
// clock reading included.
#include "links/LinkTraffic.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using sonark::links::LinkTraffic;

// One counter for every run: made before the threads start.
LinkTraffic& shared() {
    static const std::shared_ptr<LinkTraffic> traffic = std::make_shared<LinkTraffic>();
    return *traffic;
}

std::vector<QString> linkIDs(int n) {
    std::vector<QString> ids;
    for (int i = 0; i < n; ++i) ids.push_back(QStringLiteral("l-%1").arg(i, 8, 16, QLatin1Char('0')));
    return ids;
}

void BM_count(benchmark::State& state) {
    const int links = int(state.range(0));
    static const std::vector<QString> ids = linkIDs(100);
    LinkTraffic& traffic = shared();
    std::size_t next = std::size_t(state.thread_index());
    for (auto _ : state) {
        traffic.count(ids[next % std::size_t(links)], 1, 65'536);
        next += 13;  // another link each time when there are several
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_count)->Arg(1)->Arg(100)->Threads(1)->Threads(12)->Iterations(1'000'000)->UseRealTime();

}  // namespace
