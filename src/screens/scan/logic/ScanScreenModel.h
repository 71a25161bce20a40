#pragma once

// What the scan screen shows, as one plain value: the view computes it from
// the model and the latest snapshot, compares it with the last one and
// applies only what changed. Every rule of which part shows in which phase
// lives here, table-tested without widgets.
#include "index/IndexCounts.h"
#include "scan/ScanProgress.h"
#include "screens/scan/logic/ScanTexts.h"

#include <QList>
#include <QLocale>
#include <QString>

#include <optional>
#include <utility>

namespace sonark {

class AppModel;

// One lane card: the title row, the numbers row, the bar and its contents.
struct LaneCardModel {
    // At most this many tiles; the rest are counted below the grid.
    static constexpr int tilesShown = 12;

    scantexts::LaneKind kind = scantexts::LaneKind::local;
    QString title;
    QString symbol;
    QString status;
    bool statusGood = false;  // no work left in the lane
    QString done;             // grouped
    QString ofTotal;          // "of 1,234"
    QString pace;
    double fraction = 0;      // 0...1 (a NaN reads as 0)
    std::optional<QString> lowSpace;
    QList<ScanProgress::Item> tiles;  // the first 12 items
    std::optional<QString> more;      // "and N more in hand"
    std::optional<QString> idle;      // nothing in hand
    bool running = false;

    bool operator==(const LaneCardModel&) const = default;

    static LaneCardModel make(scantexts::LaneKind kind, const ScanProgress::Lane& lane,
                              const QList<ScanProgress::Item>& items, const ScanProgress& scan, bool running,
                              const QLocale& locale);
};

// What the screen reads of the model besides the snapshot.
struct ScanScreenInputs {
    struct DropboxLine {
        QString text;
        bool waiting = false;
        bool operator==(const DropboxLine&) const = default;
    };

    ScanProgress progress;                           // the latest snapshot
    ScanProgress::Phase statePhase = ScanProgress::Phase::idle;  // the scan state's own phase
    bool importing = false;
    std::optional<std::pair<qint64, qint64>> rematch;  // (done, total)
    IndexCounts::Counts counts;
    QString readingLine;        // Home's idle headline of the counts
    qint64 listeningTracks = 0; // catalog tracks not left out
    std::optional<QString> lastScanLine;
    bool runnerBusy = false;    // any job runs
    QList<DropboxLine> dropboxLines;

    bool operator==(const ScanScreenInputs&) const = default;

    static ScanScreenInputs of(const AppModel& model);
};

struct ScanScreenModel {
    struct Note {
        QString text;
        bool warn = false;  // amber with a clock, else muted
        bool operator==(const Note&) const = default;
    };
    struct StatValue {
        QString value;
        QString label;
        bool good = false;
        bool operator==(const StatValue&) const = default;
    };
    // A lane card is this wide at least while the row holds three (else 340).
    static constexpr int laneWidthOfThree = 290;
    static constexpr int laneWidth = 340;
    static constexpr int findsShown = 3;

    // The header.
    QString headline;
    QString countLine;
    std::optional<QString> thirdLine;  // the pace line, or the message
    QList<ScanScreenInputs::DropboxLine> dropboxLines;

    // The live group.
    bool liveGroup = false;
    bool stripRunning = false;
    QList<ScanProgress::Find> finds;  // newest first, at most 3
    QString findsTotal;
    QList<LaneCardModel> lanes;
    int laneMinWidth = laneWidth;
    QList<Note> notes;

    // The controls row (running phases) or the idle block.
    bool controls = false;
    QString pauseTitle;  // "Pause" or "Resume"
    std::optional<QString> pauseText;
    QString lanesLine;
    std::optional<QString> scanLine;
    QList<StatValue> stats;
    bool scanEnabled = false;
    bool matchEnabled = false;
    std::optional<QString> lastScan;

    bool operator==(const ScanScreenModel&) const = default;

    static ScanScreenModel make(const ScanScreenInputs& in, const QLocale& locale);
};

// The idle block's fixed texts.
namespace scantexts {
inline const QString matchHelp =
    QStringLiteral("Looks for every track in every video again, from what was already heard. No video is read again.");
inline const QString idleNote =
    QStringLiteral("A scan reads only new and changed files. Adding tracks never needs a scan: they are matched against "
                   "the fingerprints already saved, in seconds.");
}  // namespace scantexts

}  // namespace sonark
