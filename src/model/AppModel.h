#pragma once

#include "catalog/import/LeftOut.h"
#include "catalog/importing/ImportState.h"
#include "core/LinkSignIn.h"
#include "core/Rows.h"
#include "dropbox/DropboxWords.h"
#include "exports/ClipExporter.h"
#include "exports/ClipHandout.h"
#include "exports/MarkerExport.h"
#include "exports/SendRequest.h"
#include "footage/FolderWalker.h"
#include "footage/PhotosWords.h"
#include "foundation/AppPaths.h"
#include "foundation/concurrency/Flag.h"
#include "index/ReleaseState.h"
#include "index/SourceCount.h"
#include "model/AppServices.h"
#include "model/copies/CopiesState.h"
#include "model/exports/ExportKind.h"
#include "model/exports/ExportScope.h"
#include "model/finds/Groups.h"
#include "model/jobs/Jobs.h"
#include "model/scan/ListingPass.h"
#include "model/library/LoadProblem.h"
#include "model/Notice.h"
#include "model/releases/ReleaseReview.h"
#include "model/Observed.h"
#include "model/jobs/RefreshStop.h"
#include "model/Runtime.h"
#include "model/scan/ScanRun.h"
#include "model/dropbox/DropboxQuestion.h"
#include "model/dropbox/DropboxUI.h"
#include "model/review/NotesState.h"
#include "model/review/RetrackRequest.h"
#include "model/review/UndoRegistrar.h"
#include "model/finds/Screen.h"
#include "releases/NamingUpgrade.h"
#include "releases/ReleaseDecisions.h"
#include "releases/ReleasePlan.h"
#include "results/HomeLink.h"
#include "results/SkipGroup.h"
#include "scan/ScanEngine.h"
#include "scan/ScanState.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace sonark {

class FolderWatcher;
class ICloudTally;
class LinkPickerModel;
class LinksState;
class SettingsStore;
namespace HomeCards {
struct Inputs;
}

// The progress of the re-match after a change of the recognition engine.
struct EngineUpgradeState {
    QString from;  // the engine the finds were made with
    bool paused = false;
    qint64 done = 0;
    qint64 total = 0;

    bool operator==(const EngineUpgradeState&) const = default;
};

// Sees the photo library's changes through a calm period: a change is acted on
// only when more than 10 s passed since the change last acted on; changes
// inside the period are dropped, not postponed.
class PhotosObserver {
public:
    PhotosObserver(std::shared_ptr<Scheduler> scheduler, std::function<void()> handler);
    // A change of the library was reported.
    void libraryChanged();

    static constexpr double calmSeconds = 10.0;

private:
    std::shared_ptr<Scheduler> scheduler_;
    std::function<void()> handler_;
    std::optional<double> lastActed_;
};

// The observed fields of the app model, one value each; changed(Field) names one.
enum class AppField {
    // the library and its opening
    index, loadError, openingLine, askingRestore, indexReadProblem, photosStatus, homePathDone,
    // what the last reload published
    sources, sourceCounts, linkNewSince, leftOut, heldHere, leftOutTracks, leftOutShown, tracksNotAdded,
    tracks, clips, counts, skippedVideos, lastScanLine, newSince, failedCount, failedForGood, waveforms, notRead,
    // groups, songs and selection
    clipsPerTrack, latestFinds, toReviewCount, newCount, filter, releases, sidebarArtists, sidebarRecordings, searchText, selectedSongID, selectedClipIDs,
    homeSelection, personPicked, selectedTrackIDs, autoAdvanceOverride,
    // the screen, its lists and the focused find
    screen, artists, screenGroups, songs, clipSort,
    // work, jobs and scans
    runner, importProgress, rematchProgress, scansSinceLaunch, runStart, engineUpgrade, rematchCancel,
    importCancel, stops,
    // watchers, listeners and background tasks
    photosObserver, fullReadTask, footageChanges,
    // hooks and sheets
    notice, suggestionsShown, suggestionsFolder, showExport, focusSearch, focusClips, searchFieldFocused,
    // the release side of a reload
    releasePlan,
    // the job queue, start-up and load problems
    jobs, runningJob, lastScan, loadProblem, comeback,
    // export scope and the photo library's iCloud question
    exportScope, photosICloudAsk,
    // sending tracks to the phone
    sendRequest,
    // the other-account question of Dropbox
    dropboxQuestion,

    // the scan state
    scanPhase, scanProgress,

    // plain members a screen still shows, told when they change: the grouping
    // catalog and the release of each track (each published reload), the
    // running scan's engine, the folder watcher, the Different Track request
    retrack, catalog, releaseOfTrack, engine, watcher,
};

// The one observable model of the application: every screen reads it, every
// user action is one of its operations. Lives on the Qt main thread; every
// field is read and written there only, and work off the main thread hands
// its result back before a field changes.
//
// Observed fields tell changes through one signal, changed(Field): an equal
// write is silent, except for the fields that notify on every write. Plain
// fields (bookkeeping no screen watches) are ordinary members.
//
// Which signal a screen binds:
// - AppModel::changed(AppField): every Obs field below, and the members a
//   screen shows that are not Obs fields: `catalog`, `releaseOfTrack`,
//   `engine`, `watcher` (told by the model when it stores a new value) and
//   the scan state (scanPhase, scanProgress).
// - copies.changed(CopiesField): the near-copies state (CopiesState).
// - notes.changed(NotesField): the last undoable tag or note edit and the
//   edit count (NotesState).
// - releaseReview.edit.changed(ReleaseEditField): the release editor
//   (ReleaseEditUI).
// - releaseReview.naming.changed(NamingUpgradeField): the naming upgrade's
//   pending notice (NamingUpgradeUI).
// Each is emitted once per change, on the main thread. Fields are read-only
// outside the model: a screen reads them and changes the model through its
// operations (setScreen, setSearchText, setFilter, …), never by a store.
class PlayerController;
struct PlayerServices;

class AppModel final : public QObject, public ObservedHost<AppField> {
    Q_OBJECT
public:
    using Field = AppField;

    template <class T, Notify n = Notify::whenDifferent>
    using Obs = Observed<T, AppField, n>;
    template <class V>
    using ById = std::map<QString, V>;

    // Why videos were not read.
    struct NotRead {
        std::map<SkipGroup::Kind, qint64> kinds;
        ById<std::map<SkipGroup::Kind, qint64>> bySource;
        qint64 dropboxPlaceholders = 0;

        bool operator==(const NotRead&) const = default;
    };

    // Stores the creation values; reads the photo library's status and
    // "home.pathDone". Opens nothing, journals nothing, starts no task.
    explicit AppModel(AppServices services, QObject* parent = nullptr);
    ~AppModel() override;

    // The process-wide weak reference start-up fills; empty before.
    static QPointer<AppModel>& current();

    const AppServices& services() const { return services_; }

    // The one clip player, made with the model and kept for its life.
    PlayerController& player() const { return *player_; }
    // The kept-sound file of a clip's video, for the player's sound first
    // (none until the Dropbox playback keeps sound).
    std::optional<QString> keptSoundFile(const Clip& clip) const;
    Scheduler& scheduler() const { return *services_.scheduler; }

    // MARK: the library and its opening
    Obs<std::shared_ptr<Index>, Notify::always> index{this, Field::index};
    Obs<std::optional<QString>> loadError{this, Field::loadError};
    Obs<std::optional<QString>> openingLine{this, Field::openingLine};
    Obs<bool> askingRestore{this, Field::askingRestore, false};
    Obs<std::optional<int>> indexReadProblem{this, Field::indexReadProblem};
    Obs<PhotosStatus> photosStatus{this, Field::photosStatus, PhotosStatus::notDetermined};
    Obs<bool> homePathDone{this, Field::homePathDone, false};

    // MARK: what the last reload published
    Obs<QList<SourceRow>> sources{this, Field::sources};
    Obs<ById<SourceCount>> sourceCounts{this, Field::sourceCounts};
    Obs<ById<qint64>> linkNewSince{this, Field::linkNewSince};
    Obs<ById<QString>> leftOut{this, Field::leftOut};
    Obs<ById<QString>> heldHere{this, Field::heldHere};
    Obs<ById<QList<CatalogImporter::LeftOut>>> leftOutTracks{this, Field::leftOutTracks};
    Obs<std::optional<QString>> leftOutShown{this, Field::leftOutShown};
    Obs<ById<qint64>> tracksNotAdded{this, Field::tracksNotAdded};
    Obs<QList<TrackRow>> tracks{this, Field::tracks};
    QHash<QString, TrackRow> trackIndex;  // plain
    // Every store, equal or not, counts dataGen up by 1.
    Obs<FindList> clips{this, Field::clips, {}, [this] { ++dataGen; }};
    Obs<IndexTotals> counts{this, Field::counts};
    Obs<QList<VideoRow>> skippedVideos{this, Field::skippedVideos};
    ReleaseState releaseState;  // plain
    Obs<std::optional<QString>> lastScanLine{this, Field::lastScanLine};
    Obs<std::optional<double>> newSince{this, Field::newSince};
    Obs<qint64> failedCount{this, Field::failedCount, 0};
    Obs<qint64> failedForGood{this, Field::failedForGood, 0};
    Obs<ById<QList<float>>> waveforms{this, Field::waveforms};
    Obs<NotRead> notRead{this, Field::notRead};

    // MARK: groups, songs and selection
    Obs<ById<qint64>> clipsPerTrack{this, Field::clipsPerTrack};
    Obs<QList<Clip>> latestFinds{this, Field::latestFinds};
    Obs<qint64> toReviewCount{this, Field::toReviewCount, 0};
    Obs<qint64> newCount{this, Field::newCount, 0};
    // Stored by the reload's publish only; changed(catalog) and
    // changed(releaseOfTrack) tell a new value.
    Grouping::Catalog catalog;
    QHash<QString, QString> releaseOfTrack;
    Obs<QList<ReleaseGroup>> releases{this, Field::releases};
    Obs<QList<ArtistGroup>> sidebarArtists{this, Field::sidebarArtists};
    Obs<qint64> sidebarRecordings{this, Field::sidebarRecordings, 0};
    Groups groups;           // plain: the groups in use
    qint64 groupsGen = -1;   // plain: -1 means never built
    qint64 clipsEpoch = 0;   // plain
    qint64 songsGen = 0;     // plain
    Obs<ClipFilter> filter{this, Field::filter};
    Obs<QString> searchText{this, Field::searchText};
    std::optional<TaskHandle> searchDebounce;  // plain
    Obs<std::optional<QString>> selectedSongID{this, Field::selectedSongID};
    Obs<QSet<QString>> selectedClipIDs{this, Field::selectedClipIDs};
    Obs<std::optional<QString>> homeSelection{this, Field::homeSelection};
    Obs<bool> personPicked{this, Field::personPicked, false};
    Obs<QStringList> selectedTrackIDs{this, Field::selectedTrackIDs};
    Obs<std::optional<bool>> autoAdvanceOverride{this, Field::autoAdvanceOverride};
    bool fromSidebar = false;  // plain

