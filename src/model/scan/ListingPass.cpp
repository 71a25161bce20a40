// The listing pass that begins every scan: each footage source is listed
// through its footage source, what it holds is stored in the index, its
// problem text is written, and the videos to read are picked.
//
// When Dropbox is connected and a source reaches a Dropbox folder, the
// Dropbox folders are listed in the background while the scan goes on (the
// follow-up takes their result); so are the shared links due to be walked
// again, whose listing here answers from what they saved, so that no link is
// walked twice in one scan. After the listings, a pass with a sign-in held marks the
// library as read under the current rules of reading Dropbox, and the woven
// Dropbox videos wait again when a daily whole-video allowance is set. The
// photo library is listed only when the photo-library port grants access.

#include "model/scan/ListingPass.h"
#include "model/dropbox/DropboxLife.h"

#include "core/ReasonTexts.h"
#include "dropbox/listing/DropboxListing.h"
#include "foundation/concurrency/Probe.h"
#include "footage/DropboxRoots.h"
#include "footage/FolderLocation.h"
#include "footage/FolderSurvey.h"
#include "index/IndexQueue.h"
#include "index/IndexSources.h"
#include "index/IndexWalk.h"
#include "index/SQLiteDB.h"
#include "links/LinkSecrets.h"
#include "foundation/concurrency/Clock.h"
#include "model/AppModel.h"
#include "model/IndexUse.h"
#include "model/links/LinkJobs.h"

#include <QDir>

#include <algorithm>

