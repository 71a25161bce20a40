#pragma once

// The progress line of long work on standard error: what it says, taken from
// the progress the screens show, and how often it is written. On a terminal
// one line is redrawn in place; elsewhere (a log, a pipe) plain lines are
// written, seldom enough that a long scan does not fill the log.

#include "catalog/importing/ImportState.h"
#include "scan/ScanProgress.h"

#include <QString>

#include <optional>

namespace sonark::tool {

// What one progress line says.
struct ProgressFigures {
    QString work;    // "scan", "adding tracks", "matching again"
    qint64 done = 0;
    qint64 total = 0;
    QString unit;    // what total counts, plural: "videos", "tracks"
    QString stage;   // what is under way now; empty: nothing to say
    std::optional<double> perMinute;
    std::optional<double> secondsLeft;
    QString found;   // "2 with a track", "3 added"; empty: nothing to say

    bool operator==(const ProgressFigures&) const = default;
};

// "scan: 12 of 40 videos · Listening: a.mp4 and 2 more · 24 videos a minute ·
// 1 m left · 2 with a track"; the parts with nothing to say are left out.
QString progressText(const ProgressFigures& figures);

// The running scan's figures from its snapshot; none while no scan runs.
std::optional<ProgressFigures> scanFigures(const ScanProgress& progress);
// An import's or a re-match's figures; the rate is what was done in the
// seconds since the work began.
ProgressFigures importFigures(const CatalogImporter::Progress& progress, double seconds);
ProgressFigures rematchFigures(qint64 done, qint64 total, double seconds);

// Decides what is written for each new text of the line. On a terminal the
// line is redrawn in place (cut to the terminal's width, so it never wraps)
// at most every redrawSeconds; elsewhere a plain "progress: ..." line is
// written at most every plainSeconds, and only when the text changed.
class ProgressPacer {
public:
    static constexpr double redrawSeconds = 0.25;
    static constexpr double plainSeconds = 5;

    // width: the terminal's columns; 0 when unknown or not a terminal.
    ProgressPacer(bool terminal, int width);

    // What to write for the text at `now` (monotonic seconds); empty: nothing.
    // News (the work went on to another phase) is written without waiting.
    QString show(const QString& text, double now, bool news = false);
    // What to write before other output or at the end, so that nothing is
    // written over the line; empty when no line stands.
    QString clear();

private:
    bool terminal_;
    int width_;
    std::optional<double> lastAt_;
    QString lastText_;
    bool standing_ = false;
};

}  // namespace sonark::tool