    // MARK: work, jobs and scans
    Obs<std::optional<TaskHandle>> runner{this, Field::runner};
    Obs<std::optional<CatalogImporter::Progress>, Notify::always> importProgress{this, Field::importProgress};
    Obs<std::optional<std::pair<qint64, qint64>>, Notify::always> rematchProgress{this, Field::rematchProgress};
    Obs<qint64> scansSinceLaunch{this, Field::scansSinceLaunch, 0};
    Obs<std::optional<double>> runStart{this, Field::runStart};
    Obs<std::optional<EngineUpgradeState>> engineUpgrade{this, Field::engineUpgrade};
    Obs<std::shared_ptr<Flag>, Notify::always> rematchCancel{this, Field::rematchCancel};
    Obs<std::shared_ptr<Flag>, Notify::always> importCancel{this, Field::importCancel};
    Obs<qint64> stops{this, Field::stops, 0};
    QSet<QString> lastHandled;    // plain
    QSet<QString> listedAtStart;  // plain
    QSet<QString> carryHandled;   // plain
    bool personsScan = false;     // plain

    // MARK: comebacks of failed videos
    std::optional<TaskHandle> backoffTask;  // plain
    int leftComebacks = 0;                  // plain
    bool afterStop = false;                 // plain

    // Listings before a scan, comebacks and retries (ListingPass.cpp, RetryVideos.cpp)
    // Lists every footage source, stores what each holds, writes their
    // problems and picks the videos to read. Failures of one source become its
    // problem; nothing stops the pass but the model's end.
    QCoro::Task<ListingOutcome> listBeforeScan(ListingAsk ask);
    // Lists one source through its footage source and records beside it what
    // the index keeps of the listing; storing the videos is the caller's step.
    // Throws what the listing throws (a wholly unreadable folder after
    // writing its problem). noDropboxWait: the footage source does not wait
    // for Dropbox.
    QCoro::Task<FootageListing> storeListing(SourceRow source, QList<SourceRow> sources, bool noDropboxWait);
    // Makes the footage source of a row (row, every source, dropboxWait);
    // empty: the program's. Tests refuse folders through it.
    std::function<std::shared_ptr<FootageSource>(const SourceRow&, const std::vector<SourceRow>&, bool)> makeFootage;  // plain
    // Puts skipped videos and videos waiting out a retry back in the queue in
    // one transaction off the main thread, then reloads and asks for a scan
    // with the reason retry; the task, none without an index.
    std::optional<TaskHandle> retryFailedVideos(QStringList ids);

    // Background refresh after the Dropbox listing (RefreshSources.cpp)
    // Walks the given sources again once the scan's Dropbox listing is done
    // and stores the walks: a footage folder only when `changes` has its entry
    // (in full when its change count moved meanwhile, else from that entry and
    // the saved Dropbox listing alone); a Dropbox folder loses or gets its
    // problem. Then reloads, journals "dropbox.listedInBackground" and hands
    // the due videos of those sources to the running engine, or, without one
    // (or when it refuses them and new files are scanned by themselves), asks
    // for a scan with the reason listing unless the user stopped work since
    // `stopsAtStart`. True when it asked for a scan; false at once without an
    // open index. `listings`: per Dropbox folder key, whether it listed.
    QCoro::Task<bool> refreshSources(std::map<QString, bool> listings, std::map<QString, WalkedListing> changes,
                                     QList<SourceRow> sources, std::shared_ptr<ScanEnginePort> engine,
                                     qint64 stopsAtStart);
    // The code of the walk store the last scan's listing could not save (the
    // first), none when every walk was stored; the scan's end shows it.
    std::optional<int> refusedWalkStore;  // plain

    // MARK: watchers, listeners and background tasks
    qint64 watchGen = 0;  // plain
    Obs<std::shared_ptr<PhotosObserver>> photosObserver{this, Field::photosObserver};
    std::optional<TaskHandle> soundBackfillTask;  // plain
    Obs<std::optional<TaskHandle>> fullReadTask{this, Field::fullReadTask};
    Obs<ById<qint64>> footageChanges{this, Field::footageChanges};
    QSet<QString> heldChanges;   // plain
    int exportHold = 0;          // plain
    bool exportSettling = false; // plain

    // MARK: reload bookkeeping
    qint64 reloads = 0;    // plain
    qint64 dataGen = 0;    // plain: counts every store into clips
    qint64 answerSeq = 0;  // plain
    qint64 buildsStarted = 0;    // plain: numbers every snapshot build
    qint64 publishedBuild = -1;  // plain: the number of the build last published
    // Run after a reload has been applied; the model is made without one.
    const std::function<void()> loadedHook;

    // MARK: the job queue and runner (JobRunner.cpp)

    Obs<QList<Job>> jobs{this, Field::jobs};
    Obs<std::optional<Job>> runningJob{this, Field::runningJob};
    std::optional<ScanAsk> queuedScanWhy;  // plain: the queued scan's reason
    std::optional<ScanAsk> joinedLate;     // plain: the first reason that brings a scan after the running one
    Obs<std::optional<ScanSummary>, Notify::always> lastScan{this, Field::lastScan};
    // The running scan's engine; changed(engine) tells when a scan's engine
    // comes and goes (setEngine).
    std::shared_ptr<ScanEnginePort> engine;
    void setEngine(std::shared_ptr<ScanEnginePort> running);
    // Held, the runner starts no job: the queue only collects (the tool, whose
    // commands do not run as jobs yet, and a stop by a signal).
    bool runnerHeld = false;  // plain
    // The bodies of the four jobs; an empty one ends at once.
    struct JobBodies {
        std::function<QCoro::Task<void>(TaskGuard, std::shared_ptr<const ImportRequest>)> importTracks;
        std::function<QCoro::Task<void>(TaskGuard, bool everything)> rematch;
        std::function<QCoro::Task<void>(TaskGuard)> heal;
        std::function<QCoro::Task<void>(TaskGuard)> scan;
    };
    JobBodies jobBodies;  // plain

    // Queues the job (the reason matters for scans only): at most one waiting
    // re-match and one waiting scan, automatic scans held after a scan with
    // failed writes, a scan asked while one runs handed to it.
    void enqueue(Job job, std::optional<ScanAsk> ask = std::nullopt);
    // Hands the waiting videos to the running scan, or keeps the reason for a
    // scan after it.
    void requestScan(std::optional<ScanAsk> ask);
    // Starts the next job unless one runs or the runner is held; keeps the
    // machine awake exactly while jobs run.
    void startRunner();
    void noteRunStart(double date);
    QCoro::Task<void> runJob(TaskGuard guard, Job job);
    QCoro::Task<void> scanFollowUp();

    // MARK: the scan job, its state and its poll (ScanModelState.cpp, ScanJob.cpp, ScanPoll.cpp)

    // The scan's phase and progress, one object for the model's life, written
    // only through the two setters, which tell changed(scanPhase) and
    // changed(scanProgress) for what their stores changed.
    const ScanState& scanState() const { return scanState_; }
    void setScanProgress(ScanProgress progress);
    void setScanPhase(ScanProgress::Phase phase);
    // With tracks in the catalog the live message loses its "ready to match"
    // ending (a reload calls it).
    void dropReadyEnding();
    // A re-match shows as the rematching phase while it runs; ending it puts
    // the phase back to idle unless something else took over.
    void showRematching(bool running);
    // Makes each scan's engine; empty: the real engine.
    ScanEngineFactory scanEngines;  // plain
    // One scan: listing, catalog snapshot, the engine's run with its poll, and
    // the report. Run by the job runner for a scan job; never throws.
    QCoro::Task<void> runScanJob(TaskGuard guard);
    // Publishes the running engine's snapshot every 0.25 s and reloads the
    // finds when new ones came, at most every 1.5 s; ends with the engine.
    QCoro::Task<void> pollScanProgress(TaskGuard guard);
    static constexpr double pollSeconds = 0.25;
    static constexpr double findsReloadSeconds = 1.5;
    // The engine's options from the settings (read once per scan).
    static ScanEngine::Options scanOptions(const SettingsStore& settings, int performanceCores, qint64 number,
                                           std::optional<ScanAsk> why);
    // The waiting jobs less the videos, sources and folders left out (an
    // empty folder: the whole source), only those due for a retry unless
    // every job is asked for. A failed read gives none. Blocking.
    static std::vector<ScanJob> jobsForScan(const Index& index, const QSet<QString>& videos, const QSet<QString>& sources,
                                            const std::map<QString, QStringList>& folders, bool everyJob);
    // The matcher's snapshot of the whole catalog (shards of 3,000). Blocking; throws.
    static CatalogSnapshot buildCatalogSnapshot(const Index& index);
    // "Read 12 videos (and 3 copies) in 4 m · 5 with a track" and the skip suffix.
    static QString scanLine(const ScanSummary& summary, bool hasTracks, const QString& skipSuffix);
    // The not-read parts of the skipped videos and "N skipped" for those the
    // user cannot act on; each part after " · ". Blocking.
    static QString runSkipLine(const Index& index, qint64 skipped, double engineStart);
    static QString runSkipLine(const QList<VideoRow>& skippedVideos, qint64 skipped, double engineStart);
    // "Nothing new to read." with what was not read.
    static QString nothingNewLine(const NotRead& notRead);
    // The fields of the journal's "scan.result".
    static QVariantMap scanResultFields(const FindList& clips, double engineStart, const NotRead& notRead);
    // "Stopped. 7 videos left for next time."
    static QString leftForNextTime(const ScanProgress& progress);
    // The iCloud question after a scan or at start-up: offerICloudDownloads(false).
    void offerICloudDownloads();
    ScanState scanState_;  // plain: the fields above tell its changes

    // MARK: start-up and quit (Startup.cpp)

