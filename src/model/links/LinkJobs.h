#pragma once

// The link jobs of every scan: which link sources are due to be listed again,
// walking them (one walk per link at a time, a few links at once, each within
// its time budget), and noting what the walks found: problems, notes, stored
// listings, and the link videos ready to read, handed to the running scan or
// queued as a scan of their own. Besides, opening a link in the browser.

#include "core/DropboxFailure.h"
#include "core/Rows.h"
#include "dropbox/client/DropboxHosts.h"
#include "index/ScanJob.h"
#include "links/LinkListing.h"

#include <QCoro/QCoroTask>

#include <QFuture>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace sonark {

class AppModel;
class Index;
class ScanEnginePort;
namespace links {
class LinkLister;
class LinkRuntime;
}  // namespace links

// The outcome of walking one link.
struct LinkWalk {
    enum class Kind {
        walked,  // the walk returned; `listing` is the link's listing as it left it
        closed,  // the link cannot be read as it is; `failure` says why
        failed,  // a passing failure; `note` is its wording for the link's card
    };
    Kind kind = Kind::failed;
    links::LinkListing::State listing;
    std::optional<DropboxFailure> failure;
    QString note;
    // Failed because the work was stopped: nothing to say on the card.
    bool stopped = false;

    static LinkWalk walkedWith(links::LinkListing::State listing);
    static LinkWalk closedBy(DropboxFailure failure);
    static LinkWalk failedWith(QString note);
    static LinkWalk stoppedEarly();
};

// Per link source id, the outcome of its walk.
using LinkWalks = std::map<QString, LinkWalk>;

// The walks a scan's listing pass started.
struct LinkWalksUnderWay {
    QFuture<LinkWalks> walks;
};

namespace link_jobs {
// A complete listing younger than this (seconds) is not walked again.
inline constexpr double freshFor = 120;
// The time budget of one link's walk (awake seconds).
inline constexpr double walkBudget = 600;
// Walks block their thread: at most this many run at once, the rest wait in order.
inline constexpr int walksAtOnce = 4;
}  // namespace link_jobs

// Whether the link source is due to be walked at `now` (seconds since 1970):
// an enabled link source with a links row whose link still works, with a
// problem (tried again at every scan), or whose stored listing is missing,
// of another link, unfinished, or finished 120 s ago or more. Reads the
// stored listing: blocking, off the main thread.
bool isDueForListing(const SourceRow& source, double now, links::LinkListing& listings);
// The due ones of `sources`, in their order.
QList<SourceRow> linksDueForListing(const QList<SourceRow>& sources, double now, links::LinkListing& listings);

// What the walks go through.
struct LinkWalkParts {
    std::shared_ptr<links::LinkRuntime> runtime;  // secrets, listings, walk gate
    std::shared_ptr<links::LinkLister> lister;    // the walk's calls to Dropbox
    dropbox::DropboxHosts hosts;                  // for the link's hash in the journal
    std::function<void(const QString& event, const QVariantMap& fields)> journal;
    std::stop_token stop;  // the scan's stop: reaches every walk before its next page
    double budget = link_jobs::walkBudget;
};

// One link's walk: its link text and password from the keyring, its key held
// in the walk gate, the walk, the walking count cleared. A missing link text
// closes the link without a request ("link.closed" why=linkLost); a keyring
// that does not answer fails it (no verdict on the link). Blocking.
LinkWalk walkLink(const SourceRow& source, const LinkWalkParts& parts);
// Every given source with a links row walked on threads of the walks' own,
// at most walksAtOnce at once, the rest in order; the future ends when all
// are done. Returns at once; any thread.
QFuture<LinkWalks> startLinkWalks(const QList<SourceRow>& sources, const LinkWalkParts& parts);
// The same, waited for. Blocking: off the main thread.
LinkWalks walkLinks(const QList<SourceRow>& sources, const LinkWalkParts& parts);

// The parts of the model's walks: its links runtime and client, the journal
// posted to the main thread. Main thread. None without a client to walk with.
std::optional<LinkWalkParts> modelLinkWalkParts(AppModel& model, std::stop_token stop);

// Notes the walks into the model: problems and notes, stored listings, the
// ceiling, a reload, "link.walked"; then the link videos ready to read go to
// `engine` when it takes them, or a scan is queued (reason listing) unless the
// user stopped work since `stopsAtStart` or a running engine refused them and
// new files do not start scans by themselves. True when it queued a scan.
// Main thread.
QCoro::Task<bool> noteLinkOutcome(QPointer<AppModel> model, LinkWalks walks, std::shared_ptr<ScanEnginePort> engine,
                                  qint64 stopsAtStart);

// The videos the index has waiting now. Throws the index's failure. Blocking.
std::vector<ScanJob> scanJobsNow(const Index& index);

// Opens the link on Dropbox's web site in the browser; nothing when the source
// has no links row or no usable link is kept. Nothing journaled, no notice.
void openLinkInBrowser(AppModel& model, const SourceRow& source);

}  // namespace sonark
