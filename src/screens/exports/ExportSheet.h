#pragma once

// The export sheet: the one dialog through which finds leave as files, clip
// files or markers for an editor. It opens on the model's showExport with the
// model's exportScope, offers the scopes that make sense now, runs one export
// at a time with its progress and a Stop, and shows the outcome. Closing it
// by any means stops what runs and lets the model's scope go.
#include "exports/ClipExporter.h"
#include "exports/MarkerExport.h"
#include "model/AppModel.h"
#include "screens/commands/FolderPanels.h"
#include "screens/exports/logic/ExportSheetLogic.h"
#include "screens/kit/Sheet.h"
#include "screens/kit/ViewBinding.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <stop_token>
#include <variant>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace sonark {

namespace kit {
class KitButton;
}

class ExportSheet final : public kit::Sheet {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 560;

    // The folder picked in a one-folder panel; empty when cancelled.
    using ChooseFolder = std::function<QString(QWidget* parent, const FolderPanels::OpenAsk& ask)>;
    // The marker folder's writer (MarkerExport::write); tests put one of their own.
    using MarkerWriter = std::function<MarkerExport::Written(const QString& event, const QList<MarkerExport::Source>& sources,
                                                             const QString& destination, double date)>;

    ExportSheet(AppModel& model, ChooseFolder chooseFolder, QWidget* parent);
    ~ExportSheet() override;

    // What reads a video's facts (MarkerExport::facts with 15 s a file).
    AppModel::MarkerFactsReader factsReader;
    MarkerWriter markerWriter;
    // The wait before the suggestions open after "Review Suggestions…".
    static constexpr double suggestionsDelay = 0.4;

    using Pair = std::pair<qint64, qint64>;
    using MarkerOutcome = std::variant<MarkerExport::Written, QString>;

    ExportKind kind() const { return kind_; }
    const ExportScope& scope() const { return scope_; }
    bool onlyYes() const { return yes_.onlyYes; }
    ClipExporter::Mode mode() const { return mode_; }
    ClipExporter::Layout layout() const { return layout_; }
    const std::optional<Pair>& progress() const { return progress_; }
    const std::optional<ClipExporter::Result>& result() const { return result_; }
    const std::optional<Pair>& markerProgress() const { return markerProgress_; }
    const std::optional<MarkerOutcome>& markerResult() const { return markerResult_; }
    // The left-out note of the last run that ended (for the finds it was
    // worked out for), and the note shown now.
    const std::optional<std::pair<QList<Clip>, std::optional<QString>>>& leftOut() const { return leftOut_; }
    std::optional<QString> shownLeftOutNote() const;
    bool running() const { return bool(stop_); }
    // How many whole-note runs started (tests).
    int noteRuns() const { return noteRuns_; }

    // The user's choices, as the controls make them.
    void chooseKind(ExportKind kind);
    void chooseScope(const ExportScope& scope);
    void flipYes(bool on);
    void chooseMode(ClipExporter::Mode mode);
    void chooseLayout(ClipExporter::Layout layout);
    void setWithCSV(bool on);
    // Export…: the folder panel, then the run.
    void startExport();
    void stop();
    void reveal();
    void reviewSuggestions();

    // The option labels now, in order (the radio list's).
    QStringList optionLabels() const { return optionLabels_; }
    QList<ExportScope> options() const { return options_; }
    kit::ViewBinding* binding() const { return binding_; }
    QPushButton* defaultAction() const;

protected:
    void done(int result) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Lists {
        QList<SongGroup> groups;
        QList<Clip> all;
        QList<Clip> yes;
        QList<Clip> wholeClips;
        qint64 count = 0;
        ExportSheetLogic::ScopeCounts counts;
    };
    Lists lists();
    ExportSheetLogic::Stamp stamp() const;
    // The counts of a scope under the state `now` (stamp()) describes.
    ExportSheetLogic::ScopeCounts countsOf(const ExportScope& scope, const ExportSheetLogic::Stamp& now);
    std::optional<QString> releaseName(const ExportScope& scope) const;
    void refresh();
    void rebuildOptions(const QList<ExportScope>& options, const QStringList& labels);
    void showState(const Lists& lists);
    void startNoteRun(const QList<Clip>& wholeClips);
    void runClips(const QString& folder);
    void runMarkers(const QString& folder);
    void setDefault(QPushButton* button);

public:
    // The run's steps report back here (main thread).
    void clipProgress(quint64 run, qint64 done, qint64 total);
    void clipsEnded(quint64 run, ClipExporter::Result result);
    void markerProgressed(quint64 run, qint64 done, qint64 total);
    void markersEnded(quint64 run, std::optional<MarkerOutcome> outcome);
    void noteEnded(quint64 run, QList<Clip> clips, std::optional<QString> note);

private:
    AppModel& model_;
    ChooseFolder chooseFolder_;
    kit::ViewBinding* binding_;
    ExportSheetLogic::CountCache counts_;
    qint64 songsGen_ = 0;

    // The sheet's state.
    ExportKind kind_ = ExportKind::clips;
    ExportScope scope_{ExportScope::Selected{}};
    std::optional<ExportScope> openedWith_;
    ExportSheetLogic::YesChoice yes_;
    ClipExporter::Mode mode_ = ClipExporter::Mode::moment;
    ClipExporter::Layout layout_ = ClipExporter::Layout::releaseTrack;
    bool withCSV_ = true;
    std::optional<Pair> progress_;
    std::optional<ClipExporter::Result> result_;
    std::optional<Pair> markerProgress_;
    std::optional<MarkerOutcome> markerResult_;
    std::optional<std::pair<QList<Clip>, std::optional<QString>>> leftOut_;
    // The running export: its stop and its number (reports of older runs are dropped).
    std::optional<std::stop_source> stop_;
    quint64 run_ = 0;
    // The whole-note run in progress.
    std::optional<std::stop_source> noteStop_;
    quint64 noteRun_ = 0;
    int noteRuns_ = 0;
    std::optional<QList<Clip>> noteFor_;

    QList<ExportScope> options_;
    QStringList optionLabels_;

    // The views.
    QLabel* title_;
    QWidget* kindRow_;
    kit::KitButton* kindClips_;
    kit::KitButton* kindMarkers_;
    // options (both kinds share the scope list and the Yes switch)
    QWidget* optionsBox_;
    QLabel* scopeTitle_;
    QWidget* scopeBox_;
    QVBoxLayout* scopeList_;
    QButtonGroup* scopeGroup_;
    QCheckBox* yesSwitch_;
    QWidget* clipOptions_;
    QButtonGroup* modeGroup_;
    QLabel* modeHelp_;
    QLabel* leftOutNote_;
    QButtonGroup* layoutGroup_;
    QWidget* noReleaseRow_;
    QLabel* noReleaseNote_;
    QPushButton* reviewSuggestions_;
    QLabel* sample_;
    QCheckBox* csv_;
    QWidget* markerOptions_;
    QLabel* markerFolder_;
    QWidget* optionButtons_;
    kit::KitButton* cancel_;
    kit::KitButton* export_;
    // running
    QWidget* running_;
    QProgressBar* bar_;
    QLabel* progressText_;
    kit::KitButton* stopButton_;
    // outcome
    QWidget* outcome_;
    QLabel* outcomeSymbol_;
    QLabel* outcomeLabel_;
    QLabel* outcomeFolder_;
    QLabel* outcomeNote_;
    QVBoxLayout* failureList_;
    kit::KitButton* reveal_;
    kit::KitButton* done_;
};

}  // namespace sonark