    // The data folder the model opens; empty: the program's.
    QString dataFolder;  // plain
    QString indexPath() const;
    // The instance lock, once taken; held until the process ends.
    std::shared_ptr<InstanceLock> instanceLock;  // plain
    // Finds another running copy and brings it to the front; none in the
    // tool, the window fills it.
    std::function<bool()> activateOtherCopy;  // plain
    // Ends the program (after another copy was brought forward).
    std::function<void()> quitProgram;  // plain
    Obs<std::optional<LoadProblem>> loadProblem{this, Field::loadProblem};
    Obs<SkipGroup::Comeback> comeback{this, Field::comeback};
    // The weak reference, confirmBroad, the lock, the index, the reload, and
    // the decisions of what to queue. Returns when the decisions are made.
    QCoro::Task<void> start();
    void noteSafetyCopy(bool making);
    QCoro::Task<void> restoreRunStart();
    // Plans when failed videos are tried again.
    void scheduleComeback(bool afterStop, bool useDelays, double seconds);
    // The wait for left videos a comeback offers: the entry leftComebacks of
    // 600 s, 3,600 s with delays, else none.
    static std::optional<double> comebackDelay(bool useDelays, int leftComebacks);
    void stopWork();
    std::optional<WorkUnderWay> workUnderWay() const;
    // At exit: the videos in hand get their attempt back.
    void giveBackAttempts();
    // At exit (the window's quit, the tool's end): the link traffic counted
    // since the last store is stored now, without the store's usual wait.
    // Blocks on the main thread: nothing is shown any more.
    void exitSteps();
    // Stops as Stop does but keeps the resume (a signal to the tool): the
    // engine stops (its lanes give attempts back), the re-match and import
    // flags are set, the runner is held; "scanActive" is left as it is.
    void stopKeepingResume();
    // Start-up steps other subsystems fill; each ends at once until then.
    QCoro::Task<bool> checkDropboxOwner();
    QCoro::Task<void> checkEngineUpgrade();
    QCoro::Task<bool> upgradeDropboxRules();
    void watchFolders();
    void resumeTrackImport();
    // The host's folder-add question behind confirmBroad; none answers no.
    std::function<QCoro::Task<bool>(QStringList folders, QString name, FolderWalker::Kind kind)> askFolderAdd;  // plain
    std::optional<double> lastComebackWait;  // plain: the left wait the last comeback task was given
    QList<SourceRow> stoppedImports;         // plain: the folders whose queued imports the last stop dropped
    static const std::vector<double>& comebackDelays();
    void noteOpenFailure(const std::exception& error);
    void noteRefusedStore(const QString& folder, const QString& refused);
    void noteResume(qint64 pending);
    void startupTail();
    void stopRunningWork();
    static inline const QString safetyCopyLine =
        QStringLiteral("Making a safety copy of your library before this version of Sonark opens it…");

    // MARK: load problems and restore (LoadRestore.cpp)

    // The one-instance check: true when another copy holds the library.
    bool noteAlreadyOpen();
    // The confirmed restore of the problem's copy, then start-up again.
    TaskHandle restoreCopy();
    // Puts the copy back (the tool's restore names it itself), then starts.
    TaskHandle restoreFrom(const IndexSafety::Backup& copy);
    void noteRestoreFailure(const std::exception& error);
    void noteRestored(const IndexSafety::Backup& copy, const QString& setAside);
    static constexpr double otherCopyQuitDelay = 0.3;

    // MARK: gone videos (GoneVideos.cpp)

    // Marks the videos of reachable footage folders whose files are gone and
    // forgets those gone for 30 days that carry nothing the user made; returns
    // the folders that lost videos. Blocking: off the main thread.
    static QList<SourceRow> markGoneVideos(Index& index, const QList<SourceRow>& folders, double now);
    static constexpr double goneForgetAge = 2'592'000;
    // The start-up task: marks, and when folders lost videos reloads.
    QCoro::Task<void> rewalkLostFolders();
    std::optional<TaskHandle> rewalkTask;  // plain: the start-up's task, once started
    // Tool start-up wait: the resume of track imports, once started.
    std::optional<TaskHandle> resumeImportTask;  // plain

    // Quick content keys (QuickKeysHook.cpp): the start-up task fills the
    // missing keys and the recordings of exact copies off the main thread at
    // low priority, and reloads when it computed a key.
    void fillMissingQuickKeys();
    QCoro::Task<void> fillQuickKeysNow(TaskGuard guard);
    std::optional<TaskHandle> quickKeysTask;  // plain: the start-up's task, once started

    // Near copies (CopiesWatch.cpp): the copies state of this model, the
    // watcher that runs detection once the library settles, the loader that
    // publishes the groups, and one detection run.
    CopiesState copies;  // plain: observed through its own changed(Field)
    std::optional<TaskHandle> copiesWatcher;  // plain: the watcher, once started
    // Starts the watcher once, in the application only (tests and the tool
    // run detection when they ask for it).
    void watchCopies();
    // Publishes the groups and their videos from the index; nothing while no
    // index is open.
    QCoro::Task<void> loadCopies();
    // One detection run, then a load; nothing while no index is open or a run
    // is under way. A job starting, or the application quitting, stops it.
    QCoro::Task<void> findCopies();
    // The watcher's check: the library is open and idle, no run is under way,
    // and the indexed count changed since the last run.
    bool copiesDue() const;
    // The model's near-copies port: the watcher and the open groups' counts.
    static std::shared_ptr<NearCopiesPort> nearCopiesOf(AppModel* model);
    // The process's mode as the watcher sees it; tests set it.
    std::optional<AppPaths::Mode> copiesMode;  // plain
    // The run's steps (empty: the facts in batches of 200; suggest with the
    // default frame provider and 400 pairs); tests script them.
    std::function<qint64(Index&, std::stop_token)> copiesFacts;                // plain
    std::function<NearCopies::Suggested(Index&, std::stop_token)> copiesPass;  // plain
    static constexpr double copiesFirstWait = 20;
    static constexpr double copiesEvery = 15;
    static constexpr qint64 copiesFactsBatch = 200;
    static constexpr qint64 copiesPairLimit = 400;

    // Copy decisions (CopyDecisions.cpp): each writes the index off the main
    // thread, then journals "copies.decision" and refreshes through
    // afterCopyDecision; nothing while no index is open or while the group has
    // a decision in flight.
    QCoro::Task<void> keepCopy(QString groupID, QString keeperID);
    QCoro::Task<void> notCopies(QString groupID);
    QCoro::Task<void> copiesLater(QString groupID);
    // The given record, else the one held in copies.undo.
    QCoro::Task<void> undoCopyDecision(std::optional<IndexCopies::CopyUndo> undo = std::nullopt);
    QCoro::Task<void> putCopiesBack(IndexCopies::CopyGroup group);
    // Reloads the model when asked, then the copies; then moves copies.current
    // to the first open group (else the first group) when asked to advance or
    // when nothing is current.
    QCoro::Task<void> afterCopyDecision(bool advance, bool reloadModel);
    std::set<QString> copyDecisionsInFlight;  // plain: group ids whose decision is being written

    // MARK: hooks and sheets
    Obs<std::optional<Notice>> notice{this, Field::notice};
    // Asks whether to go on when added folders need a broad look (folders,
    // name, kind). Start-up installs the host's question; until then it
    // answers no, so nothing broad is added unasked.
    using ConfirmBroad = std::function<QCoro::Task<bool>(QStringList folders, QString name, FolderWalker::Kind kind)>;
    ConfirmBroad confirmBroad;  // plain
    Obs<bool> suggestionsShown{this, Field::suggestionsShown, false};
    Obs<std::optional<QString>> suggestionsFolder{this, Field::suggestionsFolder};
    Obs<bool> showExport{this, Field::showExport, false};
    Obs<bool> focusSearch{this, Field::focusSearch, false};
    Obs<bool> focusClips{this, Field::focusClips, false};
    Obs<bool> searchFieldFocused{this, Field::searchFieldFocused, false};
    // The finds screen's answer to focusClips: the request's value, which is
    // cleared (FindsRequests.cpp).
    bool takeFocusClips();
    // The kind the export sheet opens on next time it is shown (a release's
    // "Export Markers…"); the sheet takes it with takeExportKind, which
    // clears it, and opens on clips when none was asked for. One per model.
    void askExportKind(ExportKind kind);
    std::optional<ExportKind> takeExportKind();
    std::optional<ExportKind> pendingKind() const { return pendingKind_; }

    // MARK: snapshot steps (SnapshotSteps.cpp): pure apart from the index reads

    // One answer given since the model started; kept in givenAnswers under the
    // find's place key, a line feed and its track id.
    struct GivenAnswer {
        ClipState state = ClipState::open;
        double at = 0;     // when it was given
        qint64 seq = 0;    // answerSeq after it was counted

        bool operator==(const GivenAnswer&) const = default;
    };
    QHash<QString, GivenAnswer> givenAnswers;  // plain

    // The finds of a snapshot: every find, copies folded, a recording that was
    // already found with the same track dated by its first find. Never fails:
    // a failed read of the finds gives none.
    // `readError`, when given, takes the code of a failed read of the finds.
    static QList<Clip> loadFinds(const Index& index, std::optional<int>* readError = nullptr);
    // Each find's release: its track's entry, else the empty text.
    static FindList fillReleaseNames(const QList<Clip>& clips, const QHash<QString, QString>& releaseName);
    // Source id to (path, name), the first of repeated ids kept.
    static QHash<QString, std::pair<QString, QString>> sourcesByID(const QList<SourceRow>& sources);
    // Lays the answers given while a snapshot was read over its finds: a find
    // takes an answer of another state, or of its state given after its own
    // update. The flag says whether any find changed.
    static std::pair<FindList, bool> mergeGivenAnswers(FindList clips,
                                                          const QHash<QString, GivenAnswer>& answers);
    // "lastScanStartedAt" as a date: only a text that is wholly a decimal
    // number (no leading space, nothing after it).
    static std::optional<double> newSinceFromMeta(const std::optional<QString>& value);
    // The status line without " · ready to match when you add tracks" once the
    // catalog has tracks.
    static QString scanLineForCatalog(QString line, bool hasTracks);

    // MARK: reload and snapshot (Reload.cpp)

    // One reading of the library.
    struct Snapshot {
        QList<SourceRow> sources;
        IndexTotals counts;
        ById<SourceCount> sourceCounts;
        ById<QString> leftOut;
        ById<QString> heldHere;
        ById<QList<CatalogImporter::LeftOut>> leftOutTracks;
        QList<TrackRow> tracks;
        FindList clips;
        QList<VideoRow> skipped;
        std::optional<QString> lastScanLine;
        std::optional<double> newSince;
        ReleaseState releaseState;
        ById<qint64> linkNewSince;
        Groups groups;
        bool folderWriteRefused = false;  // the release refresh's folder-rule write was refused
        bool folderRefreshOwed = false;   // a step of the release refresh failed
    };

    // Reads a snapshot off the main thread and publishes it. Does nothing
    // without an open index. A build overtaken by finds stored meanwhile is
    // built again (three builds at most); a build that began before the one
    // last published is dropped.
    QCoro::Task<void> reload();
    // Reads the library through the index. Never fails: a read that fails
    // gives nothing, and a failed read of the sources, tracks or finds marks
    // the counts as failed like a failed count.
    struct ReloadCapture;
    static Snapshot buildSnapshot(Index& index, const ReloadCapture& captured);
    // The main-thread end of a reload: answers given meanwhile, the read
    // failure episode, or the publication.
    void applyReload(Snapshot snapshot, qint64 capturedAnswerSeq);
    void applySnapshot(Snapshot snapshot, FindList merged, bool changed);
    // The text of a video online only in Dropbox.
    static inline const QString dropboxOnlineOnlyReason =
        QStringLiteral("Online only in Dropbox. Make it available offline to scan it.");
    // How long a failed read waits before the next reload.
    static constexpr double readRetrySeconds = 5.0;

    // MARK: clip groups (ClipGroups.cpp)

