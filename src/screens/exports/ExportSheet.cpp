/*
 * Runs the export dialog: it gathers the choices, asks for a folder, starts a clip or a marker run
 * and shows its progress and outcome. A choice that alters the picture, or a watched model field,
 * leads to refresh, which works out the scope's finds and passes them to showState; that method
 * picks the options, running or outcome box from the progress and result fields. The runs are
 * coroutines on guarded pointers. They report back with the number they were started under, and
 * the sheet drops reports whose number is not the current one.
 */
#include "screens/exports/ExportSheet.h"

#include "core/Failure.h"
#include "exports/CSVReport.h"
#include "exports/MarkerExportFacts.h"
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/MainCalls.h"
#include "model/exports/ExportSheetCalls.h"
#include "results/HomeLink.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/ShadedSymbol.h"
#include "screens/kit/Theme.h"
#include "screens/kit/logic/Texts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace sonark {

namespace export_sheet_steps {

// A progress report, from whatever thread tells it, handed to the sheet on
// the main thread; dropped when the sheet is gone.
std::function<void(qint64, qint64)> relay(QPointer<ExportSheet> sheet, quint64 run, bool markers) {
    // The guarded pointer is tested inside the posted call, not on the reporting thread: there the
    // test could pass just before the main thread destroys the sheet.
    return [sheet, run, markers](qint64 done, qint64 total) {
        postToMain([sheet, run, markers, done, total] {
            if (!sheet) return;
            if (markers) sheet->markerProgressed(run, done, total);
            else sheet->clipProgress(run, done, total);
        });
    };
}

// Parameters are taken by value because the coroutine lives on across its co_await, after the call
// that started it has returned; references to the caller's objects could dangle by then.
QCoro::Task<void> clips(TaskGuard guard, QPointer<ExportSheet> sheet, QPointer<AppModel> model, quint64 run,
                        QString folder, QList<SongGroup> songs, QString title, bool onlyYes, ClipExporter::Mode mode,
                        ClipExporter::Layout layout, bool withCSV, std::stop_token stop) {
    (void)guard;  // a stop ends the run through `stop`, and what it did is still shown
    if (!model) co_return;
    QCoro::Task<ClipExporter::Result> exporting =
        model->exportSongs(folder, songs, title, onlyYes, mode, layout, withCSV, relay(sheet, run, false), stop);
    ClipExporter::Result result = co_await std::move(exporting);
    // Tested after the wait, since the sheet can be closed and destroyed while the export is under
    // way. A stopped run arrives here as well, with whatever result it reached.
    if (sheet) sheet->clipsEnded(run, std::move(result));
}

// Works in two stages: the model collects the facts of the scope's finds, then the writer makes
// the files from them. A stop counts up to the check between the two; the writer is given no
// token, so a write that has begun runs to its end.
QCoro::Task<void> markers(TaskGuard guard, QPointer<ExportSheet> sheet, QPointer<AppModel> model, quint64 run,
                          QString folder, ExportScope scope, bool onlyYes, AppModel::MarkerFactsReader reader,
                          ExportSheet::MarkerWriter writer, std::stop_token stop) {
    (void)guard;
    if (!model) co_return;
    QCoro::Task<MarkerExport::Collected> collecting =
        model->exportMarkers(scope, onlyYes, std::move(reader), relay(sheet, run, true), stop);
    const MarkerExport::Collected collected = co_await std::move(collecting);
    // The model is tested again because it may have gone during the wait. The empty outcome clears
    // the progress without setting a result, and showState then goes back to the options.
    if (stop.stop_requested() || !model) {
        // Stopped before the write: nothing is made.
        if (sheet) sheet->markersEnded(run, std::nullopt);
        co_return;
    }
    const double now = double(QDateTime::currentSecsSinceEpoch());
    // Taken only past the check above, so the early return has no hold to give back.
    model->takeExportHold();
    // A slow or hung target must not hold the window: the write runs off the
    // main thread, and the hold is let go however it ends.
    QFuture<ExportSheet::MarkerOutcome> writing =
        offMain([writer = std::move(writer), collected, folder, now]() -> ExportSheet::MarkerOutcome {
            try {
                // Each path out of this lambda is a value: what was written, or a text that says
                // why not. No exception gets through to the co_await below, so the line that ends
                // the hold is reached. The handlers are tried in order, so a Failure gives its
                // userText before the general one is considered.
                return writer(collected.event, collected.sources, folder, now);
            } catch (const Failure& failure) {
                return QString::fromStdString(failure.userText());
            } catch (const std::exception& failure) {
                return QString::fromUtf8(failure.what());
            } catch (...) {
                return QString::fromUtf8("unknown error");
            }
        });
    ExportSheet::MarkerOutcome outcome = co_await writing;
    // Ends the hold taken before the write, whether or not the sheet still exists: the hold is the
    // model's, not the sheet's.
    if (model) model->endExportHold();
    if (sheet) sheet->markersEnded(run, std::move(outcome));
}

// Follows the link after a pause. It knows only the model, so it does not matter whether the sheet
// that started it is still there.
QCoro::Task<void> suggestionsLater(TaskGuard guard, std::weak_ptr<Scheduler> scheduler, QPointer<AppModel> model) {
    co_await guard.sleep(std::move(scheduler), ExportSheet::suggestionsDelay);
    if (model) model->followHomeLink(HomeCards::Link::suggestions(std::nullopt));
}

QLabel* wrapped(const QString& text, int px, const Shade& shade, QWidget* parent) {
    QLabel* label = kit::plainLabel(text, kit::font(px), shade, parent);
    label->setWordWrap(true);
    return label;
}

// The platform style draws a choice mark's ring a little darker than the
// window: on a dark sheet it would vanish, so the ring is drawn from a mid shade.
void markRing(QWidget* choice) { kit::tint(choice, Palette::inkFaint, QPalette::Window); }

// The label goes through menuText because Qt reads an ampersand in a button's text as the mark of
// a shortcut letter.
QRadioButton* radio(const QString& plain, QWidget* parent) {
    auto* button = new QRadioButton(kit::menuText(plain), parent);
    button->setFont(kit::font(13));
    markRing(button);
    return button;
}

kit::KitButton* button(const QString& title, kit::ButtonStyle style, QWidget* parent) {
    auto* b = new kit::KitButton(title, std::move(style), parent);
    // In a dialog a push button is auto-default unless told otherwise and would take over Return
    // when focused. Here the default is chosen by showState alone.
    b->setAutoDefault(false);
    return b;
}

QHBoxLayout* buttonRow(std::initializer_list<QWidget*> buttons) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 6, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    for (QWidget* b : buttons) row->addWidget(b);
    return row;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    kit::tint(line, Palette::hairline, QPalette::WindowText);
    return line;
}

}  // namespace export_sheet_steps


