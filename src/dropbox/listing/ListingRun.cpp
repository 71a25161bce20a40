// Listing runs of one Dropbox folder: the ask, the catch-up from a saved
// cursor, the first listing (resumed from its partial file), the routing of
// failures into waits and give-ups, the retry job and the dropping of cursors.
#include "dropbox/listing/ListingRun.h"

#include "dropbox/listing/DropboxListingEvents.h"

#include "core/DropboxFailure.h"
#include "core/NetworkFailure.h"
#include "footage/DropboxPorts.h"
#include "foundation/Journal.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/KeyedGate.h"
#include "foundation/concurrency/ThreadPool.h"

#include <atomic>

namespace sonark::dropbox::DropboxListing {

namespace {

// A first listing writes its partial file at most this often (seconds).
constexpr double partialEvery = 10;
// Progress is journaled every this many pages.
constexpr int progressEvery = 25;
// Asks within this many seconds of a passing failure get its Waiting.
constexpr double recentSeconds = 60;

// Retries run apart from their callers, at a low priority.
ThreadPool& retryPool() {
    static ThreadPool* pool = new ThreadPool({QStringLiteral("sonark-relist"), 16, 10, 60});
    return *pool;
}

std::atomic<std::uint64_t> retryJobs{0};

void runStopCheck(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancellationError();
}

void noteChanged() { emit DropboxListingEvents::shared().changed(); }

State freshState(const QString& normal) {
    State s;
    s.folder = normal;
    s.markers = QSet<QString>();
    return s;
}

qint64 videoCount(const State& s) { return qint64(s.videos.size()); }

bool isReset(const DropboxFailure& failure) { return failure.kind() == DropboxFailure::Kind::reset; }

// The partial file of a first listing is gone, and so is its memoized problem.
void forgetPartial(const QString& key) {
    removeSaved(partialKey(key));
    Live& live = Live::shared();
    std::lock_guard guard(live.lock);
    live.problems.remove(partialKey(key));
}

// The running retry `self` of the key is done.
void endRunning(const QString& key, const Retry& self) {
    Live& live = Live::shared();
    std::lock_guard guard(live.lock);
    if (const auto it = live.running.find(key); it != live.running.end() && it.value() == self) live.running.erase(it);
}

}  // namespace

KeyedGate& gate() {
    static KeyedGate* made = new KeyedGate;
    return *made;
}

QString whyOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return failureWhy(e);
    } catch (...) {
    }
    return QStringLiteral("error");
}

bool isCancellation(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (const NetworkFailure& failure) {
        return failure.networkCode() == NetworkFailure::Code::cancelled;
    } catch (...) {
    }
    return false;
}

void setActivity(const std::optional<Activity>& activity, const QString& key) {
    bool changed = false;
    {
        Live& live = Live::shared();
        std::lock_guard guard(live.lock);
        changed = live.set(activity, key);
    }
    if (changed) noteChanged();
}

// --- the ask -------------------------------------------------------------------

State list(const QString& key, const QString& folder, const Client& client, std::stop_token stop) {
    Live& live = Live::shared();
    std::optional<Retry> replaced;
    {
        std::lock_guard guard(live.lock);
        if (std::optional<Waiting> recent = live.recentCut(key, recentSeconds)) throw *recent;
        if (const auto it = live.waiting.find(key); it != live.waiting.end()) {
            replaced = it.value();
            live.waiting.erase(it);
        }
    }
    // An ask replaces a retry that waits; the tries count stays.
    if (replaced) replaced->cancel();

    // The wait behind another run of the folder ends on a stop: that run may
    // take minutes, and its activity is its own, so nothing else is touched.
    KeyedGate::Holder held = gate().acquire(key, stop);
    if (!held) throw CancellationError();
    std::optional<State> state;
    std::exception_ptr error;
    try {
        state = run(key, folder, client, stop);
    } catch (...) {
        error = std::current_exception();
    }
    held.release();
    if (error) std::rethrow_exception(failed(error, key, folder, client));
    {
        std::lock_guard guard(live.lock);
        live.settle(key);
    }
    noteChanged();
    return std::move(*state);
}

// --- a run ---------------------------------------------------------------------