    // Groups the current finds again (reusing the clip keys of this finds
    // epoch) and publishes the groups.
    void regroup();
    // Publishes groups: the releases, the sidebar, the counts, the newest finds.
    void applyGroups(Groups fresh);
    // Reads every track's waveform off the main thread and publishes them.
    QCoro::Task<void> loadWaveforms();
    // Stored waveform bytes as little-endian floats, as the import writes
    // them: whole floats only; none below one float.
    static std::optional<QList<float>> decodeWaveform(const QByteArray& bytes);
    // The date from which finds count as new: newSince, else runStart.
    std::optional<double> newFrom() const;

    // MARK: search (Search.cpp)

    // The user typed: the search text now, the filter's search 0.15 s after
    // the last keystroke.
    void setSearchText(QString text);
    // Sets the filter directly (a menu, a Home action); the search text
    // follows it.
    void setFilter(ClipFilter value);
    void searchTextChanged(const QString& old);
    void filterChanged(const ClipFilter& old);
    static constexpr double searchPause = 0.15;

    // MARK: the screen, its lists, the selection and the focused find
    // (Screen.cpp, Selection.cpp, Focus.cpp)

    Obs<Screen> screen{this, Field::screen};  // home
    Obs<QList<ArtistGroup>> artists{this, Field::artists};
    Obs<QList<ArtistGroup>> screenGroups{this, Field::screenGroups};
    Obs<QList<SongGroup>> songs{this, Field::songs};
    Obs<ClipSort> clipSort{this, Field::clipSort};  // latest filmed first
    std::optional<ShownKey> shownKey;  // plain
    // plain: the last focused find and what it was chosen from
    mutable std::optional<std::pair<FocusKey, std::optional<Clip>>> focusKept;

    // Shows another screen: counts it, pauses the player and lists its finds.
    void setScreen(Screen value);
    void screenChanged(const Screen& old);
    // Recomputes the current screen's lists when what they were made from
    // changed, and keeps the selection valid. `position`: where the selected
    // song stood before the change that led here (the song there is selected
    // when the selected one left the list).
    void refreshShown(std::optional<qsizetype> position = std::nullopt);
    // Where the selected song stands in `songs`, if it is listed.
    std::optional<qsizetype> selectedSongPosition() const;
    // The scope a screen lists; none for a screen that lists no scope.
    static std::optional<GroupScope> groupScope(const Screen& screen, std::optional<double> newFrom);
    // The song to select: the selected one while listed, else the one at the
    // position (clamped), else the first; none without songs.
    static std::optional<QString> pickSong(const std::optional<QString>& selected, const QList<SongGroup>& songs,
                                           std::optional<qsizetype> position);

    // The user chooses a song (its first open find, else its first find, is
    // chosen with it) or finds of the selected song.
    void selectSong(std::optional<QString> id);
    void selectClips(QSet<QString> keys);
    // The program chooses a song and one find.
    void select(QString songID, std::optional<QString> key);

    // The find in focus on the finds screen: the first chosen find of the
    // selected song in clip order, else the song's first find.
    std::optional<Clip> focusedClip() const;
    // The find to focus when a song is chosen: its first open find in clip
    // order, else its first find.
    std::optional<Clip> firstClipToFocus(const SongGroup& song) const;

    // Whether answering a find moves on to the next one.
    bool autoAdvance() const;
    std::optional<SourceRow> sourceRow(const QString& id) const;
    std::optional<ReleaseGroup> releaseGroup(const QString& id) const;

    // MARK: the end of a run (LastRun.cpp)

    // Announces the new finds of the run that began at runStart and keeps its
    // start as "lastScanStartedAt" when it found something; forgets
    // "runStartedAt" either way; asks for the sound backfill in 5 s.
    void publishLastRun();
    // Starts the sound backfill after the delay, once: a request while one
    // waits or runs, or without an open index, does nothing.
    void scheduleSoundBackfill(double seconds);
    // The finds of the sidebar's artists created at or after the date.
    qint64 countNew(double since) const;

    // MARK: notices and failed writes

    // The failed-write rule, after the operation has rolled its transaction
    // back: journals "index.writeFailed" (what, code) and shows the problem
    // notice, without buttons. The code is the index's SQLite result code, else
    // -1.
    void noteWriteFailure(const WriteFailureKind& kind, const std::exception& failure);
    void noteWriteFailure(const WriteFailureKind& kind, int code);

    // MARK: settings the model reads

    // "autoScanNewFiles": on unless it holds the Boolean false.
    bool autoScanNewFiles() const;
    static bool autoScanNewFiles(const SettingsStore& settings);
    // Scan lanes: "scanLanes" when 1 or more (at most 16), else the
    // performance cores + 2, at most 10 (2 with no core count).
    int scanLaneCount() const;
    static int scanLaneCount(const SettingsStore& settings, int performanceCores);

    // MARK: showing files

    // Shows where the source lives: a folder selected in the file manager; a
    // Dropbox folder's web page; a shared link's web address; nothing for the
    // photo library, which has no application here.
    void revealSource(const SourceRow& source);
    // Selects the find's local files in the file manager (none for finds that
    // live in the photo library, Dropbox or a shared link).
    TaskHandle revealClipFiles(const Clip& clip);
    // Keeps the files that exist (checked off the main thread, 4 s at most:
    // none when the check runs out) and selects them, if any is left.
    TaskHandle revealFiles(QStringList paths);

    // The text of a scan stopped because a result could not be saved.
    static QString scanWriteStopText(std::optional<int> code);

    // MARK: dropped files

    // What a drop holds, in the order dropped.
    struct Dropped {
        QStringList audioFiles;      // to be imported as tracks
        QStringList trackFolders;    // to be added as track folders
        QStringList footageFolders;  // folders, and the folders of video files; one per canonical path

        bool operator==(const Dropped&) const = default;
    };
    enum class FolderKind { trackFolder, footageFolder };

    // Sorts dropped paths (missing ones skipped). Touches the disk: run it off
    // the main thread.
    static Dropped sortDropped(const QStringList& paths, std::optional<FolderKind> kind = std::nullopt);
    // A track folder when it holds fewer videos than sound files among its first
    // 800 entries (hidden entries skipped, links not followed), else footage.
    static FolderKind folderKindByContent(const QString& folder);
    // The files by the cleaned path of their folder, in input order.
    static std::map<QString, QStringList> filesByFolder(const QStringList& files);

    // MARK: the release side, the off-main build and the finds reload
    // (ReleaseSide.cpp, Reload.cpp, ClipGroups.cpp)

    // The release suggestions of the last snapshot.
    Obs<ReleasePlan> releasePlan{this, Field::releasePlan};

    // What a build hands the release refresh at load besides the library.
    struct FolderRefresh {
        // Called on the build's thread when the naming upgrade renamed tracks.
        std::function<void(const NamingUpgrade::Done&)> renamed;
        // The folder rule's last write was refused and journaled.
        bool writeRefused = false;
        // Set when a step failed: the next build runs the refresh again even
        // when nothing it rests on changed.
        bool owed = false;
    };
    // What a finds screen will ask for first, captured when a build starts so
    // that the build fills those lists off the main thread.
    struct Warming {
        bool findsScreen = false;          // the screen lists finds
        ClipFilter filter;                 // the screen's filter
        std::optional<GroupScope> scope;   // the screen's own scope, if any
    };
    // The values a snapshot build works on, copied on the main thread when
    // the build starts.
    struct ReloadCapture {
        QList<TrackRow> tracks;
        QList<SourceRow> trackFolders;
        Grouping::Catalog catalog;
        QList<ReleaseGroup> releases;
        QHash<QString, QString> releaseOfTrack;
        ReleaseState releaseState;
        QHash<QString, QString> releaseName;  // of the groups in use
        ReleasePlan plan;                     // of the groups in use
        qint64 epoch = 0;
        Warming warming;
        FolderRefresh folderRefresh;                                // the release refresh's hand-overs
        std::shared_ptr<Swapper<QList<qint64>>> suggestionCounts;  // the model's last counts
    };
    ReloadCapture captureForBuild(qint64 epoch) const;
    // What the current screen will ask for first. No screen lists finds
    // until the screen state exists.
    Warming shownForWarming() const;
    // Fills the list cache of freshly built groups: each release's list
    // under the default filter, then the captured screen's lists.
    static void warmLists(Groups& groups, const FindList& clips, const Warming& warming);

    // The release part of the groups: facts (made here when not given), the
    // plan over the tracks not typed by hand, the release groups over all
    // tracks, and the catalog of the tracks under their release names.
    static Groups buildReleases(const QList<TrackRow>& tracks, const QList<SourceRow>& trackFolders,
                                const ReleaseState& state, std::optional<QList<ReleaseFacts>> facts = std::nullopt);
    // Release refresh at load, on the build's thread (ReleaseSide.cpp): the
    // naming upgrade (its result handed to `renamed`, the facts read again),
    // the folder rule's once-per-library pass, then the folder rule, written
    // as a release decision without notice or reload ("release.auto"). A
    // refused write journals "index.writeFailed" (what "folderRule") unless
    // `writeRefused` says the episode was journaled, and sets it; a write that
    // goes through clears it. The state the plan is built from. Never throws.
    static ReleaseState applyFolderReleases(Index& index, const QList<ReleaseFacts>& facts, ReleaseState state,
                                            FolderRefresh* refresh = nullptr);
    // The facts of the catalog's tracks not typed by hand, read afresh (a
    // failed read counts as empty).
    static QList<ReleaseFacts> freshFacts(Index& index, const std::map<QString, TrackTags>& tags);
    // Journals "release.suggested" (suggestions, sure, splits, tracks,
    // unfiled) when the plan's counts differ from the last ones swapped in.
    static void logSuggestions(const ReleasePlan& plan, Swapper<QList<qint64>>& last);
    // Release refresh at load: the folder rule's once-per-library pass
    // (ReleaseRefresh.cpp). Reads meta "releaseRule"; unless it says "2",
    // re-reads it under the process's release-rule lock and runs
    // undoStaleFolderReleases on the state read afresh. A failed read of the
    // key skips the pass for this load. Never throws; `failed`, when given,
    // tells whether the pass is still owed after a failure.
    static ReleaseState releaseRulePass(Index& index, const QList<ReleaseFacts>& facts, ReleaseState state,
                                        bool* failed = nullptr);
    // Undoes, in one index write, the untouched folder releases the folder
    // rule no longer makes, records them and marks the pass done; journals
    // "release.autoUndone", or "release.autoUndoneFailed" when the write
    // fails (then nothing changed and the next load tries again). The state
    // read afresh. Never throws.
    static ReleaseState undoStaleFolderReleases(Index& index, const QList<ReleaseFacts>& facts, const ReleaseState& state,
                                                bool* failed = nullptr);

    // Re-reads the finds, their groups and the counts while a scan runs; the
    // sources, tracks, skipped videos and release side stay as they are.
    QCoro::Task<void> reloadFinds();