ExportSheet::ExportSheet(AppModel& model, ChooseFolder chooseFolder, QWidget* parent)
    : kit::Sheet(parent), model_(model), chooseFolder_(std::move(chooseFolder)) {
    setObjectName(QStringLiteral("exportSheet"));
    setWindowTitle(QStringLiteral("Export"));
    setFixedWidth(sheetWidth);
    kit::tint(this, Palette::canvas, QPalette::Window);
    setAutoFillBackground(true);
    // Both functions are fields that can be replaced. runMarkers copies them when a run starts, so
    // a replacement counts from the next run on.
    factsReader = [](const QString& path) { return MarkerExport::facts(path, 15); };
    markerWriter = [](const QString& event, const QList<MarkerExport::Source>& sources, const QString& destination,
                      double date) { return MarkerExport::write(event, sources, destination, date); };

    // What it opens with: the asked kind, the model's scope or the selection,
    // the Yes-only switch by the scope's answers, the kept folder layout.
    kind_ = model_.takeExportKind().value_or(ExportKind::clips);
    openedWith_ = model_.exportScope();
    const auto& listed = model_.songs();
    // A selected song counts only while it is among the listed ones; a bare id without its song is
    // not enough for firstScope.
    const bool songListed = model_.selectedSongID() &&
                            std::any_of(listed.cbegin(), listed.cend(), [&](const SongGroup& s) { return s.id == *model_.selectedSongID(); });
    scope_ = ExportSheetLogic::firstScope(openedWith_, model_.selectedClipIDs().size(), songListed);
    // Needs scope_ from the line above, as the switch opens according to how many confirmed finds
    // that scope has.
    yes_ = ExportSheetLogic::yesAtOpen(countsOf(scope_, stamp()).yes);
    layout_ = model_.exportLayout();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 22, 24, 20);
    outer->setSpacing(12);

    title_ = kit::plainLabel(QString(), kit::displayFont(24), Palette::ink, this);
    title_->setObjectName(QStringLiteral("exportTitle"));
    title_->setAccessibleDescription(QStringLiteral("heading"));
    outer->addWidget(title_);

    // The kind choice: two joined buttons.
    kindRow_ = new QWidget(this);
    auto* kinds = new QHBoxLayout(kindRow_);
    kinds->setContentsMargins(0, 0, 0, 0);
    kinds->setSpacing(6);
    kindClips_ = new kit::KitButton(toText(ExportKind::clips), kit::SecondaryButtonStyle{}, kindRow_);
    kindMarkers_ = new kit::KitButton(toText(ExportKind::markers), kit::SecondaryButtonStyle{}, kindRow_);
    for (QPushButton* b : {kindClips_, kindMarkers_}) {
        // No button group ties these two together, so a click on the checked one would uncheck it;
        // chooseKind refreshes even when the kind stays the same, and showState then sets both
        // marks from kind_.
        b->setCheckable(true);
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::TabFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        kinds->addWidget(b, 1);
    }
    kindRow_->setAccessibleName(QStringLiteral("Export"));
    connect(kindClips_, &QPushButton::clicked, this, [this] { chooseKind(ExportKind::clips); });
    connect(kindMarkers_, &QPushButton::clicked, this, [this] { chooseKind(ExportKind::markers); });
    outer->addWidget(kindRow_);

    // MARK: options
    optionsBox_ = new QWidget(this);
    auto* options = new QVBoxLayout(optionsBox_);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(8);
    scopeTitle_ = kit::plainLabel(QString(), kit::font(12, QFont::DemiBold), Palette::inkMuted, optionsBox_);
    options->addWidget(scopeTitle_);
    scopeBox_ = new QWidget(optionsBox_);
    scopeList_ = new QVBoxLayout(scopeBox_);
    scopeList_->setContentsMargins(8, 0, 0, 0);
    scopeList_->setSpacing(4);
    scopeGroup_ = new QButtonGroup(this);
    // The id is the option's index in options_, given out by rebuildOptions. idClicked comes from
    // the user's clicks and not from setChecked, so showState can set the mark without landing in
    // chooseScope.
    connect(scopeGroup_, &QButtonGroup::idClicked, this, [this](int id) {
        if (id >= 0 && id < options_.size()) chooseScope(options_[id]);
    });
    options->addWidget(scopeBox_);
    yesSwitch_ = new QCheckBox(optionsBox_);
    yesSwitch_->setFont(kit::font(13));
    export_sheet_steps::markRing(yesSwitch_);
    // Bound to clicked, not toggled: showState sets this box on each refresh of the options, and
    // toggled would report that as a flip by the user.
    connect(yesSwitch_, &QCheckBox::clicked, this, [this](bool on) { flipYes(on); });
    options->addWidget(yesSwitch_);
    options->addWidget(export_sheet_steps::divider(optionsBox_));

    clipOptions_ = new QWidget(optionsBox_);
    auto* clipsSide = new QVBoxLayout(clipOptions_);
    clipsSide->setContentsMargins(0, 0, 0, 0);
    clipsSide->setSpacing(6);
    clipsSide->addWidget(kit::plainLabel(QStringLiteral("Export"), kit::font(12, QFont::DemiBold), Palette::inkMuted, clipOptions_));
    modeGroup_ = new QButtonGroup(this);
    for (ClipExporter::Mode m : {ClipExporter::Mode::moment, ClipExporter::Mode::whole}) {
        QRadioButton* r = export_sheet_steps::radio(ExportSheetLogic::modeLabel(m), clipOptions_);
        // The enum's number serves as the button id: the slot below casts it back, and showState
        // finds the button to check by the same cast. The folder layouts further down work the
        // same way.
        modeGroup_->addButton(r, int(m));
        clipsSide->addWidget(r);
    }
    connect(modeGroup_, &QButtonGroup::idClicked, this, [this](int id) { chooseMode(ClipExporter::Mode(id)); });
    modeHelp_ = export_sheet_steps::wrapped(QString(), 12, Palette::inkMuted, clipOptions_);
    clipsSide->addWidget(modeHelp_);
    leftOutNote_ = export_sheet_steps::wrapped(QString(), 12, Palette::warnInk, clipOptions_);
    leftOutNote_->setObjectName(QStringLiteral("leftOutNote"));
    clipsSide->addWidget(leftOutNote_);
    clipsSide->addSpacing(6);
    clipsSide->addWidget(kit::plainLabel(QStringLiteral("Folders"), kit::font(12, QFont::DemiBold), Palette::inkMuted, clipOptions_));
    layoutGroup_ = new QButtonGroup(this);
    for (ClipExporter::Layout l : {ClipExporter::Layout::releaseTrack, ClipExporter::Layout::nightTrack, ClipExporter::Layout::flat}) {
        QRadioButton* r = export_sheet_steps::radio(ClipExporter::toText(l), clipOptions_);
        layoutGroup_->addButton(r, int(l));
        clipsSide->addWidget(r);
    }
    connect(layoutGroup_, &QButtonGroup::idClicked, this, [this](int id) { chooseLayout(ClipExporter::Layout(id)); });
    noReleaseRow_ = new QWidget(clipOptions_);
    auto* noRelease = new QHBoxLayout(noReleaseRow_);
    noRelease->setContentsMargins(0, 0, 0, 0);
    noRelease->setSpacing(8);
    noReleaseNote_ = export_sheet_steps::wrapped(QString(), 12, Palette::warnInk, noReleaseRow_);
    noReleaseNote_->setObjectName(QStringLiteral("ExportSheetLogic::noReleaseNote"));
    noRelease->addWidget(noReleaseNote_, 1);
    reviewSuggestions_ = new QPushButton(QStringLiteral("Review Suggestions…"), noReleaseRow_);
    reviewSuggestions_->setFlat(true);
    reviewSuggestions_->setAutoDefault(false);
    reviewSuggestions_->setCursor(Qt::PointingHandCursor);
    reviewSuggestions_->setFont(kit::font(12, QFont::DemiBold));
    kit::tint(reviewSuggestions_, Palette::accent, QPalette::ButtonText);
    connect(reviewSuggestions_, &QPushButton::clicked, this, [this] { reviewSuggestions(); });
    noRelease->addWidget(reviewSuggestions_, 0, Qt::AlignTop);
    clipsSide->addWidget(noReleaseRow_);
    sample_ = kit::plainLabel(QString(), kit::font(11), Palette::inkFaint, clipOptions_);
    sample_->setObjectName(QStringLiteral("ExportSheetLogic::sampleLine"));
    sample_->setWordWrap(true);
    sample_->setToolTip(kit::tooltip(ExportSheetLogic::sampleHelp));
    clipsSide->addWidget(sample_);
    csv_ = new QCheckBox(kit::menuText(QStringLiteral("Add a CSV report of these clips")), clipOptions_);
    csv_->setFont(kit::font(13));
    export_sheet_steps::markRing(csv_);
    csv_->setChecked(withCSV_);
    connect(csv_, &QCheckBox::toggled, this, [this](bool on) { setWithCSV(on); });
    clipsSide->addWidget(csv_);
    options->addWidget(clipOptions_);

    markerOptions_ = new QWidget(optionsBox_);
    auto* markersSide = new QVBoxLayout(markerOptions_);
    markersSide->setContentsMargins(0, 0, 0, 0);
    markersSide->setSpacing(8);
    markersSide->addWidget(export_sheet_steps::wrapped(ExportSheetLogic::markersDescription, 12, Palette::inkMuted, markerOptions_));
    auto* table = new QGridLayout;
    table->setHorizontalSpacing(0);
    table->setVerticalSpacing(3);
    table->setColumnMinimumWidth(0, 96);
    int row = 0;
    for (const ExportSheetLogic::FileRow& file : ExportSheetLogic::markerFiles()) {
        QFont mono = kit::font(11, QFont::Medium);
        mono.setStyleHint(QFont::Monospace);
        mono.setFamily(QStringLiteral("DejaVu Sans Mono"));
        table->addWidget(kit::plainLabel(file.ending, mono, Palette::ink, markerOptions_), row, 0);
        table->addWidget(kit::plainLabel(file.program, kit::font(11), Palette::inkMuted, markerOptions_), row, 1);
        ++row;
    }
    table->setColumnStretch(1, 1);
    markersSide->addLayout(table);
    markerFolder_ = export_sheet_steps::wrapped(QString(), 11, Palette::inkFaint, markerOptions_);
    markerFolder_->setObjectName(QStringLiteral("ExportSheetLogic::markerFolderLine"));
    markersSide->addWidget(markerFolder_);
    options->addWidget(markerOptions_);

    cancel_ = export_sheet_steps::button(QStringLiteral("Cancel"), kit::SecondaryButtonStyle{}, optionsBox_);
    export_ = export_sheet_steps::button(QString(), kit::PrimaryButtonStyle{}, optionsBox_);
    export_->setObjectName(QStringLiteral("exportButton"));
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    connect(export_, &QPushButton::clicked, this, [this] { startExport(); });
    options->addLayout(export_sheet_steps::buttonRow({cancel_, export_}));
    outer->addWidget(optionsBox_);

    // MARK: running
    running_ = new QWidget(this);
    auto* runningLayout = new QVBoxLayout(running_);
    runningLayout->setContentsMargins(0, 4, 0, 0);
    runningLayout->setSpacing(8);
    bar_ = new QProgressBar(running_);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    kit::tint(bar_, Palette::accent, QPalette::Highlight);
    runningLayout->addWidget(bar_);
    auto* progressRow = new QHBoxLayout;
    progressText_ = kit::plainLabel(QString(), kit::font(11), Palette::inkMuted, running_);
    progressText_->setObjectName(QStringLiteral("progressText"));
    progressRow->addWidget(progressText_, 1);
    stopButton_ = export_sheet_steps::button(QStringLiteral("Stop"), kit::SecondaryButtonStyle{}, running_);
    connect(stopButton_, &QPushButton::clicked, this, [this] { stop(); });
    progressRow->addWidget(stopButton_);
    runningLayout->addLayout(progressRow);
    outer->addWidget(running_);

    // MARK: outcome
    outcome_ = new QWidget(this);
    auto* outcomeLayout = new QVBoxLayout(outcome_);
    outcomeLayout->setContentsMargins(0, 4, 0, 0);
    outcomeLayout->setSpacing(6);
    auto* outcomeRow = new QHBoxLayout;
    outcomeRow->setSpacing(8);
    outcomeSymbol_ = new kit::ShadedSymbol(QStringLiteral("checkmark.circle.fill"), Palette::goodInk, 18, outcome_);
    outcomeRow->addWidget(outcomeSymbol_, 0, Qt::AlignTop);
    outcomeLabel_ = kit::plainLabel(QString(), kit::font(14, QFont::DemiBold), Palette::goodInk, outcome_);
    outcomeLabel_->setObjectName(QStringLiteral("outcomeLabel"));
    outcomeLabel_->setWordWrap(true);
    outcomeRow->addWidget(outcomeLabel_, 1);
    outcomeLayout->addLayout(outcomeRow);
    QFont folderFont = kit::font(12, QFont::Medium);
    folderFont.setFamily(QStringLiteral("DejaVu Sans Mono"));
    outcomeFolder_ = kit::plainLabel(QString(), folderFont, Palette::inkMuted, outcome_);
    outcomeLayout->addWidget(outcomeFolder_);
    outcomeNote_ = export_sheet_steps::wrapped(QString(), 12, Palette::warnInk, outcome_);
    outcomeNote_->setObjectName(QStringLiteral("outcomeNote"));
    outcomeLayout->addWidget(outcomeNote_);
    failureList_ = new QVBoxLayout;
    failureList_->setSpacing(4);
    outcomeLayout->addLayout(failureList_);
    reveal_ = export_sheet_steps::button(QStringLiteral("Show in the File Manager"), kit::SecondaryButtonStyle{}, outcome_);
    done_ = export_sheet_steps::button(QStringLiteral("Done"), kit::PrimaryButtonStyle{}, outcome_);
    connect(reveal_, &QPushButton::clicked, this, [this] { reveal(); });
    connect(done_, &QPushButton::clicked, this, [this] { accept(); });
    outcomeLayout->addLayout(export_sheet_steps::buttonRow({reveal_, done_}));
    outer->addWidget(outcome_);

    // One refresh function serves all watched fields. None of them is handled on its own, so a new
    // input to refresh or showState that comes from the model needs its field in this list.
    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    binding_->watch(&model_, &AppModel::changed,
                    {AppField::clips, AppField::songs, AppField::selectedClipIDs, AppField::selectedSongID, AppField::screen,
                     AppField::releases, AppField::releasePlan, AppField::exportScope});
    // The songs listed and the releases change without new finds (a filter,
    // another screen, a track filed): the kept counts are counted again.
    connect(&model_, &AppModel::changed, this, [this](AppField field) {
        // The number is part of stamp(), so raising it makes counts kept under the earlier stamp
        // no longer match.
        if (field == AppField::songs || field == AppField::screen || field == AppField::releases) ++songsGen_;
    });
    // Must stay last: refresh goes on to showState, which touches widgets from all three boxes
    // made above.
    binding_->refreshNow();
}

