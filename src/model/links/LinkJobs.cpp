/*
 * Walks shared Dropbox links on background threads and turns what comes back into index rows, card
 * texts and, where there is something to read, a scan. A link passes through three stages: the due
 * check picks it, a walk on the pool sorts its result into walked, closed or failed, and the
 * noting coroutine stores the results one link at a time. Walks share the link runtime (keyring,
 * listings, per-source gate) and write no problem text themselves; that happens while noting.
 * Between walk and noting a source may be removed or changed, so its row is read again before
 * anything is written.
 */
#include "model/links/LinkJobs.h"

#include "footage/DropboxPorts.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/KeyedGate.h"
#include "foundation/concurrency/MainCalls.h"
#include "foundation/concurrency/ThreadPool.h"
#include "index/Index.h"
#include "index/IndexLinks.h"
#include "index/IndexQueue.h"
#include "index/IndexSources.h"
#include "index/IndexWalk.h"
#include "index/RunChores.h"
#include "links/LinkFootage.h"
#include "links/LinkLister.h"
#include "links/LinkProblems.h"
#include "links/LinkRuntime.h"
#include "links/LinkSecrets.h"
#include "links/LinkTraffic.h"
#include "links/SharedLink.h"
#include "platform/DesktopHandoff.h"
#include "model/AppModel.h"
#include "model/Runtime.h"
#include "model/jobs/Jobs.h"
#include "model/links/LinkSheetClient.h"
#include "model/links/LinksState.h"

#include <QPromise>
#include <QSet>

#include <condition_variable>
#include <mutex>

