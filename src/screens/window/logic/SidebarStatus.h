#pragma once

// The card at the bottom of the sidebar while long work runs: a track import,
// a re-match of earlier finds, the search for videos, or the scan.
#include "catalog/importing/ImportState.h"
#include "scan/ScanProgress.h"

#include <QString>

#include <optional>
#include <utility>

namespace sonark::SidebarStatus {

struct Inputs {
    std::optional<CatalogImporter::Progress> importProgress;
    std::optional<std::pair<qint64, qint64>> rematchProgress;  // done, total
    bool engineUpgrade = false;  // the recognition engine changed
    ScanProgress progress;
};

struct Status {
    QString title;
    QString detail;
    double fraction = 0;
    bool indeterminate = false;

    bool operator==(const Status&) const = default;
};

// None hides the card.
std::optional<Status> status(const Inputs& in);

// What the card's pause button shows and says.
struct PauseButton {
    QString symbol;  // "play.fill" while paused, else "pause.fill"
    QString help;    // "Resume (Ctrl+R)" / "Pause (Ctrl+R)"
    bool operator==(const PauseButton&) const = default;
};
PauseButton pauseButton(bool paused, const QString& scanKey);

}  // namespace sonark::SidebarStatus