State run(const QString& key, const QString& folder, const Client& client, std::stop_token stop) {
    const QString normal = normalizedFolder(folder);
    const std::optional<State> saved = readSaved(key);
    State working = saved && saved->folder == normal ? *saved : freshState(normal);
    // A new run clears the folder's old problem at once.
    if (working.problem) {
        working.problem.reset();
        save(working, key);
        noteChanged();
    }
    if (!working.markers) {
        working.markers = guessMarkers(working);
        journal(QStringLiteral("dropbox.markersGuessed"), {{QStringLiteral("exports"), qint64(working.markers->size())}});
    }
    if (!working.cursor) return listFromStart(key, folder, client, stop);

    // Catch-up: every page is saved with its cursor, so the saved cursor never
    // runs ahead of the saved videos.
    qint64 entries = 0;
    try {
        DropboxFolders::Page page = client->listFolderContinue(*working.cursor, stop);
        for (;;) {
            DropboxListing::apply(page.entries, working);
            entries += qint64(page.entries.size());
            working.cursor = page.cursor;
            if (page.hasMore) {
                working.complete = false;
                save(working, key);
                runStopCheck(stop);
                page = client->listFolderContinue(page.cursor, stop);
                continue;
            }
            working.complete = true;
            working.listedAt = Clock::shared()->wall();
            working.problem.reset();
            save(working, key);
            if (entries > 0)
                journal(QStringLiteral("dropbox.changes"),
                        {{QStringLiteral("entries"), entries}, {QStringLiteral("videos"), videoCount(working)}});
            return working;
        }
    } catch (const DropboxFailure& failure) {
        if (!isReset(failure)) throw;
    }
    // Dropbox refused the cursor: list from the start; the main file keeps
    // its videos until that listing completes.
    journal(QStringLiteral("dropbox.cursorReset"), {{QStringLiteral("videos"), videoCount(working)}});
    return listFromStart(key, folder, client, stop);
}

State listFromStart(const QString& key, const QString& folder, const Client& client, std::stop_token stop) {
    const QString normal = normalizedFolder(folder);
    const bool whole = normal.isEmpty();
    const QString partial = partialKey(key);
    State working = freshState(normal);
    std::optional<DropboxFolders::Page> page;

    const std::optional<State> resumable = readSaved(partial);
    if (resumable && resumable->folder == normal && resumable->cursor) {
        setActivity(Listing{videoCount(*resumable)}, key);
        try {
            page = client->listFolderContinue(*resumable->cursor, stop);
        } catch (const DropboxFailure& failure) {
            if (!isReset(failure)) throw;
            forgetPartial(key);
        }
        if (page) {
            working = *resumable;
            if (!working.markers) working.markers = guessMarkers(working);
            journal(QStringLiteral("dropbox.listing"), {{QStringLiteral("resumed"), true},
                                                        {QStringLiteral("videos"), videoCount(working)},
                                                        {QStringLiteral("whole"), whole}});
        }
    }
    if (!page) {
        journal(QStringLiteral("dropbox.listing"), {{QStringLiteral("whole"), whole}});
        setActivity(Listing{0}, key);
        page = client->listFolder(folder, true, stop);
    }

    double lastPartialSave = Clock::shared()->awake();
    bool restarted = false;
    int pageNumber = 1;
    for (;;) {
        runStopCheck(stop);
        DropboxListing::apply(page->entries, working);
        working.cursor = page->cursor;
        setActivity(Listing{videoCount(working)}, key);
        if (!page->hasMore) {
            working.complete = true;
            working.listedAt = Clock::shared()->wall();
            save(working, key);
            forgetPartial(key);
            journal(QStringLiteral("dropbox.listed"), {{QStringLiteral("videos"), videoCount(working)},
                                                       {QStringLiteral("pages"), pageNumber},
                                                       {QStringLiteral("whole"), whole}});
            return working;
        }
        ++pageNumber;
        if (Clock::shared()->awake() - lastPartialSave > partialEvery) {
            save(working, partial);
            lastPartialSave = Clock::shared()->awake();
        }
        if (pageNumber % progressEvery == 0)
            journal(QStringLiteral("dropbox.listingProgress"),
                    {{QStringLiteral("pages"), pageNumber}, {QStringLiteral("videos"), videoCount(working)}});
        const QString cursor = page->cursor;
        try {
            page = client->listFolderContinue(cursor, stop);
        } catch (const DropboxFailure& failure) {
            if (isReset(failure) && !restarted) {
                // Refused once in this listing: start over, from a fresh state.
                journal(QStringLiteral("dropbox.cursorReset"),
                        {{QStringLiteral("videos"), videoCount(working)}, {QStringLiteral("listing"), true}});
                forgetPartial(key);
                working = freshState(normal);
                restarted = true;
                pageNumber = 1;
                page = client->listFolder(folder, true, stop);
                continue;
            }
            // The next run resumes from the last page applied.
            save(working, partial);
            throw;
        } catch (...) {
            save(working, partial);
            throw;
        }
    }
}