    // The notice of a naming upgrade that changed tracks, with its Undo when
    // it lists the changes.
    static Notice namingUpgradeNotice(const NamingUpgrade::Done& done);
    // Shows the upgrade's notice and reloads (not awaited).
    void announceNamingUpgrade(const NamingUpgrade::Done& done);
    // For a host (the tool, the window): from now on each upgrade result put
    // in NamingUpgradeUI.pending is taken out (pending set to none) and
    // announced, one already there at once. Installing twice changes nothing.
    void watchNamingUpgrade();

    // The folder rule's undone releases and the user's two answers
    // (FolderRuleAnswers.cpp). The record Home talks about: the release
    // state's, unless the user answered it in this run.
    std::optional<RuleUndone> ruleUndoneToSay() const;
    // Forgets the stored record (off the main thread, a failure ignored),
    // opens the suggestions on the one undone folder the plan still talks
    // about (all of them otherwise) and reloads. The task that forgets and
    // reloads.
    TaskHandle reviewUndoneFolderReleases();
    // Puts the undone folder releases back off the main thread, says so
    // ("release.autoUndonePutBack"), or the problem, and reloads. None without
    // an index or a record.
    std::optional<TaskHandle> putBackFolderReleases();
    // Gives the renamed tracks their old names back, tells how many, reloads.
    QCoro::Task<void> undoNamingUpgrade(NamingUpgrade::Done done);
    // "1 track has its old name back." or "N tracks have their old names back."
    static QString namesBackText(qint64 tracks);

    // Release decisions (ReleaseDecisionFrame.cpp, ReleaseOperations.cpp):
    // each operation works its decision out here over the published state,
    // writes it off the main thread on the review's one writer, then journals
    // "release.decision", shows its notice with Undo and reloads. Each returns
    // the task that writes and reloads; none when it decided nothing (nothing
    // to do, no index, or an id a decision in flight already answers).
    ReleaseReview releaseReview;  // plain: the editor's state, the writer, the decisions in flight
    DecisionInputs decisionInputs() const;
    std::optional<TaskHandle> runReleaseDecision(std::optional<Decision> decision);
    // The write of a decision in one immediate transaction under the
    // connection's lock; what it changed, for its undo. Blocking, any thread
    // but the main one: the release refresh at load writes through it too.
    // Fails with the index's failure, everything rolled back.
    static ReleaseUndo writeReleaseDecision(Index& index, const Decision& decision, double at);
    QStringList decisionKeys(const QStringList& trackIDs) const;
    QString proposedReleaseName(const QStringList& trackIDs) const;
    QString commonArtist(const QStringList& trackIDs) const;
    QList<ReleaseSuggestion> folderSuggestions(const std::optional<QString>& folderKey) const;
    std::optional<TaskHandle> acceptSuggestion(const ReleaseSuggestion& suggestion,
                                               const std::optional<QString>& name = std::nullopt,
                                               const std::optional<QString>& catNo = std::nullopt,
                                               const GivenDate& date = {});
    std::optional<TaskHandle> acceptSuggestions(const QList<ReleaseSuggestion>& suggestions);
    std::optional<TaskHandle> splitSuggestion(const ReleaseSuggestion& suggestion, const QSet<QString>& ticked,
                                              bool ownRelease);
    std::optional<TaskHandle> mergeSuggestion(const ReleaseSuggestion& suggestion, const QString& releaseID);
    std::optional<TaskHandle> dismissSuggestion(const ReleaseSuggestion& suggestion);
    std::optional<TaskHandle> leaveFolderUnfiled(const FolderSplit& split);
    std::optional<TaskHandle> makeRelease(const QStringList& trackIDs, const std::optional<QString>& name = std::nullopt);
    std::optional<TaskHandle> fileTracks(const QStringList& trackIDs, const QString& releaseID, const QString& word,
                                         const QString& kind);
    std::optional<TaskHandle> moveTracks(const QStringList& trackIDs, const QString& releaseID);
    std::optional<TaskHandle> addTracks(const QStringList& trackIDs, const QString& releaseID);
    std::optional<TaskHandle> putOnNoRelease(const QStringList& trackIDs);
    std::optional<TaskHandle> removeFromRelease(const QStringList& trackIDs, const QString& releaseID);
    // Journals "release.drop" (how sidebar, the tracks moved) unless the
    // release is not published; true when some track moves.
    bool dropOnSidebarRelease(const QList<QStringList>& items, const QString& releaseID);
    qint64 moveDroppedTracks(const QStringList& ids, const QString& releaseID);
    std::optional<TaskHandle> saveReleaseEdits(const QString& releaseID, const QString& name, const QString& catNo,
                                               std::optional<double> date);
    std::optional<TaskHandle> splitOffRelease(const QStringList& trackIDs, const QString& fromID,
                                              const std::optional<QString>& name = std::nullopt);
    std::optional<TaskHandle> mergeRelease(const QString& goesID, const QString& staysID);
    std::optional<TaskHandle> dissolveRelease(const QString& releaseID);
    std::optional<TaskHandle> refileUnderReleaseName(const QSet<QString>& trackIDs, const QString& name);
    // The undo of a decision's notice: "Put back as it was." or "Couldn't put
    // it back: ...", then a reload either way.
    std::optional<TaskHandle> undoReleases(const ReleaseUndo& undo);
    // The user's alias: shown once under the other track, or (none) its own
    // recording again. An alias to itself is refused: nothing happens.
    std::optional<TaskHandle> setAlias(const QString& trackID, const std::optional<QString>& aliasOf);
    QList<ReleaseEditRow> releaseEditRows(const QString& releaseID) const;
    QList<AddCandidate> addCandidates(const QString& releaseID, const QString& search);

    // Journals "ui.regroup" when more than 100 ms passed on the scheduler's
    // clock since `startedAt`.
    void noteSlowRegroup(double startedAt);
    static constexpr double slowRegroupSeconds = 0.1;

    // MARK: track imports, re-match, repair and the engine upgrade
    // (ImportJobs.cpp, TrackImports.cpp, EngineUpgrade.cpp)

    // The lanes of an import for the machine's processor count: 2 below 4,
    // half the count (rounded down) from 4 to 15, 8 from 16 on.
    static int importWorkers(int processors);
    // The import job: progress and stop flag published while it runs,
    // "importActive" kept, the outcome recorded, one notice, and a re-match
    // when tracks were added. Never throws but for the task's own end.
    QCoro::Task<void> runImportJob(TaskGuard guard, std::shared_ptr<const ImportRequest> request);
    // Stores the folder's merged left-out list and drops the handled paths
    // from its asked list; failures keep the previous values.
    QCoro::Task<void> recordImportOutcome(TaskGuard guard, std::shared_ptr<const ImportRequest> request,
                                          CatalogImporter::Result result);
    // The notice that sums an import up: the head with where the fresh
    // tracks stand in the release plan, the sets switched off, the left-out
    // line and the failures, then what was joined with its Undo, else the
    // review of the plan; a problem only when nothing was added and something
    // failed (JoinNewTracks.cpp). Writes nothing.
    Notice importSummary(const CatalogImporter::Result& result, const std::optional<Joined>& joined,
                         const std::optional<SourceRow>& folder) const;
    // Matches read videos again from their saved windows; the number matched
    // (0 when nothing ran or it failed).
    QCoro::Task<qint64> runRematchJob(TaskGuard guard, bool everything);
    // Reads again the tracks whose sound was read with the wrong byte order,
    // sends the affected videos back to be read, re-matches.
    QCoro::Task<void> runHealJob(TaskGuard guard);
    static QString rematchDoneText(qint64 videos, double seconds);
    static QString healDoneText(qint64 tracks, qint64 videos);
    // Relates the tracks whose probes were not compared yet with all tracks;
    // true when a same recording or a version was stored (TagsAndProbes.cpp).
    QCoro::Task<bool> relateTracksByProbes();

    // MARK: joins and the tags-and-probes refresh (JoinNewTracks.cpp, TagsAndProbes.cpp)

    // Joins the tracks of the import's epoch that plainly belong to existing
    // releases, written how=tags in one decision off the main thread, then
    // journals "release.join" and reloads. None when nothing was joined or
    // the write was refused (then "index.writeFailed" once per episode).
    QCoro::Task<std::optional<Joined>> joinNewTracks(qint64 epoch);
    // What a refresh of tags and probes did; read and made count what was stored.
    struct RefreshCounts {
        qint64 read = 0;      // tags stored
        qint64 left = 0;      // tracks without tags that gave none
        qint64 made = 0;      // tracks whose probes were stored
        qint64 looked = 0;    // tracks compared by their probes
        qint64 same = 0;      // same recordings found
        qint64 versions = 0;  // versions found

        bool operator==(const RefreshCounts&) const = default;
    };
    // Reads the tags of the tracks that have none, one file after another,
    // each under a 10 s limit keyed by its folder; "release.tags"; reloads
    // when some were stored.
    QCoro::Task<RefreshCounts> readMissingTags();
    // Makes the probes of the tracks that have none in one pass off the main
    // thread (each file's check and decode under a 120 s limit keyed by its
    // folder; a stop ends it before the next track), "release.probes" made,
    // then relates; reloads when either found something.
    QCoro::Task<RefreshCounts> makeMissingProbes();
    // relateTracksByProbes with its counts; "release.probes" looked, same, versions.
    QCoro::Task<RefreshCounts> relateByProbes();
    // The tags, then the probes: start-up's task after the first reload, and
    // the tool's releases refresh.
    QCoro::Task<RefreshCounts> refreshTagsAndProbes();
    static constexpr double tagReadLimit = 10;
    static constexpr double probeFileLimit = 120;
    static constexpr double probeDecodeSeconds = 1200;
    // Start-up runs the refresh (the window); the tool leaves it to releases refresh.
    bool tagsAndProbesAtStart = true;          // plain
    std::optional<TaskHandle> tagsProbesTask;  // plain: the start-up's task, once started
    // Ends the probe making under way before its next track; also when the model goes.
    RefreshStop refreshStop;  // plain
    // Ends the background listing of Dropbox folders a scan started, with the
    // scan's work.
    std::stop_source dropboxPassStop;  // plain
    // A refused background write ("what") journals "index.writeFailed" once
    // until a write of the same kind goes through again.
    void noteBackgroundWrite(const QString& what, std::optional<int> refusedCode);
    QSet<QString> refusedBackgroundWrites;  // plain

