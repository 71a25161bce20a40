// Videos whose reading failed, or that a scan left unread, come back by
// themselves: one task at a time waits until the next of them is due and
// then asks for a scan.

#include "model/scan/Comeback.h"

#include "index/IndexQueue.h"
#include "model/AppModel.h"
#include "model/IndexUse.h"
#include "model/FieldWrites.h"

#include <algorithm>

namespace sonark {

namespace {

// A wait is never shorter than this, so an overdue video does not bring a
// scan in the same turn of the event loop.
constexpr double shortestWait = 0.2;

}  // namespace

QCoro::Task<void> comebackTask(TaskGuard guard, QPointer<AppModel> model, std::optional<double> leftWait,
                               double minimumWait) {
    if (!model) co_return;
    const std::shared_ptr<Index> index = model->index();
    if (!index) co_return;
    QFuture<IndexQueue::RetryDue> asking = offMain([index, leftWait] { return index->queue().retryDue(leftWait); });
    // A cancel or the model's end stops the task here, without a change.
    const IndexQueue::RetryDue due = co_await guard(std::move(asking));
    if (due.waiting == 0) model->leftComebacks = 0;
    if (!due.next) {
        writeField(model->comeback).set({SkipGroup::Comeback::None{}});
        model->backoffTask.reset();
        co_return;
    }
    const double now = index->now();
    const double untilDue = *due.next - now;
    const double wait = minimumWait >= shortestWait ? std::max(minimumWait, untilDue) : std::max(untilDue, shortestWait);
    writeField(model->comeback).set({SkipGroup::Comeback::At{now + wait}});
    model->services().journal(QStringLiteral("scan.backoff"), {{QStringLiteral("inS"), wait},
                                                               {QStringLiteral("failed"), due.retrying},
                                                               {QStringLiteral("left"), due.waiting}});
    QCoro::Task<void> sleeping = guard.sleep(model->scheduler(), wait);
    co_await std::move(sleeping);
    if (!model) co_return;
    model->backoffTask.reset();
    if (!model->autoScanNewFiles()) {
        writeField(model->comeback).set({SkipGroup::Comeback::AutoScanOff{}});
        co_return;
    }
    if (due.waiting > 0 && leftWait) ++model->leftComebacks;
    model->enqueue(Job::scan(), ScanAsk::backoff);
}

}  // namespace sonark
