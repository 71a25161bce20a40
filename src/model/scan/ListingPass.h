#pragma once

// The listing pass that begins every scan: what the scan job hands it, what
// it hands back, and its pure parts.

#include "core/DropboxFailure.h"
#include "core/Rows.h"
#include "footage/FootageSource.h"
#include "index/IndexWalk.h"
#include "index/ScanJob.h"
#include "links/LinkProblems.h"

#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace sonark {

// The shared links' walks a pass started (model/links/LinkJobs.h).
struct LinkWalksUnderWay;

// What the scan job hands the listing pass.
struct ListingAsk {
    QList<SourceRow> footage;  // the enabled sources that are not tracks folders, in the model's order
    QSet<QString> carry;       // videos an earlier scan of the run handled: not read again
    bool persons = false;      // a person asked: videos whose retry wait has not passed are read too
};

// A source whose listing came with a walk and a root.
struct WalkedListing {
    std::vector<IndexWalk::Found> walked;
    QString root;
    std::optional<qint64> changes;  // the source's count of folder changes, when it has one

    bool operator==(const WalkedListing&) const = default;
};

// What the pass hands back to the scan job.
struct ListingOutcome {
    std::vector<ScanJob> jobs;                  // the videos to read, in reading order
    std::map<QString, QStringList> unreadable;  // per source: unreadable folders; one "" is the whole source
    QSet<QString> heldLinks;                    // shared links whose videos this scan leaves out
    std::map<QString, WalkedListing> walked;
    qint64 stopCount = 0;                       // the model's stops when the pass began
    bool connected = false;                     // Dropbox was connected when the pass began
    bool dropboxListing = false;                // a background listing of Dropbox folders was started
    bool linkListing = false;                   // a background listing of shared links was started
    // The background listing of Dropbox folders when one was started: per
    // folder key, whether its listing succeeded; and the sources it covers.
    std::optional<QFuture<std::map<QString, bool>>> dropboxListed;
    QList<SourceRow> dropboxSources;
    std::optional<int> walkRefused;             // the code of the first walk store the index refused
    // The walks of the due shared links when they were started (linkListing).
    std::shared_ptr<LinkWalksUnderWay> linkWalks;
};

namespace ListingPass {

// The waiting videos a scan reads, in their order: none of `carry`, none of a
// held link, none at or below an unreadable folder of its source (an empty
// folder leaves out the whole source; "Clips" leaves out Clips/a.mov but not
// Clips2/b.mov or a file named Clips); unless `everything`, only those whose
// retry wait has passed at `now`.
std::vector<ScanJob> keepForScan(std::vector<ScanJob> waiting, const QSet<QString>& carry,
                                 const QSet<QString>& heldLinks, const std::map<QString, QStringList>& unreadable,
                                 bool everything, double now);

// Newest filmed first; equal dates keep their order.
void newestFirst(std::vector<ScanJob>& jobs);

// The problem a source gets when its listing failed with `failure`. None when
// the failure leaves the problem as it was.
std::optional<QString> failureProblem(const SourceRow& source, const std::exception& failure);

// The problem a listed source gets: a shared link keeps its own unless Dropbox
// is not connected (then it is cleared); a folder with unreadable folders
// below it says so; any other is cleared.
QString successProblem(const SourceRow& source, const FootageListing& listing, bool connected);

// Whether a shared link's videos wait: its problem says it cannot be read
// until the user acts, or it is paused for today.
bool isHeldLink(const SourceRow& source);

inline const QString& linkGoneText = links::link_problems::gone;
inline const QString noPhotosText = QStringLiteral("No access to Photos.");

}  // namespace ListingPass

}  // namespace sonark
