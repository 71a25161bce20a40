// Stand-in for the listing before a scan: the jobs the index already holds.

#include "model/AppModel.h"
#include "model/ListingPass.h"

namespace sonark {

QCoro::Task<ListingOutcome> AppModel::listBeforeScan(ListingAsk ask) {
    ListingOutcome outcome;
    outcome.stopCount = stops();
    const std::shared_ptr<Index> opened = index();
    if (!opened) co_return outcome;
    QFuture<std::vector<ScanJob>> picking =
        offMain([opened, ask] { return jobsForScan(*opened, ask.carry, {}, {}, ask.persons); });
    outcome.jobs = co_await picking;
    co_return outcome;
}

}  // namespace sonark
