/*
 * Stores a new progress and moves the phase along with it, comparing before each store so that the
 * caller learns what really changed.
 */
#include "scan/ScanState.h"

#include <utility>

namespace sonark {

ScanState::Changed ScanState::setProgress(ScanProgress progress) {
    Changed changed;
    changed.progress = !(progress == progress_);
    progress_ = std::move(progress);
    changed.phase = setPhase(progress_.phase);
    return changed;
}

bool ScanState::setPhase(ScanProgress::Phase phase) {
    if (phase == phase_) return false;
    phase_ = phase;
    return true;
}

}  // namespace sonark
