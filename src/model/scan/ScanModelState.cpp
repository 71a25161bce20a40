// The model's one scan state: every write goes through here, so that the
// screens hear of each change of the phase and of the progress once.

#include "model/AppModel.h"

namespace sonark {

namespace {

const QString& readyEnding() {
    static const QString ending = QStringLiteral(" · ready to match when you add tracks");
    return ending;
}

}  // namespace

void AppModel::setScanProgress(ScanProgress progress) {
    const ScanState::Changed changed = scanState_.setProgress(std::move(progress));
    if (changed.phase) fieldChanged(Field::scanPhase);
    if (changed.progress) fieldChanged(Field::scanProgress);
}

void AppModel::setScanPhase(ScanProgress::Phase phase) {
    if (scanState_.setPhase(phase)) fieldChanged(Field::scanPhase);
}

void AppModel::dropReadyEnding() {
    const QString& message = scanState_.progress().message;
    if (!message.contains(QStringLiteral("ready to match when you add tracks"))) return;
    ScanProgress progress = scanState_.progress();
    progress.message.remove(readyEnding());
    setScanProgress(std::move(progress));
}

void AppModel::showRematching(bool running) {
    if (running) {
        ScanProgress progress = scanState_.progress();
        progress.phase = ScanProgress::Phase::rematching;
        setScanProgress(std::move(progress));
    } else if (scanState_.phase() == ScanProgress::Phase::rematching) {
        setScanPhase(ScanProgress::Phase::idle);
    }
}

}  // namespace sonark
