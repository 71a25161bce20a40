// The running scan's progress carried to the screens: a snapshot four times a
// second, the finds reloaded only when new ones came, and at most every 1.5 s
// so that a long scan never keeps the library reloading.

#include "model/AppModel.h"

namespace sonark {

QCoro::Task<void> AppModel::pollScanProgress(TaskGuard guard) {
    const QPointer<AppModel> self(this);
    // By reference: a frame that held the scheduler would keep it, and itself,
    // alive past the model (the scheduler ends its sleeps only as it goes).
    Scheduler& clock = scheduler();
    double lastReload = clock.now();
    if (guard.stop().stop_requested()) co_return;
    qint64 foundAtReload = 0;
    while (true) {
        // A sleep cut short (the poll stopped, or the scheduler going with the
        // model) ends the poll before anything of the model is touched; the
        // model or its engine being gone ends it below.
        const bool slept = co_await clock.sleep(pollSeconds, guard.stop());
        if (!slept || !self) co_return;
        const auto run = std::dynamic_pointer_cast<ScanRunPort>(engine);
        if (!run) co_return;
        setScanProgress(run->snapshot());
        const qint64 found = scanState_.progress().found;
        if (found != foundAtReload && clock.now() - lastReload > findsReloadSeconds) {
            lastReload = clock.now();
            QCoro::Task<void> reloading = reloadFinds();
            co_await std::move(reloading);
            if (!self || guard.stop().stop_requested()) co_return;
            foundAtReload = found;
            continue;
        }
        if (guard.stop().stop_requested()) co_return;
    }
}

}  // namespace sonark