// Only asks the runs to stop and does not wait for them. A run that ends later finds its guarded
// pointer to the sheet null and skips the report.
ExportSheet::~ExportSheet() {
    if (stop_) stop_->request_stop();
    if (noteStop_) noteStop_->request_stop();
}

// MARK: lists and counts

ExportSheetLogic::Stamp ExportSheet::stamp() const {
    ExportSheetLogic::Stamp now;
    now.dataGen = model_.dataGen;
    now.songsGen = songsGen_;
    now.selectedSong = model_.selectedSongID();
    const QSet<QString>& chosen = model_.selectedClipIDs();
    now.chosen = QStringList(chosen.cbegin(), chosen.cend());
    // A QSet has no fixed order, so without sorting the same selection could give two different
    // stamps and cause needless counting.
    now.chosen.sort();
    return now;
}

// The regrouping is handed over as a function, so counts_ can answer from what it has kept without
// running it.
ExportSheetLogic::ScopeCounts ExportSheet::countsOf(const ExportScope& scope, const ExportSheetLogic::Stamp& now) {
    return counts_.counts(now, scope, [&] { return ExportSheetLogic::countsOf(model_.clipsToExport(scope)); });
}

// Gathers everything a refresh needs in one pass over the scope's finds. With 10 finds, 4 of them
// confirmed, and Yes only on, counts is {10, 4} for the labels and count is 4 for the title and
// the button.
ExportSheet::Lists ExportSheet::lists() {
    Lists lists;
    lists.groups = model_.clipsToExport(scope_);
    for (const SongGroup& song : lists.groups)
        for (const Clip& clip : song.clips) {
            lists.all.append(clip);
            if (clip.state == ClipState::confirmed) lists.yes.append(clip);
        }
    lists.counts = {lists.all.size(), lists.yes.size()};
    lists.count = yes_.onlyYes ? lists.yes.size() : lists.all.size();
    // Filled only for whole videos. In the other mode the list stays empty, and that is how
    // refresh ends the left-out note.
    if (mode_ == ClipExporter::Mode::whole) lists.wholeClips = yes_.onlyYes ? lists.yes : lists.all;
    return lists;
}