    // One look at a tracks folder: its plan, the files not in the catalog
    // yet, and whether the look stored a new left-out list.
    struct TracksLook {
        CatalogImporter::Plan plan;
        QList<CatalogImporter::Candidate> fresh;
        bool changed = false;
    };
    // Looks at the folder (blocking, off the main thread); none when it
    // cannot be reached or listed.
    static std::optional<TracksLook> lookAtTracks(const SourceRow& source, Index& index);
    // Queues the folder's new files; the number queued.
    QCoro::Task<qint64> addNewTracks(TaskGuard guard, SourceRow source);
    // Keeps tracksNotAdded up to date for the folder; queues nothing.
    QCoro::Task<void> countTracksNotAdded(TaskGuard guard, SourceRow source);
    // Queues the addable left-out files of the folder, remembered as added
    // anyway; the task that saves and queues, none when nothing is addable.
    static QString addAnywayRefusedText(const QList<CatalogImporter::LeftOut>& kept, const QString& refused);
    std::optional<TaskHandle> addAnyway(const QList<CatalogImporter::LeftOut>& files, const QString& sourceID);
    // Adds, one folder after another, what waits in every folder of tracksNotAdded.
    void addAllTracksNotAdded();
    // At start-up: queues what every tracks folder has not added, with one notice.
    QCoro::Task<void> resumeTrackImports(TaskGuard guard);
    static QString resumeNoticeText(qint64 count, const QStringList& folderNames, bool cut);
    // The question the Stop command puts while tracks are being added.
    struct StopQuestion {
        QString title;
        QString message;
        QString keep;
        QString quit;

        bool operator==(const StopQuestion&) const = default;
    };
    static std::optional<StopQuestion> stopTracksQuestion(const std::optional<WorkUnderWay>& work);
    // The Stop command: asks through askStop while tracks are added, else
    // (and without a host to ask) stops all work at once.
    void stopWithQuestion();
    // The host's stop question; true: stop. None: the work stops unasked.
    std::function<QCoro::Task<bool>(StopQuestion)> askStop;  // plain

    // After a re-match during an engine upgrade: ends the upgrade once no
    // video is behind the catalog's epoch, unless the re-match was stopped.
    QCoro::Task<void> finishEngineUpgrade(bool stopped, qint64 done, double seconds);
    // The engine version of the saved windows' matcher.
    int engineVersion() const;
    static QString upgradeDoneText(qint64 videos);

    // Removing a source (Sources.cpp): its rows in one transaction, the
    // catalog's copies of its tracks, a shared link's leftovers; the user's
    // files stay. A tracks folder's imports are dropped or stopped at the call;
    // the rows go off the main thread, then the task tells and reloads. A
    // refused write leaves the failure notice and no reload; without an index
    // the handle is finished and nothing happens.
    TaskHandle removeSource(const SourceRow& source);
    static QString removedText(const SourceRow& source, qint64 tracks);
    // Where the catalog keeps its own copies of tracks.
    QString tracksCopyFolder() const;
    // Home's pause: the running upgrade re-match stops after its batch.
    void pauseEngineUpgrade();
    // Home's resume: the upgrade goes on with a re-match.
    void resumeEngineUpgrade();

    // MARK: export scope and exports (ExportScope.cpp, Exports.cpp)

    // The scope the export sheet was opened with; none leaves the choice to it.
    Obs<std::optional<ExportScope>> exportScope{this, Field::exportScope};
    // The question about downloading clips that are only in iCloud, while shown.
    Obs<std::optional<PhotosWords::ICloudAsk>> photosICloudAsk{this, Field::photosICloudAsk};
    // Shows the export sheet for the scope.
    void openExport(std::optional<ExportScope> scope);
    // The release of each track (a later release wins) and each source's name
    // (the first of a repeated id wins).
    ReleasesLookup releasesLookup() const;
    // The release group the find's track is filed under, if any.
    std::optional<ReleaseGroup> releaseOfClip(const Clip& clip) const;
    // The artists of a scope under a filter, regrouped first when the groups
    // are older than the finds.
    QList<ArtistGroup> groupsList(const GroupScope& scope, const ClipFilter& filter);
    // The songs of a report subject under the answers it takes; the screen's
    // search and filters do not apply.
    QList<SongGroup> songsInScope(const ReportScope& scope, CSVReport::Include include);
    // The songs an export scope covers: release and everything leave out "not
    // it" and ignore the screen; selected, track and shown follow it.
    QList<SongGroup> clipsToExport(const ExportScope& scope);
    // clipsToExport, with onlyYes keeping only confirmed finds and the songs left with one.
    QList<SongGroup> clipsInScope(const ExportScope& scope, bool onlyYes);
    // "Clips", "Release", "Everything", a release's name or the first song.
    QString scopeTitle(const ExportScope& scope, const QList<SongGroup>& covered) const;
    // A release's name or "Release", an artist's name or "Artist", "Everything".
    QString reportTitle(const ReportScope& scope) const;
    // The name of the artist group with that id, sidebar first.
    std::optional<QString> findGroup(const QString& artistID) const;
    // Distinct tracks among the finds that belong to no release.
    qint64 unfiledTrackCount(const QList<Clip>& finds) const;
    // The sources that are not track folders, in order.
    QList<SourceRow> footageSources() const;
    // The notes and tags of the songs' finds, read off the main thread, and
    // the sources' names. Without an index: no notes.
    QCoro::Task<ReportNotes> notesForGroups(QList<SongGroup> groups);
    // Writes the report of the songs to `path` and tells the outcome in one
    // notice ("Saved N clips for …", or the problem). True when written.
    QCoro::Task<bool> saveReport(QList<SongGroup> groups, QString title, CSVReport::Include include, QString path);
    // Exports the scope's finds into a new dated folder inside `picked`, with
    // the CSV report beside them on request; a report that could not be
    // written is one failure entry of the result. Progress is told on the
    // main thread.
    QCoro::Task<ClipExporter::Result> exportClips(QString picked, ExportScope scope, bool onlyYes, ClipExporter::Mode mode,
                                                  ClipExporter::Layout layout, bool withCSV,
                                                  std::function<void(qint64 done, qint64 total)> progress = {});
    // The export hold: while exports write files, folder changes are held;
    // they are handled once, 4 s after the last hold ends.
    void takeExportHold();
    void endExportHold();
    // "Saved 3 clips for Everything (Found). Search and filters were not applied."
    static QString savedReportText(qsizetype clips, const QString& title, CSVReport::Include include);
    static QString reportFailedText(const QString& reason);
    // Editor markers (MarkerExports.cpp)
    // A video file's facts for the marker export, or none; the export sheet
    // and the tool ask MarkerExport::facts with 15 s a file. Called off the
    // main thread.
    using MarkerFactsReader = std::function<std::optional<MarkerExport::Facts>(const QString& path)>;
    // The note and tags of each find with any, by find key, read off the
    // main thread; empty without an index.
    QCoro::Task<QHash<QString, FindNotes>> findNotes(QList<Clip> finds);
    // What a marker export of the scope writes: the event "Sonark - <scope
    // title>" and its sources, with the finds' notes, release lines and the
    // facts of each playable local file, each file read once, off the main
    // thread. Progress (files done, files) is told from the reading thread,
    // before each file and at the end as (all, all), also when `stop` ended
    // the reading early; all of it before the task ends.
    QCoro::Task<MarkerExport::Collected> exportMarkers(ExportScope scope, bool onlyYes, MarkerFactsReader reader,
                                                       std::function<void(qint64 done, qint64 total)> progress = {},
                                                       std::stop_token stop = {});
    // The same over the given songs, the event named after `title`.
    QCoro::Task<MarkerExport::Collected> markersOf(QList<SongGroup> songs, QString title, MarkerFactsReader reader,
                                                   std::function<void(qint64 done, qint64 total)> progress = {},
                                                   std::stop_token stop = {});

    // Clip exports and handouts (ClipExports.cpp)
    // The export of given songs, as exportClips does for a scope; a stop
    // through `stop` ends the run before its next find.
    QCoro::Task<ClipExporter::Result> exportSongs(QString picked, QList<SongGroup> songs, QString title, bool onlyYes,
                                                  ClipExporter::Mode mode, ClipExporter::Layout layout, bool withCSV,
                                                  std::function<void(qint64 done, qint64 total)> progress,
                                                  std::stop_token stop);
    // The "exportLayout" setting; "Release › Track" when unset or unknown.
    ClipExporter::Layout exportLayout() const;
    // A handout: the file made, or the short reason it could not be made.
    struct Handout {
        std::optional<ClipHandout::Handed> handed;
        QString problem;
    };
    // The find with this key handed out in `mode` by the host's runner,
    // awaited off the main thread.
    QCoro::Task<Handout> handOut(QString clipID, ClipHandout::Mode mode);
    // The find with this key and its song's title; none when no song has it.
    std::optional<std::pair<Clip, QString>> findWithKey(const QString& clipID);

    // Adding sources and catalog edits (AddSources.cpp, CatalogEdits.cpp)
    // What an add started: the main-thread task that checks and saves the
    // rows off the main thread, then reloads and queues their jobs (none
    // without an index), and the sources it works on (footage: the rows
    // saved; tracks: the rows saved or reused, in folder order), filled by
    // that task. Once `queued` has finished every job of the add is queued.
    struct AddStarted {
        std::shared_ptr<QList<SourceRow>> sources = std::make_shared<QList<SourceRow>>();
        std::optional<TaskHandle> queued;
    };
    // New footage sources for the folders not read yet, one notice, then a
    // reload and one scan.
    AddStarted addFootageFolders(const QStringList& folders);
    // Track sources for the folders (one already a source is reused), each
    // planned off the main thread and imported by a job of its own.
    AddStarted addTrackFolders(const QStringList& folders, bool mastersOnly);
    // Single audio files, one import job per folder; the folder's source is
    // found or made (not walked as a whole) and remembers the names.
    AddStarted addTrackFiles(const QStringList& files);

