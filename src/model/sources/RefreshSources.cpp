// The refresh that follows a scan's background listing of Dropbox folders:
// the sources that listing covers are walked again and stored, the Dropbox
// folders' problems brought up to date, and the videos now due handed to the
// running scan or to a new one.
//
// On this system Dropbox is never connected, so no background listing starts
// and nothing calls this yet; the Dropbox side is reached only through the
// model's Dropbox port.

#include "footage/DropboxRoots.h"
#include "footage/FolderFootage.h"
#include "index/Index.h"
#include "index/IndexSources.h"
#include "index/IndexWalk.h"
#include "index/RunChores.h"
#include "model/AppModel.h"

#include <algorithm>
#include <optional>

namespace sonark {

namespace {

// A Dropbox folder's listing or walk store failed: its problem becomes what
// the listing says of its folder, unless that folder's listing waits (then
// the row stays as it was, and none is given). A listing not finished yet
// clears nothing it does not know.
std::optional<SourceRow> dropboxFailureRow(const DropboxPort& dropbox, SourceRow row, const QList<SourceRow>& sources,
                                           const QStringList& localFolders, const std::exception& error) {
    const QString path = row.path == u"/" ? QString() : row.path;
    const QString key = dropbox.coveringFolder(path, sources, localFolders).value_or(QString());
    if (dropbox.listingWaits(key)) return std::nullopt;
    if (const std::optional<QString> saved = dropbox.problem(key))
        row.problem = *saved;
    else if (dynamic_cast<const DropboxListingNotYet*>(&error))
        row.problem = QString();
    else
        row.problem = dropbox.listingProblem(error);
    return row;
}

// Whether a footage folder changed since the scan's listing walked it: the
// model's count of its changes against the one the listing saw (none counts
// as no change).
bool folderChangedSince(const AppModel::ById<qint64>& counts, const QString& id, const WalkedListing& walked) {
    const auto now = counts.find(id);
    return (now == counts.end() ? 0 : now->second) != walked.changes.value_or(0);
}

// The walk's rows with the online-only files that the saved Dropbox listing
// confirms made readable; the disk is not walked again.
std::vector<IndexWalk::Found> fromSavedListing(const SourceRow& row, const QList<SourceRow>& sources,
                                               const WalkedListing& walked) {
    const std::vector<SourceRow> others(sources.begin(), sources.end());
    const FolderFootage footage(row, FolderFootage::nestedSources(row, others), others, FootageServices{}, false);
    return footage.onlineOnlyFromDropbox(walked.walked, walked.root, std::stop_token());
}

QVariantMap listedFields(const std::map<QString, bool>& listings, std::size_t toRead) {
    const auto ok = std::count_if(listings.begin(), listings.end(), [](const auto& entry) { return entry.second; });
    return {{QStringLiteral("listings"), qint64(listings.size())},
            {QStringLiteral("ok"), qint64(ok)},
            {QStringLiteral("toRead"), qint64(toRead)}};
}

}  // namespace

QCoro::Task<bool> AppModel::refreshSources(std::map<QString, bool> listings, std::map<QString, WalkedListing> changes,
                                           QList<SourceRow> sources, std::shared_ptr<ScanEnginePort> engine,
                                           qint64 stopsAtStart) {
    const std::shared_ptr<Index> opened = index();
    if (!opened) co_return false;
    TaskGuard guard(QPointer<QObject>(this), std::stop_token());

    QFuture<QStringList> finding = offMain([] { return DropboxRoots::local(); });
    const QStringList localFolders = co_await guard(std::move(finding));

    for (const SourceRow& given : sources) {
        QFuture<SourceRow> looking = offMain([opened, given] {
            try {
                return opened->sources().source(given.id).value_or(given);
            } catch (const std::exception&) {
                return given;
            }
        });
        const SourceRow row = co_await guard(std::move(looking));
        std::vector<IndexWalk::Found> found;
        std::exception_ptr failure;
        try {
            const auto walked = changes.find(row.id);
            if (row.kind == SourceRow::Kind::videoFolder && walked == changes.end()) continue;
            if (row.kind == SourceRow::Kind::videoFolder && !folderChangedSince(footageChanges(), row.id, walked->second)) {
                QFuture<std::vector<IndexWalk::Found>> confirming =
                    offMain([row, all = this->sources(), entry = walked->second] { return fromSavedListing(row, all, entry); });
                found = co_await guard(std::move(confirming));
            } else {
                QCoro::Task<FootageListing> listing = storeListing(row, this->sources(), true);
                FootageListing listed = co_await guard(std::move(listing));
                found = std::move(listed.found);
            }
            QFuture<void> storing = offMain([opened, id = row.id, found] { opened->walks().applyWalk(id, found); });
            co_await guard(std::move(storing));
        } catch (const TaskEnded&) {
            throw;
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
        if (row.kind != SourceRow::Kind::dropbox) continue;
        if (!failure) {
            if (row.problem.isEmpty()) continue;
            SourceRow cleared = row;
            cleared.problem = QString();
            QFuture<void> clearing = offMain([opened, cleared] {
                try {
                    opened->sources().saveSource(cleared);
                } catch (const std::exception&) {
                }
            });
            co_await guard(std::move(clearing));
            continue;
        }
        std::optional<SourceRow> noted;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            noted = dropboxFailureRow(*services_.dropbox, row, this->sources(), localFolders, error);
        }
        if (!noted) continue;
        // The save is bookkeeping: a failure leaves the old text.
        QFuture<void> noting = offMain([opened, problem = *noted] {
            try {
                opened->sources().saveSource(problem);
            } catch (const std::exception&) {
            }
        });
        co_await guard(std::move(noting));
    }

    QCoro::Task<void> reloading = reload();
    co_await guard(std::move(reloading));

    QSet<QString> ids;
    for (const SourceRow& source : sources) ids.insert(source.id);
    QFuture<std::vector<ScanJob>> reading = offMain([opened, ids] {
        const double now = opened->now();
        std::vector<ScanJob> jobs = RunChores::scanJobsOrNone(*opened, now);
        std::erase_if(jobs, [&](const ScanJob& job) { return !ids.contains(job.sourceID); });
        return dueForRetry(jobs, now);
    });
    const std::vector<ScanJob> due = co_await guard(std::move(reading));
    services_.journal(QString::fromLatin1("dropbox.listedInBackground"), listedFields(listings, due.size()));
    if (due.empty()) co_return false;

    if (engine) {
        if (engine->add(due)) co_return false;
        if (!autoScanNewFiles()) co_return false;
    }
    if (stops() != stopsAtStart) co_return false;
    enqueue(Job::scan(), ScanAsk::listing);
    co_return true;
}

}  // namespace sonark
