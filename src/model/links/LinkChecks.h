#pragma once

// The checks of link sources and their problems: checking a link again (with
// a new password or the kept one), reading more of a link today, lifting the
// pause of links back under their ceiling, the start-up sweep of the keyring
// and the listings folder, and approving the whole-video reads that some link
// videos need.
//
// Every operation runs on the main thread and leaves it for each keyring
// call, index statement and request to Dropbox. A write of a problem is one
// statement whose failure is dropped: the operation goes on.

#include "core/Rows.h"
#include "model/Runtime.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

namespace sonark {

class AppModel;

// What a check says on the link's card, and the sweep's notice.
namespace link_check_texts {
QString opens();             // "It opens. Reading it now."
QString wrongPassword();     // "That password didn't open it."
QString keyringUnavailable();  // the keyring is locked or not running
}  // namespace link_check_texts

// How long a check waits for Dropbox's answer about the link.
inline constexpr double linkCheckLimit = 25;

// Checks the link again with `newPassword` (when given and not empty) or the
// kept one, and answers the line for the link's card (empty: nothing to say).
// The link opening: a new password is kept, the problem cleared, the row
// renamed as Dropbox names it, the note removed, "link.recheck" journaled, a
// scan queued. A refusal: the problem says why. A passing failure (time-out,
// connection, Dropbox busy, not connected): its words, nothing written.
QCoro::Task<QString> recheckLink(QPointer<AppModel> model, SourceRow source, std::optional<QString> newPassword);

// Reads more of the link today: the raised day stored, the pause journaled
// again when the raised ceiling is reached, the paused text cleared,
// "link.raised" journaled with today's counts, then a reload and a scan.
// Returns at once; the handle ends with the work.
TaskHandle raiseLinkCeiling(AppModel& model, const SourceRow& source);

// At the start of every scan job: the links paused for today that are under
// their ceiling again lose the paused text; reloads when one did.
QCoro::Task<void> notePausedLinks(QPointer<AppModel> model);

// Start-up's sweep, after the first reload: a link source whose link item
// left the keyring gets the lost-link text (the gone text stays), one whose
// item is back loses it. A keyring that cannot answer is no verdict: nothing
// is written, "link.keyringUnavailable" is journaled and one notice says so.
// Keyring items and listing files of no source (a crash between the keyring
// and the index, a preview never forgotten) are removed.
QCoro::Task<void> checkLinksKept(QPointer<AppModel> model);
// Starts the sweep in a task of its own.
TaskHandle startLinkSweep(AppModel& model);

// The skipped videos of the source that only a whole read can read, in the
// order of the model's skipped videos.
QList<VideoRow> wholeReadVideos(const AppModel& model, const SourceRow& source);
// Approves one whole read of each of them, puts them back to be read,
// journals "link.wholeSpanApproved", then reloads and queues a scan. Nothing
// without such videos. Returns at once; the handle ends with the work.
TaskHandle readWholeLinkVideos(AppModel& model, const SourceRow& source);

}  // namespace sonark