    // Dropbox folder actions (model/dropbox/DropboxFolderActions.cpp)
    // Adds the Dropbox folder at `path` ("/" or "" the whole Dropbox) as a
    // Dropbox source, unless a Dropbox source is the same folder or holds it,
    // or an enabled footage folder reads it through this computer's Dropbox
    // folder: then one notice names that source. The checks against the disk
    // and the store run off the main thread; an add is followed by a reload
    // and a scan. The task doing it; none without an index.
    std::optional<TaskHandle> addDropboxFolder(QString path, QString name,
                                               std::optional<dropbox::DropboxWords::Estimate> estimate);
    // The key two Dropbox paths of one folder share: NFC, lower case; "" for
    // the whole Dropbox ("/" or "").
    static QString dropboxFolderKey(const QString& path);
    // A new Dropbox source id ("d-" and 8 upper-case hexadecimal digits);
    // tests replace it to force a clash.
    std::function<QString()> drawDropboxSourceID;  // plain
    // Woven videos (sound woven too finely into the picture to read it alone
    // by ranges), in the order of skippedVideos: those small enough to read
    // whole, and those too big for it.
    static constexpr qint64 wovenReadLimit = 2'000'000'000;
    QList<VideoRow> wovenVideos() const;
    QList<VideoRow> wovenTooBig() const;
    // Approves the readable woven videos for one whole read and puts them
    // back in the queue off the main thread, then reloads and scans. The
    // task; none without an index or such videos.
    std::optional<TaskHandle> readWovenInFull();
    // With a daily whole-read allowance, puts the readable woven videos back
    // in the queue (a failure changes nothing) and reloads; no scan.
    QCoro::Task<void> queueWovenVideos();
    // The Dropbox connection test: the playback speed test over a fresh link
    // to the largest Dropbox video, scan traffic held meanwhile. Offered only
    // while the speed test is available.
    struct DropboxTest {
        std::vector<DropboxSpeedTestPort::Result> measurements;
        std::optional<QString> message;  // none: it went well
    };
    bool dropboxTestOffered() const;
    QCoro::Task<DropboxTest> testDropboxConnection();
    // "Added Clips. Reading it now." or "Added 3 folders. Reading them now."
    static QString addedFoldersText(const QList<SourceRow>& added);
    // Off the main thread: a folder source's row for a folder as chosen: a
    // fresh id of the prefix, the folder's name, its cleaned absolute path
    // and record.
    static SourceRow newFolderSource(const QString& prefix, SourceRow::Kind kind, const QString& folder, double now);
    // Off the main thread: the sources as the index holds them now, else as
    // last published.
    static QList<SourceRow> currentSources(Index& index, const QList<SourceRow>& published);
    // The canonical form of a path (symbolic links resolved), blocking: run
    // off the main thread only. Empty: the system's; tests make it hang.
    using PathResolver = std::function<QString(const QString&)>;
    PathResolver resolvePath;  // plain
    PathResolver pathResolver() const;
    // The one thread the model's small index writes run on, in the order
    // asked: the checks and rows of adds (two adds before a reload must not
    // make two sources of one folder) and bookkeeping meta keys.
    static ThreadPool& writeLane();
    // Writes a bookkeeping meta key on that thread; a failure is ignored (a
    // later resume then does less or more than it should, nothing is lost).
    static QFuture<void> writeMetaLater(std::shared_ptr<Index> index, QString key, std::optional<QString> value);
    // Catalog edits: the task that writes off the main thread and reloads
    // (switching on then queues one re-match); a failed write leaves a problem
    // notice and no reload. None without an index.
    std::optional<TaskHandle> switchTracks(const QStringList& trackIDs, bool on);
    // A none field stays as it is.
    std::optional<TaskHandle> renameTracks(const QStringList& trackIDs, const std::optional<QString>& artist,
                                           const std::optional<QString>& release);
    std::optional<TaskHandle> removeTracks(const QStringList& trackIDs);
    static QString removedTracksText(qint64 count);
    // Deletes the named copies from the catalog's "Tracks" folder (tracksCopyFolder);
    // failures are ignored. Touches the disk: call off the main thread.
    static void deleteTrackCopies(const QString& folder, const QStringList& names);
    // The home folder, "/", and /media, /mnt, /run/media with their drives'
    // top folders: folders whose reading needs the user's yes.
    static bool isBroadFolder(const QString& path);
    static std::optional<QString> firstBroadFolder(const QStringList& folders);

    // MARK: answers, notice actions, the scan button and Home
    // (Answers.cpp, NoticeActions.cpp, ScanButton.cpp, HomeActions.cpp)

    // The actions of the Clip menu and the review keys on the find they act
    // on. The actions hold the model weakly and do nothing once it is gone.
    struct ClipActions {
        QString clipID;  // the find key
        std::function<void()> yes;
        std::function<void()> notIt;
        std::function<void()> clear;
        std::function<void()> different;
    };
    // Answers every find of the list: a clear of corrected or moved finds puts
    // them back instead; the rest are written (one transaction per answered
    // find, covering its copies and its song's other versions there), regrouped
    // and shown; when every write succeeded and the answer is not a clear, the
    // selection moves on (advance and auto-advance) or keeps its position.
    // The finds are held in flight from the call on; the task ends once the
    // answers are shown (a lone put-back's task when only corrections were
    // cleared; a finished handle when nothing is written).
    TaskHandle answer(const QList<Clip>& clips, ClipState state, bool advance);
    // Writes one answer, off the main thread, on every model find of the same
    // place whose track is the find's or in `sameSong`; true when stored (also
    // when no find of the model was the same). A failure is journaled and
    // shown; nothing changes.
    QCoro::Task<bool> setAnswer(Clip clip, ClipState state, QStringList sameSong);
    // Given answers are trimmed only past this many: then those this old go.
    static constexpr qsizetype givenAnswersKept = 2000;
    static constexpr double givenAnswerAge = 600;
    // The finds of the selected song that are chosen, in clip order; else the
    // focused find; else none.
    QList<Clip> answerTargets() const;
    // Answers the chosen finds, moving on.
    TaskHandle answerChosen(ClipState state);
    // Moves the focus to the next find waiting for an answer.
    void nextToReview();
    // None while the search field has focus, the export sheet is up or the
    // Different Track sheet asks.
    std::optional<ClipActions> clipActions();
    // The Different Track sheet's request while it is up: the sheet opens by
    // observing it.
    Obs<std::optional<RetrackRequest>> retrack{this, Field::retrack};

    // A notice's button: what it does, and whether the notice goes.
    void performNoticeAction(const NoticeAction& action);
    // The notice bar's close: takes the notice away when `id` is still the
    // one shown (a newer notice stays).
    void dismissNotice(const QUuid& id);
    // A notice of the window's own (the look through a broad folder before
    // its question); it replaces the one shown.
    void showNotice(Notice shown);
    // Putting corrections back (announced), a file for a typed track, and the
    // Different Track sheet for the finds not rejected; each runs as a task
    // of its own and posts its own notice. Then the hand-off to release review.
    TaskHandle undoCorrection(const QList<CorrectionUndo>& undo);
    void useFileForTypedTrack(const QString& file, const QString& typed, const QString& title);
    void askDifferentTrack(const QList<Clip>& clips);
    void undoReleaseDecision(const ReleaseUndo& undo);
    // What puts the find back on its earlier track, if it was corrected or moved.
    static std::optional<CorrectionUndo> correctionUndo(const Clip& clip);

    // The scan button: pauses the running scan, resumes a paused one, or asks
    // for a scan and shows the scan screen. The new phase is published before
    // it returns.
    void toggleScan();
    // The published scan phase is paused or pausing.
    bool isPaused() const;

    // Carries out a Home line's link.
    void followHomeLink(const HomeCards::Link& link);
    // Links the window and later subsystems carry out (open and save panels,
    // sheets, sign-ins); none: they do nothing.
    std::function<void(const HomeCards::Link&)> homeLinkHost;  // plain
    // The newest find whose key is the Home selection.
    std::optional<Clip> homeSelectedClip() const;
    // Moves the Home selection by `step`, held within the newest finds; no
    // selection (or one no longer listed) chooses the first.
    void moveHomeSelection(int step);
    // The Home answer: the same answer again clears; a clear (or the same
    // answer) on a corrected find puts it back instead. A Home selection that
    // leaves the newest finds moves to the one now in its place.
    TaskHandle answerFromHome(const Clip& clip, ClipState state);
    // Opens the find on the Finds screen, resetting a filter that hides it.
    void showFind(const Clip& clip);
    // Ends the first-run path once ("firstRun.done" with how).
    void finishHomePath(const QString& how);
    // Start-up: a library that has finds never shows the first-run path.
    void markHomePathDone();
    // "Title · Artist, in FILE at 1:23" (the artist left out when the title
    // starts with it; "from the start" under 1 s).
    QString firstFindLine(const Clip& clip) const;
    // The user's first name from the system's account (the full name up to
    // its first comma), worked out once; none when there is no name.
    static std::optional<QString> userFirstName();
    static std::optional<QString> firstNameOf(const QString& comment);

    // Test hooks: `afterBuild` runs on the build's thread when a snapshot or
    // finds build has read the library; `duringRegroup` runs inside regroup;
    // `afterNotesRead` runs on the pool with what a filling of the notes
    // cache read, before it is handed back.
    struct TestHooks {
        std::function<void()> afterBuild;
        std::function<void()> duringRegroup;
        std::function<void(const IndexTags::NotesIndex&)> afterNotesRead;
    };
    TestHooks testHooks;  // plain

    // Drops, folder watching and folder changes (DroppedFiles.cpp, Watching.cpp)
    // Sorts a drop or paste off the main thread, then adds its audio files,
    // track folders and footage folders (broad folders confirmed first).
    TaskHandle addDropped(QStringList paths, std::optional<FolderKind> kind);
    // The folder watcher in use; replaced whole by each restart (watchFolders).
    // changed(watcher) tells each replacement (setWatcher).
    std::shared_ptr<FolderWatcher> watcher;
    void setWatcher(std::shared_ptr<FolderWatcher> made);
    // The restart watchFolders starts: resolves the roots off the main thread
    // and installs a new watcher unless a later restart was asked meanwhile.
    TaskHandle restartWatcher(QList<SourceRow> folders, qint64 generation);
    // One batch of changed sources: held while an export writes, else footage
    // folders are listed and stored (one listing per folder at a time) and a
    // scan is asked for when something new is due; track folders import their
    // new files.
    void foldersChanged(const QSet<QString>& sourceIDs);
    // The task of the footage folders of one batch (folder rows in order).
    TaskHandle listChangedFolders(QList<SourceRow> folders);
    // A footage folder listed now, and those marked to be listed once more
    // when that listing ends.
    QSet<QString> listingFolders;  // plain
    QSet<QString> relistFolders;   // plain
    std::optional<TaskHandle> folderTask;  // plain: the newest batch's footage task
    // The settle after the last export hold was released; a new release
    // replaces it.
    std::optional<TaskHandle> exportSettle;  // plain
    static constexpr double watchSettleSeconds = 3.0;
    static constexpr double exportSettleSeconds = 4.0;
    // Photos changes and showing a find's video (PhotosChanges.cpp, ShowClips.cpp)
    // Installs the photo library's observer once a Photos source exists and
    // access is granted; once installed it stays.
    void watchPhotosLibrary();
    std::shared_ptr<void> photosWatch;  // plain: the library's hold on the observer
    // The library changed: every only-in-iCloud mark is forgotten (a clip may
    // be on this computer now) and, when new files start scans by themselves,
    // a scan is asked for.
    TaskHandle photosChanged();
    // "Show in the File Manager" and "Open" on a find: a Dropbox or shared-link
    // find on the web site; a local find's playable copy, looked up off the
    // main thread for 4 s at most, else its own file. None when nothing was
    // left to look up.
    std::optional<TaskHandle> revealClip(const Clip& clip);
    std::optional<TaskHandle> openClip(const Clip& clip);
    // The find's playable local file (blocking); empty: the disk look of the
    // clip's places. Tests make it hang.
    std::function<std::optional<QString>(const Clip&)> playableLook;  // plain
    static constexpr double clipLookSeconds = 4.0;
    // Photo-library access (PhotosAccess.cpp): the check the window runs when
    // it becomes active, the iCloud question (force: asked again even after
    // an answer) and its answer, the clips queued from iCloud, and adding the
    // library as a source (access asked first).
    void checkPhotosAccess();
    // The photo library's access now, as the model keeps it (never asks the
    // user), and whether this system has a library at all.
    PhotosStatus libraryPhotosStatus() const;
    bool photoLibraryAvailable() const;
    void offerICloudDownloads(bool force);
    void answerICloudAsk(bool yes);
    void queueICloudClips();
    TaskHandle addPhotosSource();
    // The running totals of iCloud downloads: the services', else one over
    // the settings, made on first use.
    ICloudTally& iCloudTally();
    std::shared_ptr<ICloudTally> ownICloudTally;  // plain
    // "Reading 1,200 clips from iCloud. Photos fetches the small version of each."
    static QString iCloudQueuedText(qint64 clips);
    // The Home cards' facts (home/HomeModel.cpp): every field of
    // HomeCards::Inputs from the model; with details the scan's whole
    // progress and the import and re-match progress, without them only the
    // scan's phase. Include "model/home/HomeInputs.h" to use it.
    HomeCards::Inputs homeInputs(bool details) const;
    // The skipped videos waiting for Dropbox, counted once per published list.
    struct WaitingCache {
        QList<VideoRow> videos;  // held so that an unchanged list keeps its buffer
        qint64 count = 0;
        bool counted = false;
    };
    mutable WaitingCache waitingForDropboxCache;  // plain