namespace sonark {

LinkWalk LinkWalk::walkedWith(links::LinkListing::State listing) {
    LinkWalk walk;
    walk.kind = Kind::walked;
    walk.listing = std::move(listing);
    return walk;
}

LinkWalk LinkWalk::closedBy(DropboxFailure failure) {
    LinkWalk walk;
    walk.kind = Kind::closed;
    walk.failure = std::move(failure);
    return walk;
}

// Differs from a closed walk in what it leaves behind: closing is a verdict and becomes the
// source's problem in the index, while a failure only puts a note on the card and leaves the
// stored problem alone.
LinkWalk LinkWalk::failedWith(QString note) {
    LinkWalk walk;
    walk.kind = Kind::failed;
    walk.note = std::move(note);
    return walk;
}

// Shares the failed kind, but the flag keeps the noting from touching the card, so a note from an
// earlier walk stays.
LinkWalk LinkWalk::stoppedEarly() {
    LinkWalk walk;
    walk.kind = Kind::failed;
    walk.stopped = true;
    return walk;
}

namespace link_jobs {

using ReadKind = links::LinkSecrets::Read::Kind;
namespace problems = links::link_problems;

void note(const LinkWalkParts& parts, const QString& event, const QVariantMap& fields) {
    if (parts.journal) parts.journal(event, fields);
}

QString keyringText(std::int32_t status) { return QString::fromStdString(links::KeyringUnavailable(status).userText()); }

// Walks block their thread for up to their budget: they get threads of their
// own, never the task pool's.
ThreadPool& walkPool() {
    // Built on first use and shared by every caller, so the limit on walks at once holds across
    // separate batches.
    static ThreadPool pool(ThreadPool::Options{QStringLiteral("link-walks"), walksAtOnce, 0, 60});
    return pool;
}

}  // namespace link_jobs

// MARK: which links are due

bool isDueForListing(const SourceRow& source, double now, links::LinkListing& listings) {
    // The checks run from cheap to costly: the row alone settles the first ones, and the stored
    // listing is loaded only for an enabled link without a problem.
    if (source.kind != SourceRow::Kind::dropboxLink || !source.enabled || !source.link) return false;
    // Must come before the test for any problem, since this text is not empty either and would
    // otherwise make the link due at every scan.
    if (source.problem == links::link_problems::gone) return false;
    // A link with a problem is tried again at every scan.
    if (!source.problem.isEmpty()) return true;
    const std::optional<links::LinkListing::State> listing = listings.load(source.id);
    if (!listing) return true;
    // A listing made under another hash says nothing about the link the row holds now, however
    // recent it is.
    if (listing->hash != source.link->hash) return true;
    // A walk that did not reach its end is due at once, whatever its age; only a complete listing
    // can count as fresh.
    if (!listing->walk || !listing->walk->complete || !listing->listedAt) return true;
    // An age of exactly freshFor is already due.
    return now - *listing->listedAt >= link_jobs::freshFor;
}

QList<SourceRow> linksDueForListing(const QList<SourceRow>& sources, double now, links::LinkListing& listings) {
    QList<SourceRow> due;
    for (const SourceRow& source : sources)
        if (isDueForListing(source, now, listings)) due << source;
    return due;
}

// MARK: walking

LinkWalk walkLink(const SourceRow& source, const LinkWalkParts& parts) {
    using namespace link_jobs;
    links::LinkSecrets& secrets = parts.runtime->secrets();
    const QString rowHash = source.link ? source.link->hash : QString();

    // The address is read from the keyring, as the row supplies only a hash here.
    const links::LinkSecrets::Read link = secrets.linkItem(links::LinkItem::url, source.id);
    // A keyring that cannot answer is no verdict on the link.
    if (link.kind == ReadKind::unavailable) return LinkWalk::failedWith(keyringText(link.status));
    // The item being gone for certain, unlike a keyring that cannot answer, closes the link
    // without a request to Dropbox.
    if (link.kind == ReadKind::missing) {
        note(parts, QStringLiteral("link.closed"), {{QStringLiteral("why"), QStringLiteral("linkLost")}, {QStringLiteral("link"), rowHash}});
        return LinkWalk::closedBy(DropboxFailure(DropboxFailure::Kind::linkLost));
    }
    const links::LinkSecrets::Read password = secrets.linkItem(links::LinkItem::password, source.id);
    if (password.kind == ReadKind::unavailable)
        return LinkWalk::failedWith(keyringText(password.status));
    // A missing password is normal and an empty one counts as none; the walk then goes without
    // one.
    const std::optional<QString> kept =
        password.kind == ReadKind::text && !password.text.isEmpty() ? std::optional<QString>(password.text) : std::nullopt;

    links::LinkListing& listings = parts.runtime->listings();
    // After the block below exactly one of these three is set, which is what makes the rethrow
    // further down valid: the exception pointer is never null there.
    std::optional<links::LinkListing::State> walked;
    std::exception_ptr failure;
    bool stopped = false;
    {
        // The gate is keyed by source, so two batches holding the same link do not walk it at the
        // same time. An empty holder is treated as a stop during the wait. The holder is released
        // at the end of this block, before the outcome is sorted.
        KeyedGate::Holder held = parts.runtime->walkGate().acquire(source.id, parts.stop);
        if (!held) {
            stopped = true;
        } else {
            try {
                // Thrown inside the try so that a missing connection takes the same path as a
                // failure of the walk itself.
                if (!parts.lister) throw DropboxFailure(DropboxFailure::Kind::notConnected);
                walked = listings.walk(source.id, link.text, kept, parts.budget, *parts.lister, parts.stop).first;
            } catch (...) {
                // Kept rather than handled here, so that the walking mark is cleared below on
                // every path.
                failure = std::current_exception();
            }
        }
    }
    listings.noteWalking(std::nullopt, source.id);

    // A finished walk wins over a stop that arrived late: its listing is still handed on.
    if (walked) return LinkWalk::walkedWith(std::move(*walked));
    if (stopped) return LinkWalk::stoppedEarly();
    // The first look only asks whether Dropbox gave a verdict on the link. It comes before the
    // stop check, so a refusal counts even while the work is being stopped.
    try {
        std::rethrow_exception(failure);
    } catch (const DropboxFailure& refused) {
        if (links::isLinkVerdict(refused)) {
            note(parts, QStringLiteral("link.closed"),
                 {{QStringLiteral("why"), DropboxFailure::codeOf(refused.kind(), refused.status())},
                  {QStringLiteral("link"), links::SharedLink::hash(link.text, parts.hosts)}});
            return LinkWalk::closedBy(refused);
        }
    } catch (...) {
    }
    // A stop is no failure of the link: nothing to say about it.
    if (parts.stop.stop_requested()) return LinkWalk::stoppedEarly();
    // The second look sorts what is no verdict. A cancellation can arrive without this stop token
    // being set, and it too stays silent.
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        return LinkWalk::stoppedEarly();
    } catch (const std::exception& error) {
        note(parts, QStringLiteral("link.listFailed"), {{QStringLiteral("why"), failureWhy(error)}});
    } catch (...) {
        note(parts, QStringLiteral("link.listFailed"), {{QStringLiteral("why"), QStringLiteral("error")}});
    }
    return LinkWalk::failedWith(links::linkFailureText(failure));
}

