#pragma once

// Listing runs: bringing one Dropbox folder's saved listing up to date with
// Dropbox's recursive listing and its cursors, resuming a cut-off first
// listing, retrying after a passing failure, and the pass that lists every
// Dropbox folder the sources reach.
//
// Threads: every call here blocks its caller (never the Qt main thread) and
// ends early, with CancellationError, when its stop token is requested: a stop
// is looked at between pages, and a wait for the folder's gate ends on it too.
// One run per folder key holds the process-wide listings gate at a time.
// Waits and dates go through the kit's clock (Clock::shared()).
//
// A retry after a passing failure is a job of its own on a small niced pool:
// it outlives the caller whose run failed, and only a later ask for the same
// folder, a new wait, a settled listing or stopAll/dropCursors ends it.

#include "core/Rows.h"
#include "dropbox/listing/DropboxFolders.h"
#include "dropbox/listing/DropboxListing.h"
#include "dropbox/listing/ListingLive.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace sonark {
class KeyedGate;
}

namespace sonark::dropbox::DropboxListing {

// The listing calls a run makes; a retry keeps the client alive until it ends.
using Client = std::shared_ptr<DropboxFolders>;

// The gate that lets one run per folder key work at a time (made on first use).
KeyedGate& gate();

// Brings the folder's listing up to date and gives it (complete, dated, with
// the cursor of its last page). Throws the folder's Waiting when a retry is
// pending from a failure less than 60 s old or was just scheduled,
// CancellationError when stopped, and the failure itself when the run gave up.
// `folder` is the path as written in its source, "" for the whole Dropbox.
State list(const QString& key, const QString& folder, const Client& client, std::stop_token stop);
// The body of a run: a catch-up from the saved cursor, else a first listing.
// The caller holds the gate for the key.
State run(const QString& key, const QString& folder, const Client& client, std::stop_token stop);
// A first listing, resumed from the partial file when one of this folder has
// a cursor.
State listFromStart(const QString& key, const QString& folder, const Client& client, std::stop_token stop);
// Routes a failed run: clears the activity of a cancelled one, schedules a
// retry after a passing failure while waits are left, else gives up (saves
// the problem). Gives the error the caller throws.
std::exception_ptr failed(const std::exception_ptr& failure, const QString& key, const QString& folder,
                          const Client& client);
// The body of a retry job: sleeps `wait` seconds (ended early by the retry's
// stop), then lists the folder as an ask does; `tries` is the count of passing
// failures before the one that scheduled it.
void carryOn(double wait, const QString& key, const QString& folder, const Client& client, int tries,
             const Retry& self);
// Sets (or clears) the folder's activity; emits `changed` when it changed.
void setActivity(const std::optional<Activity>& activity, const QString& key);
// Makes every saved listing start again from the beginning: retries stop,
// partial files go, every cursor is dropped (the videos stay served).
void dropCursors();

// The journal's short code of a failure ("why"): a Waiting's is its
// underlying failure's.
QString whyOf(const std::exception_ptr& error);
// Whether the error is a stop: CancellationError or a request cancelled.
bool isCancellation(const std::exception_ptr& error);

// --- every Dropbox folder at once --------------------------------------------

struct ToList {
    QString folder;       // as written in its source, "" for the whole Dropbox
    bool synced = false;  // also reached through a local folder in a Dropbox folder

    bool operator==(const ToList&) const = default;
};
// The folders a pass lists, by folder key: nested folders collapse into their
// outermost one; synced when an enabled local video folder reaches it.
std::map<QString, ToList> foldersToList(const std::vector<SourceRow>& sources, const QStringList& localDropboxFolders);

// Lists one folder; whether it ended with a listing. A failure is journaled
// ("dropbox.listFailed") and never thrown.
bool listOne(const QString& key, const ToList& what, const Client& client, std::stop_token stop);

// Lists every folder of foldersToList, at most `concurrentFolders` at once;
// per folder key, whether its listing succeeded. Returns once every run
// ended; never throws (a stop ends the runs, which count as false).
inline constexpr int concurrentFolders = 8;
std::map<QString, bool> listAll(const std::vector<SourceRow>& sources, const QStringList& localDropboxFolders,
                                const Client& client, std::stop_token stop);

}  // namespace sonark::dropbox::DropboxListing
