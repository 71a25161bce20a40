#pragma once

#include "core/Rows.h"
#include "index/IndexWalk.h"
#include "index/ScanJob.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace sonark {

// What the scan job hands the listing pass.
struct ListingAsk {
    QList<SourceRow> footage;  // the enabled sources that are not track folders, in the order of `sources`
    QSet<QString> carry;       // video ids taken from carryHandled: left out of the job list
    bool persons = false;      // taken from personsScan; false: only jobs due for a retry are read
};

// A source whose listing came with a walk and a root.
struct WalkedListing {
    std::vector<IndexWalk::Found> walked;
    QString root;
    std::optional<qint64> changes;  // the source's value in footageChanges, when it has one
};

// What the pass hands back to the scan job.
struct ListingOutcome {
    std::vector<ScanJob> jobs;                  // the job list, in reading order
    std::map<QString, QStringList> unreadable;  // per source id: unreadable folders; one "" = the whole source
    QSet<QString> heldLinks;                    // shared-link sources left out by this scan
    std::map<QString, WalkedListing> walked;    // per source id
    qint64 stopCount = 0;                       // the model's `stops` at the start of the pass
    bool connected = false;                     // Dropbox connected at the start
    bool dropboxListing = false;                // a background Dropbox listing was started
    bool linkListing = false;                   // a background link listing was started
};

}  // namespace sonark