// Starts one pool job per source with a link and answers a single future holding all results by
// source id. The future finishes with the slowest walk. Sources without a link get no entry.
QFuture<LinkWalks> startLinkWalks(const QList<SourceRow>& sources, const LinkWalkParts& parts) {
    struct Collected {
        std::mutex lock;
        QPromise<LinkWalks> promise;
        LinkWalks walks;
        int left = 0;
    };
    // Each job holds a share, so the state outlives this call and the last job can still deliver.
    auto collected = std::make_shared<Collected>();
    QFuture<LinkWalks> future = collected->promise.future();
    collected->promise.start();
    QList<SourceRow> walked;
    for (const SourceRow& source : sources)
        if (source.link) walked << source;
    // Set to the full count before the first job is queued; counting up while queueing would let a
    // quick job reach zero and finish the future early.
    collected->left = int(walked.size());
    // With no jobs nobody would count down to zero, so the empty result is delivered here;
    // otherwise a waiting caller would hang.
    if (walked.isEmpty()) {
        collected->promise.addResult(LinkWalks{});
        collected->promise.finish();
        return future;
    }
    for (const SourceRow& source : walked) {
        link_jobs::walkPool().enqueue([collected, source, parts] {
            LinkWalk walk;
            // Every exception has to become a result. One escaping would skip the countdown below,
            // and the future would never finish.
            try {
                walk = walkLink(source, parts);
            } catch (const links::KeyringUnavailable& unavailable) {
                walk = LinkWalk::failedWith(QString::fromStdString(unavailable.userText()));
            } catch (const std::exception& error) {
                walk = LinkWalk::failedWith(links::linkFailureText(error));
            } catch (...) {
                walk = LinkWalk::failedWith(links::linkFailureText(std::current_exception()));
            }
            std::unique_lock guard(collected->lock);
            // A source listed twice is walked twice but keeps one entry, the later one; the
            // countdown still matches because it counts jobs, not entries.
            collected->walks.insert_or_assign(source.id, std::move(walk));
            // With three links the count goes 3, 2, 1, 0: the first two jobs return here and the
            // third takes the whole map and delivers it.
            if (--collected->left > 0) return;
            LinkWalks all = std::move(collected->walks);
            // Released before the promise finishes, because finishing can run a waiting
            // continuation on this very thread.
            guard.unlock();
            collected->promise.addResult(std::move(all));
            collected->promise.finish();
        });
    }
    return future;
}

// Blocks the calling thread until the last walk ends. Not for a thread of the walk pool, which
// would occupy a place its own walks need.
LinkWalks walkLinks(const QList<SourceRow>& sources, const LinkWalkParts& parts) {
    QFuture<LinkWalks> walking = startLinkWalks(sources, parts);
    walking.waitForFinished();
    return walking.result();
}

// Gathers what a walk needs from the model, up front, so the walks do not touch the model from
// their threads. Answers nothing when no client can be had, and then no walk can be made.
std::optional<LinkWalkParts> modelLinkWalkParts(AppModel& model, std::stop_token stop) {
    LinksState& state = model.linksState();
    std::shared_ptr<LinkSheetClient> client = state.parts().client ? state.parts().client() : nullptr;
    if (!client) return std::nullopt;
    LinkWalkParts parts;
    parts.runtime = state.runtimeShared();
    parts.lister = std::move(client);
    parts.hosts = state.parts().hosts;
    parts.stop = std::move(stop);
    // The walks journal from their threads: the lines are written on the
    // model's thread, as its own are.
    parts.journal = [self = QPointer<AppModel>(&model)](const QString& event, const QVariantMap& fields) {
        // The model is looked up only once the call runs on the main thread; lines arriving after
        // its end are dropped.
        postToMain([self, event, fields] {
            if (self && self->services().journal) self->services().journal(event, fields);
        });
    };
    return parts;
}

// MARK: noting the outcomes