// --- failures and retries ----------------------------------------------------------

std::exception_ptr failed(const std::exception_ptr& failure, const QString& key, const QString& folder,
                          const Client& client) {
    if (isCancellation(failure)) {
        setActivity(std::nullopt, key);
        return failure;
    }
    Live& live = Live::shared();
    int tries = 0;
    {
        std::lock_guard guard(live.lock);
        tries = live.tries.value(key, 0);
    }
    const bool passing = isPassing(failure);
    if (passing && tries < int(waits.size())) {
        const double wait = waits[std::size_t(tries)];
        const QString reason = failureText(failure, wait);
        const double now = Clock::shared()->wall();
        const Waiting waiting(reason, now + wait, failure);
        journal(QStringLiteral("dropbox.listingWaits"), {{QStringLiteral("why"), whyOf(failure)},
                                                          {QStringLiteral("seconds"), wait},
                                                          {QStringLiteral("try"), tries + 1}});
        const Retry retry{std::stop_source(), ++retryJobs};
        std::optional<Retry> replaced;
        {
            std::lock_guard guard(live.lock);
            live.tries.insert(key, tries + 1);
            if (const auto it = live.waiting.find(key); it != live.waiting.end()) replaced = it.value();
            live.waiting.insert(key, retry);
            live.cut.insert(key, Cut{now, waiting});
        }
        if (replaced) replaced->cancel();
        // Said before the retry can run: a retry that ends first would
        // otherwise find its settled activity replaced by this stale wait.
        setActivity(WaitingFor{reason, now + wait}, key);
        retryPool().enqueue([wait, key, folder, client, tries, retry] { carryOn(wait, key, folder, client, tries, retry); });
        return std::make_exception_ptr(waiting);
    }
    bool wasActive = false;
    {
        std::lock_guard guard(live.lock);
        wasActive = live.activity.contains(key);
        live.settle(key);
    }
    if (wasActive) noteChanged();
    setProblem(failureText(failure, std::nullopt), key, folder);
    if (passing)
        journal(QStringLiteral("dropbox.listingGaveUp"),
                {{QStringLiteral("why"), whyOf(failure)}, {QStringLiteral("tries"), tries}});
    return failure;
}

void carryOn(double wait, const QString& key, const QString& folder, const Client& client, int tries,
             const Retry& self) {
    const std::stop_token stop = self.stop.get_token();
    // A stopped sleep goes on to the promotion, which then ends the job.
    Clock::shared()->sleep(wait, stop);
    Live& live = Live::shared();
    {
        std::lock_guard guard(live.lock);
        if (!live.promote(key, self)) return;
    }
    KeyedGate::Holder held = gate().acquire(key, stop);
    if (!held) {
        endRunning(key, self);
        return;
    }
    std::exception_ptr error;
    try {
        run(key, folder, client, stop);
    } catch (...) {
        error = std::current_exception();
    }
    held.release();
    if (!error) {
        {
            std::lock_guard guard(live.lock);
            live.settle(key);
        }
        noteChanged();
        journal(QStringLiteral("dropbox.carriedOn"), {{QStringLiteral("tries"), tries + 1}});
        emit DropboxListingEvents::shared().carriedOn(key);
    } else {
        failed(error, key, folder, client);
    }
    endRunning(key, self);
}

void dropCursors() {
    stopAll();
    dropSavedCursors();
}

}  // namespace sonark::dropbox::DropboxListing