    // MARK: review of single finds: a different track, putting corrections
    // back, typed tracks, tags and notes, and the texts of a find (review/)

    // Gives the finds the track: those on its song are answered yes, those a
    // correction moved away from it are put back, the rest move in one
    // transaction. False when refused or not written.
    QCoro::Task<bool> retrackClips(QList<Clip> clips, QString trackID, RetrackSource source, bool newTyped);
    // Puts the corrections back, one transaction each; `announce` tells the
    // outcome in a notice. A list with nothing left to put back is silent.
    QCoro::Task<void> undoCorrection(QList<CorrectionUndo> undo, bool announce);
    // Saves the typed track (one per artist and title) and gives it the finds.
    QCoro::Task<bool> retrackToTyped(QList<Clip> clips, QString artist, QString title, QString release);
    // The typed track takes over the file track's audio and finds.
    QCoro::Task<void> useFileForTypedTrack(QString file, QString typed);
    // After a track import of the epoch: the question whether a new file is
    // the file of a typed track, with its button.
    QCoro::Task<std::optional<std::pair<QString, NoticeAction>>> typedTrackFoundNotice(qint64 epoch);
    // The window's undo; none in the tool.
    std::shared_ptr<UndoRegistrar> undoRegistrar;  // plain
    // The corrections whose undo the window holds, with the entry's token.
    QList<std::pair<QList<CorrectionUndo>, qint64>> correctionEntries;  // plain
    // Keys of finds a correction or put-back is writing; no action takes them.
    QSet<QString> findsInFlight;  // plain
    // Retires the window's entry for the list and the notice's button.
    void retireCorrectionUndo(const QList<CorrectionUndo>& undo);

    // "Artist – Title" of a catalog track, or "a track no longer in the catalog".
    QString trackLabel(const QString& trackID) const;
    // The answer targets when the find is among them, else the find alone.
    QList<Clip> targetsIncluding(const Clip& clip) const;
    // "3 of 12" for the first chosen clip in clip order, else "12 clips".
    QString clipPositionText(const QList<Clip>& clips) const;
    // The focused find's key while any find is chosen.
    std::optional<QString> selectedClipID() const;
    // Its row among the clips in clip order.
    std::optional<qsizetype> selectedClipRow(const QList<Clip>& clips) const;
    // The artist groups the song list shows on the current screen.
    QList<ArtistGroup> songListGroups() const;

    // Tags and notes: the last undoable edit and the edit count.
    NotesState notes;  // plain: observed through its own changed(Field)
    struct FindTagsAndNote {
        std::vector<IndexTags::Tag> tags;
        QString note;
        bool operator==(const FindTagsAndNote&) const = default;
    };
    QCoro::Task<FindTagsAndNote> loadNotes(Clip clip);
    QCoro::Task<QStringList> tagSuggestions(IndexTags::TagKind kind, QString typed);
    QCoro::Task<void> addTag(IndexTags::TagKind kind, QString value, Clip clip);
    QCoro::Task<void> removeTag(IndexTags::TagKind kind, QString value, Clip clip);
    QCoro::Task<void> saveNote(QString text, Clip clip);
    QCoro::Task<void> undoNotesEdit();
    // Fills the notes search cache again and refreshes a searched screen.
    QCoro::Task<void> notesChanged();
    // Fills the notes search cache from the index off the main thread. Only
    // the newest filling started writes the cache, and only while the model
    // lives: an older read ending late would bring back tags already edited.
    QCoro::Task<void> fillClipNotes();
    // The first reload has started the cache's first filling.
    bool clipNotesAsked = false;  // plain
    qint64 clipNotesFills = 0;    // plain; fillings started
    // Shows the finds whose text matches the tag's value.
    void showClipsWithTag(const QString& value);
    // "Who", "Where", "City", "Event", "Tag".
    static QString tagKindTitle(IndexTags::TagKind kind);

    // Kept sound and thumbnails (KeptSoundOps.cpp)
    // Trims the kept sound to the user's limit in the background: after a scan and at start-up.
    void trimKeptSoundNow();
    // Blocking, off the main thread: a trim to `capBytes` (none: the user's limit); the
    // folder emptied of every kept file not in use; what is kept now.
    PlaybackPort::Removed trimKeptSoundTo(std::optional<qint64> capBytes);
    PlaybackPort::Removed clearKeptSound();
    PlaybackPort::KeptSoundState keptSoundState();
    // The published find with this key (video id "#" track id).
    std::optional<Clip> clipWithKey(const QString& key) const;

    // MARK: sending tracks to the phone (SendToPhoneModel.cpp)

    // The request of the send sheet while it is shown (SendRequest::make sets
    // it, the sheet clears it).
    Obs<std::optional<SendRequest>> sendRequest{this, Field::sendRequest};
    // The newest SendRequest::make; an older one that ends later is dropped.
    qint64 sendRequestSerial = 0;  // plain
    // The catalog tracks filed under the release, in the order of `tracks`.
    QStringList releaseTrackIDs(const QString& releaseID) const;
    // Stages the tracks' audio files in the data folder's "Send to iPhone"
    // and shows them in the file manager; none when nothing is sent.
    std::optional<TaskHandle> sendAudio(const QStringList& trackIDs);
    // Saves the tracks' pack there and shows it; none when nothing is sent.
    std::optional<TaskHandle> sendFingerprints(const QStringList& trackIDs);
    // "Send to iPhone" in the data folder.
    QString sendStagingFolder() const;
    // The catalog rows the model knows of the ids, in id order.
    QList<TrackRow> sendRows(const QStringList& trackIDs) const;

    // MARK: Dropbox connection (model/dropbox)

    // The page of a sign-in, shown and waited for off the main thread: takes
    // the authorize address, returns the address the browser was sent back
    // to; fails with DropboxFailure cancelled when its stop is asked.
    using SignInPresenter = std::function<QUrl(const QUrl& authorize, std::stop_token stop)>;

    // The Dropbox connection as the screens see it (observed through its own
    // changed(DropboxField)).
    DropboxUI& dropboxUI() const { return *dropboxUI_; }
    // The pending other-account question; none when there is none.
    Obs<std::optional<DropboxQuestion>> dropboxQuestion{this, Field::dropboxQuestion};

    // Connects Dropbox from `place` ("footage", "home", …): the sign-in with
    // `connecting` held, the slow notice after 90 s, then the after-sign-in
    // steps, or the failure's notice. `presenter`: the page's presenter, else
    // the browser.
    TaskHandle connectDropbox(QString place, std::optional<SignInPresenter> presenter = std::nullopt);
    // After a successful sign-in: the owner check (and the other-account
    // question), the owner stored, the connection announced.
    QCoro::Task<void> afterDropboxSignIn(bool reconnecting);
    // Refresh, the connected notice, a scan when something reads through
    // Dropbox, and the sound backfill.
    QCoro::Task<void> announceDropboxConnected(bool reconnecting);
    // The answer to the other-account question: keep the folders (true) or
    // start over (false).
    TaskHandle answerDropboxQuestion(bool keep);
    // A sign-in with the permission to read shared links, for the links'
    // sheet and cards; never fails. `from`: the place journaled with the
    // connect (the tool's --from).
    QCoro::Task<LinkSignIn> signInForLinks(std::optional<SignInPresenter> presenter = std::nullopt,
                                           QString from = QStringLiteral("links"));
    // Ends the sign-ins under way as if their page was closed.
    void cancelDropboxSignIns();
    // Whether a source reads through Dropbox now (enabled Dropbox folder or
    // shared link, or a footage folder inside this computer's Dropbox).
    // Blocking (it looks at the disk): off the main thread.
    static bool readsThroughDropbox(const QList<SourceRow>& sources, const DropboxPort& port);
    // The slow-sign-in notice, and the text of a sign-in page left unanswered.
    static const QString& dropboxSlowText();
    static const QString& dropboxTimeoutText();

    // MARK: shared links (model/links): their state and the add-a-link sheet,
    // observed through its own changed(LinksField); made on first use.
    LinksState& linksState() const;
    // The link video picker (model/links/LinkPickerCalls.cpp). Opening reads
    // the link's videos and stored picks off the main thread and then shows
    // the picker (linksState().linkPicker) while the source is still a link;
    // a newer opening wins. Nothing without an index or for another kind.
    TaskHandle openLinkPicker(const SourceRow& source);
    // The picker's sheet closes: nothing is stored.
    void closeLinkPicker();
    // Stores a changed choice: the limit, the picks, the videos to read again
    // and those to skip, the running scan's queues, "link.repicked", a
    // reload, then the videos to read handed to the scan or a scan queued. A
    // failed write ends the save with the problem notice.
    TaskHandle saveLinkPicker(std::shared_ptr<LinkPickerModel> picker);
    // Reads the videos among the ids skipped as not chosen: ticked by hand,
    // back to pending, "link.repicked", a reload and a scan.
    TaskHandle pickLinkVideos(QStringList ids);
    // The source's videos skipped as not chosen, as of the last reload.
    QList<VideoRow> notChosenVideos(const QString& sourceID) const;

signals:
    void changed(sonark::AppField field);
    // A setting of the store changed (by anyone, on any thread): told once
    // on the main thread, a turn later.
    void settingChanged(const QString& key);

private:
    void fieldChanged(AppField field) override;

    friend struct DropboxSignInFlow;
    std::unique_ptr<DropboxUI> dropboxUI_;
    mutable std::shared_ptr<LinksState> linksState_;
    // The stops of the sign-ins under way.
    std::vector<std::shared_ptr<std::stop_source>> signInStops_;
    std::optional<ExportKind> pendingKind_;

    AppServices services_;
    PlayerServices playerServices() const;
    PlayerController* player_ = nullptr;  // a child of the model
    // Relays the store's changes to settingChanged; goes first, so no change
    // is handed on while the model is going.
    std::shared_ptr<void> settingsWatch_;
};

}  // namespace sonark