namespace link_jobs {

// What noting needs of the keyring and the index for one link, read off the
// main thread.
struct FreshLink {
    std::optional<SourceRow> row;
    bool passwordInUse = false;
};

// Reads the row anew because the walk may have taken long. The password is looked up only on
// request, to spare a keyring call, and a keyring that cannot answer counts as no password in use.
FreshLink readFresh(const std::shared_ptr<Index>& index, const std::shared_ptr<links::LinkRuntime>& runtime,
                    const QString& sourceID, bool wantPassword) {
    FreshLink fresh;
    try {
        fresh.row = index->sources().source(sourceID);
    } catch (const std::exception&) {
        // Unreadable now: noted as gone; the next scan walks it again.
    }
    if (fresh.row && wantPassword) {
        const links::LinkSecrets::Read password = runtime->secrets().linkItem(links::LinkItem::password, sourceID);
        fresh.passwordInUse = password.kind == ReadKind::text && !password.text.isEmpty();
    }
    return fresh;
}

// One best-effort statement: a failed write leaves the old text.
void writeProblem(Index& index, const QString& sourceID, const QString& problem) {
    try {
        index.sources().setSourceProblem(sourceID, problem);
    } catch (const std::exception&) {
    }
}

// A walked listing stored: the row and name from it, its videos as the
// source's. Failures are dropped: the link is still noted.
void storeWalked(const std::shared_ptr<Index>& index, const QString& sourceID, const links::LinkListing::State& listing,
                 double now) {
    try {
        index->links().updateLink(sourceID, listing.name, listing.isFolder, listing.expires);
    } catch (const std::exception&) {
    }
    try {
        index->walks().applyWalk(sourceID, links::LinkFootage::found(listing, sourceID, false, now));
    } catch (const std::exception&) {
    }
}

enum class Ceiling { under, at, unknown };

Ceiling ceilingOf(const std::shared_ptr<links::LinkRuntime>& runtime, const QString& sourceID, double now) {
    const std::shared_ptr<links::LinkTraffic>& traffic = runtime->traffic();
    // Without traffic counts there is no ceiling to reach.
    if (!traffic) return Ceiling::under;
    try {
        return traffic->atCeiling(sourceID, now) ? Ceiling::at : Ceiling::under;
    } catch (const std::exception&) {
        // The counts cannot be read: nothing is read through the link
        // until they can.
        return Ceiling::unknown;
    }
}

// A walked link's problem after noting, and whether it is ready to read.
struct AfterWalk {
    std::optional<QString> problem;  // none: unchanged
    bool ready = false;
};

// Decides by the ceiling alone, since a completed walk has disproved any other problem. A link
// with a password problem that now opens gets an empty text, which clears it, and is ready; at its
// ceiling the same link gets the paused text instead. No value means no write, which saves
// rewriting a pause already stored.
AfterWalk afterWalk(const QString& problem, Ceiling ceiling) {
    switch (ceiling) {
    case Ceiling::at:
        if (problem == problems::paused) return {};
        return {problems::paused, false};
    case Ceiling::under:
        if (problem.isEmpty()) return {std::nullopt, true};
        return {QString(), true};
    // Counts that cannot be read leave the problem as it was and the link not ready.
    case Ceiling::unknown: break;
    }
    return {};
}

// Answers true only when it queued a scan itself. The walks are taken by value because the
// coroutine must own them across its suspensions, and each wait goes through the guard, which ends
// the work by TaskEnded.
QCoro::Task<bool> noteOutcomes(TaskGuard guard, QPointer<AppModel> model, LinkWalks walks,
                               std::shared_ptr<ScanEnginePort> engine, qint64 stopsAtStart) {
    const std::shared_ptr<Index> index = model->index();
    if (!index) co_return false;
    const std::shared_ptr<links::LinkRuntime> runtime = model->linksState().runtimeShared();
    QSet<QString> ready;

    for (auto& [sourceID, walk] : walks) {
        // Whether a password was in use matters only for wording a refusal, so other outcomes skip
        // that keyring read.
        const bool closed = walk.kind == LinkWalk::Kind::closed;
        QFuture<FreshLink> reading = offMain(
            [index, runtime, id = sourceID, closed] { return readFresh(index, runtime, id, closed); });
        const FreshLink fresh = co_await guard(std::move(reading));
        // The source was removed meanwhile or could not be read: nothing is stored or noted for
        // it.
        if (!fresh.row) continue;
        switch (walk.kind) {
        case LinkWalk::Kind::closed: {
            const QString problem = links::linkProblemText(*walk.failure, fresh.passwordInUse);
            QFuture<void> writing = offMain(AppModel::writeLane(), [index, id = sourceID, problem] {
                writeProblem(*index, id, problem);
            });
            co_await guard(std::move(writing));
            // The problem now explains the link, so an older passing note would only compete with
            // it.
            model->linksState().setNote(sourceID, QString());
            break;
        }
        case LinkWalk::Kind::failed:
            if (!walk.stopped) model->linksState().setNote(sourceID, walk.note);
            break;
        case LinkWalk::Kind::walked: {
            const double now = Clock::shared()->wall();
            QFuture<void> storing = offMain(AppModel::writeLane(), [index, id = sourceID, listing = walk.listing, now] {
                storeWalked(index, id, listing, now);
            });
            co_await guard(std::move(storing));
            model->linksState().setNote(sourceID, QString());
            // Judged after the listing is stored, so a link at its ceiling still shows its current
            // name and videos while nothing is read from it. Check and write share one step off
            // the main thread.
            QFuture<AfterWalk> judging =
                offMain(AppModel::writeLane(), [index, runtime, id = sourceID, problem = fresh.row->problem, now] {
                    const AfterWalk after = afterWalk(problem, ceilingOf(runtime, id, now));
                    if (after.problem) writeProblem(*index, id, *after.problem);
                    return after;
                });
            const AfterWalk after = co_await guard(std::move(judging));
            if (after.ready) ready.insert(sourceID);
            break;
        }
        }
    }

    // One reload after all links, not one per link; the cards are synced from the reloaded rows.
    QCoro::Task<void> reloading = model->reload();
    co_await guard(std::move(reloading));
    syncLinksUI(*model);

    QFuture<std::vector<ScanJob>> waiting = offMain([index, ready] {
        std::vector<ScanJob> jobs;
        try {
            jobs = scanJobsNow(*index);
        } catch (const std::exception&) {
            // An unreadable queue is an empty one: nothing is queued.
            return jobs;
        }
        // Jobs of paused, refused or failed links, and of sources outside this batch, stay in the
        // queue untouched.
        std::erase_if(jobs, [&](const ScanJob& job) { return !ready.contains(job.sourceID); });
        return dueForRetry(jobs, index->now());
    });
    const std::vector<ScanJob> due = co_await guard(std::move(waiting));
    // "ok" counts links ready to read, not links walked. Of three walks, one refused, one at its
    // ceiling and one under it, the line says links 3 and ok 1.
    if (model->services().journal)
        model->services().journal(QStringLiteral("link.walked"), {{QStringLiteral("links"), qint64(walks.size())},
                                                                  {QStringLiteral("ok"), qint64(ready.size())},
                                                                  {QStringLiteral("toRead"), qint64(due.size())}});
    if (due.empty()) co_return false;
    // A running engine is offered the jobs first, and if it takes them no second scan is needed.
    // If it declines, a new scan is queued only when new files are scanned automatically; with no
    // engine that setting is not asked.
    if (engine) {
        if (engine->add(due)) co_return false;
        if (!model->autoScanNewFiles()) co_return false;
    }
    // The user stopped work since the walks began: no scan starts again.
    if (model->stops() != stopsAtStart) co_return false;
    model->enqueue(Job::scan(), ScanAsk::listing);
    co_return true;
}

}  // namespace link_jobs

