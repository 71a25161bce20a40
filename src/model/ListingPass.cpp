// Stand-in for the listing before a scan: each video folder is walked and
// stored, then the index's waiting videos are the job list. Problems, Photos,
// Dropbox and shared links are left to the listing pass itself.

#include "footage/FootageSource.h"
#include "index/IndexWalk.h"
#include "model/AppModel.h"
#include "model/ListingPass.h"

namespace sonark {

QCoro::Task<ListingOutcome> AppModel::listBeforeScan(ListingAsk ask) {
    ListingOutcome outcome;
    outcome.stopCount = stops();
    const std::shared_ptr<Index> opened = index();
    if (!opened) co_return outcome;
    QFuture<std::vector<ScanJob>> picking = offMain([opened, ask] {
        for (const SourceRow& source : ask.footage) {
            if (source.kind != SourceRow::Kind::videoFolder) continue;
            try {
                const FootageListing listing = FootageSource::make(source, {}, false, FootageServices{})->list({});
                opened->walks().applyWalk(source.id, listing.found);
            } catch (const std::exception&) {
                // A folder that cannot be listed keeps what the index knows.
            }
        }
        return jobsForScan(*opened, ask.carry, {}, {}, ask.persons);
    });
    outcome.jobs = co_await picking;
    co_return outcome;
}

}  // namespace sonark
