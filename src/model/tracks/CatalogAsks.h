#pragma once

// What the Tracks screen asks of the model beyond its edits: which tracks it
// has chosen, and the question before removing tracks. Main thread.
#include "foundation/Wording.h"
#include "model/Runtime.h"

#include <QStringList>

#include <functional>

namespace sonark {

class AppModel;

namespace CatalogAsks {

// The tracks the Tracks screen has chosen, stored in the model's
// selectedTrackIDs in catalog order (ids not in the catalog drop out); the
// menu bar's send command works on them.
void setSelectedTrackIDs(AppModel& model, const QStringList& ids);

// The question before removing tracks.
struct RemovalQuestion {
    QStringList ids;  // the tracks still in the catalog, in the order asked
    Wording::Ask ask;
    bool operator==(const RemovalQuestion&) const = default;
};
// Reads the removal counts off the main thread (they wait for the index's
// lock while a scan writes), then calls `answer` on the main thread with the
// question about the ids still in the catalog, unless none is left. Without
// an index the question names only the tracks; a count that could not be
// read is said, not shown as 0.
TaskHandle tracksRemovalQuestion(AppModel& model, QStringList ids, std::function<void(RemovalQuestion)> answer);

}  // namespace CatalogAsks

}  // namespace sonark
