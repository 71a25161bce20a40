#pragma once

// The export sheet's pure half: which finds it offers, the Yes-only rule,
// every text of its clips and markers sides, and the option counts kept
// between updates. Plain values in, plain values out; the sheet composes them.
#include "exports/ClipExporter.h"
#include "exports/MarkerExport.h"
#include "model/exports/ExportKind.h"
#include "model/exports/ExportScope.h"
#include "results/SongGroup.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark::ExportSheetLogic {

// MARK: scope options

// What the sheet knows when it lists its options.
struct OptionInputs {
    std::optional<ExportScope> openedWith;   // the model's exportScope
    bool hasSelection = false;               // some finds of the selected song are chosen
    std::optional<SongGroup> selectedSong;   // the selected song, when the list holds it
    std::optional<QString> screenRelease;    // the release whose screen is in front
    QStringList songReleaseIDs;              // the known releases of the selected song's finds, in their order
};

// everything (only when opened with it), selected, track, the releases, shown (always, last).
QList<ExportScope> scopeOptions(const OptionInputs& inputs);

// The scope the sheet starts on: the one it was opened with, else the chosen
// finds when two or more are chosen, else the selected song, else what is shown.
ExportScope firstScope(const std::optional<ExportScope>& openedWith, qsizetype chosenFinds, bool selectedSongListed);

// "Selected clips (3)", "Artist – Title (12)", "Everything shown (40)",
// "Everything found but Not it (1,234)", "Everything from Night Drive (7)".
QString scopeLabel(const ExportScope& scope, qint64 finds, const std::optional<SongGroup>& selectedSong,
                   const std::optional<QString>& releaseName);

// MARK: the Yes-only switch

struct YesChoice {
    bool onlyYes = false;
    bool touched = false;  // the user flipped it in this sheet

    bool operator==(const YesChoice&) const = default;
};
// On when the first scope has Yes finds.
YesChoice yesAtOpen(qint64 yesFinds);
// A new scope: on when it has Yes finds, unless the user flipped the switch.
YesChoice yesAfterScope(YesChoice choice, qint64 yesFinds);
// The user's flip: kept from then on.
YesChoice yesFlipped(bool on);
// "Only clips marked Yes (3 of 7)", "Only finds marked Yes (…)"; off when no Yes find.
QString yesSwitchText(ExportKind kind, qint64 yesFinds, qint64 allFinds);

// MARK: texts

// "Export 1 clip", "Export 1,234 clips"; "Markers for 1 find", "Markers for 0 finds".
QString titleText(ExportKind kind, qint64 count);
// "Export 1 Clip…", "Export 0 Clips…".
QString exportClipsButton(qint64 count);
inline const QString exportMarkersButton = QStringLiteral("Export Markers…");
// The mode radio labels and the line under them.
QString modeLabel(ClipExporter::Mode mode);
QString modeHelp(ClipExporter::Mode mode);
// "2 of 7": the raw numbers.
QString clipProgressText(qint64 done, qint64 total);
// "Reading the frame rate of 1 of 3 videos"; "… 1 of 0 videos".
QString markerProgressText(qint64 done, qint64 total);
// The bar's maximum: never 0.
qint64 barMaximum(qint64 total);
// "3 clips exported".
QString exportedText(qint64 files);
// "name: reason" for the first five failures.
QStringList failureLines(const QList<ClipExporter::Failed>& failed);
// "And 1 more clip not exported." from the sixth failure on.
std::optional<QString> moreFailuresText(qsizetype failures);
inline constexpr qsizetype failuresShown = 5;
// The note on tracks that land under "No release"; none below 1.
std::optional<QString> noReleaseNote(qint64 tracks);
// "Couldn't write the markers: " and the reason.
QString markerFailureText(const QString& reason);

// MARK: the sample line

struct SampleInputs {
    Clip find;
    QString title;             // the song's title, or the bare track title
    QString releaseLine;       // the find's release name; empty: none
    QString night;             // the find's night text; empty: none
};
// The path a find lands at: "Night Drive › Lowtide › Lumen Vale - Lowtide - 2026-02-04 - C0012.mov".
QString sampleLine(ClipExporter::Layout layout, ClipExporter::Mode mode, const SampleInputs& sample);
inline const QString sampleHelp = QStringLiteral(
    "Every file is named for its artist, track, night and camera file, so it still says what it is in a chat.");

// MARK: markers side

inline const QString markersDescription = QStringLiteral(
    "One folder with every find as a marker where the track comes in, named Artist - Title, and its 30 seconds as a "
    "range. Times count in each video's own file, so a four-hour set on a drive gets its markers too. The note holds "
    "the release, the confidence and your note and tags.");
struct FileRow {
    QString ending;
    QString program;
    bool operator==(const FileRow&) const = default;
};
QList<FileRow> markerFiles();
// "Sonark - Everything - Markers".
QString markerFolderName(const QString& scopeTitle);
// "Sonark - Everything - Markers › README.txt says which file opens where."
QString markerFolderLine(const QString& scopeTitle);

// MARK: counts kept between updates

// The finds of each option, worked out once per state of the model's finds,
// the selection and the songs listed.
struct Stamp {
    qint64 dataGen = 0;
    qint64 songsGen = 0;
    std::optional<QString> selectedSong;
    QStringList chosen;  // the chosen finds, sorted
    bool operator==(const Stamp&) const = default;
};
struct ScopeCounts {
    qint64 all = 0;
    qint64 yes = 0;
    bool operator==(const ScopeCounts&) const = default;
};
class CountCache {
public:
    // The counts of `scope`, from `work` only when this stamp has not had them yet.
    template <class Work>
    ScopeCounts counts(const Stamp& stamp, const ExportScope& scope, Work&& work) {
        if (stamp != stamp_) {
            stamp_ = stamp;
            kept_.clear();
        }
        for (const auto& [kept, value] : kept_)
            if (kept == scope) return value;
        ScopeCounts value = work();
        kept_.append({scope, value});
        return value;
    }
    // How many scopes are kept (tests).
    qsizetype size() const { return kept_.size(); }

private:
    Stamp stamp_{-1, -1, std::nullopt, {}};
    QList<std::pair<ExportScope, ScopeCounts>> kept_;
};
// The counts over the songs an option covers.
ScopeCounts countsOf(const QList<SongGroup>& songs);

}  // namespace sonark::ExportSheetLogic
