#pragma once

// Adding a checked link as a footage source, giving an existing link source
// its link back, the first choice of which of a folder link's videos are
// read, and taking over the videos of an older link source of the same files
// whose link stopped working.
//
// Every operation runs on the main thread and leaves it for each keyring
// call, index statement and request to Dropbox; the model is held weakly and
// an operation whose model went ends quietly ("Sonark isn't ready yet." for
// the sheet).

#include "core/LinkPicks.h"
#include "core/Rows.h"
#include "index/IndexWalk.h"
#include "links/LinkListing.h"
#include "model/links/LinkSheetModel.h"

#include <QCoro/QCoroTask>

#include <QFuture>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace sonark {

class AppModel;
class Index;

// The first picks of a folder link: one pick per listed video and the
// counts the journal and the notice use.
struct FirstLinkPicks {
    std::vector<IndexWalk::LinkPick> picks;
    qint64 skip = 0;  // the size limit stored, 0 for none
    qint64 chosen = 0;
    qint64 skipped = 0;
    qint64 chosenBytes = 0;
    qint64 skippedBytes = 0;
    qint64 byHandSkipped = 0;  // skipped videos that were unticked by hand
};
// A video is picked by its tick by hand, else when there is no limit or it
// is at most the limit. No listing: no picks.
FirstLinkPicks planFirstLinkPicks(const LinkPicks& picks, const std::optional<links::LinkListing::State>& listing);

// What the user reads once a link is added, relinked or refused.
namespace link_texts {
QString added(const QString& name, bool readNow, bool someSkipped, qint64 adopted);
QString restored(const QString& name, bool readNow);
QString alreadyAdded(const QString& name);
QString linkNotSaved();      // "The link couldn't be saved in the keyring. Try again."
QString passwordNotSaved();  // the same for the password
QString notSaved(const QString& why);  // "Sonark couldn't save the link: " and why
QString gone();  // a link source whose link Dropbox no longer knows
}  // namespace link_texts

// The sheet's add: none when the link was added (or its source relinked),
// else the problem to show in the sheet.
QCoro::Task<std::optional<QString>> addLinkSource(QPointer<AppModel> model, LinkSheetModel::Preview preview,
                                                  std::optional<QString> password, bool readNow);
// Gives the existing link source the previewed link (and password, when one
// is given); its id, videos and finds stay.
QCoro::Task<std::optional<QString>> relinkSource(QPointer<AppModel> model, SourceRow source,
                                                 LinkSheetModel::Preview preview, std::optional<QString> password,
                                                 bool readNow);

struct LinkPickCounts {
    qint64 chosen = 0;
    qint64 skipped = 0;
    bool operator==(const LinkPickCounts&) const = default;
};
// The size limit, picks and "linkChosen." time of a folder link, and the
// "link.picked" line; a file link writes nothing. Write failures are dropped.
QCoro::Task<LinkPickCounts> saveFirstLinkPicks(QPointer<AppModel> model, LinkSheetModel::Preview preview,
                                               QString sourceID, std::optional<links::LinkListing::State> listing,
                                               bool readNow);
// Stores the listing's videos as the source's walk, on the task pool. Fails
// as IndexWalk::applyWalk.
QFuture<IndexWalk::Reconciled> storeLinkVideosOffMain(std::shared_ptr<Index> index, SourceRow source,
                                                      std::vector<IndexWalk::Found> found);
// Takes over, from the older link sources that share file keys with the new
// one and whose link stopped working, the videos of those files; an older
// source left with no video goes. The number of videos taken over.
QCoro::Task<qint64> adoptOldLinkVideos(QPointer<AppModel> model, SourceRow source, QSet<QString> keys);

}  // namespace sonark