namespace sonark {

// MARK: the pure parts

namespace ListingPass {

namespace {

bool underFolder(const QString& relPath, const QStringList& folders) {
    for (const QString& folder : folders) {
        if (folder.isEmpty()) return true;
        if (relPath.startsWith(folder + u'/')) return true;
    }
    return false;
}

}  // namespace

std::vector<ScanJob> keepForScan(std::vector<ScanJob> waiting, const QSet<QString>& carry,
                                 const QSet<QString>& heldLinks, const std::map<QString, QStringList>& unreadable,
                                 bool everything, double now) {
    std::erase_if(waiting, [&](const ScanJob& job) {
        if (carry.contains(job.videoID) || heldLinks.contains(job.sourceID)) return true;
        const auto folders = unreadable.find(job.sourceID);
        return folders != unreadable.end() && underFolder(job.relPath, folders->second);
    });
    return everything ? waiting : dueForRetry(waiting, now);
}

void newestFirst(std::vector<ScanJob>& jobs) {
    std::stable_sort(jobs.begin(), jobs.end(), [](const ScanJob& a, const ScanJob& b) { return a.created > b.created; });
}

std::optional<QString> failureProblem(const SourceRow& source, const std::exception& failure) {
    using Kind = SourceRow::Kind;
    switch (source.kind) {
    case Kind::photos: return noPhotosText;
    case Kind::dropboxLink:
        // Never walked yet: the link jobs walk it, and their outcome speaks.
        if (dynamic_cast<const dropbox::DropboxListing::NotYet*>(&failure)) return std::nullopt;
        // A keyring that cannot answer is no verdict on the link.
        if (dynamic_cast<const links::KeyringUnavailable*>(&failure)) return std::nullopt;
        if (const auto* dropbox = dynamic_cast<const DropboxFailure*>(&failure))
            // The link's password is not read here: a refusal asks for one.
            return links::linkProblemText(*dropbox, false);
        return QString::fromStdString(failure.what());
    case Kind::dropbox:
        // Not listed yet: the background listing is under way and its end
        // says what the folder holds; a first scan shows no problem for it.
        if (dynamic_cast<const dropbox::DropboxListing::NotYet*>(&failure) ||
            dynamic_cast<const DropboxListingNotYet*>(&failure))
            return std::nullopt;
        return QString::fromStdString(failure.what());
    case Kind::videoFolder:
    case Kind::trackFolder: break;
    }
    if (const auto* skipped = dynamic_cast<const FolderWalker::SkippedRoot*>(&failure)) {
        switch (skipped->kind()) {
        case FolderWalker::Skip::marked:
            return QStringLiteral("Not read: this folder holds .sonark-skip. Remove that file to read it.");
        case FolderWalker::Skip::exports: return QStringLiteral("Not read: this folder holds Sonark's own exports.");
        default:
            return QStringLiteral(
                "Not read: this folder is a code project (it holds .git). Add the folder inside it that holds the "
                "videos.");
        }
    }
    if (const auto* unreadable = dynamic_cast<const FolderWalker::Unreadable*>(&failure))
        return FolderWalker::Unreadable::message(unreadable->why(), unreadable->inside());
    if (Probe::isNetworkRoot(QDir::cleanPath(source.path)))
        return ReasonText::shareGone.toString();
    return ReasonText::driveUnplugged.toString();
}

QString successProblem(const SourceRow& source, const FootageListing& listing, bool connected) {
    if (source.kind == SourceRow::Kind::dropboxLink) return !source.problem.isEmpty() && !connected ? QString() : source.problem;
    if (listing.unreadable.isEmpty()) return {};
    return FolderWalker::Unreadable::message(listing.unreadableWhy.value_or(FolderWalker::Unreadable::Why::noPermission),
                                             listing.unreadable.size());
}

bool isHeldLink(const SourceRow& source) {
    return source.kind == SourceRow::Kind::dropboxLink && links::isHoldingProblem(source.problem);
}

}  // namespace ListingPass

// MARK: one source's listing

namespace {

std::vector<SourceRow> asVector(const QList<SourceRow>& rows) { return {rows.begin(), rows.end()}; }

// The footage source of the row: the model's seam when a test set one.
std::shared_ptr<FootageSource> footageFor(const AppModel& model, const SourceRow& source,
                                          const QList<SourceRow>& sources, bool dropboxWait) {
    if (model.makeFootage) return model.makeFootage(source, asVector(sources), dropboxWait);
    // The photo library is the model's: access granted through it lists.
    FootageServices services = model.services().footage ? *model.services().footage : FootageServices{};
    services.photos = model.services().photosSource;
    return FootageSource::make(source, asVector(sources), dropboxWait, services);
}

// Writes are bookkeeping here: a failed one leaves the old text, and the
// listing goes on.
void setProblem(Index& index, const QString& sourceID, const QString& problem) {
    try {
        index.sources().setSourceProblem(sourceID, problem);
    } catch (const std::exception&) {
    }
}

void setMeta(Index& index, const QString& key, const std::optional<QString>& value) {
    try {
        index.setMeta(key, value);
    } catch (const std::exception&) {
    }
}

// The stored videos below the unreadable folders that the walk did not list,
// once each, in the order of the folders.
std::vector<IndexWalk::Found> knownUnder(const Index& index, const QString& sourceID, const QStringList& folders,
                                         const std::vector<IndexWalk::Found>& found) {
    QSet<QString> seen;
    for (const IndexWalk::Found& row : found) seen.insert(row.id);
    std::vector<IndexWalk::Found> extra;
    for (const QString& folder : folders)
        for (IndexWalk::Found& row : index.queue().foundUnder(sourceID, folder))
            if (!seen.contains(row.id)) {
                seen.insert(row.id);
                extra.push_back(std::move(row));
            }
    return extra;
}

QString heldHereKey(const QString& id) { return QStringLiteral("heldHere.") + id; }
QString leftOutKey(const QString& id) { return QStringLiteral("leftOut.") + id; }

// Both writes off the main thread, awaited by the caller.
QFuture<void> setProblemLater(std::shared_ptr<Index> index, QString sourceID, QString problem) {
    return offMain([index, sourceID, problem] { setProblem(*index, sourceID, problem); });
}
QFuture<void> setMetaLater(std::shared_ptr<Index> index, QString key, std::optional<QString> value) {
    return offMain([index, key, value] { setMeta(*index, key, value); });
}

void noteWholeUnreadable(const AppModel& model) {
    model.services().journal(QStringLiteral("walk.unreadable"), {{QStringLiteral("whole"), QStringLiteral("yes")}});
}

}  // namespace

QCoro::Task<FootageListing> AppModel::storeListing(SourceRow source, QList<SourceRow> sources, bool noDropboxWait) {
    const std::shared_ptr<Index> opened = index();
    TaskGuard guard(QPointer<QObject>(this), std::stop_token());
    const std::shared_ptr<FootageSource> footage = footageFor(*this, source, sources, !noDropboxWait);
    QFuture<FootageListing> listing = offMain([footage] { return footage->list(std::stop_token()); });
    std::optional<FootageListing> listed;
    std::optional<FolderWalker::Unreadable> wholeUnreadable;
    try {
        listed = co_await guard(std::move(listing));
    } catch (const FolderWalker::Unreadable& unreadable) {
        wholeUnreadable = unreadable;
    }
    if (wholeUnreadable) {
        if (opened) {
            QFuture<void> noting = setProblemLater(
                opened, source.id, FolderWalker::Unreadable::message(wholeUnreadable->why(), wholeUnreadable->inside()));
            co_await guard(std::move(noting));
        }
        noteWholeUnreadable(*this);
        throw FolderWalker::Unreadable(wholeUnreadable->why(), wholeUnreadable->inside());
    }
    FootageListing result = std::move(*listed);
    if (!opened) co_return result;
    if (source.kind == SourceRow::Kind::dropbox) {
        QFuture<void> noting = setMetaLater(opened, heldHereKey(source.id), result.throughThisMac.value_or(QString()));
        co_await guard(std::move(noting));
        co_return result;
    }
    if (source.kind != SourceRow::Kind::videoFolder) co_return result;
    if (!result.unreadable.isEmpty()) {
        QFuture<std::vector<IndexWalk::Found>> reading =
            offMain([opened, id = source.id, folders = result.unreadable, found = result.found] {
                return knownUnder(*opened, id, folders, found);
            });
        const std::vector<IndexWalk::Found> extra = co_await guard(std::move(reading));
        // Videos known below a folder that could not be read are listed again,
        // so that they are not taken for gone.
        result.found.insert(result.found.end(), extra.begin(), extra.end());
        if (result.walked) result.walked->insert(result.walked->end(), extra.begin(), extra.end());
        QFuture<void> noting = setProblemLater(opened, source.id, ListingPass::successProblem(source, result, false));
        co_await guard(std::move(noting));
    }
    QFuture<void> noting = setMetaLater(opened, leftOutKey(source.id), FolderWalker::summary(result.leftOut));
    co_await guard(std::move(noting));
    co_return result;
}

// MARK: the pass

namespace {

// Whether Dropbox is connected, this computer's Dropbox folders, and the
// enabled sources that reach Dropbox: Dropbox folders, and local folders that
// touch a Dropbox folder of this computer. Blocking: off the main thread.
struct DropboxPassInputs {
    bool connected = false;
    QStringList localFolders;
    QList<SourceRow> sources;
};

DropboxPassInputs dropboxPassInputs(DropboxPort& dropbox, const QList<SourceRow>& footage) {
    DropboxPassInputs reach;
    reach.connected = dropbox.available() && dropbox.isConnected();
    if (!reach.connected) return reach;
    reach.localFolders = dropbox.localFolders();
    for (const SourceRow& source : footage) {
        if (!source.enabled) continue;
        if (source.kind == SourceRow::Kind::dropbox ||
            (source.kind == SourceRow::Kind::videoFolder && !DropboxRoots::parts(source.path, reach.localFolders).isEmpty()))
            reach.sources << source;
    }
    return reach;
}

bool photosListed(PhotosStatus status) { return status == PhotosStatus::authorized || status == PhotosStatus::limited; }

// The index refused the walk store: the folder is not at fault, so its
// problem stays; the journal tells what happened, and the scan's end shows it.
void noteRefusedWalk(const AppModel& model, int code) {
    model.services().journal(QStringLiteral("index.writeFailed"),
                             {{QStringLiteral("what"), QStringLiteral("walk")}, {QStringLiteral("code"), code}});
}

// Whether the failure came from storing the walk, not from listing.
struct WalkRefused : std::runtime_error {
    explicit WalkRefused(const SQLiteDB::Failure& failure) : std::runtime_error(failure.what()), code(failure.resultCode()) {}
    int code;
};

}  // namespace

QCoro::Task<ListingOutcome> AppModel::listBeforeScan(ListingAsk ask) {
    TaskGuard guard(QPointer<QObject>(this), std::stop_token());
    ListingOutcome outcome;
    const std::shared_ptr<Index> opened = index();
    if (!opened) co_return outcome;

    // Problems of Dropbox folders from an earlier pass are stale now.
    QStringList stale;
    for (const SourceRow& source : ask.footage)
        if (source.kind == SourceRow::Kind::dropbox && !source.problem.isEmpty()) stale << source.id;
    if (!stale.isEmpty()) {
        QFuture<void> clearing = offMain([opened, stale] {
            for (const QString& id : stale) setProblem(*opened, id, QString());
        });
        co_await guard(std::move(clearing));
        QCoro::Task<void> reloading = reload();
        co_await guard(std::move(reloading));
    }

    outcome.stopCount = stops();
    // The Dropbox folders are listed in the background: the scan reads what
    // the index knows meanwhile, and the follow-up takes the result.
    if (const std::shared_ptr<DropboxPort> dropbox = services().dropbox) {
        QFuture<DropboxPassInputs> reaching =
            offMain([dropbox, footage = ask.footage] { return dropboxPassInputs(*dropbox, footage); });
        DropboxPassInputs reach = co_await guard(std::move(reaching));
        outcome.connected = reach.connected;
        if (reach.connected && !reach.sources.isEmpty()) {
            dropboxPassStop = std::stop_source();
            outcome.dropboxListing = true;
            outcome.dropboxSources = reach.sources;
            outcome.dropboxListed = offMain([dropbox, footage = ask.footage, local = reach.localFolders,
                                             stop = dropboxPassStop.get_token()] {
                return dropbox->listAllFolders(footage, local, stop);
            });
        }
    }
    // The due shared links are walked in the background too, under the same
    // stop as the Dropbox listing.
    if (outcome.connected) {
        const std::shared_ptr<SharedLinksPort> links = services().links;
        QFuture<QList<SourceRow>> finding = offMain([links, footage = ask.footage, now = Clock::shared()->wall()] {
            return links ? links->linksDueForListing(footage, now) : QList<SourceRow>();
        });
        const QList<SourceRow> due = co_await guard(std::move(finding));
        if (!due.isEmpty()) {
            if (dropboxPassStop.stop_requested()) dropboxPassStop = std::stop_source();
            if (const std::optional<LinkWalkParts> parts = modelLinkWalkParts(*this, dropboxPassStop.get_token())) {
                outcome.linkListing = true;
                outcome.linkWalks = std::make_shared<LinkWalksUnderWay>(LinkWalksUnderWay{startLinkWalks(due, *parts)});
            }
        }
    }
    const bool photosAllowed = photosListed(libraryPhotosStatus());

    for (SourceRow source : ask.footage) {
        if (source.kind == SourceRow::Kind::dropboxLink && source.problem == ListingPass::linkGoneText) continue;
        if (source.kind == SourceRow::Kind::photos && !photosAllowed) continue;
        if (source.kind == SourceRow::Kind::videoFolder) {
            QFuture<SourceRow> refreshing = offMain([opened, source]() mutable {
                FolderWalker::refreshSourceLocation(source, &opened->sources());
                return source;
            });
            source = co_await guard(std::move(refreshing));
        }
        const bool network = source.kind == SourceRow::Kind::dropboxLink ? outcome.connected : outcome.dropboxListing;
        std::optional<FootageListing> listing;
        std::exception_ptr failure;
        try {
            QCoro::Task<FootageListing> listingTask = storeListing(source, sources(), network);
            listing = co_await guard(std::move(listingTask));
        } catch (const TaskEnded&) {
            throw;
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
        if (listing) {
            if (listing->walked && listing->root) {
                const auto changes = footageChanges().find(source.id);
                outcome.walked[source.id] = WalkedListing{
                    *listing->walked, *listing->root,
                    changes == footageChanges().end() ? std::nullopt : std::optional<qint64>(changes->second)};
            }
            QFuture<bool> storing = offMain([opened, id = source.id, found = listing->found] {
                try {
                    opened->walks().applyWalk(id, found);
                } catch (const SQLiteDB::Failure& refused) {
                    throw WalkRefused(refused);
                }
                return true;
            });
            try {
                co_await guard(std::move(storing));
            } catch (const TaskEnded&) {
                throw;
            } catch (const std::exception&) {
                failure = std::current_exception();
            }
        }
        if (!failure) {
            QFuture<void> noting =
                setProblemLater(opened, source.id, ListingPass::successProblem(source, *listing, outcome.connected));
            co_await guard(std::move(noting));
            if (!listing->unreadable.isEmpty()) outcome.unreadable[source.id] = listing->unreadable;
            continue;
        }
        std::optional<QString> failedProblem;
        try {
            std::rethrow_exception(failure);
        } catch (const WalkRefused& refused) {
            noteRefusedWalk(*this, refused.code);
            if (!outcome.walkRefused) outcome.walkRefused = refused.code;
        } catch (const std::exception& e) {
            failedProblem = ListingPass::failureProblem(source, e);
            if (dynamic_cast<const FolderWalker::Unreadable*>(&e)) outcome.unreadable[source.id] = QStringList{QString()};
        }
        if (failedProblem) {
            QFuture<void> noting = setProblemLater(opened, source.id, *failedProblem);
            co_await guard(std::move(noting));
        }
    }

    // Listed with a sign-in held: the library is read under the current
    // rules of reading Dropbox from now on.
    if (const std::shared_ptr<DropboxPort> dropbox = services().dropbox) {
        QFuture<void> marking = offMain([opened, dropbox] {
            if (dropboxRulesCurrent(*opened)) return;
            if (dropbox->available() && dropbox->isConnected()) markDropboxRulesCurrent(*opened);
        });
        co_await guard(std::move(marking));
    }
    QCoro::Task<void> reloading = reload();
    co_await guard(std::move(reloading));
    // With a daily whole-video allowance the woven Dropbox videos wait again,
    // so that this scan's pick below takes them.
    QCoro::Task<void> queueingWoven = queueWovenVideos();
    co_await guard(std::move(queueingWoven));

    for (const SourceRow& source : sources())
        if (ListingPass::isHeldLink(source)) outcome.heldLinks.insert(source.id);

    QFuture<std::vector<ScanJob>> picking =
        offMain([opened, carry = ask.carry, held = outcome.heldLinks, unreadable = outcome.unreadable,
                 everything = ask.persons] { return jobsForScan(*opened, carry, held, unreadable, everything); });
    outcome.jobs = co_await guard(std::move(picking));
    if (!homePathDone()) ListingPass::newestFirst(outcome.jobs);
    co_return outcome;
}

}  // namespace sonark