// Empty for a scope that is not a release, and also for a release the model no longer has a group
// for.
std::optional<QString> ExportSheet::releaseName(const ExportScope& scope) const {
    const auto* release = std::get_if<ExportScope::Release>(&scope.what);
    if (!release) return std::nullopt;
    const std::optional<ReleaseGroup> group = model_.releaseGroup(release->id);
    if (!group) return std::nullopt;
    return group->name;
}

// MARK: refresh

void ExportSheet::refresh() {
    ExportSheetLogic::OptionInputs inputs;
    inputs.openedWith = openedWith_;
    inputs.hasSelection = !model_.selectedClipIDs().isEmpty();
    const auto& listed = model_.songs();
    if (const std::optional<QString> songID = model_.selectedSongID()) {
        const auto song = std::find_if(listed.cbegin(), listed.cend(), [&](const SongGroup& s) { return s.id == *songID; });
        if (song != listed.cend()) {
            inputs.selectedSong = *song;
            for (const Clip& clip : song->clips) {
                // Collects the releases that the song's tracks are filed under, each once and in
                // the order of the clips; a release without a group in the model is passed over.
                const auto release = model_.releaseOfTrack.constFind(clip.trackID);
                if (release != model_.releaseOfTrack.cend() && model_.releaseGroup(*release) &&
                    !inputs.songReleaseIDs.contains(*release))
                    inputs.songReleaseIDs << *release;
            }
        }
    }
    const Screen screen = model_.screen();
    if (screen.kind == Screen::Kind::release && screen.id) inputs.screenRelease = screen.id;
    // The chosen scope's finds are worked out once: its option's counts come
    // from them. The state's stamp (the sorted selection) is made once too.
    const Lists now = lists();
    const ExportSheetLogic::Stamp state = stamp();
    counts_.counts(state, scope_, [&] { return now.counts; });
    const QList<ExportScope> options = ExportSheetLogic::scopeOptions(inputs);
    QStringList labels;
    for (const ExportScope& option : options)
        labels << ExportSheetLogic::scopeLabel(option, countsOf(option, state).all, inputs.selectedSong, releaseName(option));
    // The labels are compared too, because they carry counts that can change while the options
    // stay the same. Skipping an equal list keeps the existing buttons, and with them the keyboard
    // focus.
    if (options != options_ || labels != optionLabels_) rebuildOptions(options, labels);

    showState(now);
    // Refresh runs often, the note only when its list of clips differs. startNoteRun sets noteFor_
    // at once, so the refresh that noteEnded asks for does not start the same run again.
    if (!noteFor_ || *noteFor_ != now.wholeClips) startNoteRun(now.wholeClips);
}

