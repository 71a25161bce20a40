// The scan button: pause, resume, or ask for a scan. The tracker's phase and
// the published progress change before the button returns, so the screens
// show pausing or scanning at once. The engine's pause is called on this
// thread, in press order: a pause and a resume handed to the pool could reach
// the queues the other way round and leave the lanes paused under a scanning
// phase; marking the queues only takes their locks.

#include "foundation/concurrency/KeepAwake.h"
#include "model/AppModel.h"

namespace sonark {

void AppModel::toggleScan() {
    const std::shared_ptr<ScanEnginePort> running = engine;
    if (!running) {
        // The queue's own rules decide about a scan already waiting; the
        // screen changes either way.
        enqueue(Job::scan(), ScanAsk::button);
        setScreen(Screen::Kind::scan);
        return;
    }
    const bool paused = !isPaused();
    // The lanes and the tracker together: the tracker's phase turns to
    // pausing (videos still in hand), paused or scanning at once.
    running->pause(paused);
    // The machine may sleep while nothing is read.
    services_.keepAwake->set(!paused);
    if (std::optional<ScanProgress> now = running->progressNow()) setScanProgress(std::move(*now));
}

bool AppModel::isPaused() const {
    const ScanProgress::Phase phase = scanState().phase();
    return phase == ScanProgress::Phase::paused || phase == ScanProgress::Phase::pausing;
}

}  // namespace sonark
