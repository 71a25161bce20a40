#pragma once

#include "scan/ScanProgress.h"

namespace sonark {

// The scan's observable state as the screens see it: its phase and its
// progress. A plain value kept on the model's thread; each setter answers
// what changed, and the model turns that into its change signals.
class ScanState {
public:
    struct Changed {
        bool phase = false;
        bool progress = false;

        bool any() const { return phase || progress; }
        bool operator==(const Changed&) const = default;
    };

    ScanProgress::Phase phase() const { return phase_; }
    const ScanProgress& progress() const { return progress_; }

    // Stores the progress; an equal value (field by field) is no change.
    // The phase then follows the progress's own.
    Changed setProgress(ScanProgress progress);
    // Answers whether the phase changed.
    bool setPhase(ScanProgress::Phase phase);

private:
    ScanProgress::Phase phase_ = ScanProgress::Phase::idle;
    ScanProgress progress_;
};

}  // namespace sonark