void ExportSheet::rebuildOptions(const QList<ExportScope>& options, const QStringList& labels) {
    options_ = options;
    optionLabels_ = labels;
    // A click on one of these buttons can lead here through chooseScope, so the button may still
    // be in the middle of its signal: deleteLater waits until that is over. Until then it would
    // stay visible, hence the hide. buttons() returns a list of its own, which makes removing
    // inside the loop possible.
    for (QAbstractButton* b : scopeGroup_->buttons()) {
        scopeGroup_->removeButton(b);
        scopeList_->removeWidget(b);
        b->hide();
        b->deleteLater();
    }
    for (int i = 0; i < options.size(); ++i) {
        QRadioButton* r = export_sheet_steps::radio(labels[i], scopeBox_);
        scopeGroup_->addButton(r, i);
        scopeList_->addWidget(r);
    }
}

// Brings all widgets in line with the fields and starts nothing. It can run at any time and any
// number of times, so what it adds or shows in one pass has to be undone or set again in the next.
void ExportSheet::showState(const Lists& lists) {
    const bool idle = !progress_ && !result_ && !markerProgress_ && !markerResult_;
    const bool markers = kind_ == ExportKind::markers;
    title_->setText(ExportSheetLogic::titleText(kind_, lists.count));
    kindRow_->setVisible(idle);
    kindClips_->setChecked(!markers);
    kindMarkers_->setChecked(markers);
    // The chosen side stands out in the brand's fill.
    kindClips_->setButtonStyle(markers ? kit::ButtonStyle(kit::SecondaryButtonStyle{}) : kit::ButtonStyle(kit::PrimaryButtonStyle{}));
    kindMarkers_->setButtonStyle(markers ? kit::ButtonStyle(kit::PrimaryButtonStyle{}) : kit::ButtonStyle(kit::SecondaryButtonStyle{}));

    // Each kind looks only at its own pair of fields. A stopped marker run leaves both empty and
    // returns to the options, while a clip run sets result_ when it ends, stopped or not, and goes
    // on to the outcome.
    const bool optionsShown = markers ? !markerProgress_ && !markerResult_ : !progress_ && !result_;
    optionsBox_->setVisible(optionsShown);
    const bool runningShown = markers ? markerProgress_ && !markerResult_ : progress_ && !result_;
    running_->setVisible(runningShown);
    const bool outcomeShown = markers ? bool(markerResult_) : bool(result_);
    outcome_->setVisible(outcomeShown);

    if (optionsShown) {
        scopeTitle_->setText(markers ? QStringLiteral("Finds") : QStringLiteral("Clips"));
        // Minus one when the chosen scope is no longer offered. No button has that id, so the
        // branch below clears the old mark instead.
        const int at = int(options_.indexOf(scope_));
        if (QAbstractButton* chosen = scopeGroup_->button(at)) chosen->setChecked(true);
        else if (scopeGroup_->checkedButton()) {
            // An exclusive group does not let its checked button be unchecked, so the rule is
            // lifted for the one call.
            scopeGroup_->setExclusive(false);
            scopeGroup_->checkedButton()->setChecked(false);
            scopeGroup_->setExclusive(true);
        }
        yesSwitch_->setText(kit::menuText(ExportSheetLogic::yesSwitchText(kind_, lists.counts.yes, lists.counts.all)));
        yesSwitch_->setChecked(yes_.onlyYes);
        yesSwitch_->setEnabled(lists.counts.yes > 0);
        clipOptions_->setVisible(!markers);
        markerOptions_->setVisible(markers);
        if (markers) {
            // The scope's songs are in hand: cut, not regrouped.
            const QList<SongGroup> covered = yes_.onlyYes ? ExportSheetCalls::confirmedOnly(lists.groups) : lists.groups;
            markerFolder_->setText(ExportSheetLogic::markerFolderLine(model_.scopeTitle(scope_, covered)));
            export_->setTitle(ExportSheetLogic::exportMarkersButton);
        } else {
            if (QAbstractButton* m = modeGroup_->button(int(mode_))) m->setChecked(true);
            modeHelp_->setText(ExportSheetLogic::modeHelp(mode_));
            const std::optional<QString> note = shownLeftOutNote();
            leftOutNote_->setText(note.value_or(QString()));
            leftOutNote_->setVisible(note.has_value());
            if (QAbstractButton* l = layoutGroup_->button(int(layout_))) l->setChecked(true);
            const QList<Clip>& taken = yes_.onlyYes ? lists.yes : lists.all;
            // Only the release layout sorts by release, so tracks without one are counted and
            // mentioned for that layout alone.
            const std::optional<QString> noRelease =
                layout_ == ClipExporter::Layout::releaseTrack ? ExportSheetLogic::noReleaseNote(model_.unfiledTrackCount(taken)) : std::nullopt;
            noReleaseRow_->setVisible(noRelease.has_value());
            noReleaseNote_->setText(noRelease.value_or(QString()));
            reviewSuggestions_->setVisible(!model_.releasePlan().suggestions.isEmpty());
            // The sample: the first find taken, under the title of its song.
            std::optional<ExportSheetLogic::SampleInputs> sample;
            // Stops at the first find that the run would take. With Yes only on, a song without a
            // confirmed find is passed over; the inner break leaves just that song's clips, so the
            // outer loop needs its own check.
            for (const SongGroup& song : lists.groups) {
                for (const Clip& clip : song.clips)
                    if (!yes_.onlyYes || clip.state == ClipState::confirmed) {
                        const std::optional<ReleaseGroup> release = model_.releaseOfClip(clip);
                        sample = ExportSheetLogic::SampleInputs{clip, song.title, release ? release->title() : QString(),
                                              CSVReport::nightText(clip, ExportSheetCalls::sourceNames(model_))};
                        break;
                    }
                if (sample) break;
            }
            sample_->setVisible(sample.has_value());
            if (sample) sample_->setText(ExportSheetLogic::sampleLine(layout_, mode_, *sample));
            export_->setTitle(ExportSheetLogic::exportClipsButton(lists.count));
        }
        // This is also the guard against an empty run: startExport turns back when the button is
        // disabled.
        export_->setEnabled(lists.count > 0);
        setDefault(export_);
    } else if (runningShown) {
        // The progress field read here is set, since runningShown is true only when the one for
        // this kind is.
        const Pair now = markers ? *markerProgress_ : *progress_;
        // The bar counts in int while the totals are 64-bit, so both are capped. The maximum goes
        // first because QProgressBar ignores a value outside its range.
        bar_->setMaximum(int(std::min<qint64>(ExportSheetLogic::barMaximum(now.second), INT_MAX)));
        bar_->setValue(int(std::min<qint64>(now.first, bar_->maximum())));
        progressText_->setText(markers ? ExportSheetLogic::markerProgressText(now.first, now.second) : ExportSheetLogic::clipProgressText(now.first, now.second));
        // While a run is going Return has no default button to press, so it cannot stop the run by
        // accident.
        setDefault(nullptr);
    } else if (outcomeShown) {
        // A later refresh can come through here again, so the old lines are removed before new
        // ones are added. A taken item belongs to the caller and does not own its widget, so both
        // are deleted.
        while (QLayoutItem* item = failureList_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // Both start hidden and are shown only by the branch for written markers, so nothing is
        // left over from an earlier pass.
        outcomeFolder_->hide();
        outcomeNote_->hide();
        if (markers) {
            if (const auto* written = std::get_if<MarkerExport::Written>(&*markerResult_)) {
                outcomeLabel_->setText(MarkerExport::markedText(*written));
                outcomeLabel_->setFont(kit::font(14, QFont::DemiBold));
                kit::tint(outcomeLabel_, Palette::goodInk);
                outcomeSymbol_->show();
                // Shows the last part of the path only: a folder "/media/set/Markers" reads
                // "Markers".
                outcomeFolder_->setText(written->folder.section(u'/', -1));
                outcomeFolder_->show();
                if (written->left >= 1) {
                    outcomeNote_->setText(MarkerExport::markerNoteText(written->left));
                    outcomeNote_->show();
                }
                reveal_->show();
            } else {
                // The outcome holds either what was written or a text, so once the test above
                // fails the text is there to take.
                outcomeLabel_->setText(ExportSheetLogic::markerFailureText(std::get<QString>(*markerResult_)));
                outcomeLabel_->setFont(kit::font(12));
                kit::tint(outcomeLabel_, Palette::bad);
                outcomeSymbol_->hide();
                reveal_->hide();
            }
        } else {
            outcomeLabel_->setText(ExportSheetLogic::exportedText(result_->exported.size()));
            outcomeLabel_->setFont(kit::font(14, QFont::DemiBold));
            kit::tint(outcomeLabel_, Palette::goodInk);
            outcomeSymbol_->show();
            QStringList lines = ExportSheetLogic::failureLines(result_->failed);
            if (const std::optional<QString> more = ExportSheetLogic::moreFailuresText(result_->failed.size())) lines << *more;
            for (const QString& line : lines) {
                QLabel* label = export_sheet_steps::wrapped(line, 12, Palette::bad, outcome_);
                // Room for two lines: with a line spacing of 16 the label gets at most 34 pixels.
                // One long message cannot stretch the sheet.
                label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 2);
                failureList_->addWidget(label);
            }
            reveal_->show();
            // A result without a folder has nothing to show; reveal() makes the same test for
            // other callers.
            reveal_->setEnabled(result_->folder.has_value());
        }
        setDefault(done_);
    }
    // The three boxes differ in height, so the sheet is fitted again after each switch. Its width
    // was fixed in the constructor.
    adjustSize();
}

