/*
 * Picks the one piece of long work the sidebar card describes and turns it into a title, a detail
 * line and a bar position. An import is tried first, then a re-match, then the phase of the scan,
 * so an earlier source hides the later ones for as long as it holds a value. Nothing is remembered
 * between calls: the result follows from the inputs and the default locale alone.
 */
#include "screens/window/logic/SidebarStatus.h"

#include "results/DisplayTexts.h"
#include "screens/scan/logic/ICloudSuffix.h"

#include <QLocale>

#include <algorithm>

namespace sonark::SidebarStatus {

std::optional<Status> status(const Inputs& in) {
    const QLocale locale;
    if (const auto& p = in.importProgress) {
        Status s;
        s.title = QStringLiteral("Adding tracks");
        // The current item goes in last, so a percent sequence inside it cannot be taken for a
        // placeholder by a later arg call.
        s.detail = QStringLiteral("%1 of %2 · %3").arg(p->done).arg(p->total).arg(p->current);
        s.indeterminate = p->total < 1;
        // A total below 1 skips the division. Otherwise 3 of 12 gives 0.25, and a count that
        // overshoots, such as 13 of 12, is held at 1.
        s.fraction = s.indeterminate ? 0 : std::clamp(double(p->done) / double(p->total), 0.0, 1.0);
        return s;
    }
    if (const auto& r = in.rematchProgress) {
        Status s;
        s.title = in.engineUpgrade ? QStringLiteral("Updating your finds") : QStringLiteral("Matching new tracks");
        s.detail = QStringLiteral("%1 of %2 videos").arg(locale.toString(r->first), locale.toString(r->second));
        s.indeterminate = r->second < 1;
        s.fraction = s.indeterminate ? 0 : std::clamp(double(r->first) / double(r->second), 0.0, 1.0);
        return s;
    }
    using Phase = ScanProgress::Phase;
    const ScanProgress& p = in.progress;
    switch (p.phase) {
    case Phase::listing:
        return Status{QStringLiteral("Looking for videos"), p.message, 0, true};
    case Phase::scanning:
    case Phase::pausing:
    case Phase::paused:
    case Phase::stopping: {
        Status s;
        s.title = p.phase == Phase::scanning  ? QStringLiteral("Scanning")
                  : p.phase == Phase::pausing ? QStringLiteral("Pausing")
                  : p.phase == Phase::paused  ? QStringLiteral("Paused")
                                              : QStringLiteral("Stopping");
        // Without an estimate the line says so instead of showing a time. This also applies while
        // pausing, paused or stopping.
        const QString time = p.etaSeconds ? QStringLiteral("about ") + shortDuration(*p.etaSeconds) +
                                                QStringLiteral(" left")
                                          : QStringLiteral("measuring speed");
        s.detail = QStringLiteral("%1 of %2 · ").arg(locale.toString(p.done), locale.toString(p.total)) + time +
                   iCloudSuffix(p);
        // Unlike the import and the re-match, a total below 1 leaves the bar determinate and at 0.
        s.fraction = p.total < 1 ? 0 : std::clamp(double(p.done) / double(p.total), 0.0, 1.0);
        return s;
    }
    case Phase::idle:
    // The rematching phase shows no card by itself; the card for a re-match depends on
    // rematchProgress, handled above.
    case Phase::rematching:
    case Phase::done:
        break;
    }
    return std::nullopt;
}

PauseButton pauseButton(bool paused, const QString& scanKey) {
    if (paused) return {QStringLiteral("play.fill"), QStringLiteral("Resume (%1)").arg(scanKey)};
    return {QStringLiteral("pause.fill"), QStringLiteral("Pause (%1)").arg(scanKey)};
}

}  // namespace sonark::SidebarStatus
