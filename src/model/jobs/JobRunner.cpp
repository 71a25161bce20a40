// The job queue and its one runner: long work strictly one job at a time, in
// the order queued, with the scan's reasons deciding what a scan ask does.

#include "foundation/concurrency/KeepAwake.h"
#include "index/RunChores.h"
#include "model/AppModel.h"
#include "model/IndexUse.h"

#include <QSet>

namespace sonark {

namespace {

// The running scan is offered the waiting videos (only those due for a retry
// when no person asked); when it takes none the reason waits for the next scan.
QCoro::Task<void> offerToScan(TaskGuard guard, QPointer<AppModel> self, std::shared_ptr<Index> index,
                              std::shared_ptr<ScanEnginePort> engine, std::optional<ScanAsk> ask) {
    const bool fresh = !isAutomatic(ask);
    QFuture<std::vector<ScanJob>> reading = offMain([index, fresh] {
        std::vector<ScanJob> jobs = RunChores::scanJobsOrNone(*index, index->now());
        return fresh ? jobs : dueForRetry(jobs, index->now());
    });
    const std::vector<ScanJob> jobs = co_await guard(std::move(reading));
    if (jobs.empty() || !self) co_return;
    if (!engine->add(jobs) && !self->joinedLate) self->joinedLate = ask.value_or(ScanAsk::more);
}

// The jobs waiting after a scan that it did not handle, only those due for a
// retry unless a person's reason came in.
QCoro::Task<void> followUpWaiting(TaskGuard guard, QPointer<AppModel> self, std::shared_ptr<Index> index,
                                  QSet<QString> handled, std::optional<ScanAsk> late) {
    const bool fresh = !isAutomatic(late);
    QFuture<bool> reading = offMain([index, handled, fresh] {
        std::vector<ScanJob> jobs = RunChores::scanJobsOrNone(*index, index->now());
        std::erase_if(jobs, [&](const ScanJob& job) { return handled.contains(job.videoID); });
        if (!fresh) jobs = dueForRetry(jobs, index->now());
        return !jobs.empty();
    });
    const bool waiting = co_await guard(std::move(reading));
    if (!waiting || !self) co_return;
    self->carryHandled = handled;
    self->enqueue(Job::scan(), late);
}

QCoro::Task<void> runJobOf(TaskGuard guard, QPointer<AppModel> self, Job job) {
    QCoro::Task<void> running = self->runJob(guard, std::move(job));
    co_await guard(std::move(running));
}

}  // namespace

void AppModel::enqueue(Job job, std::optional<ScanAsk> ask) {
    if (job.isRematch()) {
        for (const Job& waiting : jobs())
            if (waiting.isRematch()) return;
    }
    if (!job.isScan()) {
        jobs.modify([&](QList<Job>& queue) { queue.append(std::move(job)); });
        startRunner();
        return;
    }

    const bool automatic = isAutomatic(ask);
    if (ask == ScanAsk::button && lastScan()) lastScan.modify([](std::optional<ScanSummary>& s) { s->writeFailed = 0; });
    if (automatic && lastScan() && lastScan()->writeFailed > 0) {
        services_.journal(QStringLiteral("scan.heldAfterWriteFailed"), {{QStringLiteral("why"), scanAskName(*ask)}});
        return;
    }
    const bool scanRuns = runningJob() && runningJob()->isScan();
    if (ask && !automatic && engineUpgrade() && runningJob() && runningJob()->isRematch() && rematchCancel())
        rematchCancel()->set();
    const bool scanWaits = std::ranges::any_of(jobs(), [](const Job& j) { return j.isScan(); });
    services_.journal(QStringLiteral("scan.asked"), {{QStringLiteral("why"), ask ? scanAskName(*ask) : QStringLiteral("unsaid")},
                                                     {QStringLiteral("queued"), scanWaits},
                                                     {QStringLiteral("running"), scanRuns}});
    if (ask == ScanAsk::button && index()) {
        // On the write lane, before the scan's own writes: the scan starts
        // after the listing pass, which runs off the main thread as well.
        offMain(writeLane(), [opened = index()] {
            try {
                RunChores::releaseHolds(*opened);
            } catch (const std::exception&) {
                // The holds end by themselves; the scan still runs.
            }
        });
        carryHandled.clear();
    }
    if (automatic) {
        if (scanRuns) {
            requestScan(ask);
            return;
        }
    } else {
        leftComebacks = 0;
        if (scanRuns) {
            requestScan(ask);
            return;
        }
        personsScan = true;
    }
    if (scanWaits) {
        // A person's reason replaces an automatic one; the first person's stays.
        if (ask && !automatic && (!queuedScanWhy || isAutomatic(queuedScanWhy))) queuedScanWhy = ask;
        return;
    }
    queuedScanWhy = ask;
    jobs.modify([](QList<Job>& queue) { queue.append(Job::scan()); });
    startRunner();
}

void AppModel::requestScan(std::optional<ScanAsk> ask) {
    if (isLateJoiner(ask) && !joinedLate) joinedLate = ask;
    if (index() && engine) {
        spawnMain(this, [self = QPointer<AppModel>(this), index = index(), engine = engine, ask](TaskGuard guard) {
            return offerToScan(std::move(guard), self, index, engine, ask);
        });
        return;
    }
    if (!joinedLate) joinedLate = ask.value_or(ScanAsk::more);
}

void AppModel::startRunner() {
    if (runner()) return;
    if (jobs().isEmpty() || runnerHeld) {
        services_.keepAwake->set(false);
        return;
    }
    Job job = jobs().first();
    jobs.modify([](QList<Job>& queue) { queue.removeFirst(); });
    runningJob.set(job);
    services_.keepAwake->set(true);
    if (!runStart() && (job.isScan() || !newSince())) noteRunStart(index() ? index()->now() : services_.scheduler->now());
    runner.set(spawnMain(this, [self = QPointer<AppModel>(this), job](TaskGuard guard) {
        return runJobOf(std::move(guard), self, job);
    }));
}

void AppModel::noteRunStart(double date) {
    runStart.set(date);
    // Bookkeeping: a failed write only means the run's start is not restored
    // after a crash.
    if (index()) writeMetaLater(index(), QStringLiteral("runStartedAt"), QString::number(date, 'g', 17));
}

namespace {

// Runs the job's body; a body that fails does not break the chain of jobs.
QCoro::Task<void> runBody(TaskGuard guard, AppModel::JobBodies bodies, Job job) {
    // Each body is named before it is awaited (GCC 12 and temporaries in co_await).
    std::optional<QCoro::Task<void>> body;
    if (const auto* import = std::get_if<Job::ImportTracks>(&job.what)) {
        if (bodies.importTracks) body.emplace(bodies.importTracks(guard, import->request));
    } else if (const auto* rematch = std::get_if<Job::Rematch>(&job.what)) {
        if (bodies.rematch) body.emplace(bodies.rematch(guard, rematch->everything));
    } else if (job.isHeal()) {
        if (bodies.heal) body.emplace(bodies.heal(guard));
    } else if (bodies.scan) {
        body.emplace(bodies.scan(guard));
    }
    if (!body) co_return;
    try {
        co_await std::move(*body);
    } catch (const TaskEnded&) {
        // A stopped job still ends as a job; only a model that is gone ends
        // the runner with it.
        if (!guard.owner()) throw;
    } catch (const std::exception& e) {
        qWarning("sonark: a job ended with an error: %s", e.what());
    }
}

QCoro::Task<void> discardCount(QCoro::Task<qint64> counting) {
    const qint64 count = co_await std::move(counting);
    (void)count;
}

}  // namespace

QCoro::Task<void> AppModel::runJob(TaskGuard guard, Job job) {
    QPointer<AppModel> self(this);
    // The model's own bodies, unless a test put others in.
    JobBodies bodies = jobBodies;
    if (!bodies.importTracks)
        bodies.importTracks = [self](TaskGuard g, std::shared_ptr<const ImportRequest> request) {
            return self->runImportJob(std::move(g), std::move(request));
        };
    if (!bodies.rematch) bodies.rematch = [self](TaskGuard g, bool everything) { return discardCount(self->runRematchJob(std::move(g), everything)); };
    if (!bodies.heal) bodies.heal = [self](TaskGuard g) { return self->runHealJob(std::move(g)); };
    if (!bodies.scan) bodies.scan = [self](TaskGuard g) { return self->runScanJob(std::move(g)); };
    QCoro::Task<void> body = runBody(guard, bodies, job);
    co_await std::move(body);
    if (!self) co_return;
    if (job.isScan()) {
        runningJob.set(std::nullopt);
        QCoro::Task<void> followUp = scanFollowUp();
        co_await std::move(followUp);
        if (!self) co_return;
        if (engineUpgrade() && !engineUpgrade()->paused) enqueue(Job::rematch(false));
    }
    runner.set(std::nullopt);
    runningJob.set(std::nullopt);
    if (jobs().isEmpty()) publishLastRun();
    startRunner();
}

QCoro::Task<void> AppModel::scanFollowUp() {
    if (!index()) co_return;
    const std::optional<ScanAsk> late = joinedLate;
    joinedLate.reset();
    if (lastScan() && lastScan()->stoppedEarly) co_return;
    const QSet<QString> handled = lastHandled;
    for (const SourceRow& source : sources()) {
        if (!source.enabled || source.kind == SourceRow::Kind::trackFolder) continue;
        if (listedAtStart.isEmpty() || !listedAtStart.contains(source.id)) {
            carryHandled = handled;
            enqueue(Job::scan(), late.value_or(ScanAsk::added));
            co_return;
        }
    }
    if (!late) co_return;
    if (isLateJoiner(late)) {
        carryHandled = handled;
        enqueue(Job::scan(), late);
        co_return;
    }
    QPointer<AppModel> self(this);
    TaskGuard guard(QPointer<QObject>(this), std::stop_token());
    QCoro::Task<void> waiting = followUpWaiting(guard, self, index(), handled, late);
    co_await std::move(waiting);
}

}  // namespace sonark