void ExportSheet::setDefault(QPushButton* button) { setDefaultButton(button); }

QPushButton* ExportSheet::defaultAction() const { return defaultButton(); }

// A note is shown only if it was worked out for exactly the list that is current. Between a change
// of the list and its answer there is none, rather than one about other clips. A matching answer
// can itself be empty, which means there is nothing to say.
std::optional<QString> ExportSheet::shownLeftOutNote() const {
    if (mode_ != ClipExporter::Mode::whole || !leftOut_ || !noteFor_ || leftOut_->first != *noteFor_) return std::nullopt;
    return leftOut_->second;
}

// MARK: the whole-video note

void ExportSheet::startNoteRun(const QList<Clip>& wholeClips) {
    if (noteStop_) noteStop_->request_stop();
    noteStop_.reset();
    // Recorded before the return for an empty list, so refresh does not come back for the same
    // list. On that return noteStop_ stays unset, and an answer still on its way fails the test in
    // noteEnded although the run number has not moved.
    noteFor_ = wholeClips;
    if (wholeClips.isEmpty()) return;
    noteStop_.emplace();
    const quint64 run = ++noteRun_;
    ++noteRuns_;
    // The continuation below is bound to the sheet, so it runs on the sheet's thread, and it
    // carries a copy of the list the question was about.
    QFuture<std::optional<QString>> note = ExportSheetCalls::wholeNote(wholeClips, std::nullopt, noteStop_->get_token());
    (void)note.then(this, [this, run, wholeClips](std::optional<QString> text) { noteEnded(run, wholeClips, std::move(text)); });
}

