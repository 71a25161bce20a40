// Start-up and quit: the lock, the index opened off the main thread, the first
// reload, and the decisions of what work to queue; stopping work, the work
// under way, and the attempts given back at exit.

#include "catalog/heal/ByteOrderHeal.h"
#include "foundation/AppPaths.h"
#include "foundation/MacPaths.h"
#include "foundation/OwnFolder.h"
#include "foundation/Wording.h"
#include "index/IndexCounts.h"
#include "index/IndexSafety.h"
#include "index/RunChores.h"
#include "index/SQLiteDB.h"
#include "model/AppModel.h"
#include "model/dropbox/DropboxLife.h"
#include "model/links/LinkChecks.h"
#include "model/scan/Comeback.h"
#include "model/FieldWrites.h"
#include "model/IndexUse.h"
#include "model/Runtime.h"

#include <QDir>
#include <QRegularExpression>

#include <set>

namespace sonark {

namespace {

QCoro::Task<bool> noBroadAdd(QPointer<AppModel> self, QStringList folders, QString name, FolderWalker::Kind kind) {
    if (!self) co_return false;
    // Only a broad folder needs the user's yes.
    if (!AppModel::firstBroadFolder(folders)) co_return true;
    if (!self->askFolderAdd) co_return false;
    QCoro::Task<bool> asking = self->askFolderAdd(folders, name, kind);
    const bool yes = co_await std::move(asking);
    co_return yes;
}

QCoro::Task<void> rewalkOf(TaskGuard guard, QPointer<AppModel> self) {
    QCoro::Task<void> rewalk = self->rewalkLostFolders();
    co_await guard(std::move(rewalk));
}

// Start-up's refresh of the tags and probes the catalog lacks.
QCoro::Task<void> tagsAndProbesOf(TaskGuard guard, QPointer<AppModel> self) {
    QCoro::Task<AppModel::RefreshCounts> refreshing = self->refreshTagsAndProbes();
    co_await guard(std::move(refreshing));
}

QCoro::Task<void> comebackOf(TaskGuard guard, QPointer<AppModel> self, std::optional<double> leftWait, double seconds) {
    QCoro::Task<void> waiting = comebackTask(guard, self, leftWait, seconds);
    co_await std::move(waiting);
}

// The "index.openFailed" fields of an error that kept the index from opening.
QVariantMap openFailedFields(const std::exception& error, const LoadProblem& problem) {
    const auto* failure = dynamic_cast<const SQLiteDB::Failure*>(&error);
    return {{QStringLiteral("code"), failure ? failure->resultCode() : -1},
            {QStringLiteral("newer"), dynamic_cast<const IndexSafety::NewerSchema*>(&error) != nullptr},
            {QStringLiteral("backup"), problem.backup.has_value()}};
}

// A working folder a clean-up left alone because it holds files we did not
// make: one notice naming it (the folder helper tells of each folder once a
// run). A failure already naming it (staging refused) says it on its own.
void noteFolderLeftAlone(const QPointer<AppModel>& self, const QString& path) {
    if (!self) return;
    const QString text = refusedFolderNotice(path);
    if (self->notice() && self->notice()->text.contains(text)) return;
    writeField(self->notice).set(Notice::info(text));
}

}  // namespace

QString AppModel::indexPath() const {
    return dataFolder.isEmpty() ? MacPaths::index() : QDir(dataFolder).filePath(QStringLiteral("index.sqlite"));
}

void AppModel::noteOpenFailure(const std::exception& error) {
    loadError.set(QStringLiteral("Sonark can't open its index: ") + QString::fromUtf8(error.what()));
    const LoadProblem problem = LoadProblem::forError(error, indexPath());
    loadProblem.set(problem);
    services_.journal(QStringLiteral("index.openFailed"), openFailedFields(error, problem));
}

void AppModel::noteResume(qint64 pending) {
    notice.set(Notice::info(QStringLiteral("Picking up the last scan: ") + Wording::counted(pending, QStringLiteral("video")) +
                            QStringLiteral(" left.")));
    enqueue(Job::scan(), ScanAsk::launch);
}

QCoro::Task<void> AppModel::start() {
    QPointer<AppModel> self(this);
    current() = self;
    confirmBroad = [self](QStringList folders, QString name, FolderWalker::Kind kind) {
        return noBroadAdd(self, std::move(folders), std::move(name), kind);
    };
    if (index()) co_return;
    // Clean-ups run on any thread; the notice is shown on the main thread.
    setRefusedFolderHook([self](const QString& path) {
        postToMain([self, path] { noteFolderLeftAlone(self, path); });
    });
    if (dataFolder.isEmpty()) {
        const AppPaths::Resolution& resolution = AppPaths::resolved();
        if (resolution.refused) noteRefusedStore(resolution.url, *resolution.refused);
    }
    if (noteAlreadyOpen()) co_return;
    IndexSafety::setCopyHook([self](bool making) {
        postToMain([self, making] {
            if (self) self->noteSafetyCopy(making);
        });
    });

    const QString path = indexPath();
    std::shared_ptr<Index> opened;
    try {
        QFuture<std::shared_ptr<Index>> opening = offMain([open = services_.openIndex, path] { return open(path); });
        opened = co_await opening;
    } catch (const std::exception& error) {
        if (self) noteOpenFailure(error);
        co_return;
    }
    if (!self) co_return;
    index.set(opened);
    QCoro::Task<void> reloading = reload();
    co_await std::move(reloading);
    if (!self) co_return;
    markHomePathDone();
    watchFolders();
    rewalkTask = spawnMain(this, [self](TaskGuard guard) { return rewalkOf(std::move(guard), self); });
    if (tagsAndProbesAtStart)
        tagsProbesTask = spawnMain(this, [self](TaskGuard guard) { return tagsAndProbesOf(std::move(guard), self); });
    fillMissingQuickKeys();
    startLinkSweep(*this);
    QCoro::Task<bool> owner = checkDropboxOwner();
    const bool askedOwner = co_await std::move(owner);
    if (!self) co_return;
    QCoro::Task<void> restoring = restoreRunStart();
    co_await std::move(restoring);
    if (!self) co_return;

    // A library without tracks has nothing the repair could read again, and
    // every track added from now on is read right: it takes the repair's mark
    // at once, so a new library never shows a job it does not need. A count
    // that cannot be read is taken as tracks.
    // A track signed by an older signature format is read again by the same
    // repair, so a library that took the mark long ago gets it once more.
    QFuture<bool> healing = offMain([opened] {
        if (opened->meta(QStringLiteral("heal.byteOrder")).has_value()) {
            try {
                return ByteOrderHeal::olderFormatTracks(*opened);
            } catch (const std::exception&) {
                return false;  // unreadable: the next start looks again
            }
        }
        const IndexCounts::Counts counts = opened->counts().totals();
        if (counts.readFailed || counts.tracks > 0) return true;
        try {
            opened->setMeta(QStringLiteral("heal.byteOrder"), Index::currentBuild());
        } catch (const std::exception&) {
            return true;  // unwritten: the repair writes it
        }
        return false;
    });
    const bool healDue = co_await healing;
    if (!self) co_return;
    if (healDue) enqueue(Job::heal());
    QFuture<bool> resuming = offMain([opened] { return opened->meta(QStringLiteral("scanActive")) == QStringLiteral("1"); });
    const bool resume = co_await resuming;
    if (!self) co_return;
    QCoro::Task<void> upgrade = checkEngineUpgrade();
    co_await std::move(upgrade);
    if (!self) co_return;

    if (resume && counts().pending > 0) {
        noteResume(counts().pending);
    } else {
        QFuture<bool> checking = offMain([opened] { return RunChores::rematchDue(*opened); });
        const bool rematch = co_await checking;
        if (!self) co_return;
        if (rematch) enqueue(Job::rematch(false));
        if (!askedOwner) {
            QCoro::Task<bool> rules = upgradeDropboxRules();
            const bool rulesChanged = co_await std::move(rules);
            if (!self) co_return;
            const bool listingWaits = services_.dropbox->hasUnfinishedListing() && services_.dropbox->isConnected();
            if (rulesChanged || listingWaits) enqueue(Job::scan(), rulesChanged ? ScanAsk::rules : ScanAsk::launch);
        }
    }
    startupTail();
}

void AppModel::noteRefusedStore(const QString& folder, const QString& refused) {
    notice.set(Notice::problem(QStringLiteral("This build keeps its own data in ") + folder +
                               QStringLiteral(". It won't open ") + refused + QStringLiteral(", the label's real data.")));
}

void AppModel::startupTail() {
    DropboxLife::of(*this).listenToDropbox();
    scheduleComeback(false, false, 0);
    offerICloudDownloads();
    resumeTrackImport();
    trimKeptSoundNow();
    scheduleSoundBackfill(30);
    if (!runner()) publishLastRun();
}

void AppModel::noteSafetyCopy(bool making) {
    openingLine.set(making ? std::optional<QString>(safetyCopyLine) : std::nullopt);
}

QCoro::Task<void> AppModel::restoreRunStart() {
    const std::shared_ptr<Index> opened = index();
    if (runStart() || !opened) co_return;
    const QPointer<AppModel> self(this);
    QFuture<std::optional<QString>> reading = offMain([opened]() -> std::optional<QString> {
        try {
            return opened->meta(QStringLiteral("runStartedAt"));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    });
    const std::optional<QString> stored = co_await reading;
    // A run started meanwhile keeps its own start.
    if (!self || runStart()) co_return;
    // Only a plain decimal number: no blank before it, nothing after it.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    if (stored && decimal.match(*stored).hasMatch()) runStart.set(stored->toDouble());
}

std::optional<double> AppModel::comebackDelay(bool useDelays, int leftComebacks) {
    const std::vector<double>& delays = comebackDelays();
    if (!useDelays || leftComebacks < 0 || leftComebacks >= int(delays.size())) return std::nullopt;
    return delays[std::size_t(leftComebacks)];
}

const std::vector<double>& AppModel::comebackDelays() {
    static const std::vector<double> delays{600, 3600};
    return delays;
}

void AppModel::scheduleComeback(bool afterStop, bool useDelays, double seconds) {
    if (backoffTask) backoffTask->cancel();
    backoffTask.reset();
    this->afterStop = afterStop;
    if (!index()) return;
    if (afterStop) {
        comeback.set({SkipGroup::Comeback::Stopped{}});
        return;
    }
    if (!autoScanNewFiles()) {
        comeback.set({SkipGroup::Comeback::AutoScanOff{}});
        return;
    }
    const std::optional<double> delay = comebackDelay(useDelays, leftComebacks);
    lastComebackWait = delay;
    backoffTask = spawnMain(this, [self = QPointer<AppModel>(this), delay, seconds](TaskGuard guard) {
        return comebackOf(std::move(guard), self, delay, seconds);
    });
}

void AppModel::stopWork() {
    stops.set(stops() + 1);
    // A failed write: the next start then resumes a scan the user stopped;
    // nothing is lost.
    if (index()) writeMetaLater(index(), QStringLiteral("scanActive"), QStringLiteral("0"));
    stopRunningWork();
    QList<SourceRow> importing;
    std::set<QString> seen;
    for (const Job& job : jobs())
        if (const auto* import = std::get_if<Job::ImportTracks>(&job.what))
            if (import->request && seen.insert(import->request->source.id).second) importing << import->request->source;
    jobs.set({});
    stoppedImports = importing;
    // What the dropped imports leave is counted again, so Home shows it.
    for (const SourceRow& source : importing)
        spawnMain(this, [self = QPointer<AppModel>(this), source](TaskGuard guard) -> QCoro::Task<void> {
            return self->countTracksNotAdded(std::move(guard), source);
        });
}

void AppModel::stopRunningWork() {
    if (engine) engine->stop();
    if (rematchCancel()) rematchCancel()->set();
    if (importCancel()) importCancel()->set();
    dropboxPassStop.request_stop();
}

void AppModel::stopKeepingResume() {
    runnerHeld = true;
    stopRunningWork();
    // The probe making ends before its next track; the next start goes on.
    refreshStop.stop();
}

std::optional<WorkUnderWay> AppModel::workUnderWay() const {
    if (!runner()) return std::nullopt;
    const std::optional<Job>& running = runningJob();
    if (running && running->isImport()) {
        qint64 left = 0;
        for (const Job& job : jobs())
            if (const auto* import = std::get_if<Job::ImportTracks>(&job.what))
                if (import->request) left += import->request->plan.files.size();
        const auto& request = std::get<Job::ImportTracks>(running->what).request;
        const qint64 done = importProgress() ? importProgress()->done : 0;
        if (request) left += std::max<qint64>(0, request->plan.files.size() - done);
        return WorkUnderWay{WorkUnderWay::Kind::tracks, left};
    }
    if (running && running->isRematch()) return WorkUnderWay{WorkUnderWay::Kind::rematch, std::nullopt};
    if (running && running->isHeal()) return WorkUnderWay{WorkUnderWay::Kind::heal, std::nullopt};
    if (!engine) return WorkUnderWay{WorkUnderWay::Kind::scan, std::nullopt};
    return WorkUnderWay{WorkUnderWay::Kind::scan, std::max<qint64>(0, engine->total() - engine->done())};
}

void AppModel::giveBackAttempts() {
    if (!index() || !engine) return;
    // Quitting: nothing is shown any more, and the process must not end
    // before the attempts are back.
    SQLiteDB::MainThreadUse quitting;
    RunChores::giveAttemptsBack(*index(), engine->inFlightIDs());
}

void AppModel::exitSteps() {
    SQLiteDB::MainThreadUse quitting;
    services_.links->flushTraffic();
    // A disconnect asked for goes through locally before the process ends:
    // the revoke is cut short, the sign-in, caches and cursors still go.
    if (DropboxLife* life = DropboxLife::existing(*this)) life->finishDisconnect();
}

}  // namespace sonark
