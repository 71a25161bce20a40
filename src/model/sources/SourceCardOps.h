#pragma once

// What a source's card asks of the model besides a scan, a reveal and the
// removal itself: the removal question with its counts read off the main
// thread, the left-out files sheet, and "Add Them" as a task the card can
// wait on. (Kept beside the model rather than in AppModel.h, which nearly
// every file includes.)

#include "core/Rows.h"
#include "foundation/Wording.h"
#include "model/Runtime.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace sonark {

class AppModel;
class CopiesState;

namespace SourceCardOps {

// The question asked before removing `source`: the counts are read off the
// main thread (all 0 without an open library; a count that cannot be read
// makes the question say its numbers may be too low). None when the source is
// no longer listed once the counts are in, or the model went meanwhile.
QCoro::Task<std::optional<Wording::Ask>> removalQuestion(AppModel& model, SourceRow source);

// Shows the left-out files sheet of the track folder.
void showLeftOut(AppModel& model, const QString& sourceID);

// Looks at the track folder and queues its new files, as a task of its own
// started after the caller returns; the handle finishes when it is done.
TaskHandle addNewTracks(AppModel& model, const SourceRow& source);

}  // namespace SourceCardOps

// Closes the copies sheet and forgets the pending undo, so that it never
// comes back with a later opening.
void closeCopies(CopiesState& copies);

}  // namespace sonark