void ExportSheet::noteEnded(quint64 run, QList<Clip> clips, std::optional<QString> note) {
    // An overtaken or stopped run never writes the note.
    if (run != noteRun_ || !noteStop_ || noteStop_->stop_requested()) return;
    noteStop_.reset();
    // The clips are stored with the note as its key: shownLeftOutNote compares them with noteFor_
    // before it shows anything.
    leftOut_ = std::make_pair(std::move(clips), std::move(note));
    binding_->refreshLater();
}

// MARK: choices

void ExportSheet::chooseKind(ExportKind kind) {
    // An outcome blocks the switch as well as a run does: showState reads the fields by kind, so
    // after a change the result would vanish and the options would come back.
    if (progress_ || result_ || markerProgress_ || markerResult_) return;
    kind_ = kind;
    binding_->refreshNow();
}

void ExportSheet::chooseScope(const ExportScope& scope) {
    // A second click on the chosen scope returns early and so leaves the Yes switch as the user
    // set it.
    if (scope == scope_) return;
    scope_ = scope;
    // Comes after scope_ is changed, as it weighs the earlier state of the switch against the
    // confirmed finds of the new scope.
    yes_ = ExportSheetLogic::yesAfterScope(yes_, countsOf(scope_, stamp()).yes);
    binding_->refreshNow();
}

void ExportSheet::flipYes(bool on) {
    yes_ = ExportSheetLogic::yesFlipped(on);
    binding_->refreshNow();
}

void ExportSheet::chooseMode(ClipExporter::Mode mode) {
    mode_ = mode;
    binding_->refreshNow();
}

void ExportSheet::chooseLayout(ClipExporter::Layout layout) {
    layout_ = layout;
    // Saved at the click and not at the export, so the choice is kept even when the sheet is
    // cancelled.
    model_.services().settings->set(QStringLiteral("exportLayout"), ClipExporter::toText(layout));
    binding_->refreshNow();
}

// Needs no refresh, because no text in the sheet depends on it; runClips reads the value when it
// starts.
void ExportSheet::setWithCSV(bool on) { withCSV_ = on; }

// MARK: running

void ExportSheet::startExport() {
    // Covers callers other than the button too. A second run would replace stop_ and run_, and the
    // first could then neither be stopped nor report its end.
    if (running() || !export_->isEnabled()) return;
    const bool markers = kind_ == ExportKind::markers;
    FolderPanels::OpenAsk ask;
    ask.title = markers ? QStringLiteral("Export Markers") : QStringLiteral("Export Clips");
    ask.prompt = QStringLiteral("Export Here");
    ask.message = markers ? QStringLiteral("Sonark makes a folder of markers here and never writes next to your footage.")
                          : QStringLiteral("Sonark makes a folder here and never writes next to your footage.");
    // An empty path stands for a cancelled panel, and a sheet without a chooser gets the same
    // answer. Nothing has been changed by then, so the options simply stay.
    const QString folder = chooseFolder_ ? chooseFolder_(this, ask) : QString();
    if (folder.isEmpty()) return;
    if (markers) runMarkers(folder);
    else runClips(folder);
}