// Wraps the noting so that callers never see TaskEnded: a model that is gone, before or during the
// work, simply means no scan was queued.
QCoro::Task<bool> noteLinkOutcome(QPointer<AppModel> model, LinkWalks walks, std::shared_ptr<ScanEnginePort> engine,
                                  qint64 stopsAtStart) {
    if (!model) co_return false;
    try {
        QCoro::Task<bool> noting = link_jobs::noteOutcomes(TaskGuard(QPointer<QObject>(model.data()), {}), model,
                                                           std::move(walks), std::move(engine), stopsAtStart);
        const bool queued = co_await std::move(noting);
        co_return queued;
    } catch (const TaskEnded&) {
        co_return false;
    }
}

// Uses the index's own clock for the time, as the retry filter in the noting does.
std::vector<ScanJob> scanJobsNow(const Index& index) { return index.queue().scanJobs(index.now()); }

// MARK: opening a link

void openLinkInBrowser(AppModel& model, const SourceRow& source) {
    if (source.kind != SourceRow::Kind::dropboxLink || !source.link) return;
    const std::shared_ptr<SharedLinksPort>& links = model.services().links;
    if (!links || !model.services().desktop) return;
    // The address is asked for by source id, and without one nothing opens.
    if (const std::optional<QUrl> address = links->linkAddress(source.id)) model.services().desktop->openWebAddress(*address);
}

}  // namespace sonark