void ExportSheet::runClips(const QString& folder) {
    // The finds are taken once, here, and the run works on this copy: answers or filters that
    // change during the export do not alter what it was started with.
    const QList<SongGroup> songs = model_.clipsInScope(scope_, yes_.onlyYes);
    qint64 total = 0;
    for (const SongGroup& song : songs) total += song.clips.size();
    // Set before the run is started, because clipProgress ignores reports while there is no
    // progress. Two songs with 3 and 2 clips start at {0, 5}.
    progress_ = Pair{0, total};
    stop_.emplace();
    // The new number makes anything still posted by an earlier run out of date.
    const quint64 run = ++run_;
    // The lambda only calls a free function and passes the values on. Were it a coroutine itself,
    // its captures would be lost if the closure were destroyed during a wait.
    spawnMain(this, [sheet = QPointer<ExportSheet>(this), model = QPointer<AppModel>(&model_), run, folder, songs,
                     title = model_.scopeTitle(scope_, songs), onlyYes = yes_.onlyYes, mode = mode_, layout = layout_,
                     csv = withCSV_, stop = stop_->get_token()](TaskGuard guard) {
        return export_sheet_steps::clips(std::move(guard), sheet, model, run, folder, songs, title, onlyYes, mode, layout, csv, stop);
    });
    binding_->refreshNow();
}

void ExportSheet::runMarkers(const QString& folder) {
    // The total is not known until collecting sends its first report, so the progress starts at
    // {0, 0}; it has to be set all the same for the running box to show.
    markerProgress_ = Pair{0, 0};
    stop_.emplace();
    const quint64 run = ++run_;
    spawnMain(this, [sheet = QPointer<ExportSheet>(this), model = QPointer<AppModel>(&model_), run, folder, scope = scope_,
                     onlyYes = yes_.onlyYes, reader = factsReader, writer = markerWriter,
                     stop = stop_->get_token()](TaskGuard guard) {
        return export_sheet_steps::markers(std::move(guard), sheet, model, run, folder, scope, onlyYes, reader, writer, stop);
    });
    binding_->refreshNow();
}

// Only asks. The running box stays until the run itself reports through clipsEnded or
// markersEnded, and that is also where stop_ is reset.
void ExportSheet::stop() {
    if (stop_) stop_->request_stop();
}

void ExportSheet::clipProgress(quint64 run, qint64 done, qint64 total) {
    // Reports are posted to the main thread and may arrive after the outcome, so one that finds a
    // result is dropped and cannot bring the progress back.
    if (run != run_ || !progress_ || result_) return;
    progress_ = Pair{done, total};
    binding_->refreshLater();
}

void ExportSheet::clipsEnded(quint64 run, ClipExporter::Result result) {
    if (run != run_) return;
    stop_.reset();
    // Cleared together with setting the result, before the refresh, so showState sees one state
    // and not a mixture of both.
    progress_.reset();
    result_ = std::move(result);
    binding_->refreshNow();
}

void ExportSheet::markerProgressed(quint64 run, qint64 done, qint64 total) {
    // A report after the outcome finds no progress left to set.
    if (run != run_ || !markerProgress_) return;
    markerProgress_ = Pair{done, total};
    binding_->refreshLater();
}

void ExportSheet::markersEnded(quint64 run, std::optional<MarkerOutcome> outcome) {
    if (run != run_) return;
    stop_.reset();
    // An empty outcome, from a run stopped before its write, leaves no result; with the progress
    // cleared as well the sheet is back at its options and can export again.
    markerResult_ = std::move(outcome);
    markerProgress_.reset();
    binding_->refreshNow();
}

void ExportSheet::reveal() {
    if (kind_ == ExportKind::markers) {
        if (!markerResult_) return;
        if (const auto* written = std::get_if<MarkerExport::Written>(&*markerResult_)) model_.revealFiles({written->folder});
        return;
    }
    if (!result_ || !result_->folder) return;
    // Points at the exported files themselves when there are some. If each clip failed but the
    // folder was made, the folder is shown instead.
    model_.revealFiles(result_->exported.isEmpty() ? QStringList{*result_->folder} : result_->exported);
}

void ExportSheet::reviewSuggestions() {
    // The task is tied to the model and not to the sheet, because reject() below closes the sheet
    // while the task is still waiting.
    spawnMain(&model_, [scheduler = std::weak_ptr<Scheduler>(model_.services().scheduler),
                        model = QPointer<AppModel>(&model_)](TaskGuard guard) {
        return export_sheet_steps::suggestionsLater(std::move(guard), scheduler, model);
    });
    reject();
}

// MARK: closing and keys

void ExportSheet::done(int result) {
    // However it closes, what runs stops and the model lets the scope go.
    if (stop_) stop_->request_stop();
    if (noteStop_) noteStop_->request_stop();
    // Runs before the base call, which ends the dialog and tells whoever waits for that. Cancel
    // and Done come through here too, by way of reject() and accept().
    ExportSheetCalls::closeExport(model_);
    kit::Sheet::done(result);
}

void ExportSheet::keyPressEvent(QKeyEvent* event) {
    // A held Return presses the default once, never again on the repeats.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->isAutoRepeat()) {
        // Accepting the repeat ends it here; otherwise Qt would offer the key to the parent
        // widget. The first press is no repeat and goes on to the base class.
        event->accept();
        return;
    }
    kit::Sheet::keyPressEvent(event);
}

}  // namespace sonark

#include "moc_ExportSheet.cpp"
